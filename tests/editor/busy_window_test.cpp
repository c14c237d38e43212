#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/kind.h"
#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/main_frame.h"
#include "editor/preview_stand_in.h"
#include "editor/project_files.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "support/big_project.h"
#include "support/file_bytes.h"
#include "support/surface_harness.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/progress.h"

namespace {

// What each busy frame showed.
struct BusyFrame {
    WINDOW* window = nullptr;
    bool visible = false;
    std::string title, line;
    float value = 0.0f;
    size_t presents = 0;       // presents of the busy window so far
    size_t main_presents = 0;  // and of the editor's window
};

struct BusyLog {
    RecordingRenderer* renderer = nullptr;
    std::vector<BusyFrame> frames;
};

BusyLog* g_busy_log = nullptr;

void log_busy_frame(WINDOW* busy) {
    BusyFrame f;
    f.window = busy;
    f.visible = window_is_live(busy) && window_is_visible(busy);
    if (window_is_live(busy)) {
        f.title = window_get_text(busy)->c_str();
        f.line = window_get_text(window_get_child(busy, kBusyLineId))->c_str();
        f.value = progress_get_value(window_get_child(busy, kBusyBarId));
        for (const DrawCall& c : g_busy_log->renderer->of("present")) {
            f.presents += c.target == busy->native ? 1 : 0;
            f.main_presents += c.target == editor_document().main_frame->native ? 1 : 0;
        }
    }
    g_busy_log->frames.push_back(f);
}

// The editor started as the program starts it, with the preview plug-in
// (whose runtime runs the load passes), settings in a temporary home.
class BusyWindowTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        surface_register_placeholders();
        settings_set_program("editor");
        editor_document_reset();
        undo_clear(0);
        editor_document().plugins.add(&preview, true);
        const char* argv[] = {"korvo-editor"};
        ASSERT_TRUE(editor_start(1, const_cast<char**>(argv)));
        log.renderer = renderer;
        g_busy_log = &log;
        busy_set_frame_hook(log_busy_frame);
    }
    void TearDown() override {
        busy_set_frame_hook(nullptr);
        busy_set_timing(kBusyAfterMs, kBusyFrameMs);
        g_busy_log = nullptr;
        if (editor_document().main_frame)
            editor_exit();
        preview.Stop();
        controls_uninstall();
        editor_document_reset();
        HostEvent e;
        while (host_event_poll(&e)) {}
        ToolkitTest::TearDown();
    }
    std::string write_project(const char* name, int objects) {
        std::string path = home.file(name);
        write_bytes(path, big_project_text(objects, true));
        return path;
    }
    std::string saved(const char* name) {
        std::string path = home.file(name);
        ScriptedAnswers answers;
        answers.dialog(path.c_str());
        EXPECT_EQ(save_project(true), 1);
        return read_bytes(path);
    }

    TempDir home;
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
    PreviewPlugin preview;
    BusyLog log;
};

// With the threshold at 0 every report of a big open draws a frame: the
// busy window shows the file's name, a line saying which pass runs and a bar
// that only grows to full, each frame is presented, and the window is gone
// afterwards. The project opened so is the same, byte for byte once saved,
// as when no frame is drawn during the open.
TEST_F(BusyWindowTest, BigOpenDrawsItsProgressAndOpensTheWholeProject) {
    const int objects = 250;
    std::string path = write_project("big.zrml", objects);
    busy_set_timing(1 << 30, 0);
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_TRUE(log.frames.empty());
    std::string quiet = saved("quiet.zrml");

    busy_set_timing(0, 0);
    renderer->clear();
    ASSERT_TRUE(open_project(path.c_str()));
    ASSERT_GT(log.frames.size(), 10u);
    // The editor's window is drawn at the first busy frame, so it is never
    // left black; the later ones draw the busy window over the half-loaded
    // rest.
    EXPECT_GT(log.frames.front().main_presents, 0u);
    EXPECT_EQ(log.frames.back().main_presents, log.frames.front().main_presents);
    WINDOW* busy = log.frames.front().window;
    bool read = false, compiled = false;
    for (size_t i = 0; i < log.frames.size(); i++) {
        const BusyFrame& f = log.frames[i];
        SCOPED_TRACE("frame " + std::to_string(i) + ": " + f.line);
        EXPECT_EQ(f.window, busy);
        EXPECT_TRUE(f.visible);
        EXPECT_EQ(f.title, "Opening big.zrml...");
        EXPECT_GT(f.presents, i == 0 ? 0 : log.frames[i - 1].presents);
        if (i > 0) {
            EXPECT_GE(f.value, log.frames[i - 1].value);
        }
        read |= f.line.rfind("Reading windows: ", 0) == 0;
        compiled |= f.line.rfind("Compiling expressions and scripts: ", 0) == 0;
    }
    EXPECT_TRUE(read);
    EXPECT_TRUE(compiled);
    EXPECT_LT(log.frames.front().value, 0.1f);
    EXPECT_FLOAT_EQ(log.frames.back().value, 1.0f);
    EXPECT_EQ(busy_window(), nullptr);
    EXPECT_FALSE(window_is_live(busy));

    // Whole: every page, object, variable and script, compiled and saved as
    // the quiet open saved them.
    EXPECT_EQ(first_difference(saved("busy.zrml"), quiet), "");
    WINDOW* last = window_find_child(interface_by_name(editor_document().root, "Page2", nullptr), "Fader", "F2_49", 0);
    ASSERT_NE(last, nullptr);
    OBJECT* o = static_cast<OBJECT*>(last);
    VARIABLE* v = o->variables.first;
    while (v && std::strcmp(v->name.c_str(), "v") != 0)
        v = v->next;
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->expression.c_str(), "x*50");
    ASSERT_NE(o->scripts.first, nullptr);
    EXPECT_EQ(o->scripts.first->script_symbol.body.state, SCS_COMPILED);
}

// Input made during the load was aimed at a screen that changed under it:
// presses, keys and wheels are dropped. A close, a quit, a release and a
// hand-over wait and are handed on, unchanged and in order, once the load
// is over; nothing reaches the editor meanwhile.
TEST_F(BusyWindowTest, InputDuringTheLoadIsDroppedAndRequestsWaitForItsEnd) {
    std::string path = write_project("big.zrml", 120);
    HostWindow* main = editor_document().main_frame->native->handle;
    auto post = [&](HostEventType type, int value, const char* data = nullptr) {
        HostEvent e;
        e.type = type;
        e.window = main;
        e.value = value;
        e.x = e.y = 40;
        e.data = data;
        e.size = data ? std::strlen(data) + 1 : 0;
        host_event_post(e);
    };
    post(HOST_EVENT_KEY_DOWN, 'A');
    post(HOST_EVENT_BUTTON_DOWN, HOST_BUTTON_LEFT);
    post(HOST_EVENT_BUTTON_UP, HOST_BUTTON_LEFT);
    post(HOST_EVENT_WHEEL, 120);
    post(HOST_EVENT_CLOSE, 0);
    post(HOST_EVENT_COPYDATA, EVENT_HANDOVER, "/somewhere/other.zrml");
    post(HOST_EVENT_QUIT, 0);
    busy_set_timing(0, 0);
    ASSERT_TRUE(open_project(path.c_str()));
    ASSERT_FALSE(log.frames.empty());
    EXPECT_EQ(undo_history().undo.count, 0);
    EXPECT_FALSE(undo_is_modified());
    EXPECT_EQ(editor_document().current_file.c_str(), path);

    std::vector<HostEventType> types;
    std::string handed;
    HostEvent e;
    while (host_event_poll(&e)) {
        if (e.type == HOST_EVENT_FOCUS)  // the windows' own, as they were made
            continue;
        types.push_back(e.type);
        if (e.type == HOST_EVENT_COPYDATA)
            handed.assign(e.data, e.size);
    }
    EXPECT_EQ(types, (std::vector<HostEventType>{HOST_EVENT_BUTTON_UP, HOST_EVENT_CLOSE, HOST_EVENT_COPYDATA,
                                                 HOST_EVENT_QUIT}));
    EXPECT_EQ(handed, std::string("/somewhere/other.zrml", sizeof "/somewhere/other.zrml"));
}

// A release made at each busy frame, numbered in x.
int g_releases = 0;
HostWindow* g_release_window = nullptr;
void post_release(WINDOW*) {
    HostEvent e;
    e.type = HOST_EVENT_BUTTON_UP;
    e.window = g_release_window;
    e.value = HOST_BUTTON_LEFT;
    e.x = ++g_releases;
    host_event_post(e);
}

// What waits for the load's end keeps its place: a close made before the load
// and a release made at each busy frame come back in the order they came, the
// last release (made after the last frame, so never taken) after every one
// held before it.
TEST_F(BusyWindowTest, WhatWaitsComesBackInTheOrderItCame) {
    std::string path = write_project("big.zrml", 120);
    g_releases = 0;
    g_release_window = editor_document().main_frame->native->handle;
    HostEvent close;
    close.type = HOST_EVENT_CLOSE;
    close.window = g_release_window;
    host_event_post(close);
    busy_set_frame_hook(post_release);
    busy_set_timing(0, 0);
    ASSERT_TRUE(open_project(path.c_str()));
    busy_set_frame_hook(nullptr);
    ASSERT_GT(g_releases, 2);

    std::vector<int> order;  // 0 the close, else the release's number
    HostEvent e;
    while (host_event_poll(&e)) {
        if (e.type == HOST_EVENT_CLOSE)
            order.push_back(0);
        else if (e.type == HOST_EVENT_BUTTON_UP)
            order.push_back(e.x);
    }
    std::vector<int> expected{0};
    for (int i = 1; i <= g_releases; i++)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

// A load shorter than the threshold draws nothing and leaves every event
// where it was.
TEST_F(BusyWindowTest, ShortLoadShowsNothing) {
    std::string path = write_project("small.zrml", 3);
    HostEvent key;
    key.type = HOST_EVENT_KEY_DOWN;
    key.value = 'A';
    host_event_post(key);
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_TRUE(log.frames.empty());
    HostEvent e;
    do
        ASSERT_TRUE(host_event_poll(&e));
    while (e.type == HOST_EVENT_FOCUS);
    EXPECT_EQ(e.type, HOST_EVENT_KEY_DOWN);
}

}  // namespace
