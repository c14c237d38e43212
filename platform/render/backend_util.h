#pragma once
// Pieces both drawing back ends share: texture sizes, the colour word's
// channels, the mirror slice and the glyph-font runs.

#include <cstddef>
#include <cstdint>

#include "host/byteorder.h"
#include "platform/render/renderer.h"

// The smallest power of two not below `v` (at most 2^20).
inline int render_pow2(int v) {
    int p = 1;
    while (p < v && p < (1 << 20))
        p <<= 1;
    return p;
}

// A colour word as four 0..255 channels a r g b (bits 24, 16, 8, 0), each
// still on the 0..127 scale where anything above 127 means 127. With
// `bitmap_rule` a colour of all zeros is the neutral grey; with
// `full_alpha_rule` an opaque colour of alpha 0 is fully opaque.
inline uint32_t render_color_channels(COLOR c, bool bitmap_rule, bool full_alpha_rule) {
    uint32_t mode = c >> 30;
    uint32_t w = (c & 0xFFFFFFu) | ((c >> 24) << 26);
    if (bitmap_rule && (c & 0x3FFFFFFFu) == 0)
        w = 0x80808080u;
    if (full_alpha_rule && mode == 0 && ((c >> 24) & 0x3F) == 0)
        w |= 0x80000000u;
    return w;
}

// One axis of the mirror slice: up to two pieces {start, end, u at start,
// u at end} in logical pixels / texture coordinates.
inline int render_slice_axis(bool slice, float pos, int len, int bitmap_len, int device_len, int tex_len, float k,
                             float piece[2][4]) {
    float full = (float)device_len / (float)tex_len;
    if (!slice) {
        piece[0][0] = pos;
        piece[0][1] = pos + (float)len;
        piece[0][2] = 0;
        piece[0][3] = (float)len * k / (float)tex_len;
        return 1;
    }
    if (len < bitmap_len) {
        // Too small for the whole mirrored end: show its outer part only.
        piece[0][0] = pos;
        piece[0][1] = pos + (float)len;
        piece[0][2] = (float)len * k / (float)tex_len;
        piece[0][3] = 0;
        return 1;
    }
    int n = 0, first = len - bitmap_len;
    if (first > 0) {
        piece[n][0] = pos;
        piece[n][1] = pos + (float)first;
        piece[n][2] = 0;
        piece[n][3] = (float)first * k / (float)tex_len;
        n++;
    }
    piece[n][0] = pos + (float)first;
    piece[n][1] = pos + (float)len;
    piece[n][2] = full;
    piece[n][3] = 0;
    return n + 1;
}

// Walks the coverage runs of a glyph font laid out as a 16 x 14 atlas of
// cw x ch cells (characters 33..255; the space has no texels). Calls
// put(x, y, src) for every texel inside its cell, x and y its atlas
// position, src its stored unit (1 byte for FONT_8000, 4 for FONT_8888,
// else 2).
template <class Put>
void render_font_texels(const FONTDATA* font, int cw, int ch, Put put) {
    const uint8_t* cov = font->coverage();
    const int unit = font->format == FONT_8000 ? 1 : font->format == FONT_8888 ? 4 : 2;
    for (int i = 1; i < 224; i++) {
        const uint8_t* g = font->glyphs[i];
        uint32_t off = load_le24(g + 5);
        int cx = (i % 16) * cw, cy = (i / 16) * ch;
        const uint8_t* p = cov + (size_t)off * unit;
        for (int row = 0; row < g[3]; row++) {
            int first, count;
            if (font->format == FONT_8000) {
                count = p[0];
                first = p[1];
                p += 2;
            } else if (font->format == FONT_8888) {
                uint32_t hd = load_le32(p);
                first = (int)(hd & 0xFF);
                count = (int)(hd >> 8);
                p += 4;
            } else {
                uint16_t hd = load_le16(p);
                first = hd & 0xFF;
                count = hd >> 8;
                p += 2;
            }
            if (row < ch)
                for (int k = 0; k < count && first + k < cw; k++)
                    put(cx + first + k, cy + row, p + (size_t)k * unit);
            p += (size_t)count * unit;
        }
    }
}
