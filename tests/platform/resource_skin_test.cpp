// A skin folder made in a temporary directory: "@2x" bitmaps, a JPEG-only
// bitmap, font files (good and damaged), text files, names that try to leave
// the folder, the folder handler, and removal falling back to built-in data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/font/font.h"
#include "platform/image/imagefile.h"
#include "platform/resource/resource.h"
#include "platform/resource/source_dir.h"
#include "support/temp_dir.h"
#include "tools/builtin_data.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace resource_skin {

// Parent folders are created first because an ofstream does not make them, so callers can pass
// nested paths. Binary mode keeps image and font bytes from newline translation. The stream is a
// temporary, so the file is closed when the statement ends and can be read straight afterwards.
void write_file(const std::string& path, const void* data, size_t n) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(n));
}

// Encodes a solid w by h picture of colour (red, 0, 0). The output buffer is fixed at 4096 bytes,
// enough for the tiny pictures used here; n goes in as that capacity and is then the length
// written to disk. A failed ASSERT leaves this helper, not the calling test.
void write_png(const std::string& path, int w, int h, uint8_t red) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = red;
    std::vector<uint8_t> out(4096);
    size_t n = out.size();
    ASSERT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &n), 1);
    write_file(path, out.data(), n);
}

// A real font blob to put into the skin (the smallest sound built-in one).
const BuiltinFont& some_font() {
    // Keeps the shortest blob that passes font_blob_valid; on equal lengths the earlier one stays.
    // At least one built-in font must be valid, because the pointer is dereferenced at the end.
    const BuiltinFont* best = nullptr;
    for (int i = 0; i < builtin_font_count; ++i)
        if (font_blob_valid(builtin_fonts[i].data, builtin_fonts[i].length) &&
            (!best || builtin_fonts[i].length < best->length))
            best = &builtin_fonts[i];
    return *best;
}

// Event codes in the order they were delivered. Shared by on_event and the tests, and cleared in
// SetUp so that one test's events do not reach the next.
std::vector<int> g_events;
void on_event(int e, ResourceRecord*, uintptr_t) { g_events.push_back(e); }

// The skin is a subfolder of the temporary directory, which lets tests put files beside it,
// outside the skin. A test writes its files, calls add(), and then looks names up through the
// global manager.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        resource_add_default_handlers();
        // The scale mode belongs to the manager and outlives the test, so it is saved here and put
        // back in TearDown.
        resource_manager_get_mode(0, &saved_scale_);
        skin_ = dir_.path() + "/skin";
        std::filesystem::create_directories(skin_);
        g_events.clear();
    }
    void TearDown() override {
        // Runs before the dir_ member is destroyed, so the manager lets go of the folder while it
        // still exists. It is also reached by tests that never added the skin or already removed
        // it.
        resource_remove_location(skin_.c_str());
        resource_manager_set_mode(0, saved_scale_);
    }
    bool add() { return resource_add_location(skin_.c_str()); }
    TempDir dir_;
    std::string skin_;
    int saved_scale_ = 0;
};

TEST_F(SkinTest, BitmapsByDensityAndExtension) {
    write_png(skin_ + "/api/both.png", 2, 2, 10);
    write_png(skin_ + "/api/both@2x.png", 4, 4, 20);
    write_png(skin_ + "/api/plain.png", 3, 3, 30);
    // Just the opening bytes of a JPEG: the file has to exist, but no decoder is expected to read
    // it.
    write_file(skin_ + "/api/jpgonly.jpg", "\xFF\xD8\xFF\xE0", 4);
    write_file(skin_ + "/api/broken.png", "garbage", 7);
    // Static because the manager goes on holding this pointer after the test; nothing here
    // unregisters it.
    static PIXMAP builtin_jpg{};
    builtin_jpg.format = PIXMAP_8888;
    builtin_jpg.width = 5;
    resource_add_memory_bitmap("api/jpgonly", &builtin_jpg);
    ASSERT_TRUE(add());

    // The widths tell which file was served: "api/both" at scale 1 gives the 4-pixel "@2x" file
    // with scale field 1, while "api/plain" at scale 1 falls back to its 3-pixel file and keeps
    // scale field 0.
    struct Case {
        const char* name;
        int scale;
        int width;  // 0: not served by the skin
        int scale_field;
    } cases[] = {
        {"api/both", 1, 4, 1},  {"api/both", 0, 2, 0},   {"api/plain", 1, 3, 0},
        {"api/plain", 0, 3, 0}, {"api/broken", 1, 0, 0}, {"api/missing", 1, 0, 0},
    };
    for (const Case& c : cases) {
        resource_manager_set_mode(0, c.scale);
        ResourceRecord* r = resource_get_bitmap(c.name);
        ASSERT_TRUE(r);
        if (c.width) {
            ASSERT_TRUE(r->bitmap()) << c.name;
            EXPECT_EQ(r->bitmap()->width, c.width) << c.name << "@" << c.scale;
            EXPECT_EQ(r->bitmap()->scale, c.scale_field) << c.name << "@" << c.scale;
            EXPECT_STREQ(r->source->name.c_str(), skin_.c_str());
            EXPECT_EQ(r->builtin, 0);
            const uint32_t* px = static_cast<const uint32_t*>(r->bitmap()->data());
            // The PNG was written without alpha, so the top byte of the decoded pixel must be
            // filled in as opaque.
            EXPECT_EQ(px[0] >> 24, 0xFFu);
        } else {
            EXPECT_EQ(r->data, nullptr) << c.name;
        }
        // Must happen inside the loop. Records are matched without regard to scale, so a record
        // still held from one case would be shared by the next instead of being loaded afresh.
        resource_release(r);
    }
    // A skin bitmap kept only as a JPEG is not decoded: the built-in one serves.
    ResourceRecord* j = resource_get_bitmap("api/jpgonly");
    EXPECT_EQ(j->data, &builtin_jpg);
    resource_release(j);
}

TEST_F(SkinTest, FontFilesByDensityAndDamagedOnesRefused) {
    const BuiltinFont& f = some_font();
    // A copy, because the built-in blob is constant and is compared with the loaded font later.
    std::vector<uint8_t> blob(f.data, f.data + f.length);
    // Words a stored blob should keep 0; a file may not, and must not be trusted.
    for (int i = 8; i < 24; ++i)
        blob[i] = 0xEE;
    write_file(skin_ + "/skinfam@2x_12_1", blob.data(), blob.size());
    write_file(skin_ + "/skinfam_13_0", blob.data(), blob.size());
    write_file(skin_ + "/skinfam_14_0", blob.data(), blob.size() - 1);  // cut short
    std::vector<uint8_t> bad = blob;
    // The glyph table starts at byte 24 with 8 bytes per character from 32 up. 'A' is 65, so this
    // is 24 + 33 * 8 + 7 = 295, the last byte of its entry.
    bad[24 + ('A' - 32) * 8 + 7] = 0x7F;  // row offset far outside
    write_file(skin_ + "/skinfam_15_0", bad.data(), bad.size());
    ASSERT_TRUE(add());

    resource_manager_set_mode(0, 1);
    // Size 12 exists just as an "@2x" file in style 1 and size 13 just as a plain file, and both
    // are served at scale 1. Size 12 in style 0 shows that another style is not substituted.
    struct Case {
        int size, style;
        bool served;
    } cases[] = {{12, 1, true}, {13, 0, true}, {14, 0, false}, {15, 0, false}, {12, 0, false}};
    for (const Case& c : cases) {
        ResourceRecord* r = resource_get_font("skinfam", c.size, c.style);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->data != nullptr, c.served) << c.size << "/" << c.style;
        if (r->font()) {
            // Releasing a font calls its texture_free, so stray bytes from a file must never end
            // up in these two pointers.
            EXPECT_EQ(r->font()->texture, nullptr);
            EXPECT_EQ(r->font()->texture_free, nullptr);
            EXPECT_EQ(std::memcmp(r->font()->glyphs, f.data + 24, 224 * 8), 0);
        }
        resource_release(r);
    }
}

TEST_F(SkinTest, OtherFilesAreServedAsText) {
    write_file(skin_ + "/object/knob.xml", "<KNOB/>", 7);
    write_file(skin_ + "/empty.txt", "", 0);
    write_file(skin_ + "/four.txt", "abcd", 4);
    ASSERT_TRUE(add());
    // The lengths 7, 0 and 4 cover a partly filled last word, an empty file and an exact multiple
    // of four.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"object/knob.xml", "<KNOB/>"}, {"empty.txt", ""}, {"four.txt", "abcd"}};
    for (const Case& c : cases) {
        ResourceRecord* r = resource_get_data(c.name);
        ASSERT_TRUE(r->text()) << c.name;
        EXPECT_STREQ(r->text()->c_str(), c.text);
        EXPECT_EQ(r->text()->length, int32_t(std::strlen(c.text)));
        // Zero-filled up to the next 4-byte boundary, at least one zero byte.
        int32_t end = (r->text()->length + 4) & ~3;
        for (int32_t i = r->text()->length; i < end; ++i)
            EXPECT_EQ(r->text()->buffer[i], 0) << c.name << " " << i;
        resource_release(r);
    }
}

TEST_F(SkinTest, NamesLeavingTheFolderAreRefused) {
    // These files really exist beside the skin, so a name that did climb out would find data and
    // fail the test.
    write_file(dir_.path() + "/secret.txt", "secret", 6);
    write_file(skin_ + "/inside/ok.txt", "ok", 2);
    write_png(dir_.path() + "/outside.png", 1, 1, 1);
    ASSERT_TRUE(add());
    const std::string abs = dir_.path() + "/secret.txt";
    for (const char* name : {"../secret.txt", "inside/../../secret.txt", "inside\\..\\..\\secret.txt", abs.c_str(),
                             "c:secret.txt", "\\secret.txt", ".."}) {
        ResourceRecord* r = resource_get_data(name);
        EXPECT_EQ(r->data, nullptr) << name;
        resource_release(r);
    }
    ResourceRecord* b = resource_get_bitmap("../outside");
    EXPECT_EQ(b->data, nullptr);
    resource_release(b);
    ResourceRecord* f = resource_get_font("../skinfam", 12, 0);
    EXPECT_EQ(f->data, nullptr);
    resource_release(f);
    // A "." segment is accepted. This also shows that the skin is being served and the nulls above
    // come from the names.
    ResourceRecord* ok = resource_get_data("inside/./ok.txt");
    EXPECT_TRUE(ok->text());
    resource_release(ok);

    // Two dots count when they are a whole path segment, with either slash, so "b..c" and "..a"
    // pass while "a/.." does not.
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"a/b..c", true}, {"..a", true}, {"a/..", false}, {"", false}, {"a:b", false}, {"a\\..\\b", false}};
    for (const Case& c : cases)
        EXPECT_EQ(resource_name_safe(c.name), c.safe) << c.name;
}

TEST_F(SkinTest, FolderHandlerAndArchiveHandler) {
    std::filesystem::create_directories(dir_.path() + "/skins/dark");
    std::filesystem::create_directories(dir_.path() + "/skins/light");
    write_file(dir_.path() + "/skins/readme.txt", "x", 1);
    SourceHandlerDir h;
    mstring skins(dir_.path().c_str());
    cstring<512> base;
    base.format("%s/skins", dir_.path().c_str());
    EXPECT_EQ(h.CountSubLocations(base), 2);
    cstring<64> a, b, none;
    EXPECT_TRUE(h.SubLocationName(base, 0, a));
    EXPECT_TRUE(h.SubLocationName(base, 1, b));
    EXPECT_FALSE(h.SubLocationName(base, 2, none));
    // Compared as a set because directory iteration has no fixed order.
    std::set<std::string> names{a.c_str(), b.c_str()};
    EXPECT_EQ(names, (std::set<std::string>{"dark", "light"}));
    EXPECT_TRUE(h.Exists(base, mstring("dark")));
    EXPECT_FALSE(h.Exists(base, mstring("readme.txt")));
    EXPECT_EQ(h.Open((dir_.path() + "/nothing").c_str()), nullptr);
    ResourceSource* s = h.Open((dir_.path() + "/skins/dark").c_str());
    ASSERT_TRUE(s);
    // This source was opened directly and never added to the manager, so the test owns it.
    delete s;

    SourceHandlerArchive arc;
    EXPECT_EQ(arc.Open(base.c_str()), nullptr);
    EXPECT_FALSE(arc.Exists(base, mstring("dark")));
    EXPECT_EQ(arc.CountSubLocations(base), 0);

    // Through the manager: the folder handler answers for the skin list.
    EXPECT_EQ(resource_location_count(base), 2);
    EXPECT_TRUE(resource_location_exists(base, mstring("light")));
    EXPECT_FALSE(resource_add_location((dir_.path() + "/nothing").c_str()));
}

TEST_F(SkinTest, RemovingTheSkinFallsBackToBuiltInData) {
    static PIXMAP builtin{};
    builtin.format = PIXMAP_8888;
    builtin.width = 9;
    resource_add_memory_bitmap("api/fallback", &builtin);
    write_png(skin_ + "/api/fallback.png", 2, 2, 1);
    write_png(skin_ + "/api/skinonly.png", 2, 2, 1);
    ASSERT_TRUE(add());
    resource_manager_set_mode(2, 1);  // watching on: the folder source accepts it
    ResourceRecord* r = resource_get_bitmap("api/fallback");
    ResourceRecord* only = resource_get_bitmap("api/skinonly");
    ASSERT_TRUE(r->bitmap());
    EXPECT_EQ(r->bitmap()->width, 2);
    resource_add_listener(r, on_event, 0);
    resource_add_listener(only, on_event, 1);

    resource_remove_location(skin_.c_str());
    resource_manager_set_mode(2, 0);
    EXPECT_EQ(r->data, &builtin);
    EXPECT_EQ(only->data, nullptr);
    // Records are resolved newest first.
    EXPECT_EQ(g_events, (std::vector<int>{RESOURCE_LOST, RESOURCE_LOADED}));

    // Adding it back and reloading serves both from the skin again.
    g_events.clear();
    ASSERT_TRUE(add());
    // Adding a source does not touch existing records; the reload is what moves both back to the
    // skin.
    resource_reload_all();
    EXPECT_EQ(r->bitmap()->width, 2);
    EXPECT_TRUE(only->bitmap());
    EXPECT_EQ(g_events, (std::vector<int>{RESOURCE_LOADED, RESOURCE_LOADED}));
    resource_release(r);
    resource_release(only);
}

}  // namespace resource_skin
