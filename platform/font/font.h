#pragma once
// Bitmap fonts and text: metrics, word wrap, caret hit test and drawing of
// 8-bit text from FONTDATA blobs (layout in platform/render/renderer.h).
//
// Text conventions: byte 0 ends a text (or a length cuts it; -1 is the whole
// text); byte 10 ends a line; byte 9 moves to the next tab stop (every
// 4 x the space's advance, low 8 bits, device pixels; the next stop is the
// first multiple strictly beyond the pen); bytes 1 to 7 select a palette
// colour when drawing; other bytes below 32 are neither drawn nor measured.
// Byte 133 is the ellipsis the wrap writes; byte 31 a character it hid.
//
// Sizes are logical pixels (device pixels shifted right by the font's scale
// exponent) unless noted. Glyphs reach the screen only through
// RENDERER::draw_glyph. A null font or text draws nothing and measures 0.

#include <cstddef>
#include <cstdint>

#include "foundation/string.h"
#include "platform/render/renderer.h"

struct TextRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Flags of font_draw_text and font_text_extent.
enum : int {
    TEXT_ALIGN_RIGHT = 0x20,
    TEXT_ALIGN_HCENTER = 0x30,
    TEXT_ALIGN_HMASK = 0x30,
    TEXT_ALIGN_BOTTOM = 0x80,
    TEXT_ALIGN_VCENTER = 0xC0,
    TEXT_ALIGN_VMASK = 0xC0,
    TEXT_MNEMONIC = 0x4000,   // '&' is hidden and underlines the next glyph
    TEXT_UNDERLINE = 0x8000,  // every line underlined
};

constexpr uint8_t TEXT_ELLIPSIS = 133;
constexpr uint8_t TEXT_HIDDEN = 31;

// The text colour palette selected by bytes 1 to 7 (entry 7 is the colour of
// the latest drawing call; entry 0 cannot be selected).
extern COLOR g_text_palette[8];

// Advance of a character 32..159 shifted by the scale exponent; 0 otherwise.
int font_char_width(const FONTDATA* font, int ch);
// max(size >> s, (y offset + box height of 'g') >> s).
int font_line_height(const FONTDATA* font);
// Width and height of the text into out->w / out->h (x and y untouched);
// returns the width. TEXT_MNEMONIC skips every '&'.
int font_text_extent(const FONTDATA* font, TextRect* out, const char* text, int length = -1, int flags = 0);
// Word-wraps the text in place to the box (logical pixels) and returns the
// widest line in the font's device pixels. Blanks become line breaks; a word
// too long for the box is cut with byte 133 and the rest of it hidden with
// byte 31; lines past the box height are dropped. The text only shrinks.
int font_wrap_text(const FONTDATA* font, string* text, int box_width, int box_height);
// The caret index under a pointer position (relative to the text's origin).
int font_text_index_at(int px, int py, const FONTDATA* font, const char* text, int length = -1);
// Draws from (x, y), lines returning to x; returns the widest line.
int font_draw_text_at(int x, int y, const FONTDATA* font, COLOR color, const char* text, int length = -1);
// Draws the text aligned in the rectangle (flags above).
void font_draw_text(const TextRect* rect, const FONTDATA* font, COLOR color, const char* text, int flags = 0);
void font_draw_text_rect(TextRect rect, const FONTDATA* font, COLOR color, const char* text, int flags = 0);

// ---- blobs from outside ----------------------------------------------------

// Checks a FONTDATA blob of `size` bytes before anything reads it: the header
// (cell and line size 1..512, scale 0..15), every glyph's box within the cell
// (width <= cell width, height <= the atlas cell height) and every coverage
// row, header and texels, inside the blob. True when it is safe to use.
bool font_blob_valid(const void* blob, size_t size);
// The advance of a glyph record, device pixels.
inline int font_glyph_advance(const FONTDATA* font, int ch) { return font->glyph(ch)[4]; }
