// The settings window, its "Midi Connection" panel, the port chooser and the
// connect dialog.
//
// The connection list and the chooser name the direction of the remote side
// of a connection: a local source connects to a remote destination and a
// local destination to a remote source.
#include "daemon_app/daemon_windows.h"

#include "foundation/error.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/version.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "platform/shell/native_window.h"
#include "toolkit/placement.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"

namespace {

// The settings window is a movable, resizable frame with a title bar, its
// icons and keys; the panel is a plain bordered frame. The dialogs are bordered
// frames that also take the keys, so Escape cancels them (id 2) and Return
// connects (id 1), as a user expects of any dialog.
constexpr uint32_t kSettingsFrameStyle =
    FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_RESIZABLE | FRAME_ICONS | FRAME_KEYS | FRAME_BORDER;
constexpr uint32_t kPanelFrameStyle = FRAME_BORDER;
constexpr uint32_t kDialogFrameStyle = FRAME_KEYS | FRAME_BORDER;
// Headings: the version at the top right of the settings window (0x40 has no
// vertical meaning of its own and draws at the top), the dialogs' titles
// centred.
constexpr uint32_t kVersionAlign = TEXT_ALIGN_RIGHT | 0x40;
constexpr uint32_t kTitleAlign = TEXT_ALIGN_HCENTER | TEXT_ALIGN_VCENTER;

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// The reference from resource_get_font is released once the window has been given the font. If no
// font is found, the window keeps the one it has.
void set_font(WINDOW* w, int size, int style) {
    ResourceRecord* font = resource_get_font(nullptr, size, style);
    if (!font)
        return;
    window_set_font(w, font);
    resource_release(font);
}

// A bold label as the dialogs head it.
WINDOW* make_title(WINDOW* parent, const char* text, int x, int y, int w, int h, int flags, uint32_t align) {
    WINDOW* s = make("STATIC", text, x, y, w, h, flags, parent, 0);
    if (!s)
        return nullptr;
    set_font(s, 15, 1);
    window_set_align(s, align);
    return s;
}

// Null when the settings window is closed, in which case make_dialog creates a top-level frame
// instead of one that fills the settings window.
WINDOW* dialog_parent() {
    WINDOW* settings = daemon_program().settings_window;
    return window_is_live(settings) ? settings : nullptr;
}

// Creates the frame and lets proc build its contents. Returns null if the frame cannot be made or
// does not survive that step.
WINDOW* make_dialog(WindowProc proc) {
    WINDOW* parent = dialog_parent();
    WINDOW* d = parent ? make("FRAME", "", -1, -1, -1, -1, LAYOUT_FILL, parent, 0)
                       : make("FRAME", "", 100, 100, 480, 360, 0, nullptr, 0);
    if (!d)
        return nullptr;
    // Setting the proc makes it handle MSG_PROC_SET, where the child widgets are created. Handlers
    // may destroy the window meanwhile, so it is tested again before use.
    window_set_proc(d, proc, 1);
    if (!window_is_live(d))
        return nullptr;
    window_bring_to_front(d);
    return d;
}

// The position is taken in screen coordinates and the size from the window's rectangle. If there
// is no rectangle, the saved one stays unchanged.
void take_window_rect(WINDOW* w) {
    WindowRect r;
    if (!window_get_rect(w, &r))
        return;
    DaemonWindowRect& saved = daemon_program().window_rect;
    saved.x = window_get_screen_x(w);
    saved.y = window_get_screen_y(w);
    saved.width = r.width;
    saved.height = r.height;
}

// The connect dialog takes no arguments and reads its subject from these fields, so this must run
// before daemon_run_connect_dialog.
void hand_over(const DaemonGuiPort& port) {
    DaemonProgram& p = daemon_program();
    p.chosen_local_name.assign(port.local_name);
    p.chosen_kind = port.kind;
    p.chosen_remote_direction = port.remote_direction;
}

// Connect: the selected item must be a port name under a remote instance.
bool connect_selected(WINDOW* tree) {
    DaemonProgram& p = daemon_program();
    DaemonGuiRemotePort remote;
    // Fails when nothing is selected or the item is not a remote port. The dialog then stays open
    // for another choice.
    if (!daemon_widget_view().RemotePortOfTreeItem(tree_get_selected(tree, 0), &remote))
        return false;
    const uint64_t instance_id = remote.instance;
    cstring<256> host;
    uint32_t address = 0;
    int port = 0;
    bool found = false;
    // The tree item gives only the instance's id, so its address is looked up now. The values are
    // copied out under the mutex because the record may change or go once it is unlocked, and
    // ConnectPort runs after that.
    if (mutex_lock(p.service.instance_mutex())) {
        for (RemoteInstance* r = p.service.instances().first; r; r = r->next) {
            if (r->id != instance_id)
                continue;
            host.assign(r->host_name);
            address = r->address;
            port = r->port;
            found = true;
        }
        mutex_unlock(p.service.instance_mutex());
    }
    // The instance may have left the list since the tree was last filled.
    if (!found)
        return false;
    // The local direction is the opposite of the remote one: for a remote destination, 1, the
    // local port is a source, 1 - 1 = 0.
    p.service.ConnectPort(p.chosen_local_name.c_str(), p.chosen_kind, 1 - p.chosen_remote_direction, host.c_str(),
                          address, port, remote.name.c_str());
    return true;
}

// The instance TREE goes back on every way out of the dialog.
void release_instance_tree() {
    DaemonProgram& p = daemon_program();
    // The rows are cleared while the view still knows the tree they belong to. The tree is filed
    // under chosen_kind, so that must still be the kind the dialog was opened with.
    p.service.ClearRemoteRows();
    daemon_widget_view().SetInstanceTree(p.chosen_kind, nullptr);
}

void end_connect_dialog(WINDOW* dialog) {
    release_instance_tree();
    window_end_modal(dialog, 0);
}

}  // namespace

// ---- the settings window --------------------------------------------------------

DaemonGuiWidgets& daemon_widget_view() {
    // One view for the whole program, made on the first call and kept until exit;
    // daemon_widget_view().Reset() empties it between uses.
    static DaemonGuiWidgets view;
    return view;
}

// Shows the existing settings window if it is live and otherwise builds a new one, so there is one
// at a time. Returns null when the window cannot be made or is destroyed while being set up.
WINDOW* daemon_open_settings_window() {
    DaemonProgram& p = daemon_program();
    if (!window_is_live(p.settings_window)) {
        p.settings_window = nullptr;
        const DaemonWindowRect& r = p.window_rect;
        WINDOW* w = make("FRAME", "Korvo Daemon", r.x, r.y, r.width, r.height, 0, nullptr, 0);
        if (!w)
            return nullptr;
        // Recorded before the proc is set, so code that runs while the contents are built already
        // finds the window here. If it does not survive, the pointer is cleared again.
        p.settings_window = w;
        window_set_proc(w, daemon_settings_window_proc, 1);
        if (!window_is_live(w)) {
            p.settings_window = nullptr;
            return nullptr;
        }
        // Where it was closed while that is still wholly on a screen; else
        // centred on the screen, never larger than it.
        WindowRect kept{r.x, r.y, r.width, r.height};
        window_place_on_screen(w, &kept);
        if (!window_is_live(w)) {
            p.settings_window = nullptr;
            return nullptr;
        }
    }
    window_show(p.settings_window, 1);
    window_bring_to_front(p.settings_window);
    // Raising applies only to a window that has a native window of its own.
    if (p.settings_window->native)
        native_window_raise(p.settings_window->native);
    window_set_focus(p.settings_window);
    return p.settings_window;
}

intptr_t daemon_settings_window_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    DaemonProgram& p = daemon_program();
    // Tray commands arrive through daemon_tray_command, where w may be null or no longer live.
    // They are therefore handled before the test below, which would drop them.
    if (message == MSG_MENU_COMMAND) {
        if (p1 == kDaemonCommandOpen)
            daemon_open_settings_window();
        if (p1 == kDaemonCommandExit)
            app_quit(0);
        return 1;
    }
    if (!window_is_live(w))
        return 0;
    switch (message) {
        case MSG_PROC_SET: {
            frame_set_style(w, kSettingsFrameStyle);
            WINDOW* panel = make("FRAME", "Midi Connection", 7, 10, 8, 70, LAYOUT_FILL, w, kDaemonIdMidi);
            if (panel)
                window_set_proc(panel, daemon_midi_connection_panel_proc, 1);
            make("BUTTON", "Close", 10, 10, 80, 25, LAYOUT_BOTTOM, w, kDaemonIdClose);
            // The box starts from the current autostart state; later changes by the user arrive as
            // NOTIFY_CHECK with the new state in p3.
            if (WINDOW* box =
                    make("CHECKBOX", "Launch Daemon at startup", 100, 10, 300, 20, LAYOUT_BOTTOM, w, kDaemonIdLaunch))
                checkbox_set_checked(box, autostart_is_set() ? 1 : 0);
            make_title(w, (std::string("Daemon ") + korvo_version()).c_str(), 10, 10, 200, 25,
                       LAYOUT_RIGHT | LAYOUT_BOTTOM, kVersionAlign);
            w->layout.min_width = 300;
            w->layout.min_height = 200;
            return 1;
        }
        case NOTIFY_CHECK:
            if (uint32_t(p1) == kDaemonIdLaunch) {
                const int rc = autostart_set(p3 != 0);
                if (rc != 0)
                    debug_print("Daemon: start at logon could not be changed (error %d)\n", rc);
                return 1;
            }
            break;
        case MSG_KEYDOWN:
            // Close keeps its own id, so the frame's Escape (a click of id 2) finds
            // no button here: Escape closes the window as Close does.
            if (p1 == KEY_ESCAPE && !window_has_capture(w)) {
                window_send_message(w, MSG_CLOSE);
                return 1;
            }
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kDaemonIdClose) {
                // Sent as MSG_CLOSE so that the quit question, the saving of the rectangle and the
                // cleanup stay in one place for the button, Escape and the title bar.
                window_send_message(w, MSG_CLOSE);
                return 1;
            }
            break;
        case MSG_CLOSE:
            // Without a notification area the window is the program's only
            // face: closing it (Close, Escape, the title bar's button) quits,
            // and the MIDI sharing stops with it, so the user says so first.
            if (p.presence == DAEMON_PRESENCE_WINDOW &&
                message_box("Korvo Daemon", "Quit Korvo Daemon?\nMIDI sharing stops until it is started again.",
                            MB_YES | MB_NO, nullptr) != MB_YES)
                return 1;
            // The question runs while other messages are handled, so the window may be gone by the
            // time it is answered.
            if (!window_is_live(w))
                return 1;
            // The rows go first, while the view still has the list; after that the view must not
            // keep a pointer to a widget about to be destroyed.
            p.service.ClearPortRows();
            daemon_widget_view().SetConnectionList(nullptr);
            // The rectangle can be read only while the window is live. Clearing settings_window
            // before window_destroy then keeps the MSG_DESTROY case from taking it a second time.
            take_window_rect(w);
            if (p.settings_window == w)
                p.settings_window = nullptr;
            window_destroy(w);
            // Nothing would be left to quit from.
            if (p.presence == DAEMON_PRESENCE_WINDOW)
                app_quit(0);
            return 1;
        case MSG_DESTROY:
            // Covers a window destroyed without MSG_CLOSE, as daemon_program_stop does: the place
            // is still kept and no dangling pointer remains. The class proc still gets the message
            // afterwards.
            if (p.settings_window == w) {
                take_window_rect(w);
                p.settings_window = nullptr;
            }
            break;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

// Shows the local ports with their connections and keeps the list current by timer. Activating a
// row opens the connect dialog for that port, Add goes through the port chooser first, and Remove
// disconnects the selected row.
intptr_t daemon_midi_connection_panel_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    DaemonProgram& p = daemon_program();
    DaemonGuiWidgets& view = daemon_widget_view();
    switch (message) {
        case MSG_PROC_SET: {
            frame_set_style(w, kPanelFrameStyle);
            WINDOW* list = make("LIST", "", 5, 5, 5, 35, LAYOUT_FILL, w, kDaemonIdList);
            if (list) {
                list_add_column(list, "Local Port", 180);
                list_add_column(list, "Connection", 110);
                list_add_column(list, "Remote Port", 200);
                // The view must know the list before the refresh, or the first fill would have
                // nowhere to go and the rows would wait for the timer.
                view.SetConnectionList(list);
                p.service.RefreshPortRows();
            }
            make("BUTTON", "Add", 10, 10, 50, 20, LAYOUT_BOTTOM, w, kDaemonIdAdd);
            make("BUTTON", "Remove", 65, 10, 50, 20, LAYOUT_BOTTOM, w, kDaemonIdRemove);
            window_set_timer(w, 1000);
            return 1;
        }
        case MSG_TIMER: p.service.RefreshPortRows(); return 1;
        case NOTIFY_ITEM_ACTIVATE:
            if (uint32_t(p1) == kDaemonIdList) {
                DaemonGuiPort port;
                // p2 carries the activated row. If the row no longer stands for a port, nothing
                // opens.
                if (view.PortOfRow(reinterpret_cast<ListRow*>(p2), &port)) {
                    hand_over(port);
                    daemon_run_connect_dialog();
                }
                return 1;
            }
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kDaemonIdRemove) {
                DaemonGuiPort port;
                if (view.PortOfRow(list_get_selected_row(view.connection_list()), &port)) {
                    hand_over(port);
                    // A null host with a null remote name asks for no connection, the same call
                    // the dialog's Disconnect button makes. The refresh after it shows the change
                    // without waiting for the timer.
                    p.service.ConnectPort(port.local_name.c_str(), port.kind, port.direction, nullptr, 0, 0, nullptr);
                    p.service.RefreshPortRows();
                }
                return 1;
            }
            if (uint32_t(p1) == kDaemonIdAdd) {
                // Returns only when the chooser, and any connect dialog opened from it, has ended,
                // so the refresh below already sees the new connection.
                daemon_run_port_chooser();
                p.service.RefreshPortRows();
                return 1;
            }
            break;
        case MSG_DESTROY:
            // The view is cleared only if its list belongs to this panel, so an old panel being
            // destroyed does not detach the list of a newer one.
            if (view.connection_list() && window_get_parent(view.connection_list()) == w)
                view.SetConnectionList(nullptr);
            break;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

// ---- the port chooser ----------------------------------------------------------

intptr_t daemon_port_chooser_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // Lists the local ports in a tree that the service fills. Activating a port runs the connect
    // dialog on top of this one, and the chooser then ends as well.
    DaemonProgram& p = daemon_program();
    DaemonGuiWidgets& view = daemon_widget_view();
    switch (message) {
        case MSG_PROC_SET: {
            frame_set_style(w, kDialogFrameStyle);
            make_title(w, "Select local port to connect", 15, 5, 10, 20, LAYOUT_HSTRETCH, kTitleAlign);
            make("BUTTON", "Close", 20, 20, 80, 35, LAYOUT_RIGHT | LAYOUT_BOTTOM, w, kDaemonIdCancel);
            WINDOW* tree = make("TREE", "", 10, 30, 10, 60, LAYOUT_FILL, w, kDaemonIdTree);
            if (tree) {
                set_font(tree, 14, 0);
                // From here the service holds the tree, so DetachGui must run before the tree is
                // destroyed. Close does it, and daemon_run_port_chooser repeats it for the other
                // ways out.
                p.service.AttachPortTree(tree);
            }
            window_set_timer(w, 1000, 1);
            return 1;
        }
        case MSG_TIMER: p.service.FillPortTree(); return 1;
        case NOTIFY_ITEM_ACTIVATE:
            if (uint32_t(p1) == kDaemonIdTree) {
                DaemonGuiPort port;
                // Items that are not ports give false here, so activating one leaves the chooser
                // open.
                if (view.PortOfTreeItem(reinterpret_cast<TreeItem*>(p2), &port)) {
                    hand_over(port);
                    daemon_run_connect_dialog();
                    // The connect dialog ran its own modal loop, in which the chooser may have
                    // been destroyed. If it is still there, it closes through its own Cancel
                    // click, whether the user connected or cancelled.
                    if (window_is_live(w))
                        window_send_message(w, NOTIFY_CLICK, kDaemonIdCancel);
                }
                return 1;
            }
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kDaemonIdCancel) {
                p.service.DetachGui();
                window_end_modal(w, 0);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

// ---- the connect dialog ----------------------------------------------------------

intptr_t daemon_connect_dialog_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // Works on the port left by hand_over: it fills a tree with remote ports of the opposite
    // direction and turns the user's choice into one ConnectPort call. Connecting, disconnecting
    // and cancelling end through end_connect_dialog.
    DaemonProgram& p = daemon_program();
    DaemonGuiWidgets& view = daemon_widget_view();
    switch (message) {
        case MSG_PROC_SET: {
            frame_set_style(w, kDialogFrameStyle);
            cstring<400> text;
            // Names the remote side: for a local source called Piano, chosen_remote_direction is 1
            // and the title asks to select a Destination for port : "Piano".
            text.format("%cSelect %s for port : \"%s\"", 2, p.chosen_remote_direction ? "Destination" : "Source",
                        p.chosen_local_name.c_str());
            make_title(w, text.c_str(), 15, 5, 10, 20, LAYOUT_HSTRETCH, kTitleAlign);
            make("BUTTON", "Cancel", 220, 20, 80, 35, LAYOUT_RIGHT | LAYOUT_BOTTOM, w, kDaemonIdCancel);
            make("BUTTON", "Disconnect", 120, 20, 80, 35, LAYOUT_RIGHT | LAYOUT_BOTTOM, w, kDaemonIdDisconnect);
            make("BUTTON", "Connect", 20, 20, 80, 35, LAYOUT_RIGHT | LAYOUT_BOTTOM, w, kDaemonIdConnect);
            WINDOW* tree = make("TREE", "", 10, 30, 10, 60, LAYOUT_FILL, w, kDaemonIdTree);
            if (tree) {
                set_font(tree, 14, 0);
                // The view keeps instance trees by kind. The same kind is used to read the
                // selection on Connect and to take the tree back at the end.
                view.SetInstanceTree(p.chosen_kind, tree);
            }
            window_set_timer(w, 1000, 1);
            return 1;
        }
        // Each tick looks for other instances, asks for their ports of the wanted kind and
        // direction, and redraws from what is known so far. Answers that come later show at a
        // following tick.
        case MSG_TIMER:
            p.service.SendDiscovery();
            p.service.QueryPortList(p.chosen_kind, p.chosen_remote_direction);
            p.service.RefreshRemoteList();
            return 1;
        case NOTIFY_ITEM_ACTIVATE:
            // Activating an item counts as selecting it and pressing Connect, so it passes through
            // the same checks.
            if (uint32_t(p1) == kDaemonIdTree)
                return window_send_message(w, NOTIFY_CLICK, kDaemonIdConnect);
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kDaemonIdConnect) {
                // The dialog ends only when a connection was requested; a selection that names no
                // port, or an instance that has gone, leaves it open.
                if (connect_selected(view.instance_tree(p.chosen_kind)))
                    end_connect_dialog(w);
                return 1;
            }
            if (uint32_t(p1) == kDaemonIdDisconnect) {
                // No host and no remote name means disconnect. The local direction is again
                // derived as one minus the remote direction.
                p.service.ConnectPort(p.chosen_local_name.c_str(), p.chosen_kind, 1 - p.chosen_remote_direction,
                                      nullptr, 0, 0, nullptr);
                end_connect_dialog(w);
                return 1;
            }
            if (uint32_t(p1) == kDaemonIdCancel) {
                end_connect_dialog(w);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

// ---- modal runs -----------------------------------------------------------------

WINDOW* daemon_create_port_chooser() { return make_dialog(daemon_port_chooser_proc); }
// Only creates the dialog. The caller runs it, releases the instance tree and destroys it, as
// daemon_run_connect_dialog does.
WINDOW* daemon_create_connect_dialog() { return make_dialog(daemon_connect_dialog_proc); }

// Blocks until the chooser has ended. The dialog's procs end the modal run but do not destroy the
// window, so that is done here.
void daemon_run_port_chooser() {
    WINDOW* d = daemon_create_port_chooser();
    if (!d)
        return;
    window_run_modal(d);
    // Every way out (a quit during the loop too) hands the tree back.
    daemon_program().service.DetachGui();
    // The window may already be gone, for instance when its parent was destroyed during the loop.
    if (window_is_live(d))
        window_destroy(d);
}

void daemon_run_connect_dialog() {
    WINDOW* d = daemon_create_connect_dialog();
    if (!d)
        return;
    window_run_modal(d);
    // Repeats the release made by end_connect_dialog, for a loop that ended without any of the
    // dialog's buttons. It comes before the destroy, so the view never points at a dead tree.
    release_instance_tree();
    if (window_is_live(d))
        window_destroy(d);
}

// Ignores the window it is given and passes the settings window instead, which may be null. The
// command takes the place of p1, where daemon_settings_window_proc looks for it.
intptr_t daemon_tray_command(WINDOW*, int message, intptr_t command, intptr_t p2, intptr_t p3) {
    return daemon_settings_window_proc(daemon_program().settings_window, message, command, p2, p3);
}
