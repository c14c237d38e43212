#pragma once
// How the editor mirrors the surface runtime: the hooks the plug-in puts in
// the runtime's RuntimeHooks create, update and remove editor nodes and
// PROJECT-tree items whenever the runtime makes, changes or deletes a page,
// an object, a tab, an alias, a variable, a custom MIDI output, a script or
// an image resource (from a file, from the device, from an edit).
//
// GUI thread only.

#include <cstdint>

struct WINDOW;
struct OBJECT;
struct OBJECTALIAS;
struct TreeItem;
class DeviceRuntime;
class VARIABLE;
class CUSTOMMIDI;
class SCRIPT;
class ProjectResource;

// Installs every hook and the editor's node callback for loads.
void install_runtime_hooks(DeviceRuntime* runtime);
// Takes them out again (the runtime then mirrors nothing).
void remove_runtime_hooks(DeviceRuntime* runtime);

// While a whole project is opened, the variables' tells are held: the
// runtime tells each record at its creation, again as each is read and once
// more in the notify pass after the read. The notify pass lists them all
// then, each item added once with its final text, images and check box.
// Edits never hold: they tell the tree record by record.
void hold_variable_tells(bool hold);
// While a whole project is opened, the page the runtime makes current (the
// first one read, or the one its load scripts choose) stays current; outside
// a load a new page (Create Interface, a paste) becomes current and shows.
void keep_current_page(bool keep);

void object_hook(OBJECT* object, intptr_t user, int event);
void interface_hook(WINDOW* page, intptr_t user, int event);
void tab_hook(WINDOW* tab, intptr_t user, int event);
void alias_hook(OBJECTALIAS* alias, intptr_t user, int event);
void variable_hook(VARIABLE* variable, intptr_t user, int event);
void custom_midi_hook(CUSTOMMIDI* output, intptr_t user, int event);
void script_hook(SCRIPT* script, intptr_t user, int event);
void resource_hook(ProjectResource* resource, intptr_t user, int event);
void interface_selected_hook(WINDOW* page);
