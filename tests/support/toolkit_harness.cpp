/*
 * Lets toolkit tests run with no screen or user: draw slots, window procedures, the modal-loop
 * step and the message-box hook are swapped for versions that log or answer from a script. Those
 * are plain functions without a context argument, so each helper publishes itself through a
 * file-level pointer, which its destructor clears if it still points there. The fixture installs
 * the recorder and a failing box hook before the window system starts and takes them down after it
 * stops. Tests then post events, run frames and read back the logged draws, messages and boxes.
 */
#include "toolkit_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "foundation/key_state.h"
#include "foundation/net/socket.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/xml.h"
#include "host/native.h"
#include "platform/builtin_register.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "toolkit/widgets/widgets.h"

// ---------------------------------------------------------------------------
// RecordingRenderer

namespace {

// The recorder the slots below write to; while it is null, their calls are dropped.
RecordingRenderer* g_recorder = nullptr;

void log_call(DrawCall c) {
    if (g_recorder)
        g_recorder->calls.push_back(std::move(c));
}

// Callers pass positions relative to the current drawing origin, so the origin is added here: with
// origin_x 100, a fill at x 5 is logged at 105. Width and height stay as given.
void rec_fill(int x, int y, int w, int h, COLOR colour) {
    DrawCall c;
    c.op = "fill";
    c.x = x + g_renderer.origin_x;
    c.y = y + g_renderer.origin_y;
    c.w = w;
    c.h = h;
    c.colour = colour;
    log_call(c);
}

// Clears are logged under "fill" too, so of("fill") and fill_colours() include them in drawing
// order.
void rec_clear(int x, int y, int w, int h, COLOR colour) { rec_fill(x, y, w, h, colour); }

// The w field carries the character code, not a width, and h stays 0; tests that read back text
// take it from w.
int rec_glyph(int x, int y, const FONTDATA*, int ch, COLOR colour) {
    DrawCall c;
    c.op = "glyph";
    c.x = x + g_renderer.origin_x;
    c.y = y + g_renderer.origin_y;
    c.w = ch;
    c.colour = colour;
    log_call(c);
    return 0;
}

bool rec_begin(NATIVEWINDOW* window, int w, int h) {
    DrawCall c;
    c.op = "begin";
    c.w = w;
    c.h = h;
    c.target = window;
    log_call(c);
    return true;
}

void rec_end() {
    DrawCall c;
    c.op = "end";
    log_call(c);
}

// The clean array is flat, four ints per rectangle, and count is in rectangles: the second one (i
// = 1) is read from elements 4 to 7.
void rec_present(NATIVEWINDOW* window, const int* clean, int count) {
    DrawCall c;
    c.op = "present";
    c.target = window;
    for (int i = 0; i < count; i++)
        c.rects.push_back(WindowRect{clean[i * 4], clean[i * 4 + 1], clean[i * 4 + 2], clean[i * 4 + 3]});
    log_call(c);
}

// Clip changes are accepted without an entry, so logged rectangles have the size the caller asked
// for, not the part left after clipping.
void rec_set_clip(int, int, int, int) {}

}  // namespace

// The initialiser list copies both global records before the body resets them; the other way
// round, the destructor would put back the reset slots. Slots not assigned here stay as
// render_reset_slots leaves them.
RecordingRenderer::RecordingRenderer() : saved_renderer_(g_renderer), saved_backend_(g_render_backend) {
    render_reset_slots();
    g_renderer.fill_rect = rec_fill;
    g_renderer.clear_rect = rec_clear;
    g_renderer.draw_glyph = rec_glyph;
    g_render_backend.begin_window = rec_begin;
    g_render_backend.end_frame = rec_end;
    g_render_backend.present = rec_present;
    g_render_backend.set_clip = rec_set_clip;
    g_recorder = this;
}

// Both records are put back whole, so slot changes made by others while the recorder lived are
// undone as well.
RecordingRenderer::~RecordingRenderer() {
    g_renderer = saved_renderer_;
    g_render_backend = saved_backend_;
    if (g_recorder == this)
        g_recorder = nullptr;
}

RecordingRenderer* RecordingRenderer::active() { return g_recorder; }

// Returns copies, so the result stays usable after clear() or further drawing.
std::vector<DrawCall> RecordingRenderer::of(const std::string& op) const {
    std::vector<DrawCall> out;
    for (const auto& c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<COLOR> RecordingRenderer::fill_colours() const {
    std::vector<COLOR> out;
    for (const auto& c : calls)
        if (c.op == "fill")
            out.push_back(c.colour);
    return out;
}

// ---------------------------------------------------------------------------
// MessageTrace

namespace {
MessageTrace* g_trace = nullptr;
}

MessageTrace::MessageTrace() { g_trace = this; }

// A window may have been destroyed or given another procedure since attach(). The live check comes
// first because reading proc of a destroyed window would touch freed memory; a procedure set later
// by someone else is left in place.
MessageTrace::~MessageTrace() {
    for (auto& [w, h] : hooked_)
        if (window_is_live(w) && w->proc == &MessageTrace::trace_proc)
            w->proc = h.original;
    if (g_trace == this)
        g_trace = nullptr;
}

void MessageTrace::attach(WINDOW* window, const std::string& name, Answer answer) {
    if (!window_is_live(window))
        return;
    // Attaching a window a second time keeps the procedure found the first time. Taking
    // window->proc again would store trace_proc as its own original, and every forwarded message
    // would recurse without end.
    WindowProc original = window->proc == &MessageTrace::trace_proc ? hooked_[window].original : window->proc;
    hooked_[window] = Hooked{name, original, std::move(answer)};
    window->proc = &MessageTrace::trace_proc;
}

void MessageTrace::only(std::initializer_list<int> messages) { filter_.assign(messages); }

// Order for one message: log it, ask the answer, then call the window's original procedure, then
// its class procedure if there was no original. A window with no active trace or no entry in it
// gets 0.
intptr_t MessageTrace::trace_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MessageTrace* t = g_trace;
    if (!t)
        return 0;
    auto it = t->hooked_.find(w);
    if (it == t->hooked_.end())
        return 0;
    // Logged before handling, so messages sent from inside the handler appear after the one that
    // caused them. The filter is not applied here.
    t->entries.push_back(TraceEntry{w, it->second.name, message, p1, p2, p3});
    // Copies: the handler may destroy the window (and the map entry's owner
    // may be re-attached meanwhile).
    Answer answer = it->second.answer;
    WindowProc original = it->second.original;
    if (answer) {
        intptr_t r = answer(w, message, p1, p2, p3);
        if (r != kPass)
            return r;
        // The answer may have destroyed the window before passing; forwarding would then hand a
        // dead window to its procedure.
        if (!window_is_live(w))
            return 0;
    }
    if (original)
        return original(w, message, p1, p2, p3);
    // A null original means the window had no procedure of its own when attached, so its class
    // procedure takes the message as it would untraced.
    if (w->klass && w->klass->proc)
        return w->klass->proc(w, message, p1, p2, p3);
    return 0;
}

// A message without a table entry is written as its decimal number, so a trace line is never left
// without a message.
std::string MessageTrace::message_name(int m) {
    static const std::map<int, const char*> names = {
        {MSG_CREATE, "CREATE"},
        {MSG_DESTROY, "DESTROY"},
        {MSG_SIZE, "SIZE"},
        {MSG_SETTEXT, "SETTEXT"},
        {MSG_GETTEXT, "GETTEXT"},
        {MSG_FOCUS, "FOCUS"},
        {MSG_HOVER, "HOVER"},
        {MSG_FOCUS_TICK, "FOCUS_TICK"},
        {MSG_TIMER, "TIMER"},
        {MSG_SETFONT, "SETFONT"},
        {MSG_CLOSE, "CLOSE"},
        {MSG_MENU_COMMAND, "MENU_COMMAND"},
        {MSG_SHOW, "SHOW"},
        {MSG_PROC_SET, "PROC_SET"},
        {MSG_XML_READ, "XML_READ"},
        {MSG_XML_WRITE, "XML_WRITE"},
        {MSG_XML_CHILD, "XML_CHILD"},
        {MSG_XML_WRITE_CHILDREN, "XML_WRITE_CHILDREN"},
        {MSG_POINTER_MOVE, "MOVE"},
        {MSG_POINTER_DOWN, "DOWN"},
        {MSG_POINTER_DOUBLE, "DOUBLE"},
        {MSG_POINTER_DOWN_QUICK, "DOWN_QUICK"},
        {MSG_POINTER_UP, "UP"},
        {MSG_MIDDLE_DOWN, "MIDDLE_DOWN"},
        {MSG_MIDDLE_UP, "MIDDLE_UP"},
        {MSG_SECONDARY_DOWN, "SECONDARY_DOWN"},
        {MSG_SECONDARY_UP, "SECONDARY_UP"},
        {MSG_WHEEL_BACK, "WHEEL_BACK"},
        {MSG_WHEEL_FORWARD, "WHEEL_FORWARD"},
        {MSG_POINTER_ENTER, "ENTER"},
        {MSG_POINTER_LEAVE, "LEAVE"},
        {MSG_HITTEST, "HITTEST"},
        {MSG_KEYDOWN, "KEYDOWN"},
        {MSG_KEYUP, "KEYUP"},
        {MSG_CHAR, "CHAR"},
        {MSG_SETHINT, "SETHINT"},
        {MSG_GETHINT, "GETHINT"},
        {MSG_SCROLL_X, "SCROLL_X"},
        {MSG_SCROLL_Y, "SCROLL_Y"},
        {NOTIFY_CHILD_MOVED, "CHILD_MOVED"},
        {MSG_COPYDATA, "COPYDATA"},
        {MSG_DROPFILE, "DROPFILE"},
        {MSG_NATIVE_CLOSE, "NATIVE_CLOSE"},
        {NOTIFY_CLICK, "CLICK"},
        {NOTIFY_SELECT, "SELECT"},
        {NOTIFY_CHECK, "CHECK"},
        {NOTIFY_EDIT_CHANGE, "EDIT_CHANGE"},
        {NOTIFY_OBJECT_CHANGED, "OBJECT_CHANGED"},
        {MSG_DRAG_ENTER, "DRAG_ENTER"},
        {MSG_DRAG_OVER, "DRAG_OVER"},
        {MSG_DRAG_LEAVE, "DRAG_LEAVE"},
        {MSG_DROP, "DROP"},
    };
    auto it = names.find(m);
    return it != names.end() ? it->second : std::to_string(m);
}

namespace {

// Picks the messages whose p1 lines() writes as "ptr"; both ranges include their end values.
bool pointer_message(int m) { return (m >= MSG_POINTER_MOVE && m <= MSG_POINTER_LEAVE) || (m >= 1536 && m <= 1552); }

}  // namespace

// Filtering happens on reading: only() also affects entries logged before it was called, and
// changing the filter brings hidden ones back.
std::vector<std::string> MessageTrace::lines() const {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!filter_.empty() && std::find(filter_.begin(), filter_.end(), e.message) == filter_.end())
            continue;
        // Addresses differ from run to run, so a fixed word stands in for p1 here and expected
        // lines can be compared as plain text.
        std::string p1 = pointer_message(e.message) || e.message == MSG_SIZE || e.message == MSG_CREATE
                             ? "ptr"
                             : std::to_string(e.p1);
        out.push_back(e.name + " " + message_name(e.message) + " " + p1 + " " + std::to_string(e.p2) + " " +
                      std::to_string(e.p3));
    }
    return out;
}

std::vector<std::string> MessageTrace::names() const {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!filter_.empty() && std::find(filter_.begin(), filter_.end(), e.message) == filter_.end())
            continue;
        out.push_back(e.name + " " + message_name(e.message));
    }
    return out;
}

// ---------------------------------------------------------------------------
// ModalScript

namespace {
ModalScript* g_script = nullptr;
}

// Takes over the main-loop step at once; actions queued later with then() or idle() are picked up
// by whichever modal loop runs next.
ModalScript::ModalScript(int max_turns) : max_turns_(max_turns) {
    g_script = this;
    previous_ = window_set_main_loop_step(&ModalScript::step);
}

ModalScript::~ModalScript() {
    window_set_main_loop_step(nullptr);
    if (g_script == this)
        g_script = nullptr;
}

void ModalScript::then(std::function<bool()> action) { actions_.push_back(std::move(action)); }

// Each idle turn is an ordinary queued action, so idle(3) uses three turns of the max_turns
// budget.
void ModalScript::idle(int turns) {
    for (int i = 0; i < turns; i++)
        actions_.push_back([] { return true; });
}

// One turn of a modal loop. The frame runs after the action even when the action answered false,
// so its effects are processed before the loop is told to end.
bool ModalScript::step() {
    ModalScript* s = g_script;
    if (!s || s->next_ >= s->actions_.size() || s->turns_ >= s->max_turns_)
        return false;
    s->turns_++;
    // The action is copied out because it may call then(), which can reallocate the vector under a
    // running function. The index and turn count move on first, so a modal loop opened inside the
    // action continues with the next entry instead of repeating this one.
    std::function<bool()> action = s->actions_[s->next_++];
    bool go_on = action();
    window_system_frame(0);
    return go_on;
}

// ---------------------------------------------------------------------------
// ScriptedAnswers

namespace {
std::deque<int> g_box_answers;
ScriptedAnswers* g_answers = nullptr;

// The box is recorded even when no answer is queued; it then answers 0. Null title or text is
// stored as an empty string, since a std::string cannot be built from null.
int scripted_box(const char* title, const char* text, int, WINDOW*) {
    if (g_answers)
        g_answers->shown.emplace_back(title ? title : "", text ? text : "");
    if (g_box_answers.empty())
        return 0;
    int a = g_box_answers.front();
    g_box_answers.pop_front();
    return a;
}

// A message box no test asked for. Without a scripted main loop its modal
// loop would wait for a click forever and hang the whole suite: it fails the
// test instead, naming the box, and answers 0. Under a ModalScript the real
// box is shown (the script's turns bound its loop).
int unexpected_box(const char* title, const char* text, int buttons, WINDOW* parent) {
    if (g_script) {
        // message_box() consults the hook, so with this function still installed the call would
        // come straight back here. The hook is put back once the real box has closed.
        MessageBoxHook self = message_box_set_hook(nullptr);
        int answer = message_box(title, text, buttons, parent);
        message_box_set_hook(self);
        return answer;
    }
    ADD_FAILURE() << "unexpected message box \"" << (title ? title : "") << "\": " << (text ? text : "");
    return 0;
}
}  // namespace

// Leftover answers are dropped before the hook goes in, so a test starts with empty queues. Inside
// a ToolkitTest the saved hook is normally unexpected_box, which makes boxes fail again once this
// scope ends.
ScriptedAnswers::ScriptedAnswers() {
    g_answers = this;
    g_box_answers.clear();
    dialog_script_clear();
    dialog_set_hook(nullptr);
    previous_box_hook_ = message_box_set_hook(scripted_box);
}

ScriptedAnswers::~ScriptedAnswers() {
    message_box_set_hook(previous_box_hook_);
    dialog_script_clear();
    g_box_answers.clear();
    if (g_answers == this)
        g_answers = nullptr;
}

void ScriptedAnswers::dialog(const char* path) { dialog_script_push(path); }
void ScriptedAnswers::message_box(int answer) { g_box_answers.push_back(answer); }
int ScriptedAnswers::message_boxes_pending() const { return int(g_box_answers.size()); }

// ---------------------------------------------------------------------------
// Input

namespace input {
intptr_t move(int x, int y) { return gui_post_event(MSG_POINTER_MOVE, x, y); }
intptr_t press(int x, int y) { return gui_post_event(MSG_POINTER_DOWN, x, y); }
intptr_t release(int x, int y) { return gui_post_event(MSG_POINTER_UP, x, y); }
// Returns the result of the release; the result of the press is dropped.
intptr_t click(int x, int y) {
    press(x, y);
    return release(x, y);
}
// Posts DOWN, UP, DOUBLE, UP: the second press arrives as DOUBLE in place of another DOWN.
intptr_t double_click(int x, int y) {
    click(x, y);
    gui_post_event(MSG_POINTER_DOUBLE, x, y);
    return release(x, y);
}
intptr_t wheel(int x, int y, bool forward) {
    return gui_post_event(forward ? MSG_WHEEL_FORWARD : MSG_WHEEL_BACK, x, y);
}
// With points A, B, C this posts down at A, moves to B and C, then up at C. A single point gives a
// press and release with no move, and an empty list posts nothing.
void drag(const std::vector<std::pair<int, int>>& points) {
    if (points.empty())
        return;
    press(points.front().first, points.front().second);
    for (size_t i = 1; i < points.size(); i++)
        move(points[i].first, points[i].second);
    release(points.back().first, points.back().second);
}
intptr_t key_down(int code) { return gui_post_event(MSG_KEYDOWN, code, 0); }
intptr_t key_up(int code) { return gui_post_event(MSG_KEYUP, code, 0); }
// Returns what the key-down gave, unlike click(), which returns the result of its last event.
intptr_t key(int code) {
    intptr_t r = key_down(code);
    key_up(code);
    return r;
}
// Only the low byte is sent: 0x141 arrives as 0x41.
intptr_t character(int ch) { return gui_post_event(MSG_CHAR, ch & 0xFF, 0); }
// Null text posts nothing. A character of two UTF-8 bytes arrives as two messages, one per byte.
void type(const char* text) {
    for (const char* p = text; p && *p; p++)
        character(uint8_t(*p));
}
}  // namespace input

HeldKeys::HeldKeys(std::initializer_list<int> codes) {
    for (int c : codes)
        key_state_set(c, 1);
}

// Clears the whole key state, not just the codes given, so when scopes are nested the end of the
// inner one also releases the outer one's keys.
HeldKeys::~HeldKeys() { key_state_clear_all(); }

// ---------------------------------------------------------------------------
// ToolkitTest

uint32_t loopback_only_resolve(const char* name) {
    if (!name)
        return 0;
    return std::strcmp(name, "localhost") == 0 ? os_resolve_host(name) : parse_ipv4(name);
}

// Resets process-wide state an earlier test may have changed, then starts the window system. The
// recorder and the box hook are in place before the start, so drawing or boxes during start-up
// already reach them.
void ToolkitTest::SetUp() {
    os_async_query_set_resolver(loopback_only_resolve);
    ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
    shell_state_reset();
    shell_hooks() = ShellHooks{};
    display_set_dpi_scale(1.0f);
    key_state_clear_all();
    builtin_data_register();
    renderer = new RecordingRenderer();
    window_set_main_loop_step(nullptr);
    message_box_set_hook(unexpected_box);
    ASSERT_EQ(window_system_start(), 1);
    window_system_frame(0);
    // Drops what start-up and the first frame drew, so a test's log begins with its own drawing.
    renderer->clear();
}

// GoogleTest runs this even when an assertion in SetUp failed, so renderer may still be null here;
// deleting null does nothing.
void ToolkitTest::TearDown() {
    os_async_query_set_resolver(nullptr);
    message_box_set_hook(nullptr);
    // Stopped while the recorder is still installed, so anything drawn on the way down meets its
    // slots and not the restored ones.
    window_system_stop();
    hint_enable(0);
    window_set_modal_hook(nullptr, 0);
    window_set_invalidate_mode(0);
    window_show_fps(0);
    delete renderer;
    renderer = nullptr;
    key_state_clear_all();
    // Asks for the main window afresh on each pass, so the loop ends only when no native window is
    // left to report.
    while (NATIVEWINDOW* w = native_window_main())
        native_window_destroy(w);
    shell_hooks() = ShellHooks{};
    // As the program does: no look-up of the test may wake the host as it stops.
    os_async_query_cancel_all();
    // Last, because the steps above still destroy native windows and cancel look-ups that depend
    // on the host.
    host_native_shutdown();
}

WINDOW* ToolkitTest::top(int x, int y, int w, int h, const char* cls, const char* text) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
}

WINDOW* ToolkitTest::child(WINDOW* parent, int x, int y, int w, int h, uint32_t id, const char* cls, const char* text,
                           int layout_flags) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, layout_flags, parent, id);
}

// The clock moves first, so the frame already sees the new time; with the default 0 it runs at the
// same instant as the last one.
void ToolkitTest::frame(int advance_ms, int force) {
    clock.advance_ms(advance_ms);
    window_system_frame(force);
}
