/*
 * Measures, draws, wraps and hit-tests 8-bit text using the glyph records of a FONTDATA, and
 * checks font blobs before use. Drawing walks the bytes with a pen and sends each glyph to
 * g_renderer, moving on by the advance it returns. font_text_extent adds up device pixels and
 * shifts once at the end, whereas drawing shifts each advance, so rounding can make the two differ
 * when the scale is not 0. Both drawing routines store their colour in the shared g_text_palette.
 * font_wrap_text rewrites the text itself, so drawing needs no wrapping logic.
 */
#include "platform/font/font.h"

#include <algorithm>
#include <cstring>

#include "host/byteorder.h"
#include "platform/theme.h"

COLOR g_text_palette[8] = {0, 0x808080, 0, theme::kTextGrey, 0x800000, 0x8000, 0x80, 0};

namespace {

// Held within 0..15 so that the shifts by this value stay defined whatever the font's header says.
int scale_of(const FONTDATA* f) { return std::clamp<int>(f->scale, 0, 15); }
// Callers pass 32 or above; control bytes are handled before any glyph lookup.
int adv(const FONTDATA* f, uint8_t ch) { return f->glyph(ch)[4]; }

// Tab width in device pixels: 4 x the space's advance, low 8 bits.
int tab_device(const FONTDATA* f) { return (adv(f, 32) * 4) & 0xFF; }

// The first multiple of tab strictly beyond pen; pen itself without stops.
int next_stop(int tab, int pen) { return tab > 0 ? tab * ((tab + pen) / tab) : pen; }

// max(size, y offset + box height of 'g'), device pixels.
int line_height_device(const FONTDATA* f) {
    // The offset is a signed byte, so 0xFE counts as -2 and not 254.
    const uint8_t* g = f->glyph('g');
    return std::max<int>(f->size, int(int8_t(g[1])) + g[3]);
}

// A negative length means no limit. The length is tested before the byte is read, so a text cut by
// length needs no terminator.
bool more(const char* text, int i, int length) { return (length < 0 || i < length) && text[i]; }

int glyph(int x, int y, const FONTDATA* f, uint8_t ch, COLOR c) {
    // Without a renderer callback nothing is drawn, but the advance is still returned, so pens and
    // widths come out as usual.
    if (g_renderer.draw_glyph)
        return g_renderer.draw_glyph(x, y, f, ch, c);
    return adv(f, ch) >> scale_of(f);
}

void fill(int x, int y, int w, int h, COLOR c) {
    if (g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, c);
}

// Smallest power of two not below v: 20 gives 32. Values below 1 give 1.
int pow2(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

}  // namespace

int font_char_width(const FONTDATA* font, int ch) {
    if (!font || ch < 32 || ch > 159)
        return 0;
    return adv(font, uint8_t(ch)) >> scale_of(font);
}

int font_line_height(const FONTDATA* font) {
    if (!font)
        return 0;
    int s = scale_of(font);
    const uint8_t* g = font->glyph('g');
    return std::max<int>(font->size >> s, (int(int8_t(g[1])) + g[3]) >> s);
}

int font_text_extent(const FONTDATA* font, TextRect* out, const char* text, int length, int flags) {
    TextRect scratch;
    if (!out)
        out = &scratch;
    if (!font) {
        out->w = out->h = 0;
        return 0;
    }
    int s = scale_of(font);
    int lh = line_height_device(font);
    if (!text) {
        out->w = 0;
        out->h = lh >> s;
        return 0;
    }
    int tab = tab_device(font);
    int widest = 0, pen = 0, lines = 1;
    for (int i = 0; more(text, i, length); ++i) {
        uint8_t b = uint8_t(text[i]);
        if (b == 10) {
            widest = std::max(widest, pen);
            pen = 0;
            lines++;
        } else if (b == 9) {
            // A tab always moves on, even from a stop: with stops every 24 pixels, pen 24 goes to
            // 48, and so does pen 30.
            pen = next_stop(tab, pen);
        } else if (b >= 32) {
            if ((flags & TEXT_MNEMONIC) && b == '&')
                continue;
            pen += adv(font, b);
        }
    }
    // The last line usually has no line feed behind it, so its width is taken in here.
    widest = std::max(widest, pen);
    out->w = widest >> s;
    // Shifting after the multiplication keeps the fraction: three lines of 15 at scale 1 give 45
    // >> 1 = 22, where shifting each line first would give 21.
    out->h = (lines * lh) >> s;
    return out->w;
}

int font_draw_text_at(int x, int y, const FONTDATA* font, COLOR color, const char* text, int length) {
    // Done before the null checks, so entry 7 changes even when nothing is drawn. It lets byte 7
    // in a text return to the caller's colour.
    g_text_palette[7] = color;
    if (!font || !text)
        return 0;
    int s = scale_of(font);
    int tab = tab_device(font) >> s;
    int lh = font_line_height(font);
    COLOR cur = color;
    int pen = 0, widest = 0;
    for (int i = 0; more(text, i, length); ++i) {
        uint8_t b = uint8_t(text[i]);
        if (b == 10) {
            y += lh;
            pen = 0;
        } else if (b >= 32) {
            pen += glyph(x + pen, y, font, b, cur);
        } else if (b == 9) {
            pen = next_stop(tab, pen);
        } else if (b >= 1 && b <= 7) {
            // The colour holds across line ends until another colour byte arrives.
            cur = g_text_palette[b];
        }
        widest = std::max(widest, pen);
    }
    return widest;
}

void font_draw_text(const TextRect* rect, const FONTDATA* font, COLOR color, const char* text, int flags) {
    g_text_palette[7] = color;
    if (!rect || !font || !text)
        return;
    int s = scale_of(font);
    bool mnemonic = flags & TEXT_MNEMONIC;
    TextRect ext;
    font_text_extent(font, &ext, text, -1, flags);
    int y = rect->y;
    // The whole field is compared because TEXT_ALIGN_VCENTER contains the TEXT_ALIGN_BOTTOM bit;
    // testing that bit alone would treat centred text as bottom-aligned. The horizontal flags
    // overlap in the same way.
    if ((flags & TEXT_ALIGN_VMASK) == TEXT_ALIGN_BOTTOM)
        y += rect->h - ext.h;
    else if ((flags & TEXT_ALIGN_VMASK) == TEXT_ALIGN_VCENTER)
        y += (rect->h - ext.h) / 2;
    int tab = tab_device(font) >> s;
    int lh = font_line_height(font);
    COLOR cur = color;

    const char* line = text;
    for (;;) {
        int n = 0;
        while (line[n] && line[n] != 10)
            n++;

        // Right and centred lines need their width before the first glyph is placed, so each line
        // is walked twice. The advances are shifted one by one here, as the pen's are.
        int width = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t b = uint8_t(line[i]);
            if (b == 9)
                width = next_stop(tab, width);
            else if (b >= 32 && !(mnemonic && b == '&'))
                width += adv(font, b) >> s;
        }
        int x = rect->x;
        // One pixel stays free at the right edge: x = 10, w = 100 and a width of 30 start the line
        // at 79.
        if ((flags & TEXT_ALIGN_HMASK) == TEXT_ALIGN_RIGHT)
            x = rect->x + rect->w - width - 1;
        else if ((flags & TEXT_ALIGN_HMASK) == TEXT_ALIGN_HCENTER)
            x = rect->x + (rect->w - width) / 2;

        int pen = 0;
        // Holds the byte just before the current one. In "&File" the F sees '&' here and gets the
        // underline; a colour byte between the two would replace it and cancel the underline. In
        // "&&" both are hidden.
        uint8_t prev = 0;
        for (int i = 0; i < n; ++i) {
            uint8_t b = uint8_t(line[i]);
            if (b < 32) {
                if (b == 9)
                    pen = next_stop(tab, pen);
                else if (b >= 1 && b <= 7)
                    cur = g_text_palette[b];
                prev = b;
                continue;
            }
            if (mnemonic && b == '&') {
                prev = b;
                continue;
            }
            int a = glyph(x + pen, y, font, b, cur);
            if (mnemonic && prev == '&') {
                const uint8_t* g = font->glyph(b);
                // The mark ends at the right edge of the glyph's box, not at its advance, and uses
                // the call's colour even after a colour byte.
                fill(x + pen, y + lh - 1, (int(int8_t(g[0])) + g[2]) >> s, 1, color);
            }
            pen += a;
            prev = b;
        }
        if (flags & TEXT_UNDERLINE)
            fill(x + 1, y + lh - 1, width - 1, 1, color);
        y += lh;
        // Tested after the line is drawn, so the end of the text is never stepped over.
        if (!line[n])
            break;
        line += n + 1;
    }
}

void font_draw_text_rect(TextRect rect, const FONTDATA* font, COLOR color, const char* text, int flags) {
    font_draw_text(&rect, font, color, text, flags);
}

int font_text_index_at(int px, int py, const FONTDATA* font, const char* text, int length) {
    if (!font || !text)
        return 0;
    int s = scale_of(font);
    int lh = font->size >> s;
    int tab = tab_device(font) >> s;
    int top = 0, index = 0, left = length;
    for (;;) {
        if (left == 0)
            return 0;
        if (!text[index])
            return index;
        int bottom = top + lh;
        if (py <= bottom)
            break;
        uint8_t b = uint8_t(text[index]);
        index++;
        if (left > 0)
            left--;
        if (b == 10)
            top = bottom;
    }
    // Can only hold on the first line, since a later line is reached only when py lies below its
    // top.
    if (py <= top)
        return 0;
    if (px <= 0)
        return index;
    int x = 0, p = 0;
    while (left != 0 && text[index] && text[index] != 10) {
        uint8_t b = uint8_t(text[index]);
        int c = b >= 32 ? adv(font, b) >> s : b == 9 ? next_stop(tab, x) - x : 0;
        // A caret position owns the span from the middle of the previous character to the middle
        // of the next. With advances of 10, px = 7 fails 7 <= 5 for index 0, then passes 7 > 5 and
        // 7 <= 15 for index 1.
        if (px > x - p / 2 && px <= x + (c + 1) / 2)
            return index;
        x += c;
        p = c;
        index++;
        if (left > 0)
            left--;
    }
    return index;
}

int font_wrap_text(const FONTDATA* font, string* text, int box_width, int box_height) {
    // The wrap writes into the buffer, so a read-only string is refused and left unchanged.
    if (!font || !text || !text->buffer || text->is_read_only())
        return 0;
    int s = scale_of(font);
    // Device pixels, held where doubling them cannot overflow.
    const int W = int(std::clamp<int64_t>(int64_t(box_width) << s, -(1 << 29), 1 << 29));
    const int H = int(std::clamp<int64_t>(int64_t(box_height) << s, -(1 << 29), 1 << 29));
    const int size = font->size;
    const int E = adv(font, TEXT_ELLIPSIS);
    const int tab = tab_device(font);
    uint8_t* t = reinterpret_cast<uint8_t*>(text->buffer);
    const int n = text->length;
    auto live = [&](int k) { return k < n && t[k] != 0; };

    int y = 0, widest = 0, i = 0;
    bool ended = false;
    // A line is started only if its full height still fits in the box.
    while (!ended && live(i) && size + y <= H) {
        // A new line.
        int x = 0, blank = -1, start = i;
        // blank is the latest space or tab on this line, or -1 when there is none; start is the
        // line's first byte.
        while (live(i)) {
            uint8_t b = t[i];
            if (b == 10) {
                y += size;
                i++;
                break;
            }
            if (b == 32 || b == 9)
                blank = i;
            if (b >= 32)
                x += adv(font, b);
            else if (b == 9)
                x = next_stop(tab, x);
            if (x > W) {
                // Breaking needs room for this line and the next; otherwise the text is cut with
                // an ellipsis instead. With advances of 10 and W = 60, "foo barbaz" overflows at
                // the r with x = 70, the space becomes a line feed, and "barbaz" is measured
                // afresh at 60 and fits.
                if (blank >= 0 && y + 2 * size <= H) {
                    // Break at the last blank and measure the rest again on the new line.
                    t[blank] = 10;
                    y += size;
                    x = 0;
                    i = blank + 1;
                    start = i;
                    blank = -1;
                    continue;
                }
                // Cut the word: step back until the ellipsis fits behind the kept part.
                int p = i;
                // Stopping at start keeps the cut from reaching back into the line before.
                while (p > start && x > W - E) {
                    p--;
                    if (t[p] >= 32)
                        x -= adv(font, t[p]);
                }
                t[p] = TEXT_ELLIPSIS;
                widest = std::max(widest, x + E);
                // The rest of the word is overwritten, not removed, so later bytes keep their
                // positions. Measuring and drawing both pass over byte 31.
                int k = p + 1;
                while (live(k) && t[k] != 10 && t[k] != 32)
                    t[k++] = TEXT_HIDDEN;
                if (!live(k)) {
                    i = k;
                    break;
                }
                // The space that ended the cut word, or a line feed already there, becomes the
                // line break.
                t[k] = 10;
                y += size;
                i = k;
                if (size + y > H) {
                    t[i] = 0;  // the text ends here
                    ended = true;
                    break;
                }
                i++;
                start = i;
                x = 0;
                blank = -1;
                continue;
            }
            if (size + y > H) {
                t[i] = 0;
                ended = true;
                break;
            }
            widest = std::max(widest, x);
            i++;
        }
    }
    // Dropped lines leave a zero byte inside the old length, so the string's length is brought
    // back to the first zero.
    int len = 0;
    while (len < n && t[len])
        len++;
    if (len != n)
        text->set_length(len);
    return widest;
}

bool font_blob_valid(const void* blob, size_t size) {
    if (!blob || size < sizeof(FONTDATA))
        return false;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    uint32_t cell_w = load_le16(b), line = load_le16(b + 2), format = load_le16(b + 4);
    int16_t scale = int16_t(load_le16(b + 6));
    if (cell_w < 1 || cell_w > 512 || line < 1 || line > 512 || scale < 0 || scale > 15)
        return false;
    size_t unit = format == FONT_8000 ? 1 : format == FONT_8888 ? 4 : 2;
    size_t header = format == FONT_8888 ? 4 : 2;
    const uint8_t* cov = b + 24 + 224 * 8;
    size_t cov_size = size - (24 + 224 * 8);
    // Glyph heights are checked against the line size rounded up to a power of two, so a line of
    // 20 allows boxes up to 32.
    uint32_t cell_h = uint32_t(pow2(int(line)));
    for (int i = 0; i < 224; ++i) {
        const uint8_t* g = b + 24 + i * 8;
        uint32_t w = g[2], h = g[3];
        if (w > cell_w || h > cell_h)
            return false;
        // A glyph without rows reads no coverage, so its offset is not checked.
        if (h == 0)
            continue;
        size_t pos = size_t(load_le24(g + 5)) * unit;
        for (uint32_t row = 0; row < h; ++row) {
            // The first test keeps the subtraction from wrapping below zero.
            if (pos > cov_size || cov_size - pos < header)
                return false;
            uint32_t first, count;
            // FONT_8000 stores the count byte before the first column. The other formats keep the
            // first column in the low byte and the count above it: 0x0503 means 5 texels from
            // column 3, which needs a box at least 8 wide.
            if (format == FONT_8000) {
                count = cov[pos];
                first = cov[pos + 1];
            } else if (format == FONT_8888) {
                uint32_t v = load_le32(cov + pos);
                first = v & 0xFF;
                count = v >> 8;
            } else {
                uint32_t v = load_le16(cov + pos);
                first = v & 0xFF;
                count = v >> 8;
            }
            pos += header;
            // An empty row passes whatever its first column says, since it holds no texels.
            if (count && first + count > w)
                return false;
            if (count * unit > cov_size - pos)
                return false;
            pos += count * unit;
        }
    }
    return true;
}
