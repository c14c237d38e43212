// The stored look of one Knob, shared by the software and the OpenGL pixel
// tests: a Standard knob 100 pixels wide at 0.75 in the default colours and
// the Pixel style, on black, sampled at dial coordinates.
#pragma once

#include <cstdint>
#include <cstdlib>

constexpr int kKnobPixelSize = 100;
constexpr float kKnobPixelValue = 0.75f;

struct KnobPixel {
    int x, y;
    uint32_t rgb;
};

constexpr uint32_t kKnobLit = 0x30B5DB;    // the second colour on the ring
constexpr uint32_t kKnobUnlit = 0x02143A;  // the same brightened by -80

const KnobPixel kKnobPixels[] = {
    {50, 9, kKnobLit},     // top of the ring
    {50, 4, kKnobLit},     // near the outer edge
    {9, 50, kKnobLit},     // nine o'clock
    {20, 80, kKnobLit},    // just past the start of the travel
    {84, 30, kKnobLit},    // before the value (about 239 degrees from the bottom)
    {91, 50, kKnobUnlit},  // three o'clock: past the value
    {80, 80, kKnobUnlit},  // before the end of the travel
    {50, 91, 0},           // the dead zone
    {50, 15, 0},           // inside the inner radius
    {50, 50, 0},           // the centre
    {2, 2, 0},             // outside the ring
};

// Within 12 per channel: the renderers round blends differently.
inline bool knob_pixel_near(uint32_t argb, uint32_t rgb) {
    for (int shift = 0; shift < 24; shift += 8) {
        int a = int((argb >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 12)
            return false;
    }
    return true;
}
