// daemon_main: start, the main loop, and the orderly way out.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "daemon_app/daemon_windows.h"
#include "foundation/error.h"
#include "foundation/os/settings.h"
#include "foundation/os/sysinfo.h"
#include "host/byteorder.h"
#include "host/kbsynth.h"
#include "host/tray.h"
#include "platform/shell/instance.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "ports/kbmouse.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"
#include "tools/builtin_data.h"

// Runs the daemon from start to exit. daemon_main starts the service and its workers, puts up a
// tray icon or else the settings window, ticks until the main loop ends, and then stops in a fixed
// order. The steps share one DaemonProgram, made on first use, which holds the service, the
// workers, the window rectangle and the chosen presence. The workers queue notes, and the GUI
// thread applies them in the tick. A headless run can send the keyboard/mouse output to a log
// instead of a real pointer.
const char* const kDaemonKbMousePortName = "Mouse and Keyboard";

namespace {

DaemonProgram* g_program = nullptr;

const char* const kTrayIconName = "korvodaemon/statusIcon";

// ---- the keyboard/mouse log of headless runs ----

class LoggingKbSynth final : public HostKbSynth {
public:
    // The FILE is borrowed: nothing in this class closes it, so it must stay open as long as the
    // synth is in use.
    explicit LoggingKbSynth(std::FILE* file) : file_(file) {}
    const char* synth_name() const override { return "log"; }
    // Gives back the last position passed to set_cursor_pos, or 0,0 before the first move; no real
    // pointer is asked.
    bool cursor_pos(int* x, int* y) override {
        std::lock_guard<std::mutex> lock(mutex_);
        *x = x_;
        *y = y_;
        return true;
    }
    void set_cursor_pos(int x, int y) override {
        std::lock_guard<std::mutex> lock(mutex_);
        x_ = x;
        y_ = y;
        line("move %d %d\n", x, y);
    }
    void left_button(bool down) override {
        std::lock_guard<std::mutex> lock(mutex_);
        line("button %d\n", down ? 1 : 0);
    }
    void key(int virtual_key, bool down) override {
        std::lock_guard<std::mutex> lock(mutex_);
        line("key %d %d\n", virtual_key, down ? 1 : 0);
    }
    void pause(int ms) override {
        {
            // The lock ends with this inner block, before the sleep, so other threads can go on
            // logging during a long pause.
            std::lock_guard<std::mutex> lock(mutex_);
            line("pause %d\n", ms);
        }
        os_sleep(ms);
    }

private:
    // The caller must already hold mutex_. Locking here as well would deadlock, since std::mutex
    // is not recursive. The flush after each line keeps the log readable while the program still
    // runs.
    template <class... A>
    void line(const char* fmt, A... args) {
        std::fprintf(file_, fmt, args...);
        std::fflush(file_);
    }
    std::FILE* file_;
    std::mutex mutex_;
    int x_ = 0, y_ = 0;
};

const BuiltinImage* find_builtin_image(const char* name) {
    for (int i = 0; i < builtin_image_count; ++i)
        if (std::strcmp(builtin_images[i].name, name) == 0)
            return &builtin_images[i];
    return nullptr;
}

}  // namespace

DaemonProgram& daemon_program() {
    if (!g_program)
        g_program = new DaemonProgram;
    return *g_program;
}

// References obtained from daemon_program() before this call dangle afterwards. The widget view is
// a separate static object that outlives the program, so it has to be reset on its own.
void daemon_program_reset() {
    delete g_program;
    g_program = new DaemonProgram;
    daemon_widget_view().Reset();
}

// Installs the log only when the variable names a path and the run is headless. The synth is
// static, so a second call reuses the open file instead of opening it again.
bool daemon_kbmouse_log_install() {
    static LoggingKbSynth* synth = nullptr;
    const char* path = std::getenv("KORVO_DAEMON_KBMOUSE_LOG");
    if (!path || !*path || !host_native_is_headless())
        return false;
    if (!synth) {
        std::FILE* f = std::fopen(path, "a");
        if (!f) {
            debug_print("Daemon: keyboard/mouse log %s cannot be opened\n", path);
            return false;
        }
        synth = new LoggingKbSynth(f);
    }
    host_kbsynth_set(synth);
    return true;
}

// ---- the window rectangle ----

void daemon_window_rect_fit(DaemonWindowRect* r, int dx, int dy, int dw, int dh) {
    if (!r || dw <= 0 || dh <= 0)
        return;
    // The size is cut first, then the top left corner is tested. On a 1920x1080 desktop at 0,0, x
    // = 2500 is past 1919, so the window moves to 0,22. A corner that is inside stays, even if the
    // window reaches over the right or bottom edge.
    if (r->width > dw)
        r->width = dw;
    if (r->height > dh)
        r->height = dh;
    if (r->x < dx || r->x > dx + dw - 1 || r->y < dy || r->y > dy + dh - 1) {
        r->x = dx;
        r->y = dy + 22;
    }
}

// The result tells whether a saved rectangle was read. The fit runs either way, so on false the
// caller's own values are still adjusted to the desktop.
bool daemon_window_rect_load(DaemonWindowRect* r) {
    if (!r)
        return false;
    uint8_t bytes[16];
    // The size is checked first, so a value of another length is not taken for a rectangle.
    bool read = settings_value_size("Window") == 16 && settings_read("Window", bytes, 16) == 1;
    if (read) {
        int32_t v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = int32_t(load_le32(bytes + i * 4));
        r->x = v[0];
        r->y = v[1];
        r->width = v[2] > 0 ? v[2] : 640;
        r->height = v[3] > 0 ? v[3] : 400;
    }
    int dx = 0, dy = 0, dw = 0, dh = 0;
    display_desktop_get(&dx, &dy, &dw, &dh);
    daemon_window_rect_fit(r, dx, dy, dw, dh);
    return read;
}

// Stores x, y, width and height as four little-endian 32-bit values, the layout
// daemon_window_rect_load expects. Negative positions survive the casts: -10 is written as F6 FF
// FF FF and reads back as -10.
bool daemon_window_rect_save(const DaemonWindowRect& r) {
    const int32_t v[4] = {r.x, r.y, r.width, r.height};
    uint8_t bytes[16];
    for (int i = 0; i < 4; ++i)
        store_le32(bytes + i * 4, uint32_t(v[i]));
    return settings_write("Window", bytes, 16) == 0;
}

// ---- start and stop ----

bool daemon_program_start(uint32_t flags) {
    DaemonProgram& p = daemon_program();
    p.window_rect = DaemonWindowRect();
    gui_register_widget_classes();
    p.service.SetView(&daemon_widget_view());
    if (!p.service.Start(flags)) {
        p.service.SetView(nullptr);
        return false;
    }
    daemon_window_rect_load(&p.window_rect);
    const int restored = daemon_setup_load(p.service);
    if (restored)
        debug_print("Daemon: %d saved connection(s) restored\n", restored);

    daemon_kbmouse_log_install();
    // Keyboard/mouse data that devices send here moves the pointer and presses
    // keys on this computer, but only on connections made or restored here.
    p.kbmouse_port = KBMOUSE.CreateVirtualPort(PORT_DESTINATION, kDaemonKbMousePortName, nullptr, nullptr, 1);
    if (!p.kbmouse_port)
        debug_print("Daemon: the \"%s\" port could not be made\n", kDaemonKbMousePortName);

    // A failure here undoes the steps above: the service stops, the virtual port goes and the view
    // is detached, so daemon_main need not call daemon_program_stop.
    if (!daemon_workers_start(&p.workers, &p.service)) {
        debug_print("Daemon: %s\n", last_error());
        p.service.Stop(0);
        if (p.kbmouse_port)
            KBMOUSE.DestroyVirtualPort(p.kbmouse_port);
        p.kbmouse_port = nullptr;
        p.service.SetView(nullptr);
        return false;
    }
    // Comes after the restore and after the virtual port is made, so the rescan can find that port
    // too.
    p.service.RescanKbMousePorts();
    // The workers do the network; the GUI thread only mirrors what they
    // queue (and they wake it), so between notes its loop may sleep.
    message_pump_set_idle_due([]() { return daemon_program().service.PendingCount() ? 0 : INT_MAX; });
    return true;
}

int daemon_program_present() {
    DaemonProgram& p = daemon_program();
    static const TrayEntry kEntries[2] = {{"Setup Korvo Daemon", 0, kDaemonCommandOpen},
                                          {"Quit", 0, kDaemonCommandExit}};
    // The platform's own icon (if its back end has one) gets the callback too;
    // the XEmbed icon posts its choices through the same event.
    bool tray = tray_icon_set(daemon_tray_command, kEntries, 2, "statusIcon") && !host_native_is_headless();
    if (!tray) {
        const HostTrayEntry entries[2] = {{kEntries[0].text, kEntries[0].command},
                                          {kEntries[1].text, kEntries[1].command}};
        const BuiltinImage* icon = find_builtin_image(kTrayIconName);
        tray = host_tray_icon_show(entries, 2, icon ? icon->pixels : nullptr, icon ? icon->width : 0,
                                   icon ? icon->height : 0);
    }
    // Set before the window opens, because the window's close handler reads it to decide whether
    // closing also quits.
    p.presence = tray ? DAEMON_PRESENCE_TRAY : DAEMON_PRESENCE_WINDOW;
    if (!tray)
        daemon_open_settings_window();
    return p.presence;
}

void daemon_program_tick() { daemon_program().service.ApplyPending(); }

void daemon_program_stop() {
    DaemonProgram& p = daemon_program();
    // The idle callback asks the service for its pending count, so it is removed before the
    // service is taken down.
    message_pump_set_idle_due(nullptr);
    // An open window gives its current place. If it was closed earlier, window_rect already holds
    // the place it had then.
    if (window_is_live(p.settings_window)) {
        WindowRect r;
        window_get_rect(p.settings_window, &r);
        p.window_rect.x = window_get_screen_x(p.settings_window);
        p.window_rect.y = window_get_screen_y(p.settings_window);
        p.window_rect.width = r.width;
        p.window_rect.height = r.height;
    }
    daemon_window_rect_save(p.window_rect);

    // The workers use the service, so they end first. The connections are saved next, while the
    // service still has its port lists, and only then is it stopped.
    daemon_workers_stop(&p.workers);
    daemon_setup_save(p.service);
    p.service.Stop(0);
    if (p.kbmouse_port)
        KBMOUSE.DestroyVirtualPort(p.kbmouse_port);
    p.kbmouse_port = nullptr;

    tray_icon_set(nullptr, nullptr, 0);
    host_tray_icon_hide();
    if (window_is_live(p.settings_window))
        window_destroy(p.settings_window);
    p.settings_window = nullptr;
    // Applies the notes still queued while the view is attached; after the next line there is no
    // view to receive them.
    p.service.ApplyPending();
    p.service.SetView(nullptr);
    daemon_widget_view().Reset();
    p.presence = DAEMON_PRESENCE_NONE;
}

int daemon_main(int argc, char** argv) {
    // Its own settings file: the editor's "Window" is never overwritten.
    settings_set_program("daemon");
    if (!single_instance(argc, argv, kInstanceCodeDaemon))
        return 0;
    if (!daemon_program_start(DAEMON_FLAGS_DAEMON)) {
        cstring<1024> text(last_error());
        debug_print("Error: %s\n", text.c_str());
        if (!host_native_is_headless())
            message_box("Error", text.c_str(), MB_OK, nullptr);
        tray_icon_set(nullptr, nullptr, 0);
        return 0;
    }
    // Asked to end while starting: the settings were read, so they are
    // written back as on any other quit, without showing anything first.
    if (!shell_start_stage("started")) {
        daemon_program_present();
        debug_print("Korvo Daemon running (UDP port %d)\n", daemon_program().service.LocalUdpPort());
        while (main_loop_step())
            daemon_program_tick();
    }
    daemon_program_stop();
    debug_print("Korvo Daemon stopped\n");
    return 0;
}

int daemon_program_main(int argc, char** argv, const ShellProgram* program) {
    window_system_install_hooks();
    return program_entry(argc, argv, daemon_main, program);
}
