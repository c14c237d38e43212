// Changes that reach the project from outside the editor's own commands: a
// connected device's project texts and OSC attribute writes. The user sees
// them (the title's "*"), takes a device's change back with Ctrl+Z exactly,
// a text the reader would refuse changes nothing, and geometry from the
// network stays within the project's page.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/kind.h"
#include "controls/knob.h"
#include "editor/busy_window.h"
#include "editor/edit_command.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/outside_changes.h"
#include "editor_plugin/plugin_parts.h"
#include "foundation/key_state.h"
#include "platform/shell/keycode.h"
#include "plugin_fixture.h"
#include "support/big_project.h"
#include "support/fake_device.h"
#include "support/file_bytes.h"
#include "support/osc_codec.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/widgets.h"

namespace {

const char kProject[] =
    "<ZRML>\n"
    "<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n"
    "<WINDOW class=\"Fader\" text=\"F1\" x=\"10\" y=\"10\" width=\"60\" height=\"200\"/>\n"
    "<WINDOW class=\"Knob\" text=\"K1\" x=\"100\" y=\"10\" width=\"80\" height=\"100\"/>\n"
    "</WINDOW>\n"
    "<VARIABLE name=\"g=1\"/>\n"
    "</ZRML>\n";

class OutsideChangeTest : public StartedPluginTest {
protected:
    void SetUp() override {
        StartedPluginTest::SetUp();
        path = home.file("song.zrml");
        write_bytes(path, kProject);
        ASSERT_TRUE(open_project(path.c_str()));
        // Saved and opened once more: the text a save writes stays as it is
        // from here on.
        saved();
        ASSERT_TRUE(open_project(path.c_str()));
        original = saved();
        ASSERT_NE(original.find("text=\"K1\""), std::string::npos);
    }
    void TearDown() override {
        key_state_clear_all();
        StartedPluginTest::TearDown();
    }
    // Ctrl+S, and the file it wrote.
    std::string saved() {
        key(KEY_CONTROL, 'S');
        return read_bytes(path);
    }
    static void key(int held, int code) {
        key_state_set(held, 1);
        window_send_message(editor_document().main_frame, MSG_KEYDOWN, code, 0, 0);
        key_state_clear_all();
    }
    bool connect() { return rt().Connect(kLoopback, device.port, OS_SOCKET_TCP) && device.Accept(); }
    void send(const std::string& text) { device.Send(FakeDevice::Frame(text)); }
    // Everything the device sent before it has been read once this is in.
    bool marker(int port) {
        send("<OSC target=\"7\" ip=\"127.0.0.1\" port=\"" + std::to_string(port) + "\"/>");
        return turn_until([&] { return rt().osc_targets[7].port == port; });
    }
    // A project's text as reading it gives it back: a reset leaves the
    // project's targets at -2 (none, until one is named), which a PROJECT
    // element reads as -1, meaning the same.
    static std::string as_read_back(std::string text) {
        for (const char* name : {" osc_target=\"-2\"", " midi_target=\"-2\"", " kbmouse_target=\"-2\""}) {
            const size_t project = text.find("<PROJECT "), end = text.find("/>", project);
            const size_t at = text.find(name, project);
            if (project != std::string::npos && at != std::string::npos && at < end)
                text.replace(at + std::strlen(name) - 2, 1, "1");
        }
        return text;
    }
    // What a save would write now.
    static std::string composed() {
        dstring text;
        compose_project_text(text);
        return text.c_str();
    }
    static std::string title() { return window_get_text(editor_document().main_frame)->c_str(); }
    // A control of the project by name.
    static WINDOW* find(const char* name) {
        OBJECT* ro = korvo_plugin_runtime().RootObject();
        SCOPE* s = ro ? ro->scope.FindScope(name) : nullptr;
        return s ? reinterpret_cast<WINDOW*>(s->user) : nullptr;
    }

    std::string path, original;
    FakeDevice device;
};

TEST_F(OutsideChangeTest, EachDeviceChangeIsOneStepThatCtrlZTakesBackExactly) {
    ASSERT_TRUE(connect());
    struct Case {
        const char* name;
        const char* text;
        bool (*arrived)();
    } cases[] = {
        {"reset", "<RESET/>", [] { return editor_document().root->first == nullptr; }},
        {"page edit",
         "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"Remote\" x=\"300\" y=\"10\" "
         "width=\"60\" height=\"80\"/></WINDOW>",
         [] { return find("Remote") != nullptr; }},
        {"project size", "<PROJECT version=\"5400\" width=\"800\" height=\"600\"/>",
         [] { return korvo_plugin_runtime().hooks.width == 800; }},
        // The device made its Fader "F1" a Knob: so is the editor's, under the
        // same name and in the same place, not a second control "F2".
        {"a control of another kind",
         "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"F1\" x=\"10\" y=\"10\" "
         "width=\"60\" height=\"80\"/></WINDOW>",
         [] {
             WINDOW* f1 = find("F1");
             return f1 && window_is_class(f1, TAG_OBJECT) && !std::strcmp(f1->klass->text.c_str(), "Knob") &&
                    !find("F2") && f1->owner->first == f1 && f1->next && f1->next == find("K1") && !f1->next->next;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.text);
        ASSERT_TRUE(turn_until(c.arrived));
        EXPECT_TRUE(undo_is_modified());
        EXPECT_NE(title().find(" *]"), std::string::npos) << title();
        ASSERT_NE(undo_undo_head(), nullptr);
        EXPECT_STREQ(undo_undo_head()->label(), "Device Change");
        std::string changed = composed();

        key(KEY_CONTROL, 'Z');
        EXPECT_FALSE(c.arrived());
        EXPECT_FALSE(undo_is_modified());
        // The device is brought back with the editor.
        std::string got = device.ReadText();
        EXPECT_EQ(got.rfind("<RESET/><PROJECT", 0), 0u) << got.substr(0, 100);
        key(KEY_CONTROL, 'Y');
        EXPECT_TRUE(c.arrived());
        EXPECT_TRUE(undo_is_modified());
        EXPECT_EQ(first_difference(composed(), as_read_back(changed)), "");
        // The device gets the same project (without the file's ZRML wrapper).
        EXPECT_EQ(first_difference(device.ReadText(), "<RESET/>" + changed.substr(7, changed.size() - 15)), "");
        key(KEY_CONTROL, 'Z');
        EXPECT_EQ(undo_undo_head(), nullptr);
        EXPECT_EQ(first_difference(saved(), original), "");
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(device.ReadText().rfind("<RESET/><PROJECT", 0), 0u);
        EXPECT_EQ(device.ReadText().rfind("<PROJECT title=\"song\"", 0), 0u);  // the save
    }
}

// Ctrl+Z and Ctrl+Y of a device's change give the whole project back, which
// makes every page anew: the page that was current stays current (it shows,
// and the save after the undo is the save before the change), wherever the
// changed control lies, and when the change removed a page before it.
TEST_F(OutsideChangeTest, UndoOfADeviceChangeKeepsTheCurrentPage) {
    auto page_text = [](const char* name, const char* control) {
        return std::string("<WINDOW class=\"ZARNINTERFACE\" text=\"") + name +
               "\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n<WINDOW class=\"Fader\" text=\"" + control +
               "\" x=\"10\" y=\"10\" width=\"60\" height=\"200\"/>\n</WINDOW>\n";
    };
    write_bytes(path, "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n" + page_text("A", "FA") +
                          page_text("B", "FB") + page_text("C", "FC") + "</ZRML>\n");
    static auto page_named = [](const char* name) -> WINDOW* {
        for (WINDOW* c = editor_document().root->first; c; c = c->next)
            if (static_cast<INTERFACE*>(c)->name.compare_cstr(name) == 0)
                return c;
        return nullptr;
    };
    auto current_is = [&](const char* name) {
        WINDOW* page = rt().hooks.current_page;
        return page && page == page_named(name) && window_is_visible(page);
    };
    // A Fader the device makes a Knob, on a page.
    auto knob = [](const char* control, const char* on) {
        return std::string("<WINDOW class=\"ZARNINTERFACE\" text=\"") + on + "\"><WINDOW class=\"Knob\" text=\"" +
               control + "\" x=\"10\" y=\"10\" width=\"60\" height=\"80\"/></WINDOW>";
    };
    struct Case {
        const char* current;
        std::string device_text;
        bool (*arrived)();
    } cases[] = {
        {"A", knob("FA", "A"), [] { return std::strcmp(find("FA")->klass->text.c_str(), "Knob") == 0; }},
        {"B", knob("FC", "C"), [] { return std::strcmp(find("FC")->klass->text.c_str(), "Knob") == 0; }},
        // The page before the current one goes: the current page's place
        // among the pages now holds another.
        {"C", "<DELETE><WINDOW class=\"ZARNINTERFACE\" text=\"A\"/></DELETE>", [] { return !page_named("A"); }},
    };
    ASSERT_TRUE(open_project(path.c_str()));
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        rt().SelectInterface(page_named(c.current), true);
        ASSERT_TRUE(current_is(c.current));
        const std::string before = saved();
        send(c.device_text);
        ASSERT_TRUE(turn_until(c.arrived));
        EXPECT_TRUE(current_is(c.current));
        ASSERT_NE(undo_undo_head(), nullptr);
        key(KEY_CONTROL, 'Z');
        EXPECT_TRUE(current_is(c.current));
        EXPECT_EQ(first_difference(saved(), before), "");
        key(KEY_CONTROL, 'Y');
        EXPECT_TRUE(current_is(c.current));
        key(KEY_CONTROL, 'Z');
        EXPECT_TRUE(current_is(c.current));
    }
}

// A device that names a page or a Tab past the room of its name (31 bytes,
// the last character maybe of two), renaming it or making it, is told what
// was kept in the form of its own rename, and the user is told of the cut as
// of any other: the device, applying what it is sent, finds the page or Tab
// by that name, and its next edit lands there rather than on a second one
// made for the name it gave.
TEST_F(OutsideChangeTest, ADeviceNamePastItsRoomIsToldAndAnsweredWithTheNameKept) {
    write_bytes(path,
                "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
                "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n"
                "<WINDOW class=\"Fader\" text=\"F1\" x=\"10\" y=\"10\" width=\"60\" height=\"200\"/>\n"
                "<WINDOW class=\"Container\" text=\"C\" x=\"300\" y=\"10\" width=\"300\" height=\"300\" tabbar=\"1\" "
                "meta=\"1\">\n<WINDOW class=\"Tab\" text=\"T\">\n"
                "<WINDOW class=\"Fader\" text=\"FT\" x=\"10\" y=\"10\" width=\"40\" height=\"200\"/>\n"
                "</WINDOW>\n</WINDOW>\n</WINDOW>\n</ZRML>\n");
    // A control anywhere in the project (inside Tabs too).
    static WINDOW* (*control)(WINDOW*, const std::string&) = [](WINDOW* in, const std::string& name) -> WINDOW* {
        for (WINDOW* c = in->first; c; c = c->next) {
            if (window_is_class(c, TAG_OBJECT) && name == window_get_text(c)->c_str())
                return c;
            if (WINDOW* found = control(c, name))
                return found;
        }
        return nullptr;
    };
    auto anywhere = [](const std::string& name) { return control(editor_document().root, name); };
    // The name a device that applies the renames it is sent gives the window
    // of class `klass` it knew as `name`, after the frame.
    auto renamed = [](const std::string& frame, const std::string& klass, const std::string& name) {
        const std::string open = "<RENAME text=\"";
        const size_t at = frame.find(open), end = frame.find('"', at + open.size());
        if (at == std::string::npos || end == std::string::npos ||
            frame.find("<WINDOW class=\"" + klass + "\" text=\"" + name + "\"/>", end) == std::string::npos)
            return name;
        return frame.substr(at + open.size(), end - at - open.size());
    };
    using Text = std::string (*)(const std::string& name, const std::string& inner);
    // A page named `name` holding `inner`, and a Tab of that name in the
    // page's Container; a Fader to make.
    const Text page = [](const std::string& name, const std::string& inner) {
        return "<WINDOW class=\"ZARNINTERFACE\" text=\"" + name + "\">" + inner + "</WINDOW>";
    };
    const Text tab = [](const std::string& name, const std::string& inner) {
        return "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Container\" text=\"C\"><WINDOW "
               "class=\"Tab\" text=\"" +
               name + "\">" + inner + "</WINDOW></WINDOW></WINDOW>";
    };
    const std::string fader = "<WINDOW class=\"Fader\" text=\"FN\" x=\"10\" y=\"10\" width=\"40\" height=\"200\"/>";
    struct Row {
        const char* klass;
        const char* control;  // what the page or Tab holds
        std::string change;   // the device's text naming it %s
        Text in;              // a later text of the device to it
        int of_its_class;     // the pages (or Tabs) there are then
    } const rows[] = {
        {"ZARNINTERFACE", "F1", "<RENAME text=\"%s\"><WINDOW class=\"ZARNINTERFACE\" text=\"P\"/></RENAME>", page, 1},
        {"Tab", "FT",
         "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Container\" text=\"C\"><RENAME "
         "text=\"%s\"><WINDOW class=\"Tab\" text=\"T\"/></RENAME></WINDOW></WINDOW>",
         tab, 1},
        {"ZARNINTERFACE", "FN", page("%s", fader), page, 2},
        {"Tab", "FN", tab("%s", fader), tab, 2},
    };
    int n = 0;
    for (const Row& row : rows) {
        for (const std::string& name : {std::string(40, 'r'), std::string(30, 'e') + "\xc3\xa9"}) {
            SCOPED_TRACE(row.change + ", " + std::to_string(name.size()) + " bytes");
            rt().Disconnect();
            {
                ScriptedAnswers answers;
                answers.message_box(MB_NO);  // "Save modifications ?"
                ASSERT_TRUE(open_project(path.c_str()));
            }
            FakeDevice device;
            ASSERT_TRUE(rt().Connect(kLoopback, device.port, OS_SOCKET_TCP) && device.Accept());
            ScriptedAnswers answers;
            std::string change = row.change;
            change.replace(change.find("%s"), 2, name);
            device.Send(FakeDevice::Frame(change));
            ASSERT_TRUE(turn_until([&] { return !answers.shown.empty(); }));
            ASSERT_NE(anywhere(row.control), nullptr);
            WINDOW* holder = anywhere(row.control)->owner;
            const std::string kept = window_get_text(holder)->c_str();
            ASSERT_GE(kept.size(), 30u);
            ASSERT_LE(kept.size(), 31u);
            EXPECT_EQ(kept, name.substr(0, kept.size()));
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].second,
                      "A project text the device sent could be read only in part: 1 value longer than its room was "
                      "cut to it: " +
                          std::string(row.klass) + " '" + kept + "' text (" + std::to_string(kept.size()) + " of " +
                          std::to_string(name.size()) + " bytes kept).");
            EXPECT_TRUE(undo_is_modified());
            const std::string device_name = renamed(device.ReadText(), row.klass, name);
            EXPECT_EQ(device_name, kept);
            // The device's next edit, addressed by the name it now knows.
            const std::string knob = "Remote" + std::to_string(++n);
            device.Send(
                FakeDevice::Frame(row.in(device_name, "<WINDOW class=\"Knob\" text=\"" + knob +
                                                          "\" x=\"100\" y=\"300\" width=\"60\" height=\"80\"/>")));
            ASSERT_TRUE(turn_until([&] { return anywhere(knob) != nullptr; }));
            EXPECT_EQ(anywhere(knob)->owner, holder);
            int of_its_class = 0;
            for (WINDOW* c = holder->owner->first; c; c = c->next)
                of_its_class += c->klass == holder->klass ? 1 : 0;
            EXPECT_EQ(of_its_class, row.of_its_class);
        }
    }
}

// A Container the device names with another kind takes the controls it held
// with it: the user is told so, as of other content a device text drops, and
// Ctrl+Z brings them all back.
TEST_F(OutsideChangeTest, AContainerTheDeviceReplacesIsToldWithWhatItHeld) {
    auto held = [](WINDOW* w) {
        int n = 0;
        for (WINDOW* c = w->first; c; c = c->next)
            n++;
        return n;
    };
    ASSERT_TRUE(connect());
    const std::string page = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    send(page +
         "<WINDOW class=\"Container\" text=\"Box\" x=\"300\" y=\"300\" width=\"300\" height=\"200\">"
         "<WINDOW class=\"Fader\" text=\"in1\" x=\"5\" y=\"5\" width=\"40\" height=\"100\"/>"
         "<WINDOW class=\"Fader\" text=\"in2\" x=\"50\" y=\"5\" width=\"40\" height=\"100\"/></WINDOW></WINDOW>");
    ASSERT_TRUE(marker(9300));
    ASSERT_NE(find("Box"), nullptr);
    ASSERT_EQ(held(find("Box")), 2);
    const std::string before = composed();
    ScriptedAnswers answers;
    send(page + "<WINDOW class=\"Knob\" text=\"Box\" x=\"300\" y=\"300\" width=\"80\" height=\"80\"/></WINDOW>");
    ASSERT_TRUE(turn_until([&] { return !answers.shown.empty(); }));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "A project text the device sent could be read only in part: left out: Container 'Box' and the 2 "
              "controls it held, replaced by Knob 'Box'.");
    ASSERT_NE(find("Box"), nullptr);
    EXPECT_STREQ(find("Box")->klass->text.c_str(), "Knob");
    EXPECT_EQ(held(find("Box")), 0);
    EXPECT_TRUE(undo_is_modified());
    key(KEY_CONTROL, 'Z');
    EXPECT_EQ(first_difference(composed(), before), "");
    ASSERT_NE(find("Box"), nullptr);
    EXPECT_EQ(held(find("Box")), 2);
}

// Only a text that can change the project is composed (before and after it):
// a device that asks for its OSC targets or sets its mode, however often,
// costs no composition of the whole project; a request with anything more
// in or after it is composed as any change is.
TEST_F(OutsideChangeTest, OnlyTextsThatCanChangeTheProjectAreComposed) {
    ASSERT_TRUE(connect());
    struct Case {
        const char* text;
        int compositions;
    } cases[] = {
        {"<OSC request=\"1\"/>", 0},
        {" <SYNCHRO mode=\"0\"/>\r\n<OSC request=\"1\"/>\n", 0},
        {"<SYNCHRO note=\"a/>b\" mode=\"0\"/><OSC target=\"3\" ip=\"127.0.0.1\" port=\"9\"/>", 0},
        {"<OSC request=\"1\"><WINDOW class=\"ZARNINTERFACE\" text=\"P\"/></OSC>", 2},
        {"<OSCX/>", 2},
        {"<OSC request=\"1\"/><WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Knob\" text=\"R2\" "
         "x=\"300\" y=\"10\" width=\"60\" height=\"80\"/></WINDOW>",
         2},
    };
    int port = 9100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int before = outside_compositions();
        send(c.text);
        ASSERT_TRUE(marker(++port));  // itself a text that is not composed
        EXPECT_EQ(outside_compositions() - before, c.compositions);
    }
    // The change among them is made, as one step.
    EXPECT_NE(find("R2"), nullptr);
    ASSERT_NE(undo_undo_head(), nullptr);
    EXPECT_STREQ(undo_undo_head()->label(), "Device Change");
    key(KEY_CONTROL, 'Z');
    EXPECT_EQ(undo_undo_head(), nullptr);
    EXPECT_EQ(first_difference(saved(), original), "");
}

// A device's edit of controls' attributes is looked at through those
// controls alone, without composing the project: it is one step when it
// changes what a save writes and nothing when it sets what is there already,
// and Ctrl+Z / Ctrl+Y take it back and forth exactly, bringing the device
// along; so too for a control with items of its own, in a container's tab
// shown or hidden. A text that sets anything of a page is looked at whole.
TEST_F(OutsideChangeTest, ADeviceEditOfControlsIsAStepOfThoseControlsAlone) {
    ASSERT_TRUE(connect());
    const std::string page = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    const std::string box = page + "<WINDOW class=\"Container\" text=\"Box\" meta=\"1\">";
    send(box.substr(0, box.size() - 1) +
         " x=\"300\" y=\"300\" width=\"300\" height=\"200\"><WINDOW class=\"Tab\" text=\"T1\">"
         "<WINDOW class=\"Fader\" text=\"one\" x=\"5\" y=\"5\" width=\"40\" height=\"100\">"
         "<VARIABLE name=\"v=x*2\"/><SCRIPT name=\"s()\" script=\"v = v + 1;\" trigger_type=\"5\"/></WINDOW></WINDOW>"
         "<WINDOW class=\"Tab\" text=\"T2\"><WINDOW class=\"Fader\" text=\"two\" x=\"5\" y=\"5\" width=\"40\" "
         "height=\"100\"/></WINDOW></WINDOW></WINDOW>");
    ASSERT_TRUE(marker(9200));
    ASSERT_NE(undo_undo_head(), nullptr);
    const std::string base = saved();
    ASSERT_NE(base.find("text=\"two\""), std::string::npos);
    ASSERT_NE(base.find("v=x*2"), std::string::npos);
    EXPECT_EQ(device.ReadText().rfind("<PROJECT title=\"song\"", 0), 0u);  // the save
    const struct {
        const char* name;
        std::string text;
        const char* changed;  // what the save holds after it; null: nothing changed
        int compositions;
    } cases[] = {
        {"an attribute", page + "<WINDOW class=\"Fader\" text=\"F1\" x=\"30\"/></WINDOW>", "text=\"F1\" x=\"30\"", 0},
        {"what it has", page + "<WINDOW class=\"Fader\" text=\"F1\" x=\"10\" height=\"200\"/></WINDOW>", nullptr, 0},
        {"two controls, one changed",
         page +
             "<WINDOW class=\"Fader\" text=\"F1\" x=\"10\"/><WINDOW class=\"Knob\" text=\"K1\" width=\"90\"/></WINDOW>",
         "text=\"K1\" x=\"100\" y=\"10\" width=\"90\"", 0},
        {"a class attribute", page + "<WINDOW class=\"Knob\" text=\"K1\" color=\"255,255\"/></WINDOW>",
         "color=\"255,255\"", 0},
        {"a control with items in the tab shown",
         box + "<WINDOW class=\"Tab\" text=\"T1\"><WINDOW class=\"Fader\" text=\"one\" "
               "y=\"25\"/></WINDOW></WINDOW></WINDOW>",
         "text=\"one\" x=\"5\" y=\"25\"", 0},
        {"a control in the tab hidden",
         box + "<WINDOW class=\"Tab\" text=\"T2\"><WINDOW class=\"Fader\" text=\"two\" "
               "width=\"50\"/></WINDOW></WINDOW></WINDOW>",
         "text=\"two\" x=\"5\" y=\"5\" width=\"50\"", 0},
        {"the container", box + "</WINDOW></WINDOW>", nullptr, 0},
        {"a page", "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" group=\"3\"/>", "group=\"3\"", 2},
    };
    const std::string unchanged = composed();
    int port = 9200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int compositions = outside_compositions();
        send(c.text);
        ASSERT_TRUE(marker(++port));
        EXPECT_EQ(outside_compositions() - compositions, c.compositions);
        if (!c.changed) {
            EXPECT_FALSE(undo_is_modified());
            EXPECT_EQ(title().find(" *]"), std::string::npos) << title();
            EXPECT_EQ(first_difference(saved(), base), "");
            EXPECT_EQ(device.ReadText().rfind("<PROJECT title=\"song\"", 0), 0u);  // the save
            continue;
        }
        EXPECT_TRUE(undo_is_modified());
        EXPECT_NE(title().find(" *]"), std::string::npos) << title();
        ASSERT_NE(undo_undo_head(), nullptr);
        EXPECT_STREQ(undo_undo_head()->label(), "Device Change");
        const std::string changed = composed();
        EXPECT_NE(changed.find(c.changed), std::string::npos);

        key(KEY_CONTROL, 'Z');
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(first_difference(composed(), unchanged), "");
        // The device is brought back with the editor, by the windows' own
        // elements when only controls changed.
        const std::string back = device.ReadText();
        EXPECT_EQ(back.rfind(c.compositions ? "<RESET/><PROJECT" : "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=", 0),
                  0u)
            << back.substr(0, 100);
        key(KEY_CONTROL, 'Y');
        EXPECT_TRUE(undo_is_modified());
        EXPECT_EQ(first_difference(composed(), c.compositions ? as_read_back(changed) : changed), "");
        device.ReadText();
        key(KEY_CONTROL, 'Z');
        device.ReadText();
        EXPECT_EQ(first_difference(saved(), base), "");
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(device.ReadText().rfind("<PROJECT title=\"song\"", 0), 0u);  // the save
    }
}

// A text the layout reader would stop part-way in is refused whole: nothing
// of it is applied, marked or saved, the user is told once why, and the link
// goes on.
TEST_F(OutsideChangeTest, RefusedDeviceTextsChangeNothing) {
    ASSERT_TRUE(connect());
    std::string deep = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">";
    for (int i = 0; i < 300; i++)
        deep += "<WINDOW class=\"Container\" text=\"C" + std::to_string(i) + "\" width=\"100\" height=\"100\">";
    for (int i = 0; i < 301; i++)
        deep += "</WINDOW>";
    // A tag the reader cannot read after one it could.
    const std::string page = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Fader\" text=\"C0\"/>";
    const std::string bad = page + "<WINDOW class=\"Fader\" text=\"C1\" text=\"again\"/></WINDOW>";
    const struct {
        std::string text;
        const char* why;
    } texts[] = {
        {deep, "(Layout nesting deeper than 256 at line 1, column "},
        {bad, "(XML Parse Error : Duplicate ATTRIBUTE at line 1, column 73)"},
        {"<RESET/>" + bad, "(XML Parse Error : Duplicate ATTRIBUTE at line 1, column 81)"},
        // Cut inside its last tag, and other damage the reader stops at.
        {"<RESET/>" + page + "<WINDOW cla", "(The text ends inside a tag at line 1, column 81)"},
        {"<RESET/>" + page + "</WINDOW", "(The text ends inside a tag at line 1, column 81)"},
        {"<RESET/>" + page, "(The text ends before </WINDOW> at line 1, column 81)"},
        {"<RESET/>" + page + "<WINDOW class=\"Knob\" text=\"C1\" height\"330\"/></WINDOW>",
         "(XML Parse Error : Invalid ATTRIBUTE at line 1, column 81)"},
        {"<RESET/>" + page + "WINDOW class=\"Knob\" text=\"C1\"/></WINDOW>",
         "(XML Parse Error : Text between tags at line 1, column 81)"},
        {"<RESET/>" + page + std::string("\0</WINDOW>", 10), "(A zero byte in the text at line 1, column 81)"},
    };
    int port = 9000;
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text.substr(0, 80));
        ScriptedAnswers answers;
        send(t.text);
        ASSERT_TRUE(marker(++port));
        EXPECT_TRUE(rt().Connected());
        EXPECT_EQ(find("C0"), nullptr);
        EXPECT_NE(find("K1"), nullptr);
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(undo_undo_head(), nullptr);
        ASSERT_EQ(answers.shown.size(), 1u);
        const std::string& told = answers.shown[0].second;
        EXPECT_EQ(told.rfind("A project text the device sent could not be read whole (", 0), 0u) << told;
        EXPECT_NE(told.find(t.why), std::string::npos) << told;
        EXPECT_NE(told.find("Nothing of it was applied"), std::string::npos) << told;
        EXPECT_EQ(first_difference(saved(), original), "");
    }
}

// The answer to Download cut inside its last tag: the project stays the
// user's (not emptied by its RESET), unmarked, and the user is told once
// that the device's project could not be read.
TEST_F(OutsideChangeTest, ACutAnswerToDownloadIsToldAndChangesNothing) {
    ASSERT_TRUE(connect());
    ScriptedAnswers answers;
    connection_after_dialog(2);
    EXPECT_EQ(device.ReadText(), "<DOWNLOAD/>");
    send(
        "<RESET/><PROJECT version=\"5400\" width=\"800\" height=\"600\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Dev\"><WINDOW cla");
    ASSERT_TRUE(turn_until([&] { return !answers.shown.empty(); }));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "The project the device sent for Download could not be read whole (The text ends inside a tag at "
              "line 1, column 100). Nothing of it was applied: the project is as it was.");
    EXPECT_NE(find("K1"), nullptr);
    EXPECT_EQ(korvo_plugin_runtime().hooks.width, 1024);
    EXPECT_FALSE(undo_is_modified());
    // The next text is the device's own change, not an answer.
    ASSERT_TRUE(marker(9100));
    EXPECT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(first_difference(saved(), original), "");
}

// The device's project asked for with Download is shown as an opened file
// is; what the device sends after it is a change of its own.
TEST_F(OutsideChangeTest, TheAnswerToDownloadIsNotAChange) {
    ASSERT_TRUE(connect());
    connection_after_dialog(2);
    EXPECT_EQ(device.ReadText(), "<DOWNLOAD/>");
    send(
        "<RESET/><PROJECT version=\"5400\" width=\"800\" height=\"600\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"FromDevice\"><WINDOW class=\"Fader\" text=\"Remote\" x=\"10\" "
        "y=\"10\" width=\"40\" height=\"160\"/></WINDOW>");
    ASSERT_TRUE(turn_until([] { return find("Remote") != nullptr; }));
    EXPECT_EQ(find("K1"), nullptr);
    EXPECT_FALSE(undo_is_modified());
    EXPECT_EQ(undo_undo_head(), nullptr);

    send("<RESET/>");
    ASSERT_TRUE(turn_until([] { return find("Remote") == nullptr; }));
    EXPECT_TRUE(undo_is_modified());
    key(KEY_CONTROL, 'Z');
    EXPECT_NE(find("Remote"), nullptr);
    EXPECT_FALSE(undo_is_modified());
}

// The device's big project, asked for with Download, loads with its
// progress drawn as an opened file does (the threshold at 0): the busy
// window names the device, the bar only grows, the read and the passes say
// how far they are; afterwards it is gone and the whole project is there.
std::vector<std::string>* g_device_busy_frames = nullptr;

void log_device_busy_frame(WINDOW* busy) {
    g_device_busy_frames->push_back(std::string(window_get_text(busy)->c_str()) + "|" +
                                    window_get_text(window_get_child(busy, kBusyLineId))->c_str() + "|" +
                                    std::to_string(progress_get_value(window_get_child(busy, kBusyBarId))));
}

TEST_F(OutsideChangeTest, TheDevicesBigProjectLoadsWithItsProgressDrawn) {
    ASSERT_TRUE(connect());
    connection_after_dialog(2);
    EXPECT_EQ(device.ReadText(), "<DOWNLOAD/>");
    std::string text = big_project_text(300, true);
    const std::string head = "<ZRML>\n", tail = "</ZRML>\n";
    text = "<RESET/>" + text.substr(head.size(), text.size() - head.size() - tail.size());
    std::vector<std::string> frames;
    g_device_busy_frames = &frames;
    busy_set_frame_hook(log_device_busy_frame);
    busy_set_timing(0, 0);
    send(text);
    bool loaded = turn_until([] { return find("F2_99") != nullptr; });
    busy_set_frame_hook(nullptr);
    busy_set_timing(kBusyAfterMs, kBusyFrameMs);
    g_device_busy_frames = nullptr;
    ASSERT_TRUE(loaded);
    ASSERT_GT(frames.size(), 5u);
    bool read = false, compiled = false;
    float last = 0.0f;
    for (const std::string& f : frames) {
        SCOPED_TRACE(f);
        EXPECT_EQ(f.rfind("Loading the project from the device...|", 0), 0u);
        float value = std::stof(f.substr(f.rfind('|') + 1));
        EXPECT_GE(value, last);
        last = value;
        read |= f.find("|Reading windows: ") != std::string::npos;
        compiled |= f.find("|Compiling expressions and scripts: ") != std::string::npos;
    }
    EXPECT_TRUE(read);
    EXPECT_TRUE(compiled);
    EXPECT_FLOAT_EQ(last, 1.0f);
    EXPECT_EQ(busy_window(), nullptr);
    EXPECT_EQ(find("K1"), nullptr);
    EXPECT_FALSE(undo_is_modified());
    std::string whole = composed();
    for (const char* name : {"F0_0", "F1_50", "F2_99", "s99()"})
        EXPECT_NE(whole.find(name), std::string::npos) << name;
}

// "/K1 ,siiii @rect x y w h" from anyone on the network: the Knob moves and
// the project shows it is modified, but no size beyond the page is taken,
// so its images are never rendered larger than the project calls for. A
// write that changes nothing marks nothing.
TEST_F(OutsideChangeTest, OscAttributeWritesAreMarkedAndHeldToThePage) {
    OS_SOCKET* sender = os_socket_create(OS_SOCKET_UDP, 0, 0);
    ASSERT_NE(sender, nullptr);
    int port = os_socket_local_port(rt().link.udp);
    ASSERT_GT(port, 0);
    auto send_rect = [&](int x, int y, int w, int h) {
        Bytes m = Osc().s("/K1").s(",siiii").s("@rect").i(x).i(y).i(w).i(h);
        os_socket_send_to(sender, kLoopback, port, m.data(), int(m.size()));
    };
    WINDOW* knob = find("K1");
    ASSERT_NE(knob, nullptr);
    struct Case {
        int x, y, w, h;
        int want_x, want_y;
    } cases[] = {
        {5, 6, 4000, 4000, 5, 6},
        {2147483647, -2147483647, 2147483647, 2147483647, LAYOUT_XML_COORDINATE_MAX, -LAYOUT_XML_COORDINATE_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        send_rect(c.x, c.y, c.w, c.h);
        ASSERT_TRUE(turn_until([&] { return knob->rect.x == c.want_x; }));
        EXPECT_EQ(knob->rect.y, c.want_y);
        EXPECT_LE(knob->rect.width, rt().hooks.width);
        EXPECT_LE(static_cast<KNOB*>(knob)->image_size, rt().hooks.width);
        EXPECT_TRUE(undo_is_modified());
        EXPECT_NE(title().find(" *]"), std::string::npos) << title();
        std::string text = saved();
        EXPECT_NE(text.find("x=\"" + std::to_string(c.want_x) + "\""), std::string::npos);
        EXPECT_FALSE(undo_is_modified());
    }
    // A write that changes nothing of the project marks nothing (a value
    // sent behind it shows when it was read).
    send_rect(1, 2, 100, 100);
    ASSERT_TRUE(turn_until([&] { return knob->rect.x == 1; }));
    EXPECT_TRUE(undo_is_modified());
    saved();
    send_rect(1, 2, 100, 100);
    Bytes value = Osc().s("/K1/x").s(",f").i(0x3E800000);  // 0.25
    os_socket_send_to(sender, kLoopback, port, value.data(), int(value.size()));
    KNOB* k = static_cast<KNOB*>(knob);
    ASSERT_TRUE(turn_until([&] { return kind_value(k->x) == 0.25f; }));
    EXPECT_FALSE(undo_is_modified());
    os_socket_close(sender);
}

// A control of several cells (switches, pads, balls, bars) whose file holds
// fewer values than it has cells (as a save before its first frame wrote
// it): saved at once, and saved again after connecting, reconnecting and the
// frames between, the file is the same and the project unmarked.
TEST_F(OutsideChangeTest, ACellControlIsSavedTheSameBeforeAndAfterItsFrames) {
    // Each control's element up to its PARAMs: two cells, one value in x.
    const char* const windows[] = {
        "<WINDOW class=\"Switches\" text=\"C\" x=\"10\" y=\"10\" width=\"60\" height=\"60\" column=\"2\">",
        "<WINDOW class=\"Pads\" text=\"C\" x=\"10\" y=\"10\" width=\"60\" height=\"60\" column=\"2\">",
        "<WINDOW class=\"Multiball\" text=\"C\" x=\"10\" y=\"10\" width=\"160\" height=\"160\" nbr=\"2\">",
        "<WINDOW class=\"MultiSlider\" text=\"C\" x=\"10\" y=\"10\" width=\"160\" height=\"160\" nbr=\"2\">",
    };
    for (const char* window : windows) {
        SCOPED_TRACE(window);
        const std::string project =
            std::string(
                "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
                "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n") +
            window + "\n<PARAM name=\"x=\" value=\"0.000000\"/>\n</WINDOW>\n</WINDOW>\n</ZRML>\n";
        write_bytes(path, project);
        ASSERT_TRUE(open_project(path.c_str()));
        const std::string first = saved();
        EXPECT_NE(first.find("name=\"x=\" value=\"0.000000,0.000000\""), std::string::npos) << first;
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(connect());
            connection_after_dialog(1);
            EXPECT_EQ(device.ReadText().rfind("<RESET/>", 0), 0u);  // the upload
            for (int i = 0; i < 5; i++)
                turn();
            rt().Disconnect();
            for (int i = 0; i < 5; i++)
                turn();
            os_socket_close(device.peer);  // the device takes the next connection
            device.peer = nullptr;
        }
        EXPECT_FALSE(undo_is_modified());
        EXPECT_EQ(first_difference(saved(), first), "");
        ASSERT_TRUE(open_project(path.c_str()));
        EXPECT_EQ(first_difference(saved(), first), "");
    }
}

}  // namespace
