/*
 * Moves values between the settings store and the live objects: colours, surface size, runtime
 * fields, skins and dock layouts. Fixed-size values are read only when the stored size matches, so
 * a reader sets its default first and an absent or mis-sized value leaves it standing. Dock
 * layouts are text, and the stored version decides whether the main one is used. That version is
 * written by write_runtime_settings, not by save_dock_layouts, so a saved main layout is loaded
 * again only once both have run.
 */
#include "editor_plugin/plugin_settings.h"
#include "editor_plugin/skins.h"

#include <cstdio>
#include <cstring>

#include "editor/script_colours.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/string.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/window.h"

namespace {

// Leaves *out as it was unless the stored size equals that of T and the read succeeds. Reading
// into a temporary keeps a failed read from disturbing the caller's default.
template <class T>
void read_value(const char* name, T* out) {
    T v{};
    if (settings_value_size(name) == int32_t(sizeof v) && settings_read(name, &v, int32_t(sizeof v)))
        *out = v;
}

template <class T>
void write_value(const char* name, const T& v) {
    settings_write(name, &v, int32_t(sizeof v));
}

// Puts the first character in the top byte: "d_ma" becomes 0x645F6D61. The array parameter accepts
// only literals of four characters plus the terminator.
constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

struct ChildLayout {
    const char* name;
    uint32_t id;
};

constexpr ChildLayout kChildLayouts[] = {
    {"MappingLayout", tag("d_ma")},
    {"CreationLayout", tag("d_cr")},
    {"ObjectLayout", tag("d_ob")},
};

}  // namespace

void read_script_colours() {
    ScriptColours& c = script_colours();
    c = kDefaultScriptColours;
    for (int i = 0; i < SC_COUNT; i++)
        read_value(kScriptColourNames[i], &c.colour[i]);
}

void write_script_colours() {
    const ScriptColours& c = script_colours();
    for (int i = 0; i < SC_COUNT; i++)
        if (c.colour[i] != kDefaultScriptColours.colour[i])
            write_value(kScriptColourNames[i], c.colour[i]);
}

// One bad dimension resets both: a stored 20000 by 600 becomes 1024 by 724, not 1024 by 600. The
// limit of 16384 itself is accepted.
void read_surface_size(int32_t* width, int32_t* height) {
    *width = kDefaultSurfaceWidth;
    *height = kDefaultSurfaceHeight;
    read_value("KorvoWidth", width);
    read_value("KorvoHeight", height);
    // A size no runtime could show is a damaged value.
    if (*width <= 0 || *width > 16384 || *height <= 0 || *height > 16384) {
        *width = kDefaultSurfaceWidth;
        *height = kDefaultSurfaceHeight;
    }
}

void read_runtime_switches(DeviceRuntime* rt) {
    uint8_t force = 1;
    read_value("ForceProjectSkin", &force);
    rt->apply_project_skin = force;
    // Not a stored setting: each call turns it on, whatever ForceProjectSkin says.
    rt->apply_project_size = 1;
}

void read_runtime_device(DeviceRuntime* rt) {
    uint32_t ip = 0;
    int32_t port = 0;
    read_value("ClientIp", &ip);
    read_value("ClientPort", &port);
    rt->link.device_address = ip;
    rt->link.device_port = port;
    // Read into a copy, so that a failed read or a block of another size leaves the runtime's
    // three values unchanged.
    int32_t automap[3] = {rt->automap[0], rt->automap[1], rt->automap[2]};
    if (settings_value_size("Automap") == int32_t(sizeof automap) &&
        settings_read("Automap", automap, int32_t(sizeof automap)))
        std::memcpy(rt->automap, automap, sizeof automap);
    uint8_t aa = 1;
    read_value("CanvasAntiAliasing", &aa);
    rt->canvas_antialiasing = aa;
}

void write_runtime_settings(DeviceRuntime* rt) {
    // The casts fix the stored sizes that the readers test, four bytes here and one byte for the
    // switches. Changing a type on one side only would make the reader ignore the value.
    write_value("KorvoWidth", int32_t(rt->hooks.width));
    write_value("KorvoHeight", int32_t(rt->hooks.height));
    write_value("ForceProjectSkin", uint8_t(rt->apply_project_skin));
    write_value("ClientIp", uint32_t(rt->link.device_address));
    write_value("ClientPort", int32_t(rt->link.device_port));
    settings_write("Automap", rt->automap, int32_t(sizeof rt->automap));
    write_value("CanvasAntiAliasing", uint8_t(rt->canvas_antialiasing));
    cstring<512> path;
    rt->skins.GetFirstPath(path);
    settings_write_string("SkinsPath", path);
    settings_write_string("PreferredSkin", rt->skins.current_name);
    write_value("Version", int32_t(kSettingsVersion));
}

void select_skins(DeviceRuntime* rt) {
    cstring<512> fallback;
    default_skins_folder(fallback);
    cstring<512> path;
    settings_read_string("SkinsPath", path);
    if (!path.empty())
        rt->skins.Add(path.c_str());
    // The default folder steps in only when the saved path gave no skins and is a different
    // folder, since adding the same folder again would gain nothing. The fruitless path is cleared
    // first.
    if (path.compare(fallback) != 0 && rt->skins.CountSkins() == 0) {
        rt->skins.Clear();
        if (!fallback.empty())
            rt->skins.Add(fallback.c_str());
    }
    cstring<64> skin;
    settings_read_string("PreferredSkin", skin);
    if (skin.empty() || !rt->skins.SelectSkin(skin.c_str()))
        rt->skins.SelectSkin("Pixel");
}

void load_dock_layouts(WINDOW* main_dock, WINDOW* preview, const char* default_layout) {
    if (!window_is_live(main_dock))
        return;
    // Without a stored version this stays 0, which is below kFirstLayoutVersion, so the default
    // layout is loaded.
    int32_t version = 0;
    read_value("Version", &version);
    dstring text;
    text.assign_cstr(default_layout);
    if (version >= kFirstLayoutVersion) {
        dstring saved;
        if (settings_read_string("DockLayout", saved) && !saved.empty())
            text.assign(saved);
    }
    dock_load_layout(main_dock, text.c_str());
    // Runs after the main layout because the docks are looked up among main_dock's children. A
    // dock that is not there is skipped, and these texts do not depend on the version.
    for (const ChildLayout& c : kChildLayouts) {
        dstring layout;
        if (!settings_read_string(c.name, layout) || layout.empty())
            continue;
        if (WINDOW* dock = window_get_child(main_dock, c.id))
            dock_load_layout(dock, layout.c_str());
    }
    // Layouts of older builds made every dock elastic: a maximised window
    // then gave its new width to the mapping and object docks, not to the
    // surface.
    for (WINDOW* w = main_dock->first; w; w = w->next)
        if (DockNode* node = dock_window_node(w))
            dock_set_window_flags(w, (node->flags & ~DOCK_NODE_ELASTIC) | (w == preview ? DOCK_NODE_ELASTIC : 0));
}

void save_dock_layouts(WINDOW* main_dock) {
    if (!window_is_live(main_dock))
        return;
    dstring text;
    // The text is stored only when the dock reports success, so a failed save keeps the layout
    // stored before.
    if (dock_save_layout(main_dock, &text))
        settings_write_string("DockLayout", text);
    for (const ChildLayout& c : kChildLayouts) {
        WINDOW* dock = window_get_child(main_dock, c.id);
        if (dock && dock_save_layout(dock, &text))
            settings_write_string(c.name, text);
    }
}
