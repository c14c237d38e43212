// A value longer than the fixed room its record holds it in is cut to that
// room when read (the rooms are the stored format's). The cut is never
// silent: a file opened so says so once and counts as read in part (the
// first save keeps the original as "<file>.bad"), and a paste and a device
// text say so in a box. A value that fits its room is read as it stands.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/container.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "foundation/key_state.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/shell/keycode.h"
#include "plugin_fixture.h"
#include "support/fake_device.h"
#include "support/file_bytes.h"
#include "toolkit/widgets/widgets.h"

namespace {

const std::string kPageOpen =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"724\">\n";
const std::string kFaderOpen = "<WINDOW class=\"Fader\" text=\"F\" x=\"10\" y=\"10\" width=\"40\" height=\"200\">\n";

std::string letters(int n) { return std::string(size_t(n), 'x'); }
std::string digits(int n) { return std::string(size_t(n), '1'); }

// One kind of value with a room: a page holding such a value of n bytes,
// and what the report says of it over its room.
struct ValueKind {
    const char* what;
    int room;  // the bytes it keeps
    std::string (*page)(int n);
    std::string (*told)(int room, int n);
};

// What the report says of one value cut.
std::string cut_at(const std::string& named, int room, int n) {
    return "1 value longer than its room was cut to it: " + named + " (" + std::to_string(room) + " of " +
           std::to_string(n) + " bytes kept)";
}

// An item element of n bytes inside the fader "F".
std::string in_fader(const std::string& item) { return kPageOpen + kFaderOpen + item + "\n</WINDOW>\n</WINDOW>\n"; }

const ValueKind kKinds[] = {
    {"Text content", 255,
     [](int n) {
         return kPageOpen +
                "<WINDOW class=\"Text\" text=\"T\" x=\"10\" y=\"10\" width=\"300\" height=\"24\" content=\"" +
                letters(n) + "\"/>\n</WINDOW>\n";
     },
     [](int room, int n) { return cut_at("Text 'T' content", room, n); }},
    {"KorvoMenu content", 511,
     [](int n) {
         return kPageOpen +
                "<WINDOW class=\"KorvoMenu\" text=\"M\" x=\"10\" y=\"10\" width=\"300\" height=\"24\" content=\"" +
                letters(n) + "\"/>\n</WINDOW>\n";
     },
     [](int room, int n) { return cut_at("KorvoMenu 'M' content", room, n); }},
    {"control name", 63,
     [](int n) {
         return kPageOpen + "<WINDOW class=\"Fader\" text=\"" + letters(n) +
                "\" x=\"10\" y=\"10\" width=\"40\" height=\"200\"/>\n</WINDOW>\n";
     },
     [](int room, int n) { return cut_at("Fader '" + letters(room) + "' text", room, n); }},
    {"script body", 4095, [](int n) { return in_fader("<SCRIPT name=\"s()\" script=\"" + letters(n) + "\"/>"); },
     [](int room, int n) { return cut_at("SCRIPT 's' of 'F' script", room, n); }},
    {"trigger script", 255,
     [](int n) { return in_fader("<SCRIPT name=\"s()\" script=\"\" trigger_script=\"" + digits(n) + "\"/>"); },
     [](int room, int n) { return cut_at("SCRIPT 's' of 'F' trigger_script", room, n); }},
    {"expression", 255, [](int n) { return in_fader("<VARIABLE name=\"v=" + digits(n) + "\"/>"); },
     [](int room, int n) { return cut_at("VARIABLE 'v' of 'F' expression", room, n); }},
    {"OSC message", 255,
     [](int n) { return in_fader("<VARIABLE name=\"v=0\" send=\"8\" osc_message=\"/" + letters(n - 1) + "\"/>"); },
     [](int room, int n) { return cut_at("VARIABLE 'v' of 'F' osc_message", room, n); }},
    // A name longer than the language's names is no name: the item is left out.
    {"variable name", 67, [](int n) { return in_fader("<VARIABLE name=\"" + letters(n) + "=1\"/>"); },
     [](int, int n) {
         return "Error: Name '" + letters(67) + "' is too long, 67 characters maximum; left out: VARIABLE '" +
                letters(n) + "' of 'F'";
     }},
    // A name the language takes but its record does not hold is cut to the
    // room, a script's before its argument list.
    {"page name", 31,
     [](int n) {
         return "<WINDOW class=\"ZARNINTERFACE\" text=\"" + letters(n) +
                "\" x=\"0\" y=\"0\" width=\"1024\" height=\"724\">\n" + kFaderOpen + "</WINDOW>\n</WINDOW>\n";
     },
     [](int room, int n) { return cut_at("ZARNINTERFACE '" + letters(room) + "' text", room, n); }},
    {"script name", 31, [](int n) { return in_fader("<SCRIPT name=\"" + letters(n - 2) + "()\" script=\"\"/>"); },
     [](int room, int n) {
         if (n - 2 > 67)
             return "Error: Name '" + letters(67) + "' is too long, 67 characters maximum; left out: SCRIPT '" +
                    letters(n - 2) + "()' of 'F'";
         return cut_at("SCRIPT '" + letters(room - 2) + "' of 'F' name", room, n);
     }},
    {"Tab name", 31,
     [](int n) {
         return kPageOpen +
                "<WINDOW class=\"Container\" text=\"C\" x=\"10\" y=\"10\" width=\"300\" height=\"300\" "
                "tabbar=\"1\" meta=\"1\">\n<WINDOW class=\"Tab\" text=\"" +
                letters(n) + "\">\n" + kFaderOpen + "</WINDOW>\n</WINDOW>\n</WINDOW>\n</WINDOW>\n";
     },
     [](int room, int n) { return cut_at("Tab '" + letters(room) + "' text", room, n); }},
    // A name of letters ending in two degree signs: every byte is one
    // character (the program's text is Windows-1252), so the room's bytes
    // are shown, a degree sign among them when the room ends there.
    {"variable name ending in Windows-1252 characters", 67,
     [](int n) { return in_fader("<VARIABLE name=\"" + letters(n - 2) + "\xb0\xb0=1\"/>"); },
     [](int, int n) {
         const std::string whole = letters(n - 2) + "\xb0\xb0";
         return "Error: Name '" + whole.substr(0, 67) + "' is too long, 67 characters maximum; left out: VARIABLE '" +
                whole + "' of 'F'";
     }},
    {"custom MIDI output name", 31, [](int n) { return in_fader("<MIDIOUT name=\"" + letters(n) + "\"/>"); },
     [](int room, int n) { return cut_at("MIDIOUT '" + letters(room) + "' of 'F' name", room, n); }},
    {"custom MIDI expression", 255, [](int n) { return in_fader("<MIDIOUT name=\"m\" data1=\"" + digits(n) + "\"/>"); },
     [](int room, int n) { return cut_at("MIDIOUT 'm' of 'F' data1", room, n); }},
};

int find_kind(const std::string& what) {
    for (int i = 0; i < int(sizeof kKinds / sizeof kKinds[0]); i++)
        if (what == kKinds[i].what)
            return i;
    return -1;
}

std::string project_file(const std::string& page) {
    return "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>\n" + page + "</ZRML>\n";
}

class LongValuesTest : public StartedPluginTest {
protected:
    // A new project, whatever the one before held.
    void fresh() {
        ScriptedAnswers answers;
        answers.message_box(MB_NO);  // "Save modifications ?" when asked
        ASSERT_EQ(new_project(), 1);
    }
    // Everything the device sent before it has been read once this is in.
    bool marker(FakeDevice& device, int port) {
        device.Send(FakeDevice::Frame("<OSC target=\"7\" ip=\"127.0.0.1\" port=\"" + std::to_string(port) + "\"/>"));
        return turn_until([&] { return rt().osc_targets[7].port == port; });
    }
};

// Every value kind at its room, one byte over and far over, opened from a
// file, pasted, imported and sent by the device: what fits is read whole and nothing
// is told; what does not is cut, named with the bytes kept of those read,
// and a file so opened is kept byte for byte at the first save.
TEST_F(LongValuesTest, AValueOverItsRoomIsToldAtOpenPasteImportAndDeviceText) {
    int port = 9000;
    for (const ValueKind& kind : kKinds) {
        for (int n : {kind.room, kind.room + 1, kind.room * 4})
            [&] {
                SCOPED_TRACE(std::string(kind.what) + ", " + std::to_string(n) + " bytes");
                const bool cut = n > kind.room;
                const std::string page = kind.page(n);
                const std::string cut_note = cut ? kind.told(kind.room, n) : std::string();
                // Opened from a file.
                {
                    fresh();
                    const std::string path = home.file("long.zrml"), bytes = project_file(page);
                    write_bytes(path, bytes);
                    std::filesystem::remove(path + ".bad");
                    ScriptedAnswers answers;
                    ASSERT_TRUE(open_project(path.c_str()));
                    if (!cut) {
                        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
                        EXPECT_FALSE(undo_is_modified());
                        ASSERT_EQ(save_project(false), 1);
                        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
                        EXPECT_EQ(answers.shown.size(), 0u);
                    } else {
                        ASSERT_EQ(answers.shown.size(), 1u);
                        EXPECT_EQ(answers.shown[0].second, "'" + path + "' could be read only in part: " + cut_note +
                                                               ".\n\nThe file is not replaced: the first save keeps it "
                                                               "beside the new one as '" +
                                                               path + ".bad'.");
                        EXPECT_TRUE(undo_is_modified());
                        ASSERT_EQ(save_project(false), 1);
                        EXPECT_EQ(read_bytes(path + ".bad"), bytes);
                        ASSERT_EQ(answers.shown.size(), 2u);
                        EXPECT_NE(answers.shown[1].second.find("that file is kept as '" + path + ".bad'"),
                                  std::string::npos)
                            << answers.shown[1].second;
                        EXPECT_FALSE(undo_is_modified());
                    }
                }
                // Pasted from the clipboard.
                {
                    fresh();
                    ScriptedAnswers answers;
                    clipboard_set_text(page.c_str(), int32_t(page.size()));
                    paste_clipboard();
                    if (!cut) {
                        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
                    } else {
                        ASSERT_EQ(answers.shown.size(), 1u);
                        EXPECT_EQ(answers.shown[0].second,
                                  "The text on the clipboard could be read only in part: " + cut_note + ".");
                    }
                }
                // Imported from a library file.
                {
                    fresh();
                    const std::string library = home.file("long.zrlib");
                    write_bytes(library, "<ZRML>\n" + page + "</ZRML>\n");
                    ScriptedAnswers answers;
                    EXPECT_TRUE(import_file(library.c_str()));
                    if (!cut) {
                        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
                    } else {
                        ASSERT_EQ(answers.shown.size(), 1u);
                        EXPECT_EQ(answers.shown[0].second,
                                  "'" + library + "' could be read only in part: " + cut_note + ".");
                    }
                }
                // Sent by the device (a new project ends the link: connected again).
                {
                    fresh();
                    FakeDevice device;
                    ASSERT_TRUE(rt().Connect(kLoopback, device.port, OS_SOCKET_TCP) && device.Accept());
                    ScriptedAnswers answers;
                    device.Send(FakeDevice::Frame(page));
                    ASSERT_TRUE(marker(device, ++port));
                    if (!cut) {
                        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
                    } else {
                        ASSERT_TRUE(turn_until([&] { return !answers.shown.empty(); }));
                        ASSERT_EQ(answers.shown.size(), 1u);
                        EXPECT_EQ(answers.shown[0].second,
                                  "A project text the device sent could be read only in part: " + cut_note + ".");
                        EXPECT_TRUE(undo_is_modified());
                    }
                }
            }();
    }
}

// The Faders of the surface, in the order they stand.
void faders(WINDOW* w, std::vector<WINDOW*>& out) {
    for (WINDOW* c = w->first; c; c = c->next) {
        if (window_is_class(c, TAG_OBJECT) && c->klass && std::strcmp(c->klass->text.c_str(), "Fader") == 0)
            out.push_back(c);
        faders(c, out);
    }
}

std::vector<std::string> fader_names(WINDOW* root) {
    std::vector<WINDOW*> found;
    faders(root, found);
    std::vector<std::string> out;
    for (WINDOW* f : found)
        out.push_back(window_get_text(f)->c_str());
    return out;
}

// A copy of a control whose name fills its room is numbered inside that
// room, whether pasted or duplicated, and sent to the back before the save:
// the file then holds both whole, and opens again with nothing to tell.
TEST_F(LongValuesTest, ACopyOfAControlWithTheLongestNameIsNumberedInsideItsRoom) {
    const std::string name = letters(63);
    const std::string path = home.file("copy.zrml");
    for (bool duplicate : {false, true}) {
        SCOPED_TRACE(duplicate ? "Duplicate" : "Copy and Paste");
        fresh();
        write_bytes(path, project_file(kPageOpen + "<WINDOW class=\"Fader\" text=\"" + name +
                                       "\" x=\"10\" y=\"10\" width=\"40\" height=\"200\"/>\n</WINDOW>\n"));
        std::filesystem::remove(path + ".bad");
        ScriptedAnswers answers;
        ASSERT_TRUE(open_project(path.c_str()));
        ASSERT_EQ(fader_names(rt().hooks.root), std::vector<std::string>{name});
        WINDOW* page = rt().hooks.current_page;
        select_window(window_find_child(page, "Fader", name.c_str(), 0), 1);
        if (duplicate) {
            duplicate_selection();
        } else {
            copy_selection();
            paste_clipboard();
        }
        order_selection(make_tag("back"));
        const std::vector<std::string> made = {name.substr(0, 62) + "2", name};
        EXPECT_EQ(fader_names(rt().hooks.root), made);
        ASSERT_EQ(save_project(false), 1);
        ASSERT_TRUE(open_project(path.c_str()));
        EXPECT_EQ(fader_names(rt().hooks.root), made);
        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
    }
}

// A Tab named past its room keeps what it holds under the name it can hold,
// opened or pasted.
TEST_F(LongValuesTest, ATabNamedPastItsRoomKeepsItsContent) {
    const std::string page = kKinds[find_kind("Tab name")].page(40);
    const std::string path = home.file("tab.zrml");
    for (bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "opened");
        fresh();
        ScriptedAnswers answers;
        if (pasted) {
            clipboard_set_text(page.c_str(), int32_t(page.size()));
            paste_clipboard();
        } else {
            write_bytes(path, project_file(page));
            ASSERT_TRUE(open_project(path.c_str()));
        }
        EXPECT_EQ(answers.shown.size(), 1u);
        std::vector<WINDOW*> found;
        faders(rt().hooks.root, found);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_STREQ(window_get_text(found[0])->c_str(), "F");
        ASSERT_TRUE(window_is_class(found[0]->owner, TAG_TAB));
        EXPECT_EQ(static_cast<TAB*>(found[0]->owner)->name.c_str(), letters(31));
    }
}

// The mixer with a Hint of 282 bytes and a load script of 5,807: opened, the
// user is told of both at once; Ctrl+S keeps the file as it was beside the
// save and says so; what was saved then opens with nothing to tell.
TEST_F(LongValuesTest, TheMixerWithALongHintAndLoadScriptIsToldAndKeptWhole) {
    std::string mixer = read_bytes(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml");
    const std::string hint = "content=\"Faders send CC 1-8, pans CC 10-17 on Korvo Out 0, channel 1\"";
    const size_t at = mixer.find(hint);
    ASSERT_NE(at, std::string::npos);
    std::string long_hint = "Faders send CC 1-8, pans CC 10-17 on Korvo Out 0, channel 1.";
    long_hint += std::string(282 - long_hint.size(), '.');
    mixer.replace(at, hint.size(), "content=\"" + long_hint + "\"");
    std::string body;
    while (body.size() + 10 <= 5807)
        body += "a = a + 1;";
    body += std::string(5807 - body.size(), ' ');
    mixer.insert(mixer.rfind("</ZRML>"), "<SCRIPT name=\"boot()\" trigger_type=\"5\" script=\"" + body + "\"/>\n");
    const std::string path = home.file("mixer.zrml");
    write_bytes(path, mixer);

    ScriptedAnswers answers;
    ASSERT_TRUE(open_project(path.c_str()));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second,
              "'" + path +
                  "' could be read only in part: 2 values longer than their room were cut to it: Text 'Hint' content "
                  "(255 of 282 bytes kept), SCRIPT 'boot' script (4095 of 5807 bytes kept).\n\nThe file is not "
                  "replaced: the first save keeps it beside the new one as '" +
                  path + ".bad'.");
    EXPECT_TRUE(undo_is_modified());

    key_state_set(KEY_CONTROL, 1);
    window_send_message(editor_document().main_frame, MSG_KEYDOWN, 'S', 0, 0);
    key_state_clear_all();
    EXPECT_EQ(read_bytes(path + ".bad"), mixer);
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_EQ(answers.shown[1].second,
              "'" + path + "' could be read only in part when it was opened; that file is kept as '" + path + ".bad'.");
    EXPECT_FALSE(undo_is_modified());
    const std::string saved = read_bytes(path);
    EXPECT_NE(saved.find("content=\"" + long_hint.substr(0, 255) + "\""), std::string::npos);
    EXPECT_NE(saved.find("script=\"" + body.substr(0, 4095) + "\""), std::string::npos);

    answers.shown.clear();
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_FALSE(undo_is_modified());
}

}  // namespace
