#pragma once
// What the parts of the software device share: the texture and device
// records, and the pixel arithmetic of the raster rules in soft9.h (every
// path that writes a pixel rounds through these).
#include <cstdint>
#include <vector>

#include "host/soft9/soft9.h"
#include "host/soft9/soft9_spans.h"

const int kCoveragePad = 8;

struct Soft9Texture {
    Soft9Device* dev = nullptr;  // null once its device is gone
    Soft9Texture* prev = nullptr;
    Soft9Texture* next = nullptr;
    int w = 0, h = 0;
    Soft9Format fmt = SOFT9_FMT_A8R8G8B8;
    bool render_target = false;
    Soft9Pool pool = SOFT9_POOL_MANAGED;
    uint32_t* px = nullptr;  // 0xAARRGGBB, straight alpha, w * h
    // An A8L8 texture whose texels are all white where they are not clear
    // (a glyph atlas): its alpha bytes, w * h, kept in step with px at every
    // unlock and copy. A tinted alpha blend of such texels depends on their
    // alpha alone, so that path reads one byte a texel instead of four.
    // Null for any other texture. kCoveragePad zero bytes follow the last
    // row, so the row loops read the last texels of any row eight at a time.
    uint8_t* coverage = nullptr;
    uint8_t* staging = nullptr;
    bool locked = false;
    bool lock_read_only = false;
    bool is_back = false;  // the device's back buffer: owned by the device
};

// A run of target columns of the rectangle path: one texel repeated, texels
// in order, or any texels.
enum : uint8_t { SEG_CONSTANT, SEG_ORDERED, SEG_GATHER };
struct Segment {
    int start, len;
    uint8_t kind;
};

namespace soft9 {

enum BlendKind { BK_NONE, BK_ALPHA, BK_ADD, BK_MUL, BK_GENERIC };

struct Target {
    uint32_t* px;
    int w, h;
    uint8_t* stencil;  // null: none bound
    Soft9Format fmt;
    int sx0, sy0, sx1, sy1;  // scissor: viewport cut to the target
};

struct Pipe {
    bool blend;
    uint32_t src_factor, dst_factor;
    bool alpha_test;
    uint32_t alpha_func, alpha_ref;
    bool stencil;
    uint32_t st_func, st_ref, st_mask, st_wmask, st_fail, st_pass;
    uint32_t write_mask;  // in pixel bits
    bool store_exact;     // target stores 8-bit ARGB as given
    bool simple;          // no alpha test, stencil, write mask or format change
    BlendKind kind;
};

}  // namespace soft9

struct Soft9Device {
    unsigned caps = 0;
    bool lost = false;
    bool fast = true;
    bool wide = true;  // AVX2 row loops where the processor has them
    Soft9Texture* back = nullptr;
    std::vector<uint8_t> stencil;
    Soft9Texture* target = nullptr;  // null: back buffer
    bool stencil_bound = true;
    uint32_t rs[SOFT9_RS_COUNT] = {};
    uint32_t ss[SOFT9_SAMP_COUNT] = {};
    Soft9Texture* tex = nullptr;
    double world[16], view[16], proj[16], full[16];
    uint32_t matrix_bits[3][16] = {};  // world, view, projection as last set
    bool matrix_set[3] = {};
    bool full_dirty = true;
    bool full_affine = false;      // full's last column is (0, 0, 0, 1)
    bool full_keeps_axes = false;  // affine, window x from x alone and window y from y alone
    Soft9Viewport vp = {0, 0, 0, 0, 0.0f, 1.0f};
    Soft9Texture* textures = nullptr;  // every live texture of this device
    // Scratch of the rectangle path, kept to spare an allocation per draw.
    std::vector<int> column_index;  // nearest: texel column of each pixel column
    std::vector<int> row_index;
    std::vector<int> rows_in_order;  // 0, 1, 2, ...: the texel rows of a 1:1 rectangle, from its first
    std::vector<Segment> segments;
    std::vector<int> tap0, tap1;  // linear: the two texel columns of each pixel column
    std::vector<uint32_t> tap_weight;
    std::vector<uint16_t> lerped;   // linear: two texel rows blended, four 16-bit channels a texel
    std::vector<uint32_t> sampled;  // linear: one row of samples
    // What a quad (soft9_draw_quad: glyphs, unscaled images) works out from
    // the states (the target cut to the viewport, the pipeline), kept while
    // `states` holds the count it was made at. Every change of a state they
    // are made from (render states, viewport, target, stencil binding, the
    // back buffer) counts `states` up; setting a state to the value it has is
    // no change, so the same states set again before every glyph keep it.
    uint32_t states = 1;
    uint32_t quad_states = 0;
    bool quad_target_ok = false;
    soft9::Target quad_target{};
    soft9::Pipe quad_pipe{};
    const soft9::RowOps* ops = nullptr;  // the row loops: row_ops(wide)
};

namespace soft9 {

// round(p / 255) for 0 <= p <= 2 * 255 * 255.
inline uint32_t div255(uint32_t p) { return (p + 127) / 255; }

// round(a * b / 255) for bytes; the shift form is exact for products up to 255 * 255.
inline uint32_t mul255(uint32_t p) {
    p += 128;
    return (p + (p >> 8)) >> 8;
}

inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }

inline uint32_t from565(uint16_t p) {
    return 0xFF000000u | (expand5(p >> 11) << 16) | (expand6((p >> 5) & 63) << 8) | expand5(p & 31);
}
inline uint16_t to565(uint32_t c) {
    return (uint16_t)((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}
inline uint32_t from4444(uint16_t p) {
    uint32_t a = (p >> 12) & 15, r = (p >> 8) & 15, g = (p >> 4) & 15, b = p & 15;
    return (a * 17) << 24 | (r * 17) << 16 | (g * 17) << 8 | b * 17;
}
inline uint16_t to4444(uint32_t c) {
    return (uint16_t)(((c >> 28) << 12) | (((c >> 20) & 15) << 8) | (((c >> 12) & 15) << 4) | ((c >> 4) & 15));
}
inline uint32_t fromA8L8(uint16_t p) {
    uint32_t l = p & 0xFF;
    return (uint32_t)(p >> 8) << 24 | l << 16 | l << 8 | l;
}
inline uint16_t toA8L8(uint32_t c) { return (uint16_t)(((c >> 24) << 8) | ((c >> 16) & 0xFF)); }

// A colour as a target or texture of format f stores it (and reads it back).
inline uint32_t store_value(Soft9Format f, uint32_t c) {
    switch (f) {
        case SOFT9_FMT_X8R8G8B8: return c | 0xFF000000u;
        case SOFT9_FMT_R5G6B5: return from565(to565(c));
        case SOFT9_FMT_A4R4G4B4: return from4444(to4444(c));
        case SOFT9_FMT_A8L8: return fromA8L8(toA8L8(c));
        default: return c;
    }
}

inline uint32_t blend_alpha(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    uint32_t ia = 255 - a;
    uint32_t rb = (s & 0xFF00FF) * a + (d & 0xFF00FF) * ia + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    uint32_t ag = ((s >> 8) & 0xFF00FF) * a + ((d >> 8) & 0xFF00FF) * ia + 0x800080;
    ag = ((ag + ((ag >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    return rb | (ag << 8);
}

// Additive blend (source alpha, one): each channel, alpha too, as
// min(255, round(s * a / 255) + d).
inline uint32_t blend_add(uint32_t s, uint32_t d) {
    uint32_t a = s >> 24, out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t v = mul255(((s >> shift) & 0xFF) * a) + ((d >> shift) & 0xFF);
        out |= (v < 255 ? v : 255) << shift;
    }
    return out;
}

// Texel times diffuse, per channel.
inline uint32_t modulate(uint32_t t, uint32_t c) {
    if (c == 0xFFFFFFFFu)
        return t;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= mul255(((t >> shift) & 0xFF) * ((c >> shift) & 0xFF)) << shift;
    return out;
}

// The linear sample of four texels: c00 and c10 from the upper texel row,
// c01 and c11 from the lower, wx and wy the 8-bit weights (0..256) of the
// right column and the lower row.
inline uint32_t bilinear(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t wx, uint32_t wy) {
    uint32_t w00 = (256 - wx) * (256 - wy), w10 = wx * (256 - wy), w01 = (256 - wx) * wy, w11 = wx * wy;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t v = ((c00 >> shift) & 0xFF) * w00 + ((c10 >> shift) & 0xFF) * w10 + ((c01 >> shift) & 0xFF) * w01 +
                     ((c11 >> shift) & 0xFF) * w11;
        out |= ((v + 32768) >> 16) << shift;
    }
    return out;
}

}  // namespace soft9
