// PNG reading and writing: fixtures written with libpng here, decoded
// exactly; bounds on broken and oversized input; the RGB encoder.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "platform/image/imagefile.h"
#include "support/temp_dir.h"

namespace {

// Tests PNG decoding, the size check, the RGB encoder and the directory loader, mostly on files
// built in memory. A PngSpec describes an image, write_png turns it into bytes with libpng, and
// the decoded 0xAARRGGBB pixels are compared with values worked out by hand. For damaged files the
// tests cut or splice those bytes, using chunk to frame pieces with a length and CRC of their
// choosing. Decoded pixmaps belong to the caller, which gives them back through imagefile_free.
struct PngSpec {
    int width = 1, height = 1;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlace = false;
    std::vector<uint8_t> rows;  // packed as the format stores them, rows top to bottom
    std::vector<png_color> palette;
    std::vector<uint8_t> trns;  // palette alpha
    png_color_16 trns_value{};  // grey / RGB transparent colour
    // A separate flag, because 0 is itself a valid transparent colour.
    bool has_trns_value = false;
};

// libpng delivers the file in pieces, so each is appended; the io pointer is the vector given to
// png_set_write_fn.
void append_cb(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Memory needs no flushing, but a null here would make libpng fall back to its own flush, which
// takes the io pointer for a FILE.
void no_flush(png_structp) {}

std::vector<uint8_t> write_png(const PngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this stands before the calls that write. The
    // empty result tells the caller that no file was made.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "fixture could not be written";
        return {};
    }
    png_set_write_fn(png, &out, append_cb, no_flush);
    png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.color_type,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    // tRNS has two forms: a list of alphas for a palette, or one colour for grey and RGB images.
    // Each call passes only its own form.
    if (!s.trns.empty())
        png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    if (s.has_trns_value)
        png_set_tRNS(png, info, nullptr, 0, &s.trns_value);
    // The row length comes from the data, so rows must hold exactly height whole rows: 243 bytes
    // over 9 rows give 27, which is 9 RGB pixels.
    size_t stride = s.rows.size() / size_t(s.height);
    std::vector<png_bytep> rows(s.height);
    // libpng takes row pointers without const, though writing only reads through them.
    for (int y = 0; y < s.height; ++y)
        rows[y] = const_cast<uint8_t*>(s.rows.data()) + y * stride;
    png_set_rows(png, info, rows.data());
    // No transform: packed samples go into the file as the spec holds them, which the cases below
    // 8 bits rely on.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint32_t> pixels_of(const PIXMAP* p) {
    // Valid only for 32-bit pixmaps whose rows follow each other without padding. The data is
    // reached through data(), since the pixels field may be null.
    const uint32_t* px = static_cast<const uint32_t*>(p->data());
    return std::vector<uint32_t>(px, px + size_t(p->width) * p->height);
}

struct DecodeCase {
    const char* what;
    PngSpec spec;
    std::vector<uint32_t> expected;
};

std::vector<DecodeCase> decode_cases() {
    std::vector<DecodeCase> cases;
    {
        DecodeCase c{"rgb", {}, {}};
        c.spec.width = 2;
        c.spec.rows = {10, 20, 30, 250, 251, 252};
        // 10, 20, 30 become 0A, 14, 1E; without an alpha channel the pixel is opaque.
        c.expected = {0xFF0A141E, 0xFFFAFBFC};
        cases.push_back(c);
    }
    {
        DecodeCase c{"rgba", {}, {}};
        c.spec.width = 2;
        c.spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
        c.spec.rows = {1, 2, 3, 0, 4, 5, 6, 128};
        // The colour survives alpha 0 and is not multiplied by alpha: the first pixel keeps
        // 010203.
        c.expected = {0x00010203, 0x80040506};
        cases.push_back(c);
    }
    {
        DecodeCase c{"palette without tRNS", {}, {}};
        c.spec.width = 3;
        c.spec.color_type = PNG_COLOR_TYPE_PALETTE;
        c.spec.palette = {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
        // Indices out of order, so a decoder that ignored them would return the palette's own
        // order.
        c.spec.rows = {2, 0, 1};
        c.expected = {0xFF010203, 0xFFFF0000, 0xFF00FF00};
        cases.push_back(c);
    }
    {
        DecodeCase c{"palette with tRNS", {}, {}};
        c.spec.width = 3;
        c.spec.color_type = PNG_COLOR_TYPE_PALETTE;
        c.spec.palette = {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
        c.spec.trns = {0, 77};  // the third entry has none: opaque
        c.spec.rows = {0, 1, 2};
        // 77 is 0x4D. The index with alpha 0 still keeps its red.
        c.expected = {0x00FF0000, 0x4D00FF00, 0xFF010203};
        cases.push_back(c);
    }
    {
        DecodeCase c{"palette 2-bit packed", {}, {}};
        c.spec.width = 3;
        c.spec.bit_depth = 2;
        c.spec.color_type = PNG_COLOR_TYPE_PALETTE;
        c.spec.palette = {{9, 9, 9}, {0, 0, 255}, {7, 8, 9}};
        // Pixels are packed from the high bits down: indices 2, 1, 0, then two bits of padding.
        c.spec.rows = {0b10'01'00'00};
        c.expected = {0xFF070809, 0xFF0000FF, 0xFF090909};
        cases.push_back(c);
    }
    {
        DecodeCase c{"16-bit rgba keeps the high bytes", {}, {}};
        c.spec.width = 1;
        c.spec.bit_depth = 16;
        c.spec.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
        // Samples are stored high byte first. 0x12FF has to give 0x12; rounding to the nearest
        // 8-bit value would give 0x13.
        c.spec.rows = {0x12, 0xFF, 0x34, 0x01, 0x56, 0x80, 0x9A, 0x7F};
        c.expected = {0x9A123456};
        cases.push_back(c);
    }
    {
        DecodeCase c{"grey", {}, {}};
        c.spec.width = 2;
        c.spec.color_type = PNG_COLOR_TYPE_GRAY;
        c.spec.rows = {0, 200};
        c.expected = {0xFF000000, 0xFFC8C8C8};
        cases.push_back(c);
    }
    {
        DecodeCase c{"grey 1-bit", {}, {}};
        c.spec.width = 3;
        c.spec.bit_depth = 1;
        c.spec.color_type = PNG_COLOR_TYPE_GRAY;
        c.spec.rows = {0b101'00000};
        // A set bit is scaled to full white, 255, rather than kept as 1.
        c.expected = {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
        cases.push_back(c);
    }
    {
        DecodeCase c{"grey with a transparent value", {}, {}};
        c.spec.width = 2;
        c.spec.color_type = PNG_COLOR_TYPE_GRAY;
        c.spec.trns_value.gray = 200;
        c.spec.has_trns_value = true;
        // The two greys differ by one, so the match has to be exact: 199 stays opaque and 200
        // loses its alpha but keeps its colour.
        c.spec.rows = {199, 200};
        c.expected = {0xFFC7C7C7, 0x00C8C8C8};
        cases.push_back(c);
    }
    {
        DecodeCase c{"grey and alpha", {}, {}};
        c.spec.width = 2;
        c.spec.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.spec.rows = {50, 0, 255, 99};
        // Grey 50 is 0x32 in all three channels; alpha 99 is 0x63.
        c.expected = {0x00323232, 0x63FFFFFF};
        cases.push_back(c);
    }
    {
        DecodeCase c{"16-bit grey and alpha", {}, {}};
        c.spec.width = 1;
        c.spec.bit_depth = 16;
        c.spec.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.spec.rows = {0xAB, 0x00, 0x40, 0xFF};
        c.expected = {0x40ABABAB};
        cases.push_back(c);
    }
    {
        DecodeCase c{"interlaced", {}, {}};
        // 9 x 9 goes one past the 8 x 8 block that Adam7 repeats, so the passes also meet an
        // incomplete block.
        c.spec.width = 9;
        c.spec.height = 9;
        c.spec.interlace = true;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // The largest values are 160, 200 and 64, so no channel wraps and each pixel tells
                // its place.
                uint8_t r = uint8_t(x * 20), g = uint8_t(y * 25), b = uint8_t(x * y);
                c.spec.rows.insert(c.spec.rows.end(), {r, g, b});
                c.expected.push_back(0xFF000000u | r << 16 | g << 8 | b);
            }
        cases.push_back(c);
    }
    return cases;
}

TEST(Png, FixturesDecodeExactly) {
    for (const DecodeCase& c : decode_cases()) {
        std::vector<uint8_t> file = write_png(c.spec);
        ASSERT_FALSE(file.empty()) << c.what;
        // Goes through the general entry point with the type named; other tests call the PNG
        // functions directly.
        PIXMAP* p = imagefile_decode(file.data(), file.size(), IMAGE_PNG);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->format, PIXMAP_8888) << c.what;
        EXPECT_EQ(p->width, c.spec.width) << c.what;
        EXPECT_EQ(p->height, c.spec.height) << c.what;
        EXPECT_EQ(p->scale, 0);
        EXPECT_EQ(p->pixels, nullptr);  // the pixels follow the header
        EXPECT_EQ(pixels_of(p), c.expected) << c.what;
        ImageSize sz;
        // The size check reads the same bytes and must agree with the decoder.
        EXPECT_EQ(imagefile_read_size(file.data(), file.size(), IMAGE_PNG, &sz), 1) << c.what;
        EXPECT_EQ(sz.width, c.spec.width);
        EXPECT_EQ(sz.height, c.spec.height);
        imagefile_free(p);
    }
}

TEST(Png, BrokenOrForeignDataIsRefused) {
    PngSpec s;
    s.width = 40;
    s.height = 40;
    s.color_type = PNG_COLOR_TYPE_RGB;
    // Varied bytes keep the compressed data long enough for the cuts below to fall where they are
    // meant to.
    for (int i = 0; i < 40 * 40 * 3; ++i)
        s.rows.push_back(uint8_t(i * 7 + i / 13));
    std::vector<uint8_t> file = write_png(s);
    ASSERT_GT(file.size(), 100u);
    // Cut in the signature, the header, the middle of the image data, and
    // just before the end marker.
    for (size_t cut : {size_t(0), size_t(5), size_t(30), file.size() / 2, file.size() - 12, file.size() - 1}) {
        EXPECT_EQ(png_decode_from_memory(file.data(), cut), nullptr) << cut;
        // Set to -1 beforehand to show that a refused file leaves the result untouched.
        ImageSize sz{-1, -1};
        EXPECT_EQ(png_read_size_from_memory(file.data(), cut, &sz), 0) << cut;
        EXPECT_EQ(sz.width, -1);
    }
    std::vector<uint8_t> corrupt = file;
    // Changing bits in the middle of the image data breaks the chunk's CRC.
    corrupt[file.size() / 2] ^= 0x5A;
    EXPECT_EQ(png_decode_from_memory(corrupt.data(), corrupt.size()), nullptr);

    const char text[] = "not an image at all";
    EXPECT_EQ(imagefile_decode(text, sizeof text, IMAGE_PNG), nullptr);
    // The type passed in decides the reader; a PNG named as JPEG or TGA is refused, not recognised
    // by its content.
    EXPECT_EQ(imagefile_decode(file.data(), file.size(), IMAGE_JPEG), nullptr);
    EXPECT_EQ(imagefile_decode(file.data(), file.size(), IMAGE_TGA), nullptr);
    EXPECT_EQ(imagefile_decode(nullptr, 10, IMAGE_PNG), nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(imagefile_read_size(file.data(), file.size(), IMAGE_JPEG, &w, &h), 0);
    EXPECT_EQ(imagefile_read_size(file.data(), file.size(), IMAGE_PNG, &w, &h), 1);
    EXPECT_EQ(w, 40);

    struct {
        int type;
        const char* name;
    } names[] = {{0, "png"}, {1, "jpg"}, {2, "tga"}, {3, nullptr}, {-1, nullptr}};
    // EXPECT_STREQ accepts two null pointers as equal, which covers the types outside 0 to 2.
    for (auto& n : names)
        EXPECT_STREQ(imagefile_type_name(n.type), n.name);
}

// One chunk as the format frames it: length, type, body, CRC; `length`
// overrides the declared length (the body stays as given).
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& body, uint32_t length) {
    std::vector<uint8_t> out;
    out.reserve(12 + body.size());
    // Highest byte first, as PNG stores its numbers: 0x30000009 becomes 30 00 00 09.
    for (int k = 3; k >= 0; --k)
        out.push_back(uint8_t(length >> (8 * k)));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers type and body but not the length, so overriding the length leaves the CRC
    // right for the bytes given.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, body.data(), uInt(body.size()));
    for (int k = 3; k >= 0; --k)
        out.push_back(uint8_t(crc >> (8 * k)));
    return out;
}
std::vector<uint8_t> chunk(const char* type, const std::vector<uint8_t>& body) {
    return chunk(type, body, uint32_t(body.size()));
}

// A chunk declaring far more bytes than the file holds used to make libpng
// allocate and clear that much (800 MB for 41 bytes) before failing.
TEST(Png, ChunksClaimingMoreThanTheFileAreRefused) {
    PngSpec s;
    s.rows = {1, 2, 3};
    std::vector<uint8_t> file = write_png(s);
    ASSERT_GE(file.size(), 45u);
    // 8 bytes of signature and 25 of IHDR: length 4, type 4, body 13, CRC 4.
    const std::vector<uint8_t> head(file.begin(), file.begin() + 33);  // signature and IHDR
    const std::vector<uint8_t> rest(file.begin() + 33, file.end());    // IDAT .. IEND
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The name "p" and its terminator, the sample depth 8, then red, green, blue, alpha and a
    // two-byte frequency of 5.
    const std::vector<uint8_t> palette = {'p', 0, 8, 1, 2, 3, 4, 0, 5};  // one sPLT entry
    // Name, terminator and depth take 3 of the 805306377 declared bytes; the rest divides evenly
    // by the 6 of an entry, so the length looks well formed and only the file's size contradicts
    // it.
    std::vector<uint8_t> huge_splt = chunk("sPLT", {}, 0x30000009);
    huge_splt.resize(8);  // only the length and the type
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool accepted;
    } cases[] = {
        {"plain", file, true},
        {"sPLT that fits", join({head, chunk("sPLT", palette), rest}), true},
        {"bytes after IEND", join({file, {0xDE, 0xAD}}), true},
        {"41 bytes declaring an 805 MB sPLT", join({head, huge_splt}), false},
        {"huge sPLT before the image data", join({head, chunk("sPLT", palette, 0x7FFFFFF0), rest}), false},
        {"no IEND", std::vector<uint8_t>(file.begin(), file.end() - 12), false},
    };
    // Refers to the case by position, so the order of the list matters.
    ASSERT_EQ(cases[3].bytes.size(), 41u);
    // The fault showed only as memory: the peak resident size must not jump by
    // anything near the declared chunk size.
    rusage before{};
    // The peak never falls, so it has to be taken before the first case.
    getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        PIXMAP* p = png_decode_from_memory(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p != nullptr, c.accepted) << c.what;
        // Also reached with null, for the refused cases.
        imagefile_free(p);
        ImageSize sz;
        EXPECT_EQ(png_read_size_from_memory(c.bytes.data(), c.bytes.size(), &sz), c.accepted ? 1 : 0) << c.what;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Linux reports the peak in KB, so the bound is 256 MB, well under the 805 MB declared.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "KB of peak resident memory";
}

// A project image is kept when the size check takes it and shown by the
// decoder: a file one takes and the other refuses is kept and never shows.
// Damage after the image data, where the two once read differently, and
// damage before it: each file is taken by both or refused by both.
TEST(Png, TheSizeCheckTakesExactlyWhatTheDecoderTakes) {
    PngSpec s;
    s.width = 2;
    s.color_type = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{255, 0, 0}, {0, 255, 0}};
    s.rows = {0, 1};
    const std::vector<uint8_t> file = write_png(s);
    // Split after IHDR and PLTE, and before IEND.
    const size_t idat = 33 + 12 + 6;
    ASSERT_EQ(std::memcmp(file.data() + idat + 4, "IDAT", 4), 0);
    const std::vector<uint8_t> head(file.begin(), file.begin() + idat);
    const std::vector<uint8_t> data(file.begin() + idat, file.end() - 12);
    const std::vector<uint8_t> iend(file.end() - 12, file.end());
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Works on a copy. The last byte of a chunk belongs to its CRC, so type and body stay intact.
    auto bad_crc = [](std::vector<uint8_t> c) {
        c.back() ^= 0x55;
        return c;
    };
    const std::vector<uint8_t> plte = chunk("PLTE", {1, 2, 3, 4, 5, 6});
    // Starts at 8 to leave out the signature: a whole chunk that can be placed anywhere.
    const std::vector<uint8_t> ihdr(file.begin() + 8, file.begin() + 33);
    // No verdict is listed per case; what counts is that the decoder and the size check reach the
    // same one.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"plain", file},
        {"a second PLTE after the image data", join({head, data, plte, iend})},
        {"a second IHDR after the image data", join({head, data, ihdr, iend})},
        {"tEXt after the image data", join({head, data, chunk("tEXt", {'a', 0, 'b'}), iend})},
        {"tEXt with a bad CRC after the image data", join({head, data, bad_crc(chunk("tEXt", {'a', 0, 'b'})), iend})},
        {"tRNS after the image data", join({head, data, chunk("tRNS", {0}), iend})},
        {"an unknown critical chunk after the image data", join({head, data, chunk("ABCD", {1}), iend})},
        {"IDAT after another chunk", join({head, data, chunk("tEXt", {'a', 0, 'b'}), data, iend})},
        {"IEND with a bad CRC", join({head, data, bad_crc(iend)})},
        {"IEND with a body", join({head, data, chunk("IEND", {0})})},
        {"bytes after IEND", join({file, {1, 2, 3}})},
        {"tEXt with a bad CRC before the image data", join({head, bad_crc(chunk("tEXt", {'a', 0, 'b'})), data, iend})},
        {"no PLTE", join({std::vector<uint8_t>(file.begin(), file.begin() + 33), data, iend})},
        {"PLTE only after the image data",
         join({std::vector<uint8_t>(file.begin(), file.begin() + 33), data, plte, iend})},
    };
    int refused = 0;
    for (const Case& c : cases) {
        PIXMAP* p = png_decode_from_memory(c.bytes.data(), c.bytes.size());
        ImageSize sz{-1, -1};
        // Called whether or not decoding worked, since disagreement in either direction is what
        // this looks for.
        const int checked = png_read_size_from_memory(c.bytes.data(), c.bytes.size(), &sz);
        EXPECT_EQ(checked, p ? 1 : 0) << c.what;
        if (p && checked) {
            EXPECT_EQ(sz.width, p->width) << c.what;
            EXPECT_EQ(sz.height, p->height) << c.what;
        }
        refused += p ? 0 : 1;
        imagefile_free(p);
    }
    // Both ways are met: some are taken, some refused.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, int(std::size(cases)));
}

TEST(Png, OversizedImagesAreRefusedBeforeDecoding) {
    struct Case {
        int w, h;
    } cases[] = {{70000, 1}, {8192, 8193}};  // a side above 65535; too many pixels
    for (const Case& c : cases) {
        PngSpec s;
        s.width = c.w;
        s.height = c.h;
        // One bit per pixel keeps the fixture small: 8192 x 8193 takes about 8 MB of rows, where
        // 32-bit pixels would take 268 MB.
        s.bit_depth = 1;
        s.color_type = PNG_COLOR_TYPE_GRAY;
        // Rows are rounded up to whole bytes: 70000 pixels need 8750.
        s.rows.assign(size_t((c.w + 7) / 8) * c.h, 0);
        std::vector<uint8_t> file = write_png(s);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(png_decode_from_memory(file.data(), file.size()), nullptr) << c.w << "x" << c.h;
        ImageSize sz;
        EXPECT_EQ(png_read_size_from_memory(file.data(), file.size(), &sz), 0) << c.w << "x" << c.h;
    }
}

TEST(Png, EncodeDecodeRoundTripAndTheOutputCapacity) {
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h * 3; ++i)
        rgb.push_back(uint8_t(i * 37 + 11));
    std::vector<uint8_t> out(4096);
    // Capacity on the way in, bytes written on the way out.
    size_t n = out.size();
    ASSERT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &n), 1);
    ASSERT_LT(n, out.size());
    PIXMAP* p = png_decode_from_memory(out.data(), n);
    ASSERT_TRUE(p);
    std::vector<uint32_t> expected;
    // The encoder takes three bytes per pixel, red first. The first pixel, 11, 48, 85, has to come
    // back as 0xFF0B3055.
    for (int i = 0; i < w * h; ++i)
        expected.push_back(0xFF000000u | rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
    EXPECT_EQ(pixels_of(p), expected);
    imagefile_free(p);

    size_t exact = n;
    // One byte too few must fail and the exact size must do, so the capacity is checked to the
    // byte.
    size_t small = n - 1;
    EXPECT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &small), 0);
    EXPECT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &exact), 1);
    EXPECT_EQ(exact, n);
    size_t any = out.size();
    EXPECT_EQ(png_encode_rgb_to_memory(rgb.data(), 0, h, out.data(), &any), 0);
    EXPECT_EQ(png_encode_rgb_to_memory(nullptr, w, h, out.data(), &any), 0);
}

// The loader's callback gets only a pixmap and a name, so what it collects and what it answers
// live in globals. Each walk has to reset them first.
std::set<std::string> g_seen;
int g_keep_going = 1;
// Takes over the pixmap and frees it, since only the name is checked.
int collect(PIXMAP* p, const char* name) {
    g_seen.insert(name);
    imagefile_free(p);
    return g_keep_going;
}

TEST(Png, LoadDirectoryTakesOnlyDotPngFiles) {
    TempDir dir;
    PngSpec s;
    s.rows = {1, 2, 3};
    std::vector<uint8_t> file = write_png(s);
    auto put = [&](const std::string& name, const void* data, size_t n) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the loader looks for it.
        std::ofstream(dir.file(name), std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
    };
    put("first.png", file.data(), file.size());
    put("second.png", file.data(), file.size());
    // Not expected in the result: the extension is compared with case. The broken file and the
    // folder are passed over without ending the walk.
    put("CAPS.PNG", file.data(), file.size());
    put("notes.txt", "text", 4);
    put("broken.png", "nope", 4);
    std::filesystem::create_directory(dir.file("folder.png"));

    g_seen.clear();
    g_keep_going = 1;
    EXPECT_EQ(imagefile_load_directory(dir.path().c_str(), collect), 0);
    EXPECT_EQ(g_seen, (std::set<std::string>{"first", "second"}));

    g_seen.clear();
    g_keep_going = 0;  // the first answer 0 ends the walk
    imagefile_load_directory(dir.path().c_str(), collect);
    // Only the count is checked, because the order in which a directory is read is not fixed.
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(imagefile_load_directory(dir.path().c_str(), nullptr), 0);
}

}  // namespace
