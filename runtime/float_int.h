#pragma once
// Float to integer conversions of values that come from outside (OSC, MIDI,
// scripts, project files). A plain cast is undefined for a NaN and for a
// value beyond the integer's range, and one datagram or one expression such
// as sqrt(-1) can carry either; these are defined for every input.

#include <cstdint>

// Truncated toward zero and held to lo..hi; a NaN gives nan_value.
constexpr int32_t int_of_float(double v, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX, int32_t nan_value = 0) {
    if (v != v)
        return nan_value;
    if (v <= double(lo))
        return lo;
    if (v >= double(hi))
        return hi;
    return int32_t(v);
}

// The same for 64 bits (microsecond times): held to +-2^62, NaN gives 0.
constexpr int64_t int64_of_double(double v) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62, exact in a double
    if (v != v)
        return 0;
    if (v <= -kLimit)
        return -(int64_t(1) << 62);
    if (v >= kLimit)
        return int64_t(1) << 62;
    return int64_t(v);
}
