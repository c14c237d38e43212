// Text layout with a small synthetic font and a recording RENDERER: widths,
// tabs, colour bytes, the wrap, the caret hit test, alignment and underlines;
// and the checks that guard blobs read from skin folders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/font/font.h"
#include "tools/builtin_data.h"

namespace {

// A FONTDATA blob: size 10, space advance 4 (tab stops every 16), 'W' 10,
// the ellipsis (133) 3, every other glyph 6; 'g' has its box from y 2 to 14,
// so the line height is 14. Boxes of the letters are 5 wide, offset 1.
struct SynthFont {
    std::vector<uint64_t> words;  // 8-byte aligned storage
    explicit SynthFont(int scale = 0) {
        std::vector<uint8_t> b(24 + 224 * 8, 0);
        b[0] = 8;   // cell width
        b[2] = 10;  // size
        b[4] = 0x00;
        b[5] = 0x88;  // 0x8800
        b[6] = uint8_t(scale);
        for (int ch = 32; ch < 256; ++ch) {
            uint8_t* g = &b[24 + (ch - 32) * 8];
            g[4] = ch == 32 ? 4 : ch == 'W' ? 10 : ch == 133 ? 3 : 6;
            if (ch != 32) {
                g[0] = 1;
                g[2] = 5;
            }
        }
        uint8_t* g = &b[24 + ('g' - 32) * 8];
        g[1] = 2;
        g[3] = 12;
        // 'g' rows: one texel each at column 0 (header 0x0100, texel 0xFF80).
        for (int r = 0; r < 12; ++r)
            b.insert(b.end(), {0x00, 0x01, 0x80, 0xFF});
        words.assign((b.size() + 7) / 8, 0);
        std::memcpy(words.data(), b.data(), b.size());
        bytes = b.size();
    }
    const FONTDATA* font() const { return reinterpret_cast<const FONTDATA*>(words.data()); }
    uint8_t* raw() { return reinterpret_cast<uint8_t*>(words.data()); }
    size_t bytes;
};

struct Glyph {
    int x, y, ch;
    COLOR color;
    bool operator==(const Glyph& o) const { return x == o.x && y == o.y && ch == o.ch && color == o.color; }
};
struct Fill {
    int x, y, w, h;
    COLOR color;
    bool operator==(const Fill& o) const { return x == o.x && y == o.y && w == o.w && h == o.h && color == o.color; }
};
std::ostream& operator<<(std::ostream& os, const Glyph& g) {
    return os << "{" << g.x << "," << g.y << ",'" << char(g.ch) << "'," << std::hex << g.color << std::dec << "}";
}
std::ostream& operator<<(std::ostream& os, const Fill& f) {
    return os << "{" << f.x << "," << f.y << "," << f.w << "x" << f.h << "," << std::hex << f.color << std::dec << "}";
}

std::vector<Glyph> g_glyphs;
std::vector<Fill> g_fills;

int record_glyph(int x, int y, const FONTDATA* f, int ch, COLOR c) {
    g_glyphs.push_back({x, y, ch, c});
    return f->glyph(ch)[4] >> f->scale;
}
void record_fill(int x, int y, int w, int h, COLOR c) { g_fills.push_back({x, y, w, h, c}); }

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_renderer;
        g_renderer.draw_glyph = record_glyph;
        g_renderer.fill_rect = record_fill;
        g_glyphs.clear();
        g_fills.clear();
    }
    void TearDown() override { g_renderer = saved_; }
    RENDERER saved_;
    SynthFont f1_{0}, f2_{1};
};

TEST_F(FontTest, CharacterWidthAndLineHeight) {
    struct Case {
        int ch, w1, w2;
    } cases[] = {{'a', 6, 3}, {'W', 10, 5}, {' ', 4, 2}, {159, 6, 3}, {160, 0, 0}, {31, 0, 0}, {300, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(font_char_width(f1_.font(), c.ch), c.w1) << c.ch;
        EXPECT_EQ(font_char_width(f2_.font(), c.ch), c.w2) << c.ch;
    }
    EXPECT_EQ(font_line_height(f1_.font()), 14);
    EXPECT_EQ(font_line_height(f2_.font()), 7);
    EXPECT_EQ(font_line_height(nullptr), 0);
    EXPECT_EQ(font_char_width(nullptr, 'a'), 0);
}

TEST_F(FontTest, TextExtent) {
    struct Case {
        const char* text;
        int length, flags, w, h;
    } cases[] = {
        {"abc", -1, 0, 18, 14},
        {"ab\ncdef", -1, 0, 24, 28},
        {"abcdef", 2, 0, 12, 14},
        {"a\tb", -1, 0, 22, 14},  // tab from 6 to the stop at 16
        {"\tb", -1, 0, 22, 14},   // a tab at 0 still moves to 16
        {"a\x04"
         "b\x1f",
         -1, 0, 12, 14},  // colour and hidden bytes take no room
        {"&File", -1, 0, 30, 14},
        {"&File", -1, TEXT_MNEMONIC, 24, 14},
        {"", -1, 0, 0, 14},
        {"x\n", -1, 0, 6, 28},
    };
    for (const Case& c : cases) {
        TextRect r{5, 6, 0, 0};
        EXPECT_EQ(font_text_extent(f1_.font(), &r, c.text, c.length, c.flags), c.w) << c.text;
        EXPECT_EQ(r.w, c.w) << c.text;
        EXPECT_EQ(r.h, c.h) << c.text;
        EXPECT_EQ(r.x, 5);
    }
    // At double density the sum is shifted once: 3 x 6 = 18 device pixels -> 9.
    TextRect r;
    EXPECT_EQ(font_text_extent(f2_.font(), &r, "abc"), 9);
    EXPECT_EQ(r.h, 7);
    EXPECT_EQ(font_text_extent(f1_.font(), &r, nullptr), 0);
    EXPECT_EQ(r.h, 14);
    EXPECT_EQ(font_text_extent(nullptr, &r, "abc"), 0);
    EXPECT_EQ(r.h, 0);
}

TEST_F(FontTest, DrawAtPlacesGlyphsWithColoursTabsAndLines) {
    const COLOR call = 0x123456;
    EXPECT_EQ(font_draw_text_at(10, 20, f1_.font(), call, "hello"), 30);
    ASSERT_EQ(g_glyphs.size(), 5u);
    EXPECT_EQ(g_glyphs[4], (Glyph{34, 20, 'o', call}));
    EXPECT_EQ(g_text_palette[7], call);

    g_glyphs.clear();
    EXPECT_EQ(font_draw_text_at(0, 0, f1_.font(), call, "ab\ncdef"), 24);
    EXPECT_EQ(g_glyphs[2], (Glyph{0, 14, 'c', call}));

    g_glyphs.clear();
    font_draw_text_at(0, 0, f1_.font(), call,
                      "a\x04"
                      "b\x07"
                      "c\x02"
                      "d");
    std::vector<Glyph> expect = {{0, 0, 'a', call}, {6, 0, 'b', 0x800000}, {12, 0, 'c', call}, {18, 0, 'd', 0}};
    EXPECT_EQ(g_glyphs, expect);

    // Tabs: from 0 to the first stop; from a stop to the next one.
    g_glyphs.clear();
    font_draw_text_at(0, 0, f1_.font(), call, "\ta\t\tb");
    expect = {{16, 0, 'a', call}, {48, 0, 'b', call}};
    EXPECT_EQ(g_glyphs, expect);

    // Double density: each advance shifted; length cuts the text.
    g_glyphs.clear();
    EXPECT_EQ(font_draw_text_at(0, 0, f2_.font(), call, "Wabc", 2), 8);
    EXPECT_EQ(g_glyphs.size(), 2u);
    EXPECT_EQ(font_draw_text_at(0, 0, nullptr, call, "abc"), 0);
}

TEST_F(FontTest, WrapTable) {
    // Box sizes in logical pixels; the font's lines are 10 high. The widest
    // line counts everything measured on a line, also what a cut then hid.
    struct Case {
        const char* what;
        const char* text;
        int w, h;
        std::string expected;
        int widest;
    } cases[] = {
        {"fits", "abcd", 100, 10, "abcd", 24},
        {"break at the blank", "abcd efgh", 24, 20, "abcd\nefgh", 24},
        {"blank overflows itself", "abcd efgh", 25, 20, "abcd\nefgh", 24},
        {"one line high: cut", "abcd efgh", 24, 10, std::string("ab\x85\x1f", 4), 24},
        {"narrower than a word", "abcdefgh", 20, 10, std::string("a\x85\x1f\x1f\x1f\x1f\x1f\x1f", 8), 18},
        {"cut words on two lines", "abcdefgh ijklmnop", 20, 20,
         std::string("a\x85\x1f\x1f\x1f\x1f\x1f\x1f\ni\x85\x1f\x1f\x1f\x1f\x1f\x1f", 17), 18},
        {"box too short for one line", "abcd", 100, 9, "abcd", 0},
        {"explicit break past the box", "ab\ncd\nef", 100, 20, "ab\ncd\nef", 12},
        {"three words, two lines", "ab cd ef", 30, 20, "ab cd\nef", 28},
    };
    for (const Case& c : cases) {
        cstring<64> s(c.text);
        EXPECT_EQ(font_wrap_text(f1_.font(), &s, c.w, c.h), c.widest) << c.what;
        EXPECT_EQ(std::string(s.c_str(), size_t(s.length)), c.expected) << c.what;
        EXPECT_EQ(s.buffer[s.length], 0) << c.what;
    }
    // Double density works in device pixels: a 12-pixel box is 24 wide.
    cstring<64> s("abcd efgh");
    EXPECT_EQ(font_wrap_text(f2_.font(), &s, 12, 20), 24);
    EXPECT_STREQ(s.c_str(), "abcd\nefgh");
    EXPECT_EQ(font_wrap_text(nullptr, &s, 10, 10), 0);
    EXPECT_EQ(font_wrap_text(f1_.font(), nullptr, 10, 10), 0);
    mstring constant("abcd efgh");
    EXPECT_EQ(font_wrap_text(f1_.font(), &constant, 10, 100), 0);  // read-only: untouched
}

TEST_F(FontTest, IndexAtPoint) {
    struct Case {
        int px, py;
        const char* text;
        int length, index;
    } cases[] = {
        {2, 5, "abc", -1, 0},      {4, 5, "abc", -1, 1},  // right half of the first glyph
        {9, 5, "abc", -1, 1},      {10, 5, "abc", -1, 2},          {100, 5, "abc", -1, 3},  // past the line end
        {0, 5, "abc", -1, 0},      {-5, 5, "abc", -1, 0},          {3, 0, "abc", -1, 0},     {7, 15, "ab\ncd", -1, 4},
        {-1, 15, "ab\ncd", -1, 3}, {100, 15, "ab\ncd\nef", -1, 5}, {3, 50, "ab\ncd", -1, 5},  // below the text: its end
        {10, 5, "a\tb", -1, 1},  // inside the tab's first half
        {14, 5, "a\tb", -1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(font_text_index_at(c.px, c.py, f1_.font(), c.text, c.length), c.index)
            << c.text << " at " << c.px << "," << c.py;
    EXPECT_EQ(font_text_index_at(4, 5, nullptr, "abc"), 0);
    EXPECT_EQ(font_text_index_at(4, 5, f2_.font(), "abc"), 1);  // glyphs 3 wide
    EXPECT_EQ(font_text_index_at(6, 5, f2_.font(), "abc"), 2);
}

TEST_F(FontTest, DrawInRectangleAlignsLines) {
    const COLOR c = 0x404040;
    TextRect r{100, 200, 60, 50};
    struct Case {
        int flags;
        int x1, y1, x2;  // first glyph of each line
    } cases[] = {
        {0, 100, 200, 100},
        {TEXT_ALIGN_RIGHT, 100 + 60 - 18 - 1, 200, 100 + 60 - 6 - 1},
        {TEXT_ALIGN_HCENTER, 100 + (60 - 18) / 2, 200, 100 + (60 - 6) / 2},
        {TEXT_ALIGN_BOTTOM, 100, 200 + 50 - 28, 100},
        {TEXT_ALIGN_VCENTER | TEXT_ALIGN_HCENTER, 121, 200 + (50 - 28) / 2, 127},
    };
    for (const Case& k : cases) {
        g_glyphs.clear();
        font_draw_text(&r, f1_.font(), c, "abc\nd", k.flags);
        ASSERT_EQ(g_glyphs.size(), 4u);
        EXPECT_EQ(g_glyphs[0].x, k.x1) << k.flags;
        EXPECT_EQ(g_glyphs[0].y, k.y1) << k.flags;
        EXPECT_EQ(g_glyphs[3].x, k.x2) << k.flags;
        EXPECT_EQ(g_glyphs[3].y, k.y1 + 14) << k.flags;
    }
    // A right-aligned line exactly as wide as the rectangle starts one pixel left.
    g_glyphs.clear();
    font_draw_text_rect(TextRect{10, 0, 18, 14}, f1_.font(), c, "abc", TEXT_ALIGN_RIGHT);
    EXPECT_EQ(g_glyphs[0].x, 9);
}

TEST_F(FontTest, MnemonicAndLineUnderlines) {
    const COLOR c = 0x808080;
    TextRect r{0, 0, 200, 20};
    font_draw_text(&r, f1_.font(), c, "&File", TEXT_MNEMONIC);
    ASSERT_EQ(g_glyphs.size(), 4u);
    EXPECT_EQ(g_glyphs[0], (Glyph{0, 0, 'F', c}));
    std::vector<Fill> expect = {{0, 13, 6, 1, c}};  // x offset 1 + box 5, at line height - 1
    EXPECT_EQ(g_fills, expect);

    g_glyphs.clear();
    g_fills.clear();
    font_draw_text(&r, f1_.font(), c, "a&&bc", TEXT_MNEMONIC);
    ASSERT_EQ(g_glyphs.size(), 3u);
    expect = {{6, 13, 6, 1, c}};  // under 'b'
    EXPECT_EQ(g_fills, expect);

    // Without the flag '&' is an ordinary glyph; 0x8000 underlines each line.
    g_glyphs.clear();
    g_fills.clear();
    font_draw_text(&r, f1_.font(), c, "&x\nab", TEXT_UNDERLINE);
    EXPECT_EQ(g_glyphs.size(), 4u);
    expect = {{1, 13, 11, 1, c}, {1, 27, 11, 1, c}};
    EXPECT_EQ(g_fills, expect);

    // A colour byte between '&' and the letter cancels the underline.
    g_fills.clear();
    font_draw_text(&r, f1_.font(), c, "&\x04x", TEXT_MNEMONIC);
    EXPECT_TRUE(g_fills.empty());
}

// ---------------------------------------------------------------------------

// The built-in blobs must meet the rules a skin font is held to; a glyph box
// taller than its atlas cell (pow2 of the size) loses rows in the atlas and
// samples the cell below it.
TEST(FontBlob, EveryBuiltInFontIsValid) {
    ASSERT_GT(builtin_font_count, 0);
    for (int i = 0; i < builtin_font_count; ++i) {
        const BuiltinFont& f = builtin_fonts[i];
        EXPECT_TRUE(font_blob_valid(f.data, f.length)) << f.family << " " << f.size << "/" << f.style;
        EXPECT_FALSE(font_blob_valid(f.data, f.length - 1)) << f.family << " " << f.size;
    }
}

TEST(FontBlob, DamagedBlobsAreRefused) {
    SynthFont base;
    ASSERT_TRUE(font_blob_valid(base.raw(), base.bytes));
    const size_t g = 24 + ('g' - 32) * 8;
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size_delta;
    } cases[] = {
        {"shorter than the header and glyph table", 0, 8, base.bytes - 100},
        {"zero cell width", 0, 0, 0},
        {"zero line size", 2, 0, 0},
        {"negative scale", 7, 0xFF, 0},
        {"box wider than the cell", g + 2, 9, 0},
        {"box taller than the atlas cell", g + 3, 17, 0},
        {"rows past the end", g + 5, 40, 0},
        {"row offset far outside", g + 7, 0x7F, 0},
        {"run outside the box", 24 + 224 * 8 + 4 * 3, 5, 0},            // first column 5 of a 5-wide box
        {"run longer than the data", 24 + 224 * 8 + 4 * 11 + 1, 2, 0},  // last row claims 2 texels
    };
    for (const Case& c : cases) {
        SynthFont f;
        f.raw()[c.at] = c.value;
        EXPECT_FALSE(font_blob_valid(f.raw(), f.bytes - c.size_delta)) << c.what;
    }
    EXPECT_FALSE(font_blob_valid(nullptr, 5000));
}

}  // namespace
