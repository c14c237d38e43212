// Compares two images of 0xAARRGGBB words of the same width. A mismatch
// reports how many pixels differ and the first five with their position and
// both values, instead of two dumps of thousands of words.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Each of red, green and blue may differ by `tolerance`; alpha counts unless
// `ignore_alpha` (a back end that does not keep it).
inline ::testing::AssertionResult pixels_match(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got,
                                               int width, int tolerance = 0, bool ignore_alpha = false) {
    if (want.size() != got.size())
        return ::testing::AssertionFailure() << "sizes differ: want " << want.size() << " pixels, got " << got.size();
    const int top_shift = ignore_alpha ? 24 : 32;
    size_t bad = 0;
    std::string where;
    for (size_t i = 0; i < want.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < top_shift; shift += 8)
            worst = std::max(worst, std::abs(int((want[i] >> shift) & 0xFF) - int((got[i] >> shift) & 0xFF)));
        if (worst <= tolerance)
            continue;
        if (++bad <= 5) {
            char text[80];
            std::snprintf(text, sizeof text, " (%d,%d) want %08x got %08x", int(i % size_t(width)),
                          int(i / size_t(width)), want[i], got[i]);
            where += text;
        }
    }
    if (!bad)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ:" << where;
}
