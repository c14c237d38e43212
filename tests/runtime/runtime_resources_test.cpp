// Aliases, project images and skin paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "foundation/text.h"
#include "platform/image/imagefile.h"
#include "platform/resource/resource.h"
#include "runtime_fixture.h"
#include "support/temp_dir.h"

namespace {

// An empty subclass gives these tests a suite name of their own while they share RuntimeTest's
// setup and helpers.
class RuntimeAlias : public RuntimeTest {};

TEST_F(RuntimeAlias, ForwardsTouchesAndStopsWhenItsTargetGoes) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">"
        "<WINDOW class=\"TESTKIND\" text=\"k\" x=\"10\" y=\"20\" width=\"50\" height=\"200\"/>"
        "<WINDOW class=\"ALIAS\" text=\"al\" x=\"300\" y=\"100\" width=\"50\" height=\"200\" path=\"k\"/>"
        "</WINDOW>");
    TestKind* k = static_cast<TestKind*>(object("k"));
    ASSERT_NE(k, nullptr);
    // The alias is looked up as a window under its page and cast to OBJECTALIAS where its own
    // members are needed.
    WINDOW* page = interface_by_name(root, "P", nullptr);
    WINDOW* al = window_find_child(page, "ALIAS", "al", 0);
    ASSERT_NE(al, nullptr);
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->Target(), k);
    EXPECT_EQ(al->rect.width, 50);  // sized like its target
    EXPECT_EQ(al->rect.height, 200);

    frame();
    input::press(310, 110);
    // The target sees the touch in its own coordinates, as if it had been pressed directly. The
    // alias lies at 300,100, so a press at 310,110 arrives as 10,10, wherever the target itself
    // stands (10,20 here).
    EXPECT_STREQ(k->label.c_str(), "down 10,10");
    input::move(320, 130);
    EXPECT_STREQ(k->label.c_str(), "move 20,30");
    input::release(320, 130);
    EXPECT_STREQ(k->label.c_str(), "up 20,30");
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->forwarded.count, 0);
    // A finished touch must leave nothing behind on either side: no entry in the alias's list and
    // no pointer still attached to the target.
    EXPECT_EQ(window_get_first_pointer(k), nullptr);

    // Held while the target goes: the alias lets go of what it forwarded.
    input::press(310, 110);
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->forwarded.count, 1);
    // From here on k dangles, so the checks go through the alias, a sibling that outlives it.
    window_destroy(k);
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->Target(), nullptr);
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->forwarded.count, 0);
    // The finger is still down on the alias. The rest of its touch and a frame must pass without
    // reaching the destroyed target.
    input::move(330, 140);
    input::release(330, 140);
    frame();
    // Bound again once an object of that name exists.
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>");
    rt->BindAliases();
    // The new object is fetched by name, since k still holds the old address.
    EXPECT_EQ(static_cast<OBJECTALIAS*>(al)->Target(), object("k"));
}

// A PNG of the given size (grey).
std::vector<uint8_t> png(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3, 0x80);
    // Room for the raw pixels plus 4096 bytes, because a tiny image encodes to more than its
    // pixels once the PNG headers are added.
    std::vector<uint8_t> out(size_t(w) * h * 3 + 4096);
    // Goes in as the buffer's capacity and comes back as the encoded length, to which the buffer
    // is then cut.
    size_t size = out.size();
    EXPECT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &size), 1);
    out.resize(size);
    return out;
}

std::string base64(const std::vector<uint8_t>& bytes) {
    dstring s;
    string_append_base64(s, bytes.data(), int(bytes.size()));
    return s.c_str();
}

class RuntimeImages : public RuntimeTest {};

TEST_F(RuntimeImages, EmbeddedImagesOverrideBuiltInAndRoundTrip) {
    // Static, like the pixels below, so that the address given to the resource system stays valid
    // after this test returns.
    static PIXMAP builtin = {};
    builtin.format = 0x8888;
    builtin.width = 4;
    builtin.height = 4;
    static uint32_t pixels[16] = {};
    builtin.pixels = pixels;
    resource_add_memory_bitmap("runtime_test/logo", &builtin);

    std::vector<uint8_t> bytes = png(64, 32);
    apply("<RESOURCE name=\"runtime_test/logo\" scale=\"1\" type=\"png\" data=\"" + base64(bytes) + "\"/>");
    ProjectResource* r = rt->images.Find("runtime_test/logo");
    ASSERT_NE(r, nullptr);
    int w = 0, h = 0;
    // The size reported allows for the scale: at scale 1, 64x32 pixels count as 32x16. The bitmap
    // checked below keeps its full 64.
    r->GetSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    ResourceRecord* rec = resource_get_bitmap("runtime_test/logo");
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->bitmap(), nullptr);
    // The source shows who answered the request. The built-in of the same name is only 4 wide, so
    // the width tells them apart too.
    EXPECT_EQ(rec->source, &rt->images);
    EXPECT_EQ(rec->bitmap()->width, 64);
    EXPECT_EQ(rec->bitmap()->scale, 1);
    resource_release(rec);
    // Font requests never reach the project images.
    ResourceRecord* font = resource_get_font(nullptr, 10, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->source, &rt->images);
    resource_release(font);

    // Byte-identical through the written text. A new project's targets
    // (-2) read back as -1, both meaning none: compare a loaded project's.
    apply("<PROJECT version=\"5400\"/>");
    std::string first = project();
    rt->Reset();
    EXPECT_EQ(rt->images.First(), nullptr);
    apply(first);
    // Looked up again because the reset emptied the image list that the earlier pointer came from.
    r = rt->images.Find("runtime_test/logo");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(size_t(r->size), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + r->size), bytes);
    EXPECT_EQ(project(), first);

    // Data that is not a PNG leaves the image; rename and delete tell the hook.
    apply("<RESOURCE name=\"runtime_test/logo\" data=\"bm90IGEgcG5n\"/>");
    EXPECT_EQ(rt->images.Find("runtime_test/logo")->size, int(bytes.size()));
    hooks.clear();
    apply("<RESOURCE name=\"runtime_test/logo\" rename=\"other\"/><DELETE><RESOURCE name=\"other\"/></DELETE>");
    // The number is 0 for a change and 1 for a removal. The rename is reported under the new name.
    EXPECT_EQ(hooks, (std::vector<std::string>{"resource other 0", "resource other 1"}));
    EXPECT_EQ(rt->images.First(), nullptr);
    // A resource without data writes only its name and scale.
    rt->images.SetResource("empty", 0, 0, nullptr, 0);
    dstring out;
    rt->images.WriteXml(out);
    EXPECT_STREQ(out.c_str(), "<RESOURCE name=\"empty\" scale=\"0\"/>");
}

TEST_F(RuntimeImages, ResetTellsEveryImage) {
    std::vector<uint8_t> bytes = png(2, 2);
    apply("<RESOURCE name=\"a\" data=\"" + base64(bytes) + "\"/><RESOURCE name=\"b\" data=\"" + base64(bytes) + "\"/>");
    hooks.clear();
    rt->Reset();
    EXPECT_EQ(hooks, (std::vector<std::string>{"resource a 1", "resource b 1"}));
    // The reset runtime must still evaluate expressions, built-in constants included.
    EXPECT_NEAR(eval("pi"), 3.1415927f, 1e-6f);
}

TEST(RuntimeSkins, PathsCountAndNames) {
    // This test uses no fixture, so it registers the resource handlers itself before a skin folder
    // can be looked up.
    resource_add_default_handlers();
    TempDir dir;
    for (const char* f : {"one/Dark", "one/Light", "two/Blue", "two/Red"})
        std::filesystem::create_directories(dir.file(f));
    SkinPathList skins;
    // The capture has to surround every Add, as the printed lines are what shows which paths were
    // reported.
    testing::internal::CaptureStdout();
    skins.Add(dir.file("one").c_str());
    skins.Add(dir.file("one").c_str());
    skins.Add(dir.file("two").c_str());
    skins.Add("");
    skins.Add(dir.file("missing").c_str());  // kept, but not reported as added
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Added skin path : " + dir.file("one") + "\nAdded skin path : " + dir.file("two") + "\n");
    // Two folders in each of two paths. Adding "one" twice must not count its skins twice, which
    // would give 6.
    EXPECT_EQ(skins.CountSkins(), 4);
    cstring<64> name;
    // Indices run on across the paths: the two skins of "one" take 0 and 1, so 2 is the first of
    // "two" and 4 is one past the end.
    ASSERT_TRUE(skins.GetSkinName(2, name));
    EXPECT_EQ(std::string(name.c_str()), "Blue");
    EXPECT_FALSE(skins.GetSkinName(4, name));
    EXPECT_FALSE(skins.SelectSkin("Missing"));
    // Only a folder directly under a skin path is a skin.
    for (const char* elsewhere : {"../two", "../one/Dark", "Blue/..", "..", ".", ""})
        EXPECT_FALSE(skins.SelectSkin(elsewhere)) << elsewhere;
    // None of the refused names may leave a selection behind.
    EXPECT_TRUE(skins.current_name.empty());
    ASSERT_TRUE(skins.SelectSkin("Red"));
    EXPECT_EQ(std::string(skins.current_folder.c_str()), dir.file("two") + "/Red");
    EXPECT_TRUE(skins.SelectSkin("Red"));  // reloads, keeps the folder
    // Selecting a skin also makes its folder a resource location. The last check sees that
    // location gone again.
    EXPECT_NE(resource_find_location(skins.current_folder.c_str()), nullptr);
    // A null name means no skin and succeeds, unlike the empty string refused above.
    ASSERT_TRUE(skins.SelectSkin(nullptr));
    EXPECT_TRUE(skins.current_name.empty());
    EXPECT_EQ(resource_find_location((dir.file("two") + "/Red").c_str()), nullptr);
}

}  // namespace
