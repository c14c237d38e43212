// Korvo Editor on the X display, driven by real input injected through
// XTest: where the keys go after a press on the preview, after the field
// that held them went away, in the PROJECT tree and in the Connection box,
// and the second redo key; and Escape in Korvo Daemon's window without a
// tray. The test link only tells where things are and what the program
// holds. Each test runs on the bare display and under
// openbox when it is installed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/file_bytes.h"

// Last: Xlib's macros clash with the headers before it.
#include "e2e/x_desktop.h"

namespace {

class EditorKeysX11 : public EditorOnX11 {
protected:
    // A click on Ch1, the mixer's first Fader, where it shows.
    void click_ch1() {
        int x = 0, y = 0;
        ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
        hand_.click(x, y);
    }
    // Ch1 clicked, a script added to it (Ctrl+Shift+X, named in the dialog),
    // and `text` typed into the script's body after a click on it; the
    // body's text then.
    std::string type_a_script_for_ch1(const std::string& text) {
        int x = 0, y = 0;
        if (!editor_->centre("find Fader Ch1", &x, &y))
            return "no Ch1";
        hand_.click(x, y);
        await_keyboard();
        hand_.chord({XK_Control_L, XK_Shift_L}, XK_x);
        if (editor_->await_window("find FRAME Create Script") == "none")
            return "no Create Script dialog";
        hand_.type("tick");
        hand_.key(XK_Return);
        if (editor_->await("find FRAME Create Script", [](const std::string& a) { return a == "none"; }) != "none")
            return "the dialog stays open";
        // A new script's body is empty.
        if (editor_->await_window("id scri") == "none" || !editor_->centre("id scri", &x, &y))
            return "no script body";
        hand_.click(x, y);
        await_keyboard();
        hand_.type(text);
        return editor_->await("get scri", [&](const std::string& a) { return a == text; });
    }
    // Where a field found by its tag lies, clicked there; false when none.
    bool click_field(const std::string& tag) {
        int x = 0, y = 0;
        if (!editor_->centre("id " + tag, &x, &y))
            return false;
        hand_.click(x, y);
        return true;
    }
    // The control of that class and name as the program holds it now, once
    // `done` accepts it (a default one when there is none at the ceiling).
    template <class Done>
    Control await_control(const std::string& klass, const std::string& name, Done done) {
        Control found;
        editor_->await("controls", [&](const std::string& a) {
            for (const Control& c : parse_controls(a))
                if (c.klass == klass && c.text == name && done(c)) {
                    found = c;
                    return true;
                }
            return false;
        });
        return found;
    }
    // A click inside the field found by `query` ("id x   ", "find EDIT
    // Title"), right of its text: the caret lands at the text's end.
    bool click_field_end(const std::string& query) {
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(editor_->ask(query).c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4)
            return false;
        hand_.click(x + w - 4, y + h / 2);
        return true;
    }
    // Typed as a user types it: '\b' is BackSpace.
    void keys(const std::string& text) {
        for (char c : text)
            if (c == '\b')
                hand_.key(XK_BackSpace);
            else
                hand_.type(std::string(1, c));
    }
    // Ctrl+S, and the project's saved text once the title says it is saved
    // and the file holds `mark` (what the title cannot tell: a save of a
    // field's typing that was the only change); the text at the ceiling.
    std::string save(const std::string& mark) {
        hand_.key(XK_s, true);
        if (editor_->await_title("Korvo Editor [mixer.zrml]") != "Korvo Editor [mixer.zrml]")
            return "not saved";
        std::string saved;
        editor_->await("frames 1", [&](const std::string&) {
            saved = read_bytes(home_.dir.file("mixer.zrml"));
            return saved.find(mark) != std::string::npos;
        });
        return saved;
    }
    // The line of the saved text that opens the control with that name.
    static std::string element(const std::string& saved, const std::string& klass, const std::string& name) {
        const size_t at = saved.find("<WINDOW class=\"" + klass + "\" text=\"" + name + "\"");
        return at == std::string::npos ? "no " + name : saved.substr(at, saved.find('\n', at) - at);
    }
    // The line of the saved text that holds `mark`, after the element of
    // the control with that name.
    static std::string line_after(const std::string& saved, const std::string& klass, const std::string& name,
                                  const std::string& mark) {
        const size_t start = saved.find("<WINDOW class=\"" + klass + "\" text=\"" + name + "\"");
        const size_t at = start == std::string::npos ? start : saved.find(mark, start);
        if (at == std::string::npos)
            return "no " + mark;
        const size_t begin = saved.rfind('\n', at) + 1;
        return saved.substr(begin, saved.find('\n', at) - begin);
    }
    // MAPPING's MIDI page for Ch1 at that scale: the controller's and the
    // channel's rows whole inside the page's view, and each takes a number.
    void check_mapping_rows(int scale) {
        ASSERT_NO_FATAL_FAILURE(start("mixer.zrml", "", scale));
        int x = 0, y = 0;
        ASSERT_TRUE(editor_->centre("find Fader Ch1", &x, &y));
        hand_.click(x * scale, y * scale);
        ASSERT_EQ(editor_->ask("tab MIDI"), "ok");
        ASSERT_EQ(editor_->await("get v1-1", [](const std::string& a) { return a == "1"; }), "1");
        int px = 0, py = 0, pw = 0, ph = 0;
        ASSERT_EQ(std::sscanf(editor_->ask("find FRAME MIDI").c_str(), "%d %d %d %d", &px, &py, &pw, &ph), 4);
        for (const char* field : {"v1-1", "ch-1"}) {
            SCOPED_TRACE(field);
            int fx = 0, fy = 0, fw = 0, fh = 0;
            ASSERT_EQ(std::sscanf(editor_->ask(std::string("id ") + field).c_str(), "%d %d %d %d", &fx, &fy, &fw, &fh),
                      4);
            EXPECT_GE(fy, py);
            EXPECT_LE(fy + fh, py + ph) << "cut off at the page's bottom";
            hand_.click((fx + fw / 2) * scale, (fy + fh / 2) * scale);
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            hand_.key(XK_a, true);
            hand_.type("3");
            hand_.key(XK_Tab);
            EXPECT_EQ(editor_->await(std::string("get ") + field, [](const std::string& a) { return a == "3"; }), "3");
        }
    }
    // A point of the page that holds Ch1 that no control covers, on screen.
    bool empty_spot(int* x, int* y) {
        const std::vector<Control> all = controls();
        int page = -1;
        for (const Control& c : all)
            if (c.klass == "Fader" && c.text == "Ch1")
                page = c.holder;
        int px = 0, py = 0, w = 0, h = 0;
        if (page < 0 ||
            std::sscanf(editor_->ask("find " + all[size_t(page)].klass + " " + all[size_t(page)].text).c_str(),
                        "%d %d %d %d", &px, &py, &w, &h) != 4)
            return false;
        for (int cy = 8; cy < all[size_t(page)].client_height; cy += 8)
            for (int cx = 8; cx < all[size_t(page)].client_width; cx += 8) {
                bool covered = false;
                for (const Control& c : all)
                    covered |= c.holder == page && cx >= c.x - 4 && cx < c.x + c.width + 4 && cy >= c.y - 4 &&
                               cy < c.y + c.height + 4;
                if (!covered) {
                    *x = px + cx;
                    *y = py + cy;
                    return true;
                }
            }
        return false;
    }
};

// A click on an empty spot of the preview takes the keyboard from the
// script's body: E held over a control plays the preview, with the
// server's auto-repeat, and types nothing into the body.
TEST_P(EditorKeysX11, HoldingEAfterAClickOnThePreviewLeavesTheScriptAlone) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_EQ(type_a_script_for_ch1("x"), "x");
    int x = 0, y = 0;
    ASSERT_TRUE(empty_spot(&x, &y)) << editor_->ask("controls");
    hand_.click(x, y);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    ASSERT_TRUE(editor_->centre("find Fader Ch3", &x, &y));
    hand_.move(x, y);
    hand_.hold(XK_e, true);
    EXPECT_EQ(editor_->await("preview", [](const std::string& a) { return a == "1"; }), "1");
    // Held as long as a user holds it to play: past the repeat's delay.
    ASSERT_EQ(editor_->ask("frames 60"), "ok");
    hand_.hold(XK_e, false);
    EXPECT_EQ(editor_->await("preview", [](const std::string& a) { return a == "0"; }), "0");
    // The page selected emptied the SCRIPT dock; Ch1 selected again shows
    // the body as it was typed.
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    EXPECT_EQ(editor_->await("get scri", [](const std::string& a) { return a == "x"; }), "x");
}

// Selecting the Display empties the SCRIPT dock under the body that held
// the keyboard: Ctrl+S still saves (the title loses its mark, the file
// holds the script).
TEST_P(EditorKeysX11, SaveWorksAfterTheFocusedScriptBodyIsEmptiedAway) {
    ASSERT_NO_FATAL_FAILURE(start_on_copy("mixer.zrml"));
    ASSERT_EQ(type_a_script_for_ch1("x"), "x");
    int x = 0, y = 0;
    ASSERT_TRUE(editor_->centre("find SurfaceLCD Display", &x, &y));
    hand_.click(x, y);
    ASSERT_EQ(editor_->await("id scri", [](const std::string& a) { return a == "none"; }), "none");
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_s, true);
    EXPECT_EQ(editor_->await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
    EXPECT_NE(read_bytes(home_.dir.file("mixer.zrml")).find("tick"), std::string::npos);
}

// Delete on a control's row of the PROJECT tree deletes the control as one
// step; Ctrl+Z brings it back and Ctrl+Shift+Z, beside Ctrl+Y, deletes it
// again.
TEST_P(EditorKeysX11, DeleteInTheTreeThenUndoAndBothRedoKeys) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    const std::string ch1 = editor_->ask("find Fader Ch1");
    const std::string row = editor_->await_window("tree_row Ch1");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(row.c_str(), "%d %d", &x, &y), 2) << row;
    hand_.click(x, y);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    auto gone = [](const std::string& a) { return a == "none"; };
    auto back = [&](const std::string& a) { return a == ch1; };
    hand_.key(XK_Delete);
    ASSERT_EQ(editor_->await("find Fader Ch1", gone), "none") << "Delete in the tree deleted nothing";
    hand_.key(XK_z, true);
    ASSERT_EQ(editor_->await("find Fader Ch1", back), ch1) << "one undo does not bring Ch1 back";
    hand_.chord({XK_Control_L, XK_Shift_L}, XK_z);
    EXPECT_EQ(editor_->await("find Fader Ch1", gone), "none") << "Ctrl+Shift+Z did not redo";
    hand_.key(XK_z, true);
    ASSERT_EQ(editor_->await("find Fader Ch1", back), ch1);
    hand_.key(XK_y, true);
    EXPECT_EQ(editor_->await("find Fader Ch1", gone), "none") << "Ctrl+Y did not redo";
}

// Escape closes the Connection box (Alt+C), as every other box.
TEST_P(EditorKeysX11, EscapeClosesTheConnectionBox) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.chord({XK_Alt_L}, XK_c);
    ASSERT_NE(editor_->await_window("find FRAME Connection"), "none");
    hand_.key(XK_Escape);
    EXPECT_EQ(editor_->await("find FRAME Connection", [](const std::string& a) { return a == "none"; }), "none");
}

// A committed field edit leaves the keyboard where the user put it: Tab on
// the next field, Return in the field, a click in another field there. The
// key after it (Delete, BackSpace) edits that field and deletes no control,
// and what is typed there is what that field then holds.
TEST_P(EditorKeysX11, AFieldCommittedKeepsTheKeyboardInTheFields) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    enum Leave { kTab, kReturn, kClick };
    const struct {
        const char* field;
        const char* typed;
        Leave leave;
        const char* next;  // the field that then holds the keyboard
        KeySym key;        // pressed there before its text is replaced
        const char* retyped;
    } cases[] = {
        {"x   ", "40", kTab, "widt", XK_Delete, "50"},
        {"y   ", "130", kReturn, "y   ", XK_Delete, "131"},
        {"x   ", "41", kClick, "heig", XK_BackSpace, "300"},
        {"text", "left", kReturn, "text", XK_BackSpace, "main"},
        // MAPPING's controller of Ch1's value, then its channel.
        {"v1-1", "5", kClick, "ch-1", XK_Delete, "2"},
        {"v1-1", "6", kReturn, "v1-1", XK_Delete, "7"},
    };
    std::string name = "Ch1";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " left by " +
                     (c.leave == kTab      ? "Tab"
                      : c.leave == kReturn ? "Return"
                                           : "a click") +
                     " for " + c.next);
        int x = 0, y = 0;
        ASSERT_NE(editor_->await_window("find Fader " + name), "none");
        ASSERT_TRUE(editor_->centre("find Fader " + name, &x, &y));
        hand_.click(x, y);
        ASSERT_NE(editor_->await_window("id x   "), "none");
        // MAPPING shows its MIDI page (as a click on its tab).
        ASSERT_EQ(editor_->ask("tab MIDI"), "ok");
        ASSERT_TRUE(click_field(c.field));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(XK_a, true);
        hand_.type(c.typed);
        ASSERT_EQ(editor_->await("get " + std::string(c.field), [&](const std::string& a) { return a == c.typed; }),
                  c.typed);
        if (c.leave == kTab)
            hand_.key(XK_Tab);
        else if (c.leave == kReturn)
            hand_.key(XK_Return);
        else
            ASSERT_TRUE(click_field(c.next));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(c.key);
        hand_.key(XK_a, true);
        hand_.type(c.retyped);
        // Typed, not yet committed: the field shows it.
        EXPECT_EQ(editor_->await("get " + std::string(c.next), [&](const std::string& a) { return a == c.retyped; }),
                  c.retyped);
        hand_.key(XK_Tab);
        const std::string first = c.field == std::string(c.next) ? c.retyped : c.typed;
        EXPECT_EQ(editor_->await("get " + std::string(c.field), [&](const std::string& a) { return a == first; }),
                  first);
        if (std::string(c.field) == "text")
            name = first;
    }
    // Every edit reached Ch1, renamed, and nothing was deleted.
    const Control ch1 = await_control(
        "Fader", name, [](const Control& c) { return c.x == 41 && c.y == 131 && c.width == 50 && c.height == 300; });
    EXPECT_EQ(ch1.x, 41);
    EXPECT_EQ(ch1.y, 131);
    EXPECT_EQ(ch1.width, 50);
    EXPECT_EQ(ch1.height, 300);
    EXPECT_EQ(editor_->ask("count Fader"), "9");
}

// What is typed into a field the keyboard reached replaces its whole text
// after Tab, Shift+Tab and Return, and goes in where a click put the caret:
// no Ctrl+A, and the saved file holds what was typed. Each case clicks a
// control, clicks at the end of a field's text, types there, moves on as
// the case says and types again, then commits with Return.
TEST_P(EditorKeysX11, TypingOverAFieldSavesWhatWasTyped) {
    ASSERT_NO_FATAL_FAILURE(start_on_copy("mixer.zrml"));
    enum Reach { kTab, kShiftTab, kReturn, kClick };
    const struct {
        const char* select;  // clicked ("Fader Ch1"); Shift held for the second of two
        const char* also;    // shift-clicked besides, or ""
        const char* page;    // the MAPPING page shown, or ""
        const char* tick;    // a check box clicked first, or ""
        const char* from;    // the field clicked at its end
        const char* typed;
        Reach reach;
        const char* to;  // the field then holding the keyboard (clicked at its end for kClick)
        const char* retyped;
        const char* shown;  // what `to` then shows
    } cases[] = {
        {"Fader Ch1", "", "", "", "id x   ", "\b\b40", kTab, "id widt", "55", "55"},
        {"Fader Ch1", "", "", "", "id widt", "\b\b56", kTab, "id y   ", "130", "130"},
        {"Fader Ch1", "", "", "", "id heig", "\b\b\b310", kShiftTab, "id y   ", "131", "131"},
        {"Fader Ch1", "", "", "", "id y   ", "\b\b", kReturn, "id y   ", "125", "125"},
        {"Fader Ch1", "", "", "", "id x   ", "\b\b41", kClick, "id heig", "\b7", "317"},
        {"Fader Ch1", "", "", "", "id quni", "hz", kReturn, "id quni", "db", "db"},
        {"Fader Ch1", "", "MIDI", "", "id v1-1", "\b5", kClick, "id ch-1", "\b2", "2"},
        {"Fader Ch1", "", "MIDI", "", "id v1-2", "\b6", kReturn, "id v1-2", "7", "7"},
        {"Fader Ch1", "", "OSC", "id scal", "id sca1", "\b\b\b\b2", kReturn, "id sca1", "1", "1"},
        {"Fader Ch1", "", "OSC", "", "id sca2", "\b\b\b\b60", kClick, "id sca1", "5", "15"},
        {"Fader Ch1", "", "", "", "id text", "\b\b\bvol", kReturn, "id text", "main", "main"},
        {"Text Title", "", "", "", "find EDIT Eight-channel mixer", "x", kReturn, "find EDIT Eight-channel mixerx",
         "mix", "mix"},
        {"Fader Ch2", "Fader Ch3", "", "", "id y   ", "\b\b\b200", kTab, "id heig", "250", "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.select) + ": " + c.from + " to " + c.to);
        int x = 0, y = 0;
        ASSERT_NE(editor_->await_window(std::string("find ") + c.select), "none");
        ASSERT_TRUE(editor_->centre(std::string("find ") + c.select, &x, &y));
        hand_.click(x, y);
        if (*c.also) {
            // Shift goes down and up after the clicks have gone on (a
            // window manager may hold a click until it has focused the
            // window, while keys go on at once).
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            ASSERT_TRUE(editor_->centre(std::string("find ") + c.also, &x, &y));
            hand_.hold(XK_Shift_L, true);
            hand_.click(x, y);
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            hand_.hold(XK_Shift_L, false);
            ASSERT_EQ(editor_->await("get type", [](const std::string& a) { return a == "2 Objects"; }), "2 Objects");
        }
        if (*c.page) {
            ASSERT_EQ(editor_->ask(std::string("tab ") + c.page), "ok");
            // Laid out in front before a place on it is asked.
            ASSERT_EQ(editor_->ask("frames 1"), "ok");
        }
        if (*c.tick) {
            ASSERT_TRUE(editor_->centre(c.tick, &x, &y));
            hand_.click(x, y);
        }
        ASSERT_NE(editor_->await_window(c.from), "none");
        ASSERT_TRUE(click_field_end(c.from));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        keys(c.typed);
        if (c.reach == kTab)
            hand_.key(XK_Tab);
        else if (c.reach == kShiftTab)
            hand_.key(XK_Tab, false, true);
        else if (c.reach == kReturn)
            hand_.key(XK_Return);
        else
            ASSERT_TRUE(click_field_end(c.to));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        keys(c.retyped);
        hand_.key(XK_Return);
        // Every later case starts from what this one left.
        const std::string shown = std::string("find EDIT ") + c.shown;
        ASSERT_NE(editor_->await_window(shown), "none")
            << c.to << " shows "
            << (std::string(c.to).rfind("id ", 0) == 0 ? editor_->ask("get " + std::string(c.to + 3)) : "");
    }
    const std::string saved = save(R"(content="mix")");
    EXPECT_NE(element(saved, "Fader", "main").find(R"(x="41" y="125" width="56" height="317")"), std::string::npos)
        << element(saved, "Fader", "main");
    EXPECT_NE(line_after(saved, "Fader", "main", "unit=").find(R"(unit="db")"), std::string::npos)
        << element(saved, "Fader", "main");
    EXPECT_NE(line_after(saved, "Fader", "main", "midi_message").find(R"(midi_message="0xB1,0xB1,5,7")"),
              std::string::npos)
        << line_after(saved, "Fader", "main", "midi_message");
    EXPECT_NE(line_after(saved, "Fader", "main", "osc_scale").find(R"(osc_scale="15.000000,60.000000")"),
              std::string::npos)
        << line_after(saved, "Fader", "main", "osc_scale");
    EXPECT_NE(element(saved, "Text", "Title").find(R"(content="mix")"), std::string::npos)
        << element(saved, "Text", "Title");
    for (const char* name : {"Ch2", "Ch3"})
        EXPECT_NE(element(saved, "Fader", name).find(R"(y="200" width="48" height="250")"), std::string::npos)
            << element(saved, "Fader", name);
}

// Undo and Redo from a field: Ctrl+Z takes back the typing not yet
// committed first, then the edits (the field shows the value that comes
// back); Ctrl+Y and Ctrl+Shift+Z redo; Ctrl+Shift+X still makes a script.
TEST_P(EditorKeysX11, UndoAndRedoFromAField) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_NE(editor_->await_window("id y   "), "none");
    ASSERT_TRUE(click_field_end("id y   "));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    auto y_is = [&](int want) {
        return await_control("Fader", "Ch1", [&](const Control& c) { return c.y == want; }).y;
    };
    auto shows = [&](const std::string& want) {
        return editor_->await("get y   ", [&](const std::string& a) { return a == want; });
    };
    keys("\b\b\b130");
    hand_.key(XK_Return);
    ASSERT_EQ(y_is(130), 130);
    keys("7");
    ASSERT_EQ(shows("7"), "7");
    hand_.key(XK_z, true);
    EXPECT_EQ(shows("130"), "130") << "Ctrl+Z did not take the typing back";
    hand_.key(XK_z, true);
    EXPECT_EQ(y_is(124), 124) << "Ctrl+Z did not undo the edit";
    EXPECT_EQ(shows("124"), "124");
    hand_.key(XK_y, true);
    EXPECT_EQ(y_is(130), 130) << "Ctrl+Y did not redo";
    EXPECT_EQ(shows("130"), "130");
    hand_.key(XK_z, true);
    EXPECT_EQ(y_is(124), 124);
    hand_.chord({XK_Control_L, XK_Shift_L}, XK_z);
    EXPECT_EQ(y_is(130), 130) << "Ctrl+Shift+Z did not redo";
    // X 40, Tab: W holds the keyboard with nothing typed; Ctrl+Z undoes X.
    ASSERT_TRUE(click_field_end("id x   "));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    keys("\b\b40");
    hand_.key(XK_Tab);
    ASSERT_EQ(await_control("Fader", "Ch1", [](const Control& c) { return c.x == 40; }).x, 40);
    hand_.key(XK_z, true);
    EXPECT_EQ(await_control("Fader", "Ch1", [](const Control& c) { return c.x == 30; }).x, 30);
    EXPECT_EQ(editor_->await("get x   ", [](const std::string& a) { return a == "30"; }), "30");
    // The keyboard still in W: Ctrl+Shift+X reaches the editor.
    hand_.chord({XK_Control_L, XK_Shift_L}, XK_x);
    EXPECT_NE(editor_->await_window("find FRAME Create Script"), "none");
    hand_.key(XK_Escape);
    EXPECT_EQ(editor_->await("find FRAME Create Script", [](const std::string& a) { return a == "none"; }), "none");
}

// Escape in a field takes back what was typed and keeps the keyboard
// there: the Delete after it edits the field and deletes no control, and
// what is then typed is what the field commits.
TEST_P(EditorKeysX11, EscapeInAFieldTakesTheTypingBack) {
    ASSERT_NO_FATAL_FAILURE(start_on_copy("mixer.zrml"));
    const struct {
        const char* page;
        const char* field;
        const char* typed;
        const char* committed;  // shown after Escape
        const char* retyped;    // after Escape and Delete
    } cases[] = {
        {"", "x   ", "\b\b44", "30", "35"},
        {"", "quni", "hz", "", "db"},
        {"MIDI", "v1-1", "\b9", "1", "4"},
        {"", "text", "\b\b\bvol", "Ch1", "main"},
    };
    std::string name = "Ch1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        int x = 0, y = 0;
        ASSERT_TRUE(editor_->centre("find Fader " + name, &x, &y));
        hand_.click(x, y);
        if (*c.page) {
            ASSERT_EQ(editor_->ask(std::string("tab ") + c.page), "ok");
        }
        ASSERT_NE(editor_->await_window("id " + std::string(c.field)), "none");
        ASSERT_TRUE(click_field_end("id " + std::string(c.field)));
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        keys(c.typed);
        hand_.key(XK_Escape);
        EXPECT_EQ(editor_->await("get " + std::string(c.field), [&](const std::string& a) { return a == c.committed; }),
                  c.committed);
        hand_.key(XK_Delete);
        keys(c.retyped);
        hand_.key(XK_Return);
        EXPECT_EQ(editor_->await("get " + std::string(c.field), [&](const std::string& a) { return a == c.retyped; }),
                  c.retyped);
        EXPECT_EQ(editor_->ask("count Fader"), "9");
        if (std::string(c.field) == "text")
            name = c.retyped;
    }
    const std::string saved = save(R"(text="main")");
    EXPECT_NE(element(saved, "Fader", "main").find(R"(x="35")"), std::string::npos) << element(saved, "Fader", "main");
    EXPECT_NE(line_after(saved, "Fader", "main", "unit=").find(R"(unit="db")"), std::string::npos);
    EXPECT_NE(line_after(saved, "Fader", "main", "midi_message").find(R"(,4,)"), std::string::npos)
        << line_after(saved, "Fader", "main", "midi_message");
}

// Ctrl+S while typing in a field saves what was typed and leaves the
// keyboard in that field, its caret where it was: typed on, the field
// takes the keys, and the next save holds them.
TEST_P(EditorKeysX11, SaveFromAFieldKeepsTheKeyboardThere) {
    ASSERT_NO_FATAL_FAILURE(start_on_copy("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_NE(editor_->await_window("id quni"), "none");
    ASSERT_TRUE(click_field_end("id quni"));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    keys("hz");
    std::string saved = save(R"(unit="hz")");
    EXPECT_NE(line_after(saved, "Fader", "Ch1", "unit=").find(R"(unit="hz")"), std::string::npos);
    keys("\bb");
    hand_.key(XK_Return);
    ASSERT_EQ(editor_->await("get quni", [](const std::string& a) { return a == "hb"; }), "hb");
    saved = save(R"(unit="hb")");
    EXPECT_NE(line_after(saved, "Fader", "Ch1", "unit=").find(R"(unit="hb")"), std::string::npos);
    EXPECT_EQ(editor_->ask("get text"), "Ch1");
    EXPECT_EQ(editor_->ask("count Fader"), "9");
}

// Delete and BackSpace with the keyboard beside the fields (a press on the
// "X:" label) delete no control: only the preview and the tree delete.
TEST_P(EditorKeysX11, DeleteBesideTheFieldsDeletesNoControl) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_NE(editor_->await_window("id x   "), "none");
    ASSERT_TRUE(click_field("x   "));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    int fx = 0, fy = 0, fw = 0, fh = 0;
    ASSERT_EQ(std::sscanf(editor_->ask("find STATIC X:").c_str(), "%d %d %d %d", &fx, &fy, &fw, &fh), 4);
    hand_.click(fx + fw / 2, fy + fh / 2);
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_Delete);
    hand_.key(XK_BackSpace);
    // Then an edit the user sees land: Ch1 is still there to take it.
    ASSERT_TRUE(click_field("x   "));
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_a, true);
    hand_.type("44");
    hand_.key(XK_Tab);
    EXPECT_EQ(await_control("Fader", "Ch1", [](const Control& c) { return c.x == 44; }).x, 44);
    EXPECT_EQ(editor_->ask("count Fader"), "9");
}

// A click on the empty page selects the page, and empties MAPPING and
// SCRIPT as selecting its tree row does: no field there is left to edit
// the control selected before.
TEST_P(EditorKeysX11, AClickOnTheEmptyPageEmptiesTheDocks) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_EQ(type_a_script_for_ch1("x"), "x");
    ASSERT_EQ(editor_->ask("tab MIDI"), "ok");
    // Ch1 selected: its value in MAPPING (controller 1), its script in SCRIPT.
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_EQ(editor_->await("get v1-1", [](const std::string& a) { return a == "1"; }), "1");
    ASSERT_EQ(editor_->await("get scri", [](const std::string& a) { return a == "x"; }), "x");
    int x = 0, y = 0;
    ASSERT_TRUE(empty_spot(&x, &y)) << editor_->ask("controls");
    hand_.click(x, y);
    EXPECT_EQ(editor_->await("get parm", [](const std::string& a) { return a.empty(); }), "");
    auto emptied = [](const std::string& a) { return a.empty() || a == "none"; };
    const std::string controller = editor_->await("get v1-1", emptied);
    EXPECT_TRUE(emptied(controller)) << controller;
    EXPECT_EQ(editor_->await("id scri", [](const std::string& a) { return a == "none"; }), "none");
}

// Ctrl+S leaves the keyboard on the selected control: the arrow keys move
// it after the save as before.
TEST_P(EditorKeysX11, ArrowKeysMoveTheSelectionAfterASave) {
    ASSERT_NO_FATAL_FAILURE(start_on_copy("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_Right);
    ASSERT_EQ(await_control("Fader", "Ch1", [](const Control& c) { return c.x == 31; }).x, 31);
    hand_.key(XK_s, true);
    ASSERT_EQ(editor_->await_title("Korvo Editor [mixer.zrml]"), "Korvo Editor [mixer.zrml]");
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_Right);
    hand_.key(XK_Down);
    const Control ch1 = await_control("Fader", "Ch1", [](const Control& c) { return c.x == 32 && c.y == 125; });
    EXPECT_EQ(ch1.x, 32);
    EXPECT_EQ(ch1.y, 125);
}

// Each box gives the keyboard back as it closes (Escape) to the window
// that held it before: the selected control, where Right moves it, or the X
// field, where BackSpace edits the text and deletes no control (from the
// boxes whose keys a field passes on). Once the project is modified, Open
// asks about saving first: that box, cancelled.
TEST_P(EditorKeysX11, EachBoxGivesTheKeyboardBackAsItCloses) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    const struct {
        const char* title;
        std::vector<KeySym> held;
        KeySym key;
        bool from_field;
    } boxes[] = {
        {"Open Project", {XK_Control_L}, XK_o, true},
        {"Connection", {XK_Alt_L}, XK_c, false},
        {"Settings", {XK_Alt_L}, XK_s, false},
        {"Create Script", {XK_Control_L, XK_Shift_L}, XK_x, false},
        {"Create Interface", {XK_Control_L, XK_Shift_L}, XK_i, true},
    };
    int ch1_x = 30;
    for (const auto& box : boxes)
        for (int round = 0; round < (box.from_field ? 2 : 1); round++) {
            const bool from_field = round == 1;
            SCOPED_TRACE(std::string(box.title) + (from_field ? " from the X field" : " from Ch1"));
            ASSERT_NO_FATAL_FAILURE(click_ch1());
            ASSERT_NE(editor_->await_window("id x   "), "none");
            if (from_field) {
                ASSERT_TRUE(click_field("x   "));
            }
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            // A box adds frames (its own, and the pages some hold).
            const std::string frames = editor_->ask("count FRAME");
            auto more = [&](const std::string& a) { return std::atoi(a.c_str()) > std::atoi(frames.c_str()); };
            hand_.chord(box.held, box.key);
            ASSERT_TRUE(more(editor_->await("count FRAME", more))) << "no box; " << editor_->ask("tops");
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            hand_.key(XK_Escape);
            ASSERT_EQ(editor_->await("count FRAME", [&](const std::string& a) { return a == frames; }), frames)
                << "the box stays";
            ASSERT_NO_FATAL_FAILURE(await_keyboard());
            if (!from_field) {
                hand_.key(XK_Right);
                ch1_x++;
                ASSERT_EQ(await_control("Fader", "Ch1", [&](const Control& c) { return c.x == ch1_x; }).x, ch1_x)
                    << "Right did not move Ch1";
                continue;
            }
            const std::string before = std::to_string(ch1_x);
            hand_.key(XK_BackSpace);
            EXPECT_NE(editor_->await("get x   ", [&](const std::string& a) { return a != before; }), before)
                << "BackSpace did not reach the field";
            EXPECT_EQ(editor_->ask("count Fader"), "9");
            // The field as it was, for the next box.
            hand_.key(XK_a, true);
            hand_.type(before);
            hand_.key(XK_Tab);
        }
    EXPECT_EQ(editor_->ask("count Fader"), "9");
}

// A page made in the Create Interface box is selected and shown as the box
// closes, Ch1's page hidden: the keyboard waits on the preview, where a key
// typed and BackSpace delete nothing.
TEST_P(EditorKeysX11, KeysAfterCreatingAnInterfaceDeleteNothing) {
    ASSERT_NO_FATAL_FAILURE(start("mixer.zrml"));
    ASSERT_NO_FATAL_FAILURE(click_ch1());
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.chord({XK_Control_L, XK_Shift_L}, XK_i);
    ASSERT_NE(editor_->await_window("find FRAME Create Interface"), "none");
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.key(XK_p, false, true);
    hand_.type("2");
    hand_.key(XK_Return);
    ASSERT_EQ(editor_->await("find FRAME Create Interface", [](const std::string& a) { return a == "none"; }), "none");
    const std::string page = editor_->await_window("tree_row P2");
    ASSERT_NE(page, "none");
    ASSERT_NO_FATAL_FAILURE(await_keyboard());
    hand_.type("5");
    hand_.key(XK_BackSpace);
    ASSERT_EQ(editor_->ask("frames 10"), "ok");
    EXPECT_NE(editor_->ask("tree_row P2"), "none") << "the new page was deleted";
    bool ch1 = false;
    for (const Control& c : controls())
        ch1 |= c.klass == "Fader" && c.text == "Ch1";
    EXPECT_TRUE(ch1) << "Ch1 was deleted";
}

// At 1x and 2x MAPPING's MIDI page shows whole, without a scroll, every
// row a mapping is made in, down to Channel; a number typed into the
// controller and the channel lands there.
TEST_P(EditorKeysX11, MappingShowsTheRowsOfAMappingAt1x) { check_mapping_rows(1); }
TEST_P(EditorKeysX11, MappingShowsTheRowsOfAMappingAt2x) { check_mapping_rows(2); }

INSTANTIATE_TEST_SUITE_P(Desktop, EditorKeysX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

// Korvo Daemon on the same display, where no tray manager runs: its settings
// window is all there is of it.
class DaemonKeysX11 : public EditorOnX11 {
protected:
    void start_daemon() {
        editor_ = std::make_unique<EditorProcess>(
            home_, std::vector<std::string>{}, true,
            std::vector<std::pair<std::string, std::string>>{{"KORVO_HEADLESS", "0"},
                                                             {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}},
            "", "", KORVO_DAEMON_PATH);
        ASSERT_TRUE(editor_->linked());
        ASSERT_EQ(editor_->await_title("Korvo Daemon"), "Korvo Daemon");
        // The pointer over the window: on the bare display the keys go to
        // the window under it.
        int x = 0, y = 0;
        ASSERT_TRUE(editor_->centre("text Korvo Daemon", &x, &y));
        hand_.move(x, y);
    }
    bool runs() { return editor_->wait(std::chrono::milliseconds(0)) == -1; }
};

// Escape in the window asks before the daemon quits, and the MIDI sharing
// goes on when the answer is No (before, Escape ended the program without
// a word); Yes quits it.
TEST_P(DaemonKeysX11, EscapeWithoutATrayAsksBeforeQuitting) {
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "Yes" : "No");
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(XK_Escape);
        ASSERT_EQ(await_tops(2), 2) << "no question; running: " << runs();
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(quit ? XK_y : XK_n);
        if (quit)
            break;
        EXPECT_EQ(await_tops(1), 1);
        EXPECT_EQ(editor_->title(), "Korvo Daemon");
        EXPECT_TRUE(runs());
    }
    EXPECT_EQ(editor_->wait(kProgramLimit), 0);
}

// Without a window manager the window draws its own title bar: its close
// box asks each time, after a first No as before it.
TEST_P(DaemonKeysX11, TheTitleBarsCloseBoxAsksEveryTime) {
    if (GetParam())
        GTEST_SKIP() << "the window manager draws the title bar";
    ASSERT_NO_FATAL_FAILURE(start_daemon());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(editor_->ask("text Korvo Daemon").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
    for (bool quit : {false, false, true}) {
        SCOPED_TRACE(quit ? "Yes" : "No");
        // The close box: the title bar's first icon, at its left end.
        hand_.move(x + 5, y + 20);
        ASSERT_EQ(editor_->ask("frames 2"), "ok");
        hand_.click(x + 11, y + 9);
        ASSERT_EQ(await_tops(2), 2) << "no question; running: " << runs();
        ASSERT_NO_FATAL_FAILURE(await_keyboard());
        hand_.key(quit ? XK_y : XK_n);
        if (quit)
            break;
        EXPECT_EQ(await_tops(1), 1);
        EXPECT_TRUE(runs());
    }
    EXPECT_EQ(editor_->wait(kProgramLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, DaemonKeysX11, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "openbox" : "no_window_manager";
                         });

}  // namespace
