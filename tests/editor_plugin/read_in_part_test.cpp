// A project read while the memory budget refuses part of it: whatever the
// reading (a file opened, the clipboard pasted, the device's answer to
// Download), the user is told what was left out, and a project opened so
// counts as read in part: marked, and its file kept aside at the first save
// rather than replaced by the fewer objects that fitted.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/edit_command.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/os/settings_dialogs.h"
#include "plugin_fixture.h"
#include "support/fake_device.h"
#include "support/file_bytes.h"
#include "toolkit/widgets/widgets.h"

namespace {

constexpr int kFaders = 40;

// One page of faders F0, F1, ..., each with a variable of its own.
std::string faders_page(const char* page) {
    std::string text = "<WINDOW class=\"ZARNINTERFACE\" text=\"" + std::string(page) + "\">\n";
    for (int i = 0; i < kFaders; i++)
        text += "<WINDOW class=\"Fader\" text=\"F" + std::to_string(i) + "\" x=\"" + std::to_string(10 + 20 * i) +
                "\" y=\"10\" width=\"16\" height=\"200\">\n<VARIABLE name=\"v=" + std::to_string(i) +
                "\"/>\n</WINDOW>\n";
    return text + "</WINDOW>\n";
}

const std::string kFile =
    "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>\n" + faders_page("P") + "</ZRML>\n";

class ReadInPartTest : public StartedPluginTest {
protected:
    void SetUp() override {
        StartedPluginTest::SetUp();
        path = home.file("faders.zrml");
        write_bytes(path, kFile);
        // What the whole project costs the budget, from an empty one.
        ASSERT_EQ(new_project(), 1);
        const uint32_t empty = rt().budget.used;
        ASSERT_TRUE(open_project(path.c_str()));
        ASSERT_EQ(faders(), kFaders);
        whole_cost = rt().budget.used - empty;
        ASSERT_EQ(new_project(), 1);
        full_limit = rt().budget.limit;
    }
    void TearDown() override {
        rt().budget.limit = full_limit;
        StartedPluginTest::TearDown();
    }
    // Room for about half of the project beside what an empty one holds.
    void half_the_room() { rt().budget.limit = rt().budget.used + whole_cost / 2; }
    static int faders() {
        int n = 0;
        for (WINDOW* page = editor_document().root->first; page; page = page->next)
            for (WINDOW* c = page->first; c; c = c->next)
                n++;
        return n;
    }

    std::string path;
    uint32_t whole_cost = 0, full_limit = 0;
};

// Opened with room for half of it: the user is told what was left out, the
// title shows '*', the first save keeps the file as it was beside the
// smaller project, and the kept file opens whole again with room for it.
TEST_F(ReadInPartTest, AnOpenTheBudgetCutsIsToldMarkedAndKeptAside) {
    half_the_room();
    ScriptedAnswers answers;
    ASSERT_TRUE(open_project(path.c_str()));
    const int read = faders();
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kFaders);
    ASSERT_EQ(answers.shown.size(), 1u);
    const std::string& told = answers.shown[0].second;
    EXPECT_EQ(told.rfind("'" + path + "' could be read only in part: the project's memory budget of ", 0), 0u) << told;
    // The first left out may be the variable of the last fader made.
    EXPECT_NE(told.find(" is full; left out: "), std::string::npos) << told;
    EXPECT_NE(told.find("Fader 'F" + std::to_string(read) + "', Fader 'F"), std::string::npos) << told;
    EXPECT_NE(told.find(" more.\n\nThe file is not replaced: the first save keeps it beside the new one as '" + path +
                        ".bad'."),
              std::string::npos)
        << told;
    EXPECT_TRUE(undo_is_modified());

    answers.shown.clear();
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(read_bytes(path + ".bad"), kFile);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_NE(answers.shown[0].second.find("kept as '" + path + ".bad'"), std::string::npos);
    EXPECT_FALSE(undo_is_modified());

    // With room again: the save holds what was read, the kept file all.
    rt().budget.limit = full_limit;
    answers.shown.clear();
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_EQ(faders(), read);
    ASSERT_TRUE(open_project((path + ".bad").c_str()));
    EXPECT_EQ(faders(), kFaders);
    EXPECT_TRUE(answers.shown.empty());
}

// Paste and the device's answer to Download with room for half: each says
// what was left out; the device's project is marked as not what it sent.
TEST_F(ReadInPartTest, APasteAndTheDevicesAnswerTheBudgetCutAreTold) {
    half_the_room();
    {
        ScriptedAnswers answers;
        const std::string copied = faders_page("Pasted");
        clipboard_set_text(copied.c_str(), int32_t(copied.size()));
        paste_clipboard();
        EXPECT_GT(faders(), 0);
        EXPECT_LT(faders(), kFaders);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].second.rfind(
                      "The text on the clipboard could be read only in part: the project's memory budget of ", 0),
                  0u)
            << answers.shown[0].second;
    }
    {
        ScriptedAnswers answers;
        answers.message_box(MB_NO);  // "Save modifications ?"
        ASSERT_EQ(new_project(), 1);
    }
    half_the_room();
    FakeDevice device;
    ASSERT_TRUE(rt().Connect(kLoopback, device.port, OS_SOCKET_TCP) && device.Accept());
    ScriptedAnswers answers;
    connection_after_dialog(2);
    EXPECT_EQ(device.ReadText(), "<DOWNLOAD/>");
    device.Send(
        FakeDevice::Frame("<RESET/><PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>" + faders_page("Dev")));
    for (int i = 0; i < 5000 && answers.shown.empty(); i++) {
        turn();
        os_sleep(1);
    }
    EXPECT_GT(faders(), 0);
    EXPECT_LT(faders(), kFaders);
    ASSERT_EQ(answers.shown.size(), 1u);
    const std::string& told = answers.shown[0].second;
    EXPECT_EQ(told.rfind("The project the device sent for Download could be read only in part: the project's "
                         "memory budget of ",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("; left out: "), std::string::npos) << told;
    EXPECT_TRUE(undo_is_modified());
}

}  // namespace
