/*
 * Runs the plug-in's menu and keyboard commands. A four-letter tag is looked up in a command table
 * whose functions open modal dialogs, toggle the device link or reload resources; a key press is
 * first matched with its exact modifiers and then goes through the same table. Commands that
 * create something don't get the new object from the dialog: they read it from the shared dock
 * selection afterwards, then select its tree item and may bring a dock frame forward. The GUI
 * waits in each dialog until it closes, so code after it sees the finished state.
 */
#include "editor_plugin/plugin_commands.h"

#include "editor/document.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/korvo_plugin.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/project_tree.h"
#include "foundation/error.h"
#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "runtime/device_runtime.h"
#include "runtime/project_images.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// Packs four characters with the first in the highest byte: "conn" becomes 0x636F6E6E. The uint8_t
// casts keep a character above 127 from sign-extending over the other bytes, and the array
// reference rejects a literal of any other length at compile time.
constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

EditorDocument& doc() { return editor_document(); }

void focus_root() {
    if (window_is_live(doc().root))
        window_set_focus(doc().root);
}

// --- commands ------------------------------------------------------------------------

// A modal dialog FRAME in the main frame: its modal result, or -1 when it
// could not be made (the "Error" box shown).
intptr_t run_dialog(PartProc proc, const char* text = "", int w = 0, int h = 0) {
    WINDOW* frame = window_create("FRAME", text, 0, 0, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, doc().main_frame, 0);
    if (!frame) {
        const char* e = last_error();
        message_box("Error", e ? e : "", MB_OK, doc().main_frame);
        return -1;
    }
    window_set_proc(frame, proc, 1);
    // Setting the proc can already destroy the frame, so it is checked before the modal loop
    // starts; a frame gone by then gives 0, which callers treat as nothing made.
    intptr_t result = window_is_live(frame) ? window_run_modal(frame) : 0;
    // The proc may have destroyed the frame during the modal loop; destroying it again here would
    // touch a dead window.
    if (window_is_live(frame))
        window_destroy(frame);
    return result;
}

// Brings a dock frame to the front of its group; focuses one of its fields.
void show_in_dock(WINDOW* frame, uint32_t field) {
    // A frame that is not live is skipped quietly, so callers can pass a dock panel without
    // checking it.
    if (!window_is_live(frame))
        return;
    dock_show_window(frame);
    if (field)
        if (WINDOW* w = window_get_child(frame, field))
            window_set_focus(w);
}

// A record without a tree item leaves the tree's selection as it is.
void select_record_item(const void* record) {
    if (TreeItem* item = record_item(record))
        project_tree_select_alone(item);
}

// Builds its children while window_set_proc runs, which is why show_help can look up the "help"
// field right afterwards. Ending the modal loop here does not destroy the frame; show_help does
// that.
intptr_t help_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET:
            window_create("BUTTON", "Close", 10, 10, 100, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 17, window, tag("clos"));
            if (WINDOW* e = window_create("EDIT", "No Help", 10, 10, 10, 40, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 51, window,
                                          tag("help")))
                if (EDIT* edit = edit_of(e))
                    edit->style |= EDIT_MULTILINE;
            return 0;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == tag("clos"))
                window_end_modal(window, 0);
            // Clicks from other children are taken too and do not reach the class proc.
            return 1;
        default: return window_call_class_proc(window, message, p1, p2, p3);
    }
}

// The first picked PROJECT-tree item when it is a script-help entry.
TreeItem* picked_help_entry() {
    // Only the first selected item counts: with a script-help entry picked second, nothing is
    // returned.
    WINDOW* tree = doc().project_tree;
    TreeItem* item = window_is_live(tree) ? tree_get_selected(tree, 0) : nullptr;
    ProjectItemPrototype* kind = project_item_kind_of(item);
    return kind && kind->which == ProjectItemKind::ScriptHelp ? item : nullptr;
}

int show_help() {
    TreeItem* entry = picked_help_entry();
    if (!entry)
        return 1;
    WINDOW* frame =
        window_create("FRAME", "Help", 0, 0, 320, 200, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, doc().main_frame, 0);
    if (!frame) {
        const char* e = last_error();
        message_box("Error", e ? e : "", MB_OK, doc().main_frame);
        return 1;
    }
    window_set_proc(frame, help_proc, 1);
    // Replaces the "No Help" placeholder with the entry's own text.
    if (WINDOW* help = window_get_child(frame, tag("help")))
        window_set_text(help, *tree_item_get_text(entry));
    window_center(frame);
    window_run_modal(frame);
    if (window_is_live(frame))
        window_destroy(frame);
    return 1;
}

int import_resources() {
    dstring* files = nullptr;
    int count = 0;
    if (choose_open_files("Select PNG", &files, &count, "PNG Files", ".png") > 0 && files) {
        const char* names[256];
        int n = 0;
        // The array holds 256 names, so of 300 picked files the first 256 are imported.
        for (int i = 0; i < count && n < 256; i++)
            names[n++] = files[i].c_str();
        import_png_files(names, n);
    }
    // The names point into these strings, so the array must outlive the import. Deleting null
    // after a cancelled choice does nothing.
    delete[] files;
    return 0;
}

int cmd_connection() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    // One command serves both ways: connected, it disconnects without asking; otherwise it opens
    // the dialog, and only a positive result is passed on.
    if (rt.Connected()) {
        rt.Disconnect();
    } else {
        intptr_t result = run_dialog(connection_proc, "Connection");
        if (result > 0)
            connection_after_dialog(int(result));
    }
    return 1;
}

int cmd_synchro() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    // Any mode other than 0 goes back to 0: 0 becomes 3, while 1 and 3 both become 0.
    rt.SetSynchroMode(rt.synchro_mode == 0 ? 3 : 0);
    focus_root();
    return 1;
}

int cmd_dialog(PartProc proc, const char* text) {
    run_dialog(proc, text);
    return 1;
}

int cmd_new_expression() {
    DockSelection& sel = dock_selection();
    // Must be read before the dialog runs, since a new variable is recognised by differing from
    // this pointer.
    VARIABLE* before = sel.last_listed_variable;
    // The dialog's result does not say whether it made one; a variable that
    // got its tree item meanwhile does.
    run_dialog(create_expression_proc, "Create Expression");
    VARIABLE* made = sel.last_listed_variable;
    if (made && made != before) {
        select_variable(made);
        select_record_item(made);
        show_in_dock(dock_panels().script_frame, tag("text"));
    }
    return 1;
}

int cmd_new_custom_midi() {
    run_dialog(create_custom_midi_proc, "Create Custom Midi");
    if (CUSTOMMIDI* m = dock_selection().custom_midi) {
        select_record_item(m);
        show_in_dock(dock_panels().midi_frame, 0);
    }
    return 1;
}

int cmd_new_script() {
    SCRIPT* before = dock_selection().script;
    run_dialog(create_script_proc, "Create Script");
    // The script shown before, or one beside a parameter, was there before:
    // the dialog made nothing, and the keyboard stays where it was.
    if (SCRIPT* s = dock_selection().script; s && s != before && !dock_selection().variable) {
        select_record_item(s);
        show_in_dock(dock_panels().script_frame, tag("scri"));
    }
    return 1;
}

int cmd_new_resource() {
    intptr_t result = run_dialog(create_resource_proc, "Create Resource");
    ProjectResource* r = dock_selection().resource;
    // A positive result alone is not enough: the resource has to be in the dock selection too. One
    // that has no data yet goes straight on to the edit dialog.
    if (result > 0 && r) {
        select_record_item(r);
        if (!r->data)
            run_dialog(resource_edit_proc, "Edit Resource");
    }
    return 1;
}

int cmd_reload_skins() {
    resource_refresh_sources();
    resource_reload_all();
    if (window_is_live(doc().main_frame))
        window_invalidate(doc().main_frame);
    return 1;
}

struct CommandRow {
    uint32_t id;
    int (*run)();
};

// The second number in a comma expression is the command's answer and the dialog's result is
// dropped, so even the -1 of a frame that could not be made becomes 1 for "atab". "redi" and
// "reso" answer 0 although they ran.
const CommandRow kCommands[] = {
    {tag("conn"), cmd_connection},
    {tag("sync"), cmd_synchro},
    {tag("mmap"), [] { return cmd_dialog(midi_mapping_window_proc, "Midi Mapping"); }},
    {tag("nint"), [] { return cmd_dialog(create_interface_proc, "Create Interface"); }},
    {tag("nexp"), cmd_new_expression},
    {tag("nmid"), cmd_new_custom_midi},
    {tag("nscr"), cmd_new_script},
    {tag("atab"), [] { return run_dialog(add_tab_proc, "Add Tab"), 1; }},
    {tag("tabd"), [] { return make_tabbed(), 1; }},
    {tag("utab"), [] { return untab(), 1; }},
    {tag("alis"), [] { return create_alias() ? 1 : 0; }},
    {tag("help"), show_help},
    {tag("redi"), [] { return run_dialog(resource_edit_proc, "Edit Resource"), 0; }},
    {tag("resk"), cmd_reload_skins},
    {tag("nres"), cmd_new_resource},
    {tag("reso"), import_resources},
};

// Modifier sets of the key table.
enum Mods : int { CTRL_SHIFT, ALT_ONLY, CTRL_NO_SHIFT, NONE };

struct KeyRow {
    int key;
    Mods mods;
    uint32_t command;  // 0: F5 (refresh from the device)
};

// The same key may appear twice because its modifier sets exclude each other: Ctrl+R toggles
// synchro, Ctrl+Shift+R creates a resource. A new row must keep that, since the first match wins.
constexpr KeyRow kKeys[] = {
    {'A', CTRL_SHIFT, tag("alis")},    {'C', ALT_ONLY, tag("conn")},
    {'E', CTRL_SHIFT, tag("nexp")},    {'I', CTRL_SHIFT, tag("nint")},
    {'M', CTRL_SHIFT, tag("nmid")},    {'M', ALT_ONLY, tag("mmap")},
    {'R', CTRL_NO_SHIFT, tag("sync")}, {'R', CTRL_SHIFT, tag("nres")},
    {'X', CTRL_SHIFT, tag("nscr")},    {KEY_F1 + 4, NONE, 0},
};

// The match is exact, with the other modifiers required to be up: Alt+Shift+M fits neither of the
// M rows.
bool mods_match(Mods m) {
    bool c = key_is_down(KEY_CONTROL), s = key_is_down(KEY_SHIFT), a = key_is_down(KEY_ALT);
    switch (m) {
        case CTRL_SHIFT: return c && s && !a;
        case ALT_ONLY: return a && !c && !s;
        case CTRL_NO_SHIFT: return c && !a && !s;
        case NONE: return !c && !s && !a;
    }
    return false;
}

}  // namespace

// 0 means an unknown id or a command that itself answered 0, so it does not prove that nothing
// ran.
int plugin_command(uint32_t id) {
    for (const CommandRow& c : kCommands)
        if (c.id == id)
            return c.run();
    return 0;
}

// Modifiers are read from the key state at the time of the call, not passed in with the key.
int plugin_key_down(int key) {
    for (const KeyRow& k : kKeys) {
        if (k.key != key || !mods_match(k.mods))
            continue;
        if (k.command)
            return plugin_command(k.command);
        // F5: one refresh from the device, only from the plain mode.
        DeviceRuntime& rt = korvo_plugin_runtime();
        // In any other mode the key changes nothing but still counts as handled.
        if (rt.synchro_mode == 0)
            rt.SetSynchroMode(1);
        return 1;
    }
    return 0;
}
