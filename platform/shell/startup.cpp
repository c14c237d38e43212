// Program entry, start-up order, the main loop and the teardown.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/error.h"
#include "foundation/mathtab.h"
#include "foundation/net/socket.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/os/sysinfo.h"
#include "foundation/os/threads.h"
#include "foundation/storage/ffs.h"
#include "foundation/storage/flash.h"
#include "foundation/storage/media.h"
#include "host/error.h"
#include "host/instance.h"
#include "host/native.h"
#include "platform/render/render_start.h"
#include "platform/resource/resource.h"
#include "platform/shell/instance.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace {

ShellHooks g_hooks;
ShellArguments g_args;
// The default holds until program_entry reads the arguments; platform_init may set it back when no
// OpenGL hook is installed.
int g_backend = RENDER_BACKEND_DIRECT3D;
AppMainFn g_app_main = nullptr;
// Set by message_pump and cleared only by shell_state_reset, so each later turn of the loop also
// answers false.
bool g_quit = false;
int g_idle_wait_ms = 16;
IdleDueFn g_idle_due = nullptr;
IdleWatchFn g_idle_watch = nullptr;

// What exists, so that a partial start is torn down correctly.
bool g_host_started = false;
// Each flag is set once its part has started and cleared by platform_shutdown, so that the
// teardown stops just what was started and can run twice.
bool g_storage_started = false;
bool g_render_started = false;
NATIVEWINDOW* g_hidden = nullptr;

// Without a hook (no window can carry it yet) the text goes where the user
// who started the program looks, named after the program.
void message_box(const char* text, const char* title) {
    if (g_hooks.message_box)
        g_hooks.message_box(text, title);
    else
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
}

bool starts_with_gpu(const char* a) {
    static const char kOption[] = "-gpu=";
    for (int i = 0; i < 5; ++i)
        if (!a[i] || std::tolower(static_cast<unsigned char>(a[i])) != kOption[i])
            return false;
    return true;
}

bool equals_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The monitors as the foundation's monitor services see them.
int host_monitors(OS_MONITOR_INFO* out, int max) {
    // Counts the entries filled, not the monitors asked: one that cannot be read is skipped
    // without leaving a gap, so the result may be lower than the host's count.
    int n = 0;
    for (int i = 0; i < host_monitor_count() && n < max; ++i) {
        HostMonitor m;
        if (!host_monitor_get(i, &m))
            continue;
        out[n++] = OS_MONITOR_INFO{m.bounds[0],    m.bounds[1],    m.bounds[2],    m.bounds[3],
                                   m.work_area[0], m.work_area[1], m.work_area[2], m.work_area[3]};
    }
    return n;
}

uint32_t host_clock_from_foundation() { return time_ms(); }

// A negative length becomes 0; converted directly to size_t it would turn into a huge size.
bool clipboard_set_host(const char* text, int32_t length) {
    return host_clipboard_set_text(text, length > 0 ? size_t(length) : 0);
}

// The host's reasons a read stopped are the clipboard's.
constexpr int kReadStops[][2] = {
    {CLIPBOARD_READ_WHOLE, HOST_CLIPBOARD_WHOLE},
    {CLIPBOARD_READ_TOO_LARGE, HOST_CLIPBOARD_TOO_LARGE},
    {CLIPBOARD_READ_OWNER_GONE, HOST_CLIPBOARD_OWNER_GONE},
    {CLIPBOARD_READ_TIMED_OUT, HOST_CLIPBOARD_TIMED_OUT},
    {CLIPBOARD_READ_CHANGED, HOST_CLIPBOARD_CHANGED},
    {CLIPBOARD_READ_QUIT, HOST_CLIPBOARD_QUIT},
    {CLIPBOARD_READ_OUT_OF_MEMORY, HOST_CLIPBOARD_OUT_OF_MEMORY},
};
// Evaluated at compile time. clipboard_get_host stores the host's stop code without translating
// it, which holds only while both sets of constants are equal. The size limits are compared in
// bytes, so the MiB figure is shifted by 20 bits: 1 becomes 1048576.
constexpr bool same_stops() {
    for (const auto& s : kReadStops)
        if (s[0] != s[1])
            return false;
    return size_t(kClipboardMostMiB) << 20 == kHostClipboardMostBytes;
}
static_assert(same_stops(), "the clipboard's read stops and most are the host's");

bool clipboard_get_host(dstring* out, ClipboardRead* read) {
    std::string text;
    size_t replaced = 0;
    read->stop = host_clipboard_read(text, &replaced);
    read->replaced = int32_t(std::min<size_t>(replaced, INT32_MAX));
    read->bound_ms = host_clipboard_ceiling_ms();
    // The details in read are filled before this return, so a caller can tell an empty clipboard
    // (false with CLIPBOARD_READ_WHOLE) from a read that stopped early. The output string is left
    // untouched in both cases.
    if (read->stop != CLIPBOARD_READ_WHOLE || text.empty())
        return false;
    out->assign_cstr_n(text.data(), int32_t(std::min<size_t>(text.size(), INT32_MAX)));
    return true;
}

// Makes the recorded modifier flags match the keyboard, posting a key event for each difference,
// which covers changes that came without a native event. With Shift recorded (1) and Control and
// Alt polled (6), Control is masked out, so it posts Shift up and Alt down and leaves the flags at
// 4.
void poll_modifiers() {
    unsigned polled = host_modifier_state();
    const bool alt = polled & 4u;
    // AltGr arrives as Control with Alt: Control counts as up while Alt is down.
    const bool state[3] = {(polled & 1u) != 0, (polled & 2u) != 0 && !alt, alt};
    static const unsigned kBits[3] = {1u, 2u, 4u};
    for (int i = 0; i < 3; ++i) {
        // Read again for each key, because the turn before may have stored new flags; a copy taken
        // ahead of the loop would undo that change.
        unsigned flags = shell_modifier_flags();
        bool recorded = flags & kBits[i];
        if (state[i] == recorded)
            continue;
        if (g_hooks.gui_post_event)
            g_hooks.gui_post_event(state[i] ? EVENT_KEY_DOWN : EVENT_KEY_UP, kBits[i], 0);
        shell_set_modifier_flags(state[i] ? (flags | kBits[i]) : (flags & ~kBits[i]));
    }
}

}  // namespace

// ---------------------------------------------------------------------------

ShellHooks& shell_hooks() { return g_hooks; }

// The entries of values point into the text area of the same record, so a plain copy of the record
// would still point into the original. Renderer options take up neither an entry nor text, and
// *backend changes only for a known value, the last one winning.
int shell_parse_arguments(int argc, const char* const* argv, ShellArguments* out, int* backend) {
    if (!out)
        return 0;
    out->count = 0;
    out->values[0] = nullptr;
    size_t used = 0;
    bool dropped = false;
    for (int i = 0; argv && i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (starts_with_gpu(a)) {
            const char* value = a + 5;
            if (backend) {
                if (equals_nocase(value, "directx"))
                    *backend = RENDER_BACKEND_DIRECT3D;
                else if (equals_nocase(value, "opengl"))
                    *backend = RENDER_BACKEND_OPENGL;
            }
            continue;
        }
        size_t len = std::strlen(a);
        // The count includes the terminator: with 16380 bytes used, three characters still fit and
        // four do not. An argument that is too long is skipped rather than ending the loop, so a
        // shorter one after it can still be taken. The extra slot in values leaves room for the
        // closing null at 256 entries.
        if (out->count >= kShellMaxArguments || used + len + 1 > sizeof out->text) {
            dropped = true;
            continue;
        }
        std::memcpy(out->text + used, a, len + 1);
        out->values[out->count++] = out->text + used;
        used += len + 1;
    }
    out->values[out->count] = nullptr;
    if (dropped)
        debug_print("Too many or too long arguments: the rest were dropped\n");
    return out->count;
}

int shell_argument_count() { return g_args.count; }
char** shell_argument_values() { return g_args.values; }

int render_backend() { return g_backend; }
// Any value other than OpenGL becomes 1, so the selector holds one of the two known values.
void render_set_backend(int backend) { g_backend = backend == RENDER_BACKEND_OPENGL ? 0 : 1; }

void shell_set_app_main(AppMainFn app_main) { g_app_main = app_main; }
NATIVEWINDOW* shell_hidden_window() { return g_hidden; }
bool shell_quit_seen() { return g_quit; }

void shell_catch_quit_signals() { host_quit_signals_hold(); }

bool shell_quit_requested() { return g_quit || host_quit_signal_pending(); }

bool shell_start_stage(const char* name) {
    const char* at = std::getenv("KORVO_TEST_SIGNAL_AT");
    if (at && name && std::strcmp(at, name) == 0) {
        // Left in the environment by accident it would end every start
        // silently with status 0: say why the program stops.
        std::fprintf(stderr, "%s: KORVO_TEST_SIGNAL_AT=%s: stopping here (the program sends itself SIGTERM)\n",
                     program_invocation_short_name, name);
        // Relies on shell_catch_quit_signals having run: the signal is then held as pending, raise
        // returns, and the next line reports it. Uncaught, SIGTERM would end the process here
        // without a teardown.
        raise(SIGTERM);
    }
    return shell_quit_requested();
}
// Negative values become 0, and 0 makes message_pump skip its wait altogether.
void message_pump_set_idle_wait(int milliseconds) { g_idle_wait_ms = milliseconds < 0 ? 0 : milliseconds; }
void message_pump_set_idle_due(IdleDueFn fn) { g_idle_due = fn; }
void message_pump_set_idle_watch(IdleWatchFn fn) { g_idle_watch = fn; }

void shell_state_reset() {
    g_quit = false;
    shell_input_reset();
}

void shell_install_platform_hooks() {
    render_install_shell_hooks();
    resource_install_shell_hooks();
    clipboard_set_hooks(clipboard_set_host, clipboard_get_host);
    monitors_set_hook(host_monitors);
}

// ---------------------------------------------------------------------------

int program_entry(int argc, char** argv, AppMainFn app_main, const ShellProgram* program) {
    shell_catch_quit_signals();
    // Asked to end before anything was read: nothing to save, a clean exit.
    if (shell_start_stage("entry"))
        return 0;
    if (program) {
        std::string notices;
        const int action = shell_read_options(argc, argv, *program, &notices);
        if (action == SHELL_HELP || action == SHELL_VERSION) {
            const std::string text = action == SHELL_HELP ? shell_help_text(*program) : shell_version_text(*program);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
            return 0;
        }
        if (!notices.empty()) {
            std::fwrite(notices.data(), 1, notices.size(), stderr);
            std::fflush(stderr);
        }
        // Must come before the settings path is first worked out, as the start report does further
        // down.
        settings_set_program(program->settings);
    }
    if (shell_start_stage("options"))
        return 0;
    shell_set_app_main(app_main);
    shell_install_platform_hooks();
    // Starts from the current selector, so a choice made earlier through render_set_backend stays
    // in force when the command line names no renderer.
    int backend = g_backend;
    shell_parse_arguments(argc, argv, &g_args, &backend);
    g_backend = backend;
    int result = 0;
    if (!platform_init()) {
        // A failed start still goes on to platform_shutdown below, which releases whatever
        // platform_init had opened by then. A stop at the "platform" stage takes the same way out
        // but keeps exit code 0.
        result = 1;  // a start that failed must not look like a clean run to a script
    } else if (!shell_start_stage("platform")) {
        if (program)
            debug_print("%s", shell_start_report().c_str());
        resource_startup();
        // The exponent is a power of two: a DPI scale of 2.0 gives 1 and a scale of 1.0 gives 0.
        // It needs the scale that platform_init has set.
        if (g_hooks.resource_scale_mode)
            g_hooks.resource_scale_mode(display_get_dpi_scale() > 1.0f ? 1 : 0);
        time_set_origin(0.0f);
        framework_main(g_args.count, g_args.values);
        // The return value of framework_main is not used; the exit code is the one kept by
        // app_quit.
        result = app_exit_code();
    }
    platform_shutdown();
    return result;
}

// Every early return leaves the parts already started recorded in the flags and g_hidden, so the
// caller must run platform_shutdown after a failure too. The host and the storage are not started
// again when their flags are already set.
bool platform_init() {
    std::srand(time_ms());
    if (!g_host_started) {
        if (!host_native_init()) {
            const char* why = host_error_text();
            message_box(why && *why ? why : "no display could be opened", "System Error");
            return false;
        }
        g_host_started = true;
    }
    host_native_set_clock(host_clock_from_foundation);
    cursor_table_load();
    system_info_set_frame_load(0.0f);
    if (!g_storage_started) {
        flash_media_create();
        g_storage_started = true;
    }
    display_desktop_init();
    // There are just two densities: 96 DPI gives 1.0, while 97, 120 and 192 all give 2.0.
    display_set_dpi_scale(host_display_dpi() > 96.0f ? 2.0f : 1.0f);

    // Decided before render_init, so that the back end, the hidden window and the start report all
    // work with the same selector.
    if (g_backend == RENDER_BACKEND_OPENGL && !g_hooks.gl_context_create) {
        debug_print("OpenGL is not available in this build; using the default renderer\n");
        g_backend = RENDER_BACKEND_DIRECT3D;
    }
    // On failure g_render_started stays false, so the teardown does not call render_shutdown.
    if (g_hooks.render_init && !g_hooks.render_init(g_backend, display_get_dpi_scale()))
        return false;
    g_render_started = true;

    HostWindowDesc d;
    d.title = "";
    d.width = d.height = 1;
    d.visible = false;
    HostWindow* hidden = host_window_create(d);
    if (!hidden)
        return false;
    // Recorded before the context is made: if gl_context_create fails, platform_shutdown still
    // finds the window and destroys it.
    g_hidden = shell_native_record(hidden);
    if (g_backend == RENDER_BACKEND_OPENGL && (!g_hooks.gl_context_create || !g_hooks.gl_context_create(g_hidden)))
        return false;
    return true;
}

void resource_startup() {
    crc32_table_init();
    ffs_register();
    if (g_hooks.resource_handlers_add)
        g_hooks.resource_handlers_add();
}

// The order matters: raster tables and fonts are set up before the toolkit starts, and the
// application main runs last, when all of them exist. When the toolkit does not start, the
// application is not run.
int framework_main(int argc, char** argv) {
    if (g_hooks.raster_tables_init)
        g_hooks.raster_tables_init();
    if (g_hooks.fonts_register)
        g_hooks.fonts_register();
    if (g_hooks.window_system_start && !g_hooks.window_system_start())
        return 0;
    math_tables_init();
    // Asked to end before the application read its settings: it does not run.
    if (g_app_main && !shell_start_stage("toolkit"))
        g_app_main(argc, argv);
    ffs_unregister();
    return g_hooks.window_system_stop ? g_hooks.window_system_stop() : 0;
}

// Takes things down in reverse dependence: the OpenGL context before its window, the host window
// before the record that holds its handle, all windows before the renderer, and the host last
// because the others still use it.
void platform_shutdown() {
    if (g_hidden) {
        if (g_backend == RENDER_BACKEND_OPENGL && g_hooks.gl_context_destroy)
            g_hooks.gl_context_destroy(g_hidden);
        host_window_destroy(g_hidden->handle);
        shell_native_forget(g_hidden);
        g_hidden = nullptr;
    }
    shell_native_destroy_all();
    if (g_storage_started)
        flash_media_destroy();
    g_storage_started = false;
    if (g_render_started && g_hooks.render_shutdown)
        g_hooks.render_shutdown();
    g_render_started = false;
    instance_release();
    // The application's objects outlive this (the editor's runtime is a
    // static): their look-ups still under way would wake a host torn down.
    os_async_query_cancel_all();
    if (g_host_started)
        host_native_shutdown();
    g_host_started = false;
}

// ---------------------------------------------------------------------------

namespace {

// The frame-paced wait, or, while neither the program nor the toolkit has
// anything due, the time until the first of them is: with nothing due at all,
// until something arrives (kHostWaitForever). Nothing is looked at on an
// interval: what arrives from elsewhere (a socket, a worker's note, MIDI from
// another thread) wakes the wait.
int idle_wait_ms() {
    // Sleeping longer than a frame needs both the program and the toolkit to say when they are
    // next due; if either cannot, or a quit was seen, the frame-paced wait stays.
    if (!g_idle_due || !g_hooks.window_system_idle_ms || g_quit)
        return g_idle_wait_ms;
    int due = g_idle_due();
    const int volumes = vfs_due_ms();  // blocks a flash volume erases in idle time
    if (volumes < due)
        due = volumes;
    // The toolkit is asked only when the program and the volumes both allow more than a frame,
    // since its answer could not change the result otherwise. With a frame of 16, a program due at
    // INT_MAX, volumes at 500 and the toolkit at 200, the wait is 200.
    if (due > g_idle_wait_ms) {
        int toolkit = g_hooks.window_system_idle_ms();
        if (toolkit < due)
            due = toolkit;
    }
    // The frame wait is also the lower limit: something due in 5 ms, or at once, still gives 16.
    return due > g_idle_wait_ms ? due : g_idle_wait_ms;
}

}  // namespace

int message_pump_idle_wait_ms() { return idle_wait_ms(); }

// Volumes are polled and the frame is run before the pump, because the pump may sleep at its end;
// work placed after it would wait for that sleep.
bool main_loop_step() {
    vfs_poll_all();
    if (g_hooks.window_system_frame)
        g_hooks.window_system_frame(0);
    return message_pump();
}

// Empties the queue completely, even after a quit was taken, then brings the modifiers up to date
// and waits. The answer is given after the wait, so a false return can come up to one wait late.
bool message_pump() {
    HostEvent e;
    bool input = false;
    while (host_event_poll(&e)) {
        input = true;
        main_window_proc(e);
        if (shell_take_quit_posted())
            g_quit = true;
    }
    // Also catches a quit that no event of this turn brought, such as one asked for during the
    // toolkit frame when the queue was empty.
    if (shell_take_quit_posted())
        g_quit = true;
    poll_modifiers();
    // The wait itself returns at once when an event came in meanwhile.
    if (g_idle_wait_ms > 0) {
        // What input started is done in the turn after it, within a frame.
        const int wait = input ? g_idle_wait_ms : idle_wait_ms();
        if (wait > g_idle_wait_ms) {
            // Longer than a frame: what arrives meanwhile must not wait for its end.
            int fds[kIdleWatchMax];
            const int n = g_idle_watch ? g_idle_watch(fds, kIdleWatchMax) : 0;
            // The count is held to 0 through 16, the size of fds, so a wrong answer from the
            // callback cannot make the host read past the array.
            host_event_wait_watching(wait, fds, n < 0 ? 0 : (n > kIdleWatchMax ? kIdleWatchMax : n));
        } else {
            host_event_wait(wait);
        }
    }
    return !g_quit;
}

// Runs at least one full turn, even for 0 ms, and ends early on a quit. The unsigned difference
// stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms. The time is checked between
// turns, so the last wait can run past the limit.
void message_pump_for(uint32_t milliseconds) {
    const uint32_t start = time_ms();
    do {
        vfs_poll_all();
        if (g_hooks.window_system_frame)
            g_hooks.window_system_frame(0);
    } while (message_pump() && uint32_t(time_ms() - start) < milliseconds);
}
