#pragma once
// The row loops of the software device: runs of pixels filled, blended,
// tinted, and sampled linearly. Each loop has a plain form and SSE2 and AVX2
// forms, chosen at run time; every form gives the pixels of the raster rules
// in soft9.h (the 16-bit lane arithmetic is exact, not an approximation).
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace soft9 {

struct RowOps {
    void (*fill)(uint32_t* d, uint32_t c, int n);
    // d = blend_alpha(s, d)
    void (*blend)(uint32_t* d, const uint32_t* s, int n);
    // d = blend_alpha(c, d), 0 < alpha of c < 255
    void (*blend_const)(uint32_t* d, uint32_t c, int n);
    // d = modulate(s, c)
    void (*tint)(uint32_t* d, const uint32_t* s, uint32_t c, int n);
    // d = blend_alpha(modulate(s, c), d)
    void (*blend_tinted)(uint32_t* d, const uint32_t* s, uint32_t c, int n);
    // d = blend_add(modulate(s, c), d), the additive blend (c all ones: no tint)
    void (*add_tinted)(uint32_t* d, const uint32_t* s, uint32_t c, int n);
    // d = blend_add(c, d)
    void (*add_const)(uint32_t* d, uint32_t c, int n);
    // A run of texels through the common states, put[blend][tinted]: copy,
    // tint, blend, blend_tinted (c is not read by the untinted two).
    void (*put[2][2])(uint32_t* d, const uint32_t* s, uint32_t c, int n);
    // put over h rows of w pixels: row j of the target (d + j * d_pitch)
    // from texel row rows[j] (s + rows[j] * s_pitch). One call a rectangle
    // keeps small ones (glyphs) from paying a call and set-up a row.
    void (*put_rows[2][2])(uint32_t* d, ptrdiff_t d_pitch, const uint32_t* s, ptrdiff_t s_pitch, const int* rows,
                           uint32_t c, int w, int h);
    // put_rows[1][*] for the texels of a coverage plane (white where not
    // clear, see Soft9Texture::coverage): pixel i of target row j is
    // blend_alpha(modulate(m[i] << 24 | 0xFFFFFF, c), d), m the coverage
    // row rows[j] (m + rows[j] * m_pitch). The tint of a white texel is the
    // colour itself with alpha mul255(m * alpha of c), so a pixel costs one
    // byte read and one alpha product before the blend.
    void (*blend_coverage_rows)(uint32_t* d, ptrdiff_t d_pitch, const uint8_t* m, ptrdiff_t m_pitch, const int* rows,
                                uint32_t c, int w, int h);
    // The vertical half of linear sampling: for n texels of the rows r0 and
    // r1, each channel as r0 * (256 - wy) + r1 * wy (at most 255 * 256), four
    // 16-bit channels a texel (b, g, r, a).
    void (*lerp_rows)(uint16_t* out, const uint32_t* r0, const uint32_t* r1, uint32_t wy, int n);
    // The horizontal half: pixel k mixes the texels i0[k] and i1[k] of a
    // lerp_rows result with the weights in w[k] ((256 - wx) | wx << 16), each
    // channel rounded as (sum + 32768) >> 16. Together the halves give
    // bilinear() exactly: the four-texel sum regroups as
    // (256 - wx) * left + wx * right.
    void (*lerp_columns)(uint32_t* out, const uint16_t* lerped, const int* i0, const int* i1, const uint32_t* w, int n);
};

// The widest loops the processor has; `wide` false keeps to SSE2.
const RowOps& row_ops(bool wide);
bool cpu_has_avx2();

inline void blend_alpha_const_row(const RowOps& ops, uint32_t* d, uint32_t c, int n) {
    uint32_t a = c >> 24;
    if (a == 255)
        ops.fill(d, c, n);
    else if (a != 0)
        ops.blend_const(d, c, n);
}

// Asks for the start of a row a few rows below the one being drawn. Narrow
// rectangles (icons, glyphs, panel edges) step down the target a few cache
// lines a row, a pattern the processor's own prefetcher does not follow, and
// each row's first loads would otherwise wait for memory.
inline void prefetch_row(const uint32_t* p, int n) {
#if defined(__SSE2__)
    const char* a = (const char*)((uintptr_t)p & ~(uintptr_t)63);
    const char* e = (const char*)(p + n);
    for (int k = 0; a < e && k < 8; a += 64, k++)
        _mm_prefetch(a, _MM_HINT_T0);
#else
    (void)p;
    (void)n;
#endif
}

// The same for a short row (a glyph's, at most a few cache lines): its
// first and last cache lines, without a loop.
inline void prefetch_row_ends(const uint32_t* p, int n) {
#if defined(__SSE2__)
    _mm_prefetch((const char*)p, _MM_HINT_T0);
    _mm_prefetch((const char*)(p + n - 1), _MM_HINT_T0);
#else
    (void)p;
    (void)n;
#endif
}

// Text is drawn left to right, a glyph at a time: each glyph row asks for
// the target a little to its right (two cache lines past its end), where the
// next glyphs will draw, so their loads find it in the cache. The address is
// only a hint: past the end of the target it asks for nothing of use.
inline void prefetch_right_of(const uint32_t* row_end) {
#if defined(__SSE2__)
    _mm_prefetch((const char*)((uintptr_t)row_end + 124), _MM_HINT_T0);
#else
    (void)row_end;
#endif
}

const int kPrefetchRows = 2;

}  // namespace soft9
