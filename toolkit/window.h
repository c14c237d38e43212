#pragma once
// The window toolkit core: the WINDOW record every window class extends, the
// class registry, the program-wide message numbers, layout rectangles, pointer
// records, timers, properties, the window system's global state and the whole
// window API.
//
// Every function that takes a WINDOW* first checks that it is a live tracked
// block with tag "_WND" (and a PointerRecord* a live "_CUR" block); on a dead
// handle it does nothing and returns 0 / null. Callers test liveness again
// after any call that may have destroyed a window (window_is_class(w, 0)).
//
// Everything here runs on the GUI thread; nothing locks.
//
// Ownership of the implementation inside toolkit/:
//   window.cpp, layout.cpp, dispatch.cpp, property.cpp, window_api.cpp,
//   tooltip.cpp        - everything declared here unless noted
//   pointer.cpp        - the functions in the "Pointer tracking" block below
//   gesture.h/.cpp     - GestureTracker and gesture_* (own header)
//   layout_xml.h/.cpp  - window_layout_apply, window_xml_* (own header)
//   sibling_index.cpp, rect_cutter.cpp - internal speed-ups of the walks over
//                        many siblings and of the background cuts
//                        (toolkit_internal.h)

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "platform/render/renderer.h"

struct NATIVEWINDOW;
struct ResourceRecord;  // a counted font resource (platform resource manager)
struct WINDOW;
struct PointerRecord;
struct PointerList;
struct WindowTimer;
struct TimerList;
struct PROPERTY;
struct PROPERTYLIST;

constexpr uint32_t TAG_WINDOW = make_tag("_WND");
constexpr uint32_t TAG_POINTER = make_tag("_CUR");

// ---------------------------------------------------------------------------
// Messages. One numbering for the toolkit, the platform events and every
// window class of both programs.

enum : int {
    MSG_CREATE = 1,
    MSG_DESTROY = 2,
    // Not sent by the toolkit core; interface pages answer it as MSG_SIZE,
    // control kinds pass it on.
    MSG_RELAYOUT = 3,
    MSG_SIZE = 4,
    MSG_SETTEXT = 5,
    MSG_GETTEXT = 6,
    MSG_FOCUS = 7,
    MSG_HOVER = 8,
    MSG_FOCUS_TICK = 9,
    MSG_TIMER = 10,
    MSG_SETFONT = 11,
    MSG_CLOSE = 13,
    MSG_MENU_COMMAND = 14,
    MSG_SHOW = 15,
    MSG_PROC_SET = 16,
    MSG_XML_READ = 26,
    MSG_XML_WRITE = 27,
    MSG_XML_CHILD = 28,
    MSG_XML_WRITE_CHILDREN = 29,
    MSG_POINTER_MOVE = 32,
    MSG_POINTER_DOWN = 33,
    MSG_POINTER_DOUBLE = 34,
    MSG_POINTER_DOWN_QUICK = 35,
    MSG_POINTER_UP = 36,
    MSG_MIDDLE_DOWN = 37,
    MSG_MIDDLE_UP = 38,
    MSG_SECONDARY_DOWN = 39,
    MSG_SECONDARY_UP = 40,
    MSG_WHEEL_BACK = 41,
    MSG_WHEEL_FORWARD = 42,
    MSG_WHEEL_LEFT = 43,
    MSG_WHEEL_RIGHT = 44,
    MSG_POINTER_ENTER = 45,
    MSG_POINTER_LEAVE = 46,
    MSG_HITTEST = 47,
    MSG_KEYDOWN = 48,
    MSG_KEYUP = 49,
    MSG_CHAR = 50,
    MSG_SETHINT = 64,
    MSG_GETHINT = 65,
    NOTIFY_EDIT_CHANGE = 256,
    NOTIFY_EDIT_CARET = 257,
    NOTIFY_ITEM_DELETE = 304,
    NOTIFY_SELECT = 305,
    NOTIFY_ITEM_ACTIVATE = 306,
    NOTIFY_CHECK = 307,
    NOTIFY_ITEM_MENU = 308,
    NOTIFY_ITEM_DRAG = 309,
    NOTIFY_DRAG_OVER_ITEM = 310,
    NOTIFY_DRAG_LEAVE_ITEM = 311,
    NOTIFY_DROP_ON_ITEM = 312,
    NOTIFY_CLICK = 320,
    NOTIFY_COLOUR = 336,
    NOTIFY_EDIT_FOCUS = 352,
    NOTIFY_OBJECT_CHANGED = 353,
    NOTIFY_COLOUR_DONE = 354,
    MSG_SCROLL_X = 368,
    MSG_SCROLL_LINE_LEFT = 369,
    MSG_SCROLL_LINE_RIGHT = 370,
    MSG_SCROLL_Y = 371,
    MSG_SCROLL_LINE_UP = 372,
    MSG_SCROLL_LINE_DOWN = 373,
    NOTIFY_CHILD_MOVED = 384,
    MSG_COPYDATA = 512,
    MSG_DROPFILE = 513,
    MSG_DRAG_ENTER = 768,
    MSG_DRAG_OVER = 769,
    MSG_DRAG_LEAVE = 770,
    MSG_DROP = 771,
    MSG_NATIVE_CLOSE = 1025,
    MSG_GESTURE_DRAG = 1536,
    MSG_GESTURE_MOVE = 1537,
    MSG_GESTURE_TAP = 1538,
    MSG_GESTURE_PINCH_BEGIN = 1539,
    MSG_GESTURE_PINCH = 1540,
    MSG_GESTURE_PINCH_END = 1541,
    MSG_GESTURE_ROTATE_BEGIN = 1542,
    MSG_GESTURE_ROTATE = 1543,
    MSG_GESTURE_ROTATE_END = 1544,
    // 1545-1550: answered by the surface runtime's gesture kind, never sent.
    MSG_GESTURE_CONTACT_DOWN = 1551,
    MSG_GESTURE_CONTACT_UP = 1552,
};

// Platform event numbers accepted by gui_post_event beyond the message
// numbers above (same numbering).
enum : int {
    EVENT_WINDOW_RECT = 4,
    EVENT_APP_FOCUS = 7,
};

// ---------------------------------------------------------------------------
// Window flags.

enum : uint32_t {
    WF_VISIBLE = 0x1,
    WF_DISABLED = 0x2,
    WF_TRANSPARENT = 0x4,
    WF_ALIGN_MASK = 0xF0,
    WF_HSCROLL = 0x100,
    WF_VSCROLL = 0x200,
    WF_NO_TAB_FOCUS = 0x400,
    WF_ID_SCOPE = 0x800,
    WF_TABBAR = 0x1000,
    WF_DESTROYING = 0x40000,
    WF_MODAL = 0x400000,
    WF_DIRTY = 0x800000,
    // Beside WF_DIRTY: only something inside the window changed, not what
    // the window itself shows; a frame draws the changed windows' areas.
    WF_DIRTY_INSIDE = 0x1000000,
};

// Layout flags.
enum : int32_t {
    LAYOUT_X_PERCENT = 0x4,
    LAYOUT_W_PERCENT = 0x8,
    LAYOUT_Y_PERCENT = 0x40,
    LAYOUT_H_PERCENT = 0x80,
    LAYOUT_H_MASK = 0x3,
    LAYOUT_LEFT = 0x0,
    LAYOUT_RIGHT = 0x1,
    LAYOUT_HCENTER = 0x2,
    LAYOUT_HSTRETCH = 0x3,
    LAYOUT_V_MASK = 0x30,
    LAYOUT_TOP = 0x00,
    LAYOUT_BOTTOM = 0x10,
    LAYOUT_VCENTER = 0x20,
    LAYOUT_VSTRETCH = 0x30,
    LAYOUT_FILL = 0x33,
};

constexpr int32_t LAYOUT_MAX = 2147483647;

// x, y, width, height; layout-compatible with int[4].
struct WindowRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct LayoutRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t min_width = 0, min_height = 0;
    int32_t max_width = LAYOUT_MAX, max_height = LAYOUT_MAX;
    int32_t flags = 0;

    void init(int32_t x_, int32_t y_, int32_t w_, int32_t h_, int32_t flags_) {
        x = x_;
        y = y_;
        width = w_;
        height = h_;
        min_width = min_height = 0;
        max_width = max_height = LAYOUT_MAX;
        flags = flags_;
    }
    static LayoutRect make(int32_t x_, int32_t y_, int32_t w_, int32_t h_, int32_t flags_ = 0) {
        LayoutRect r;
        r.init(x_, y_, w_, h_, flags_);
        return r;
    }
};

// ---------------------------------------------------------------------------
// Pointer records ("_CUR" tracked blocks). A record lives in exactly one
// PointerList: the pool, the list of pointers over no window, or the pointer
// list of the window it is over / captured by.

enum : uint32_t {
    PF_PRIMARY = 0x1,
    PF_MIDDLE = 0x2,
    PF_SECONDARY = 0x4,
    PF_NOT_TRACKED = 0x2000,
    PF_CAPTURED = 0x4000,
    PF_INSIDE = 0x8000,
    // The press that closed a pop-up: it and whatever the pointer does until
    // a button is released reach no window (popup_press_outside).
    PF_DISMISSING = 0x10000,
};

// Buttons argument of pointer_set_buttons / pointer_create.
enum : int {
    POINTER_BUTTON_PRIMARY = 0x1,
    POINTER_BUTTON_MIDDLE = 0x2,
    POINTER_BUTTON_SECONDARY = 0x4,
    POINTER_BUTTON_DOUBLE = 0x8,
};

struct PointerContact {
    float matrix[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    uint8_t flags = 0;
};

struct PointerRecord : element<PointerList, PointerRecord> {
    WINDOW* window = nullptr;
    uint32_t flags = 0;
    int32_t x = 0, y = 0;
    int32_t prev_x = 0, prev_y = 0;
    uintptr_t user = 0;
    uintptr_t data = 0;
    int32_t cursor = 0;
    int32_t kind = 0;
    PointerContact contacts[4];
};

struct PointerList : list<PointerList, PointerRecord> {};

// ---------------------------------------------------------------------------
// Timers: one per window at most, in the global timer list.

struct WindowTimer : element<TimerList, WindowTimer> {
    WINDOW* window = nullptr;
    uint32_t last_fired = 0;  // ms
    uint32_t interval = 0;    // ms
    uint32_t frame_stamp = 0;
};

struct TimerList : list<TimerList, WindowTimer> {
    bool changed = false;
};

// ---------------------------------------------------------------------------
// Properties: named data words on a window (names cut at 15 characters,
// compared byte-wise). Nodes are untagged tracked blocks.

struct PROPERTY : bs_cstring<16, PROPERTYLIST, PROPERTY> {
    uintptr_t data = 0;

    PROPERTY() = default;
    explicit PROPERTY(const char* name) : bs_cstring<16, PROPERTYLIST, PROPERTY>(name) {}
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);
};

struct PROPERTYLIST : bs_stringlist<PROPERTYLIST, PROPERTY> {
    PROPERTYLIST() = default;
    ~PROPERTYLIST() { delete_all(); }
};

// ---------------------------------------------------------------------------
// The WINDOW record.

using WindowProc = intptr_t (*)(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
using WindowPaint = void (*)(WINDOW* window, int width, int height);
using WindowFactory = WINDOW* (*)();
using WindowDestroy = void (*)(WINDOW* window);

// Children: the list base (first is drawn first, at the bottom). Siblings:
// the element base; `owner` is the parent (the root for a top-level window).
struct WINDOW : list<WINDOW, WINDOW>, element<WINDOW, WINDOW> {
    WINDOW* klass = nullptr;  // the class prototype; null for a plain window
    uint32_t flags = 0;       // WF_*; on a prototype: the class tag
    WindowRect rect;          // relative to the parent's client area, unscrolled
    LayoutRect layout;
    WindowRect client;  // relative to the window's top-left corner
    LayoutRect client_layout;
    int32_t scroll_x = 0, scroll_y = 0;
    int32_t content_width = 0, content_height = 0;
    int32_t abs_x = 0, abs_y = 0;  // top-left in root coordinates
    uint8_t scrollbar_size = 0;
    uint8_t scrollbar_part = 0;
    uint16_t scrollbar_grab = 0;
    PROPERTYLIST properties;
    PointerList pointers;
    WindowTimer* timer = nullptr;
    uint32_t id = 0;
    int32_t group = 0;
    ResourceRecord* font = nullptr;  // counted reference
    COLOR text_colour = 0;
    // Never the same for two windows of a run (0: the root), where an address
    // comes back once its window is freed. Beside the colour it takes what
    // was padding, so a control's record costs the budget what it did.
    uint32_t serial = 0;
    uintptr_t user[4] = {0, 0, 0, 0};
    NATIVEWINDOW* native = nullptr;
    cstring<64> text;
    cstring<256> hint;
    WindowFactory factory;
    WindowDestroy destroy_proc;
    WindowProc proc;
    WindowPaint paint;
    WindowPaint overlay = nullptr;

    WINDOW();
    // Virtual so that a class's destroy procedure (or the default one) frees
    // the members of derived records through a WINDOW pointer.
    virtual ~WINDOW();
    // Marks the window dirty (window_invalidate); the surface runtime's
    // objects override it.
    virtual void invalidate();

    WINDOW* parent() const { return owner; }
};

// Widget classes derive from this (it adds nothing).
struct CONTROLWINDOW : WINDOW {};

// A registered class is a prototype WINDOW (usually static): its text is the
// class name, its flags word the tag, its procedure words the class's.
using WindowClass = WINDOW;

// What MSG_CREATE receives in p1.
struct WindowCreateInfo {
    const string* text = nullptr;  // never null when sent
    LayoutRect layout;
    WINDOW* parent = nullptr;  // null: the root
    uint32_t id = 0;
};

// The plain-window procedures (defaults of every WINDOW).
WINDOW* window_plain_factory();
void window_plain_destroy(WINDOW* window);
intptr_t window_plain_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void window_plain_paint(WINDOW* window, int width, int height);

// Factory and destroy procedure for a class record T (derived from WINDOW):
// a zero-filled "_WND" block of sizeof(T), constructed.
template <class T>
WINDOW* window_factory_of();

// ---------------------------------------------------------------------------
// Classes, creation, destruction, delivery.

// A zero-filled "_WND" block; null on failure.
void* window_alloc(size_t size);
void window_free(void* window);
// Clears the texts, frees pointer records still listed, deletes the
// properties, unlinks the window from its parent and detaches its children.
void window_free_members(WINDOW* window);

// Fills a prototype: name (text), procedures (null keeps the plain default).
void window_class_init(WindowClass* prototype, const char* name, WindowFactory factory, WindowDestroy destroy,
                       WindowProc proc, WindowPaint paint);
// Stores the tag in the prototype's flags and puts it first in the class
// list; 1, or 0 for a null prototype.
int window_register_class(WindowClass* prototype, uint32_t tag);
// The class for a name (case-insensitive, first 15 characters, newest
// first); null when none.
WindowClass* window_find_class(const char* name);

WINDOW* window_create(const char* class_name, const char* text, int x, int y, int width, int height, int min_width,
                      int min_height, int max_width, int max_height, int layout_flags, WINDOW* parent, uint32_t id);
WINDOW* window_create_v(const char* class_name, const string& text, const LayoutRect& layout, WINDOW* parent,
                        uint32_t id);
intptr_t window_destroy(WINDOW* window);
int window_destroy_children(WINDOW* window);

intptr_t window_send_message(WINDOW* window, int message, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0);
intptr_t window_call_class_proc(WINDOW* window, int message, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0);
void window_call_class_paint(WINDOW* window, int width, int height);
// A live window and, for a non-zero tag, of a class with that tag.
bool window_is_class(const WINDOW* window, uint32_t tag);
// The window when live and class-less or of that tag; else null.
WINDOW* window_check_class(WINDOW* window, uint32_t tag);
// Liveness only (same as window_is_class(window, 0)); asked on every message
// and handle, so straight to the allocator's check.
inline bool window_is_live(const WINDOW* window) { return mem_is_tagged(window, TAG_WINDOW); }

// ---------------------------------------------------------------------------
// Layout rectangles and scrolling.

void layout_resolve(WindowRect* out, const LayoutRect& layout, const WindowRect& reference);
// 1 changed and laid out, 0 unchanged, -1 the window died.
int window_apply_rect(WINDOW* window, const WindowRect& rect);
int window_layout_children(WINDOW* window, const WindowRect& client);
void window_update_origin(WINDOW* window);
bool window_update_scrollbars(WINDOW* window);
int window_set_layout(WINDOW* window, int x, int y, int width, int height, int flags);
int window_set_client_rect(WINDOW* window, int x, int y, int width, int height);
int window_set_client_layout(WINDOW* window, int x, int y, int width, int height, int flags);
int window_move(WINDOW* window, int x, int y, int quiet = 0);
int window_set_size(WINDOW* window, int width, int height, int quiet = 0);
int window_center(WINDOW* window);

int window_set_scroll_pos(WINDOW* window, int x, int y);
int window_set_scroll_x(WINDOW* window, int x);
int window_set_scroll_y(WINDOW* window, int y);
int window_set_content_size(WINDOW* window, int width, int height);
int window_get_scroll_pos(WINDOW* window, int* x, int* y);
// Scrolls a parent that scrolls up and down so that the child shows whole
// (its top, when it is taller than the view); 1 when the view moved.
int window_scroll_into_view(WINDOW* child);
// out: scroll x, scroll y, content width, content height.
int window_get_scroll_info(WINDOW* window, int* out4);
int window_get_view_width(WINDOW* window);
int window_get_view_height(WINDOW* window);
int window_get_children_bounds(WINDOW* window, WindowRect* out);
void window_get_children_bounds_raw(WINDOW* window, WindowRect* out);
int window_set_scrollbar_size(WINDOW* window, int thickness);
int window_get_scrollbar_size(WINDOW* window);
int window_set_scrollbar_state(WINDOW* window, int part, int grab);
int window_get_scrollbar_part(WINDOW* window);
int window_get_scrollbar_grab(WINDOW* window);

// ---------------------------------------------------------------------------
// The window system: start, frame, events, focus, modal loops, timers,
// redraw.

using ModalHook = intptr_t (*)(WINDOW* window, intptr_t value);
using ModalStep = int (*)(WINDOW* window, intptr_t user);
using MainLoopStep = bool (*)();

// The global state of the window system (GUI thread only). Read by the
// pointer tracking and the layout reader; others use the functions.
struct WindowSystemState {
    WINDOW* root = nullptr;
    PointerRecord* mouse = nullptr;
    WINDOW* focus = nullptr;
    WINDOW* previous_focus = nullptr;
    // Where the keyboard goes once the focus window was destroyed: the
    // nearest of its parents that stays (tk_settle_focus hands it over).
    WINDOW* focus_heir = nullptr;
    WINDOW* key_target = nullptr;
    WINDOW* hovered = nullptr;
    WINDOW* modal = nullptr;
    intptr_t modal_result = 0;
    ModalHook modal_hook = nullptr;
    intptr_t modal_hook_value = 0;
    WINDOW* highlighted = nullptr;
    // tooltips
    bool hints_enabled = false;
    bool hint_pending = false;
    bool hint_closed_once = false;
    uint32_t hint_request_time = 0;
    uint32_t hint_closed_time = 0;
    WINDOW* hint_window = nullptr;
    WINDOW* hint_owner = nullptr;
    // fonts and the frame-rate overlay
    ResourceRecord* default_font = nullptr;
    ResourceRecord* fps_font = nullptr;
    bool fps_shown = false;
    float fps_last = 0.0f;
    // times (ms)
    uint32_t last_focus_tick = 0;
    uint32_t last_pointer_time = 0;
    // redraw and timers
    bool redraw = false;
    int invalidate_mode = 0;
    uint32_t frame_counter = 0;
    TimerList timers;
    // pointers
    PointerList pool;
    PointerList no_window;
    uint32_t mouse_buttons = 0;
    // the layout reader's group table
    int32_t group_table[256] = {};
};
WindowSystemState& window_state();

int window_system_start();
void window_system_frame(int force);
void window_system_tick();
void window_system_stop();
// Milliseconds until the window system has something to do by itself (a
// timer, the focus tick, a tooltip's delay); 0 while a frame is wanted: a
// redraw is due, a modal loop runs, a button is held, or the test link is
// open. INT_MAX when nothing is due.
int window_system_idle_ms();
// Installs window_system_start/stop/frame and gui_post_event into the
// platform shell's hooks.
void window_system_install_hooks();

intptr_t gui_post_event(int event, intptr_t p1, intptr_t p2);

// The step modal loops run per turn (default: the shell's main_loop_step).
// Null restores the default. Returns the previous step.
MainLoopStep window_set_main_loop_step(MainLoopStep step);

WINDOW* window_set_focus(WINDOW* window, int cause = 0);
WINDOW* window_get_focus();
WINDOW* window_get_previous_focus();
WINDOW* window_focus_next(WINDOW* container);
WINDOW* window_focus_previous(WINDOW* container);
// Tab and Shift+Tab over a whole panel whose fields sit in nested frames:
// one ring of the focusable windows anywhere below `ring`, in the order of a
// walk that goes down into visible, enabled windows that cannot take the
// focus themselves (a focusable window is one stop; its own children are
// its business). From the focus, or from the first (last) stop when the
// focus is not inside the ring; the stop reached is scrolled into view. The
// new focus, or null when the ring holds no stop.
WINDOW* window_focus_next_in(WINDOW* ring);
WINDOW* window_focus_previous_in(WINDOW* ring);
void window_reset_focus_tick();

// A modal loop gives the keyboard back as it ends: when the box it ran holds
// it (or nothing does), it goes to the window that held it before the box
// took it: that same window, else the window a rebuild made in its place
// (the same id and class at each level below the nearest of its parents that
// stays). Where neither shows, the home the program names (its main view)
// takes it. The home: null for none; returns the previous one.
using FocusHome = WINDOW* (*)();
FocusHome window_set_focus_home(FocusHome home);
// The window that holds the keyboard lets go of it and takes it back (cause
// 1: a field commits what was typed and keeps its caret), or the window a
// rebuild made in its place does, found as a modal loop finds it. The focus
// then.
WINDOW* window_commit_focus();

intptr_t window_run_modal(WINDOW* window, intptr_t reserved = 0, ModalStep step = nullptr, intptr_t user = 0);
int window_end_modal(WINDOW* window, intptr_t value);
WINDOW* window_get_modal();
int window_set_modal(WINDOW* window);
void window_set_modal_hook(ModalHook hook, intptr_t value);
intptr_t window_modal_hook_call(WINDOW* window);
bool window_is_in_modal(WINDOW* window);

int window_set_timer(WINDOW* window, uint32_t interval_ms, int send_now = 0);
int window_kill_timer(WINDOW* window);

int window_invalidate(WINDOW* window);
void window_mark_dirty(WINDOW* window);
// window_mark_dirty on each child.
void window_mark_children_dirty(WINDOW* parent);
void window_set_invalidate_mode(int mode);
void window_show_fps(int on);
int window_get_fps_shown();

// Rectangle lists of {x, y, width, height}.
int dirty_rects_subtract(WindowRect* list, int count, int capacity, const WindowRect& cut);
bool rect_intersect(WindowRect* rect, const WindowRect& clip);
constexpr int DIRTY_RECTS_MAX = 1024;

int window_fill_background(WINDOW* window, int x, int y, int width, int height, COLOR colour);
int window_paint_visible_parts(WINDOW* window, WindowPaint function);
int window_paint_tree(WINDOW* window, WindowRect* unchanged, int count, int capacity, const WindowRect& clip, int force,
                      int origin_x, int origin_y);
int window_paint_now(WINDOW* window);

// ---------------------------------------------------------------------------
// Tree and navigation.

WINDOW* window_get_parent(WINDOW* window);
WINDOW* window_get_child(WINDOW* window, uint32_t id = 0);
WINDOW* window_get_first_sibling(WINDOW* window);
WINDOW* window_get_last_sibling(WINDOW* window);
WINDOW* window_get_next_sibling(WINDOW* window);
WINDOW* window_get_previous_sibling(WINDOW* window);
int window_get_index(WINDOW* window);
int window_insert_after(WINDOW* window, WINDOW* sibling);
int window_insert_before(WINDOW* window, WINDOW* sibling);
int window_bring_to_front(WINDOW* window);
int window_set_parent(WINDOW* window, WINDOW* parent);
// Child lookup used by the layout reader: class name empty/null or naming
// the child's class; then text (non-empty, equal as MSG_GETTEXT gives it)
// with id 0 or equal, or empty text and equal non-zero id.
WINDOW* window_find_child(WINDOW* parent, const char* class_name, const char* text, uint32_t id);
bool window_is_ancestor(WINDOW* window, WINDOW* other);
// Takes a window out of its sibling list without destroying it (the old
// parent is marked dirty); the caller puts it somewhere or destroys it.
void element_unlink(WINDOW* window);

// ---------------------------------------------------------------------------
// Geometry getters.

int window_get_rect(WINDOW* window, WindowRect* out);
int window_get_client_rect(WINDOW* window, WindowRect* out);
int window_get_x(WINDOW* window);
int window_get_y(WINDOW* window);
int window_get_width(WINDOW* window);
int window_get_height(WINDOW* window);
int window_get_client_width(WINDOW* window);
int window_get_client_height(WINDOW* window);
int window_get_screen_x(WINDOW* window);
int window_get_screen_y(WINDOW* window);

// ---------------------------------------------------------------------------
// Identity, texts and looks.

uint32_t window_get_id(WINDOW* window);
int window_set_id(WINDOW* window, uint32_t id);
int window_find_free_group(WINDOW* window);
// Never null: the MSG_GETTEXT override, else the stored text (copied into
// `out` when given), or an empty string for a dead window.
const string* window_get_text(WINDOW* window, string* out = nullptr);
int window_set_text(WINDOW* window, const string& text);
int window_set_text_str(WINDOW* window, const char* text);
intptr_t window_set_hint(WINDOW* window, const char* text);
intptr_t window_set_hint_str(WINDOW* window, const string& text);
ResourceRecord* window_get_font(WINDOW* window);
intptr_t window_set_font(WINDOW* window, ResourceRecord* font);
ResourceRecord* window_get_default_font();
ResourceRecord* window_set_default_font(ResourceRecord* font);
COLOR window_get_text_colour(WINDOW* window);
int window_set_text_colour(WINDOW* window, COLOR colour);
int window_set_align(WINDOW* window, uint32_t bits);
uintptr_t window_get_user(WINDOW* window, int index);
int window_set_user(WINDOW* window, int index, uintptr_t value);
int window_get_users(WINDOW* window, int first, uintptr_t* words, int count);
int window_set_users(WINDOW* window, int first, const uintptr_t* words, int count);

// ---------------------------------------------------------------------------
// Flags and visibility.

uint32_t window_get_flags(WINDOW* window);
bool window_is_visible(WINDOW* window);
bool window_is_enabled(WINDOW* window);
bool window_is_transparent(WINDOW* window);
bool window_is_id_scope(WINDOW* window);
bool window_has_tabbar(WINDOW* window);
int window_show(WINDOW* window, int on, int hide_siblings = 0);
int window_show_children(WINDOW* window, int on);
int window_enable(WINDOW* window, int on);
int window_enable_children(WINDOW* window, int on);
int window_set_transparent(WINDOW* window, int on);
uint32_t window_set_id_scope(WINDOW* window, int on);
int window_set_tabbar(WINDOW* window, int on);
int window_set_no_tab_focus(WINDOW* window);
int window_minimize(WINDOW* window);
WINDOW* window_set_highlighted(WINDOW* window);
WINDOW* window_get_highlighted();
WINDOW* window_get_hovered();

// ---------------------------------------------------------------------------
// Procedures.

WindowProc window_get_proc(WINDOW* window);
WindowPaint window_get_paint(WINDOW* window);
WindowPaint window_get_overlay(WINDOW* window);
intptr_t window_set_proc(WINDOW* window, WindowProc proc, int notify = 0);
int window_set_paint(WINDOW* window, WindowPaint paint);
int window_set_overlay(WINDOW* window, WindowPaint overlay);
int window_set_procs(WINDOW* window, WindowProc proc, WindowPaint paint, int notify = 0);

// ---------------------------------------------------------------------------
// Properties.

int window_set_property(WINDOW* window, const char* name, uintptr_t data);
int property_set(WINDOW* window, const char* name, uintptr_t data);  // no handle check
uintptr_t property_get(WINDOW* window, const char* name);
uintptr_t window_get_property(WINDOW* window, const char* name);  // no handle check

// ---------------------------------------------------------------------------
// Tooltips.

int hint_enable(int on);
WINDOW* hint_show(WINDOW* window, const string& text);
WINDOW* hint_show_str(WINDOW* window, const char* text);
// Called by hover tracking when the first pointer enters a window.
void hint_request();
void hint_show_hovered();
// Destroys a shown tooltip, clears its owner and notes the closing time.
void hint_close();
bool hint_is_enabled();
WINDOW* hint_get_owner();
// The built-in HINT and BKG classes (registered by window_system_start).
WindowClass* hint_class();
WindowClass* bkg_class();

// ---------------------------------------------------------------------------
// Test seam of the widget set's message_box(): while a hook is installed,
// message_box() returns the hook's answer instead of running its dialog.

using MessageBoxHook = int (*)(const char* title, const char* text, int buttons, WINDOW* parent);
// Returns the previous hook; null removes it.
MessageBoxHook message_box_set_hook(MessageBoxHook hook);
MessageBoxHook message_box_get_hook();

// ---------------------------------------------------------------------------
// Pointer accessors (window_api.cpp).

PointerRecord* pointer_get_mouse();
int pointer_get_x(PointerRecord* pointer);
int pointer_get_y(PointerRecord* pointer);
int pointer_get_previous_x(PointerRecord* pointer);
int pointer_get_previous_y(PointerRecord* pointer);
uint32_t pointer_get_flags(PointerRecord* pointer);
uintptr_t pointer_get_user(PointerRecord* pointer);
uintptr_t pointer_get_data(PointerRecord* pointer);
int pointer_get_cursor(PointerRecord* pointer);
WINDOW* pointer_get_window(PointerRecord* pointer);
uintptr_t pointer_set_user(PointerRecord* pointer, uintptr_t value);
uintptr_t pointer_set_data(PointerRecord* pointer, uintptr_t value);
int pointer_set_cursor(PointerRecord* pointer, int shape);
int pointer_set_tracking(PointerRecord* pointer, int on);
PointerRecord* pointer_get_next(PointerRecord* pointer);
PointerRecord* pointer_get_previous(PointerRecord* pointer);
PointerRecord* window_get_first_pointer(WINDOW* window);
PointerRecord* window_get_last_pointer(WINDOW* window);
uint32_t pointer_get_last_time();
void pointer_clear(PointerRecord* pointer);  // no handle check
bool pointer_is_live(const PointerRecord* pointer);

// ---------------------------------------------------------------------------
// Pointer tracking (pointer.cpp).

PointerRecord* pointer_create(int x, int y, int buttons, int kind);
void pointer_destroy(PointerRecord* pointer);
PointerRecord* pointer_alloc(size_t size = sizeof(PointerRecord));
void pointer_record_init(PointerRecord* record);
void window_unlink_pointer(PointerRecord* record);
void pointer_free(PointerRecord* record);
intptr_t pointer_move(PointerRecord* pointer, int x, int y);
intptr_t pointer_set_buttons(PointerRecord* pointer, int buttons);
int pointer_capture(PointerRecord* pointer, WINDOW* window);
int pointer_release(PointerRecord* pointer);
bool pointer_is_captured(PointerRecord* pointer);
int window_release_pointers(WINDOW* window);
bool window_has_capture(WINDOW* window);
// Every pop-up's one rule for the press that closes it (menus, the colour
// picker, lists): true when `message` is a press of any button outside the
// pop-up's rectangle (x, y: where the message says, in the pop-up's
// coordinates). The press is then the pop-up's alone: it, the moves and the
// wheel turns after it and the release that ends it reach no window, as the
// user only meant to close what was open. The caller closes the pop-up and
// answers 1.
bool popup_press_outside(WINDOW* popup, int message, PointerRecord* pointer, int x, int y);
void pointer_update_hover(PointerRecord* pointer);
int pointer_refresh_hover(PointerRecord* pointer);
intptr_t pointer_bubble(WINDOW* window, int message, PointerRecord* pointer, int x, int y);
WINDOW* window_hit_test(WINDOW* window, int x, int y);
WINDOW* window_hit_test_screen(int x, int y);
WINDOW* window_child_at(WINDOW* window, int x, int y);

// ---------------------------------------------------------------------------

template <class T>
WINDOW* window_factory_of() {
    void* block = window_alloc(sizeof(T));
    if (!block)
        return nullptr;
    return new (block) T();
}
