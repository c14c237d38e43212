// The row loops of the software device (see soft9_spans.h).
#include "host/soft9/soft9_spans.h"

#include <algorithm>
#include <cstring>

#include "host/soft9/soft9_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace soft9 {
namespace {

// ---- row loops ------------------------------------------------------------
//
// blend_alpha over runs of pixels, with SSE2 (four pixels a step) and AVX2
// (eight) forms. Each 16-bit lane holds one channel: x = s * a + d * (255 - a)
// + 128 stays below 2^16, and (x * 257) >> 16 is the same number as
// mul255's (x + (x >> 8)) >> 8 for every such x, so every form gives the
// pixels of blend_alpha.

void blend_alpha_row_scalar(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; i++)
        d[i] = blend_alpha(s[i], d[i]);
}

// c with 0 < alpha < 255.
void blend_alpha_const_row_scalar(uint32_t* d, uint32_t c, int n) {
    for (int i = 0; i < n; i++)
        d[i] = blend_alpha(c, d[i]);
}

#if !defined(__SSE2__)
void fill_row_scalar(uint32_t* d, uint32_t c, int n) { std::fill(d, d + n, c); }
#endif

#if defined(__SSE2__)
// Several stores a step: one store a loop turn leaves half the processor's
// store bandwidth unused on long rows.
void fill_row_sse2(uint32_t* d, uint32_t c, int n) {
    int i = 0;
    for (; i < n && ((uintptr_t)(d + i) & 15); i++)
        d[i] = c;
    const __m128i v = _mm_set1_epi32((int)c);
    for (; i + 16 <= n; i += 16) {
        _mm_store_si128((__m128i*)(d + i), v);
        _mm_store_si128((__m128i*)(d + i + 4), v);
        _mm_store_si128((__m128i*)(d + i + 8), v);
        _mm_store_si128((__m128i*)(d + i + 12), v);
    }
    for (; i + 4 <= n; i += 4)
        _mm_store_si128((__m128i*)(d + i), v);
    for (; i < n; i++)
        d[i] = c;
}

// Four pixels of s over d, in place.
inline void blend4_sse2(uint32_t* d, __m128i sv) {
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    const __m128i c257 = _mm_set1_epi16(257), amask = _mm_set1_epi32((int)0xFF000000u);
    __m128i alpha = _mm_and_si128(sv, amask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, amask)) == 0xFFFF) {
        _mm_storeu_si128((__m128i*)d, sv);
        return;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF)
        return;
    __m128i dv = _mm_loadu_si128((const __m128i*)d);
    __m128i out[2];
    for (int half = 0; half < 2; half++) {
        __m128i sw = half ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
        __m128i dw = half ? _mm_unpackhi_epi8(dv, zero) : _mm_unpacklo_epi8(dv, zero);
        __m128i aw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xFF), 0xFF);
        __m128i x =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(sw, aw), _mm_mullo_epi16(dw, _mm_sub_epi16(c255, aw))), c128);
        out[half] = _mm_mulhi_epu16(x, c257);
    }
    _mm_storeu_si128((__m128i*)d, _mm_packus_epi16(out[0], out[1]));
}

void blend_alpha_row_sse2(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4)
        blend4_sse2(d + i, _mm_loadu_si128((const __m128i*)(s + i)));
    blend_alpha_row_scalar(d + i, s + i, n - i);
}

void blend_alpha_const_row_sse2(uint32_t* d, uint32_t c, int n) {
    const __m128i zero = _mm_setzero_si128(), c257 = _mm_set1_epi16(257);
    uint32_t a = c >> 24;
    // s * a + 128 is the same for every pixel; only d * (255 - a) varies.
    __m128i k =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(_mm_set1_epi32((int)c), zero), _mm_set1_epi16((short)a)),
                      _mm_set1_epi16(128));
    __m128i ia = _mm_set1_epi16((short)(255 - a));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i dv = _mm_loadu_si128((const __m128i*)(d + i));
        __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), ia), k), c257);
        __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), ia), k), c257);
        _mm_storeu_si128((__m128i*)(d + i), _mm_packus_epi16(lo, hi));
    }
    blend_alpha_const_row_scalar(d + i, c, n - i);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define SOFT9_AVX2 1
__attribute__((target("avx2"))) void fill_row_avx2(uint32_t* d, uint32_t c, int n) {
    int i = 0;
    for (; i < n && ((uintptr_t)(d + i) & 31); i++)
        d[i] = c;
    const __m256i v = _mm256_set1_epi32((int)c);
    for (; i + 32 <= n; i += 32) {
        _mm256_store_si256((__m256i*)(d + i), v);
        _mm256_store_si256((__m256i*)(d + i + 8), v);
        _mm256_store_si256((__m256i*)(d + i + 16), v);
        _mm256_store_si256((__m256i*)(d + i + 24), v);
    }
    for (; i + 8 <= n; i += 8)
        _mm256_store_si256((__m256i*)(d + i), v);
    _mm256_zeroupper();
    for (; i < n; i++)
        d[i] = c;
}

// Eight pixels of s over d, in place.
__attribute__((target("avx2"))) inline void blend8_avx2(uint32_t* d, __m256i sv) {
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    const __m256i c257 = _mm256_set1_epi16(257), amask = _mm256_set1_epi32((int)0xFF000000u);
    // The alpha word of each pixel into its four channel words (within each 128-bit lane).
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    __m256i alpha = _mm256_and_si256(sv, amask);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, amask)) == -1) {
        _mm256_storeu_si256((__m256i*)d, sv);
        return;
    }
    if (_mm256_testz_si256(sv, amask))
        return;
    __m256i dv = _mm256_loadu_si256((const __m256i*)d);
    __m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
    __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
    __m256i alo = _mm256_shuffle_epi8(slo, spread), ahi = _mm256_shuffle_epi8(shi, spread);
    __m256i xlo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo))), c128);
    __m256i xhi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi))), c128);
    _mm256_storeu_si256((__m256i*)d, _mm256_packus_epi16(_mm256_mulhi_epu16(xlo, c257), _mm256_mulhi_epu16(xhi, c257)));
}

__attribute__((target("avx2"))) void blend_alpha_row_avx2(uint32_t* d, const uint32_t* s, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        blend8_avx2(d + i, _mm256_loadu_si256((const __m256i*)(s + i)));
    // Clean upper halves before the SSE2 code: mixing dirty 256-bit state
    // with SSE2 instructions costs dearly on some processors.
    _mm256_zeroupper();
    if (i < n)
        blend_alpha_row_sse2(d + i, s + i, n - i);
}

__attribute__((target("avx2"))) void blend_alpha_const_row_avx2(uint32_t* d, uint32_t c, int n) {
    const __m256i zero = _mm256_setzero_si256(), c257 = _mm256_set1_epi16(257);
    uint32_t a = c >> 24;
    __m256i k = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(_mm256_set1_epi32((int)c), zero), _mm256_set1_epi16((short)a)),
        _mm256_set1_epi16(128));
    __m256i ia = _mm256_set1_epi16((short)(255 - a));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i dv = _mm256_loadu_si256((const __m256i*)(d + i));
        __m256i lo =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), ia), k), c257);
        __m256i hi =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), ia), k), c257);
        _mm256_storeu_si256((__m256i*)(d + i), _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();
    if (i < n)
        blend_alpha_const_row_sse2(d + i, c, n - i);
}
#endif

// ---- tinted rows ------------------------------------------------------------
//
// modulate in 16-bit lanes: t * c + 128 stays below 2^16 and (x * 257) >> 16
// is mul255's rounding, as in the blend above.

void tint_row_scalar(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    for (int i = 0; i < n; i++)
        d[i] = modulate(s[i], c);
}

void blend_tinted_row_scalar(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    for (int i = 0; i < n; i++)
        d[i] = blend_alpha(modulate(s[i], c), d[i]);
}

// ---- additive rows ----------------------------------------------------------
//
// blend_add in 16-bit lanes: the tinted texel as above, s * a + 128 (at most
// 65153) through the same (x * 257) >> 16 rounding, packed back to bytes
// (each at most 255), then a saturating byte add of the target: min(255,
// round(s * a / 255) + d) for every channel, alpha included.

void add_tinted_row_scalar(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    for (int i = 0; i < n; i++)
        d[i] = blend_add(modulate(s[i], c), d[i]);
}

void add_const_row_scalar(uint32_t* d, uint32_t c, int n) {
    for (int i = 0; i < n; i++)
        d[i] = blend_add(c, d[i]);
}

// ---- linear sampling --------------------------------------------------------

void lerp_rows_scalar(uint16_t* out, const uint32_t* r0, const uint32_t* r1, uint32_t wy, int n) {
    for (int i = 0; i < n; i++)
        for (int ch = 0; ch < 4; ch++)
            out[i * 4 + ch] = (uint16_t)(((r0[i] >> (ch * 8)) & 0xFF) * (256 - wy) + ((r1[i] >> (ch * 8)) & 0xFF) * wy);
}

void lerp_columns_scalar(uint32_t* out, const uint16_t* v, const int* i0, const int* i1, const uint32_t* w, int n) {
    for (int k = 0; k < n; k++) {
        const uint16_t* a = v + (size_t)i0[k] * 4;
        const uint16_t* b = v + (size_t)i1[k] * 4;
        uint32_t wa = w[k] & 0xFFFF, wb = w[k] >> 16, px = 0;
        for (int ch = 0; ch < 4; ch++)
            px |= ((a[ch] * wa + b[ch] * wb + 32768) >> 16) << (ch * 8);
        out[k] = px;
    }
}

#if defined(__SSE2__)
inline __m128i tint4_sse2(__m128i sv, __m128i cw) {
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
    __m128i lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(sv, zero), cw), c128), c257);
    __m128i hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(sv, zero), cw), c128), c257);
    return _mm_packus_epi16(lo, hi);
}

// The channels of c in the four 16-bit lanes of each half.
inline __m128i color_words_sse2(uint32_t c) { return _mm_unpacklo_epi8(_mm_set1_epi32((int)c), _mm_setzero_si128()); }

void tint_row_sse2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m128i cw = color_words_sse2(c);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128((__m128i*)(d + i), tint4_sse2(_mm_loadu_si128((const __m128i*)(s + i)), cw));
    tint_row_scalar(d + i, s + i, c, n - i);
}

void blend_tinted_row_sse2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m128i cw = color_words_sse2(c);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        blend4_sse2(d + i, tint4_sse2(_mm_loadu_si128((const __m128i*)(s + i)), cw));
    blend_tinted_row_scalar(d + i, s + i, c, n - i);
}

// Four tinted texels added to d.
inline void add_tinted4_sse2(uint32_t* d, __m128i sv, __m128i cw) {
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sv, _mm_set1_epi32((int)0xFF000000u)), zero)) == 0xFFFF)
        return;
    __m128i m[2];
    for (int half = 0; half < 2; half++) {
        __m128i sw = half ? _mm_unpackhi_epi8(sv, zero) : _mm_unpacklo_epi8(sv, zero);
        sw = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(sw, cw), c128), c257);
        __m128i aw = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sw, 0xFF), 0xFF);
        m[half] = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(sw, aw), c128), c257);
    }
    __m128i dv = _mm_loadu_si128((const __m128i*)d);
    _mm_storeu_si128((__m128i*)d, _mm_adds_epu8(dv, _mm_packus_epi16(m[0], m[1])));
}

void add_tinted_row_sse2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m128i cw = color_words_sse2(c);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        add_tinted4_sse2(d + i, _mm_loadu_si128((const __m128i*)(s + i)), cw);
    add_tinted_row_scalar(d + i, s + i, c, n - i);
}

void add_const_row_sse2(uint32_t* d, uint32_t c, int n) {
    const __m128i k = _mm_set1_epi32((int)blend_add(c, 0));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128((__m128i*)(d + i), _mm_adds_epu8(_mm_loadu_si128((const __m128i*)(d + i)), k));
    add_const_row_scalar(d + i, c, n - i);
}

void lerp_rows_sse2(uint16_t* out, const uint32_t* r0, const uint32_t* r1, uint32_t wy, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16((short)(256 - wy)), wb = _mm_set1_epi16((short)wy);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm_loadu_si128((const __m128i*)(r0 + i)), b = _mm_loadu_si128((const __m128i*)(r1 + i));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb));
        _mm_storeu_si128((__m128i*)(out + i * 4), lo);
        _mm_storeu_si128((__m128i*)(out + i * 4 + 8), hi);
    }
    lerp_rows_scalar(out + i * 4, r0 + i, r1 + i, wy, n - i);
}

// One pixel: the two texels' channels interleaved (left, right) and the
// weights (256 - wx, wx) in every pair; madd sums each pair. Channels reach
// 65280, beyond a signed word: madd reads those as t - 65536, and a second
// madd over the top bits adds the missing 65536 * weight back after the
// shift (the rounding shift of the signed sum is a floor, as wanted).
inline __m128i lerp_pixel_sse2(__m128i pairs, __m128i w) {
    __m128i m = _mm_madd_epi16(pairs, w);
    __m128i high = _mm_madd_epi16(_mm_srli_epi16(pairs, 15), w);
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(m, _mm_set1_epi32(32768)), 16), high);
}

inline __m128i texel_pairs_sse2(const uint16_t* v, int a, int b) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64((const __m128i*)(v + (size_t)a * 4)),
                              _mm_loadl_epi64((const __m128i*)(v + (size_t)b * 4)));
}

void lerp_columns_sse2(uint32_t* out, const uint16_t* v, const int* i0, const int* i1, const uint32_t* w, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        __m128i p[4];
        for (int j = 0; j < 4; j++)
            p[j] = lerp_pixel_sse2(texel_pairs_sse2(v, i0[k + j], i1[k + j]), _mm_set1_epi32((int)w[k + j]));
        _mm_storeu_si128((__m128i*)(out + k),
                         _mm_packus_epi16(_mm_packs_epi32(p[0], p[1]), _mm_packs_epi32(p[2], p[3])));
    }
    lerp_columns_scalar(out + k, v, i0 + k, i1 + k, w + k, n - k);
}
#endif

#if defined(SOFT9_AVX2)
__attribute__((target("avx2"))) inline __m256i tint8_avx2(__m256i sv, __m256i cw) {
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    __m256i lo =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), cw), c128), c257);
    __m256i hi =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), cw), c128), c257);
    return _mm256_packus_epi16(lo, hi);
}

// Eight texels tinted and blended over d, without packing the tinted
// texels to bytes between (they are at most 255 in their lanes, so the
// blend reads the same numbers). Clear texels stay clear whatever the tint;
// opaque ones need no shortcut: with alpha 255 the blend gives the source.
__attribute__((target("avx2"))) inline void blend_tinted8_avx2(uint32_t* d, __m256i sv, __m256i cw) {
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    const __m256i c257 = _mm256_set1_epi16(257), amask = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    if (_mm256_testz_si256(sv, amask))
        return;
    __m256i slo =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), cw), c128), c257);
    __m256i shi =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), cw), c128), c257);
    __m256i dv = _mm256_loadu_si256((const __m256i*)d);
    __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
    __m256i alo = _mm256_shuffle_epi8(slo, spread), ahi = _mm256_shuffle_epi8(shi, spread);
    __m256i xlo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(c255, alo))), c128);
    __m256i xhi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(c255, ahi))), c128);
    _mm256_storeu_si256((__m256i*)d, _mm256_packus_epi16(_mm256_mulhi_epu16(xlo, c257), _mm256_mulhi_epu16(xhi, c257)));
}

__attribute__((target("avx2"))) void tint_row_avx2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m256i cw = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)c), _mm256_setzero_si256());
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256((__m256i*)(d + i), tint8_avx2(_mm256_loadu_si256((const __m256i*)(s + i)), cw));
    _mm256_zeroupper();
    if (i < n)
        tint_row_sse2(d + i, s + i, c, n - i);
}

__attribute__((target("avx2"))) void blend_tinted_row_avx2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m256i cw = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)c), _mm256_setzero_si256());
    int i = 0;
    for (; i + 8 <= n; i += 8)
        blend_tinted8_avx2(d + i, _mm256_loadu_si256((const __m256i*)(s + i)), cw);
    _mm256_zeroupper();
    if (i < n)
        blend_tinted_row_sse2(d + i, s + i, c, n - i);
}

__attribute__((target("avx2"))) void lerp_rows_avx2(uint16_t* out, const uint32_t* r0, const uint32_t* r1, uint32_t wy,
                                                    int n) {
    const __m256i wa = _mm256_set1_epi16((short)(256 - wy)), wb = _mm256_set1_epi16((short)wy);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(r0 + i)));
        __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(r1 + i)));
        _mm256_storeu_si256((__m256i*)(out + i * 4),
                            _mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)));
    }
    _mm256_zeroupper();
    if (i < n)
        lerp_rows_scalar(out + i * 4, r0 + i, r1 + i, wy, n - i);
}

// Eight pixels a step: register j holds pixel j in its low half and pixel
// j + 4 in its high half, so the in-lane packs leave the pixels in order.
__attribute__((target("avx2"))) void lerp_columns_avx2(uint32_t* out, const uint16_t* v, const int* i0, const int* i1,
                                                       const uint32_t* w, int n) {
    const __m256i c32768 = _mm256_set1_epi32(32768);
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i wv = _mm256_loadu_si256((const __m256i*)(w + k));
        __m256i r[4];
        for (int j = 0; j < 4; j++) {
            __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(texel_pairs_sse2(v, i0[k + j], i1[k + j])),
                                                    texel_pairs_sse2(v, i0[k + j + 4], i1[k + j + 4]), 1);
            __m256i wj = _mm256_permutevar8x32_epi32(wv, _mm256_setr_epi32(j, j, j, j, j + 4, j + 4, j + 4, j + 4));
            __m256i m = _mm256_madd_epi16(pairs, wj);
            __m256i high = _mm256_madd_epi16(_mm256_srli_epi16(pairs, 15), wj);
            r[j] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(m, c32768), 16), high);
        }
        _mm256_storeu_si256((__m256i*)(out + k),
                            _mm256_packus_epi16(_mm256_packs_epi32(r[0], r[1]), _mm256_packs_epi32(r[2], r[3])));
    }
    _mm256_zeroupper();
    if (k < n)
        lerp_columns_sse2(out + k, v, i0 + k, i1 + k, w + k, n - k);
}
#endif

#if defined(SOFT9_AVX2)
__attribute__((target("avx2"))) void add_tinted_row_avx2(uint32_t* d, const uint32_t* s, uint32_t c, int n) {
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
    const __m256i amask = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i cw = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)c), zero);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i sv = _mm256_loadu_si256((const __m256i*)(s + i));
        if (_mm256_testz_si256(sv, amask))
            continue;
        __m256i slo =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(sv, zero), cw), c128), c257);
        __m256i shi =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(sv, zero), cw), c128), c257);
        __m256i mlo =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(slo, _mm256_shuffle_epi8(slo, spread)), c128), c257);
        __m256i mhi =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(shi, _mm256_shuffle_epi8(shi, spread)), c128), c257);
        __m256i dv = _mm256_loadu_si256((const __m256i*)(d + i));
        _mm256_storeu_si256((__m256i*)(d + i), _mm256_adds_epu8(dv, _mm256_packus_epi16(mlo, mhi)));
    }
    _mm256_zeroupper();
    if (i < n)
        add_tinted_row_sse2(d + i, s + i, c, n - i);
}

__attribute__((target("avx2"))) void add_const_row_avx2(uint32_t* d, uint32_t c, int n) {
    const __m256i k = _mm256_set1_epi32((int)blend_add(c, 0));
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256((__m256i*)(d + i), _mm256_adds_epu8(_mm256_loadu_si256((const __m256i*)(d + i)), k));
    _mm256_zeroupper();
    if (i < n)
        add_const_row_sse2(d + i, c, n - i);
}
#endif

void copy_row(uint32_t* d, const uint32_t* s, uint32_t, int n) { std::memcpy(d, s, (size_t)n * 4); }

template <void (*Blend)(uint32_t*, const uint32_t*, int)>
void untinted(uint32_t* d, const uint32_t* s, uint32_t, int n) {
    Blend(d, s, n);
}

template <void (*Put)(uint32_t*, const uint32_t*, uint32_t, int)>
void rows_of(uint32_t* d, ptrdiff_t dp, const uint32_t* s, ptrdiff_t sp, const int* rows, uint32_t c, int w, int h) {
    for (int j = 0; j < h; j++) {
        if (j + kPrefetchRows < h)
            prefetch_row(d + (j + kPrefetchRows) * dp, w);
        Put(d + j * dp, s + rows[j] * sp, c, w);
    }
}

#if defined(SOFT9_AVX2)
// The glyph loop: tinted texels over the target, the constants set up once.
__attribute__((target("avx2"))) void blend_tinted_rows_avx2(uint32_t* d, ptrdiff_t dp, const uint32_t* s, ptrdiff_t sp,
                                                            const int* rows, uint32_t c, int w, int h) {
    const __m256i cw = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)c), _mm256_setzero_si256());
    for (int j = 0; j < h; j++) {
        uint32_t* dr = d + j * dp;
        const uint32_t* sr = s + rows[j] * sp;
        if (j + kPrefetchRows < h)
            prefetch_row(d + (j + kPrefetchRows) * dp, w);
        int i = 0;
        for (; i + 8 <= w; i += 8)
            blend_tinted8_avx2(dr + i, _mm256_loadu_si256((const __m256i*)(sr + i)), cw);
        if (i < w) {
            _mm256_zeroupper();
            blend_tinted_row_sse2(dr + i, sr + i, c, w - i);
        }
    }
    _mm256_zeroupper();
}
#endif

}  // namespace

bool cpu_has_avx2() {
#if defined(SOFT9_AVX2)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

static RowOps make_row_ops(bool wide) {
#if defined(SOFT9_AVX2)
    if (wide && cpu_has_avx2())
        return {fill_row_avx2,
                blend_alpha_row_avx2,
                blend_alpha_const_row_avx2,
                tint_row_avx2,
                blend_tinted_row_avx2,
                add_tinted_row_avx2,
                add_const_row_avx2,
                {{copy_row, tint_row_avx2}, {untinted<blend_alpha_row_avx2>, blend_tinted_row_avx2}},
                {{rows_of<copy_row>, rows_of<tint_row_avx2>},
                 {rows_of<untinted<blend_alpha_row_avx2>>, blend_tinted_rows_avx2}},
                lerp_rows_avx2,
                lerp_columns_avx2};
#endif
    (void)wide;
#if defined(__SSE2__)
    return {fill_row_sse2,
            blend_alpha_row_sse2,
            blend_alpha_const_row_sse2,
            tint_row_sse2,
            blend_tinted_row_sse2,
            add_tinted_row_sse2,
            add_const_row_sse2,
            {{copy_row, tint_row_sse2}, {untinted<blend_alpha_row_sse2>, blend_tinted_row_sse2}},
            {{rows_of<copy_row>, rows_of<tint_row_sse2>},
             {rows_of<untinted<blend_alpha_row_sse2>>, rows_of<blend_tinted_row_sse2>}},
            lerp_rows_sse2,
            lerp_columns_sse2};
#else
    return {fill_row_scalar,
            blend_alpha_row_scalar,
            blend_alpha_const_row_scalar,
            tint_row_scalar,
            blend_tinted_row_scalar,
            add_tinted_row_scalar,
            add_const_row_scalar,
            {{copy_row, tint_row_scalar}, {untinted<blend_alpha_row_scalar>, blend_tinted_row_scalar}},
            {{rows_of<copy_row>, rows_of<tint_row_scalar>},
             {rows_of<untinted<blend_alpha_row_scalar>>, rows_of<blend_tinted_row_scalar>}},
            lerp_rows_scalar,
            lerp_columns_scalar};
#endif
}

// Built once: a draw takes its loops from here, and a glyph is a draw.
const RowOps& row_ops(bool wide) {
    static const RowOps wide_ops = make_row_ops(true), narrow_ops = make_row_ops(false);
    return wide ? wide_ops : narrow_ops;
}

}  // namespace soft9
