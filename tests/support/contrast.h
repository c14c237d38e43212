// Legibility of text: the WCAG contrast ratio of two colours, and the colour
// the renderer really draws for a COLOR word (channels 0..127, so 0x808080
// is white).
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/render/soft/soft.h"

inline double contrast_linear(uint32_t channel) {
    double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double contrast_luminance(uint32_t rgb) {
    return 0.2126 * contrast_linear((rgb >> 16) & 0xFF) + 0.7152 * contrast_linear((rgb >> 8) & 0xFF) +
           0.0722 * contrast_linear(rgb & 0xFF);
}

// 1 (the same) to 21 (black on white); 4.5 is the least for text (WCAG AA).
inline double contrast(uint32_t a, uint32_t b) {
    double la = contrast_luminance(a), lb = contrast_luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// What the renderer draws for a COLOR word (opaque), as 0xRRGGBB.
inline uint32_t drawn(COLOR c) { return d3d9_decode_color(c, false, false) & 0xFFFFFF; }
