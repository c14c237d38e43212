/*
 * Builds the plug-in's buttons from one table, adds the resolution combo, and keeps two of the
 * buttons in step with the device link. Building also lays a wrapper over the project frame's
 * procedure: clicks on the table's buttons there go to the plug-in's Command, and other messages
 * go on to the saved procedure. The frames, that procedure and the last shown link state are
 * shared globals. Updates touch the buttons only when the state differs from the last one shown,
 * so building ends with a reset that forces the next update to redraw.
 */
#include "editor_plugin/plugin_toolbar.h"

#include "editor_plugin/korvo_plugin.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/project_tree.h"
#include "foundation/alloc.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/window.h"

namespace {

constexpr COLOR kLinkColour = 0x8000;

enum class Host { MainFrame, ProjectFrame };
// Selects the key names build_button passes to a row's format. The format needs as many %s as
// there are names: one for ALT or CONTROL, two for CONTROL_SHIFT.
enum Keys : int { ALT, CONTROL, CONTROL_SHIFT };

struct ToolRow {
    const char* id;
    Host host;
    int x, y, w, h;
    const char* off;
    const char* on;
    const char* title;   // first line of the tooltip
    const char* format;  // second line, %s the key names
    Keys keys;
};

// Buttons on the main frame's toolbar (transparent, image style) and on the
// PROJECT frame (plain). The PROJECT frame's button at x 40 is the editor's
// "Create Object".
constexpr ToolRow kButtons[] = {
    {"conn", Host::MainFrame, 58, 2, 24, 28, "connect_off", "connect_on", "Korvo Connection", "(%s+C)", ALT},
    {"sync", Host::MainFrame, 86, 2, 24, 28, "sync_off", "sync_on", "Korvo Synchro", "(%s+R)\n(Refresh : F5)", CONTROL},
    {"mmap", Host::MainFrame, 114, 2, 24, 28, "midi_map_off", "midi_map_on", "Midi Map", "(%s+M)", ALT},
    {"nint", Host::ProjectFrame, 10, 6, 24, 24, "new_int_off", "new_int_on", "Create Interface", "(%s+%s+I)",
     CONTROL_SHIFT},
    {"nexp", Host::ProjectFrame, 70, 6, 24, 24, "new_expr_off", "new_expr_on", "Create Expression", "(%s+%s+E)",
     CONTROL_SHIFT},
    {"nmid", Host::ProjectFrame, 100, 6, 24, 24, "new_midi_off", "new_midi_on", "Create Custom MIDI", "(%s+%s+M)",
     CONTROL_SHIFT},
    {"nres", Host::ProjectFrame, 130, 6, 24, 24, "new_reso_off", "new_reso_on", "Create Resource", "(%s+%s+R)",
     CONTROL_SHIFT},
    {"nscr", Host::ProjectFrame, 160, 6, 24, 24, "new_script_off", "new_script_on", "Create Script", "(%s+%s+X)",
     CONTROL_SHIFT},
};

// The link state is reduced to 0 or 1 before it is compared, so -1 differs from both and the next
// update redraws.
int g_shown_link = -1;
int g_shown_synchro = -1;
WINDOW* g_main_frame = nullptr;
WINDOW* g_project_frame = nullptr;
WindowProc g_project_proc = nullptr;  // the PROJECT frame's own procedure

// First character in the top byte: "conn" becomes 0x636F6E6E. Four bytes are read without a length
// test, so every id in the table needs four characters.
uint32_t tag_of(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// A record without pixels is art not built in yet: the button keeps its text.
ResourceRecord* image(const char* name) {
    ResourceRecord* r = project_icon(name);
    if (r && !r->bitmap()) {
        resource_release(r);
        r = nullptr;
    }
    return r;
}

// Each record from image() comes with a reference, given back here once the button has been handed
// the images. With neither image found, the button is left as it is.
void set_images(WINDOW* button, const char* off, const char* on) {
    ResourceRecord* normal = image(off);
    ResourceRecord* pressed = image(on);
    if (normal || pressed)
        button_set_images(button, normal, nullptr, pressed, nullptr);
    if (normal)
        resource_release(normal);
    if (pressed)
        resource_release(pressed);
}

void build_button(const ToolRow& row, WINDOW* parent) {
    bool main = row.host == Host::MainFrame;
    WINDOW* b = window_create("BUTTON", "", row.x, row.y, row.w, row.h, 0, 0, LAYOUT_MAX, LAYOUT_MAX,
                              main ? 1 : LAYOUT_BOTTOM, parent, tag_of(row.id));
    if (!b)
        return;
    window_set_property(b, "PLUGIN", reinterpret_cast<uintptr_t>(&korvo_plugin()));
    if (main) {
        window_set_transparent(b, 1);
        button_set_style(b, 0x10);
    } else {
        button_set_style(b, 0);
        button_set_colours(b, 0, 0, 0, 0);
    }
    set_images(b, row.off, row.on);
    dstring hint;
    // For "conn" the hint is "Korvo Connection", a line break, a byte of value 3, and then
    // "(Alt+C)" if key_name answers "Alt".
    hint.format("%s\n\003", row.title);
    switch (row.keys) {
        case ALT: hint.append_format(row.format, key_name(KEY_ALT)); break;
        case CONTROL: hint.append_format(row.format, key_name(KEY_CONTROL)); break;
        case CONTROL_SHIFT: hint.append_format(row.format, key_name(KEY_CONTROL), key_name(KEY_SHIFT)); break;
    }
    window_set_hint(b, hint.c_str());
}

void build_size_combo(WINDOW* main_frame) {
    ResourceRecord* font = resource_get_font(nullptr, 10, 0);
    // Without a usable font the line height is taken as 13, which makes the combo 17 high.
    int line = font && font->font() ? font_line_height(font->font()) : 13;
    WINDOW* combo =
        window_create("COMBO", "", 142, 7, 90, line + 4, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 1, main_frame, tag_of("size"));
    if (combo) {
        if (font)
            window_set_font(combo, font);
        window_set_property(combo, "PLUGIN", reinterpret_cast<uintptr_t>(&korvo_plugin()));
        fill_resolution_combo(combo);
    }
    // Outside the combo's branch, so the font's reference is given back even when no combo was
    // created.
    if (font)
        resource_release(font);
}

// Only rows of the project frame count. The editor's own button there is not in the table, so its
// clicks pass through the wrapper.
bool is_project_button(uint32_t id) {
    for (const ToolRow& row : kButtons)
        if (row.host == Host::ProjectFrame && tag_of(row.id) == id)
            return true;
    return false;
}

// The PROJECT frame is the editor's: clicks on the plug-in's buttons there
// go to the plug-in's commands, everything else to the frame's own
// procedure.
intptr_t project_frame_wrapper(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // For a click, p1 holds the button's id, which is also the command id. Command's answer is
    // returned as 1 or 0, and the frame's own procedure does not see this click.
    if (message == NOTIFY_CLICK && is_project_button(uint32_t(p1)))
        return korvo_plugin().Command(uint32_t(p1)) ? 1 : 0;
    if (g_project_proc)
        return g_project_proc(window, message, p1, p2, p3);
    // Reached when no procedure was saved, as after remove_plugin_toolbar has cleared it.
    return window_call_class_proc(window, message, p1, p2, p3);
}

// Null when the main frame is gone or has no such child, so callers must test the result or pass
// it to code that does.
WINDOW* button(const char* id) {
    return window_is_live(g_main_frame) ? window_get_child(g_main_frame, tag_of(id)) : nullptr;
}

// Enabling follows the connection and the colour follows the mode, independently: a nonzero mode
// keeps its colour on a disabled button.
void show_synchro(WINDOW* sync, bool connected, int mode) {
    if (!sync)
        return;
    window_enable(sync, connected ? 1 : 0);
    COLOR c = mode != 0 ? kLinkColour : 0;
    button_set_colours(sync, c, c, 0, 0);
}

}  // namespace

void build_plugin_toolbar(WINDOW* main_frame, WINDOW* project_frame) {
    g_main_frame = main_frame;
    // Wrapping a frame twice would save the wrapper as its own g_project_proc, and every message
    // passed on would then call itself without end. A second build on the same frame therefore
    // keeps the procedure saved first.
    if (window_is_live(project_frame) && window_get_proc(project_frame) != project_frame_wrapper) {
        g_project_frame = project_frame;
        g_project_proc = window_get_proc(project_frame);
        window_set_proc(project_frame, project_frame_wrapper);
    }
    for (const ToolRow& row : kButtons) {
        WINDOW* parent = row.host == Host::MainFrame ? main_frame : project_frame;
        if (window_is_live(parent))
            build_button(row, parent);
    }
    if (window_is_live(main_frame))
        build_size_combo(main_frame);
    // New buttons start with the "connect" images, so a remembered connected state would no longer
    // match what they show.
    reset_link_buttons();
}

void remove_plugin_toolbar() {
    // The old procedure goes back only while the wrapper is still installed; a procedure set over
    // it later is left in place.
    if (window_is_live(g_project_frame) && window_get_proc(g_project_frame) == project_frame_wrapper)
        window_set_proc(g_project_frame, g_project_proc);
    g_project_frame = nullptr;
    g_project_proc = nullptr;
    g_main_frame = nullptr;
}

void reset_link_buttons() {
    g_shown_link = -1;
    g_shown_synchro = -1;
}

// A null runtime counts as disconnected with mode 0.
void update_link_buttons(DeviceRuntime* rt) {
    int connected = rt && rt->Connected() ? 1 : 0;
    int mode = rt ? rt->synchro_mode : 0;
    if (connected != g_shown_link) {
        if (WINDOW* conn = button("conn")) {
            if (connected)
                set_images(conn, "disconnect_off", "disconnect_on");
            else
                set_images(conn, "connect_off", "connect_on");
            button_set_colours(conn, connected ? kLinkColour : 0, 0, 0, 0);
        }
        // A link change also refreshes the synchro button, whose enabled state depends on it. The
        // branch below handles a change of mode alone, so one update never redraws it twice.
        show_synchro(button("sync"), connected != 0, mode);
    } else if (mode != g_shown_synchro) {
        show_synchro(button("sync"), connected != 0, mode);
    }
    // Recorded even when a button was not found; it is looked up again only after another change
    // or a reset.
    g_shown_link = connected;
    g_shown_synchro = mode;
}

int shown_connection_state() { return g_shown_link; }
int shown_synchro_mode() { return g_shown_synchro; }
