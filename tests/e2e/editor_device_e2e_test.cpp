// Korvo Editor with a device and in its preview: a fake device on the
// default link port inside a private network namespace gets the upload in one
// frame, then every edit, undo, save and synchro change, turns a Fader into
// a Knob of the same name which the editor follows, and answers a
// download with its own project, which never overwrites the user's file;
// holding E and dragging a Fader sends its MIDI on "Korvo Out 0". The device
// tests need root for `ip netns` and skip without.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "e2e/editor_process.h"
#include "support/fake_device.h"
#include "support/file_bytes.h"
#include "support/net_namespace.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace editor_device {

constexpr int kRight = 266, kEscape = 259, kKeyE = 'E';

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The fake device made inside the namespace (a socket stays in the namespace
// it was made in), on the link's default port.
std::unique_ptr<FakeDevice> device_in(NetNamespace& ns) {
    std::unique_ptr<FakeDevice> device;
    ns.inside([&] { device = std::make_unique<FakeDevice>(8002); });
    return device;
}

// Frames until one contains `part` (or none comes within the time).
std::string text_with(FakeDevice& device, const std::string& part) {
    for (int i = 0; i < 20; i++) {
        // A frame comes as soon as the editor sends it; the ceiling is a hang's.
        std::string text = device.ReadText(60000);
        if (text.rfind("<", 0) != 0 || text.find(part) != std::string::npos || text == "<no frame>")
            return text;
    }
    return "<not found>";
}

class EditorDevice : public ::testing::Test {
protected:
    void SetUp() override {
        project = home.dir.file("mixer.zrml");
        std::filesystem::copy_file(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml", project);
    }
    void click(EditorProcess& editor, const std::string& query) {
        int x, y;
        ASSERT_TRUE(editor.centre(query, &x, &y)) << query;
        editor.ask("click " + at(x, y));
    }
    void connect(EditorProcess& editor, const char* button) { ASSERT_TRUE(editor.connect_device(button)) << button; }
    // The device takes the link, is asked for its project and answers with
    // one Fader "Remote" on a page "FromDevice"; what the editor then finds
    // of it ("none" when it never shows).
    static std::string answer_download(EditorProcess& editor, FakeDevice& device) {
        if (!device.Accept())
            return "none";
        EXPECT_EQ(text_with(device, "DOWNLOAD"), "<DOWNLOAD/>");
        device.Send(
            FakeDevice::Frame("<RESET/><PROJECT version=\"5400\" width=\"800\" height=\"600\"/>"
                              "<WINDOW class=\"ZARNINTERFACE\" text=\"FromDevice\"><WINDOW class=\"Fader\" "
                              "text=\"Remote\" x=\"10\" y=\"10\" width=\"40\" height=\"160\"/></WINDOW>"));
        return editor.await_window("find Fader Remote");
    }
    EditorHome home;
    std::string project;
};

TEST_F(EditorDevice, EveryEditFollowsOnTheDevice) {
    NetNamespace ns("e2e-e");
    if (!ns.ready())
        GTEST_SKIP() << ns.failure();
    std::unique_ptr<FakeDevice> device = device_in(ns);
    ASSERT_TRUE(device) << ns.failure();
    EditorProcess editor(home, {project}, true, {}, ns.name());
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");

    connect(editor, "Connect");
    ASSERT_TRUE(device->Accept());
    // The whole project in one frame.
    std::string upload = device->ReadText();
    EXPECT_EQ(upload.rfind("<RESET/><OSC request=\"1\"/><SYNCHRO mode=\"0\"/><PROJECT title=\"mixer\"", 0), 0u)
        << upload.substr(0, 200);
    EXPECT_NE(upload.find("text=\"Ch8\""), std::string::npos);

    click(editor, "find Fader Ch1");
    editor.ask("key " + std::to_string(kRight));
    std::string edit = text_with(*device, "Ch1");
    EXPECT_NE(edit.find("text=\"Ch1\""), std::string::npos) << edit.substr(0, 200);
    editor.ask("key 90 c");  // Ctrl+Z
    std::string undo = text_with(*device, "Ch1");
    EXPECT_NE(undo, edit);
    editor.ask("key 83 c");  // Ctrl+S
    EXPECT_EQ(text_with(*device, "<PROJECT"),
              "<PROJECT title=\"mixer\" version=\"5400\" width=\"1024\" height=\"724\"/>");
    editor.ask("key 82 c");  // Ctrl+R
    EXPECT_EQ(text_with(*device, "SYNCHRO"), "<SYNCHRO mode=\"3\"/>");

    // The device made its Fader "Ch2" a Knob: so is the editor's, under the
    // same name, with no second control beside the Fader.
    device->Send(FakeDevice::Frame(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Mixer\"><WINDOW class=\"Knob\" text=\"Ch2\" x=\"116\" y=\"124\" "
        "width=\"60\" height=\"80\"/></WINDOW>"));
    EXPECT_NE(editor.await_window("find Knob Ch2"), "none");
    EXPECT_EQ(editor.ask("find Fader Ch2"), "none");
    EXPECT_EQ(editor.ask("find Knob Ch3"), "none");
    editor.ask("key 90 c");  // Ctrl+Z: the Fader again, as saved
    EXPECT_NE(editor.await_window("find Fader Ch2"), "none");
    EXPECT_EQ(editor.ask("find Knob Ch2"), "none");

    // Alt+C ends the connection; Download asks for the device's project,
    // which the editor then shows.
    editor.ask("key 67 a");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    os_socket_close(device->peer);
    device->peer = nullptr;
    connect(editor, "Download");
    EXPECT_NE(answer_download(editor, *device), "none");
    EXPECT_EQ(editor.ask("find Fader Ch1"), "none");
    EXPECT_EQ(editor.terminate(), 0);
}

// Download replaces the project with the device's, so it first asks to save
// unsaved edits as New and Open do: Yes saves them, No drops them, Cancel
// keeps everything (nothing connects). What the device sends is no file's:
// the title says Untitled, Ctrl+Z finds no history reaching into the old
// project, and Ctrl+S asks where, so mixer.zrml keeps what it held.
TEST_F(EditorDevice, DownloadNeverOverwritesTheUsersFile) {
    NetNamespace ns("e2e-d");
    if (!ns.ready())
        GTEST_SKIP() << ns.failure();
    std::unique_ptr<FakeDevice> device = device_in(ns);
    ASSERT_TRUE(device) << ns.failure();
    const std::string original = read_bytes(project);
    const struct {
        const char* what;
        bool edit;
        const char* answer;  // to "Save modifications ?"; none asked without an edit
        bool saved;          // mixer.zrml holds the edit afterwards
    } rows[] = {
        {"no unsaved edit", false, nullptr, false},
        {"Yes", true, "Yes", true},
        {"No", true, "No", false},
        {"Cancel", true, "Cancel", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        write_bytes(project, original);
        EditorProcess editor(home, {project}, true, {}, ns.name());
        ASSERT_TRUE(editor.linked());
        ASSERT_EQ(editor.ask("frames 2"), "ok");
        std::string moved = editor.ask("find Fader Ch1");
        if (r.edit) {
            click(editor, "find Fader Ch1");
            editor.ask("key " + std::to_string(kRight));
            ASSERT_EQ(editor.ask("frames 1"), "ok");
            ASSERT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
            moved = editor.ask("find Fader Ch1");
        }
        connect(editor, "Download");
        if (r.answer) {
            ASSERT_NE(editor.ask("text Save modifications ?"), "none");
            // Escape is the box's Cancel: a click on "Cancel" would find the
            // dialog's own button behind it first.
            if (std::string(r.answer) == "Cancel")
                editor.ask("key " + std::to_string(kEscape));
            else
                click(editor, std::string("text ") + r.answer);
            ASSERT_EQ(editor.ask("frames 2"), "ok");
            EXPECT_EQ(editor.ask("text Save modifications ?"), "none");
        }
        std::string expected_file = original;
        if (r.saved) {
            // What was saved is the edited project: Ch1 where the edit put it.
            expected_file = read_bytes(project);
            EXPECT_NE(expected_file, original);
        }
        if (std::string(r.what) == "Cancel") {
            // The dialog stays as it was; nothing was connected or sent.
            EXPECT_NE(editor.ask("find BUTTON Download"), "none");
            click(editor, "find BUTTON Cancel");
            ASSERT_EQ(editor.ask("frames 2"), "ok");
            EXPECT_FALSE(device->Accept(0));
            EXPECT_EQ(editor.title(), "Korvo Editor [mixer.zrml *]");
            EXPECT_EQ(editor.ask("find Fader Ch1"), moved);
            EXPECT_EQ(editor.terminate(), 0);
            EXPECT_EQ(first_difference(read_bytes(project), original), "");
            continue;
        }
        ASSERT_NE(answer_download(editor, *device), "none");
        EXPECT_EQ(editor.title(), "Korvo Editor [Untitled]");
        // No step reaches back into the file's project.
        for (int i = 0; i < 2; i++)
            editor.ask("key 90 c");  // Ctrl+Z
        ASSERT_EQ(editor.ask("frames 2"), "ok");
        EXPECT_EQ(editor.ask("count Fader"), "1");
        EXPECT_EQ(editor.ask("find Fader Ch1"), "none");
        EXPECT_EQ(editor.title(), "Korvo Editor [Untitled]");
        // Ctrl+S asks where; cancelled, nothing is written.
        editor.ask("key 83 c");
        ASSERT_EQ(editor.ask("frames 3"), "ok");
        EXPECT_NE(editor.ask("tops").find("Save Project"), std::string::npos) << editor.ask("tops");
        click(editor, "find BUTTON Cancel");
        ASSERT_EQ(editor.ask("frames 2"), "ok");
        EXPECT_EQ(editor.ask("tops").find("Save Project"), std::string::npos);
        EXPECT_EQ(editor.terminate(), 0);
        EXPECT_EQ(first_difference(read_bytes(project), expected_file), "");
        os_socket_close(device->peer);
        device->peer = nullptr;
    }
}

// Holding E plays the preview: a Fader dragged up sends its control change.
TEST_F(EditorDevice, PreviewSendsTheFadersMidi) {
    EditorProcess editor(home, {project});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    ASSERT_EQ(editor.ask("midi open 0"), "ok");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    editor.ask("midi take");
    int x, y, w, h;
    ASSERT_EQ(std::sscanf(editor.ask("find Fader Ch1").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    editor.ask("down " + std::to_string(kKeyE));
    editor.ask("press " + at(x + w / 2, y + h / 2));
    for (int i = 1; i <= 10; i++) {
        editor.ask("move " + at(x + w / 2, y + h / 2 - i * h / 10));
        editor.ask("frames 1");
    }
    editor.ask("release " + at(x + w / 2, y));
    editor.ask("up " + std::to_string(kKeyE));
    ASSERT_EQ(editor.ask("frames 3"), "ok");
    std::string bytes = editor.ask("midi take");
    EXPECT_EQ(bytes.rfind("B0 01 ", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("B0 01 7F"), std::string::npos) << bytes;
    EXPECT_EQ(editor.terminate(), 0);
}

}  // namespace editor_device
