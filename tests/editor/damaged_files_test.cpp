// Files and clipboard texts that are not a whole project: nothing is taken
// from them silently. A file that is no project at all leaves the open
// project as it was; one that could be read only in part is opened only when
// the user says so, and its file is kept as "<file>.bad" before the first
// save replaces it. Library imports and pastes follow the same rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "foundation/alloc.h"
#include "foundation/os/settings_dialogs.h"
#include "runtime/device_runtime.h"
#include "support/file_bytes.h"
#include "support/refusing_folder.h"
#include "support/temp_dir.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/widgets.h"

namespace {

std::string mixer() { return read_bytes(std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml"); }

// The text with its line `n` (1-based) passed to `edit`.
std::string with_line(const std::string& text, int n, std::string (*edit)(const std::string&)) {
    size_t start = 0;
    for (int i = 1; i < n; i++)
        start = text.find('\n', start) + 1;
    size_t end = text.find('\n', start);
    return text.substr(0, start) + edit(text.substr(start, end - start)) + text.substr(end);
}

// The mixer cut 12 bytes into its first tag past the middle.
std::string cut_mixer() {
    std::string m = mixer();
    return m.substr(0, m.find("<WINDOW", m.size() / 2) + 12);
}

std::string random_bytes(size_t n) {
    std::mt19937 gen(38);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(gen() & 0xFF);
    return s;
}

const char* const kSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">\n"
    "<circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#c83\"/>\n"
    "</svg>\n";

// Controls (every window below the pages).
int controls_below(WINDOW* w) {
    int n = 0;
    for (WINDOW* c = w->first; c; c = c->next)
        n += 1 + controls_below(c);
    return n;
}
int controls(WINDOW* root) {
    int n = 0;
    for (WINDOW* page = root->first; page; page = page->next)
        n += controls_below(page);
    return n;
}

class DamagedFilesTest : public EditorTest {
protected:
    TempDir dir;
    // A project of our own, open and modified, that a refused file must leave
    // as it is.
    std::string open_own_project() {
        std::string own = dir.file("own.zrml");
        write_bytes(own,
                    "<ZRML>\n<WINDOW class=\"ZARNINTERFACE\" text=\"Own\">\n"
                    "<WINDOW class=\"Fader\" text=\"keep\" x=\"1\" y=\"2\" width=\"48\" height=\"200\"/>\n"
                    "</WINDOW>\n</ZRML>\n");
        EXPECT_TRUE(open_project(own.c_str()));
        select_window(window_find_child(root->first, "Fader", "keep", 0), 1);
        rename_selection("kept");
        EXPECT_TRUE(undo_is_modified());
        return own;
    }
    // Ctrl+V on the page: `pasted` controls more, and the one box `title`
    // saying `says` (none without a title).
    void paste_on_page(ScriptedAnswers& answers, int pasted, const char* title, const char* says) {
        clear_selection();
        select_window(page, 1);
        const int before = controls(root);
        paste_clipboard();
        EXPECT_EQ(controls(root) - before, pasted);
        if (title) {
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].first, title);
            EXPECT_NE(answers.shown[0].second.find(says), std::string::npos) << answers.shown[0].second;
        } else {
            EXPECT_TRUE(answers.shown.empty());
        }
    }
    // One edit of the open project: the first control renamed.
    void nudge() {
        WINDOW* page = root->first;
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->first, nullptr);
        select_window(page->first, 1);
        rename_selection("nudged");
    }
};

struct Input {
    const char* what;
    std::string bytes;
    LayoutTextReading reading;
    const char* why;  // the start of what the message says
    int line;         // where reading stopped; 0: not shown
    int controls;     // read when opened in part or whole
};

// The mixer with one character of line `n` dropped: the first `what` at or
// after `from` in that line.
std::string dropped(int n, const std::string& what, size_t from = 0) {
    std::string m = mixer();
    size_t start = 0;
    for (int i = 1; i < n; i++)
        start = m.find('\n', start) + 1;
    size_t at = m.find(what, start + from);
    return m.erase(at + what.size() - 1, 1);
}

std::vector<Input> inputs() {
    std::string zero = mixer();
    zero[zero.find("value=\"0.75\"") + 8] = '\0';
    return {
        {"malformed tag mid-file", with_line(mixer(), 10, [](const std::string& l) { return "< " + l.substr(1); }),
         LAYOUT_TEXT_PART, "XML Parse Error : Invalid TAG at line 10, column 1", 10, 4},
        {"cut inside a tag", cut_mixer(), LAYOUT_TEXT_PART, "The text ends inside a tag", 0, 0},
        // Ch1's value and size went silently to 0 and 200 x 48 when an
        // attribute lost its closing quote or its '='.
        {"quote lost in Ch1's PARAM", dropped(10, "name=\"x=\""), LAYOUT_TEXT_PART,
         "XML Parse Error : Invalid ATTRIBUTE at line 10, column 1", 10, 4},
        {"'=' lost in Ch1's height", dropped(9, "height="), LAYOUT_TEXT_PART,
         "XML Parse Error : Invalid ATTRIBUTE at line 9, column 1", 9, 3},
        {"'<' lost before Ch1's PARAM", dropped(10, "<"), LAYOUT_TEXT_PART,
         "XML Parse Error : Text between tags at line 10, column 1", 10, 4},
        {"'>' lost after Ch1's closing tag", dropped(11, "</WINDOW>"), LAYOUT_TEXT_PART,
         "XML Parse Error : Invalid TAG at line 11, column 1", 11, 4},
        {"'/' lost in Ch1's PARAM", dropped(10, "/"), LAYOUT_TEXT_PART,
         "XML Parse Error : Invalid TAG at line 11, column 1", 11, 4},
        {"zero byte in Ch1's PARAM", zero, LAYOUT_TEXT_PART, "A zero byte in the text at line 10, column", 10, 4},
        {"cut between tags", mixer().substr(0, mixer().find("<WINDOW class=\"Monitor\"")), LAYOUT_TEXT_PART,
         "The text ends before </WINDOW> at line 12, column 1", 12, 4},
        {"random bytes", random_bytes(1 << 20), LAYOUT_TEXT_NOTHING, "", 0, 0},
        {"empty", "", LAYOUT_TEXT_NOTHING, "The text is empty", 0, 0},
        {"SVG", kSvg, LAYOUT_TEXT_NOTHING, "No ZRML element", 0, 0},
        {"valid file", mixer(), LAYOUT_TEXT_WHOLE, "", 0, 32},  // 33 windows with the page
    };
}

// Every input through open -> (answer) -> edit -> save, with the bytes on
// disk checked: a file read in part is kept as .bad with its exact bytes, a
// refused one leaves the open project and every file as they were, a valid
// one opens and saves without a message or a .bad.
TEST_F(DamagedFilesTest, OpenAnswerEditSaveKeepsTheOriginal) {
    for (const Input& in : inputs()) {
        for (int answer : {MB_NO, MB_YES}) {
            if (in.reading != LAYOUT_TEXT_PART && answer == MB_NO)
                continue;
            SCOPED_TRACE(std::string(in.what) + (answer == MB_YES ? ", Yes" : ", No"));
            ScriptedAnswers answers;
            std::string own = open_own_project();
            std::string own_bytes = read_bytes(own), own_tree = tree_text();
            std::string path = dir.file("project.zrml");
            write_bytes(path, in.bytes);

            answers.message_box(MB_NO);  // "Save modifications ?" of the own project
            answers.message_box(answer);
            bool opened = open_project(path.c_str());
            const EditorDocument& d = editor_document();
            ASSERT_GE(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].second, "Save modifications ?");
            if (in.reading == LAYOUT_TEXT_WHOLE) {
                EXPECT_TRUE(opened);
                EXPECT_EQ(answers.shown.size(), 1u) << answers.shown.back().second;
                EXPECT_FALSE(undo_is_modified());
            } else {
                ASSERT_EQ(answers.shown.size(), 2u);
                const std::string& text = answers.shown[1].second;
                EXPECT_NE(text.find("'" + path + "'"), std::string::npos) << text;
                if (in.reading == LAYOUT_TEXT_NOTHING) {
                    EXPECT_EQ(answers.shown[1].first, "Error");
                    EXPECT_NE(text.find("is not a Korvo project (" + std::string(in.why)), std::string::npos) << text;
                    EXPECT_NE(text.find("Nothing was opened."), std::string::npos) << text;
                } else {
                    EXPECT_EQ(answers.shown[1].first, "Korvo Editor");
                    EXPECT_NE(text.find("could be read only in part: " + std::string(in.why)), std::string::npos)
                        << text;
                    EXPECT_NE(text.find(" at line "), std::string::npos) << text;
                    EXPECT_NE(text.find(path + ".bad"), std::string::npos) << text;
                }
            }
            if (in.reading == LAYOUT_TEXT_NOTHING || answer == MB_NO) {
                // Nothing opened: the own project as it was, modified, and
                // Ctrl+S goes to its own file; the other file is untouched.
                EXPECT_FALSE(opened);
                EXPECT_EQ(tree_text(), own_tree);
                EXPECT_STREQ(d.current_file.c_str(), own.c_str());
                EXPECT_TRUE(undo_is_modified());
                EXPECT_EQ(d.document_flag, 1);
                ASSERT_EQ(save_project(false), 1);
                EXPECT_NE(read_bytes(own), own_bytes);
                EXPECT_EQ(read_bytes(path), in.bytes);
                EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
                std::filesystem::remove(path);
                continue;
            }
            ASSERT_TRUE(opened);
            EXPECT_STREQ(d.current_file.c_str(), path.c_str());
            if (in.controls) {
                EXPECT_EQ(controls(root), in.controls);
            }
            EXPECT_EQ(undo_is_modified(), in.reading == LAYOUT_TEXT_PART);  // the title shows '*'
            nudge();
            answers.shown.clear();
            ASSERT_EQ(save_project(false), 1);
            std::string saved = read_bytes(path);
            EXPECT_NE(saved, in.bytes);
            EXPECT_NE(saved.find("text=\"nudged\""), std::string::npos);
            if (in.reading == LAYOUT_TEXT_PART) {
                EXPECT_EQ(read_bytes(path + ".bad"), in.bytes);
                ASSERT_EQ(answers.shown.size(), 1u);
                EXPECT_NE(answers.shown[0].second.find("kept as '" + path + ".bad'"), std::string::npos)
                    << answers.shown[0].second;
                // Saved once, the file is whole: the next save keeps nothing more.
                nudge();
                ASSERT_EQ(save_project(false), 1);
                EXPECT_FALSE(std::filesystem::exists(path + ".bad.1"));
                EXPECT_EQ(read_bytes(path + ".bad"), in.bytes);
            } else {
                EXPECT_TRUE(answers.shown.empty());
                EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
            }
            // What was saved opens whole, with what was read.
            int read = controls(root);
            answers.shown.clear();
            ASSERT_TRUE(open_project(path.c_str()));
            EXPECT_TRUE(answers.shown.empty());
            EXPECT_EQ(controls(root), read);
            std::filesystem::remove(path);
            std::filesystem::remove(path + ".bad");
        }
    }
}

// An earlier .bad is never replaced: the next damaged file is kept under the
// next free name, which the question at open names. Save As elsewhere leaves
// the damaged file as it is.
TEST_F(DamagedFilesTest, EarlierKeptFilesStayAndSaveAsLeavesTheFile) {
    ScriptedAnswers answers;
    std::string path = dir.file("mixer.zrml"), damaged = cut_mixer();
    write_bytes(path, damaged);
    write_bytes(path + ".bad", "earlier");
    answers.message_box(MB_YES);
    ASSERT_TRUE(open_project(path.c_str()));
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_NE(answers.shown[0].second.find("keeps it beside the new one as '" + path + ".bad.1'."), std::string::npos)
        << answers.shown[0].second;
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(read_bytes(path + ".bad"), "earlier");
    EXPECT_EQ(read_bytes(path + ".bad.1"), damaged);
    EXPECT_NE(answers.shown.back().second.find("kept as '" + path + ".bad.1'"), std::string::npos);

    write_bytes(path, damaged);
    answers.message_box(MB_YES);
    ASSERT_TRUE(open_project(path.c_str()));
    std::string other = dir.file("other.zrml");
    answers.dialog(other.c_str());
    ASSERT_EQ(save_project(true), 1);
    EXPECT_EQ(read_bytes(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(path + ".bad.2"));
    EXPECT_FALSE(undo_is_modified());
}

// On every kind of folder, one that refuses links (FAT) or rename flags
// (libfuse 2 folders, network shares) among them, the first save of a file
// read in part keeps it under the name the question at open promised (.bad,
// or .bad.1 beside an earlier one), and what was saved opens whole.
TEST_F(DamagedFilesTest, EveryKindOfFolderKeepsTheFileWhereTheQuestionSaid) {
    for (const FolderKind& kind : kFolderKinds) {
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (earlier ? ", an earlier kept file" : ""));
            ScriptedAnswers answers;
            const std::string folder = dir.file(std::string(kind.name) + (earlier ? " e" : ""));
            std::filesystem::create_directory(folder);
            const std::string path = folder + "/mixer.zrml", damaged = cut_mixer();
            const std::string promised = path + (earlier ? ".bad.1" : ".bad");
            write_bytes(path, damaged);
            if (earlier)
                write_bytes(path + ".bad", "earlier");
            StepHook hook(kind.refused);
            answers.message_box(MB_YES);
            ASSERT_TRUE(open_project(path.c_str()));
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_NE(answers.shown[0].second.find("keeps it beside the new one as '" + promised + "'."),
                      std::string::npos)
                << answers.shown[0].second;
            nudge();
            answers.shown.clear();
            ASSERT_EQ(save_project(false), 1) << (answers.shown.empty() ? "" : answers.shown.back().second);
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].second, "'" + path +
                                                   "' could be read only in part when it was opened; that file is "
                                                   "kept as '" +
                                                   promised + "'.");
            EXPECT_EQ(read_bytes(promised), damaged);
            if (earlier) {
                EXPECT_EQ(read_bytes(path + ".bad"), "earlier");
            }
            answers.shown.clear();
            ASSERT_TRUE(open_project(path.c_str()));
            EXPECT_TRUE(answers.shown.empty());
            EXPECT_NE(read_bytes(path).find("text=\"nudged\""), std::string::npos);
        }
    }
}

// A project file reached through a symbolic link: the file it points to is
// kept beside itself, and the link still leads to the saved project.
TEST_F(DamagedFilesTest, TheFileBehindALinkIsKept) {
    ScriptedAnswers answers;
    std::string real = dir.file("real.zrml"), link = dir.file("link.zrml"), damaged = cut_mixer();
    write_bytes(real, damaged);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    answers.message_box(MB_YES);
    ASSERT_TRUE(open_project(link.c_str()));
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(read_bytes(real + ".bad"), damaged);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(read_bytes(link), damaged);
    EXPECT_EQ(read_bytes(link).rfind("</ZRML>"), read_bytes(link).size() - 9);
}

// A whole file holding a control of a kind this editor does not know opens
// with the rest; the box names what was left out, and the file is kept
// aside at the first save rather than replaced without it.
TEST_F(DamagedFilesTest, AnUnknownKindIsToldAndTheFileKeptAside) {
    ScriptedAnswers answers;
    std::string path = dir.file("newer.zrml"), bytes = mixer();
    bytes.insert(bytes.find("<WINDOW class=\"Fader\""),
                 "<WINDOW class=\"Wobbler\" text=\"W1\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>\n");
    write_bytes(path, bytes);
    ASSERT_TRUE(open_project(path.c_str()));
    EXPECT_EQ(controls(root), 32);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].second, "'" + path +
                                           "' could be read only in part: Unknown Window Type; left out: Wobbler 'W1'."
                                           "\n\nThe file is not replaced: the first save keeps it beside the new one "
                                           "as '" +
                                           path + ".bad'.");
    EXPECT_TRUE(undo_is_modified());
    ASSERT_EQ(save_project(false), 1);
    EXPECT_EQ(read_bytes(path + ".bad"), bytes);
    EXPECT_EQ(read_bytes(path).find("Wobbler"), std::string::npos);
}

// Ctrl+I of a library: one that is not a library pastes nothing; one read in
// part pastes its readable part only on Yes. The library file is never
// written.
TEST_F(DamagedFilesTest, ImportTakesADamagedLibraryOnlyWhenAsked) {
    const std::string library =
        "<ZRML>\n<WINDOW class=\"Fader\" text=\"one\" x=\"0\" y=\"0\" width=\"48\" height=\"200\"/>\n"
        "<WINDOW class=\"Knob\" text=\"two\" x=\"60\" y=\"0\" width=\"60\" height=\"60\">\n"
        "<PARAM name=\"x=\" value=\"0.5\"/>\n</WINDOW>\n</ZRML>\n";
    struct Case {
        const char* what;
        std::string bytes;
        int answer;
        int imported;  // controls pasted
        const char* title;
    };
    const Case cases[] = {
        {"whole", library, 0, 2, nullptr},
        {"whole, after a UTF-8 byte order mark", "\xEF\xBB\xBF" + library, 0, 2, nullptr},
        {"cut in the second, No", library.substr(0, library.find("<PARAM") + 9), MB_NO, 0, "Korvo Editor"},
        {"cut in the second, Yes", library.substr(0, library.find("<PARAM") + 9), MB_YES, 2, "Korvo Editor"},
        {"malformed second, Yes", with_line(library, 3, [](const std::string&) { return std::string("<>"); }), MB_YES,
         1, "Korvo Editor"},
        {"SVG", kSvg, 0, 0, "Error"},
        {"empty", "", 0, 0, "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswers answers;
        std::string path = dir.file("module.zrlib");
        write_bytes(path, c.bytes);
        clear_selection();
        select_window(page, 1);
        int before = controls(root), entries = undo_history().undo.count;
        if (c.answer)
            answers.message_box(c.answer);
        import_module(path.c_str());
        EXPECT_EQ(controls(root) - before, c.imported);
        EXPECT_EQ(undo_history().undo.count - entries, c.imported ? 1 : 0);
        if (c.title) {
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].first, c.title);
        } else {
            EXPECT_TRUE(answers.shown.empty());
        }
        EXPECT_EQ(read_bytes(path), c.bytes);
    }
}

// An import during which memory runs out is told as that, whichever part of
// it the heap failed (the file's read, the copy its text is applied from, or
// a plug-in that threw while it was offered the import), never as a damaged
// file; nothing of it stays, and the editor goes on working.
TEST_F(DamagedFilesTest, AnImportWhereMemoryRunsOutIsToldAsThat) {
    auto library = [](int faders) {
        std::string text = "<ZRML>\n";
        for (int i = 0; i < faders; i++)
            text += "<WINDOW class=\"Fader\" text=\"f" + std::to_string(i) + "\" x=\"" + std::to_string(i % 900) +
                    "\" y=\"0\" width=\"48\" height=\"200\"/>\n";
        return text + "</ZRML>\n";
    };
    const std::string small = dir.file("small.zrlib"), large = dir.file("large.zrlib");
    write_bytes(small, library(20));
    write_bytes(large, library(20000));
    const size_t large_size = read_bytes(large).size();
    struct Case {
        const char* what;
        const std::string& path;
        size_t refuse_from;  // blocks of this size on are refused (0: none)
        bool plugin_throws;
        const char* told;  // the box's text, %s the path
    };
    const Case cases[] = {
        {"the file's read", large, large_size / 2, false,
         "Out of memory: '%s' could not be read whole. Nothing was imported."},
        {"the copy applied from the text", large, large_size + 2, false,
         "Out of memory: '%s' could not be read whole. Nothing was imported."},
        {"a plug-in offered the import", small, 0, true,
         "Out of memory: 'Import' could not be passed on, so it was taken back."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswers answers;
        clear_selection();
        select_window(page, 1);
        const std::string before = tree_text();
        const int entries = undo_history().undo.count;
        if (c.plugin_throws)
            plugin.during_accept = [](ScriptedPlugin* p) {
                p->during_accept = nullptr;
                throw std::bad_alloc();
            };
        mem_refuse_from(c.refuse_from);
        const bool imported = import_file(c.path.c_str());
        mem_refuse_from(0);
        plugin.during_accept = nullptr;
        EXPECT_FALSE(imported);
        EXPECT_EQ(tree_text(), before);
        EXPECT_EQ(undo_history().undo.count, entries);
        EXPECT_FALSE(edit_command_busy());
        char told[4096];
        std::snprintf(told, sizeof told, c.told, c.path.c_str());
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0], (std::pair<std::string, std::string>{"Error", told}));
        // The editor goes on: an import goes in whole now.
        EXPECT_TRUE(import_file(small.c_str()));
        EXPECT_EQ(undo_history().undo.count, entries + 1);
        ASSERT_TRUE(editor_undo());
        EXPECT_EQ(tree_text(), before);
    }
}

// Paste of clipboard text: text that holds no objects pastes nothing and
// says why; a copy text cut short pastes its readable part only on Yes.
TEST_F(DamagedFilesTest, PasteOfDamagedTextAsksFirst) {
    WINDOW* a = make("Fader", "A", 10, 10, 48, 200);
    make("Knob", "B", 80, 10, 60, 60);
    select_window(a, 1);
    selection_toggle(window_find_child(page, "Knob", "B", 0), true);
    copy_selection();
    std::string copied(size_t(clipboard_text_size() - 1), '\0');
    clipboard_get_text(copied.data(), clipboard_text_size());
    ASSERT_NE(copied.find("text=\"B\""), std::string::npos);
    std::string cut = copied.substr(0, copied.find("<WINDOW class=\"Knob\"") + 20);
    struct Case {
        const char* what;
        std::string text;
        int answer;
        int pasted;
        const char* title;
        const char* says;
    };
    const Case cases[] = {
        {"whole", copied, 0, 2, nullptr, ""},
        {"plain text", "just some words", 0, 0, "Error",
         "The text on the clipboard holds no Korvo objects (No element)"},
        {"not XML", "a < b", 0, 0, "Error", "XML Parse Error : Invalid TAG at line 1, column 3"},
        {"cut, No", cut, MB_NO, 0, "Korvo Editor", "could be read only in part: The text ends inside a tag"},
        {"cut, Yes", cut, MB_YES, 1, "Korvo Editor", "could be read only in part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswers answers;
        clipboard_set_text(c.text.c_str(), int32_t(c.text.size()));
        if (c.answer)
            answers.message_box(c.answer);
        paste_on_page(answers, c.pasted, c.title, c.says);
    }
}

// The platform's clipboard as another program may leave it: the text, or
// why it could not be read whole; each read counted.
struct PlatformClipboard {
    std::string text;
    ClipboardRead read;
    int reads = 0;
};
PlatformClipboard g_platform;
bool platform_set(const char*, int32_t) { return true; }
bool platform_get(dstring* out, ClipboardRead* read) {
    ++g_platform.reads;
    *read = g_platform.read;
    if (read->stop != CLIPBOARD_READ_WHOLE)
        return false;
    out->assign_cstr_n(g_platform.text.data(), int32_t(g_platform.text.size()));
    return true;
}

// Ctrl+V reads the clipboard once. A text another program did not hand over
// whole pastes nothing and the box says why; characters the program's text
// cannot hold are told with whatever else the paste left out.
TEST_F(DamagedFilesTest, APasteReadsTheClipboardOnceAndTellsWhatItCouldNotTake) {
    make("Knob", "B", 80, 10, 60, 60);
    select_window(window_find_child(page, "Knob", "B", 0), 1);
    copy_selection();
    g_platform.text.assign(size_t(clipboard_text_size() - 1), '\0');
    clipboard_get_text(g_platform.text.data(), clipboard_text_size());
    ASSERT_NE(g_platform.text.find("text=\"B\""), std::string::npos);
    struct Case {
        const char* what;
        int stop;
        int32_t replaced;
        int pasted;
        const char* title;
        const char* says;
    };
    const Case cases[] = {
        {"whole", CLIPBOARD_READ_WHOLE, 0, 1, nullptr, ""},
        {"an emoji", CLIPBOARD_READ_WHOLE, 1, 1, "Korvo Editor",
         "The text on the clipboard could be read only in part: 1 character that the editor cannot hold (such as an "
         "emoji) was pasted as '?'."},
        {"three emoji", CLIPBOARD_READ_WHOLE, 3, 1, "Korvo Editor",
         "3 characters that the editor cannot hold (such as emoji) were pasted as '?'."},
        {"too large", CLIPBOARD_READ_TOO_LARGE, 0, 0, "Error",
         "The text on the clipboard is larger than the 256 MiB the editor reads. Nothing was pasted."},
        {"owner gone", CLIPBOARD_READ_OWNER_GONE, 0, 0, "Error",
         "closed before it handed the whole text over. Nothing was pasted."},
        {"timed out", CLIPBOARD_READ_TIMED_OUT, 0, 0, "Error",
         "did not hand the whole text over within 3 seconds. Nothing was pasted."},
        {"type changed", CLIPBOARD_READ_CHANGED, 0, 0, "Error",
         "handed over something other than the text it offered. Nothing was pasted."},
        {"out of memory", CLIPBOARD_READ_OUT_OF_MEMORY, 0, 0, "Error",
         "Out of memory: The text on the clipboard could not be read whole. Nothing was pasted."},
        {"the program ending", CLIPBOARD_READ_QUIT, 0, 0, nullptr, ""},
    };
    clipboard_set_hooks(platform_set, platform_get);
    struct InProcessAfter {
        ~InProcessAfter() { clipboard_set_hooks(nullptr, nullptr); }
    } in_process_after;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedAnswers answers;
        g_platform.read = ClipboardRead{};
        g_platform.read.stop = c.stop;
        g_platform.read.replaced = c.replaced;
        g_platform.read.bound_ms = 2500;
        g_platform.reads = 0;
        paste_on_page(answers, c.pasted, c.title, c.says);
        EXPECT_EQ(g_platform.reads, 1);
    }
}

constexpr char kZeroByte[] = "<ZRML>\n<A/>\0<B/>\n</ZRML>\n";

// Every mark of the mixer's first pages that holds its structure, lost on
// its own, and every cut inside Ch1's lines, leave it readable only in
// part: a quote, an attribute's '=' and every '<', '>' and '/' outside the
// values (an '=' or '/' inside a value is text like any other).
TEST(ProjectFilesCheck, EveryLostMarkOrCutOfAnExampleIsReadInPart) {
    const std::string m = mixer();
    size_t from = 0, to = 0;
    for (int line = 1; line < 16; line++) {
        if (line == 3)
            from = to;
        to = m.find('\n', to) + 1;
    }
    int marks = 0;
    bool quoted = false;
    for (size_t at = from; at < to; at++) {
        char c = m[at];
        if (c == '"')
            quoted = !quoted;
        else if (quoted || (c != '<' && c != '>' && c != '/' && c != '='))
            continue;
        marks++;
        std::string text = m.substr(0, at) + m.substr(at + 1);
        LayoutTextCheck check;
        project_text_check(text.c_str(), text.size(), true, check);
        EXPECT_EQ(check.reading, LAYOUT_TEXT_PART) << "'" << c << "' lost at " << at << ": " << m.substr(at - 20, 40);
    }
    EXPECT_GT(marks, 200);
    const size_t ch1 = m.find("<WINDOW class=\"Fader\" text=\"Ch1\""), after = m.find("<WINDOW", ch1 + 1);
    for (size_t at = ch1 + 1; at < m.find("<WINDOW", after + 1); at++) {
        LayoutTextCheck check;
        std::string text = m.substr(0, at);
        project_text_check(text.c_str(), text.size(), true, check);
        EXPECT_EQ(check.reading, LAYOUT_TEXT_PART) << "cut at " << at;
    }
}

// A project whose scripts are longer than a page of the reader's pool, each
// followed by more elements, is judged whole: the check deletes every tag as
// it closes, long values and all (under the sanitizers, a long value given
// back to the wrong place fails here).
TEST(ProjectFilesCheck, ScriptsLongerThanAPageReadWhole) {
    std::string text = "<ZRML>\n<PROJECT version=\"1\"/>\n";
    for (size_t n : {4000, 4100, 5000, 9000, 40000, 300000})
        text += "<WINDOW class=\"Fader\" text=\"F" + std::to_string(n) + "\">\n<SCRIPT name=\"s()\" script=\"" +
                std::string(n, 'x') + "\" trigger_type=\"4\"/>\n<VARIABLE name=\"v\"/>\n</WINDOW>\n";
    text += "</ZRML>\n";
    for (int round = 0; round < 2; round++) {
        LayoutTextCheck check;
        project_text_check(text.c_str(), text.size(), true, check);
        EXPECT_EQ(check.reading, LAYOUT_TEXT_WHOLE);
    }
}

// The judgement itself on texts a file or the clipboard may hold: what is
// readable, where reading stopped and what the readable part is.
TEST(ProjectFilesCheck, WholePartOrNothing) {
    struct Case {
        const char* what;
        std::string text;
        bool need_root;
        LayoutTextReading reading;
        const char* says;  // describe_stop
        const char* part;  // readable_part, for LAYOUT_TEXT_PART
    };
    const Case cases[] = {
        {"project", "<ZRML>\n<A/>\n</ZRML>\n", true, LAYOUT_TEXT_WHOLE, "", nullptr},
        {"declaration left open around the root", "<?xml version=\"1.0\"?>\n<ZRML>\n</ZRML>\n", true, LAYOUT_TEXT_WHOLE,
         "", nullptr},
        {"root never closed", "<ZRML>\n<A/>\n", true, LAYOUT_TEXT_PART,
         "The text ends before </ZRML> at line 3, column 1", "<ZRML>\n<A/>\n</ZRML>\n"},
        {"cut in a nested tag", "<ZRML>\n<W>\n<A x=\"1", true, LAYOUT_TEXT_PART,
         "The text ends inside a tag at line 3, column 1", "<ZRML>\n<W>\n</W>\n</ZRML>\n"},
        {"mismatched close", "<ZRML>\n<W>\n</A>\n</ZRML>\n", true, LAYOUT_TEXT_PART,
         "XML Parse Error : Invalid TAG at line 3, column 1", "<ZRML>\n<W>\n</W>\n</ZRML>\n"},
        {"zero byte", std::string(kZeroByte, sizeof kZeroByte - 1), true, LAYOUT_TEXT_PART,
         "A zero byte in the text at line 2, column 5", "<ZRML>\n<A/></ZRML>\n"},
        {"no root", "<WINDOW/>\n", true, LAYOUT_TEXT_NOTHING, "No ZRML element", nullptr},
        {"error before the root", "<>\n<ZRML>\n</ZRML>\n", true, LAYOUT_TEXT_NOTHING,
         "XML Parse Error : Invalid TAG at line 1, column 1", nullptr},
        {"empty", "", true, LAYOUT_TEXT_NOTHING, "The text is empty", nullptr},
        {"blank", "  \n", true, LAYOUT_TEXT_NOTHING, "No ZRML element", nullptr},
        {"objects without a root", "<WINDOW/>\n<WINDOW/>\n", false, LAYOUT_TEXT_WHOLE, "", nullptr},
        {"no element", "words", false, LAYOUT_TEXT_NOTHING, "No element", nullptr},
        // An old project is read without escapes from its PROJECT element on:
        // a backslash before the closing quote does not hide it.
        {"old project without escapes", "<ZRML>\n<PROJECT/>\n<V name=\"a\\\"/>\n</ZRML>\n", true, LAYOUT_TEXT_WHOLE, "",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayoutTextCheck check;
        project_text_check(c.text.c_str(), c.text.size(), c.need_root, check);
        EXPECT_EQ(check.reading, c.reading);
        dstring says, part;
        layout_text_describe(check, says);
        EXPECT_STREQ(says.c_str(), c.says);
        if (c.part) {
            layout_text_readable_part(c.text.c_str(), check, part);
            EXPECT_STREQ(part.c_str(), c.part);
        }
    }
    // Nesting beyond the layout reader's limit stops there.
    std::string deep = "<ZRML>\n";
    for (int i = 0; i < LAYOUT_XML_MAX_DEPTH; i++)
        deep += "<W>";
    LayoutTextCheck check;
    project_text_check(deep.c_str(), deep.size(), true, check);
    EXPECT_EQ(check.reading, LAYOUT_TEXT_PART);
    EXPECT_EQ(check.line, 2);
    EXPECT_EQ(check.column, 3 * (LAYOUT_XML_MAX_DEPTH - 1) + 1);
}

}  // namespace
