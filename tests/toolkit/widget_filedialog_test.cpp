// The toolkit's file dialog behind the foundation's dialog hook, driven by
// keyboard alone in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/filedialog.h"
#include "toolkit/widgets/list.h"

namespace {

class FileDialogTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        file_dialog_set_last_folder("");
        for (const char* f : {"alpha.zrml", "beta.zrml", "notes.txt", "sub/gamma.zrml"}) {
            std::filesystem::create_directories(std::filesystem::path(dir_.file(f)).parent_path());
            std::ofstream(dir_.file(f)) << "x";
        }
    }
    // Shift+Tab: from the name field, where an open dialog starts, back to
    // the entries.
    static constexpr int kToEntries = 0;
    // Posts one key (or character) per turn of the dialog's loop.
    void keys(ModalScript& script, std::vector<int> codes) {
        for (int code : codes)
            script.then([code] {
                if (code == kToEntries) {
                    HeldKeys shift{KEY_SHIFT};
                    input::key(KEY_TAB);
                } else if (code < 0) {
                    input::character(-code);
                } else {
                    input::key(code);
                }
                return true;
            });
    }
    std::string open(const std::string& initial, std::vector<int> codes, int* ok) {
        ModalScript script(40);
        keys(script, codes);
        cstring<1024> path(initial.c_str());
        *ok = choose_open_file("Open", path, "Korvo project", ".zrml");
        EXPECT_EQ(file_dialog_window(), nullptr);
        return path.c_str();
    }
    TempDir dir_;
};

TEST_F(FileDialogTest, ChoosesAFileByKeyboard) {
    // Entries: "..", "sub", "alpha.zrml", "beta.zrml" (the filter hides
    // notes.txt); the first one after ".." is selected.
    int ok = 0;
    EXPECT_EQ(open(dir_.path(), {kToEntries, KEY_DOWN, KEY_DOWN, KEY_RETURN}, &ok), dir_.file("beta.zrml"));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(std::string(file_dialog_last_folder()), dir_.path());

    // A typed character jumps to the entry starting with it; Up goes back.
    EXPECT_EQ(open(dir_.path(), {kToEntries, -'b', KEY_UP, KEY_RETURN}, &ok), dir_.file("alpha.zrml"));
}

TEST_F(FileDialogTest, FoldersAndTheLastFolder) {
    int ok = 0;
    // Return on "sub" enters it; there "gamma.zrml" is selected.
    EXPECT_EQ(open(dir_.path(), {KEY_RETURN, KEY_RETURN}, &ok), dir_.file("sub/gamma.zrml"));
    // Without an initial path the dialog opens where the last one ended.
    EXPECT_EQ(open("", {KEY_RETURN}, &ok), dir_.file("sub/gamma.zrml"));
    // Back goes to the parent folder.
    EXPECT_EQ(open("", {kToEntries, KEY_BACK, KEY_END, KEY_RETURN}, &ok), dir_.file("beta.zrml"));
    // An initial file path selects its folder and names the file; the name
    // field is an EDIT.
    ModalScript script(10);
    script.then([] {
        EXPECT_TRUE(window_is_class(window_get_child(file_dialog_window(), 13), TAG_EDIT));
        return true;
    });
    keys(script, {KEY_TAB, KEY_RETURN});
    cstring<1024> path(dir_.file("alpha.zrml").c_str());
    EXPECT_EQ(choose_open_file("Open", path, "Korvo project", ".zrml"), 1);
    EXPECT_EQ(std::string(path.c_str()), dir_.file("alpha.zrml"));
}

// The selected row is the file the name field names, or none: Return takes
// the name (a first row selected beside it was what Return opened).
TEST_F(FileDialogTest, TheSelectedRowIsTheNamedFileOrNone) {
    const struct {
        bool save;
        const char* name;
        const char* selected;  // null: no row
    } cases[] = {{false, "beta.zrml", "beta.zrml"}, {true, "beta.zrml", "beta.zrml"}, {true, "Untitled.zrml", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswers answers;  // the Replace question of a save over beta.zrml
        file_dialog_install();
        answers.message_box(MB_YES);
        std::string selected = "<none>";
        ModalScript script(10);
        script.then([&] {
            ListRow* row = list_get_selected_row(window_get_child(file_dialog_window(), 11));
            selected = row ? list_item_get_text(list_row_get_first_cell(row), nullptr)->c_str() : "<none>";
            return true;
        });
        keys(script, {KEY_RETURN});
        cstring<1024> path(dir_.file(c.name).c_str());
        int ok = c.save ? choose_save_file("Save", path, "Korvo project", ".zrml")
                        : choose_open_file("Open", path, "Korvo project", ".zrml");
        EXPECT_EQ(selected, c.selected ? c.selected : "<none>");
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(std::string(path.c_str()), dir_.file(c.name));
    }
}

// An open dialog starts with the keyboard in the name field and the whole
// name selected: a typed name replaces it and Return opens that file, or
// tells in the status line that it is not there and stays open (typed into
// the entries, each letter would jump to another row and Return open it).
TEST_F(FileDialogTest, OpenTakesATypedNameAndTellsOneNotThere) {
    const struct {
        const char* typed;
        const char* opened;  // null: not there
    } cases[] = {{"alpha.zrml", "alpha.zrml"}, {"sub/gamma.zrml", "sub/gamma.zrml"}, {"nosuch.zrml", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModalScript script(60);
        std::vector<int> codes;
        for (const char* t = c.typed; *t; t++)
            codes.push_back(-*t);
        codes.push_back(KEY_RETURN);
        keys(script, codes);
        std::string status = "<not read>";
        script.then([&] {
            status = window_get_text(window_get_child(file_dialog_window(), 14))->c_str();
            input::key(KEY_ESCAPE);
            return true;
        });
        cstring<1024> path(dir_.file("beta.zrml").c_str());
        EXPECT_EQ(choose_open_file("Open", path, "Korvo project", ".zrml"), c.opened ? 1 : 0);
        EXPECT_EQ(std::string(path.c_str()), c.opened ? dir_.file(c.opened) : dir_.file("beta.zrml"));
        if (!c.opened) {
            EXPECT_EQ(status, std::string(c.typed) + ": no such file");
        }
    }
}

// A folder too long for its label keeps its end, where the folder the
// dialog is in is named, and loses its start behind an ellipsis.
TEST_F(FileDialogTest, ALongFolderLabelLosesItsStart) {
    std::string deep = dir_.path();
    for (int i = 0; i < 8; i++)
        deep += "/folder_of_a_long_path_" + std::to_string(i);
    deep += "/the_last_one";
    std::filesystem::create_directories(deep);
    ModalScript script(10);
    std::string label;
    script.then([&] {
        label = window_get_text(window_get_child(file_dialog_window(), 10))->c_str();
        input::key(KEY_ESCAPE);
        return true;
    });
    cstring<1024> path(deep.c_str());
    EXPECT_EQ(choose_open_file("Open", path, "Korvo project", ".zrml"), 0);
    ASSERT_GT(label.size(), 20u);
    EXPECT_EQ(uint8_t(label[0]), TEXT_ELLIPSIS) << label;
    EXPECT_EQ(label.substr(1), deep.substr(deep.size() - (label.size() - 1)));
}

TEST_F(FileDialogTest, EscapeCancels) {
    int ok = 1;
    EXPECT_EQ(open(dir_.path(), {KEY_DOWN, KEY_ESCAPE}, &ok), dir_.path());
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(std::string(file_dialog_last_folder()), "");
}

TEST_F(FileDialogTest, SaveTypesANameAndAsksBeforeReplacing) {
    ScriptedAnswers answers;  // message boxes; it also empties the dialog hook
    file_dialog_install();
    answers.message_box(MB_NO);
    answers.message_box(MB_YES);
    ModalScript script(60);
    // The keyboard starts in the name field: type "alpha" (exists: the
    // answer No keeps the dialog), Return again (Yes replaces).
    keys(script, {-'a', -'l', -'p', -'h', -'a', KEY_RETURN, KEY_RETURN});
    cstring<1024> path(dir_.path().c_str());
    EXPECT_EQ(choose_save_file("Save", path, "Korvo project", ".zrml"), 1);
    EXPECT_EQ(std::string(path.c_str()), dir_.file("alpha.zrml"));
    ASSERT_EQ(answers.shown.size(), 2u);
    EXPECT_NE(answers.shown[0].second.find("alpha.zrml already exists"), std::string::npos);
}

// A save dialog opens with the keyboard in the name field and the name's
// stem selected: a typed name replaces it and Return saves, asking first
// when the file is there (typed into the entries, "s" would have jumped to
// the folder "sub" and Return opened it).
TEST_F(FileDialogTest, SaveTypesOverTheStartNamesStem) {
    const struct {
        const char* start;
        const char* typed;
        int stem;  // the selection at the start: from 0 to here
        const char* saved;
        bool asked;
    } cases[] = {{"Untitled.zrml", "sub", 8, "sub.zrml", false},
                 {"Untitled.zrml", "beta", 8, "beta.zrml", true},
                 {"Untitled", "mine", 8, "mine.zrml", false},
                 {"my.project.zrml", "sub", 10, "sub.zrml", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " <- " + c.typed);
        ScriptedAnswers answers;
        file_dialog_install();
        answers.message_box(MB_YES);
        ModalScript script(40);
        int caret = -1, anchor = -1;
        bool in_name = false;
        script.then([&] {
            // The desktop's focus moving to the dialog's own native window,
            // reported as a loss and a gain, or as a gain alone: the field
            // keeps the focus and its selection.
            gui_post_event(EVENT_APP_FOCUS, 0, 0);
            gui_post_event(EVENT_APP_FOCUS, 1, 0);
            gui_post_event(EVENT_APP_FOCUS, 1, 0);
            WINDOW* name = window_get_child(file_dialog_window(), 13);
            in_name = window_get_focus() == name;
            caret = edit_get_caret(name);
            anchor = edit_get_anchor(name);
            return true;
        });
        std::vector<int> codes;
        for (const char* t = c.typed; *t; t++)
            codes.push_back(-*t);
        codes.push_back(KEY_RETURN);
        keys(script, codes);
        cstring<1024> path(dir_.file(c.start).c_str());
        EXPECT_EQ(choose_save_file("Save", path, "Korvo project", ".zrml"), 1);
        EXPECT_EQ(std::string(path.c_str()), dir_.file(c.saved));
        EXPECT_TRUE(in_name);
        EXPECT_EQ(caret, c.stem);
        EXPECT_EQ(anchor, 0);
        EXPECT_EQ(answers.shown.size(), c.asked ? 1u : 0u);
    }
}

// A folder entered from its row in a save dialog, by a click and Return or
// by a double-click, hands the keyboard back to the name field with the
// stem selected: typed letters make the name (in the entries they would
// jump between rows), and Return saves that name there, asking nothing.
TEST_F(FileDialogTest, SaveAfterEnteringAFolderTypesIntoTheName) {
    for (bool double_click : {false, true}) {
        SCOPED_TRACE(double_click ? "double-click" : "click and Return");
        ScriptedAnswers answers;
        file_dialog_install();
        ModalScript script(40);
        script.then([&] {
            // The rows: "..", "sub", alpha.zrml, beta.zrml.
            WINDOW* list = window_get_child(file_dialog_window(), 11);
            ListRow* sub = list_row_get_next(list_get_first_row(list));
            int x = window_get_screen_x(list) + 20;
            int y = window_get_screen_y(list) + list_header_height(list) + sub->y - list->scroll_y + 2;
            if (double_click) {
                input::double_click(x, y);
            } else {
                input::click(x, y);
                input::key(KEY_RETURN);
            }
            return true;
        });
        keys(script, {-'i', -'n', -'l', -'i', -'s', -'t', KEY_RETURN});
        cstring<1024> path(dir_.file("Untitled.zrml").c_str());
        EXPECT_EQ(choose_save_file("Save", path, "Korvo project", ".zrml"), 1);
        EXPECT_EQ(std::string(path.c_str()), dir_.file("sub/inlist.zrml"));
        EXPECT_TRUE(answers.shown.empty());
    }
}

TEST_F(FileDialogTest, FolderDialogChoosesTheCurrentFolder) {
    ModalScript script(40);
    // In the folder dialog only folders are listed: "..", "sub".
    keys(script, {KEY_RETURN, KEY_TAB, KEY_RETURN});
    cstring<1024> path(dir_.path().c_str());
    EXPECT_EQ(choose_folder("Folder", path), 1);
    EXPECT_EQ(std::string(path.c_str()), dir_.file("sub"));
}

// The entries are a LIST; a row caption is short, but the path it stands
// for is whole.
TEST_F(FileDialogTest, EntriesAreAListAndADoubleClickChooses) {
    const std::string long_name = std::string(90, 'k') + ".zrml";
    std::ofstream(dir_.file(long_name)) << "x";
    ModalScript script(20);
    std::vector<std::string> captions;
    script.then([&] {
        WINDOW* list = window_get_child(file_dialog_window(), 11);
        EXPECT_TRUE(window_is_class(list, make_tag("_WLS")));
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r))
            captions.push_back(list_item_get_text(list_row_get_first_cell(r), nullptr)->c_str());
        // Double click the last row (the long name).
        ListRow* last = list_get_first_row(list);
        while (list_row_get_next(last))
            last = list_row_get_next(last);
        list_scroll_to_row(list, last);
        input::double_click(window_get_screen_x(list) + 20,
                            window_get_screen_y(list) + list_header_height(list) + last->y - list->scroll_y + 2);
        return true;
    });
    cstring<1024> path(dir_.path().c_str());
    EXPECT_EQ(choose_open_file("Open", path, "Korvo project", ".zrml"), 1);
    EXPECT_EQ(std::string(path.c_str()), dir_.file(long_name));
    ASSERT_EQ(captions.size(), 5u);
    EXPECT_EQ(captions[0], "../");
    EXPECT_EQ(captions[1], "sub/");
    EXPECT_EQ(captions[2], "alpha.zrml");
    EXPECT_EQ(captions[3], "beta.zrml");
    EXPECT_EQ(captions[4].size(), 63u);
    EXPECT_EQ(captions[4].substr(60), "...");
}

// A file name is the system's bytes: a long one that is UTF-8 is cut where a
// character starts, any other (a Windows-1252 name, say) at the room.
TEST_F(FileDialogTest, ALongFileNameIsCutWhereItsCharacterStartsOnlyWhenItIsUtf8) {
    const std::string utf8 = "u" + std::string(58, 'k') + "\xC3\xA9" + std::string(30, 'k') + ".zrml";
    const std::string cp1252 = "v" + std::string(58, 'k') + "\xB0\xB0" + std::string(30, 'k') + ".zrml";
    std::ofstream(dir_.file(utf8)) << "x";
    std::ofstream(dir_.file(cp1252)) << "x";
    ModalScript script(20);
    std::vector<std::string> captions;
    script.then([&] {
        WINDOW* list = window_get_child(file_dialog_window(), 11);
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r))
            captions.push_back(list_item_get_text(list_row_get_first_cell(r), nullptr)->c_str());
        return true;
    });
    keys(script, {KEY_ESCAPE});
    cstring<1024> path(dir_.path().c_str());
    choose_open_file("Open", path, "Korvo project", ".zrml");
    EXPECT_NE(std::find(captions.begin(), captions.end(), utf8.substr(0, 59) + "..."), captions.end());
    EXPECT_NE(std::find(captions.begin(), captions.end(), cp1252.substr(0, 60) + "..."), captions.end());
}

// The LIST selects one row, so a request for several files returns the one
// chosen.
TEST_F(FileDialogTest, SeveralFilesGiveTheOneChosen) {
    ModalScript script(20);
    keys(script, {kToEntries, KEY_END, KEY_RETURN});
    dstring* files = nullptr;
    int count = 0;
    file_dialog_set_last_folder(dir_.path().c_str());
    ASSERT_EQ(choose_open_files("Open", &files, &count, "Korvo project", ".zrml"), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(files[0].c_str()), dir_.file("beta.zrml"));
    delete[] files;
}

TEST_F(FileDialogTest, WithoutAWindowSystemItCancels) {
    DialogRequest rq{DIALOG_OPEN_FILE, 0, "t", "", "", ""};
    EXPECT_FALSE(file_dialog_run(&rq, nullptr));
}

}  // namespace

namespace {

// The places to start from: Home always, a program's own when its folder is
// there; a click opens the folder, whose first entry is then chosen.
TEST_F(FileDialogTest, PlacesOpenHomeAndTheProgramsFolders) {
    TempDir home;
    std::ofstream(home.file("mine.zrml")) << "x";
    ScopedEnv env("HOME", home.path().c_str());
    const FileDialogPlace places[] = {{"Examples", nullptr}, {"Gone", "/no/such/folder"}, {"Examples", ""}};
    std::string sub = dir_.file("sub");
    const FileDialogPlace good[] = {{"Examples", sub.c_str()}, {"Gone", "/no/such/folder"}};
    file_dialog_set_places(places, 3);  // nothing usable
    file_dialog_set_places(good, 2);
    for (const char* place : {"Examples", "Home"}) {
        SCOPED_TRACE(place);
        std::vector<std::string> buttons;
        ModalScript script(40);
        script.then([&] {
            for (WINDOW* c = file_dialog_window()->first; c; c = c->next)
                if (c->klass == window_find_class("BUTTON"))
                    buttons.push_back(window_get_text(c)->c_str());
            WINDOW* b = window_find_child(file_dialog_window(), "BUTTON", place, 0);
            EXPECT_NE(b, nullptr);
            if (b)
                input::click(window_get_screen_x(b) + 5, window_get_screen_y(b) + 5);
            return true;
        });
        keys(script, {KEY_RETURN});
        cstring<1024> path(dir_.path().c_str());
        EXPECT_EQ(choose_open_file("Open", path, "Korvo project", ".zrml"), 1);
        EXPECT_EQ(std::string(path.c_str()),
                  std::string(place) == "Home" ? home.file("mine.zrml") : dir_.file("sub/gamma.zrml"));
        EXPECT_EQ(buttons, (std::vector<std::string>{"Home", "Examples", "Open", "Cancel"}));
    }
    file_dialog_set_places(nullptr, 0);
}

}  // namespace
