// Clocks on a fake source: wraps and periods without waiting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/os/threads.h"
#include "support/fake_clock.h"

namespace {

constexpr int64_t kDayUs = 86400ll * 1000000ll;

// Milliseconds are cut, not rounded: 123456789 us reads as 123456. The 789 us dropped there still
// count later, so 1500 us more make 123458289 us and the reading rises by 2.
TEST(OsClock, ClocksReadTheInstalledSource) {
    FakeClock clock(123456789);
    EXPECT_EQ(os_time_microseconds(), 123456789);
    EXPECT_EQ(os_time_milliseconds(), 123456);
    EXPECT_EQ(time_ms(), 123456u);
    clock.advance_us(1500);
    EXPECT_EQ(time_ms(), 123458u);
}

TEST(OsClock, RemovingTheSourceRestoresTheMonotonicClock) {
    {
        FakeClock clock(5);
        EXPECT_EQ(os_time_microseconds(), 5);
    }
    const int64_t a = os_time_microseconds();
    const int64_t mono = clock_monotonic_us();
    // a was read first, so on the same clock it cannot exceed mono; the next check shows that the
    // fake reading of 5 is gone.
    EXPECT_LE(a, mono);
    EXPECT_GT(a, 1000);
}

TEST(OsClock, MillisecondDifferencesSurviveThe32BitWrap) {
    // 2^32 ms lies 4294967296000 us after zero.
    FakeClock clock(4294967296000ll - 3000);
    const uint32_t before = time_ms();
    EXPECT_EQ(before, 0xFFFFFFFDu);
    clock.advance_ms(10);
    const uint32_t after = time_ms();
    EXPECT_LT(after, before);
    // before is 2^32 - 3 and after is 7. Unsigned subtraction wraps as well and gives 10, so
    // callers should compare differences, not the readings.
    EXPECT_EQ(static_cast<uint32_t>(after - before), 10u);
}

TEST(OsClock, SecondsRestartOnceADay) {
    FakeClock clock(7 * kDayUs);
    time_set_origin(0.0f);
    EXPECT_FLOAT_EQ(time_seconds(), 0.0f);
    clock.advance_us(kDayUs - 1000000);
    // One second short of a day still counts up; reaching 86400 restarts at 0 and moves the origin
    // to that moment.
    EXPECT_NEAR(time_seconds(), 86399.0f, 0.01f);
    clock.advance_us(1000000);  // exactly one day
    EXPECT_EQ(time_seconds(), 0.0f);
    clock.advance_us(250000);
    EXPECT_FLOAT_EQ(time_seconds(), 0.25f);  // counts from the new origin
}

TEST(OsClock, SetOriginMovesTheSecondsClock) {
    struct Case {
        float seconds;
        float expected;
    };
    const Case cases[] = {
        {2.5f, 2.5f},
        {0.0f, 0.0f},
        {1000.125f, 1000.125f},
        {-3.0f, 0.0f},  // negative requests count as 0
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    FakeClock clock(3 * kDayUs);
    for (const Case& c : cases) {
        time_set_origin(c.seconds);
        EXPECT_NEAR(time_seconds(), c.expected, 1e-3f) << c.seconds;
    }
}

TEST(OsClock, SecondsBeforeTheOriginWrapToZero) {
    // An origin in the future (the clock went backwards) is treated as a
    // finished day rather than a huge reading.
    FakeClock clock(10 * kDayUs);
    time_set_origin(0.0f);
    // Five seconds before the origin. The reading of 0 also moves the origin here, which is why
    // two seconds later the clock shows 2 and not -3.
    clock.set_us(10 * kDayUs - 5000000);
    EXPECT_EQ(time_seconds(), 0.0f);
    clock.advance_us(2000000);
    EXPECT_FLOAT_EQ(time_seconds(), 2.0f);
}

int64_t g_step_now = 0;
// Moves on by 100 us with each reading, so a busy wait makes progress; on a clock that stood still
// it would not end.
int64_t stepping_source() { return g_step_now += 100; }

TEST(OsClock, BusyWaitsEndWhenTheLow32BitsHavePassed) {
    struct Case {
        int64_t start;
        uint32_t wait;
        bool yield;
    };
    const Case cases[] = {
        {0, 1000, false},
        {0, 1000, true},
        {0x100000000ll - 250, 1000, false},  // across the 32-bit microsecond wrap
        {5000, 0, true},
    };
    clock_source_fn previous = clock_set_source(&stepping_source);
    for (const Case& c : cases) {
        g_step_now = c.start;
        uint32_t passed = c.yield ? wait_us_yield(c.wait) : wait_us_spin(c.wait);
        EXPECT_GE(passed, c.wait);
        // Time comes in steps of 100 us, so a wait can overshoot by at most one step.
        EXPECT_LE(passed, c.wait + 100);
    }
    // Puts the earlier source back so that later tests do not read the stepping one.
    clock_set_source(previous);
}

TEST(OsClock, LocalTimeFillsTheRecord) {
    os_local_time(nullptr);  // does nothing
    OS_LOCALTIME t{};
    os_local_time(&t);
    // The real date is not known to the test, so the fields are held to their ranges.
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LE(t.day_of_week, 6);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    EXPECT_LE(t.milliseconds, 999);
}

}  // namespace
