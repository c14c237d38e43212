/*
 * Imports PNG files as project resources, edits them through the create and edit dialogs, and
 * checks the undo history after each change. Tests write small images to a temporary folder and
 * pass their paths straight to the import, or queue them as answers to the file dialog. The edit
 * dialog and the preview work on the resource made current beforehand, so a test selects one
 * first. The retina setting is shared state that decides the scale of imported images, and is
 * switched off before and after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "editor/control_table.h"
#include "editor_plugin/create_fixture.h"
#include "editor_plugin/resources.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/image/imagefile.h"
#include "runtime/project_images.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/checkbox.h"

namespace {

constexpr uint32_t kText = make_tag("text"), kScale = make_tag("scal"), kPreview = make_tag("prev"),
                   kLoad = make_tag("load");

class ResourcesTest : public CreatePartsTest {
protected:
    void SetUp() override {
        CreatePartsTest::SetUp();
        // Left on by another test, the setting would give imports scale 1 where the tests expect
        // 0.
        set_import_as_retina(false);
    }
    void TearDown() override {
        set_import_as_retina(false);
        CreatePartsTest::TearDown();
    }
    // A PNG file of the size in the temporary folder.
    std::string png(const char* name, int w, int h) {
        std::vector<uint8_t> rgb(size_t(w * h * 3), 0x80);
        std::vector<uint8_t> out(size_t(w * h * 4 + 1024));
        // `size` goes in as the room in the buffer and comes out as the length of the encoded
        // image; only that many bytes are written to the file. For 4 x 4 pixels the room is 4 * 4
        // * 4 + 1024 = 1088 bytes.
        size_t size = out.size();
        EXPECT_TRUE(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &size));
        std::string path = dir.file(name);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(size));
        return path;
    }
    int resource_count() {
        int n = 0;
        for (ProjectResource* r = rt->images.First(); r; r = r->next)
            n++;
        return n;
    }
    // Makes the named resource the one the edit dialog and the preview use. An unknown name
    // selects null and returns it, which the caller can assert on.
    ProjectResource* current(const char* name) {
        ProjectResource* r = rt->images.Find(name);
        select_resource(r);
        return r;
    }
    TempDir dir;
};

TEST_F(ResourcesTest, ThreeFilesAreOneCommandAndOneUndo) {
    // A quote in a file name reaches the command text escaped.
    std::string a = png("a.png", 4, 4), b = png("b.png", 8, 2), c = png("c \"d\".png", 2, 2);
    std::string missing = dir.file("missing.png"), empty = dir.file("empty.png");
    std::ofstream(empty).close();
    // The missing and the empty file stand between good ones, so the import has to skip them and
    // go on to those that follow.
    const char* files[] = {a.c_str(), missing.c_str(), b.c_str(), empty.c_str(), c.c_str()};
    ASSERT_TRUE(import_png_files(files, 5));
    EXPECT_EQ(undo_history().undo.count, 1);
    EXPECT_EQ(last_label(), "Import resources");
    EXPECT_EQ(resource_count(), 3);
    // A resource is named after its file without ".png", and the quotes come back unescaped.
    ProjectResource* r = rt->images.Find("c \"d\"");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->scale, 0);
    EXPECT_EQ(r->width, 2);
    EXPECT_EQ(dock_selection().resource, nullptr);  // no hook made one current here

    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(resource_count(), 0);

    // Nothing readable: no command at all.
    const char* none[] = {missing.c_str(), empty.c_str()};
    // Undo has already brought the count to 0, so a command made for these two files would show.
    EXPECT_FALSE(import_png_files(none, 2));
    EXPECT_EQ(undo_history().undo.count, 0);
}

TEST_F(ResourcesTest, RetinaImportGivesScaleOneAndOneFileItsOwnLabel) {
    set_import_as_retina(true);
    std::string a = png("hi.png", 8, 8);
    const char* files[] = {a.c_str()};
    ASSERT_TRUE(import_png_files(files, 1));
    EXPECT_EQ(last_label(), "Import resource");
    ProjectResource* r = rt->images.Find("hi");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->scale, 1);
    int w = 0, h = 0;
    r->GetSize(&w, &h);
    // At scale 1 the 8 pixels count as 4: the reported size is half the image's own.
    EXPECT_EQ(w, 4);
    EXPECT_NE(std::string(undo_history().undo.last->do_text()).find("scale=\"1\""), std::string::npos);
}

TEST_F(ResourcesTest, RenameRecordsEvenItsOwnNameAndRefusesATakenOne) {
    std::string a = png("one.png", 4, 4), b = png("two.png", 4, 4);
    const char* files[] = {a.c_str(), b.c_str()};
    ASSERT_TRUE(import_png_files(files, 2));
    current("one");
    int before = undo_history().undo.count;
    // Makes a step that enters a name for good: the last argument is 1. The step further down that
    // sends 0 stands for a name still being typed, which changes the field's colour but records
    // nothing.
    auto rename = [](const char* name) {
        return [name](WINDOW* d) {
            window_set_text_str(window_get_child(d, kText), name);
            window_send_message(d, NOTIFY_EDIT_CHANGE, kText, 0, 1);
        };
    };
    COLOR typing = 0;
    std::string shown;
    // The steps run in this order within one dialog: its own name, the taken name while typing,
    // the taken name entered, a look at what the field then shows, a free name, and the close.
    run_dialog(resource_edit_proc,
               {rename("one"),
                [&](WINDOW* d) {
                    window_set_text_str(window_get_child(d, kText), "two");
                    window_send_message(d, NOTIFY_EDIT_CHANGE, kText, 0, 0);
                    typing = window_get_text_colour(window_get_child(d, kText));
                },
                rename("two"), [&](WINDOW* d) { shown = window_get_text(window_get_child(d, kText))->c_str(); },
                rename("uno"), click(2)},
               "Edit Resource");
    EXPECT_EQ(typing, 0x800000u);
    EXPECT_EQ(shown, "one");  // a taken name is refused by showing the old one
    // Entering "one" and "uno" gives one command each; "two" gives none, neither typed nor
    // entered.
    EXPECT_EQ(undo_history().undo.count, before + 2);
    EXPECT_NE(rt->images.Find("uno"), nullptr);
    EXPECT_EQ(rt->images.Find("one"), nullptr);
    ASSERT_TRUE(editor_undo());
    EXPECT_NE(rt->images.Find("one"), nullptr);
    // The second undo takes back the rename of "one" to itself, which leaves the import as the
    // last command.
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(last_label(), "Import resources");
}

TEST_F(ResourcesTest, EmptyResourceDialogGrowsWhenAnImageIsLoaded) {
    create(create_resource_proc, "blank");
    ASSERT_NE(current("blank"), nullptr);
    std::string wide = png("wide.png", 20, 10);
    ScriptedAnswers answers;
    // Queues the path that the file dialog will answer with when the load button is clicked.
    answers.dialog(wide.c_str());
    int height_empty = 0, height_image = 0;
    // Both start as the opposite of the expected values, so a step that did not run cannot pass
    // unnoticed.
    bool box_empty = true, box_image = false;
    run_dialog(resource_edit_proc,
               {[&](WINDOW* d) {
                    height_empty = d->rect.height;
                    // True if either control is there, while the later step needs both: an empty
                    // resource must show neither of them.
                    box_empty = window_get_child(d, kScale) || window_get_child(d, kPreview);
                },
                click(kLoad),
                [&](WINDOW* d) {
                    height_image = d->rect.height;
                    box_image = window_get_child(d, kScale) && window_get_child(d, kPreview);
                    // The step marks the box and then sends the notification itself, with the new
                    // state as its last argument.
                    checkbox_set_checked(window_get_child(d, kScale), 1);
                    window_send_message(d, NOTIFY_CHECK, kScale, 1);
                },
                click(2)},
               "Edit Resource");
    EXPECT_EQ(height_empty, 110);
    EXPECT_FALSE(box_empty);
    EXPECT_EQ(height_image, 280);
    EXPECT_TRUE(box_image);
    ProjectResource* r = rt->images.Find("blank");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 20);
    EXPECT_EQ(r->scale, 1);
    EXPECT_EQ(last_label(), "Change resource scale");
    // Three commands are on the stack: create, update with the image, change of scale. The first
    // undo returns the scale to 0, the second takes the image away. `r` is read after both, so the
    // resource has to stay the same object throughout.
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(r->scale, 0);
    ASSERT_TRUE(editor_undo());
    EXPECT_EQ(last_label(), "Create resource");
    EXPECT_EQ(r->data, nullptr);  // "Update resource" undone: empty again
}

TEST_F(ResourcesTest, LoadInCreateResourceImportsAndEndsWithOne) {
    std::string a = png("x.png", 4, 4), b = png("y.png", 4, 4);
    const char* paths[] = {a.c_str(), b.c_str()};
    ScriptedAnswers answers;
    dialog_script_push_files(paths, 2);
    // No step closes the dialog, so the import itself must end it, with 1 as the result.
    EXPECT_EQ(run_dialog(create_resource_proc, {click(kLoad)}), 1);
    EXPECT_EQ(std::string(dialog_last_request()->title), "Select PNG");
    EXPECT_EQ(resource_count(), 2);
    EXPECT_EQ(undo_history().undo.count, 1);

    // Chosen nothing: the dialog stays until Cancel.
    dialog_script_push(nullptr);
    // The second click is needed here, since an empty choice does not end the dialog; the result
    // is then 0.
    EXPECT_EQ(run_dialog(create_resource_proc, {click(kLoad), click(2)}), 0);
    EXPECT_EQ(undo_history().undo.count, 1);
}

TEST_F(ResourcesTest, ImportAsRetinaIsTheResourcesOwnSetting) {
    TempDir home;
    // Points the settings at a temporary folder before they are first used, so the user's own are
    // not touched. Declared after `home`, it is destroyed before it.
    ScopedEnv config{"XDG_CONFIG_HOME", home.path().c_str()};
    settings_set_program("editor");
    resources_read_settings();  // absent: off
    EXPECT_FALSE(import_as_retina());
    set_import_as_retina(true);
    resources_write_settings();
    // Set to the opposite first, so that true can only come from what was stored.
    set_import_as_retina(false);
    resources_read_settings();
    EXPECT_TRUE(import_as_retina());
    // Stored as one byte.
    EXPECT_EQ(settings_value_size("ImportAsRetina"), 1);
    EXPECT_NE(settings_value_type("ImportAsRetina"), SETTINGS_NUMBER);
    uint8_t byte = 0;
    ASSERT_EQ(settings_read("ImportAsRetina", &byte, 1), 1);
    EXPECT_EQ(byte, 1);
    set_import_as_retina(false);
    resources_write_settings();
    ASSERT_EQ(settings_read("ImportAsRetina", &byte, 1), 1);
    EXPECT_EQ(byte, 0);
    // The 4-byte number an earlier version stored still reads.
    int32_t number = 1;
    ASSERT_EQ(settings_write("ImportAsRetina", &number, 4), 0);
    // The flag was switched off above, so true here has to come from the 4-byte number.
    resources_read_settings();
    EXPECT_TRUE(import_as_retina());
    set_import_as_retina(false);
}

// Kept outside the test because the replacement draw function below is a lambda without captures
// and can only reach globals.
std::vector<DrawCall> g_stretched;

TEST_F(ResourcesTest, PreviewFitsAWideImageFullWidthAndCentred) {
    std::string wide = png("wide.png", 40, 10);
    const char* files[] = {wide.c_str()};
    ASSERT_TRUE(import_png_files(files, 1));
    current("wide");
    g_stretched.clear();
    auto saved = g_renderer.draw_bitmap_stretched;
    g_renderer.draw_bitmap_stretched = [](int x, int y, PIXMAP*, int w, int h, COLOR, int flags) {
        DrawCall c;
        c.op = "stretched";
        // The flags are kept in `colour`, since the colour passed in is ignored; the last check
        // reads them back from there.
        c.x = x, c.y = y, c.w = w, c.h = h, c.colour = COLOR(flags);
        g_stretched.push_back(c);
    };
    WINDOW* w = child(main, 0, 0, 128, 128);
    resource_preview_paint(w, 128, 128);
    // Put back before the checks: a failing ASSERT leaves the test at once, and the renderer table
    // is shared with the other tests.
    g_renderer.draw_bitmap_stretched = saved;
    ASSERT_EQ(g_stretched.size(), 1u);
    EXPECT_EQ(g_stretched[0].x, 0);
    EXPECT_EQ(g_stretched[0].w, 128);
    // The 40 x 10 image is enlarged by 128 / 40 = 3.2, giving a height of 32, and the rest is
    // split evenly: (128 - 32) / 2 = 48 above it.
    EXPECT_EQ(g_stretched[0].h, 32);
    EXPECT_EQ(g_stretched[0].y, 48);
    EXPECT_EQ(g_stretched[0].colour, COLOR(BITMAP_LINEAR));
}

}  // namespace
