#pragma once
// Shades of COLOR words, and the generated quarter images of round shapes
// (disc, glow, ring, filled ring) that the controls complete by mirroring.
#include <cstdint>

#include "platform/render/renderer.h"

// Adds delta to blue, green and red, each held within 1..255; the top byte
// (alpha and mode) is kept.
COLOR color_brighten(COLOR color, int delta);
// Channel-wise product / 128: blue and red within 1..255, green within
// 0..255; the 6-bit alphas multiplied (/ 64); the mode bits ORed.
COLOR color_multiply(COLOR a, COLOR b);

// Each generator returns a new 0x8888 PIXMAP of n x n pixels, n = (d >> 1) << s,
// holding the top-left quadrant of a shape centred on the bitmap's
// bottom-right corner: grey levels (equal blue, green, red) with their own
// alpha. Null when memory runs out. The block is a tracked untagged block:
// free it with bitmap_free_generated (which releases its texture first).
// Flags are read from their low byte.
PIXMAP* bitmap_make_disc(int d, float radius, int level, int fade, int soft_edge, int s);
PIXMAP* bitmap_make_glow(int d, float radius, int inner_opaque, int outer_opaque, int s);
PIXMAP* bitmap_make_ring(int d, float radius, float ring_width, int fill_inside, int fill_outside, int soft_edge,
                         int s);
PIXMAP* bitmap_make_ring_filled(int d, float radius, float ring_width, float fill_level, int fill_outside,
                                int soft_edge, int s);
void bitmap_free_generated(PIXMAP* bitmap);

// Lookup tables of the software shape rasteriser, built once at start-up.
void raster_tables_init();
void raster_coverage_tables_init();
// Ramp k (0..7), entry i: (i * (7 - k)) / 7; 32 and 64 entries.
int raster_ramp32(int k, int i);
int raster_ramp64(int k, int i);
// Edge coverage 0..31 of a pixel by an edge of slope table/128 passing at
// offset entry/128 (0 for indexes outside 0..127).
int raster_coverage(int table, int entry);
// 4096 * sqrt(1 - ((i - 2048) / 2048)^2), i in 0..4095.
int raster_circle(int i);
