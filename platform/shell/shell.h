// Program start-up, the main loop and shut-down, shared by Korvo Editor and
// Korvo Daemon. A program's main() calls program_entry() with its application
// main; everything else of the order is the same for both.
//
// The window toolkit (above the platform), and the drawing back ends, the
// resource manager and the fonts (beside the shell) are reached through the
// hooks below, which those subsystems or the program install. Each hook has
// a default that lets the shell run without it.
#pragma once

#include <cstdint>
#include <string>

struct NATIVEWINDOW;

// ---------------------------------------------------------------------------
// Command line

inline constexpr int kShellMaxArguments = 256;
inline constexpr int kShellArgumentText = 16384;

// Back-end selector values.
enum : int {
    RENDER_BACKEND_OPENGL = 0,
    RENDER_BACKEND_DIRECT3D = 1,
};

// The argument table: the program path as argument 0 and every argument but
// the back-end option, all copied into one text area. Arguments past the 256
// entries or past the text area are dropped (with a diagnostic line).
struct ShellArguments {
    int count = 0;
    char* values[kShellMaxArguments + 1] = {};  // values[count] is null
    char text[kShellArgumentText] = {};
};

// Fills the table from argc/argv and takes out every "-gpu=" option (letters
// in any case): "directx" selects 1, "opengl" 0, other values leave *backend
// as it was. Returns the count.
int shell_parse_arguments(int argc, const char* const* argv, ShellArguments* out, int* backend);

// What a program tells the shared start-up about itself: its name and
// version for --help and --version, and the name of its settings store.
struct ShellProgram {
    const char* title = "Korvo";    // "Korvo Daemon"
    const char* command = "korvo";  // "korvo-daemon"
    const char* version = "";       // the project version, "5.4"
    const char* summary = "";       // one sentence for --help
    // The file argument for --help: its usage form ("[file]") and what it
    // does; empty for a program that takes none.
    const char* file_argument = "";
    const char* file_help = "";
    const char* settings = "korvo";  // settings_set_program name
};

enum : int {
    SHELL_RUN = 0,      // start the program
    SHELL_HELP = 1,     // --help / -h: print the help text, exit 0
    SHELL_VERSION = 2,  // --version: print the version, exit 0
};

// Looks at the options as a user typed them (the table is built by
// shell_parse_arguments, which these checks do not change): the first of
// --help, -h or --version decides the action. Every other argument that
// starts with '-' before a "--" and is not a "-gpu=" option, and every
// "-gpu=" value other than "directx" and "opengl", gets one line in
// `notices` saying that it is ignored and what is used instead; the program
// starts as before. Argument 0 is the program and is not looked at.
int shell_read_options(int argc, const char* const* argv, const ShellProgram& program, std::string* notices);
std::string shell_help_text(const ShellProgram& program);
std::string shell_version_text(const ShellProgram& program);  // "Korvo Daemon 0.1\n"
// The start-up lines: which renderer draws, and where the settings live.
std::string shell_start_report();

// The table the program runs with (valid from program_entry on).
int shell_argument_count();
char** shell_argument_values();

// Back-end selector: 1 Direct3D 9 (the software device), 0 OpenGL.
int render_backend();
void render_set_backend(int backend);

// ---------------------------------------------------------------------------
// Start-up and the loop

// The application main: Korvo Editor's register_plugin_and_run or Korvo
// Daemon's daemon_main.
using AppMainFn = int (*)(int argc, char** argv);

// The program entry of both programs: arguments, platform_init,
// resource_startup, the scale mode, the clock origin, framework_main with the
// application main, then the teardown. Returns the exit code for main():
// 0, or the code given to app_quit, or 1 when start-up failed. With a
// program record it first reads the options (--help and --version print and
// return 0 before anything starts; notices go to standard error), selects
// the program's settings store, and once the platform runs says which
// renderer draws and where the settings live.
int program_entry(int argc, char** argv, AppMainFn app_main, const ShellProgram* program = nullptr);

// Catches SIGINT and SIGTERM for the rest of the process, so that either
// ends the program cleanly (exit code 0) at any moment: each program's main()
// calls it first; program_entry calls it again.
void shell_catch_quit_signals();
// True once the program was asked to end: a caught signal not yet taken by
// the loop, or a quit the loop has seen.
bool shell_quit_requested();
// A point of the start-up where stopping is safe. Answers whether the
// program should stop here (shell_quit_requested). The whole-program tests
// name one stage in KORVO_TEST_SIGNAL_AT: on reaching it the program says so
// on standard error and sends itself SIGTERM, as a session ending at that
// moment would. The
// stages, in order: "entry" (nothing read), "options" (the command line
// read), "platform" (display and renderer open), "toolkit" (the window
// system started; the application's settings not yet read), then the
// application's own "started" (settings read, windows made, the loop next).
bool shell_start_stage(const char* name);

bool platform_init();
void platform_shutdown();  // the teardown; safe after a partial start
void resource_startup();
int framework_main(int argc, char** argv);
void shell_set_app_main(AppMainFn app_main);

// One turn: poll mounted volumes, the toolkit frame, the message pump.
// False once the quit message was seen (and for ever after).
bool main_loop_step();
bool message_pump();
void message_pump_for(uint32_t milliseconds);
// How long the pump waits for input when the queue is empty (16 ms; tests
// set 0).
void message_pump_set_idle_wait(int milliseconds);
// A program whose main loop has nothing to do while nothing arrives names
// how long it may sleep (ms; 0 when it wants every frame, as while something
// moves; INT_MAX when nothing is due at all); the pump then waits up to that
// long and as long as the toolkit allows (INT_MAX: until something arrives),
// and wakes at once on any event or host_event_wake. So whatever hands the
// program work from another thread must wake it. Null (the default) keeps the
// frame-paced wait. Modal loops keep the frame-paced wait.
using IdleDueFn = int (*)();
void message_pump_set_idle_due(IdleDueFn fn);
// The descriptors a program reads once a turn (its sockets): a sleep longer
// than a frame ends as soon as one is readable. Fills at most capacity and
// returns how many; null (the default): none.
using IdleWatchFn = int (*)(int* fds, int capacity);
void message_pump_set_idle_watch(IdleWatchFn fn);
constexpr int kIdleWatchMax = 16;
// How long the pump would wait now with nothing queued (tests).
int message_pump_idle_wait_ms();

bool shell_quit_seen();
// Restores the shell's run state for a fresh start (tests): quit flag,
// pending quit, modifier flags, click memory, cursor index.
void shell_state_reset();

// The hidden 1 x 1 window made by platform_init (null before).
NATIVEWINDOW* shell_hidden_window();

// ---------------------------------------------------------------------------
// Hooks to the layers above. Null members use the default noted.

struct ShellHooks {
    // Window toolkit.
    intptr_t (*gui_post_event)(int event, intptr_t p1, intptr_t p2) = nullptr;  // default: dropped
    int (*window_system_start)() = nullptr;                                     // default: 1 (no toolkit to start)
    int (*window_system_stop)() = nullptr;                                      // default: 0
    void (*window_system_frame)(int force) = nullptr;                           // default: nothing
    // Milliseconds until the toolkit has something to do by itself (0: at
    // once, or a frame is wanted). Default: 0.
    int (*window_system_idle_ms)() = nullptr;

    // Resources and fonts.
    void (*resource_handlers_add)() = nullptr;            // the folder and archive source handlers
    void (*resource_scale_mode)(int exponent) = nullptr;  // resource mode 0
    void (*fonts_register)() = nullptr;                   // the built-in fonts and the default family

    // Drawing back ends.
    bool (*render_init)(int backend, float dpi_scale) = nullptr;  // default: true
    void (*render_shutdown)() = nullptr;
    void (*raster_tables_init)() = nullptr;
    // Presents a window area again after the desktop lost it (device pixels,
    // window-relative).
    void (*render_present_window)(NATIVEWINDOW* window, int x, int y, int w, int h) = nullptr;
    bool (*gl_context_create)(NATIVEWINDOW* window) = nullptr;  // default: false
    void (*gl_context_destroy)(NATIVEWINDOW* window) = nullptr;
    bool (*gl_make_current)(NATIVEWINDOW* window) = nullptr;  // default: false

    // Start-up failure messages (text, title). Default: a diagnostic line.
    void (*message_box)(const char* text, const char* title) = nullptr;
};

ShellHooks& shell_hooks();
// Installs what the platform library itself provides: the renderer's and
// the resource manager's hooks, and the host's clipboard and monitors for
// the foundation's services. Called by program_entry; callable again after a
// test changed the hooks.
void shell_install_platform_hooks();
