#pragma once
// The project's own images: PNG files imported as named resources (one
// command for all files chosen) and the "Edit Resource" dialog that renames
// the current resource, switches its double density, replaces its image
// and previews it. The entry points are declared in plugin_parts.h.
//
// GUI thread only.

#include "editor_plugin/plugin_parts.h"

class ProjectResource;

// The dock selection's resource while the runtime still holds it, else null.
ProjectResource* current_project_resource();

// (Re)builds "Edit Resource"'s controls for the current resource: 280 x 280
// with an image, 280 x 110 without; centred when asked.
void build_resource_edit_controls(WINDOW* window, bool centre);
// The preview: the image fitted into the area, centred, on black.
void resource_preview_paint(WINDOW* window, int width, int height);
