// The name rules as a project file meets them: a name over its room is cut
// to exactly its room's bytes (every byte is one character: the program's
// text is Windows-1252) and never ends in a blank; a script's room is what
// its trigger's arguments leave; names that agree once cut, or once made
// names, are numbered as a paste numbers them; a name changed is told. What
// the open holds, Ctrl+S writes and the next open holds again, with nothing
// to tell.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "controls/container.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "foundation/os/settings_dialogs.h"
#include "plugin_fixture.h"
#include "runtime/script_item.h"
#include "support/file_bytes.h"

namespace {

const std::string kPageOpen =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"724\">\n";

// The builders from here to project_file nest as plain strings: script() goes inside fader(),
// fader() inside tab() or page(), and project_file() wraps the pages. Each returns whole elements
// ending in a newline, so siblings are joined with +. Names and bodies go in unescaped, so a quote
// in one would end its attribute early.
std::string page(const std::string& name, const std::string& inside) {
    return "<WINDOW class=\"ZARNINTERFACE\" text=\"" + name + "\" x=\"0\" y=\"0\" width=\"1024\" height=\"724\">\n" +
           inside + "</WINDOW>\n";
}
std::string fader(const std::string& name, const std::string& inside = "") {
    const std::string open =
        "<WINDOW class=\"Fader\" text=\"" + name + "\" x=\"10\" y=\"10\" width=\"40\" height=\"200\"";
    // With nothing inside, the element closes itself; otherwise the scripts stand between its
    // tags.
    return inside.empty() ? open + "/>\n" : open + ">\n" + inside + "</WINDOW>\n";
}
std::string tabs(const std::string& inside) {
    return "<WINDOW class=\"Container\" text=\"C\" x=\"10\" y=\"10\" width=\"300\" height=\"300\" tabbar=\"1\" "
           "meta=\"1\">\n" +
           inside + "</WINDOW>\n";
}
std::string tab(const std::string& name, const std::string& inside) {
    return "<WINDOW class=\"Tab\" text=\"" + name + "\">\n" + inside + "</WINDOW>\n";
}
// The text in more follows the closing quote of script directly, so it must begin with a blank, as
// " trigger_type=\"2\"" does.
std::string script(const std::string& name, const std::string& body, const std::string& more = "") {
    return "<SCRIPT name=\"" + name + "\" script=\"" + body + "\"" + more + "/>\n";
}

std::string project_file(const std::string& pages) {
    return "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>\n" + pages + "</ZRML>\n";
}

// What the surface holds, a line a holder, control or script, indented by
// depth: "page <name>", "tab <name>", "<kind> <name>", "script <prototype>
// {<body>}".
void describe(const WINDOW* w, int depth, std::string& out) {
    // Children are listed in the order of their links, depth first, so an expected text fixes the
    // order of pages, controls and scripts as well as their names.
    for (const WINDOW* c = w->first; c; c = c->next) {
        std::string line;
        // Each cast below relies on the class test just before it.
        if (window_is_class(c, TAG_INTERFACE)) {
            line = "page " + std::string(static_cast<const INTERFACE*>(c)->name.c_str());
        } else if (window_is_class(c, TAG_TAB)) {
            line = "tab " + std::string(static_cast<const TAB*>(c)->name.c_str());
        } else if (window_is_class(c, TAG_OBJECT)) {
            const OBJECT* o = static_cast<const OBJECT*>(c);
            line = std::string(c->klass->text.c_str()) + " " + o->Name();
            // Scripts are indented like child controls and come before them, because the line is
            // written out before the children are visited. Each starts with its own newline; the
            // last one is ended by the newline added below.
            for (const SCRIPT* s = o->scripts.first; s; s = s->next)
                line += "\n" + std::string(size_t(depth + 1) * 2, ' ') + "script " + s->c_str() + " {" +
                        s->body.c_str() + "}";
        } else {
            // A window of no listed class gets no line, but its children are still visited at the
            // same depth, so a helper window in between neither hides them nor shifts their
            // indent.
            describe(c, depth, out);
            continue;
        }
        out += std::string(size_t(depth) * 2, ' ') + line + "\n";
        describe(c, depth + 1, out);
    }
}

// A project text, what its open tells (empty: nothing), and what the open
// holds, which the save and the next open hold again.
struct NameCase {
    const char* what;
    std::string pages;
    // Only the middle of the message: the test puts the path before it and the note on the ".bad"
    // file after it. Cuts and dropped characters appear here, while a name that was merely
    // numbered does not.
    std::string told;
    // Compared as a whole with what describe() writes, so indents and the last newline count.
    std::string held;
};

// The verb and the pronoun change with the number too, so the two forms are spelled out in full.
std::string cuts(int n) {
    return n == 1 ? "1 value longer than its room was cut to it: "
                  : std::to_string(n) + " values longer than their room were cut to it: ";
}

// Globals of one source file are initialised in the order they are written, so these strings must
// stay above kCases, which copies them.
const std::string k12Degrees(12, '\xB0');  // Windows-1252: a degree sign each
const std::string k40Dashes(40, '\x96');   // an en dash each
// Exactly a control name's room: with "first" or "second" added it is 68 or 69 bytes, and the part
// that differs is cut away.
const std::string k63(63, 'x');

// The arguments count in a script's 31 bytes: "onChannelStripMessages" (22) and "(OSC_ARGS)" (10)
// make 32, so one letter goes; "(MIDI_ARGS)" is 11, so there 21 letters become 20.
// "shortNameButLongList" (20) fits with the trigger's 10, though not with its own list of 13. A
// page name whose 31st byte is a blank keeps 30, which leaves room for the 2 of its neighbour; a
// name already filling its room gives up its last letter, "and" becoming "an2". "Ch1" is counted
// on to "Ch2", not "Ch12".
const NameCase kCases[] = {
    {"a manual script's name the OSC trigger's arguments push past the record",
     page("P", fader("F", script("onChannelStripMessages()", "a = 1;", " trigger_type=\"2\""))),
     cuts(1) + "SCRIPT 'onChannelStripMessage' of 'F' name (31 of 32 bytes kept)",
     "page P\n  Fader F\n    script onChannelStripMessage(OSC_ARGS) {a = 1;}\n"},
    {"the MIDI trigger's", page("P", fader("F", script("onChannelStripMessage()", "a = 1;", " trigger_type=\"3\""))),
     cuts(1) + "SCRIPT 'onChannelStripMessag' of 'F' name (31 of 32 bytes kept)",
     "page P\n  Fader F\n    script onChannelStripMessag(MIDI_ARGS) {a = 1;}\n"},
    {"an argument list in the file longer than the trigger's takes no room",
     page("P", fader("F", script("shortNameButLongList(a,b,c,d,e,f)", "a = 1;", " trigger_type=\"2\""))), "",
     "page P\n  Fader F\n    script shortNameButLongList(OSC_ARGS) {a = 1;}\n"},
    {"two scripts that agree once cut",
     page("P", fader("F", script("updateTheChannelStripDisplaysFirst()", "a = 1;") +
                              script("updateTheChannelStripDisplaysSecond()", "b = 2;"))),
     cuts(2) + "SCRIPT 'updateTheChannelStripDisplays' of 'F' name (31 of 36 bytes kept), SCRIPT "
               "'updateTheChannelStripDisplays' of 'F' name (31 of 37 bytes kept)",
     "page P\n  Fader F\n    script updateTheChannelStripDisplay2() {b = 2;}\n"
     "    script updateTheChannelStripDisplays() {a = 1;}\n"},
    {"a script name holding a blank", page("P", fader("F", script("my script()", "a = 1;"))),
     "1 name held characters a name cannot (letters, digits and '_' only): SCRIPT 'myscript' of 'F' name (read "
     "as 'my script()')",
     "page P\n  Fader F\n    script myscript() {a = 1;}\n"},
    {"a page name cut before a blank, beside the name it then meets",
     page("Mixer channels one to eight ab the effects", fader("A")) +
         page("Mixer channels one to eight ab", fader("B")),
     cuts(1) + "ZARNINTERFACE 'Mixer channels one to eight ab' text (30 of 42 bytes kept)",
     "page Mixer channels one to eight ab\n  Fader A\npage Mixer channels one to eight ab2\n  Fader B\n"},
    {"two pages that agree once cut",
     page("Mixer channels one to eight and the effects", fader("A")) +
         page("Mixer channels one to eight and", fader("B")),
     cuts(1) + "ZARNINTERFACE 'Mixer channels one to eight and' text (31 of 43 bytes kept)",
     "page Mixer channels one to eight an2\n  Fader B\npage Mixer channels one to eight and\n  Fader A\n"},
    {"two Tabs that agree once cut",
     page("P", tabs(tab("Mixer channels one to eight and the effects", fader("A")) +
                    tab("Mixer channels one to eight and", fader("B")))),
     cuts(1) + "Tab 'Mixer channels one to eight and' text (31 of 43 bytes kept)",
     "page P\n  Container C\n    tab Mixer channels one to eight and\n      Fader A\n"
     "    tab Mixer channels one to eight an2\n      Fader B\n"},
    {"a page name of letters and degree signs keeps its room's bytes",
     page(std::string(28, 'm') + k12Degrees, fader("A")),
     cuts(1) + "ZARNINTERFACE '" + std::string(28, 'm') + "\xB0\xB0\xB0' text (31 of 40 bytes kept)",
     "page " + std::string(28, 'm') + "\xB0\xB0\xB0\n  Fader A\n"},
    {"a page name of dashes", page(k40Dashes, fader("A")),
     cuts(1) + "ZARNINTERFACE '" + k40Dashes.substr(0, 31) + "' text (31 of 40 bytes kept)",
     "page " + k40Dashes.substr(0, 31) + "\n  Fader A\n"},
    {"two empty page names", page("", fader("A")) + page("", fader("B")), "", "page \n  Fader A\npage 2\n  Fader B\n"},
    {"a control name holding a blank, beside the name it then meets", page("P", fader("Ch 1") + fader("Ch1")),
     "1 name held characters a name cannot (letters, digits and '_' only): Fader 'Ch1' text (read as 'Ch 1')",
     "page P\n  Fader Ch1\n  Fader Ch2\n"},
    {"two control names that agree once cut", page("P", fader(k63 + "first") + fader(k63 + "second")),
     cuts(2) + "Fader '" + k63 + "' text (63 of 68 bytes kept), Fader '" + k63 + "' text (63 of 69 bytes kept)",
     "page P\n  Fader " + k63 + "\n  Fader " + k63.substr(0, 62) + "2\n"},
};

class NameRulesTest : public StartedPluginTest {
protected:
    std::string held() {
        std::string out;
        // The walk starts at the root's children, so pages stand at depth 0 and the root itself
        // has no line.
        describe(rt().hooks.root, 0, out);
        return out;
    }
};

TEST_F(NameRulesTest, WhatAnOpenHoldsTheSaveAndTheNextOpenHoldAgain) {
    const std::string path = home.file("names.zrml");
    // Each case runs in a lambda called on the spot: a failing ASSERT returns from the lambda
    // only, so the remaining cases still run.
    for (const NameCase& c : kCases)
        [&] {
            SCOPED_TRACE(c.what);
            {
                // These answers live only in this block, so a question about the previous case's
                // project is not counted among the messages of the open below.
                ScriptedAnswers answers;
                answers.message_box(MB_NO);  // "Save modifications ?" when asked
                ASSERT_EQ(new_project(), 1);
            }
            write_bytes(path, project_file(c.pages));
            // An earlier case's save may have left its backup here. Removing a file that does not
            // exist is no error, so the first case passes through as well.
            std::filesystem::remove(path + ".bad");
            ScriptedAnswers answers;
            ASSERT_TRUE(open_project(path.c_str()));
            if (c.told.empty()) {
                // The text after << is evaluated only when the check fails, so shown[0] is not
                // read while the list is empty.
                EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
            } else {
                // This must be an ASSERT, since the next check reads element 0.
                ASSERT_EQ(answers.shown.size(), 1u);
                EXPECT_EQ(answers.shown[0].second, "'" + path + "' could be read only in part: " + c.told +
                                                       ".\n\nThe file is not replaced: the first save keeps it beside "
                                                       "the new one as '" +
                                                       path + ".bad'.");
            }
            EXPECT_EQ(held(), c.held);
            ASSERT_EQ(save_project(false), 1);
            // Forgets what the first open told, so that the check below sees the second open
            // alone. The names saved were already cut and numbered, which leaves nothing to tell.
            answers.shown.clear();
            ASSERT_TRUE(open_project(path.c_str()));
            EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
            // On a failure the saved file is printed, which shows whether the save or the second
            // open lost the name.
            EXPECT_EQ(held(), c.held) << read_bytes(path);
        }();
}

// A paste of Texts named "T" onto a page holding T, T2 ... T1000 numbers
// every copy on from there: nothing is left out and nothing is told.
TEST_F(NameRulesTest, APasteOntoAPageHoldingItsNamesNumbersEveryCopy) {
    // Lays the Texts out 25 to a row, each 40 by 20: number 26 stands at x 40, y 20.
    auto text = [](const std::string& name, int i) {
        return "<WINDOW class=\"Text\" text=\"" + name + "\" x=\"" + std::to_string((i % 25) * 40) + "\" y=\"" +
               std::to_string((i / 25) * 20) + "\" width=\"40\" height=\"20\"/>\n";
    };
    // The names run T, T2, T3 up to T1000, with no T1: i is 0 for the plain "T" and 999 for
    // "T1000".
    std::string held;
    for (int i = 0; i < 1000; i++)
        held += text(i ? "T" + std::to_string(i + 1) : "T", i);
    const std::string path = home.file("texts.zrml");
    write_bytes(path, project_file(page("P", held)));
    ScriptedAnswers answers;
    ASSERT_TRUE(open_project(path.c_str()));
    // Both copies carry the same name, so they clash with each other as well as with the page.
    const std::string copy = text("T", 0) + text("T", 1);
    for (int paste = 1; paste <= 2; paste++) {
        clipboard_set_text(copy.c_str(), int32_t(copy.size()));
        paste_clipboard();
    }
    EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
    // A set keeps one of each name, so its size equals the number of Texts only if no two share
    // one.
    std::set<std::string> names;
    int texts = 0;
    for (WINDOW* c = rt().hooks.current_page->first; c; c = c->next, texts++)
        names.insert(window_get_text(c)->c_str());
    // 1000 from the file and two from each of the two pastes.
    EXPECT_EQ(texts, 1004);
    EXPECT_EQ(names.size(), 1004u);
    // Numbering goes on after the highest number in use: the unused T1 is not taken.
    for (const char* made : {"T1001", "T1002", "T1003", "T1004"})
        EXPECT_EQ(names.count(made), 1u) << made;
}

}  // namespace
