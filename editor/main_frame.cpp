/*
 * Runs the editor from start to exit: brings up the main window, routes commands and keys, and
 * steps the main loop. editor_main calls editor_start, loops until main_loop_step says stop, then
 * lets editor_exit write the settings and take the window down. Installing the frame's procedure
 * triggers build_main_frame, which makes the toolbar and docks and fills the shared
 * EditorDocument. Toolbar clicks, menu picks and many shortcuts meet in editor_command, which
 * passes unknown ids to the plug-ins. Changes reach the screen through the refresh callback, which
 * also calls update_title.
 */
#include "editor/main_frame.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/file_places.h"
#include "editor/info_panel.h"
#include "editor/library_panel.h"
#include "editor/node.h"
#include "editor/palette.h"
#include "editor/project_files.h"
#include "editor/property_pane.h"
#include "editor/settings_dialog.h"
#include "editor/window_placement.h"
#include "foundation/error.h"
#include "foundation/key_state.h"
#include "foundation/os/files.h"
#include "foundation/os/settings.h"
#include "host/byteorder.h"
#include "platform/resource/resource.h"
#include "platform/shell/instance.h"
#include "platform/shell/keycode.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/rgbcolor.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr int kUndoLimit = 100;
constexpr int kToolbarHeight = 32, kStatusHeight = 16;
constexpr uint32_t kMainFrameStyle = 0xfd;
constexpr COLOR kDefaultPalette[4] = {0x800000, 0x8000, 0x80, 0x808000};

// Set once a close has passed the save query and read through editor_quit_requested; editor_start
// clears it again.
bool g_quit = false;

// A row of the toolbar table. The id is four characters, padded with a blank where the word is
// shorter, because tag_of reads exactly four bytes.
struct ToolButton {
    const char* id;
    const char* image;
    const char* hint;  // first line
    const char* keys;  // second line; %s the key names
    int group;
};

// The toolbar, in groups; the settings button sits at the right edge.
constexpr ToolButton kToolbar[] = {
    {"new ", "new", "New Project", "(%s+N)", 0},
    {"open", "open", "Open Project", "(%s+O)", 0},
    {"save", "save", "Save Project", "(%s+S)", 0},
    {"impo", "import", "Import Module", "(%s+I)", 1},
    {"expo", "export", "Export Selection", "(%s+E)", 1},
    {"copy", "copy", "Copy", "(%s+C)", 2},
    {"cut ", "cut", "Cut", "(%s+X)", 2},
    {"past", "paste", "Paste", "(%s+V)", 2},
    {"undo", "undo", "", "", 3},
    {"redo", "redo", "", "", 3},
    {"seti", "settings", "Settings", "(%s+S)", 4},
};

// Packs four characters into one number, the first one highest: "new " gives 0x6e657720. The
// result must agree with make_tag, since ids packed here are matched against the make_tag cases in
// editor_command.
uint32_t tag_of(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

EditorDocument& doc() { return editor_document(); }

const char* control_name() { return key_name(KEY_CONTROL); }

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// The first plug-in that handles the command answers it.
int each_plugin_command(uint32_t id) {
    // Zero means not handled, so the loop moves on to the next plug-in; with no taker the result
    // is 0.
    for (int i = 0; i < doc().plugins.count; i++)
        if (int r = doc().plugins.items[i]->Command(id))
            return r;
    return 0;
}

// A button of the toolbar with its images; missing art leaves a plain button.
void add_tool_button(WINDOW* frame, const ToolButton& b, int x) {
    dstring off, on;
    off.format("editor/%s_off", b.image);
    on.format("editor/%s_on", b.image);
    ResourceRecord* normal = resource_get_bitmap(off.c_str());
    ResourceRecord* pressed = resource_get_bitmap(on.c_str());
    // A record without pixels is an image the built-in data does not hold.
    if (normal && !normal->bitmap()) {
        resource_release(normal);
        // Null from here on means no art, so the tests below need not look into the record again.
        normal = nullptr;
    }
    if (pressed && !pressed->bitmap()) {
        resource_release(pressed);
        pressed = nullptr;
    }
    // With the normal image the button takes that image's own width; without it, 56 leaves room
    // for a word.
    int width = normal ? 28 : 56;
    if (normal && normal->bitmap())
        width = normal->bitmap()->logical_width();
    int flags = std::strcmp(b.id, "seti") == 0 ? LAYOUT_RIGHT : 0;
    // The settings button does not use the running x; its fixed 10 goes with LAYOUT_RIGHT.
    WINDOW* w = make("BUTTON", "", flags ? 10 : x, 2, width, 28, flags, frame, tag_of(b.id));
    if (!w)
        return;
    if (normal || pressed) {
        window_set_transparent(w, 1);
        button_set_style(w, 0x10);
        button_set_images(w, normal, nullptr, pressed, nullptr);
    } else {
        window_set_text_str(w, b.image);  // a plain button until the art is built in
    }
    if (normal)
        resource_release(normal);
    if (pressed)
        resource_release(pressed);
    // Undo and redo have no hint in the table, because update_title writes theirs with the name of
    // the step.
    if (*b.hint) {
        dstring hint;
        hint.format("%s\n\003", b.hint);
        // Settings is the one shortcut in the table that goes with Alt, so its %s gets that key's
        // name and not Control's.
        if (std::strcmp(b.id, "seti") == 0)
            hint.append_format(b.keys, key_name(KEY_ALT));
        else
            hint.append_format(b.keys, control_name());
        // Save As has no button of its own, so the Save button's hint tells its keys too.
        if (std::strcmp(b.id, "save") == 0)
            hint.append_format("\n\n\007Save As :\n\003(%s+%s+S)", control_name(), key_name(KEY_SHIFT));
        window_set_hint(w, hint.c_str());
    }
}

// After a command, an undo or redo, or a change of the selection: the pages
// are rebuilt; while a drag or an arrow key moves the selection only the
// values follow (a rebuild per pointer move would be wasted work).
void editor_refresh_panes_and_title() {
    update_title();
    EditorDocument& d = doc();
    // DRAG_MOVE is compared as a whole value, DRAG_EDGES as a mask: one edge bit is enough to hold
    // the rebuild back.
    if (d.drag_mode != DRAG_MOVE && !(d.drag_mode & DRAG_EDGES))
        refresh_property_panels();
    refresh_panel_values();
}

// Makes the toolbar, then the panes, then docks the panes together. A window that could not be
// made is skipped along with the docking that needs it, so a partly built frame can come out.
void build_main_frame(WINDOW* frame) {
    EditorDocument& d = doc();
    frame_set_style(frame, kMainFrameStyle);
    // The home is looked up each time it is asked for, so a root that is gone is not handed out.
    window_set_focus_home([]() -> WINDOW* { return window_is_live(doc().root) ? doc().root : nullptr; });
    // Each button moves x on by its width plus 4, and a new group by 16 more. With buttons 28 wide
    // the first group starts at 6, 38 and 70, and the next group at 118.
    int x = 6, group = 0;
    for (const ToolButton& b : kToolbar) {
        if (b.group != group) {
            x += 16;  // 20 between groups, 4 within
            group = b.group;
        }
        add_tool_button(frame, b, x);
        // The button is looked up again by id because one that could not be made must not move x,
        // and the settings button takes no room in the row.
        if (WINDOW* w = window_get_child(frame, tag_of(b.id)); w && std::strcmp(b.id, "seti") != 0)
            x += w->rect.width + 4;
    }
    WINDOW* dock = make("DOCK", "", 0, kToolbarHeight, 0, kStatusHeight, LAYOUT_FILL, frame, 0);
    d.main_dock = dock;
    if (dock) {
        window_set_transparent(dock, 1);
        dock_set_flags(dock, 3);
        ResourceRecord* font = resource_get_font(nullptr, 10, 0);
        if (font) {
            window_set_font(dock, font);
            resource_release(font);
        }
        WINDOW* root = make("FRAME", "KORVO", 0, 0, 400, 300, 0, dock, 0);
        d.root = root;
        if (root) {
            frame_set_style(root, 0x202);
            dock_add_window(dock, root, nullptr, 0, -1, DOCK_NODE_ELASTIC);
        }
        WINDOW* objects = make("DOCK", "OBJECTS", 0, 0, 200, 300, 0, dock, make_tag("d_ob"));
        WINDOW* props = make("FRAME", "Properties", 0, 0, 183, 300, 0, objects, 0);
        d.properties = props;
        editor_add_property_host(props);
        if (props)
            window_set_proc(props, properties_proc);

        WINDOW* project = make("FRAME", "PROJECT", 0, 0, 164, 116, 0, dock, 0);
        d.project_frame = project;
        WINDOW* creation = make("DOCK", "CREATION", 0, 0, 164, 200, 0, dock, make_tag("d_cr"));
        WINDOW* palette = make("FRAME", "Palette", 0, 0, 148, 32, 0, creation, 0);
        WINDOW* library = make("FRAME", "Library", 0, 0, 148, 52, 0, creation, 0);
        d.palette_frame = palette;
        d.library_frame = library;
        if (library)
            window_set_proc(library, library_panel_proc, 1);
        if (palette)
            window_set_proc(palette, palette_proc, 1);
        if (project)
            window_set_proc(project, project_frame_proc, 1);
        if (objects)
            dock_set_flags(objects, 2);
        if (creation)
            dock_set_flags(creation, 2);
        for (WINDOW* f : {props, project, palette, library})
            if (f)
                frame_set_style(f, f == props ? 0x200 : 0x240);
        // Docking goes outward from the root: each window is attached to one docked before it, so
        // the order of these calls has to stand.
        if (root && objects)
            dock_add_window(root, objects, 4, 100, 1);
        if (objects && props)
            dock_add_window(objects, props, 4, 100, 0);
        if (root && project)
            dock_add_window(root, project, 5, -1, 1);
        if (project && creation)
            dock_add_window(project, creation, 7, 100, 1);
        if (creation && palette)
            dock_add_window(creation, palette, 4, 100, 0);
        if (palette && library)
            dock_add_window(palette, library, 2, -1, 0);
    }
    update_title();
}

// Stores x, y, width and height as four little-endian 32-bit numbers. editor_start reads them back
// in the same order and takes only a value of exactly 16 bytes; a negative x keeps its sign
// through the casts.
void write_window_rect(WINDOW* w) {
    WindowRect r;
    if (!window_get_rect(w, &r))
        return;
    uint8_t bytes[16];
    const int32_t v[4] = {r.x, r.y, r.width, r.height};
    for (int i = 0; i < 4; i++)
        store_le32(bytes + 4 * i, uint32_t(v[i]));
    settings_write("Window", bytes, 16);
}

// Delete and BackSpace delete the selection only from the preview's pages
// and controls or the PROJECT tree: a key come up from a field or a dock
// around it (a field gone in a rebuild), or from the preview's own frame
// where the keyboard waits when the window that held it is gone, must not
// delete what the user does not look at.
bool keys_on_preview_or_tree() {
    EditorDocument& d = doc();
    WINDOW* focus = window_get_focus();
    if (focus && focus == d.project_tree)
        return true;
    // The preview's windows are the edited pages and controls.
    for (WINDOW* w = focus; w && w != d.root; w = w->owner)
        if (editor_node_of(w))
            return true;
    // Reached when nothing has the focus, when the root itself has it, or when the climb meets no
    // window with an editor node.
    return false;
}

// Held modifiers: exactly these down (Control, Shift, Alt bits 1, 2, 4).
int modifiers() {
    // Control with Shift gives 3, so on_key can test a whole combination with one comparison, and
    // Control+Shift+Z is not taken for Control+Z.
    return (key_is_down(KEY_CONTROL) ? 1 : 0) | (key_is_down(KEY_SHIFT) ? 2 : 0) | (key_is_down(KEY_ALT) ? 4 : 0);
}

// Sends the frame the notice a press of that button would, so a shortcut runs the same code in the
// frame's procedure as the mouse does.
void click_on(WINDOW* frame, const char* id) {
    if (window_is_live(frame))
        window_send_message(frame, NOTIFY_CLICK, intptr_t(tag_of(id)), 0, 0);
}

void set_preview(bool on) {
    EditorDocument& d = doc();
    // Each release of E asks for the preview to go off, so the usual case is that nothing changes
    // and the walk below is spared.
    if (d.preview == (on ? 1 : 0))
        return;
    d.preview = on ? 1 : 0;
    // The mouse is let go and its user value cleared, so that a drag begun in one mode does not
    // carry on in the other.
    if (PointerRecord* mouse = pointer_get_mouse()) {
        pointer_release(mouse);
        pointer_set_user(mouse, 0);
    }
    // Contents of a locked window take the pointer only while previewing.
    struct Walk {
        // Walks the whole subtree but switches only windows with a node directly under a locked
        // one; the others keep the state they have.
        static void children(WINDOW* w, bool preview) {
            EditorNode* n = editor_node_of(w);
            for (WINDOW* c = w->first; c; c = c->next) {
                if (n && n->locked && editor_node_of(c))
                    window_enable(c, preview ? 1 : 0);
                children(c, preview);
            }
        }
    };
    if (d.root) {
        Walk::children(d.root, on);
        window_invalidate(d.root);
    }
}

// Brings the CREATION dock's tab forward, then the frame's tab inside it
// (the Palette or the Library).
void show_creation_page(WINDOW* frame) {
    if (!window_is_live(frame))
        return;
    // build_main_frame keeps no pointer to this dock, so it is found by its tag on the way up. Its
    // tab has to be in front for the inner one to be seen.
    for (WINDOW* w = frame->owner; w; w = w->owner)
        if (w->id == tag_of("d_cr")) {
            dock_show_window(w);
            break;
        }
    dock_show_window(frame);
}

// Shortcuts are matched on the exact modifiers first; a key that matches none goes on to the
// plug-ins, where the first non-zero answer wins. The returns with a comma run the command and
// then report the key as taken.
intptr_t on_key(int key, intptr_t p2) {
    int m = modifiers();
    bool control_only = m == 1;
    switch (key) {
        case 'O':
            if (control_only)
                return open_project(nullptr), 1;
            if (m == 3)
                return click_on(doc().project_frame, "nobj"), 1;
            break;
        case 'N':
            if (control_only)
                return new_project(), 1;
            break;
        case 'S':
            // The comparison is also the argument: Control+Shift+S passes true, the same as the
            // "savs" command, and Control+S passes false.
            if (m == 1 || m == 3)
                return save_project(m == 3), 1;
            if (m == 4)
                return editor_command(tag_of("seti")), 1;
            break;
        case 'Z':
            if (control_only)
                return editor_command(tag_of("undo")), 1;
            if (m == 3)
                return editor_command(tag_of("redo")), 1;
            break;
        case 'Y':
            if (control_only)
                return editor_command(tag_of("redo")), 1;
            break;
        case 'I':
            if (control_only)
                return editor_command(tag_of("impo")), 1;
            break;
        case 'E':
            if (control_only)
                return editor_command(tag_of("expo")), 1;
            // Every combination except Control alone gets here. The preview stays on until
            // MSG_KEYUP ends it, and the key still goes on to the plug-ins.
            if (p2 == 0)
                set_preview(true);
            break;
        case 'G':
            if (control_only)
                return editor_command(tag_of("grou")), 1;
            break;
        case 'C':
        case 'X':
        case 'V':
            if (control_only)
                return editor_command(tag_of(key == 'C' ? "copy" : key == 'X' ? "cut " : "past")), 1;
            break;
        case 'P':
        case 'L':
            // Shown, then the key goes on to the plug-ins all the same.
            if (p2 == 0)
                show_creation_page(key == 'P' ? doc().palette_frame : doc().library_frame);
            break;
        case KEY_DELETE:
        case KEY_BACK:
            // With a modifier held, or the keyboard elsewhere, the key is not taken and the
            // plug-ins get it.
            if (m == 0 && keys_on_preview_or_tree())
                return editor_command(tag_of("del ")), 1;
            break;
        default: break;
    }
    for (int i = 0; i < doc().plugins.count; i++)
        if (int r = doc().plugins.items[i]->KeyDown(key, p2))
            return r;
    return 0;
}

// Both close messages end here. Zero is returned whether or not the user agrees; it is app_quit
// that ends the loop, and a refused query leaves the editor running.
intptr_t on_close() {
    if (!query_save_modifications())
        return 0;
    g_quit = true;
    app_quit(0);
    return 0;
}

}  // namespace

void editor_set_preview(bool on) { set_preview(on); }

bool editor_quit_requested() { return g_quit; }

// Also sets the undo and redo buttons, so it has to run after a change of the history and not just
// of the file. A changed document without a file reads "Korvo Editor [Untitled *]"; with no
// document the brackets are left out.
void update_title() {
    EditorDocument& d = doc();
    if (!window_is_live(d.main_frame))
        return;
    dstring title;
    title.assign_cstr("Korvo Editor");
    if (d.document_flag) {
        title.append_cstr(" [");
        if (d.current_file.empty()) {
            title.append_cstr("Untitled");
        } else {
            dstring name;
            path_file_name(d.current_file, &name);
            title.append(name);
        }
        title.append_cstr(undo_is_modified() ? " *]" : "]");
    }
    window_set_text_str(d.main_frame, title.c_str());
    // One row per button, so that both go through the same loop. A null entry means there is no
    // step to take: the button is disabled and its hint keeps the verb and keys without a label.
    struct {
        const char* id;
        UndoEntry* entry;
        const char* verb;
        const char* key;
    } buttons[2] = {{"undo", undo_undo_head(), "Undo", "Z"}, {"redo", undo_redo_head(), "Redo", "Y"}};
    for (auto& b : buttons) {
        WINDOW* w = window_get_child(d.main_frame, tag_of(b.id));
        if (!w)
            continue;
        window_enable(w, b.entry ? 1 : 0);
        dstring hint;
        hint.format("%s %s\n\003(%s+%s)", b.verb, b.entry ? b.entry->label() : "", control_name(), b.key);
        window_set_hint(w, hint.c_str());
    }
}

// Carries out a command by its tag. Apart from what the PROJECT frame answers for the tree, the
// result is 1 even for an id that no plug-in took.
intptr_t editor_command(uint32_t id) {
    EditorDocument& d = doc();
    WINDOW* focus = window_get_focus();
    // The focus is noted before the command runs, since a command can rebuild panes and move the
    // keyboard; a window destroyed meanwhile is left alone.
    auto restore_focus = [&] {
        if (window_is_live(focus))
            window_set_focus(focus);
    };
    // The tree acts on the items picked in it, which can lie under several
    // parents; the PROJECT frame writes their texts.
    bool tree_focused = focus && focus == d.project_tree && window_is_live(d.project_frame);
    // Comes ahead of the main switch so that these three act on the tree's own picks. Paste and
    // delete are not among them and do the same wherever the keyboard is.
    switch (id) {
        case make_tag("copy"):
        case make_tag("cut "):
        case make_tag("dupl"):
            if (tree_focused)
                return window_send_message(d.project_frame, MSG_MENU_COMMAND, intptr_t(id));
            break;
        default: break;
    }
    switch (id) {
        case make_tag("new "): new_project(); return 1;
        case make_tag("open"): open_project(nullptr); return 1;
        case make_tag("save"): save_project(false); return 1;
        case make_tag("savs"): save_project(true); return 1;
        case make_tag("impo"):
        case make_tag("mimp"): import_module(nullptr); return 1;
        case make_tag("expo"):
        case make_tag("mexp"):
            export_selection_library();
            restore_focus();
            return 1;
        case make_tag("copy"):
            copy_selection();
            restore_focus();
            return 1;
        case make_tag("cut "):
            // The copy has to come first: after the delete there would be no selection left to
            // copy.
            copy_selection();
            delete_selection("Cut");
            restore_focus();
            return 1;
        case make_tag("del "):
            delete_selection("Delete");
            restore_focus();
            return 1;
        case make_tag("dupl"):
            duplicate_selection();
            restore_focus();
            return 1;
        case make_tag("past"):
            paste_clipboard();
            restore_focus();
            return 1;
        // The four orders share one call, which tells them apart by the id.
        case make_tag("fron"):
        case make_tag("up  "):
        case make_tag("down"):
        case make_tag("back"): order_selection(id); return 1;
        case make_tag("grou"):
            group_selection();
            restore_focus();
            return 1;
        case make_tag("undo"): editor_undo(); return 1;
        case make_tag("redo"): editor_redo(); return 1;
        case make_tag("seti"): run_settings_dialog(); return 1;
        default: break;
    }
    each_plugin_command(id);
    return 1;
}

// The two close messages are taken before the class procedure sees them. The rest go there first,
// and one it answers with non-zero does not reach the switch.
intptr_t main_frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // The window manager's close button is a close, not the frame's maximise.
    if (message == MSG_NATIVE_CLOSE)
        return on_close();
    if (message == MSG_CLOSE)
        return on_close();
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    EditorDocument& d = doc();
    switch (message) {
        case MSG_PROC_SET: build_main_frame(window); return 0;
        case NOTIFY_CLICK:
        // Buttons and menu items carry the same tags, so a click and a menu pick run the same
        // command.
        case MSG_MENU_COMMAND: return editor_command(uint32_t(p1));
        case NOTIFY_SELECT:
            // Each plug-in hears of the change; unlike with a command, no answer ends the round.
            for (int i = 0; i < d.plugins.count; i++)
                d.plugins.items[i]->SelectionChanged(p1, p2);
            return 0;
        case MSG_COPYDATA:
        case MSG_DROPFILE: return open_by_extension(reinterpret_cast<const char*>(p1)) ? 1 : 0;
        // The rectangle has to be read while the frame still exists. editor_exit destroys a live
        // frame and so comes through here as well.
        case MSG_DESTROY: write_window_rect(window); return 0;
        case MSG_KEYDOWN: return on_key(int(p1), p2);
        case MSG_SIZE:
            if (window_is_live(d.main_dock)) {
                // The frame needs 10 more than the dock and never less than 480: a dock that needs
                // 500 gives 510, one that needs 300 gives 480.
                window->layout.min_width = std::max(d.main_dock->layout.min_width + 10, 480);
                window->layout.min_height = d.main_dock->layout.min_height + 80;
            }
            return 0;
        case MSG_KEYUP:
            // Modifiers are not looked at, so the preview also ends when Control went down while E
            // was held.
            if (p1 == 'E') {
                set_preview(false);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

namespace {

// Between turns the editor sleeps while neither a plug-in nor the toolkit has
// anything due, and wakes on input to any plug-in's sockets.
int editor_idle_due() {
    EditorDocument& d = doc();
    // The shortest wait wins: 40, 15 and 200 give 15. The loop stops at the first plug-in that is
    // due now, a negative answer counts as 0, and without plug-ins the result stays INT_MAX.
    int due = INT_MAX;
    for (int i = 0; i < d.plugins.count && due > 0; i++) {
        const int p = d.plugins.items[i]->IdleMs();
        due = p < due ? p : due;
    }
    return due < 0 ? 0 : due;
}

// Each plug-in writes behind the ones before it and is told how much room is left. Its answer is
// held to that room: with a capacity of 8 and 6 used, an answer of 5 counts as 2, and a negative
// one as none.
int editor_watch_descriptors(int* fds, int capacity) {
    EditorDocument& d = doc();
    int n = 0;
    for (int i = 0; i < d.plugins.count && n < capacity; i++) {
        const int got = d.plugins.items[i]->WatchDescriptors(fds + n, capacity - n);
        n += got < 0 ? 0 : (got > capacity - n ? capacity - n : got);
    }
    return n;
}

}  // namespace

// Brings the editor up in a fixed order: classes, settings, main window, plug-ins, callbacks, then
// the file to open. After a false result editor_main returns without editor_exit, so no settings
// are written.
bool editor_start(int argc, char** argv) {
    EditorDocument& d = doc();
    g_quit = false;
    resource_manager_set_mode(2, 1);
    editor_objects_register();
    // Has to precede the first window, since windows are created by the name of their class.
    gui_register_widget_classes();
    d.select_new = 0;
    d.current_index = 0;
    d.editor_flags = 1;
    d.drag_mode = 0;
    uint32_t flags = 1;
    if (settings_read("EditorFlags", &flags, 4))
        d.editor_flags = int32_t(flags);
    // Bit 0 of the flags switches the hints; with no stored value the 1 set above leaves them on.
    hint_enable(d.editor_flags & 1);
    settings_read_string("LibraryPath", d.library_path);
    uint8_t bytes[16];
    int32_t stored[4] = {};
    // The size is checked before the read, so a value of another length counts as not remembered.
    bool remembered = settings_value_size("Window") == 16 && settings_read("Window", bytes, 16);
    if (remembered)
        for (int i = 0; i < 4; i++)
            stored[i] = int32_t(load_le32(bytes + 4 * i));
    // Whole and on screen: the first start fills the work area, a remembered
    // place from another screen or DPI is brought back onto this one.
    const WindowRect r = main_window_rect(remembered ? stored : nullptr, display_get_dpi_scale());
    WINDOW* frame = make("FRAME", "Korvo Editor", r.x, r.y, r.width, r.height, 0, nullptr, 0);
    if (!frame) {
        debug_print("Korvo Editor: the main window cannot be made (%s)\n", last_error() ? last_error() : "");
        return false;
    }
    // Must be set before the procedure is installed: build_main_frame ends in update_title, which
    // does nothing without a live main frame.
    d.main_frame = frame;
    d.document_flag = 0;
    window_set_proc(frame, main_frame_proc, 1);
    // The window was built while its procedure was being installed, so a failure there shows as a
    // dead frame or a missing root.
    if (!window_is_live(frame) || !d.root) {
        debug_print("Korvo Editor: the main window cannot be built (%s)\n", last_error() ? last_error() : "");
        return false;
    }
    undo_set_limit(kUndoLimit);
    editor_install_file_places();
    settings_read_string("lastFile", d.last_file);
    // A save of the last project killed part way left its temporary beside it.
    if (!d.last_file.empty())
        file_remove_save_leftovers(d.last_file.c_str());
    settings_read_string("lastLibrary", d.last_library);
    int32_t count = 0;
    COLOR colours[16];
    // The count is checked against the 16 slots before it sets the size of the read; 0, a negative
    // count or 17 leads to the default palette.
    if (settings_read("numColors", &count, 4) && count > 0 && count <= 16 &&
        settings_read("colors", colours, int32_t(sizeof(COLOR)) * count))
        rgbcolor_set_palette(colours, count);
    else
        rgbcolor_set_palette(kDefaultPalette, 4);
    // The plug-ins start once the frame and palette are there. One refusal ends the whole start:
    // its error is shown, the window destroyed and the document's pointers to it cleared.
    for (int i = 0; i < d.plugins.count; i++) {
        if (!d.plugins.items[i]->Init()) {
            const char* e = last_error();
            message_box("Error", e ? e : "", MB_OK, frame);
            window_destroy(frame);
            d.main_frame = nullptr;
            d.root = nullptr;
            return false;
        }
    }
    // The callbacks go in after each Init has succeeded, so no plug-in is ticked or asked for its
    // idle time through them before it is ready.
    editor_set_refresh(editor_refresh_panes_and_title);
    // The plug-ins tick on every turn of the main loop and of modal loops.
    window_set_modal_hook(
        [](WINDOW*, intptr_t) -> intptr_t {
            editor_tick();
            return 0;
        },
        0);
    message_pump_set_idle_due(editor_idle_due);
    message_pump_set_idle_watch(editor_watch_descriptors);
    // The whole-program tests see the busy window of any load, and may have
    // it draw at every report of the load's progress, however fast it runs.
    if (const char* after = std::getenv("KORVO_TEST_BUSY_AFTER_MS")) {
        const char* frame = std::getenv("KORVO_TEST_BUSY_FRAME_MS");
        busy_set_timing(std::atoi(after), frame ? std::atoi(frame) : kBusyFrameMs);
    }
    if (argc >= 2 && argv[1])
        open_by_extension(argv[1]);
    add_first_page();
    update_title();
    return true;
}

void editor_tick() {
    EditorDocument& d = doc();
    for (int i = 0; i < d.plugins.count; i++)
        d.plugins.items[i]->Tick();
}

// Undoes editor_start: the settings go out while the plug-ins and the palette still stand, then
// the callbacks are removed, then the window goes and the history is cleared.
void editor_exit() {
    EditorDocument& d = doc();
    uint32_t flags = uint32_t(d.editor_flags);
    settings_write("EditorFlags", &flags, 4);
    for (int i = 0; i < d.plugins.count; i++)
        d.plugins.items[i]->SaveSettings();
    settings_write_string("LibraryPath", d.library_path);
    settings_write_string("lastLibrary", d.last_library);
    settings_write_string("lastFile", d.last_file);
    COLOR colours[16];
    int32_t count = rgbcolor_get_palette(colours, 16);
    // The count is written even when it is 0, and the next start then takes the default palette.
    settings_write("numColors", &count, 4);
    if (count > 0)
        settings_write("colors", colours, int32_t(sizeof(COLOR)) * count);
    clear_selection();
    // Taken off before the frame is destroyed, so that no refresh, tick or idle question meets a
    // window on its way out.
    editor_set_refresh(nullptr);
    window_set_modal_hook(nullptr, 0);
    message_pump_set_idle_due(nullptr);
    message_pump_set_idle_watch(nullptr);
    if (window_is_live(d.main_frame))
        window_destroy(d.main_frame);
    d.main_frame = nullptr;
    d.root = nullptr;
    undo_clear(0);
}

// Returns 0 in every case, also when a running editor took over the arguments or the start failed.
int editor_main(int argc, char** argv) {
    // The file named on the command line, relative to where this start was
    // made: the running editor a second start hands it to works elsewhere,
    // and this one's dialogs start in the file's folder.
    dstring file;
    // A copy of the list, because its second entry may be replaced below; the null added at the
    // end keeps the form callers expect of argv.
    std::vector<char*> args(argv, argv + (argc > 0 ? argc : 0));
    args.push_back(nullptr);
    // An argument that begins with a dash is passed on as it stands and not made into a path.
    if (argc >= 2 && argv[1] && *argv[1] && *argv[1] != '-') {
        path_absolute(argv[1], file);
        // Points into file, which is declared at the top of the function so that the text lasts
        // through the whole run.
        args[1] = const_cast<char*>(file.c_str());
    }
    argv = args.data();
    if (!single_instance(argc, argv, "KVED"))
        return 0;
    if (!editor_start(argc, argv))
        return 0;
    // Asked to end while starting: the settings were read, so they are
    // written back as on any other quit.
    if (!shell_start_stage("started")) {
        debug_print("Korvo Editor running\n");
        // The hook is called after each turn, which is how the plug-ins tick outside modal loops
        // too.
        while (main_loop_step())
            window_modal_hook_call(doc().main_frame);
    }
    editor_exit();
    return 0;
}
