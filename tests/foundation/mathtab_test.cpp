/*
 * Checks table lookups, the CRC-32 and small numeric helpers, mostly by running rows of inputs and
 * expected results through a function. Results that must be reproduced bit for bit are compared
 * exactly, and those subject to rounding with a tolerance. The trigonometric test fills the tables
 * through math_tables_init before it reads them.
 */
#include "foundation/mathtab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

// The expected entries show 4096 steps to a turn: a quarter turn is 1024, and minus a quarter is
// -1024, which the mask 4095 turns into 3072. Five quarters give 5120 and wrap to 1024.
TEST(MathTables, TrigLookupsPickTheEntryOfTheAngleAndWrap) {
    math_tables_init();
    struct Case {
        float angle;
        int entry;
    };
    const Case cases[] = {
        {0.0f, 0},
        {kPiF / 2, 1024},
        {-kPiF / 2, 3072},  // negative angles wrap through the mask
        {2 * kPiF, 0},      // one full turn
        {kPiF, 2048},
        {5 * kPiF / 2, 1024},  // beyond one turn
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {1e30f, 0},  // does not fit an integer: entry 0, no UB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(table_sin(c.angle), g_sin_table[c.entry]);
        EXPECT_EQ(table_cos(c.angle), g_cos_table[c.entry]);
        EXPECT_EQ(table_tan(c.angle), g_tan_table[c.entry]);
    }
    EXPECT_FLOAT_EQ(table_sin(kPiF / 2), 1.0f);
    EXPECT_FLOAT_EQ(table_sin(-kPiF / 2), -1.0f);
    EXPECT_FLOAT_EQ(table_cos(kPiF), -1.0f);
    // Entry 512 is an eighth of a turn, 45 degrees, where the tangent is 1.
    EXPECT_NEAR(g_tan_table[512], 1.0f, 1e-6);
}

TEST(MathTables, ReciprocalTable) {
    EXPECT_EQ(table_reciprocal(0), 0.0f);
    EXPECT_EQ(table_reciprocal(4), 0.25f);
    EXPECT_EQ(table_reciprocal(65535), 1.0f / 65535.0f);
    // 65535 is the last index with a reciprocal; past it, below zero and at zero itself the lookup
    // gives 0.
    EXPECT_EQ(table_reciprocal(65536), 0.0f);
    EXPECT_EQ(table_reciprocal(-3), 0.0f);
}

TEST(MathCrc32, MatchesTheCommonCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
    // A null pointer gives 0 whatever length comes with it.
    EXPECT_EQ(crc32(nullptr, 5), 0u);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
TEST(MathRoutines, Rounding) {
    struct Case {
        float x, r;
    };
    const Case cases[] = {{2.5f, 3}, {-2.5f, -3}, {-0.4f, 0}, {0.4f, 0}, {1.49f, 1}, {-1.5f, -2}, {7.0f, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(round_float(c.x), c.r) << c.x;
    // EXPECT_EQ takes -0 and 0 as equal, so the sign bit needs its own check.
    EXPECT_FALSE(std::signbit(round_float(0.2f)));
}

// Above 0x80000000 the next power of two does not fit 32 bits and pow2_ceil gives 0, while
// pow2_floor still has an answer. Zero maps to 0 in both.
TEST(MathRoutines, PowersOfTwo) {
    struct Case {
        uint32_t n, ceil, floor;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {2, 2, 2},
        {3, 4, 2},
        {5, 8, 4},
        {8, 8, 8},
        {1000, 1024, 512},
        {0x80000000u, 0x80000000u, 0x80000000u},
        {0x80000001u, 0, 0x80000000u},
        {0xFFFFFFFFu, 0, 0x80000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pow2_ceil(c.n), c.ceil) << c.n;
        EXPECT_EQ(pow2_floor(c.n), c.floor) << c.n;
    }
}

TEST(MathRoutines, ClampAndLerpAcceptBoundsInEitherOrder) {
    EXPECT_EQ(clampf(5, 10, 0), 5);
    EXPECT_EQ(clampf(-1, 10, 0), 0);
    EXPECT_EQ(clampf(11, 0, 10), 10);
    // The fraction counts from the lower bound, not the first argument: 4 + 0.25 * 4 = 5.
    // Fractions outside 0 to 1 stop at a bound.
    EXPECT_EQ(lerp_bounds(0.25f, 8, 4), 5);
    EXPECT_EQ(lerp_bounds(-1, 4, 8), 4);
    EXPECT_EQ(lerp_bounds(2, 4, 8), 8);
    EXPECT_EQ(abs_float(-3.5f), 3.5f);
    EXPECT_FLOAT_EQ(hypot_float(3, 4), 5);
}

// The origin gives a quarter turn here, where std::atan2 would give 0. The negative x axis counts
// as +pi, and a point just below it as nearly -pi.
TEST(MathRoutines, AngleOfCoversEveryQuadrantAndTheAxes) {
    struct Case {
        float x, y, angle;
    };
    const Case cases[] = {
        {1, 0, 0},        {1, 1, kPiF / 4}, {-1, 0, kPiF},      {-1, 1, 3 * kPiF / 4}, {-1, -1, -3 * kPiF / 4},
        {0, 1, kPiF / 2}, {0, 0, kPiF / 2}, {0, -1, -kPiF / 2},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(angle_of(c.x, c.y), c.angle) << c.x << "," << c.y;
    EXPECT_NEAR(angle_of(-1, -0.0001f), -kPiF, 1e-3);
}

TEST(MathRoutines, ByteOrder) {
    const uint8_t be[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(load_be64(be), 0x0102030405060708ull);
    EXPECT_EQ(swap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(swap16(0xA1B2), 0xB2A1);
    // The value stays as it is because the host is taken to be little-endian.
    EXPECT_EQ(host_to_le32(0x11223344u), 0x11223344u);
    EXPECT_EQ(host_to_le16(0x1122), 0x1122);
}
