// The "OSC" page of the Settings dialog: the eight OSC output targets of the
// surface runtime (address or host name, port), turned into one "Change
// Settings" edit when the dialog is confirmed. While a device is connected
// they are the device's; without one, the preview's own.
#include <cstdint>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/settings_dialog.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/os/sysinfo.h"
#include "foundation/xml.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kAddressField = 100;  // + target
constexpr uint32_t kPortField = 200;     // + target
constexpr uint32_t kMyIpButton = 300;    // + target
constexpr uint32_t kNotFoundNote = 400;  // + target
constexpr int kTargetRowStep = 23;

// Without a device the targets are the preview's own: its scripts send
// there (on Linux the preview is how a user drives other programs).
const ControlRow kPreviewRows[] = {
    {0,
     "STATIC",
     "No Korvo connected: these are the preview's own targets",
     10,
     205,
     10,
     20,
     LAYOUT_HSTRETCH,
     0,
     0,
     0,
     0,
     nullptr,
     {9}},
};

const ControlRow kHeadingRows[] = {
    {0, "STATIC", "IP Address", 35, 3, 140, 20, 0, 0, 0, 0, 0x30, nullptr, {9}},
    {0, "STATIC", "Port", 180, 3, 60, 20, 0, 0, 0, 0, 0x30, nullptr, {9}},
};

// One target's row; y is 18 plus the row's offset (K = 23 per target).
const ControlRow kTargetRows[] = {
    {0, "STATIC", nullptr, 10, 18, 20, 20, 0, 0, 0, 0, 0, nullptr, {12, 1}, {1}},
    {kAddressField, "EDIT", nullptr, 35, 18, 140, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kPortField, "EDIT", nullptr, 180, 18, 60, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kMyIpButton, "BUTTON", "My IP", 245, 18, 50, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
};

// Beside a target whose host name was not found: it sends nothing until a
// later look-up finds it.
const ControlRow kNotFoundRow = {
    kNotFoundNote, "STATIC", "not found: sends nothing", 300, 18, 140, 20, 0, 0, 0, 0, 0x30, nullptr, {9}, {1}};

template <typename T, int N>
constexpr int count_of(const T (&)[N]) {
    return N;
}

bool connected() {
    DeviceRuntime* rt = plugin_runtime();
    return rt && rt->Connected();
}

// This computer's address as the "Korvo" settings page chose it (the first
// address of the computer until then).
uint32_t local_address() {
    DeviceRuntime* rt = plugin_runtime();
    return rt && rt->local_address ? rt->local_address : net_local_address(0);
}

// What the page shows for a target's address: its name, while it sends to
// what the name's look-up found (or nowhere yet). An address typed over a
// host name is sent to while the name stays the target's (the name is
// looked up only while there is no address).
void shown_address(const OscTarget& t, string& out) {
    if (!t.hostname.empty() && (!t.ip || t.ip_from_name))
        out.assign(t.hostname);
    else
        out.format_ipv4(t.ip);
}

void build_target_row(WINDOW* page, int i, const OscTarget& target) {
    cstring<32> text;
    text.format("%d", i);
    ControlRow rows[count_of(kTargetRows)];
    for (int r = 0; r < count_of(kTargetRows); r++) {
        rows[r] = kTargetRows[r];
        if (rows[r].id)
            rows[r].id += uint32_t(i);
        else
            rows[r].text = text.c_str();
    }
    build_control_rows(page, rows, kTargetRowStep * i);
    WINDOW* address = window_get_child(page, kAddressField + uint32_t(i));
    shown_address(target, text);
    window_set_text_str(address, text.c_str());
    edit_set_max_length(address, 16);
    WINDOW* port = window_get_child(page, kPortField + uint32_t(i));
    edit_set_number(port, target.port);
    edit_set_max_length(port, 6);
    if (target.name_not_found && !target.ip) {
        ControlRow note = kNotFoundRow;
        note.id += uint32_t(i);
        build_control_rows(page, std::span(&note, 1), kTargetRowStep * i);
    }
}

void build_page(WINDOW* page) {
    frame_set_style(page, 0x80);
    DeviceRuntime* rt = plugin_runtime();
    if (!rt)
        return;
    build_control_rows(page, kHeadingRows);
    for (int i = 0; i < kRuntimeTargets; i++)
        build_target_row(page, i, rt->osc_targets[i]);
    if (!connected())
        build_control_rows(page, kPreviewRows);
}

void append_by_name(string& out, int target, const char* host, int port) {
    out.append_format("<OSC target=\"%d\" hostname=\"", target);
    editor_append_escaped(out, host);
    out.append_format("\" port=\"%d\"/>", port);
}

// With `unname`, also an empty host name: it takes back a name given since.
void append_by_number(string& out, int target, uint32_t ip, int port, bool unname = false) {
    out.append_format("<OSC target=\"%d\"%s ip=\"%u.%u.%u.%u\" port=\"%d\"/>", target, unname ? " hostname=\"\"" : "",
                      ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF, port);
}

// The target as it is: a named one also with its address, so that applying
// this puts back an address typed over the name, or its absence; an unnamed
// one with an empty name when `unname` (it takes back a name given it).
void append_as_is(string& out, int target, const OscTarget& t, int port, bool unname = false) {
    if (!t.hostname.empty()) {
        // An address the name's look-up found is the name's, found again.
        append_by_number(out, target, t.ip_from_name ? 0 : t.ip, port);
        append_by_name(out, target, t.hostname.c_str(), port);
    } else {
        append_by_number(out, target, t.ip, port, unname);
    }
}

int read_port(WINDOW* page, int i) {
    int32_t port = 0;
    parse_int(window_get_text(window_get_child(page, kPortField + uint32_t(i)))->c_str(), &port, INT32_MIN, INT32_MAX,
              0);
    return port;
}

const string* address_field(WINDOW* page, int i) {
    return window_get_text(window_get_child(page, kAddressField + uint32_t(i)));
}

// Whether the user changed the target's fields.
bool changed(WINDOW* page, int i, const OscTarget& t) {
    cstring<256> shown;
    shown_address(t, shown);
    return read_port(page, i) != t.port || shown.compare(*address_field(page, i)) != 0;
}

// A target whose fields the user changed and whose port the runtime could
// not use: the runtime would drop such a port silently while the edit looked
// applied. Targets left as they are go back unchanged, whatever their port.
int refused_target(WINDOW* page, const DeviceRuntime* rt) {
    for (int i = 0; i < kRuntimeTargets; i++) {
        int port = read_port(page, i);
        if (changed(page, i, rt->osc_targets[i]) && (port < 1 || port > 65535))
            return i;
    }
    return -1;
}

void show_refusal(int target) {
    cstring<128> text;
    text.format("OSC target %d: the port must be a number from 1 to 65535", target);
    editor_show_error(text.c_str());
}

// The targets whose fields were changed as the fields give them, undone by
// those targets as they are. Nothing when no field was changed: the targets
// are not part of the project file, so an edit would only mark it modified;
// and a target left alone is not written: the device is sent what changed.
// The dialog checked them first (`check`); a page
// confirmed without that check still refuses an unusable port.
void confirm(WINDOW* page) {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !window_get_child(page, kAddressField))
        return;
    if (int refused = refused_target(page, rt); refused >= 0) {
        show_refusal(refused);
        return;
    }
    edit_buffers_clear();
    for (int i = 0; i < kRuntimeTargets; i++) {
        const OscTarget& t = rt->osc_targets[i];
        if (!changed(page, i, t))
            continue;
        const string* field = address_field(page, i);
        int port = read_port(page, i);
        cstring<256> shown;
        shown_address(t, shown);
        // An address left as shown stays what it is: an unset target shows
        // "0.0.0.0", which read back would make it a host name.
        if (shown.compare(*field) == 0) {
            append_as_is(undo_buffer(), i, t, t.port);
            append_as_is(do_buffer(), i, t, port);
            continue;
        }
        uint32_t ip = parse_ipv4(field->c_str());
        append_as_is(undo_buffer(), i, t, t.port, ip == 0 && !field->empty());
        if (ip == 0 && !field->empty()) {
            // A name is sent to once looked up, which happens only while
            // the target has no address: an address typed before goes.
            if (t.ip)
                append_by_number(do_buffer(), i, 0, port);
            append_by_name(do_buffer(), i, field->c_str(), port);
        } else {
            append_by_number(do_buffer(), i, ip, port);
        }
    }
    if (!do_buffer().empty())
        run_edit_command("Change Settings", do_buffer(), &undo_buffer());
}

// The dialog's check before anything is applied: the port field of the
// first target it would refuse, after saying why; null when all are usable.
WINDOW* check(WINDOW* page) {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !window_get_child(page, kAddressField))
        return nullptr;
    int refused = refused_target(page, rt);
    if (refused < 0)
        return nullptr;
    show_refusal(refused);
    WINDOW* field = window_get_child(page, kPortField + uint32_t(refused));
    edit_set_selection(field, 0, int(window_get_text(field)->length));
    return field;
}

void fill_my_ip(WINDOW* page, uint32_t id) {
    cstring<32> text;
    text.format_ipv4(local_address());
    window_set_text_str(window_get_child(page, kAddressField + (id - kMyIpButton)), text.c_str());
}

}  // namespace

intptr_t osc_targets_page_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: build_page(window); return 1;
        case MSG_POINTER_DOWN: window_set_focus(window); return 1;
        case MSG_SETTINGS_CHECK: return reinterpret_cast<intptr_t>(check(window));
        case NOTIFY_CLICK:
            if (p1 == 1) {
                confirm(window);
                return 0;
            }
            if (p1 >= intptr_t(kMyIpButton) && p1 < intptr_t(kMyIpButton) + kRuntimeTargets) {
                fill_my_ip(window, uint32_t(p1));
                return 1;
            }
            return window_call_class_proc(window, message, p1, p2, p3);
        default: return window_call_class_proc(window, message, p1, p2, p3);
    }
}
