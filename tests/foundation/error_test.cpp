/*
 * Exercises the per-thread error text, the debug output with its rate limit, and the table of
 * pressed keys. A fake clock crosses the one-second limit without waiting, and captured stdout
 * shows exactly what was printed. Reasons reported by the host land in the same per-thread text,
 * so both sources are read back through last_error. That text stays set until it is replaced or
 * cleared, which is why the tests finish by setting it to null.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/error.h"
#include "foundation/key_state.h"
#include "host/error.h"
#include "support/fake_clock.h"

namespace {

// A complaint outside input can repeat prints at most once a second, and
// the next line says how many were left out.
TEST(DebugPrint, RepeatedComplaintsAreLimited) {
    // The complaints' times outlive the test: a repeat of it (--gtest_repeat)
    // starts later than the last one's, as a real clock would.
    static int64_t runs = 0;
    FakeClock clock(1000000 + 10000000 * runs++);
    static const char kFmt[] = "frame %d refused\n";
    testing::internal::CaptureStdout();
    int printed = 0;
    // The calls fall at 0, 10, ... 490 ms, so the first prints and the other 49 are withheld. The
    // further 600 ms puts frame 50 at 1100 ms, past the limit. The line about the 49 is not
    // counted in the returned total of 3.
    for (int i = 0; i < 50; i++) {
        printed += debug_print_limited(kFmt, i);
        clock.advance_ms(10);  // 50 in half a second
    }
    clock.advance_ms(600);
    printed += debug_print_limited(kFmt, 50);
    printed += debug_print_limited("other %d\n", 1);  // a different complaint is its own
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "frame 0 refused\n(49 like the next line left out)\nframe 50 refused\nother 1\n");
}

TEST(LastError, SetClearAndCut) {
    set_last_error("Path Not Found");
    ASSERT_NE(last_error(), nullptr);
    EXPECT_STREQ(last_error(), "Path Not Found");
    ASSERT_NE(last_error_string(), nullptr);
    EXPECT_EQ(last_error_string()->length, 14);

    EXPECT_EQ(set_last_error("Couldn't bind to port %d.", 8000), 0);
    EXPECT_STREQ(last_error(), "Couldn't bind to port 8000.");

    std::string long_text(300, 'e');
    set_last_error("%s", long_text.c_str());
    EXPECT_EQ(std::string(last_error()), long_text.substr(0, 255));

    set_last_error(nullptr);
    EXPECT_EQ(last_error(), nullptr);
    EXPECT_EQ(last_error_string(), nullptr);
    // A format that yields an empty text clears the error just as a null format does.
    set_last_error("%s", "");
    EXPECT_EQ(last_error(), nullptr);
}

TEST(LastError, IsPerThread) {
    set_last_error("main");
    std::string seen_before = "unset", seen_after;
    // Joining before the checks makes it valid to read the strings the worker wrote.
    std::thread([&] {
        seen_before = last_error() ? last_error() : "null";
        set_last_error("worker");
        seen_after = last_error();
    }).join();
    EXPECT_EQ(seen_before, "null");
    EXPECT_EQ(seen_after, "worker");
    EXPECT_STREQ(last_error(), "main");
    set_last_error(nullptr);
}

TEST(LastError, TakesTheHostsReasonOnTheReportingThread) {
    set_last_error(nullptr);
    std::string worker_saw;
    std::thread([&] {
        host_report_error("Unable to create a %d x %d pbuffer", 640, 480);
        worker_saw = last_error() ? last_error() : "null";
    }).join();
    EXPECT_EQ(worker_saw, "Unable to create a 640 x 480 pbuffer");
    EXPECT_EQ(last_error(), nullptr);

    host_report_error("%s", std::string(300, 'h').c_str());
    EXPECT_EQ(std::string(last_error()), std::string(255, 'h'));
    EXPECT_STREQ(host_error_text(), last_error());
    host_report_error(nullptr);
    EXPECT_EQ(host_error_text(), nullptr);
    set_last_error(nullptr);
}

TEST(DebugPrint, WritesAndFlushes) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(debug_print("value %d\n", 5), 0);
    EXPECT_EQ(debug_print(nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 5\n");
}

TEST(KeyState, SetQueryAndRange) {
    key_state_clear_all();
    key_state_set(1, 1);
    key_state_set(511, 1);
    key_state_set(600, 1);
    key_state_set(-1, 1);
    // 511 is stored, while setting 600 or -1 has no effect; 512 was not set and reads as up.
    struct {
        int code, down;
    } cases[] = {{1, 1}, {2, 0}, {511, 1}, {510, 0}, {600, 0}, {-1, 0}, {512, 0}};
    for (auto c : cases)
        EXPECT_EQ(key_is_down(c.code), c.down) << c.code;
    key_state_set(1, 0);
    EXPECT_EQ(key_is_down(1), 0);
    EXPECT_EQ(key_is_down(511), 1);
    key_state_clear_all();
    EXPECT_EQ(key_is_down(511), 0);
}

}  // namespace
