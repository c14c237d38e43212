// The built-in data as the programs register it: every image name the code
// uses exists at both densities, fonts resolve by density, and a real glyph
// reaches the pixels through the software device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/soft9/soft9.h"
#include "platform/builtin_register.h"
#include "platform/font/font.h"
#include "platform/image/imagefile.h"
#include "platform/render/soft/soft.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"
#include "support/temp_dir.h"
#include "tools/builtin_data.h"

namespace {

std::map<std::string, const BuiltinImage*> image_table() {
    std::map<std::string, const BuiltinImage*> m;
    for (int i = 0; i < builtin_image_count; ++i)
        m[builtin_images[i].name] = &builtin_images[i];
    return m;
}

TEST(BuiltinData, EveryImageHasItsDoubleDensityTwin) {
    auto table = image_table();
    ASSERT_FALSE(table.empty());
    for (auto& [name, im] : table) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "@2x") == 0) {
            EXPECT_TRUE(table.count(name.substr(0, name.size() - 3))) << name << " has no plain twin";
            continue;
        }
        auto twin = table.find(name + "@2x");
        ASSERT_NE(twin, table.end()) << name;
        // Mostly exactly twice the size; a few twins are drawn to their own size.
        EXPECT_GT(twin->second->width, im->width) << name;
        EXPECT_GT(twin->second->height, im->height) << name;
    }
}

TEST(BuiltinData, EveryImageNameInTheCodeExistsAtBothDensities) {
    namespace fs = std::filesystem;
    fs::path root = KORVO_SOURCE_DIR;
    ASSERT_TRUE(fs::exists(root / "platform")) << root;
    auto table = image_table();
    // A quoted name with one of the image prefixes and no extension ("object/knob.xml" is a style file).
    std::regex literal("\"((?:api|object|editor|korvoplugin|korvologo)/[A-Za-z0-9_\\-]+)(@2x)?\"");
    std::set<std::string> used;
    for (const char* dir : {"foundation", "platform", "toolkit", "ports", "script", "runtime", "controls", "editor",
                            "editor_plugin", "daemon_app", "apps"}) {
        if (!fs::exists(root / dir))
            continue;
        for (auto& e : fs::recursive_directory_iterator(root / dir)) {
            std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            std::string text = ss.str();
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                used.insert((*it)[1]);
        }
    }
    for (const std::string& name : used) {
        EXPECT_TRUE(table.count(name)) << name << " is used but not built in";
        EXPECT_TRUE(table.count(name + "@2x")) << name << "@2x is missing";
    }
}

class BuiltinRegistered : public ::testing::Test {
protected:
    void SetUp() override {
        builtin_data_register();
        resource_manager_get_mode(0, &saved_scale_);
    }
    void TearDown() override { resource_manager_set_mode(0, saved_scale_); }
    int saved_scale_ = 0;
};

TEST_F(BuiltinRegistered, FontsResolveByDensity) {
    EXPECT_STREQ(resource_default_font(), "tahoma");
    struct Case {
        const char* family;
        int size, style, scale;
        bool served;
        int font_scale, font_size;
    } cases[] = {
        {nullptr, 12, 1, 1, true, 1, 24},     {"tahoma", 12, 1, 0, true, 0, 12},    {"tahoma", 24, 0, 1, true, 1, 48},
        {"tahoma", 8, 0, 0, true, 0, 8},      {"tahoma", 7, 0, 1, false, 0, 0},     {"tahoma", 12, 2, 0, false, 0, 0},
        {"monospace", 11, 0, 1, true, 1, 22}, {"monospace", 11, 1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        resource_manager_set_mode(0, c.scale);
        ResourceRecord* r = resource_get_font(c.family, c.size, c.style);
        ASSERT_TRUE(r);
        const char* fam = c.family ? c.family : "(default)";
        ASSERT_EQ(r->data != nullptr, c.served) << fam << " " << c.size << "/" << c.style << "@" << c.scale;
        if (c.served) {
            EXPECT_EQ(r->font()->scale, c.font_scale) << fam << " " << c.size;
            EXPECT_EQ(r->font()->size, c.font_size) << fam << " " << c.size;
            EXPECT_EQ(r->builtin, 1);
            // Logical metrics are the same at both densities.
            EXPECT_GE(font_line_height(r->font()), c.size);
        }
        resource_release(r);
    }
}

TEST_F(BuiltinRegistered, ImagesAreServedInPlace) {
    ASSERT_GT(builtin_image_count, 0);
    const BuiltinImage& im = builtin_images[0];
    std::string plain = im.name;
    if (plain.size() > 3 && plain.compare(plain.size() - 3, 3, "@2x") == 0)
        plain.resize(plain.size() - 3);
    PIXMAP* p1 = builtin_bitmap(plain.c_str());
    PIXMAP* p2 = builtin_bitmap((plain + "@2x").c_str());
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(builtin_bitmap("api/not-there"), nullptr);

    for (int scale : {0, 1}) {
        resource_manager_set_mode(0, scale);
        ResourceRecord* r = resource_get_bitmap(plain.c_str());
        ASSERT_TRUE(r->bitmap());
        PIXMAP* want = scale ? p2 : p1;
        EXPECT_EQ(r->bitmap(), want);
        EXPECT_EQ(want->format, PIXMAP_8888);
        EXPECT_EQ(want->scale, scale);
        EXPECT_EQ(want->logical_width(), p1->width);
        resource_release(r);
    }
    // Registering again changes nothing.
    builtin_data_register();
    EXPECT_EQ(builtin_bitmap(plain.c_str()), p1);
}

TEST(BuiltinData, ShellHooksAreInstalled) {
    ShellHooks saved = shell_hooks();
    resource_install_shell_hooks();
    ShellHooks& h = shell_hooks();
    EXPECT_EQ(h.fonts_register, builtin_data_register);
    EXPECT_EQ(h.resource_handlers_add, resource_add_default_handlers);
    ASSERT_TRUE(h.resource_scale_mode);
    int before = 0, now = -1;
    resource_manager_get_mode(0, &before);
    h.resource_scale_mode(1);
    resource_manager_get_mode(0, &now);
    EXPECT_EQ(now, 1);
    resource_manager_set_mode(0, before);
    shell_hooks() = saved;
}

// One real glyph through the software device: every covered texel of its
// box shows at the box position with its coverage, nothing outside it.
TEST_F(BuiltinRegistered, GlyphPixelsThroughTheSoftwareDevice) {
    if (!d3d9_init(1.0f))
        GTEST_SKIP() << "software device unavailable";
    resource_manager_set_mode(0, 0);
    ResourceRecord* r = resource_get_font("tahoma", 12, 0);
    ASSERT_TRUE(r->font());
    const FONTDATA* f = r->font();
    const int ch = 'H';
    const uint8_t* g = f->glyph(ch);

    PIXMAP target{};
    target.format = PIXMAP_8888;
    target.width = 32;
    target.height = 32;
    g_renderer.target_create(&target);
    g_renderer.target_begin(&target);
    g_renderer.clear_rect(0, 0, 32, 32, 0);  // opaque black
    const int x0 = 4, y0 = 3;
    EXPECT_EQ(g_renderer.draw_glyph(x0, y0, f, ch, 0x808080), g[4]);
    g_renderer.target_end(&target);
    std::vector<uint8_t> px(32 * 32 * 4);
    ASSERT_TRUE(g_renderer.read_bitmap(&target, px.data(), 0, PIXMAP_8888));

    // Expected coverage from the blob's rows (format 0x8800: u16 header, u16 texels).
    std::vector<int> want(32 * 32, 0);
    const uint8_t* cov = f->coverage();
    size_t off = size_t(g[5] | g[6] << 8 | g[7] << 16) * 2;
    int covered = 0;
    for (int row = 0; row < g[3]; ++row) {
        int first = cov[off], count = cov[off + 1];
        off += 2;
        for (int k = 0; k < count; ++k, off += 2) {
            int x = x0 + int8_t(g[0]) + first + k, y = y0 + int8_t(g[1]) + row;
            want[y * 32 + x] = cov[off + 1];
            covered += cov[off + 1] > 0;
        }
    }
    ASSERT_GT(covered, 10);
    int worst = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        // read back as A, R, G, B: white text over black gives grey = coverage.
        int red = px[i * 4 + 1];
        worst = std::max(worst, std::abs(red - want[i]));
        EXPECT_EQ(px[i * 4 + 1], px[i * 4 + 3]) << i;
    }
    EXPECT_LE(worst, 1);
    target.release_texture();
    resource_release(r);
    d3d9_shutdown();
}

// A bitmap read back through the device and written as PNG decodes to the
// same colours (alpha is not kept: the file is RGB).
TEST_F(BuiltinRegistered, BitmapEncodesThroughTheSoftwareDevice) {
    if (!d3d9_init(1.0f))
        GTEST_SKIP() << "software device unavailable";
    const BuiltinImage& im = builtin_images[0];
    PIXMAP* p = builtin_bitmap(im.name);
    ASSERT_TRUE(p);
    std::vector<uint8_t> out(size_t(p->width) * p->height * 4 + 1024);
    size_t n = out.size();
    ASSERT_EQ(bitmap_encode_png(p, out.data(), &n, IMAGE_PNG), 1);
    PIXMAP* back = imagefile_decode(out.data(), n, IMAGE_PNG);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, p->width);
    ASSERT_EQ(back->height, p->height);
    const uint32_t* got = static_cast<const uint32_t*>(back->data());
    for (int i = 0; i < p->width * p->height; ++i)
        ASSERT_EQ(got[i], 0xFF000000u | (im.pixels[i] & 0xFFFFFF)) << i;
    imagefile_free(back);

    size_t none = out.size();
    EXPECT_EQ(bitmap_encode_png(p, out.data(), &none, IMAGE_JPEG), 0);
    EXPECT_EQ(bitmap_encode_png(p, nullptr, &none, IMAGE_PNG), 0);

    TempDir dir;
    std::string path = dir.file("saved.png");
    ASSERT_EQ(bitmap_save_png(p, path.c_str(), IMAGE_PNG), 1);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ImageSize sz;
    EXPECT_EQ(imagefile_read_size(file.data(), file.size(), IMAGE_PNG, &sz), 1);
    EXPECT_EQ(sz.width, p->width);
    p->release_texture();
    d3d9_shutdown();
}

}  // namespace

namespace {

const BuiltinFont* builtin_font(const std::string& family, int size, int style) {
    for (int i = 0; i < builtin_font_count; ++i)
        if (family == builtin_fonts[i].family && builtin_fonts[i].size == size && builtin_fonts[i].style == style)
            return &builtin_fonts[i];
    return nullptr;
}

const FONTDATA* blob(const BuiltinFont* f) { return reinterpret_cast<const FONTDATA*>(f->data); }

}  // namespace

// Text is laid out in logical pixels and each glyph is placed at (offset >> 1)
// with a box of (side >> 1): a dense glyph whose metrics were odd lost a pixel
// of advance or position, or was squeezed, and "Remove" read "Rem ove".
TEST(BuiltinData, DenseFontsKeepTheSingleDensityLayout) {
    int checked = 0;
    for (int i = 0; i < builtin_font_count; ++i) {
        const BuiltinFont& dense = builtin_fonts[i];
        const std::string family = dense.family;
        if (family.size() < 3 || family.compare(family.size() - 3, 3, "@2x") != 0)
            continue;
        const BuiltinFont* single = builtin_font(family.substr(0, family.size() - 3), dense.size, dense.style);
        ASSERT_NE(single, nullptr) << family << " " << dense.size;
        const FONTDATA* d = blob(&dense);
        const FONTDATA* s = blob(single);
        ASSERT_EQ(d->scale, 1);
        for (int ch = 32; ch < 256; ++ch) {
            const uint8_t* g = d->glyph(ch);
            ASSERT_EQ(g[4], 2 * s->glyph(ch)[4]) << family << " " << dense.size << " char " << ch;
            EXPECT_EQ(int8_t(g[0]) % 2, 0) << family << " " << dense.size << " char " << ch;
            EXPECT_EQ(int8_t(g[1]) % 2, 0) << family << " " << dense.size << " char " << ch;
            EXPECT_EQ(g[2] % 2, 0) << family << " " << dense.size << " char " << ch;
            EXPECT_EQ(g[3] % 2, 0) << family << " " << dense.size << " char " << ch;
        }
        TextRect one, two;
        font_text_extent(s, &one, "Remove");
        font_text_extent(d, &two, "Remove");
        EXPECT_EQ(two.w, one.w) << family << " " << dense.size;
        ++checked;
    }
    EXPECT_GE(checked, 34);
}

// The button label at 2x, as the software device draws it: no gap between
// two letters of "Remove" is wider than the narrowest by more than a pixel
// or two (the gap after 'm' was twice the others).
TEST_F(BuiltinRegistered, DenseLabelLettersAreEvenlySpaced) {
    display_set_dpi_scale(2.0f);
    if (!d3d9_init(2.0f)) {
        display_set_dpi_scale(1.0f);
        GTEST_SKIP() << "software device unavailable";
    }
    const FONTDATA* f = blob(builtin_font("tahoma@2x", 9, 0));
    ASSERT_NE(f, nullptr);
    NATIVEWINDOW win{};
    win.width = 60;
    win.height = 16;
    ASSERT_TRUE(render_begin_window(&win));
    int lim[4] = {0, 0, win.width, win.height};
    render_set_clip_limit(lim);
    g_renderer.fill_rect(0, 0, 60, 16, 0);
    font_draw_text_at(2, 2, f, 0x808080, "Remove");
    Soft9Locked lk;
    Soft9Texture* bb = soft9_device_back_buffer(d3d9_device());
    ASSERT_EQ(soft9_texture_lock(bb, &lk, true), SOFT9_OK);
    // Device columns with ink, then the blank runs between the letters.
    std::vector<bool> ink(120, false);
    for (int y = 0; y < 32; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lk.bits) + y * lk.pitch);
        for (int x = 0; x < 120; ++x)
            if ((row[x] & 0xFF) > 64)
                ink[size_t(x)] = true;
    }
    soft9_texture_unlock(bb);
    d3d9_shutdown();
    display_set_dpi_scale(1.0f);
    std::vector<int> gaps;
    int run = 0;
    bool seen = false;
    for (int x = 0; x < 120; ++x) {
        if (ink[size_t(x)]) {
            if (seen && run > 0)
                gaps.push_back(run);
            seen = true;
            run = 0;
        } else if (seen) {
            ++run;
        }
    }
    ASSERT_GE(gaps.size(), 4u);  // the trailing blank run is not counted
    const int narrowest = *std::min_element(gaps.begin(), gaps.end());
    for (int g : gaps)
        EXPECT_LE(g - narrowest, 2) << "gaps between letters differ";
}
