// fontgen: renders the built-in bitmap fonts into FONTDATA blobs and writes
// them as one C++ source file with the table declared in tools/builtin_data.h.
//
//   korvo_fontgen <font list> <font folder> <output .cpp>
//
// Blob layout (little-endian): 24-byte header {cell width u16, size u16,
// texel format u16 = 0x8800, scale exponent s16, four run-time/reserved words
// = 0}, 224 glyph records of 8 bytes for the characters 32..255 (Windows-1252),
// then the coverage rows: per row a u16 header (low byte first column, high
// byte texel count) and count u16 texels (low byte luminance 255, high byte
// coverage).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Unicode code points of the Windows-1252 bytes 0x80..0x9F; 0 where the code
// page has no character.
const uint32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t cp1252_to_unicode(int byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return kCp1252High[byte - 0x80];
    return static_cast<uint32_t>(byte);
}

struct FontSpec {
    std::string family;
    int scale = 0;
    int style = 0;
    std::string file;
    int size = 0;
};

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

int clamp_s8(int v) { return std::clamp(v, -128, 127); }
int floor_mod(int v, int unit) { return ((v % unit) + unit) % unit; }
int round_up(int v, int unit) { return (v + unit - 1) / unit * unit; }

// The advances of the characters 32..255 at the single density of a size,
// in device (= logical) pixels, rendered as the single-density font is.
bool single_density_advances(FT_Face face, int size, int* out) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    for (int i = 0; i < 224; ++i) {
        const uint32_t cp = cp1252_to_unicode(32 + i);
        FT_UInt index = cp ? FT_Get_Char_Index(face, cp) : 0;
        if (cp && index == 0 && i != 0)
            index = FT_Get_Char_Index(face, '?');
        if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0)
            return false;
        out[i] = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    return true;
}

bool render_font(FT_Library lib, const std::string& path, const FontSpec& spec, std::vector<uint8_t>& blob) {
    FT_Face face;
    if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "fontgen: cannot open %s\n", path.c_str());
        return false;
    }
    const int pixels = spec.size << spec.scale;  // device pixels of one em
    int single_advance[224] = {};
    if (spec.scale > 0 && !single_density_advances(face, spec.size, single_advance)) {
        std::fprintf(stderr, "fontgen: advances of %s failed\n", path.c_str());
        FT_Done_Face(face);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    int cell_rows = 1;
    while (cell_rows < pixels)
        cell_rows <<= 1;

    blob.assign(24 + 224 * 8, 0);
    std::vector<uint8_t> coverage;
    int cell_width = 1;

    for (int i = 0; i < 224; ++i) {
        const int ch = 32 + i;
        const uint32_t cp = cp1252_to_unicode(ch);
        uint8_t* rec = &blob[24 + static_cast<size_t>(i) * 8];
        FT_UInt index = cp ? FT_Get_Char_Index(face, cp) : 0;
        if (cp && index == 0 && ch != 32)
            index = FT_Get_Char_Index(face, '?');
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            std::fprintf(stderr, "fontgen: glyph %d of %s failed\n", ch, path.c_str());
            FT_Done_Face(face);
            return false;
        }
        FT_GlyphSlot g = face->glyph;
        int advance = static_cast<int>((g->advance.x + 32) >> 6);
        if (spec.scale > 0) {
            // Text is laid out in logical pixels: a dense font advances by
            // exactly 2^s times its single-density twin, so that every glyph
            // lands on the pen position the layout gave it and a line is as
            // wide at both densities.
            advance = single_advance[i] << spec.scale;
        }
        rec[4] = static_cast<uint8_t>(std::clamp(advance, 0, 255));
        const size_t offset_units = coverage.size() / 2;
        rec[5] = static_cast<uint8_t>(offset_units & 0xFF);
        rec[6] = static_cast<uint8_t>((offset_units >> 8) & 0xFF);
        rec[7] = static_cast<uint8_t>((offset_units >> 16) & 0xFF);
        if (ch == 32 || g->bitmap.rows == 0 || g->bitmap.width == 0)
            continue;

        const FT_Bitmap& bm = g->bitmap;
        // The back ends place a glyph box at (offset >> s) logical pixels and
        // size it (box >> s): in a dense font every offset and side is a
        // multiple of 2^s, padded with empty columns and rows, so that no
        // glyph is shifted by a lost pixel or squeezed into a narrower box.
        const int unit = 1 << spec.scale;
        const int pad_left = floor_mod(g->bitmap_left, unit);
        const int top = ascent - g->bitmap_top;
        const int pad_top = floor_mod(top, unit);
        const int src_width = std::min<int>(static_cast<int>(bm.width), 255 - 2 * unit);
        const int width = round_up(pad_left + src_width, unit);
        // The back ends give each glyph one atlas cell of pow2(size) rows; a
        // taller box (an accent over a capital, a long descender at small
        // sizes) loses its top rows so that it never reaches the next cell.
        const int full = pad_top + static_cast<int>(bm.rows);
        const int height = std::min({round_up(full, unit), 255 - 255 % unit, cell_rows});
        const int skip = std::max(0, round_up(full, unit) - height);  // rows cut from the top, a multiple of unit
        rec[0] = static_cast<uint8_t>(clamp_s8(g->bitmap_left - pad_left));
        rec[1] = static_cast<uint8_t>(clamp_s8(top - pad_top + skip));
        rec[2] = static_cast<uint8_t>(width);
        rec[3] = static_cast<uint8_t>(height);
        cell_width = std::max(cell_width, width);

        for (int y = 0; y < height; ++y) {
            const int src_y = y + skip - pad_top;
            const bool inside = src_y >= 0 && src_y < static_cast<int>(bm.rows);
            const uint8_t* row = inside ? bm.buffer + static_cast<ptrdiff_t>(src_y) * bm.pitch : nullptr;
            int first = 0;
            int last = src_width - 1;
            while (row && first < src_width && row[first] == 0)
                ++first;
            while (row && last >= first && row[last] == 0)
                --last;
            const int count = row && last >= first ? last - first + 1 : 0;
            coverage.push_back(static_cast<uint8_t>(count ? first + pad_left : 0));
            coverage.push_back(static_cast<uint8_t>(count));
            for (int x = first; x < first + count; ++x) {
                coverage.push_back(0xFF);
                coverage.push_back(row[x]);
            }
        }
        if (coverage.size() / 2 >= (1u << 24)) {
            std::fprintf(stderr, "fontgen: %s is too large\n", spec.family.c_str());
            FT_Done_Face(face);
            return false;
        }
    }
    FT_Done_Face(face);

    put16(blob, 0, static_cast<uint32_t>(cell_width));
    put16(blob, 2, static_cast<uint32_t>(pixels));
    put16(blob, 4, 0x8800);
    put16(blob, 6, static_cast<uint32_t>(spec.scale));
    blob.insert(blob.end(), coverage.begin(), coverage.end());
    return true;
}

bool read_list(const char* path, std::vector<FontSpec>& specs) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        FontSpec spec;
        std::string sizes;
        if (!(fields >> spec.family >> spec.scale >> spec.style >> spec.file >> sizes))
            continue;
        int low = 0;
        int high = 0;
        if (std::sscanf(sizes.c_str(), "%d-%d", &low, &high) != 2 || low < 1 || high < low) {
            std::fprintf(stderr, "fontgen: bad sizes '%s'\n", sizes.c_str());
            return false;
        }
        for (int s = low; s <= high; ++s) {
            spec.size = s;
            specs.push_back(spec);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: korvo_fontgen <font list> <font folder> <output.cpp>\n");
        return 2;
    }
    std::vector<FontSpec> specs;
    if (!read_list(argv[1], specs)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", argv[1]);
        return 1;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0)
        return 1;

    std::string out;
    out += "// Generated by tools/fontgen from assets/fonts.txt. Do not edit.\n";
    out += "#include \"tools/builtin_data.h\"\n\nnamespace {\n";
    std::string table = "}  // namespace\n\nconst BuiltinFont builtin_fonts[] = {\n";
    char buf[256];
    int n = 0;
    for (const FontSpec& spec : specs) {
        std::vector<uint8_t> blob;
        if (!render_font(lib, std::string(argv[2]) + "/" + spec.file, spec, blob)) {
            FT_Done_FreeType(lib);
            return 1;
        }
        std::snprintf(buf, sizeof buf, "alignas(8) unsigned char font%d[] =\n\"", n);
        out += buf;
        int col = 0;
        for (uint8_t b : blob) {
            std::snprintf(buf, sizeof buf, "\\%o", b);
            out += buf;
            if (++col == 40) {
                out += "\"\n\"";
                col = 0;
            }
        }
        out += "\";\n";
        std::snprintf(buf, sizeof buf, "    {\"%s\", %d, %d, font%d, %zuu},\n", spec.family.c_str(), spec.size,
                      spec.style, n, blob.size());
        table += buf;
        ++n;
    }
    FT_Done_FreeType(lib);
    table += "};\n";
    std::snprintf(buf, sizeof buf, "const int builtin_font_count = %d;\n", n);
    table += buf;
    out += table;

    const std::string tmp = std::string(argv[3]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return 1;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok)
        return 1;
    return std::rename(tmp.c_str(), argv[3]) == 0 ? 0 : 1;
}
