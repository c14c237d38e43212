#pragma once
// EditorObject: the editor's behaviour for one kind of edited window (a
// control kind, an interface page, a tab page, an alias, a plain window).
// One static prototype per kind, found by the window's class name.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;
struct EditorNode;
struct PointerRecord;
struct OBJECT;
struct ResourceRecord;

struct EditorObject {
    cstring<64> kind_name;
    cstring<64> display_name;
    int32_t default_width = 60, default_height = 60;
    uint8_t hidden_from_palette = 0;
    // Shown in the palette; a counted reference (kept to the end, the kinds
    // being static).
    ResourceRecord* icon = nullptr;

    // Releases the old icon, holds the new one.
    void SetIcon(ResourceRecord* image);

    virtual ~EditorObject() = default;
    virtual int CheckName(const char* name, WINDOW* target);
    virtual void WriteCreate(const char* name, WINDOW* target, string& do_text, string& undo_text, int x, int y);
    virtual void AutoMap(EditorNode* node);
    // 0 when the user cancelled (nothing written).
    virtual int WriteDelete(EditorNode* node, string& do_text, string& undo_text);
    virtual void Select(EditorNode* node, int clear_first);
    virtual void Deselect(EditorNode* node);
    virtual void ContextMenu(EditorNode* node, PointerRecord* pointer);
    virtual void Edit(EditorNode* node);
    // The PROJECT tree's check box: sets or clears the item's send flag.
    virtual void WriteSetSend(EditorNode* node, int send, string& do_text, string& undo_text);
    virtual void WriteCopy(EditorNode* node, string& text);
    virtual int BuildPanel(WINDOW* page, EditorNode* node, const char* host, int build);
};

// A control object of the surface runtime.
struct KorvoObject : EditorObject {
    int CheckName(const char* name, WINDOW* target) override;
    void WriteCreate(const char* name, WINDOW* target, string& do_text, string& undo_text, int x, int y) override;
    // The automatic MIDI mapping hook below, when one is installed.
    void AutoMap(EditorNode* node) override;
    int WriteDelete(EditorNode* node, string& do_text, string& undo_text) override;
    // Also brings every tab page that holds the window to the front of its
    // Container.
    void Select(EditorNode* node, int clear_first) override;
    void ContextMenu(EditorNode* node, PointerRecord* pointer) override;
    void WriteSetSend(EditorNode* node, int send, string& do_text, string& undo_text) override;
    // The kind's property pages (editor/property_pages.h).
    int BuildPanel(WINDOW* page, EditorNode* node, const char* host, int build) override;
};

// The Container: its menu adds the tab commands ("Add tab", "Untab" with a
// tab bar shown, "Make tabbed" without).
struct ContainerObject : KorvoObject {
    void ContextMenu(EditorNode* node, PointerRecord* pointer) override;
};

// Interface pages, tab pages and aliases: created by the runtime, never from
// the palette.
struct PageObject : EditorObject {
    void WriteCreate(const char*, WINDOW*, string&, string&, int, int) override {}
    // An interface page also clears the docks (the object-target refreshers
    // are told of no object).
    void Select(EditorNode* node, int clear_first) override;
    void ContextMenu(EditorNode* node, PointerRecord* pointer) override;
    // An alias shows the pages of the object it shows; pages have none.
    int BuildPanel(WINDOW* page, EditorNode* node, const char* host, int build) override;
};

// A tab page: selecting it shows it in its Container; its menu has the
// order steps and the tab commands.
struct TabObject : PageObject {
    void Select(EditorNode* node, int clear_first) override;
    void ContextMenu(EditorNode* node, PointerRecord* pointer) override;
};

// The registered kinds: every control kind, the interface page, the tab page
// and the alias. Registers them once; the kind for a class name or null.
void editor_objects_register();
EditorObject* editor_object_find(const char* kind_name);
// Moves a registered kind to the front of the list (the palette's order).
void editor_object_push_front(EditorObject* kind);
int editor_object_count();
EditorObject* editor_object_at(int index);

// The automatic MIDI mapping of a newly created control object; the MIDI
// mapping is the device plug-in's, which installs it. Null: nothing mapped.
using EditorAutoMapHook = void (*)(EditorNode* node);
void editor_set_automap_hook(EditorAutoMapHook hook);

// Cleans a typed name: leading blanks, tabs and commas skipped, trailing
// blanks dropped.
void editor_clean_name(const char* name, string& out);
// The window that holds objects at or above `window` (page, container, tab).
WINDOW* editor_object_holder(WINDOW* window);

// The opening tag of the page a control made where there is no page comes
// in, which is also the page a new project starts with.
constexpr char kDefaultPageOpen[] = "<WINDOW class=\"ZARNINTERFACE\" text=\"Default\">\n";

// Creates an object of the kind in the target (palette, dialog, drop): the
// creation text, run as "Create Object" selecting what it makes, then the
// kind's AutoMap and Select. Returns the created window or null.
WINDOW* editor_create_object(EditorObject* kind, const char* name, WINDOW* target, int x, int y);
// Its two halves: the "Create Object" command alone (the window made, or
// null), and the kind's AutoMap and Select with the preview showing it.
WINDOW* editor_make_object(EditorObject* kind, const char* name, WINDOW* target, int x, int y);
WINDOW* editor_finish_object(WINDOW* made);

// The mapping docks' object-target choices (OSC, MIDI, keyboard/mouse) follow
// the object that becomes selected. The docks live above the editor core, so
// each installs its refresh here; the kinds' Select call them all.
using ObjectTargetsRefresh = void (*)(OBJECT* object);
// False when the refresh is already installed or every slot is taken.
bool editor_add_object_targets_refresh(ObjectTargetsRefresh refresh);
void editor_remove_object_targets_refresh(ObjectTargetsRefresh refresh);
void editor_refresh_object_targets(OBJECT* object);
