#include "editor_plugin/korvo_plugin.h"
#include "runtime/variable.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "controls/kind.h"
#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/library_panel.h"
#include "editor/main_frame.h"
#include "editor/node.h"
#include "editor/palette.h"
#include "editor/param_binding.h"
#include "editor_plugin/canvas_room.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/create_dialogs.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/osc_name_notice.h"
#include "editor_plugin/outside_changes.h"
#include "editor_plugin/plugin_commands.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_icons.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/plugin_settings.h"
#include "editor_plugin/plugin_toolbar.h"
#include "editor_plugin/project_tree.h"
#include "editor_plugin/runtime_hooks.h"
#include "editor_plugin/test_probes.h"
#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/os/settings.h"
#include "foundation/os/sysinfo.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "ports/daemon/daemon_gui_queue.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/keyrec.h"
#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kBudget = 0x8000000;  // 128 MiB
constexpr uint32_t kDaemonFlags = 0x2;   // device queries only; no ports shared
constexpr COLOR kPreviewFrame = 0x404040;

constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

struct RootProcs {
    WindowProc editor = nullptr;  // the root's own, before the runtime started
    WindowProc runtime = nullptr;
    WindowPaint runtime_paint = nullptr;
};

RootProcs g_procs;

EditorDocument& doc() { return editor_document(); }

// --- the control kinds -------------------------------------------------------------------

struct KindIcon {
    const char* kind;
    const char* display;  // null: the kind name
    const char* icon;     // null: hidden from the palette
};

// The order they are pushed to the front in (the palette then lists them
// backwards, Canvas first).
constexpr KindIcon kKinds[] = {
    {"Fader", nullptr, "palette_fader"},
    {"Multiball", "MultiBall", "palette_multiball"},
    {"Pads", nullptr, "palette_pads"},
    {"Switches", nullptr, "palette_switches"},
    {"SurfaceLCD", nullptr, "palette_surfacelcd"},
    {"Leds", nullptr, "palette_leds"},
    {"MultiSlider", nullptr, "palette_multislider"},
    {"RingArea", nullptr, "palette_ringarea"},
    {"SignalScope", nullptr, "palette_signalscope"},
    {"Container", nullptr, "palette_container"},
    {"Knob", nullptr, "palette_knob"},
    {"CustomButton", nullptr, "palette_custombutton"},
    {"Range", nullptr, "palette_range"},
    {"Image", nullptr, "palette_image"},
    {"Breakpoint", nullptr, "palette_breakpoint"},
    {"StepSwitch", nullptr, "palette_stepswitch"},
    {"StepSlider", nullptr, "palette_stepslider"},
    {"StepNote", nullptr, "palette_stepnote"},
    {"Monitor", nullptr, "palette_monitor"},
    {"Text", nullptr, "palette_text"},
    {"Gesture", nullptr, nullptr},
    {"KorvoMenu", "Menu", "palette_korvomenu"},
    {"Canvas", nullptr, "palette_canvas"},
};

void register_kinds() {
    editor_objects_register();
    if (EditorObject* page = editor_object_find("ZARNINTERFACE"))
        page->display_name.assign_cstr("Interface");
    for (const KindIcon& k : kKinds) {
        EditorObject* kind = editor_object_find(k.kind);
        if (!kind)
            continue;
        if (k.display)
            kind->display_name.assign_cstr(k.display);
        kind->hidden_from_palette = k.icon ? 0 : 1;
        if (k.icon) {
            // Missing art leaves a record without pixels: the row shows text.
            ResourceRecord* image = project_icon(k.icon);
            kind->SetIcon(image);
            if (image)
                resource_release(image);
        }
        editor_object_push_front(kind);
    }
}

// --- the plug-in's windows ---------------------------------------------------------------

WINDOW* make_frame(const char* text, WINDOW* parent, uint32_t id = 0) {
    return window_create("FRAME", text, 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, parent, id);
}

// "Behavior" beside "Properties": the second property host. False when it
// cannot be made (the editor then cannot run).
bool build_behavior() {
    WINDOW* props = doc().properties;
    WINDOW* parent = props ? props->owner : doc().main_dock;
    WINDOW* frame = make_frame("Behavior", parent);
    if (!frame)
        return false;
    frame_set_style(frame, 0x200);
    if (props) {
        dock_add_window(props, frame, 2, -1, 0);
        // Joined as a tab, Behavior would be in front; a first start opens on
        // Properties, which every kind has (a saved layout keeps the tab the
        // user left in front).
        dock_select_window(props);
    }
    editor_add_property_host(frame);
    return true;
}

// The least width of a column of the main DOCK holding these docks (and the
// window given): the widest of their minimums and the framed group's margins.
int column_least_width(WINDOW* main_dock, std::initializer_list<uint32_t> ids, WINDOW* also = nullptr) {
    int least = window_is_live(also) ? also->layout.min_width : 0;
    for (uint32_t id : ids)
        if (WINDOW* w = window_get_child(main_dock, id))
            least = std::max(least, w->layout.min_width);
    return least + DOCK_GROUP_MARGIN;
}

void build_docks() {
    EditorDocument& d = doc();
    DockPanels& panels = dock_panels();
    if (WINDOW* script = make_frame("SCRIPT", d.main_dock, 1683976035u)) {
        window_set_proc(script, script_frame_proc, 1);
        if (d.root)
            dock_add_window(d.root, script, 7, -1, 1);
        dock_set_window_group(script, int32_t(tag("expr")));
        panels.script_frame = script;
    }
    WINDOW* mapping = window_create("DOCK", "MAPPING", 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL,
                                    d.main_dock, tag("d_ma"));
    if (!mapping)
        return;
    if (d.root)
        dock_add_window(d.root, mapping, 4, 100, 1);
    dock_set_flags(mapping, 2);
    struct PanelRow {
        const char* text;
        PartProc proc;
        WINDOW* DockPanels::*slot;
    };
    static const PanelRow kPanels[] = {{"OSC", osc_panel_proc, &DockPanels::osc_frame},
                                       {"MIDI", midi_panel_proc, &DockPanels::midi_frame}};
    for (const PanelRow& row : kPanels) {
        WINDOW* frame = make_frame(row.text, mapping);
        if (!frame)
            continue;
        window_set_proc(frame, row.proc, 1);
        dock_add_window(mapping, frame, nullptr, 2, -1, 0);
        dock_set_window_group(frame, int32_t(tag("expr")));
        panels.*row.slot = frame;
    }
}

}  // namespace

// --- the plug-in object --------------------------------------------------------------------

KorvoPlugin& korvo_plugin() {
    static KorvoPlugin plugin;
    return plugin;
}

DeviceRuntime& korvo_plugin_runtime() {
    static DeviceRuntime runtime;
    return runtime;
}

DaemonGUI& korvo_plugin_daemon() {
    static DaemonGUI daemon;
    return daemon;
}

std::string default_dock_layout(int width, int height, int left_least, int right_least) {
    // Inside the main DOCK's framed groups (3 pixels all round).
    const int w = std::max(width - 6, 1), h = std::max(height - 6, 1);
    // The side columns as wide as their pages want on a large screen, a
    // fifth of the width each on a small one, never below what a property
    // row or their docks need; the preview takes the rest and every later
    // change of size.
    auto side = [w](int want, int least) { return std::max(std::clamp(w / 5, kSideColumnMin, want), least); };
    const int left = side(292, left_least), right = side(304, right_least);
    const int middle = std::max(w - left - right - 2 * DOCK_SPLITTER, 1);
    const int mapping = std::min(204, h / 4), script = std::min(153, h / 5), creation = std::min(407, h / 2);
    const int x1 = 3, x2 = x1 + left + DOCK_SPLITTER, x3 = x2 + middle + DOCK_SPLITTER;
    std::string out;
    auto add = [&out](const std::string& element) {
        out += element;
        out += "\t\t";
    };
    auto open = [](const char* kind, int x, int y, int nw, int nh) {
        char text[128];
        std::snprintf(text, sizeof text, "<%s x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\">", kind, x, y, nw, nh);
        return std::string(text);
    };
    auto group = [&](int x, int y, int gw, int gh, const char* window) {
        add(open("GROUP", x, y, gw, gh));
        add(window);
        add("</GROUP>");
    };
    auto column = [&](int x, int cw, int first, const char* upper, const char* lower) {
        add(open("VERTICAL", x, 3, cw, h));
        group(x, 3, cw, first, upper);
        group(x, 3 + first + DOCK_SPLITTER, cw, std::max(h - first - DOCK_SPLITTER, 1), lower);
        add("</VERTICAL>");
    };
    add(open("HORIZONTAL", 3, 3, w, h));
    column(x1, left, mapping,
           "<WINDOW class=\"DOCK\" text=\"MAPPING\" id=\"1683975521\" flags=\"0\" visible=\"1\" group=\"0\"/>",
           "<WINDOW class=\"DOCK\" text=\"OBJECTS\" id=\"1683976034\" flags=\"0\" visible=\"1\" group=\"0\"/>");
    column(x2, middle, std::max(h - script - DOCK_SPLITTER, 1),
           "<WINDOW class=\"FRAME\" text=\"KORVO\" flags=\"1\" visible=\"1\" group=\"0\"/>",
           "<WINDOW class=\"FRAME\" text=\"SCRIPT\" id=\"1683976035\" flags=\"0\" visible=\"1\" "
           "group=\"1702391922\"/>");
    column(x3, right, creation,
           "<WINDOW class=\"DOCK\" text=\"CREATION\" id=\"1683972978\" flags=\"0\" visible=\"1\" group=\"0\"/>",
           "<WINDOW class=\"FRAME\" text=\"PROJECT\" flags=\"0\" visible=\"1\" group=\"0\"/>");
    add("</HORIZONTAL>");
    return out;
}

namespace {

// Stops what Init started, in the order that leaves the root with the
// editor's own procedures.
// A control selected on the page: its first variable becomes the docks'
// unless they already show one of its own (a built-in parameter shows the
// control's first script beside it); a control without variables shows its
// first script. An interface page (no object) clears the docks.
void follow_selected_object(OBJECT* o) {
    if (!o) {
        select_variable(nullptr);
        return;
    }
    if (VARIABLE* current = dock_selection().variable; current && current->object == o)
        return;
    if (o->variables.first || !o->scripts.first)
        select_variable(o->variables.first);
    else
        select_script(o->scripts.first);
    if ((o->variables.first || o->scripts.first) && window_is_live(dock_panels().script_frame))
        dock_show_window(dock_panels().script_frame);
}

void stop_runtime_and_daemon() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    editor_close_test_probes();
    editor_remove_object_targets_refresh(follow_selected_object);
    // The MIDI dock installed it; the editor must not map through a
    // stopped plug-in.
    editor_set_automap_hook(nullptr);
    korvo_plugin_daemon().Stop(0);
    remove_runtime_hooks(&rt);
    // The runtime's own procedures go back first, so that its stop hands the
    // root its editor procedures again.
    if (rt.started && window_is_live(rt.hooks.root) && g_procs.runtime)
        window_set_procs(rt.hooks.root, g_procs.runtime, g_procs.runtime_paint, 0);
    rt.Disconnect();
    rt.Reset();
    rt.Stop();
    plugin_set_runtime(nullptr);
    plugin_set_daemon(nullptr);
    dock_selection_clear();
    release_plugin_icons();
    g_procs = RootProcs{};
}

}  // namespace

int KorvoPlugin::Init() {
    EditorDocument& d = doc();
    DeviceRuntime& rt = korvo_plugin_runtime();
    DaemonGUI& daemon = korvo_plugin_daemon();
    if (started_ || !window_is_live(d.root)) {
        set_last_error("The editor has no preview window");
        return 0;
    }
    keyrec_class_init();
    editor_add_test_probes();
    read_script_colours();
    // The icons' art is another matter: missing images leave plain buttons.
    load_plugin_icons();
    resolutions_init();
    {
        dstring text;
        if (settings_read_string("UserResolutions", text) && !text.empty())
            resolutions_read_settings(text.c_str());
    }
    rt.editor_mode = 1;
    int32_t width = 0, height = 0;
    read_surface_size(&width, &height);
    g_procs.editor = window_get_proc(d.root);
    if (!controls_start_runtime(&rt, d.root, width, height, kBudget))
        return 0;
    if (!daemon.Start(kDaemonFlags)) {
        rt.Stop();
        return 0;
    }
    plugin_set_runtime(&rt);
    plugin_set_daemon(&daemon);
    read_runtime_switches(&rt);
    g_procs.runtime = window_get_proc(d.root);
    g_procs.runtime_paint = window_get_paint(d.root);
    window_set_procs(d.root, preview_proc, preview_paint, 0);
    NET_SETTINGS net{};
    if (net_interface_info(0, &net))
        rt.local_address = net.address;
    install_runtime_hooks(&rt);
    editor_add_object_targets_refresh(follow_selected_object);
    read_runtime_device(&rt);
    resources_read_settings();
    select_skins(&rt);
    register_kinds();
    if (!build_behavior()) {
        // Nothing is written: the settings stay as the last good run left them.
        stop_runtime_and_daemon();
        return 0;
    }
    build_docks();
    build_project_tree(&rt);
    build_plugin_toolbar(d.main_frame, d.project_frame);
    refresh_creation_palette();
    list_library_files();
    if (d.main_dock) {
        WINDOW* dock = d.main_dock;
        const int left = column_least_width(dock, {tag("d_ma"), tag("d_ob")});
        const int right = column_least_width(dock, {tag("d_cr")}, d.project_frame);
        load_dock_layouts(dock, d.root,
                          default_dock_layout(dock->client.width, dock->client.height, left, right).c_str());
    }
    show_palette_while_library_empty();
    started_ = true;
    return 1;
}

void KorvoPlugin::SaveSettings() {
    EditorDocument& d = doc();
    DeviceRuntime& rt = korvo_plugin_runtime();
    if (!rt.started && !started_)
        return;
    write_script_colours();
    {
        dstring text;
        resolutions_write_settings(text);
        settings_write_string("UserResolutions", text);
    }
    project_tree_detach();
    if (rt.started)
        write_runtime_settings(&rt);
    resources_write_settings();
    save_dock_layouts(d.main_dock);
    remove_plugin_toolbar();
    stop_runtime_and_daemon();
    started_ = false;
}

void KorvoPlugin::AddSettingsPages(WINDOW* parent) {
    struct Page {
        const char* text;
        uint32_t id;
        PartProc proc;
    };
    static const Page kPages[] = {{"Korvo", tag("korv"), korvo_settings_proc},
                                  {"OSC", tag("osc "), osc_targets_page_proc}};
    for (const Page& p : kPages)
        if (WINDOW* f = window_create("FRAME", p.text, 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 51, parent, p.id))
            window_set_proc(f, p.proc, 1);
}

namespace {

void set_title(DeviceRuntime& rt) {
    EditorDocument& d = doc();
    rt.title.clear();
    if (d.current_file.empty())
        return;
    dstring name;
    path_file_name(d.current_file, &name);
    const char* dot = std::strrchr(name.c_str(), '.');
    int n = dot ? int(dot - name.c_str()) : int(name.length);
    rt.title.assign_cstr_n(name.c_str(), n);
}

void refresh_runtime(DeviceRuntime& rt, const char* text) {
    dock_selection_note_changed(rt);
    rt.RefreshAfterEdit(text_names_only_windows(text));
    rt.RefreshCurrentInterface();
}

// Texts the device sends while an edit is being offered to it wait until
// the edit is settled: loaded inside the command they would be taken back
// with it, or land under its undo text.
struct HoldDeviceLoads {
    DeviceRuntime& rt;
    explicit HoldDeviceLoads(DeviceRuntime& r) : rt(r) { rt.link.hold_loads++; }
    ~HoldDeviceLoads() { rt.link.hold_loads--; }
};

}  // namespace

void KorvoPlugin::ProjectReset() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    if (!rt.started)
        return;
    rt.Disconnect();
    hold_variable_tells(false);
    project_tree_clear_project();
    rt.Reset();
    canvas_room_forget();
    dock_selection_clear();
    create_dialogs_reset();
    set_title(rt);
    rt.version = kRuntimeVersion;
}

void KorvoPlugin::BeforeLoad() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.version = 0;
    hold_variable_tells(rt.started);
    keep_current_page(true);
    project_tree_set_filling(true);
}

void KorvoPlugin::ProjectLoaded() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    keep_current_page(false);
    if (!rt.started) {
        project_tree_set_filling(false);
        hold_variable_tells(false);
        return;
    }
    // The compile pass's tells are held too: the notify pass lists every
    // variable as it is then.
    rt.CompileAll();
    hold_variable_tells(false);
    rt.NotifyAllItems();
    rt.BindAliases();
    // The on-load scripts run as any later edit does.
    project_tree_set_filling(false);
    rt.RunOnLoadScripts();
    rt.RefreshCurrentInterface();
    set_title(rt);
    if (rt.Connected())
        connection_send_opened_project();
    if (WINDOW* page = rt.hooks.current_page; window_is_live(page)) {
        clear_selection();
        if (EditorNode* n = editor_node_of(page); n && n->kind)
            n->kind->Select(n, 1);
        rt.SelectInterface(page, true);
    }
    sync_resolution_combo();
    rt.version = kRuntimeVersion;
}

int KorvoPlugin::AcceptEdit(const char* text) {
    DeviceRuntime& rt = korvo_plugin_runtime();
    if (!rt.started)
        return 1;
    HoldDeviceLoads hold(rt);
    if (WINDOW* page = rt.hooks.current_page; window_is_live(page))
        rt.SelectInterface(page, true);
    if (rt.Connected()) {
        // A cancelled transfer, or a link that went down before the text was
        // out, leaves the device without the edit: the editor takes it back.
        if (!rt.SendXml(text ? text : "") || !rt.Connected())
            return 0;
    }
    refresh_runtime(rt, text);
    set_title(rt);
    refill_mapping_variable_lists();
    sync_resolution_combo();
    return 1;
}

void KorvoPlugin::ProjectSaved() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    set_title(rt);
    if (rt.Connected())
        connection_send_project_header();
}

int KorvoPlugin::Command(uint32_t id) { return plugin_command(id); }

int KorvoPlugin::KeyDown(int key, intptr_t) { return plugin_key_down(key); }

int KorvoPlugin::SelectionChanged(intptr_t id, intptr_t item) {
    if (uint32_t(id) == tag("size"))
        return resolution_combo_changed(item);
    return 1;
}

int KorvoPlugin::PaneMessage(WINDOW* pane, int message, intptr_t p1, intptr_t, intptr_t) {
    if (message != NOTIFY_EDIT_FOCUS || !window_is_live(pane))
        return 0;
    WINDOW* edit = window_get_child(pane, uint32_t(p1));
    // An expression field of a page: its binding holds the variable.
    VARIABLE* v =
        edit && param_binding_tag(edit) == tag("exp ") ? static_cast<VARIABLE*>(param_binding_value(edit)) : nullptr;
    if (!v)
        return 0;
    select_variable(v);
    project_tree_select_alone(record_item(v));
    return 0;
}

void KorvoPlugin::Tick() {
    if (started_)
        plugin_tick();
}

int KorvoPlugin::IdleMs() {
    if (!started_)
        return INT_MAX;
    // Worker notes the Connection dialog's view has yet to show, and a link
    // that ended unasked, a device text not read whole, canvases waiting
    // for room or a host name not found while the preview plays, whose
    // notice waits for a modal loop to end.
    DeviceRuntime& rt = korvo_plugin_runtime();
    if (korvo_plugin_daemon().PendingCount() > 0 || (rt.link.lost != LINK_KEPT && !rt.Connected()) ||
        !rt.link.damaged.empty() || canvas_room_pending() || osc_name_notice_pending())
        return 0;
    return rt.FrameDueMs();
}

int KorvoPlugin::WatchDescriptors(int* fds, int capacity) {
    if (!started_ || !fds || capacity <= 0)
        return 0;
    int n = korvo_plugin_runtime().WatchDescriptors(fds, capacity);
    const int daemon = korvo_plugin_daemon().UdpDescriptor();
    if (daemon >= 0 && n < capacity)
        fds[n++] = daemon;
    return n;
}

int register_plugin_and_run(int argc, char** argv) {
    KorvoPlugin& plugin = korvo_plugin();
    editor_document().plugins.add(&plugin, true);
    int result = editor_main(argc, argv);
    // A runtime still running at exit would be torn down by the static
    // destructors in no useful order.
    if (plugin.started())
        plugin.SaveSettings();
    editor_document().plugins.remove(&plugin);
    return result;
}

int plugin_tick() {
    DeviceRuntime& rt = korvo_plugin_runtime();
    rt.Tick();
    DaemonGUI& daemon = korvo_plugin_daemon();
    daemon.Poll(1);
    daemon.ApplyPending();  // a no-op until the Connection dialog shows its view
    update_link_buttons(&rt);
    connection_notice_link_lost();
    outside_device_text_notice();
    canvas_room_notice();
    osc_name_notice();
    return 1;
}

intptr_t preview_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // A wheel notch scrolls the surface as far as it scrolls a list, not the
    // few pixels of a window that names no step.
    if (message == MSG_SCROLL_LINE_UP || message == MSG_SCROLL_LINE_DOWN) {
        const int step = scrollbar_wheel_step_of_text();
        window_set_scroll_y(window, window->scroll_y + (message == MSG_SCROLL_LINE_DOWN ? step : -step));
        return 1;
    }
    if (g_procs.runtime)
        if (intptr_t r = g_procs.runtime(window, message, p1, p2, p3))
            return r;
    if (g_procs.editor)
        return g_procs.editor(window, message, p1, p2, p3);
    return 0;
}

void preview_paint(WINDOW* window, int width, int height) {
    if (g_procs.runtime_paint)
        g_procs.runtime_paint(window, width, height);
    const WindowRect& c = window->client;
    if (g_renderer.fill_rect) {
        g_renderer.fill_rect(c.x - 2, c.y - 2, c.width + 4, 2, kPreviewFrame);
        g_renderer.fill_rect(c.x - 2, c.y, 2, c.height, kPreviewFrame);
        g_renderer.fill_rect(c.x + c.width, c.y, 2, c.height, kPreviewFrame);
        g_renderer.fill_rect(c.x - 2, c.y + c.height, c.width + 4, 2, kPreviewFrame);
    }
    DeviceRuntime& rt = korvo_plugin_runtime();
    // The scroll bars follow the project's size (a change only: a paint that
    // moved the scroll state every time would never settle).
    if (rt.started && (window->content_width != rt.hooks.width || window->content_height != rt.hooks.height))
        runtime_place_pages(&rt);
    // Beside the surface's view, outside the client area the pages draw in.
    scrollbar_paint(window, width, height);
}
