// The toolkit test harness: a headless window system on a fake clock, a
// recording RENDERER, a message trace, an injectable main-loop step for modal
// loops, key-state injection, scripted dialog and message-box answers, and
// helpers that post pointer and key sequences. See tests/README.md.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "toolkit/window.h"

// ---------------------------------------------------------------------------
// Recording RENDERER: installs slots into g_renderer / g_render_backend that
// log what is drawn (positions made absolute in native-window coordinates)
// and accept every native window as a drawing target. Restores the previous
// record on destruction. One may live at a time.

struct DrawCall {
    std::string op;  // "begin", "fill", "glyph", "end", "present", "clip"
    int x = 0, y = 0, w = 0, h = 0;
    COLOR colour = 0;
    NATIVEWINDOW* target = nullptr;
    std::vector<WindowRect> rects;  // present: the unchanged rectangles
};

class RecordingRenderer {
public:
    RecordingRenderer();
    ~RecordingRenderer();
    RecordingRenderer(const RecordingRenderer&) = delete;
    RecordingRenderer& operator=(const RecordingRenderer&) = delete;

    std::vector<DrawCall> calls;
    void clear() { calls.clear(); }
    // Calls of one kind, in order.
    std::vector<DrawCall> of(const std::string& op) const;
    // Colours of the "fill" calls, in order.
    std::vector<COLOR> fill_colours() const;

    static RecordingRenderer* active();

private:
    RENDERER saved_renderer_;
    RenderBackend saved_backend_;
};

// ---------------------------------------------------------------------------
// Message trace: attach() puts a logging procedure in front of a window's own
// (or class) procedure. Each entry reads "<name> <MSG> p1 p2 p3" with the
// message's symbolic name; pointer-valued parameters of the pointer messages
// are written as "ptr". One trace may be active at a time.

struct TraceEntry {
    WINDOW* window;
    std::string name;
    int message;
    intptr_t p1, p2, p3;
};

class MessageTrace {
public:
    MessageTrace();
    ~MessageTrace();
    MessageTrace(const MessageTrace&) = delete;
    MessageTrace& operator=(const MessageTrace&) = delete;

    // Traces the window under `name`. `answer`, when given, is asked first: a
    // value other than nullopt-like kPass is returned without calling the
    // window's procedure.
    static constexpr intptr_t kPass = INTPTR_MIN;
    using Answer = std::function<intptr_t(WINDOW*, int, intptr_t, intptr_t, intptr_t)>;
    void attach(WINDOW* window, const std::string& name, Answer answer = nullptr);

    // Only these messages are logged when the filter is not empty.
    void only(std::initializer_list<int> messages);
    void clear() { entries.clear(); }
    // Entries as text lines (filtered).
    std::vector<std::string> lines() const;
    // "name MSG" only, no parameters.
    std::vector<std::string> names() const;

    std::vector<TraceEntry> entries;

    static std::string message_name(int message);

private:
    static intptr_t trace_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3);
    struct Hooked {
        std::string name;
        WindowProc original;
        Answer answer;
    };
    std::map<WINDOW*, Hooked> hooked_;
    std::vector<int> filter_;
};

// ---------------------------------------------------------------------------
// Injectable main-loop step for modal loops: each turn runs the next queued
// action (then one window_system_frame(0)); the step answers false once the
// queue is empty or after `max_turns` turns, so a loop can never hang a test.

class ModalScript {
public:
    explicit ModalScript(int max_turns = 1000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    // An action for one turn; return false to make the step end the loop.
    void then(std::function<bool()> action);
    // A turn that does nothing but the frame.
    void idle(int turns = 1);
    int turns() const { return turns_; }

private:
    static bool step();
    std::vector<std::function<bool()>> actions_;
    size_t next_ = 0;
    int turns_ = 0;
    int max_turns_;
    MainLoopStep previous_;
};

// ---------------------------------------------------------------------------
// Scripted answers for dialogs (the foundation's scripted queue) and message
// boxes (the toolkit's message-box hook, consulted by message_box()). Outside
// its scope a ToolkitTest fails on any message box (a box nobody answers
// would hang the suite), unless a ModalScript drives the real one.

class ScriptedAnswers {
public:
    ScriptedAnswers();
    ~ScriptedAnswers();
    void dialog(const char* path);  // null answers with cancel
    void message_box(int answer);
    int message_boxes_pending() const;
    // Title and text of every message box shown, in order.
    std::vector<std::pair<std::string, std::string>> shown;

private:
    MessageBoxHook previous_box_hook_ = nullptr;
};

// ---------------------------------------------------------------------------
// Input: events posted to the toolkit's entry (gui_post_event), as the
// platform shell would post them.

namespace input {
intptr_t move(int x, int y);
intptr_t press(int x, int y);
intptr_t release(int x, int y);
intptr_t click(int x, int y);
intptr_t double_click(int x, int y);
intptr_t wheel(int x, int y, bool forward);
// A drag: press at the first point, moves through the rest, release at the last.
void drag(const std::vector<std::pair<int, int>>& points);
intptr_t key_down(int code);
intptr_t key_up(int code);
intptr_t key(int code);  // down and up
intptr_t character(int ch);
void type(const char* text);  // MSG_CHAR per byte
}  // namespace input

// Key-state injection without events (what key_is_down reports); every key is
// released again when the scope ends.
class HeldKeys {
public:
    HeldKeys(std::initializer_list<int> codes);
    ~HeldKeys();
};

// What the fixture's host look-ups resolve names with: dotted texts and
// "localhost" as the system resolves them, any other name as one that does
// not resolve, never asked of the network.
uint32_t loopback_only_resolve(const char* name);

// ---------------------------------------------------------------------------
// The fixture: headless native layer, fake clock, built-in fonts registered,
// window system started with the recording renderer, host look-ups kept on
// this machine (loopback_only_resolve). `frame()` advances the clock and runs
// one frame.

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A top-level window (class-less unless a class name is given).
    WINDOW* top(int x, int y, int w, int h, const char* cls = nullptr, const char* text = "");
    WINDOW* child(WINDOW* parent, int x, int y, int w, int h, uint32_t id = 0, const char* cls = nullptr,
                  const char* text = "", int layout_flags = 0);
    void frame(int advance_ms = 0, int force = 0);

    FakeClock clock{1000000000};
    RecordingRenderer* renderer = nullptr;
};
