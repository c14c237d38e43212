#pragma once
// FRAME: the framed panel - dialogs and tool windows. An optional title bar
// with close / reduce / enlarge icons, border, skinned or filled body, a
// resize grip, moving by the title bar or anywhere with snapping to the
// parent's edges, maximise and restore, and dialog keys (Tab, Return clicks
// the child with id 1, Escape the one with id 2). Dialogs install their own
// procedure over frame_proc and receive NOTIFY_CLICK and MSG_CLOSE from it.

#include "toolkit/widgets/widgets.h"

// Style bits (low 24 bits of the style word).
enum : uint32_t {
    FRAME_TITLE = 0x1,          // title bar, FRAME_TITLE_HEIGHT high
    FRAME_BLACK_BODY = 0x2,     // body filled with COLOR 0
    FRAME_MOVE_TITLE = 0x4,     // a press in the title bar moves
    FRAME_RESIZABLE = 0x8,      // resize grip; reduce and enlarge icons with FRAME_ICONS
    FRAME_MOVE_ANY = 0x10,      // a press anywhere not taken otherwise moves
    FRAME_ICONS = 0x20,         // title bar icons
    FRAME_KEYS = 0x40,          // Tab, Return, Escape
    FRAME_BORDER = 0x80,        // border lines
    FRAME_SKIN_CORNER = 0x100,  // body: nine-slice of "api/frame_topcorner"
    FRAME_SKIN_BORDER = 0x200,  // body: "api/frame_topborder" + "api/frame_bottomcorner"
    FRAME_SCROLL_BODY = 0x400,  // the body scrolls up and down when its children reach below it
};
// State bits (high bits of the style word).
enum : uint32_t {
    FRAME_RESIZING = 0x08000000,
    FRAME_MOVING = 0x10000000,
    FRAME_CLOSE_PRESSED = 0x20000000,
    FRAME_ENLARGE_PRESSED = 0x40000000,
    FRAME_REDUCE_PRESSED = 0x80000000,
    FRAME_STATE_MASK = 0xF8000000,
};

constexpr int FRAME_TITLE_HEIGHT = 18;
constexpr COLOR FRAME_BORDER_COLOUR = 0x242C2C;

struct FRAME : CONTROLWINDOW {
    uint32_t style = 0;
    COLOR background = 0;
    int32_t press_x = 0, press_y = 0;
    int32_t start1 = 0, start2 = 0;  // x, y of a move; width, height of a resize
    int32_t hover_part = 0;          // 0 none, 1 close, 2 reduce, 3 enlarge, 4 rest of the title bar
    int32_t restore[4] = {0, 0, 0, 0};
};

// One entry of frame_flow_layout.
struct FrameFlowEntry {
    WINDOW* window;  // null: the child with `id`
    uint32_t id;
    int32_t spacing;  // negative: a flexible entry
};

WindowClass* frame_class();
void frame_class_init();
// The FRAME or null.
FRAME* frame_of(WINDOW* window);

intptr_t frame_set_style(WINDOW* window, uint32_t style);
uint32_t frame_get_style(WINDOW* window);
void frame_set_colour(WINDOW* window, COLOR colour);
intptr_t frame_toggle_maximize(WINDOW* window);
// Places the entries in rows wrapping at the client width; returns the total
// height. `widest` (may be null) receives the widest row's width. Mode 1
// aligns the rows to the bottom of the client area, 4 pixels up.
int frame_flow_layout(WINDOW* frame, const FrameFlowEntry* entries, int count, int mode, int* widest);
// A FRAME_SCROLL_BODY frame measures its children again (after they were
// made, moved, shown or hidden): its content reaches down to the lowest
// shown child, a vertical bar shows while that is taller than the frame,
// and the client area then leaves the bar its width, so that children
// stretched to the right edge stay clear of it. A resize does the same by
// itself. Any other frame is left alone.
void frame_fit_body(WINDOW* window);
// The title-bar part under a frame-relative point (0 none, 1 close,
// 2 reduce, 3 enlarge, 4 the rest of the title bar).
int frame_hit_part(WINDOW* window, int x, int y);

intptr_t frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void frame_paint(WINDOW* window, int width, int height);
