#include "foundation/mathtab.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <mutex>

float g_sin_table[kTrigTableSize];
float g_cos_table[kTrigTableSize];
float g_tan_table[kTrigTableSize];
float g_reciprocal_table[kReciprocalTableSize];
uint32_t g_crc32_table[256];

namespace {

std::once_flag g_math_once;
std::once_flag g_crc_once;

void fill_math_tables() {
    for (int i = 0; i < kTrigTableSize; ++i) {
        // The angle is formed in single precision on purpose: the table then
        // agrees bit for bit with the float lookups of table_sin and friends.
        float a = (static_cast<float>(i) * (1.0f / 4096.0f)) * 2.0f * kPiF;
        double d = static_cast<double>(a);
        g_sin_table[i] = static_cast<float>(std::sin(d));
        g_cos_table[i] = static_cast<float>(std::cos(d));
        g_tan_table[i] = static_cast<float>(std::tan(d));
    }
    g_reciprocal_table[0] = 0.0f;
    for (int i = 1; i < kReciprocalTableSize; ++i)
        g_reciprocal_table[i] = 1.0f / static_cast<float>(i);
}

void fill_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        g_crc32_table[n] = c;
    }
}

// Truncation toward zero the way the x86 conversion behaves: anything that
// does not fit a 32-bit integer (or is NaN) becomes INT_MIN, whose low bits
// select entry 0. A plain cast would be undefined behaviour there.
int trig_index(float angle) {
    float scaled = angle * 651.898621f;  // 4096 / 2pi as the float 0x4422F983
    int32_t i;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
        i = INT32_MIN;
    else
        i = static_cast<int32_t>(scaled);
    return static_cast<int>(static_cast<uint32_t>(i) & (kTrigTableSize - 1));
}

}  // namespace

// The contents are fixed, so building them once serves both the start-up call
// and a lookup that happens to come first.
void math_tables_init() { std::call_once(g_math_once, fill_math_tables); }
void crc32_table_init() { std::call_once(g_crc_once, fill_crc_table); }

namespace {

void ensure_math_tables() { math_tables_init(); }

}  // namespace

float table_sin(float angle) {
    ensure_math_tables();
    return g_sin_table[trig_index(angle)];
}
float table_cos(float angle) {
    ensure_math_tables();
    return g_cos_table[trig_index(angle)];
}
float table_tan(float angle) {
    ensure_math_tables();
    return g_tan_table[trig_index(angle)];
}

float table_reciprocal(int i) {
    if (i <= 0 || i >= kReciprocalTableSize)
        return 0.0f;
    ensure_math_tables();
    return g_reciprocal_table[i];
}

uint32_t crc32(const void* bytes, size_t count) {
    crc32_table_init();
    uint32_t c = 0xFFFFFFFFu;
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (!p)
        count = 0;
    for (size_t i = 0; i < count; ++i)
        c = g_crc32_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

float abs_float(float x) { return std::fabs(x); }

float angle_of(float x, float y) {
    if (x == 0.0f)
        return y >= 0.0f ? kPiF / 2.0f : -kPiF / 2.0f;
    float a = std::atan(y / x);
    if (x < 0.0f)
        a += (y >= 0.0f) ? kPiF : -kPiF;
    return a;
}

float clampf(float x, float a, float b) {
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

float round_float(float x) { return std::trunc(x < 0.0f ? x - 0.5f : x + 0.5f); }

uint32_t pow2_ceil(uint32_t n) {
    if (n == 0 || (n & (n - 1)) == 0)
        return n;
    return n > 0x80000000u ? 0u : std::bit_ceil(n);
}

uint32_t pow2_floor(uint32_t n) { return n == 0 ? 0 : std::bit_floor(n); }

float hypot_float(float a, float b) {
    double da = a, db = b;
    return static_cast<float>(std::sqrt(da * da + db * db));
}

float lerp_bounds(float t, float a, float b) {
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return lo + (hi - lo) * t;
}

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }

uint32_t host_to_le32(uint32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return swap32(v);
}

uint16_t host_to_le16(uint16_t v) {
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return swap16(v);
}

int random_int() { return std::rand(); }
