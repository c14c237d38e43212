// The end of a program while a host look-up of its own is under way: the
// application's objects outlive the host (the editor's runtime is a static),
// so the look-up's answer, arriving during or after the teardown, must not
// reach the host.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/net/socket.h"
#include "host/native.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "platform/shell_fixture.h"
#include "support/held_resolver.h"

// Named, not anonymous: the suite is a unity build.
namespace shell_end {

struct Asked {
    static inline int answers = 0;
    static void take(intptr_t, uint32_t, intptr_t) { ++answers; }
    // Starts a look-up that hangs and ends the program with it under way.
    static int app_main(int, char**) {
        os_async_query_start("10.0.0.1", take, 0);
        if (!HeldResolver::wait_asked(1))
            ADD_FAILURE() << "the look-up never started";
        app_quit(0);
        while (main_loop_step()) {}
        return 0;
    }
};

class ShellEnd : public ProgramEntryTest {
protected:
    void SetUp() override {
        ProgramEntryTest::SetUp();
        Asked::answers = 0;
    }
    void TearDown() override {
        HeldResolver::release();
        os_async_query_cancel_all();
        os_async_query_set_resolver(nullptr);
        ProgramEntryTest::TearDown();
    }
};

TEST_F(ShellEnd, ALookUpUnderWayAtTheEndNeverWakesTheStoppedHost) {
    HeldResolver::hold();
    char a0[] = "korvo";
    char* argv[] = {a0, nullptr};
    EXPECT_EQ(program_entry(1, argv, Asked::app_main), 0);
    EXPECT_EQ(host_native_backend(), HOST_BACKEND_NONE);
    const int wakes = host_event_wake_calls();
    HeldResolver::release();
    ASSERT_TRUE(HeldResolver::wait_thread_ended(0));
    EXPECT_EQ(host_event_wake_calls(), wakes);
    EXPECT_EQ(os_async_query_pending(), 0);
    EXPECT_EQ(os_async_query_serve(), 0);
    EXPECT_EQ(Asked::answers, 0);
}

}  // namespace shell_end
