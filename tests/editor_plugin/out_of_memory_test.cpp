// Edits, Undo and Redo that memory runs out on, in the editor started as the
// program starts it with a device connected: each is all or nothing. One
// that could not be applied whole is taken back (the project text as
// before), stays where it was on the Undo list, is told in a box, and the
// device hears nothing of it. And Undo of a paste of a whole project gives
// the project back as it was.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/edit_command.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/alloc.h"
#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/shell/keycode.h"
#include "plugin_fixture.h"
#include "support/fake_device.h"
#include "support/file_bytes.h"
#include "toolkit/widgets/widgets.h"

namespace out_of_memory {

std::string g_library;  // a library of many Faders

// A script of about 4 KB (as long as its room): the largest block a copy of
// its control needs.
std::string big_script() {
    std::string body = "decl s = 0;";
    while (body.size() < 4080)
        body += " s = s + 1;";
    return body;
}

// `count` Faders as a copy or a library holds them.
std::string faders(int count) {
    std::string text;
    for (int i = 0; i < count; i++)
        text += "<WINDOW class=\"Fader\" text=\"pasted" + std::to_string(i) + "\" x=\"" + std::to_string(i % 900) +
                "\" y=\"300\" width=\"40\" height=\"200\"/>\n";
    return text;
}

class OutOfMemoryTest : public StartedPluginTest {
protected:
    void SetUp() override {
        StartedPluginTest::SetUp();
        path = home.file("oom.zrml");
        write_bytes(path,
                    "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
                    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n"
                    "<WINDOW class=\"Fader\" text=\"F1\" x=\"10\" y=\"10\" width=\"60\" height=\"200\">\n"
                    "<SCRIPT name=\"count()\" script=\"" +
                        big_script() +
                        "\" trigger_type=\"2\"/>\n</WINDOW>\n"
                        "<WINDOW class=\"Knob\" text=\"K1\" x=\"100\" y=\"10\" width=\"80\" height=\"100\"/>\n"
                        "</WINDOW>\n</ZRML>\n");
    }
    // A device of its own for each project opened.
    void connect() {
        rt().Disconnect();
        device = std::make_unique<FakeDevice>();
        ASSERT_TRUE(rt().Connect(kLoopback, device->port, OS_SOCKET_TCP) && device->Accept());
    }
    void TearDown() override {
        mem_refuse_from(0);
        key_state_clear_all();
        StartedPluginTest::TearDown();
    }
    static void key(int code) {
        key_state_set(KEY_CONTROL, 1);
        window_send_message(editor_document().main_frame, MSG_KEYDOWN, code, 0, 0);
        key_state_clear_all();
    }
    static std::string composed() {
        dstring text;
        compose_project_text(text);
        return text.c_str();
    }
    // The Undo list, oldest first, then the Redo list, next first.
    static std::string steps() {
        std::string out;
        for (UndoEntry* e = undo_history().undo.first; e; e = e->next)
            out += std::string(e->label()) + " ";
        out += "|";
        for (UndoEntry* e = undo_history().redo.first; e; e = e->next)
            out += " " + std::string(e->label());
        return out;
    }
    static WINDOW* page() { return editor_document().root->first; }
    // The project's header sent to the device: every text sent before it
    // has been read once it is read.
    void sent_so_far() {
        connection_send_project_header();
        for (int i = 0; i < 100 && device->ReadText().rfind("<PROJECT title=\"oom\"", 0) != 0; i++) {}
    }

    std::string path;
    std::unique_ptr<FakeDevice> device;
};

// Each row: what comes before (whole), the edit memory runs out on, the
// blocks refused (from a size the row's text reaches), and the box.
TEST_F(OutOfMemoryTest, AnEditUndoOrRedoMemoryRunsOutOnIsTakenBackWholeAndTheDeviceHearsNothing) {
    const std::string many = faders(600);
    g_library = home.file("many.zrlib");
    write_bytes(g_library, "<ZRML>\n" + many + "</ZRML>\n");
    struct Row {
        const char* what;
        void (*before)();  // whole, the device is sent what it does
        void (*edit)();
        size_t (*refuse_from)(const std::string& many);
        const char* told;
    };
    const Row rows[] = {
        // The text of the step back is the largest block Undo needs.
        {"Undo of a paste", [] { key('V'); }, [] { key('Z'); },
         [](const std::string&) { return size_t(undo_undo_head()->undo_length); },
         "Out of memory: Undo of 'Paste' could not be applied whole, so it was taken back."},
        {"Redo of a paste",
         [] {
             key('V');
             key('Z');
         },
         [] { key('Y'); }, [](const std::string&) { return size_t(undo_redo_head()->do_length); },
         "Out of memory: Redo of 'Paste' could not be applied whole, so it was taken back."},
        // The copy of the selection is cut inside the control's script.
        {"Duplicate of a control with a script", [] {},
         [] {
             select_window(window_find_child(page(), "Fader", "F1", 0), 1);
             editor_command(make_tag("dupl"));
         },
         [](const std::string&) { return size_t(2048); },
         "Out of memory: 'Duplicate' could not be applied whole, so it was taken back."},
        // The file is read and checked whole (blocks of its size); applying
        // it needs larger ones.
        {"Import", [] { select_window(page(), 1); }, [] { import_file(g_library.c_str()); },
         [](const std::string& m) { return m.size() + 5000; },
         "Out of memory: 'Import' could not be applied whole, so it was taken back."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            ScriptedAnswers answers;
            if (undo_is_modified())
                answers.message_box(MB_NO);
            ASSERT_TRUE(open_project(path.c_str()));
        }
        connect();
        clipboard_set_text(many.c_str(), int32_t(many.size()));
        row.before();
        sent_so_far();
        const std::string before = composed(), listed = steps();
        ScriptedAnswers answers;
        mem_refuse_from(row.refuse_from(many));
        row.edit();
        mem_refuse_from(0);
        EXPECT_EQ(first_difference(composed(), before), "");
        EXPECT_EQ(steps(), listed);
        EXPECT_EQ(answers.shown, (std::vector<std::pair<std::string, std::string>>{{"Error", row.told}}));
        // The next text the device gets is the header sent now: nothing of
        // the edit went out before it.
        connection_send_project_header();
        const std::string next = device->ReadText();
        EXPECT_EQ(next.rfind("<PROJECT title=\"oom\"", 0), 0u) << next.substr(0, 200);
        // With memory back, the same key or command goes in.
        row.edit();
        EXPECT_NE(steps(), listed);
    }
}

}  // namespace out_of_memory

namespace out_of_memory {

// A whole project's text pasted brings its project items and the PROJECT
// element's size and targets: Undo takes them back with its pages, and Redo
// pastes it again as it was.
TEST_F(OutOfMemoryTest, UndoOfAPasteOfAWholeProjectGivesTheProjectBack) {
    const std::string other =
        "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"700\" osc_target=\"3\" midi_target=\"2\" "
        "kbmouse_target=\"1\"/>\n"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Q\" x=\"0\" y=\"0\" width=\"1024\" height=\"700\">\n"
        "<WINDOW class=\"Knob\" text=\"K9\" x=\"100\" y=\"10\" width=\"80\" height=\"100\"/>\n</WINDOW>\n"
        "<SCRIPT name=\"whole()\" script=\"decl a = 1;\" trigger_type=\"2\"/>\n"
        "<VARIABLE name=\"g=1\"/>\n"
        "</ZRML>\n";
    ASSERT_TRUE(open_project(path.c_str()));
    const std::string before = composed();
    clipboard_set_text(other.c_str(), int32_t(other.size()));
    clear_selection();  // pasted into the project, not into a page
    key('V');
    const std::string pasted = composed();
    for (const char* part : {"height=\"700\" osc_target=\"3\"", "text=\"K9\"", "whole(", "g=1"})
        EXPECT_NE(pasted.find(part), std::string::npos) << part;
    key('Z');
    EXPECT_EQ(first_difference(composed(), before), "");
    key('Y');
    EXPECT_EQ(first_difference(composed(), pasted), "");
}

}  // namespace out_of_memory
