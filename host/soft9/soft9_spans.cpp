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
        prefetch_right_of(dr + w);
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

// ---- coverage rows ----------------------------------------------------------
//
// A white texel of coverage m tinted by c is c with alpha mul255(m * ca)
// (each colour channel is mul255(255 * c) = c exactly), so the blend takes
// the colour's channels as they are and one product a pixel for its alpha.
// The lanes hold the same numbers as blend_alpha's: s * a + d * (255 - a) +
// 128 stays below 2^16, rounded by (x * 257) >> 16. A coverage of 0 gives d
// back unchanged; steps whose coverage is all 0 leave the target untouched.

// Out of line: the SSE2 loop calls it for a row's last few pixels only.
__attribute__((noinline)) void blend_coverage_row_scalar(uint32_t* d, const uint8_t* m, uint32_t c, int n) {
    uint32_t ca = c >> 24, rgb = c & 0x00FFFFFFu;
    for (int i = 0; i < n; i++)
        d[i] = blend_alpha(mul255(m[i] * ca) << 24 | rgb, d[i]);
}

#if defined(__SSE2__)
// Four pixels: cw holds c's colour words with the alpha words 0 (twice),
// ca c's alpha in every word.
inline void blend_coverage4_sse2(uint32_t* d, const uint8_t* m, __m128i cw, __m128i ca) {
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c257 = _mm_set1_epi16(257);
    const __m128i c255 = _mm_set1_epi16(255), amask = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    uint32_t m4;
    std::memcpy(&m4, m, 4);
    if (m4 == 0)
        return;
    __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)m4), zero);
    a = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, ca), c128), c257);  // the texels' alpha after the tint
    __m128i pairs = _mm_unpacklo_epi16(a, a);
    __m128i alo = _mm_unpacklo_epi32(pairs, pairs), ahi = _mm_unpackhi_epi32(pairs, pairs);
    __m128i slo = _mm_or_si128(cw, _mm_and_si128(alo, amask)), shi = _mm_or_si128(cw, _mm_and_si128(ahi, amask));
    __m128i dv = _mm_loadu_si128((const __m128i*)d);
    __m128i xlo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(slo, alo),
                                              _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(c255, alo))),
                                c128);
    __m128i xhi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(shi, ahi),
                                              _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(c255, ahi))),
                                c128);
    _mm_storeu_si128((__m128i*)d, _mm_packus_epi16(_mm_mulhi_epu16(xlo, c257), _mm_mulhi_epu16(xhi, c257)));
}

inline __m128i coverage_color_words_sse2(uint32_t c) { return color_words_sse2(c & 0x00FFFFFFu); }

void blend_coverage_row_sse2(uint32_t* d, const uint8_t* m, uint32_t c, int n) {
    const __m128i cw = coverage_color_words_sse2(c), ca = _mm_set1_epi16((short)(c >> 24));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        blend_coverage4_sse2(d + i, m + i, cw, ca);
    if (i < n)
        blend_coverage_row_scalar(d + i, m + i, c, n - i);
}

void blend_coverage_rows_sse2(uint32_t* d, ptrdiff_t dp, const uint8_t* m, ptrdiff_t mp, const int* rows, uint32_t c,
                              int w, int h) {
    for (int j = 0; j < h; j++) {
        if (j + kPrefetchRows < h)
            prefetch_row_ends(d + (j + kPrefetchRows) * dp, w);
        prefetch_right_of(d + j * dp + w);
        blend_coverage_row_sse2(d + j * dp, m + rows[j] * mp, c, w);
    }
}
#endif

#if defined(SOFT9_AVX2)
// The constants of the coverage step, set up once a rectangle.
struct CoverageConsts {
    __m256i cw;  // c's colour words, alpha words 0
    __m128i ca;  // c's alpha in every word
    __m128i c128, c257;
    __m256i c255w, c128w, c257w;
    __m256i spread_lo, spread_hi;
};

__attribute__((target("avx2"))) inline CoverageConsts coverage_consts_avx2(uint32_t c) {
    CoverageConsts k;
    k.cw = _mm256_unpacklo_epi8(_mm256_set1_epi32((int)(c & 0x00FFFFFFu)), _mm256_setzero_si256());
    k.ca = _mm_set1_epi16((short)(c >> 24));
    k.c128 = _mm_set1_epi16(128);
    k.c257 = _mm_set1_epi16(257);
    k.c255w = _mm256_set1_epi16(255);
    k.c128w = _mm256_set1_epi16(128);
    k.c257w = _mm256_set1_epi16(257);
    // Each pixel's alpha word over its four channel words: the target's
    // unpacklo holds pixels 0, 1 | 4, 5 and its unpackhi 2, 3 | 6, 7.
    k.spread_lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,  //
                                   8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
    k.spread_hi = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7,  //
                                   12, 13, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15);
    // Opaque to the compiler, so it keeps them in registers rather than
    // building the splatted ones again in every row of a glyph.
    __asm__("" : "+x"(k.c128), "+x"(k.c257), "+x"(k.c255w), "+x"(k.c128w), "+x"(k.c257w));
    return k;
}

// Eight pixels of the target dv under eight coverage bytes: the eight alpha
// words in one 128-bit step, then spread over their pixels' channels.
__attribute__((target("avx2"))) inline __m256i blend_coverage8_avx2(__m256i dv, uint64_t m8, const CoverageConsts& k) {
    __m128i a = _mm_cvtepu8_epi16(_mm_cvtsi64_si128((long long)m8));
    a = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, k.ca), k.c128), k.c257);
    __m256i a2 = _mm256_broadcastsi128_si256(a);
    __m256i alo = _mm256_shuffle_epi8(a2, k.spread_lo), ahi = _mm256_shuffle_epi8(a2, k.spread_hi);
    __m256i slo = _mm256_blend_epi16(k.cw, alo, 0x88), shi = _mm256_blend_epi16(k.cw, ahi, 0x88);
    __m256i dlo = _mm256_unpacklo_epi8(dv, _mm256_setzero_si256());
    __m256i dhi = _mm256_unpackhi_epi8(dv, _mm256_setzero_si256());
    __m256i xlo = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(slo, alo), _mm256_mullo_epi16(dlo, _mm256_sub_epi16(k.c255w, alo))),
        k.c128w);
    __m256i xhi = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(shi, ahi), _mm256_mullo_epi16(dhi, _mm256_sub_epi16(k.c255w, ahi))),
        k.c128w);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(xlo, k.c257w), _mm256_mulhi_epu16(xhi, k.c257w));
}

// Rows of at most eight pixels (most glyphs): one step a row, through lane
// masks unless the row is eight wide. The coverage bytes past the row read as
// 0 (the plane is padded, so eight bytes can always be read) and the target
// lanes past it are neither read nor written.
template <bool Whole>
__attribute__((target("avx2"))) inline void blend_coverage_short_rows_avx2(uint32_t* d, ptrdiff_t dp, const uint8_t* m,
                                                                           ptrdiff_t mp, const int* rows,
                                                                           const CoverageConsts& k, int w, int h) {
    const uint64_t bytes = ~0ull >> (64 - 8 * w);
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(w), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (int j = 0; j < h; j++) {
        uint32_t* dr = d + j * dp;
        if (j + kPrefetchRows < h)
            prefetch_row_ends(dr + kPrefetchRows * dp, w);
        prefetch_right_of(dr + w);
        uint64_t m8;
        std::memcpy(&m8, m + rows[j] * mp, 8);
        m8 &= bytes;
        if (m8 == 0)
            continue;
        if (Whole) {
            _mm256_storeu_si256((__m256i*)dr, blend_coverage8_avx2(_mm256_loadu_si256((const __m256i*)dr), m8, k));
        } else {
            _mm256_maskstore_epi32((int*)dr, lanes,
                                   blend_coverage8_avx2(_mm256_maskload_epi32((int*)dr, lanes), m8, k));
        }
    }
}

// Longer rows in steps of eight pixels, the last 1..7 as one masked step.
__attribute__((target("avx2"))) void blend_coverage_rows_avx2(uint32_t* d, ptrdiff_t dp, const uint8_t* m, ptrdiff_t mp,
                                                              const int* rows, uint32_t c, int w, int h) {
    const CoverageConsts k = coverage_consts_avx2(c);
    if (w < 8)
        blend_coverage_short_rows_avx2<false>(d, dp, m, mp, rows, k, w, h);
    else if (w == 8)
        blend_coverage_short_rows_avx2<true>(d, dp, m, mp, rows, k, w, h);
    else
        for (int j = 0; j < h; j++) {
            uint32_t* dr = d + j * dp;
            const uint8_t* mr = m + rows[j] * mp;
            if (j + kPrefetchRows < h)
                prefetch_row(dr + kPrefetchRows * dp, w);
            prefetch_right_of(dr + w);
            int i = 0;
            for (; i + 8 <= w; i += 8) {
                uint64_t m8;
                std::memcpy(&m8, mr + i, 8);
                if (m8 != 0)
                    _mm256_storeu_si256((__m256i*)(dr + i),
                                        blend_coverage8_avx2(_mm256_loadu_si256((const __m256i*)(dr + i)), m8, k));
            }
            if (i < w)
                blend_coverage_short_rows_avx2<false>(dr + i, dp, mr + i, 0, rows, k, w - i, 1);
        }
    _mm256_zeroupper();
}
#endif

#if !defined(__SSE2__)
void blend_coverage_rows_scalar(uint32_t* d, ptrdiff_t dp, const uint8_t* m, ptrdiff_t mp, const int* rows, uint32_t c,
                                int w, int h) {
    for (int j = 0; j < h; j++)
        blend_coverage_row_scalar(d + j * dp, m + rows[j] * mp, c, w);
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
                blend_coverage_rows_avx2,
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
            blend_coverage_rows_sse2,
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
            blend_coverage_rows_scalar,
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
