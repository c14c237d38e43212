// The device connection: the "Connection" dialog that finds devices through
// the embedded daemon and connects to one, and the texts that bring a device
// in line with the editor after connecting, opening and saving.

#include "editor_plugin/connection.h"

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/project_files.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/alloc.h"
#include "foundation/os/threads.h"
#include "foundation/xml.h"
#include "ports/daemon/daemon_gui_view.h"
#include "runtime/device_runtime.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

namespace {

constexpr int kMinWidth = 340, kMinHeight = 300;
constexpr uint32_t kDialogStyle = 0xCD;
constexpr uint32_t kRefreshMs = 300;
constexpr int kAddressMaxLength = 16;
constexpr const char* kFailedTitle = "Connection Failed";
constexpr const char* kBusyText = "Unable to connect, host must be busy. Please check destination address and retry";
constexpr const char* kInvalidText = "Invallid IP. Please check destination address and retry";
constexpr const char* kHintText = "Select a Korvo to connect";
// What the user is told once after the link ended without being asked to,
// by its reason (LinkLoss); each offers to connect again, which uploads the
// whole project.
struct LostNotice {
    const char* title;
    const char* text;
};
constexpr LostNotice kLostNotices[] = {
    {nullptr, nullptr},  // LINK_KEPT
    {"Device out of step",
     "The device stopped taking what the editor sends, so it no longer holds the project as it is here, and the "
     "connection was ended. Connect again and upload the project?"},
    {"Device out of step",
     "A text for the device was longer than the link carries (64 MB), so it was not sent: the device no longer "
     "holds the project as it is here, and the connection was ended. Connect again and upload the project?"},
    {"Device disconnected",
     "The connection to the device was closed or broken, so the device may no longer hold the project as it is "
     "here. Connect again and upload the project?"},
};
static_assert(sizeof kLostNotices / sizeof kLostNotices[0] == LINK_CLOSED + 1, "one notice for each reason");
// While a connect is under way the dialog looks at it this often; the
// device list still refreshes every kRefreshMs.
constexpr uint32_t kConnectPollMs = 20;

int g_width = kMinWidth, g_height = kMinHeight;
int g_device_port = kDeviceLinkPort;
// A connect under way from the dialog: the result it ends the dialog with
// once the device answers (0: none under way).
int g_connecting_result = 0;
int64_t g_last_discovery = 0;
// The dialog connects to the address it shows as soon as it opens.
bool g_connect_at_once = false;
// The widgets the embedded daemon mirrors its remote instances into while
// the dialog is open.
DaemonGuiWidgets g_view;

// The address field is filled in once built.
const ControlRow kControls[] = {
    {CONNECTION_ID_TREE, "TREE", "", 10, 10, 10, 95, LAYOUT_FILL},
    {0, "STATIC", "IP :", 10, 65, 30, 20, LAYOUT_BOTTOM, 0, 0, 0, 0xE0},
    {CONNECTION_ID_ADDRESS, "EDIT", "", 45, 65, 120, 20, LAYOUT_BOTTOM, 0, kAddressMaxLength},
    {CONNECTION_ID_HINT, "STATIC", kHintText, 10, 40, 10, 20, LAYOUT_HSTRETCH | LAYOUT_BOTTOM, 0, 0, 0, 0x40},
    {CONNECTION_ID_CONNECT, "BUTTON", "Connect", 10, 10, 70, 25, LAYOUT_BOTTOM},
    {CONNECTION_ID_DOWNLOAD, "BUTTON", "Download", 90, 10, 70, 25, LAYOUT_BOTTOM},
    {CONNECTION_ID_CANCEL, "BUTTON", "Cancel", 10, 10, 70, 25, LAYOUT_RIGHT | LAYOUT_BOTTOM},
};

void create_controls(WINDOW* dialog) {
    DeviceRuntime* rt = plugin_runtime();
    build_control_rows(dialog, kControls);
    dstring address;
    address.format_ipv4(rt ? rt->link.device_address : 0);
    window_set_text_str(window_get_child(dialog, CONNECTION_ID_ADDRESS), address.c_str());
    if (WINDOW* tree = window_get_child(dialog, CONNECTION_ID_TREE); tree && plugin_daemon()) {
        plugin_daemon()->SetView(&g_view);
        g_view.SetInstanceTree(0, tree);
    }
    if (WINDOW* connect = window_get_child(dialog, CONNECTION_ID_CONNECT))
        window_set_focus(connect);
}

void clear_rows() {
    if (DaemonGUI* d = plugin_daemon())
        d->ClearRemoteRows();
}

void show_failure(const char* text) { message_box(kFailedTitle, text, 0, editor_document().main_frame); }

void set_hint(WINDOW* dialog, const char* text) {
    window_set_text_str(window_get_child(dialog, CONNECTION_ID_HINT), text);
}

// Looks at the connect under way: once the device answered the dialog ends
// with the asked-for result; once it failed (refused, or no answer within
// the link's limit) the user is told and the dialog stays.
void poll_connect(WINDOW* dialog) {
    DeviceRuntime* rt = plugin_runtime();
    int state = rt ? rt->ConnectPoll() : -1;
    if (state == 0)
        return;
    int result = g_connecting_result;
    g_connecting_result = 0;
    set_hint(dialog, kHintText);
    window_set_timer(dialog, kRefreshMs);
    if (state < 0) {
        show_failure(kBusyText);
        return;
    }
    clear_rows();
    window_end_modal(dialog, result);
}

// Starts connecting without waiting for the device: the dialog goes on
// drawing and taking input (Cancel ends the attempt) while it answers.
void start_connect(WINDOW* dialog, uint32_t address, int link, int result) {
    if (g_connecting_result)
        return;  // one under way already
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !rt->ConnectStart(address, g_device_port, link)) {
        show_failure(kBusyText);
        return;
    }
    g_connecting_result = result;
    dstring dotted, hint;
    dotted.format_ipv4(address);
    hint.format("Connecting to %s ...", dotted.c_str());
    set_hint(dialog, hint.c_str());
    window_set_timer(dialog, kConnectPollMs);
    // A device on this machine has usually answered already.
    poll_connect(dialog);
}

void stop_connect() {
    if (!g_connecting_result)
        return;
    g_connecting_result = 0;
    if (DeviceRuntime* rt = plugin_runtime())
        rt->ConnectAbort();
}

// Connect or Download: the address typed in the EDIT.
void connect_typed(WINDOW* dialog, int result) {
    dstring text;
    window_get_text(window_get_child(dialog, CONNECTION_ID_ADDRESS), &text);
    uint32_t address = parse_ipv4(text.c_str());
    if (address == 0) {
        show_failure(kInvalidText);
        return;
    }
    // Download: the device's project will replace the one shown, so unsaved
    // edits are offered a save first, as before New and Open; Cancel (or a
    // save that did not happen) leaves the dialog as it was.
    if (result == 2 && (g_connecting_result || !query_save_modifications()))
        return;
    start_connect(dialog, address, 1, result);
}

intptr_t on_tree_select(WINDOW* dialog, TreeItem* item) {
    uint32_t address = 0;
    int32_t port = 0, link = 0;
    if (!item || !find_discovered_device(item, &address, &port, &link))
        return 0;
    dstring text;
    text.format_ipv4(address);
    window_set_text(window_get_child(dialog, CONNECTION_ID_ADDRESS), text);
    return 1;
}

// A device activated in the list is connected to at once, on the link's
// port (not the port the daemon reported).
intptr_t on_tree_activate(WINDOW* dialog, TreeItem* item) {
    uint32_t address = 0;
    int32_t port = 0, link = 0;
    if (!item || !find_discovered_device(item, &address, &port, &link))
        return 0;
    start_connect(dialog, address, link, 1);
    return 1;
}

void cancel(WINDOW* dialog) {
    stop_connect();
    clear_rows();
    window_end_modal(dialog, 0);
}

// The current file's name without folder and extension, escaped.
void append_title(string& out) {
    const char* path = editor_document().current_file.c_str();
    if (!*path) {
        out.append_cstr("Untitled");
        return;
    }
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    dstring base;
    base.assign_without_extension(name);
    editor_append_escaped(out, base.c_str());
}

void append_windows(string& out, DeviceRuntime* rt) {
    WINDOW* root = rt->hooks.root;
    for (WINDOW* c = root ? root->first : nullptr; c; c = c->next)
        window_xml_write(c, &out, LAYOUT_XML_PROJECT);
}

void append_children(string& out, DeviceRuntime* rt, int head) {
    if (rt->hooks.root)
        window_send_message(rt->hooks.root, MSG_XML_WRITE_CHILDREN, reinterpret_cast<intptr_t>(&out), head);
}

// The whole project composed for the device. One buffer is kept between
// transfers: composed in fresh memory, every page of a large project's text
// would be faulted in again on each Connect. A transfer that starts while
// another still sends from the kept buffer composes into one of its own.
dstring& kept_project_text() {
    static dstring kept(1 << 20);
    return kept;
}
bool g_kept_busy = false;

class ProjectText {
public:
    ProjectText() : text(g_kept_busy ? own_ : kept_project_text()) {
        if (&text == &kept_project_text()) {
            g_kept_busy = true;
            text.empty_keeping_buffer();
        }
    }
    ~ProjectText() {
        if (&text == &kept_project_text())
            g_kept_busy = false;
    }
    ProjectText(const ProjectText&) = delete;
    ProjectText& operator=(const ProjectText&) = delete;

private:
    dstring own_;

public:
    dstring& text;
};

// One turn of the main loop, so that the closed dialog leaves the screen
// before a long transfer starts.
void main_loop_turn() {
    MainLoopStep step = window_set_main_loop_step(nullptr);
    window_set_main_loop_step(step);
    if (step)
        step();
}

}  // namespace

int connection_device_port() { return g_device_port; }
void connection_set_device_port(int port) { g_device_port = port; }

int find_discovered_device(TreeItem* item, uint32_t* address, int32_t* port, int32_t* link) {
    DaemonGUI* d = plugin_daemon();
    if (!d || !tree_item_of(item))
        return 0;
    uint64_t id = tree_item_get_data(item);
    if (id == 0 || !mutex_lock(d->instance_mutex()))
        return 0;
    int found = 0;
    for (RemoteInstance* r = d->instances().first; r; r = r->next) {
        if (r->id != id)
            continue;
        if (address)
            *address = r->address;
        if (port)
            *port = r->port;
        if (link)
            *link = r->transport == DAEMON_TRANSPORT_UDP ? 1 : 2;
        found = 1;
        break;
    }
    mutex_unlock(d->instance_mutex());
    return found;
}

intptr_t connection_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET:
            frame_set_style(window, kDialogStyle);
            window->layout.min_width = kMinWidth;
            window->layout.min_height = kMinHeight;
            window_set_size(window, g_width, g_height);
            window_center(window);
            create_controls(window);
            g_last_discovery = 0;
            window_set_timer(window, g_connect_at_once ? kConnectPollMs : kRefreshMs, 1);
            return 1;
        case MSG_TIMER: {
            // Connecting at once starts on the first turn of the dialog's
            // loop, which is there to end with the result.
            if (g_connect_at_once && (window->flags & WF_MODAL)) {
                g_connect_at_once = false;
                connect_typed(window, 1);
            }
            // Faster while a connect is under way; the list keeps its pace.
            const bool polling = g_connecting_result != 0;
            if (polling)
                poll_connect(window);
            const int64_t now = os_time_milliseconds();
            if (!polling || now - g_last_discovery >= int64_t(kRefreshMs)) {
                g_last_discovery = now;
                if (DaemonGUI* d = plugin_daemon()) {
                    d->SendDiscovery();
                    d->RefreshRemoteList();
                }
            }
            break;
        }
        case NOTIFY_SELECT:
            if (uint32_t(p1) == CONNECTION_ID_TREE)
                return on_tree_select(window, reinterpret_cast<TreeItem*>(p2));
            break;
        case NOTIFY_ITEM_ACTIVATE:
            if (uint32_t(p1) == CONNECTION_ID_TREE)
                return on_tree_activate(window, reinterpret_cast<TreeItem*>(p2));
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == CONNECTION_ID_CONNECT)
                connect_typed(window, 1);
            else if (uint32_t(p1) == CONNECTION_ID_DOWNLOAD)
                connect_typed(window, 2);
            else
                cancel(window);
            break;
        case MSG_CLOSE:
            // The title bar's close icon is a cancel.
            cancel(window);
            return 1;
        case MSG_DESTROY:
            stop_connect();
            g_width = window->rect.width;
            g_height = window->rect.height;
            g_view.SetInstanceTree(0, nullptr);
            if (DaemonGUI* d = plugin_daemon())
                d->SetView(nullptr);
            window_call_class_proc(window, message, p1, p2, p3);
            return 1;
        default: break;
    }
    return window_call_class_proc(window, message, p1, p2, p3);
}

int connection_run_dialog() {
    WINDOW* parent = editor_document().main_frame;
    if (!window_is_live(parent))
        parent = nullptr;
    WINDOW* dialog =
        window_create("FRAME", "Connection", 0, 0, g_width, g_height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, parent, 0);
    if (!dialog)
        return 0;
    window_set_proc(dialog, connection_proc, 1);
    if (!window_is_live(dialog))
        return 0;
    intptr_t result = window_run_modal(dialog);
    if (window_is_live(dialog))
        window_destroy(dialog);
    return int(result);
}

// --- texts -----------------------------------------------------------------------------

void connection_append_project_header(string& out, DeviceRuntime* rt) {
    const OBJECT* ro = rt->RootObject();
    out.append_cstr("<PROJECT title=\"");
    append_title(out);
    out.append_format("\" version=\"%d\" width=\"%d\" height=\"%d", kRuntimeVersion, rt->hooks.width, rt->hooks.height);
    out.append_format("\" osc_target=\"%d\" midi_target=\"%d\" kbmouse_target=\"%d", ro ? ro->osc_target : 0,
                      ro ? ro->midi_target : 0, ro ? ro->kbmouse_target : 0);
    if (!rt->skins.current_name.empty()) {
        out.append_cstr("\" skin=\"");
        editor_append_escaped(out, rt->skins.current_name.c_str());
    }
    out.append_cstr("\"/>");
}

void connection_append_saved_header(string& out, DeviceRuntime* rt) {
    out.append_cstr("<PROJECT title=\"");
    append_title(out);
    out.append_format("\" version=\"%d\" width=\"%d\" height=\"%d\"/>", kRuntimeVersion, rt->hooks.width,
                      rt->hooks.height);
}

void connection_append_upload(string& out, DeviceRuntime* rt) {
    out.append_cstr("<RESET/>");
    out.append_cstr("<OSC request=\"1\"/>");
    out.append_format("<SYNCHRO mode=\"%d\"/>", rt->synchro_mode);
    connection_append_project_header(out, rt);
    append_windows(out, rt);
    append_children(out, rt, 0);
}

void connection_after_dialog(int result) {
    DeviceRuntime* rt = plugin_runtime();
    if (rt && rt->Connected()) {
        if (result == 1) {
            main_loop_turn();
            // A text of its own rather than the shared command buffer: the
            // link sends straight from it while its upload loop runs.
            ProjectText upload;
            connection_append_upload(upload.text, rt);
            // An upload that did not get there has ended the link (and the
            // user is told why, unless they cancelled it): there is no page
            // to show on the device.
            if (rt->SendXml(upload.text.c_str()))
                if (WINDOW* page = rt->hooks.current_page)
                    rt->SelectInterface(page, true);
        } else if (result == 2) {
            if (rt->RequestDownload())
                editor_document().document_flag = 1;
        }
    }
}

void connection_notice_link_lost() {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || rt->link.lost == LINK_KEPT || rt->Connected() || window_get_modal())
        return;
    const LostNotice& notice = kLostNotices[rt->link.lost];
    rt->link.lost = LINK_KEPT;
    if (message_box(notice.title, notice.text, MB_YES | MB_NO, editor_document().main_frame) != MB_YES)
        return;
    // The dialog connects to the device at once and is left open on a
    // failure; connected, the whole project goes up as after Connect.
    g_connect_at_once = true;
    int result = connection_run_dialog();
    g_connect_at_once = false;
    if (result > 0)
        connection_after_dialog(result);
}

void connection_append_opened_project(string& out, DeviceRuntime* rt) {
    out.append_cstr("<RESET/>");
    append_children(out, rt, 1);
    append_windows(out, rt);
    append_children(out, rt, 0);
}

void connection_send_opened_project() {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !rt->Connected())
        return;
    main_loop_turn();
    ProjectText opened;
    dstring& text = opened.text;
    connection_append_opened_project(text, rt);
    rt->SendXml(text.c_str());
}

void connection_send_project_header() {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !rt->Connected())
        return;
    dstring text;
    connection_append_saved_header(text, rt);
    rt->SendXml(text.c_str());
}
