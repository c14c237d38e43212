#pragma once
// While a long load runs on the GUI thread (a project opened, a device's
// project loaded into the preview), the windows keep being drawn and a
// small window says what is being done and how far it is.
//
// A load is bracketed by busy_begin/busy_end (nested brackets count as the
// outer one). Inside, the load says how far it is with busy_progress: the
// editor's own reading of a file does, and the preview's runtime does
// through its load-progress hook, which busy_begin installs. Once the load
// has run longer than the threshold, each report (at most every
// kBusyFrameMs) shows the window, draws a frame (the first one, and one
// after a resize, every window; the others only the busy window, the rest
// being half-loaded) and takes the window system's events: moves, resizes
// and repaints are served; what the user
// types, clicks or wheels meanwhile is dropped, since it was aimed at a
// screen that is changing under it; releases, focus changes, closes, quits,
// hand-overs and drops wait and are handed on when the load is over, in the
// order they came and ahead of whatever came after the last busy frame. So
// nothing can edit the project or start another load while one runs.
//
// GUI thread only.

#include <cstdint>

#include "toolkit/window.h"

// How long a load runs before the window shows, and the least time between
// two of its frames.
constexpr int kBusyAfterMs = 500;
constexpr int kBusyFrameMs = 50;

// `what` heads the window ("Opening song.zrml..."): copied.
void busy_begin(const char* what);
void busy_end();

// How far the load is: `stage` is a LoadStage of the runtime, `done` of
// `total` its items. Outside busy_begin/busy_end it does nothing.
void busy_progress(int stage, int done, int total);

// busy_begin/busy_end as a scope.
struct BusyScope {
    explicit BusyScope(const char* what) { busy_begin(what); }
    ~BusyScope() { busy_end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// Seams. The threshold and the frame spacing (the program reads
// KORVO_TEST_BUSY_AFTER_MS at start for whole-program tests); and a function
// called after each busy frame with the busy window.
void busy_set_timing(int after_ms, int frame_ms);
void busy_set_frame_hook(void (*hook)(WINDOW* busy));

// The busy window while it is shown, else null; its progress bar and line.
WINDOW* busy_window();
constexpr uint32_t kBusyBarId = make_tag("busb"), kBusyLineId = make_tag("busl");
