// A headless shell with a recording event sink, shared by the shell suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/os/threads.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"

// One event as the toolkit would have received it. Pointer parameters are
// read at once: the rectangle of event 4 and the texts of 512 and 513.
struct Posted {
    int event;
    intptr_t p1, p2;
    std::string text;  // 512, 513
    int rect[4];       // 4
};

inline std::vector<Posted>& posted() {
    static std::vector<Posted> v;
    return v;
}

inline intptr_t record_event(int event, intptr_t p1, intptr_t p2) {
    Posted p{event, p1, p2, {}, {0, 0, 0, 0}};
    if (event == EVENT_SIZE) {
        const int* r = reinterpret_cast<const int*>(p2);
        for (int i = 0; i < 4; ++i)
            p.rect[i] = r[i];
    }
    if (event == EVENT_HANDOVER || event == EVENT_DROP_FILE)
        p.text.assign(reinterpret_cast<const char*>(p1), size_t(p2));
    posted().push_back(p);
    return 0;
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_native_init_backend(HOST_BACKEND_HEADLESS));
        host_native_set_clock(time_ms);
        shell_state_reset();
        shell_hooks() = ShellHooks{};
        shell_hooks().gui_post_event = record_event;
        message_pump_set_idle_wait(0);
        display_set_dpi_scale(1.0f);
        pointer_input_enable(1);
        host_set_double_click(500, 4);
        posted().clear();
    }
    void TearDown() override {
        while (NATIVEWINDOW* w = native_window_main())
            native_window_destroy(w);
        shell_hooks() = ShellHooks{};
        host_native_shutdown();
        host_native_set_clock(nullptr);
        display_set_dpi_scale(1.0f);
    }
    // Pumps until the queue is empty.
    void pump() { message_pump(); }
};

// A whole program run through program_entry, headless, from a shell in its
// first state; the shell is left so for the next test.
class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KORVO_HEADLESS", "1", 1);
        shell_hooks() = ShellHooks{};
        shell_state_reset();
        message_pump_set_idle_wait(0);
    }
    void TearDown() override {
        shell_hooks() = ShellHooks{};
        shell_state_reset();
    }
};
