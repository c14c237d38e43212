#pragma once
// Small numeric routines shared by the renderers, the surface and the network
// code, plus lookup tables built once at start-up.

#include <cstddef>
#include <cstdint>

// load_be64 and the other byte-order loads and stores.
#include "host/byteorder.h"

// Single-precision pi (the float 0x40490FDB); every routine here that needs pi
// uses this value so results match across the tables and angle_of.
inline constexpr float kPiF = 3.14159274f;

inline constexpr int kTrigTableSize = 4096;
inline constexpr int kReciprocalTableSize = 65536;

// Tables. They read as zero until math_tables_init / crc32_table_init ran; the
// table_* lookups and crc32 build them on first use, so callers need not care.
extern float g_sin_table[kTrigTableSize];
extern float g_cos_table[kTrigTableSize];
extern float g_tan_table[kTrigTableSize];
extern float g_reciprocal_table[kReciprocalTableSize];
extern uint32_t g_crc32_table[256];

void math_tables_init();
void crc32_table_init();

// Table entry at index trunc(angle * 4096 / 2pi) & 4095; negative and large
// angles wrap around the turn, NaN and out-of-range angles give entry 0.
float table_sin(float angle);
float table_cos(float angle);
float table_tan(float angle);
// 1/i for 0 < i < 65536, 0 for i = 0 and for indexes outside the table.
float table_reciprocal(int i);

// CRC-32 (ISO-HDLC / zlib): start 0xFFFFFFFF, reflected 0xEDB88320, final inversion.
uint32_t crc32(const void* bytes, size_t count);

float abs_float(float x);
// Angle of the vector (x, y) in radians, -pi..pi; (0, 0) gives +pi/2.
float angle_of(float x, float y);
// x limited to the interval between a and b, given in either order.
float clampf(float x, float a, float b);
// Halves round away from zero.
float round_float(float x);
// n itself for 0 and powers of two, else the next power of two up (0 above 2^31).
uint32_t pow2_ceil(uint32_t n);
// n itself for 0 and powers of two, else the power of two below.
uint32_t pow2_floor(uint32_t n);
float hypot_float(float a, float b);
// lower + (upper - lower) * t, t clamped to 0..1, bounds in either order.
float lerp_bounds(float t, float a, float b);

uint32_t swap32(uint32_t v);
uint16_t swap16(uint16_t v);
uint32_t host_to_le32(uint32_t v);
uint16_t host_to_le16(uint16_t v);

int random_int();
