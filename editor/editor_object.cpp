/*
 * Defines the kinds of object the editor can make and what each does when it is named, created,
 * selected, copied, deleted or shown in a menu or panel. editor_objects_register fills one pointer
 * table, which lookups by name or index then read. The kinds do not change the layout themselves:
 * their Write methods append layout text to the caller's buffers, and run_edit_command applies it.
 * editor_create_object shows the whole path: WriteCreate, the command, then AutoMap and Select on
 * the new window's node.
 */
#include "editor/editor_object.h"

#include <cstring>

#include "controls/container.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/landing.h"
#include "editor/node.h"
#include "editor/param_binding.h"
#include "editor/property_pages.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "script/symbol.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// Four space characters read as one number. Window ids from here up are taken for four-character
// tags, those below for plain numbers.
constexpr uint32_t kFourCharFloor = 0x20202020u;
// CheckName refuses a cleaned name of this length or more, so 66 characters is the longest
// accepted.
constexpr int kNameLimit = 67;

struct KindRow {
    const char* kind;
    const char* display;
    int width, height;
    uint8_t hidden;
};

// The control kinds the palette offers, with their display names and the
// size a new window of the kind gets.
constexpr KindRow kControlKinds[] = {
    {"Container", "", 200, 200, 0},    {"Fader", "", 60, 120, 0},      {"Multiball", "MultiBall", 200, 200, 0},
    {"Pads", "", 60, 60, 0},           {"Switches", "", 60, 60, 0},    {"SurfaceLCD", "", 770, 60, 0},
    {"Leds", "", 32, 32, 0},           {"MultiSlider", "", 40, 80, 0}, {"RingArea", "", 120, 120, 0},
    {"SignalScope", "", 180, 120, 0},  {"Knob", "", 64, 64, 0},        {"CustomButton", "", 65, 52, 0},
    {"Range", "", 40, 120, 0},         {"Image", "", 80, 80, 0},       {"Breakpoint", "", 120, 80, 0},
    {"StepSwitch", "", 360, 60, 0},    {"StepSlider", "", 400, 60, 0}, {"StepNote", "", 360, 60, 0},
    {"Monitor", "", 160, 60, 0},       {"Text", "", 160, 48, 0},       {"Gesture", "", 160, 60, 1},
    {"KorvoMenu", "Menu", 160, 60, 0}, {"Canvas", "", 128, 128, 0},
};
constexpr int kControlCount = int(sizeof kControlKinds / sizeof kControlKinds[0]);

// One slot per table row, but the Container row is served by g_container, which has a context menu
// of its own. Walk g_kinds, not this array, to see the registered kinds.
KorvoObject g_controls[kControlCount];
ContainerObject g_container;
PageObject g_interface, g_alias;
TabObject g_tab;
// Room for the control rows plus the interface, tab and alias kinds: 23 + 3 = 26. A new table row
// makes room for itself; a further kind registered outside the table needs the 3 raised.
EditorObject* g_kinds[kControlCount + 3] = {};
int g_kind_count = 0;

// Looks at direct children only and skips tag ids: children with ids 3, 7 and a tag give 7. A null
// target or one without children gives 0.
int highest_small_id(WINDOW* target) {
    uint32_t best = 0;
    for (WINDOW* c = target ? target->first : nullptr; c; c = c->next)
        if (c->id < kFourCharFloor && c->id > best)
            best = c->id;
    return int(best);
}

// The null test keeps a null window from counting as the root while no layout is open and the root
// is null too.
bool is_root(WINDOW* w) { return w && w == editor_document().root; }

}  // namespace

// Later calls do nothing, because a filled table means the kinds are registered. Until the first
// call editor_object_find finds nothing.
void editor_objects_register() {
    if (g_kind_count)
        return;
    for (int i = 0; i < kControlCount; i++) {
        bool container = std::strcmp(kControlKinds[i].kind, "Container") == 0;
        KorvoObject& k = container ? g_container : g_controls[i];
        k.kind_name.assign_cstr(kControlKinds[i].kind);
        k.display_name.assign_cstr(kControlKinds[i].display);
        k.default_width = kControlKinds[i].width;
        k.default_height = kControlKinds[i].height;
        k.hidden_from_palette = kControlKinds[i].hidden;
        g_kinds[g_kind_count++] = &k;
    }
    g_interface.kind_name.assign_cstr("ZARNINTERFACE");
    g_interface.display_name.assign_cstr("Interface");
    g_interface.hidden_from_palette = 1;
    g_tab.kind_name.assign_cstr("Tab");
    g_tab.hidden_from_palette = 1;
    g_alias.kind_name.assign_cstr("ALIAS");
    g_alias.display_name.assign_cstr("Alias");
    g_alias.hidden_from_palette = 1;
    g_kinds[g_kind_count++] = &g_interface;
    g_kinds[g_kind_count++] = &g_tab;
    g_kinds[g_kind_count++] = &g_alias;
}

// The remembered pointer stays valid because the kinds are static objects that are not taken out
// of the table. It is a pointer and not an index, so editor_object_push_front may reorder the
// table without upsetting it.
EditorObject* editor_object_find(const char* kind_name) {
    if (!kind_name)
        return nullptr;
    // An open asks for the kind of every object it makes, mostly one kind
    // after another: the last one found is asked first (the names differ).
    static EditorObject* last = nullptr;
    if (last && last->kind_name.compare_cstr(kind_name) == 0)
        return last;
    for (int i = 0; i < g_kind_count; i++)
        if (g_kinds[i]->kind_name.compare_cstr(kind_name) == 0)
            return last = g_kinds[i];
    return nullptr;
}

int editor_object_count() { return g_kind_count; }
EditorObject* editor_object_at(int index) { return index >= 0 && index < g_kind_count ? g_kinds[index] : nullptr; }

void editor_object_push_front(EditorObject* kind) {
    for (int i = 0; i < g_kind_count; i++) {
        if (g_kinds[i] != kind)
            continue;
        // Shifts the kinds before the found one back by a place, so the others keep their order:
        // A, B, C with C moved to the front becomes C, A, B. A kind that is not in the table
        // changes nothing.
        for (; i > 0; i--)
            g_kinds[i] = g_kinds[i - 1];
        g_kinds[0] = kind;
        return;
    }
}

// Strips spaces, tabs and commas from the front but only spaces from the end: " ,Knob 1 " becomes
// "Knob 1". `name` must not point into `out`, which is cleared before `name` is read; a null name
// gives an empty result.
void editor_clean_name(const char* name, string& out) {
    out.clear();
    if (!name)
        return;
    while (*name == ' ' || *name == '\t' || *name == ',')
        name++;
    out.assign_cstr(name);
    while (out.length && out.c_str()[out.length - 1] == ' ')
        out.set_length(out.length - 1);
}

// The search starts at the window itself and stops below the layout root. Null tells
// KorvoObject::WriteCreate that there is no container to put a control in.
WINDOW* editor_object_holder(WINDOW* window) {
    for (WINDOW* w = window; w && !is_root(w); w = w->owner)
        if (DeviceRuntime::IsContainerWindow(w))
            return w;
    return nullptr;
}

// --- base behaviour ------------------------------------------------------------------

int EditorObject::CheckName(const char*, WINDOW*) { return 1; }

// Writes a COPY block inside the target's window path, with an id one above the highest plain id
// among its children: after 3 and 7 the new window gets 8. The undo parameter stays untouched,
// since a create command is run without an undo text and the layout reader then writes the
// inverse.
void EditorObject::WriteCreate(const char* name, WINDOW* target, string& do_text, string&, int x, int y) {
    int id = highest_small_id(target) + 1;
    if (id < 1)
        id = 1;
    int n = editor_open_path(target, do_text);
    do_text.append_cstr("<COPY>\n");
    do_text.append_format("<WINDOW class=\"%s\" text=\"", kind_name.c_str());
    // The name stands inside a quoted attribute, so a quote or backslash in it has to be escaped
    // or it would end the text early.
    editor_append_escaped(do_text, name);
    do_text.append_format("\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" id=\"%d\" group=\"0\"/>\n", x, y,
                          default_width, default_height, id);
    do_text.append_cstr("</COPY>\n");
    // `n` is the number of lines the path opened; exactly as many must be closed for the text to
    // stay balanced.
    editor_close_path(do_text, n);
}

void EditorObject::AutoMap(EditorNode*) {}

// --- automatic MIDI mapping ------------------------------------------------------------

namespace {
EditorAutoMapHook g_automap_hook = nullptr;
}  // namespace

void editor_set_automap_hook(EditorAutoMapHook hook) { g_automap_hook = hook; }

// Does nothing until a hook is installed. editor_finish_object calls it for each new object,
// before selecting it.
void KorvoObject::AutoMap(EditorNode* node) {
    if (g_automap_hook && node && window_is_live(node->window))
        g_automap_hook(node);
}

// Appends to both texts, so several deletes can share one command. The result 1 means carry on,
// even when nothing was written because the window is gone or has no owner; 0 is left for a kind
// whose user says no.
int EditorObject::WriteDelete(EditorNode* node, string& do_text, string& undo_text) {
    WINDOW* w = node ? node->window : nullptr;
    if (!window_is_live(w) || !w->owner)
        return 1;
    int n = editor_open_path(w->owner, do_text);
    do_text.append_cstr("<DELETE>\n");
    // Class, text and id are enough to name the window to delete.
    window_xml_write(w, &do_text, LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_ID | LAYOUT_XML_SELF_CLOSE);
    do_text.append_cstr("</DELETE>\n");
    editor_close_path(do_text, n);
    n = editor_open_path(w->owner, undo_text);
    // The undo text holds the window's full project form under the same owner. It is read from the
    // live window, so it must be written before the delete is applied.
    window_xml_write(w, &undo_text, LAYOUT_XML_PROJECT);
    editor_close_path(undo_text, n);
    return 1;
}

namespace {

// Shows the interface page that holds the window in the preview.
void show_page_of(WINDOW* window) {
    DeviceRuntime* rt = runtime_of_window(window);
    if (!rt)
        return;
    for (WINDOW* w = window; w && w != editor_document().root; w = w->owner)
        if (window_is_class(w, TAG_INTERFACE)) {
            // A page that is already current is not selected again. The climb ends at the first
            // interface page found.
            if (rt->hooks.current_page != w)
                rt->SelectInterface(w, true);
            return;
        }
}

// Every tab page at or above the window becomes the shown tab of its
// Container, so that a window selected in a hidden tab comes into view.
void show_tabs_of(WINDOW* window) {
    // The climb goes on past the first tab, so with tabs nested in tabs each level is switched and
    // not just the innermost.
    for (WINDOW* w = window; w && w != editor_document().root; w = w->owner)
        if (window_is_class(w, TAG_TAB) && window_is_live(w->owner))
            window_send_message(w->owner, NOTIFY_SELECT, reinterpret_cast<intptr_t>(w));
}

}  // namespace

// Tabs are switched before the selection is made, and the refresh functions run last so that they
// find the selection already changed.
void KorvoObject::Select(EditorNode* node, int clear_first) {
    if (node && window_is_live(node->window))
        show_tabs_of(node->window);
    EditorObject::Select(node, clear_first);
    if (node && window_is_class(node->window, TAG_OBJECT))
        editor_refresh_object_targets(static_cast<OBJECT*>(node->window));
}

namespace {

constexpr int kTargetRefreshMax = 4;
ObjectTargetsRefresh g_target_refresh[kTargetRefreshMax] = {};

}  // namespace

bool editor_add_object_targets_refresh(ObjectTargetsRefresh refresh) {
    // A null function is refused as well: it equals any free slot here, and with no free slot left
    // the second loop finds nowhere to put it.
    for (ObjectTargetsRefresh r : g_target_refresh)
        if (r == refresh)
            return false;
    for (ObjectTargetsRefresh& r : g_target_refresh)
        if (!r) {
            r = refresh;
            return true;
        }
    return false;
}

// Leaves a hole that the next added function fills, so the functions do not necessarily run in the
// order they were added.
void editor_remove_object_targets_refresh(ObjectTargetsRefresh refresh) {
    for (ObjectTargetsRefresh& r : g_target_refresh)
        if (r == refresh)
            r = nullptr;
}

void editor_refresh_object_targets(OBJECT* object) {
    for (ObjectTargetsRefresh r : g_target_refresh)
        if (r)
            r(object);
}

// A selected page has no control to show, so the refresh functions get null and must accept it.
// The class test keeps an alias, which shares this type, from sending that.
void PageObject::Select(EditorNode* node, int clear_first) {
    EditorObject::Select(node, clear_first);
    if (node && window_is_class(node->window, TAG_INTERFACE))
        editor_refresh_object_targets(nullptr);
}

void TabObject::Select(EditorNode* node, int clear_first) {
    if (node && window_is_live(node->window))
        show_tabs_of(node->window);
    EditorObject::Select(node, clear_first);
}

// Brings the node's page into view, then selects the node. A null node or a dead window clears the
// selection, whatever clear_first says.
void EditorObject::Select(EditorNode* node, int clear_first) {
    if (node && window_is_live(node->window))
        show_page_of(node->window);
    if (!node || !window_is_live(node->window)) {
        clear_selection();
        return;
    }
    EditorDocument& d = editor_document();
    // A node that is already selected only becomes the current one. The rest of the selection
    // stays, even when clear_first is set.
    if (node->selected) {
        for (int i = 0; i < d.selection_count; i++)
            if (d.selection[i] == node)
                d.current_index = i;
        return;
    }
    select_window(node->window, clear_first);
}

void EditorObject::Deselect(EditorNode*) {}
namespace {

// What a kind adds to the common rows of the context menu.
enum MenuRows : unsigned {
    ROWS_ALIAS = 1,         // "Create Alias", one window selected
    ROWS_ORDER = 2,         // Bring to Front, Send to Back
    ROWS_ORDER_STEPS = 4,   // Bring Up, Bring Down between those two
    ROWS_TABS = 8,          // "Add tab", "Untab"
    ROWS_MAKE_TABBED = 16,  // "Make tabbed"
    ROWS_SINGLE_ONLY = 32,  // the tab rows only with one window selected
};

// The context menu of window kinds: one table, the rows that apply.
void popup_menu(PointerRecord* pointer, unsigned rows) {
    EditorDocument& d = editor_document();
    bool many = d.selection_count > 1;
    // The fullest set of rows comes to 20: 5 edit rows, 2 for group or alias, 3 for import and
    // export, 5 for order, 3 for tabs and 2 for "Make tabbed". Rows beyond 32 would be dropped by
    // add.
    constexpr int kRowsMax = 32;
    MenuItem items[kRowsMax];
    int n = 0;
    // The array type accepts only ids of exactly four characters plus the terminator, which is why
    // short ones such as "up  " are padded with spaces.
    auto add = [&](const char* text, const char(&id)[5]) {
        if (n < kRowsMax)
            items[n++] = MenuItem{text, int(make_tag(id))};
    };
    add("Copy", "copy");
    add("Cut", "cut ");
    add("Paste", "past");
    add("Delete", "del ");
    add("Duplicate", "dupl");
    if (many) {
        add("-", "    ");
        add(selection_is_group() ? "UnGroup" : "Group", "grou");
    }
    add("-", "    ");
    add("Import", "mimp");
    add("Export", "mexp");
    if ((rows & ROWS_ALIAS) && !many) {
        add("-", "    ");
        add("Create Alias", "alis");
    }
    if (rows & ROWS_ORDER) {
        add("-", "    ");
        add("Bring to Front", "fron");
        if (rows & ROWS_ORDER_STEPS) {
            add("Bring Up", "up  ");
            add("Bring Down", "down");
        }
        add("Send to Back", "back");
    }
    // Kinds with ROWS_SINGLE_ONLY lose their tab rows when several windows are selected; a tab
    // page keeps them.
    bool tab_rows = !(rows & ROWS_SINGLE_ONLY) || !many;
    if (tab_rows && (rows & ROWS_TABS)) {
        add("-", "    ");
        add("Add tab", "atab");
        add("Untab", "utab");
    }
    if (tab_rows && (rows & ROWS_MAKE_TABBED)) {
        add("-", "    ");
        add("Make tabbed", "tabd");
    }
    menu_popup(d.main_frame ? d.main_frame : d.root, pointer, items, n);
}

// The project's root object gets no context menu, and KorvoObject::WriteDelete writes nothing for
// it. False when the window has no runtime.
bool is_project_root_object(EditorNode* node) {
    DeviceRuntime* rt = node ? runtime_of_window(node->window) : nullptr;
    return rt && node->window == rt->RootObject();
}

}  // namespace

void EditorObject::ContextMenu(EditorNode*, PointerRecord* pointer) { popup_menu(pointer, ROWS_ORDER); }

void KorvoObject::ContextMenu(EditorNode* node, PointerRecord* pointer) {
    if (!is_project_root_object(node))
        popup_menu(pointer, ROWS_ALIAS | ROWS_ORDER);
}

void ContainerObject::ContextMenu(EditorNode* node, PointerRecord* pointer) {
    if (is_project_root_object(node))
        return;
    // A container offers one tab group or the other: "Add tab" and "Untab" when it shows a tab
    // bar, otherwise "Make tabbed".
    unsigned tabs = node && container_shows_tabbar(node->window) ? ROWS_TABS : ROWS_MAKE_TABBED;
    popup_menu(pointer, ROWS_ALIAS | ROWS_ORDER | ROWS_SINGLE_ONLY | tabs);
}

void PageObject::ContextMenu(EditorNode*, PointerRecord* pointer) { popup_menu(pointer, 0); }

void TabObject::ContextMenu(EditorNode*, PointerRecord* pointer) {
    popup_menu(pointer, ROWS_ORDER | ROWS_ORDER_STEPS | ROWS_TABS);
}
void EditorObject::Edit(EditorNode*) {}

void EditorObject::WriteSetSend(EditorNode*, int, string&, string&) {}

void KorvoObject::WriteSetSend(EditorNode* node, int send, string& do_text, string& undo_text) {
    WINDOW* w = node ? node->window : nullptr;
    if (!window_is_class(w, TAG_OBJECT))
        return;
    // Both bits belong to the one "send" word, so the 7-bit flag is carried along and only the
    // output bit changes. With both set, turning send off leaves just OBJF_SEND_BIT7.
    uint32_t current = static_cast<OBJECT*>(w)->object_flags & (OBJF_OUTPUT | OBJF_SEND_BIT7);
    uint32_t next = send ? (current | OBJF_OUTPUT) : (current & ~uint32_t(OBJF_OUTPUT));
    write_attr_word(w, "send", next, current, false, do_text, undo_text);
}

void EditorObject::WriteCopy(EditorNode* node, string& text) {
    if (!node || !window_is_live(node->window))
        return;
    EditorDocument& d = editor_document();
    // The copy origin is passed negated so that positions come out relative to it: with copy_x 40,
    // a window at x 100 is written at 60.
    window_xml_write(node->window, &text, LAYOUT_XML_PROJECT, -d.copy_x, -d.copy_y);
}

int EditorObject::BuildPanel(WINDOW*, EditorNode*, const char*, int) { return 0; }

int KorvoObject::BuildPanel(WINDOW* page, EditorNode* node, const char* host, int build) {
    return node ? property_page_build(page, node->window, host, build) : 0;
}

// An alias shows the property pages of the object it stands for, so edits made there reach the
// target. A page, or an alias without a target, returns 0 and gets no panel.
int PageObject::BuildPanel(WINDOW* page, EditorNode* node, const char* host, int build) {
    if (!node || !window_is_class(node->window, TAG_ALIAS))
        return 0;
    OBJECT* target = static_cast<OBJECTALIAS*>(node->window)->Target();
    return target ? property_page_build(page, target, host, build) : 0;
}

// The kind owns one reference to its icon. The new image is referenced and stored before the old
// one is released, so `icon` does not point at a released image; null just drops the old one.
void EditorObject::SetIcon(ResourceRecord* image) {
    if (image == icon)
        return;
    ResourceRecord* old = icon;
    icon = image ? resource_add_ref(image) : nullptr;
    if (old)
        resource_release(old);
}

// --- control objects -------------------------------------------------------------------

int KorvoObject::CheckName(const char* name, WINDOW* target) {
    // Returns 1 when the name may be used. Without a runtime there is no scope to check against,
    // so the name is refused.
    DeviceRuntime* rt = runtime_of_window(target);
    if (!rt)
        return 0;
    dstring clean;
    // The checks look at the cleaned name, as WriteCreate does, so spaces typed around a name do
    // not count against it.
    editor_clean_name(name, clean);
    if (clean.length >= kNameLimit || !script_is_identifier(clean.c_str()))
        return 0;
    // The name is looked up in the scope of the object the target belongs to, or of the project's
    // root object when there is none.
    OBJECT* owner = object_of_window(target);
    if (!owner)
        owner = rt->RootObject();
    for (WINDOW* c = target ? target->first : nullptr; c; c = c->next)
        if (window_is_class(c, TAG_OBJECT) && std::strcmp(static_cast<OBJECT*>(c)->Name(), clean.c_str()) == 0)
            return 0;
    // Catches names already taken in the scope by something other than a direct child of the
    // target.
    if (owner && owner->scope.FindSymbol(clean.c_str()))
        return 0;
    return 1;
}

void KorvoObject::WriteCreate(const char* name, WINDOW* target, string& do_text, string&, int x, int y) {
    // Writing nothing is how a refusal is reported: callers test for an empty do buffer.
    if (!runtime_of_window(target))
        return;
    // The root holds pages, not controls, so its first visible child, the page on show, takes its
    // place.
    if (is_root(target)) {
        for (WINDOW* c = target->first; c; c = c->next)
            if (window_is_visible(c)) {
                target = c;
                break;
            }
    }
    WINDOW* holder = editor_object_holder(target);
    WINDOW* path_target = holder ? holder : editor_document().root;
    dstring clean, ident;
    editor_clean_name(name, clean);
    // Makes an identifier of whatever was typed, because the window's text becomes the object's
    // name, which CheckName requires to be one.
    script_make_identifier(ident, clean.c_str());
    int n = editor_open_path(path_target, do_text);
    do_text.append_cstr("<COPY>\n");
    // With no container to hold it, the control is wrapped in a default page created along with
    // it. The closing tag below depends on the same test; the two must change together.
    if (!holder)
        do_text.append_cstr(kDefaultPageOpen);
    do_text.append_format("<WINDOW class=\"%s\" text=\"", kind_name.c_str());
    editor_append_escaped(do_text, ident.c_str());
    do_text.append_format("\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" group=\"0\"/>\n", x, y, default_width,
                          default_height);
    if (!holder)
        do_text.append_cstr("</WINDOW>\n");
    do_text.append_cstr("</COPY>\n");
    editor_close_path(do_text, n);
}

int KorvoObject::WriteDelete(EditorNode* node, string& do_text, string& undo_text) {
    WINDOW* w = node ? node->window : nullptr;
    if (!window_is_class(w, TAG_OBJECT))
        return EditorObject::WriteDelete(node, do_text, undo_text);
    OBJECT* o = static_cast<OBJECT*>(w);
    DeviceRuntime* rt = runtime_of_window(w);
    // The project's root object is not deleted. The result is still 1, so a delete of several
    // objects goes on with the others.
    if (rt && o == rt->RootObject())
        return 1;
    int count = 0;
    for (AliasBinding* b = o->aliases.first; b; b = b->next)
        count++;
    if (count) {
        dstring q;
        q.format("Object \"%s\" has %d aliases. Deleting will delete all its aliases. Are you sure ?", o->Name(),
                 count);
        // Asked before this object writes anything. Anything but Ok returns 0, which tells the
        // caller to give up.
        if (message_box("Warning", q.c_str(), MB_OK | MB_CANCEL, editor_document().main_frame) != MB_OK)
            return 0;
        // Deletes of the aliases are written ahead of the object's own. A selected alias is left
        // out, since a caller deleting the whole selection writes that one itself and it would
        // appear twice. The walk is sound because writing text removes no binding.
        for (AliasBinding* b = o->aliases.first; b; b = b->next) {
            EditorNode* an = editor_node_of(b->alias);
            if (an && !an->selected && an->kind)
                an->kind->WriteDelete(an, do_text, undo_text);
        }
    }
    return EditorObject::WriteDelete(node, do_text, undo_text);
}

// Makes the object by an undoable command but leaves it to editor_finish_object to map and select
// it. A null target means the layout root. Null comes back when the kind is null or writes
// nothing, or when the command made no object.
WINDOW* editor_make_object(EditorObject* kind, const char* name, WINDOW* target, int x, int y) {
    EditorDocument& d = editor_document();
    if (!kind)
        return nullptr;
    edit_buffers_clear();
    kind->WriteCreate(name, target ? target : d.root, do_buffer(), undo_buffer(), x, y);
    if (do_buffer().empty())
        return nullptr;
    clear_selection();
    // Cleared first so that a command that fails is not mistaken for one that made the object
    // created before it.
    d.last_created = nullptr;
    // Holds only while the command runs and must go back to 0, or objects made by later commands
    // would be treated as new ones to select.
    d.select_new = 1;
    dstring text;
    text.assign(do_buffer());
    run_edit_command("Create Object", text, nullptr);
    d.select_new = 0;
    EditorNode* node = editor_node_of(d.last_created);
    return node && node->kind ? node->window : nullptr;
}

// Null passes straight through, so the result of a failed editor_make_object can be handed in
// unchecked.
WINDOW* editor_finish_object(WINDOW* made) {
    EditorNode* node = editor_node_of(made);
    if (!node || !node->kind)
        return nullptr;
    // Mapping comes before selecting, so the refresh functions that Select calls run after the
    // hook has done its work. landing_show_selection comes last because it works on the selection
    // just made.
    node->kind->AutoMap(node);
    node->kind->Select(node, 1);
    landing_show_selection();
    return node->window;
}

WINDOW* editor_create_object(EditorObject* kind, const char* name, WINDOW* target, int x, int y) {
    return editor_finish_object(editor_make_object(kind, name, target, x, y));
}
