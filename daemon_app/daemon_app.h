// Korvo Daemon, the program: the application main, the service it runs, the
// four worker threads that drive the service, the saved window rectangle and
// the saved connections ("Setup").
//
// Threads: the GUI thread runs the main loop, the tray, the windows and the
// setup text; four workers (forward, timer, rescan, receive) call into the
// service, whose own mutexes guard its lists. Workers never touch widgets.
//
// Desktop control needs local consent: the "Mouse and Keyboard" destination
// executes commands only on a connection the local user made (connect dialog)
// or restored from "Setup" (the service drops keyboard/mouse data for ports
// nobody here asked for).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/os/threads.h"
#include "foundation/string.h"
#include "ports/daemon/daemon_gui_queue.h"

class XML_TAG;
struct ShellProgram;
struct WINDOW;

// Tray and window command ids: 'open', 'exit'.
constexpr int kDaemonCommandOpen = 0x6F70656E;
constexpr int kDaemonCommandExit = 0x65786974;

// The name of the keyboard/mouse destination that executes what it receives.
extern const char* const kDaemonKbMousePortName;  // "Mouse and Keyboard"

// ---- the service ------------------------------------------------------------------

// The program's DaemonGUI with what the exit path needs of the service.
class DaemonApp : public DaemonGUI {
public:
    // Makes a receive loop blocked in the UDP socket return: first an empty
    // datagram to the socket itself (the socket stays usable for the goodbye
    // sends of Stop); with `hard`, the socket is also shut down, which wakes
    // the receiver even where the datagram cannot arrive.
    void UnblockReceive(bool hard);
    // True when a local MIDI source has its system port open, that is when a
    // connection uses it and the forward worker may find input to send.
    bool ForwardingSources();
};

// ---- workers ----------------------------------------------------------------------

enum : int {
    DAEMON_WORKER_FORWARD = 0,
    DAEMON_WORKER_TIMER = 1,
    DAEMON_WORKER_RESCAN = 2,
    DAEMON_WORKER_RECEIVE = 3,
    DAEMON_WORKER_COUNT = 4,
};

// Pauses between turns (ms); the receive worker blocks in its socket instead.
extern const uint32_t kDaemonWorkerPause[DAEMON_WORKER_COUNT];  // 10, 500, 1000, 0
// While no local source is open there is nothing to forward: the forward
// worker then looks again after this pause.
constexpr uint32_t kDaemonForwardIdlePause = 50;

struct DaemonWorkers {
    DaemonApp* service = nullptr;
    os_handle threads[DAEMON_WORKER_COUNT] = {};
    // 0 run, 1 stop requested; the worker sets its flag back to 0 as it ends.
    std::atomic<int> stop[DAEMON_WORKER_COUNT] = {};
    // Set with a stop request: a worker waits its pause out on its event, so
    // it wakes once per turn and at once when it is asked to stop.
    os_handle wake[DAEMON_WORKER_COUNT] = {};
    // Turns each worker has completed, the pause its last turn asked for, the
    // times it went to sleep within its pauses, and the pauses it slept to
    // their end with a stop already requested (tests watch them).
    std::atomic<uint32_t> turns[DAEMON_WORKER_COUNT] = {};
    std::atomic<uint32_t> pauses[DAEMON_WORKER_COUNT] = {};
    std::atomic<uint32_t> sleeps[DAEMON_WORKER_COUNT] = {};
    std::atomic<uint32_t> overslept[DAEMON_WORKER_COUNT] = {};
};

// Starts the four workers in the order forward, timer, rescan, receive (the
// receive worker at time-critical priority). False when a thread could not
// be started; the ones already running are stopped and joined again.
bool daemon_workers_start(DaemonWorkers* workers, DaemonApp* service);
// Raises every stop flag, releases the receive worker from its socket and
// joins all four (the receive worker is woken by a datagram first and, when
// it has not ended within `grace_ms`, by shutting the socket down). Returns
// when every started thread has ended; safe to call when none runs.
void daemon_workers_stop(DaemonWorkers* workers, uint32_t grace_ms = 500);
bool daemon_workers_running(const DaemonWorkers* workers);

// The thread entries (argument: the DaemonWorkers record).
int daemon_forward_thread(intptr_t workers);
int daemon_timer_thread(intptr_t workers);
int daemon_rescan_thread(intptr_t workers);
int daemon_receive_thread(intptr_t workers);

// ---- the saved connections --------------------------------------------------------

constexpr int32_t DAEMON_SETUP_MAX = 524288;  // bytes of the "Setup" text
constexpr int32_t DAEMON_SETUP_NAME_MAX = 255;

// A name fit for the setup text: not longer than 255 bytes and free of
// control bytes (0x01-0x1F, 0x7F). Names come from network peers.
bool daemon_setup_name_ok(const char* text);

// Appends one line "<MIDITARGET type=... local=... host=... remote=.../>\n"
// (KBMOUSETARGET for kind 1) with every value quoted and escaped for the
// reader ('"' and '\' behind a backslash). Nothing is appended, and false
// returned, when a name is unfit or the line would pass `limit` bytes.
bool daemon_setup_append_line(string& out, int kind, int type, const char* local, const char* host, const char* remote,
                              int32_t limit = DAEMON_SETUP_MAX);

// The setup text of the service's ports: the four lists in the order MIDI
// sources, MIDI destinations, keyboard/mouse sources, keyboard/mouse
// destinations, each under its mutex; a port is written when it is wanted and
// has a host and a remote port name. Returns the number of lines.
int daemon_setup_write(DAEMON& service, string& out);

// One setup element: MIDITARGET or KBMOUSETARGET with `local`, `host`,
// `remote` (texts) and `type` (0..1, default 0). A valid element makes (or
// finds) the port by its local name and restores it as wanted with a fresh
// connection id (DAEMON::RestorePort). Returns 0 when it took the element,
// 1 when the element is not one of the two, -1 when it was refused (unfit or
// missing names, a full list).
int daemon_setup_tag_handler(XML_TAG* tag, DAEMON* service);
// Parses a setup text and restores its elements; returns how many were taken.
int daemon_setup_read(DAEMON& service, const char* text);

// "Setup" in the program's settings store.
int daemon_setup_load(DAEMON& service);   // elements restored
bool daemon_setup_save(DAEMON& service);  // false when the store could not be written

// ---- the window rectangle ---------------------------------------------------------

struct DaemonWindowRect {
    int32_t x = 50, y = 50, width = 640, height = 400;
};

// Fits a stored rectangle to the desktop (dx, dy, dw, dh): no larger than it;
// a corner outside it moves to the desktop's left edge, 22 pixels below its top.
void daemon_window_rect_fit(DaemonWindowRect* rect, int dx, int dy, int dw, int dh);
// Reads "Window" (16 bytes: x, y, width, height, little-endian 32-bit) and fits
// it to the desktop; false (rect unchanged but fitted) when missing or short.
bool daemon_window_rect_load(DaemonWindowRect* rect);
bool daemon_window_rect_save(const DaemonWindowRect& rect);

// ---- the program ------------------------------------------------------------------

// How the program shows itself at start.
enum : int {
    DAEMON_PRESENCE_NONE = 0,
    DAEMON_PRESENCE_TRAY = 1,    // an icon in a notification area
    DAEMON_PRESENCE_WINDOW = 2,  // no notification area (or headless): the settings window
};

// Program-wide state (GUI thread, except what the workers reach through
// `service`).
struct DaemonProgram {
    DaemonApp service;
    DaemonWorkers workers;
    DaemonWindowRect window_rect;
    WINDOW* settings_window = nullptr;
    int presence = DAEMON_PRESENCE_NONE;
    // What the port chooser and the connection list hand to the connect dialog.
    cstring<256> chosen_local_name;
    int32_t chosen_remote_direction = 0;  // the remote side's direction (0 source, 1 destination)
    int32_t chosen_kind = 0;              // 0 MIDI, 1 keyboard/mouse
    void* kbmouse_port = nullptr;         // the "Mouse and Keyboard" virtual destination
};

// The program's one state record (built on first use).
DaemonProgram& daemon_program();
// Tests: replaces the record by a fresh one (nothing may be running).
void daemon_program_reset();

// The application main that the shell's framework main calls.
int daemon_main(int argc, char** argv);
// main() of korvo-daemon: installs the toolkit into the shell and runs
// program_entry with daemon_main and the program record (name, version).
int daemon_program_main(int argc, char** argv, const ShellProgram* program = nullptr);

// The pieces of daemon_main, for tests that run them one by one.
// Start: widget classes, the widget half of the service, DAEMON::Start with
// `flags`, the "Mouse and Keyboard" destination, "Window" and "Setup", the
// workers, the keyboard/mouse rescan. False (with the last-error text) when
// the service could not start; nothing then remains started.
bool daemon_program_start(uint32_t flags);
// Shows the program: a tray icon, or the settings window where there is no
// notification area. Returns the presence chosen.
int daemon_program_present();
// One main-loop turn's own work: applies the service's queued notifications.
void daemon_program_tick();
// Exit: the window rectangle, the workers (joined), "Setup", DAEMON::Stop, the
// virtual port, the tray icon, the settings window.
void daemon_program_stop();

// The tray's (and the settings window's) command entry, TrayCallback-shaped.
intptr_t daemon_tray_command(WINDOW* window, int message, intptr_t command, intptr_t p2, intptr_t p3);

// Headless runs can log what the keyboard/mouse executor does: with
// KORVO_DAEMON_KBMOUSE_LOG naming a file, every synthesised action is
// appended to it as a line ("move x y", "button d", "key vk d", "pause ms").
// Installed by daemon_program_start; true when a log is active.
bool daemon_kbmouse_log_install();
