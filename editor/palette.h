#pragma once
// The creation palette (FRAME "Palette"): one row per kind that may be
// created; a double click creates one in the selected container, a drag
// drops one where it is let go.
//
// GUI thread only.

#include <cstdint>
#include <vector>

struct WINDOW;
struct EditorObject;

intptr_t palette_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
// Refills the palette list from the registered kinds.
void refresh_creation_palette();
// Brings the Palette forward in the CREATION dock while the Library lists
// nothing, so a first start opens on something to create.
void show_palette_while_library_empty();
// Creates the kind where `landing_create` (editor/landing.h) puts it: in
// the selected window's container (or the page) at a free place.
WINDOW* palette_create(const char* kind_name);

// What the palette and the Create Object dialog offer: the kinds not hidden
// from the palette, in natural order of their texts.
std::vector<EditorObject*> palette_kinds();
// A kind's text: its display name, else its kind name.
const char* palette_kind_text(EditorObject* kind);
// Where a new object goes: the selected window climbing to the nearest
// container, else the root.
WINDOW* creation_target();
