// The SCRIPT frame: what it shows for a script or a variable, the commands
// its fields and lists make, the MIDI range rules and the live colouring.

#include "editor_plugin/script_dock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dock_fixture.h"
#include "editor/edit_command.h"
#include "editor/script_colours.h"
#include "foundation/os/settings_dialogs.h"
#include "platform/font/font.h"
#include "platform/shell/keycode.h"
#include "platform/theme.h"
#include "runtime/script_item.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/widgets.h"

namespace {

class ScriptDockTest : public DockTest {
protected:
    void SetUp() override {
        DockTest::SetUp();
        frame = make_frame("SCRIPT", script_frame_proc);
        fader = make("Fader", "F", 10, 10, 40, 200);
        ASSERT_NE(fader, nullptr);
    }
    SCRIPT* add_script(WINDOW* object, const std::string& attributes) {
        add_item(object, "<SCRIPT name=\"s\" " + attributes + "/>");
        return script(object, "s");
    }
    WINDOW* frame = nullptr;
    WINDOW* fader = nullptr;
};

TEST_F(ScriptDockTest, BuiltHiddenAndDisabledAndInstallsItsRefreshers) {
    EXPECT_EQ(dock_panels().script_frame, frame);
    EXPECT_EQ(dock_panels().script, refresh_script_panel);
    EXPECT_NE(dock_panels().expression, nullptr);
    int children = 0;
    for (WINDOW* c = frame->first; c; c = c->next, children++) {
        EXPECT_FALSE(window_is_visible(c)) << window_get_id(c);
        EXPECT_FALSE(window_is_enabled(c)) << window_get_id(c);
    }
    EXPECT_EQ(children, 21);  // the table's 20 and the compile error line
    EXPECT_EQ(frame->layout.min_width, 40);
    // Made as short as it goes, the dock still shows three lines of a body.
    WINDOW* body = ctl(frame, "scri");
    window_set_size(frame, 400, 0);
    EXPECT_EQ(window_get_height(frame), frame->layout.min_height);
    EXPECT_GE(window_get_height(body), 3 * font_line_height(widget_font(body)) + 8);
    // The MIDI message list leaves out 0xF7 and keeps the status as key.
    WINDOW* midm = ctl(frame, "midm");
    EXPECT_EQ(combo_find_item(midm, 0xF7), nullptr);
    ASSERT_NE(combo_find_item(midm, 0x90), nullptr);
    EXPECT_EQ(std::string(combo_item_get_text(combo_find_item(midm, 0x90))->c_str()).rfind("90 - ", 0), 0u);
    EXPECT_STREQ(combo_item_get_text(combo_find_item(ctl(frame, "clod"), 12))->c_str(), "On 1/12-Note");
}

TEST_F(ScriptDockTest, LeavingAFieldMakesOneCommandAndAnUnchangedFieldNone) {
    SCRIPT* s = add_script(fader, "script=\"x=1;\" trigger_type=\"1\"");
    ASSERT_NE(s, nullptr);
    select_script(s);
    WINDOW* body = ctl(frame, "scri");
    ASSERT_TRUE(window_is_visible(body));
    EXPECT_STREQ(window_get_text(body)->c_str(), "x=1;");
    EXPECT_STREQ(window_get_text(ctl(frame, "prot"))->c_str(), "s()");

    type_into(body, "x=1;", frame);
    EXPECT_EQ(commands(), 0);
    type_into(body, "x=2;", frame);
    EXPECT_EQ(commands(), 1);
    EXPECT_EQ(last_label(), "Edit Script");
    EXPECT_STREQ(s->body.c_str(), "x=2;");

    // The expression field takes the text without blanks and tabs.
    add_item(fader, "<VARIABLE name=\"v=1\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    select_variable(v);
    WINDOW* text = ctl(frame, "text");
    EXPECT_TRUE(window_is_visible(text));
    EXPECT_FALSE(window_is_visible(body));
    EXPECT_STREQ(window_get_text(text)->c_str(), "1");
    type_into(text, "  1", frame);
    EXPECT_EQ(commands(), 1);
    type_into(text, " \t2+\t3", frame);
    EXPECT_EQ(commands(), 2);
    EXPECT_EQ(last_label(), "Edit Expression");
    EXPECT_STREQ(v->expression.c_str(), "2+3");
}

TEST_F(ScriptDockTest, TypingColoursAtOnceAndAnInvalidTextIsStillWritten) {
    add_item(fader, "<VARIABLE name=\"v=1\"/>");
    VARIABLE* v = variable(fader, "v");
    select_variable(v);
    WINDOW* text = ctl(frame, "text");
    const ScriptColours& c = script_colours();
    EXPECT_EQ(window_get_text_colour(text), c.colour[SC_NUMERICAL]);  // "1" is a constant
    window_set_focus(text);
    edit_set_selection(text, 0, 1);
    edit_insert_text(text, "F.x +");
    EXPECT_EQ(window_get_text_colour(text), c.colour[SC_INVALID]);
    edit_insert_text(text, " 1");
    EXPECT_EQ(window_get_text_colour(text), 0u);
    edit_insert_text(text, ")");
    window_set_focus(frame);
    EXPECT_EQ(commands(), 1);
    EXPECT_STREQ(v->expression.c_str(), "F.x+1)");  // as the runtime stores it

    // A script body gets one run per token, comments in their colour.
    SCRIPT* s = add_script(fader, "script=\"x=1;\"");
    select_script(s);
    WINDOW* body = ctl(frame, "scri");
    window_set_focus(body);
    edit_set_selection(body, 0, 4);
    edit_insert_text(body, "y = 2; // two");
    std::vector<std::pair<int, uint32_t>> runs;
    for (EditRun* r = edit_of(body)->runs.first; r; r = r->next)
        runs.emplace_back(r->start, r->colour);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front(), (std::pair<int, uint32_t>{0, c.colour[SC_IDENTIFIER]}));
    EXPECT_EQ(runs.back(), (std::pair<int, uint32_t>{7, c.colour[SC_COMMENT]}));
}

// A body that does not compile says why and where beside the prototype, as
// soon as the script is selected and while it is typed; one that compiles
// (or another script) shows nothing there.
TEST_F(ScriptDockTest, ABodyThatDoesNotCompileShowsTheMessageAndWhere) {
    SCRIPT* bad = add_script(fader, "script=\"x = 1;\nx = (2;\"");
    ASSERT_NE(bad, nullptr);
    ASSERT_FALSE(bad->script_symbol.body.IsOk());
    add_item(fader, "<SCRIPT name=\"good\" script=\"x = 1;\"/>");
    SCRIPT* good = script(fader, "good");
    ASSERT_NE(good, nullptr);
    WINDOW* error = ctl(frame, "serr");
    ASSERT_NE(error, nullptr);

    select_script(bad);
    EXPECT_TRUE(window_is_visible(error));
    std::string message = window_get_text(error)->c_str();
    // The compiler stops at the start of the statement it cannot read.
    EXPECT_EQ(message.rfind("Line 2, column 1: Expected token", 0), 0u) << message;
    EXPECT_EQ(message.find('\t'), std::string::npos) << message;
    EXPECT_EQ(window_get_text_colour(error), theme::kErrorText);  // reads on the dock's grey

    select_script(good);
    EXPECT_FALSE(window_is_visible(error));

    // Typing: a mistake on the first line shows at once, its mend hides it.
    WINDOW* body = ctl(frame, "scri");
    window_set_focus(body);
    edit_set_selection(body, 0, int(window_get_text(body)->length));
    edit_insert_text(body, "x = 1; # 2");
    EXPECT_TRUE(window_is_visible(error));
    EXPECT_STREQ(window_get_text(error)->c_str(), "Line 1, column 8: Error: Unexpected character '#'");
    edit_set_selection(body, 0, int(window_get_text(body)->length));
    edit_insert_text(body, "x = 1;");
    EXPECT_FALSE(window_is_visible(error));

    select_script(nullptr);
    EXPECT_FALSE(window_is_visible(error));
}

// An "On MIDI" script's values and channels sit beside its message and
// target where the dock is wide enough; in a narrower dock (the preview's
// column at 2x) they take a line of their own under them, inside the dock,
// and the body moves below, still three lines high at the least.
TEST_F(ScriptDockTest, MidiNumbersTakeALineOfTheirOwnInANarrowDock) {
    SCRIPT* s = add_script(fader, "trigger_type=\"3\" midi_message=\"0x91,0x92,10,20\"");
    ASSERT_NE(s, nullptr);
    select_script(s);
    WINDOW* body = ctl(frame, "scri");
    const int line = font_line_height(widget_font(body));
    auto ends_inside = [&](const char* id) {
        WINDOW* c = ctl(frame, id);
        return window_is_visible(c) && c->rect.x + c->rect.width <= frame->client.width;
    };
    EXPECT_EQ(ctl(frame, "ch-2")->rect.y, ctl(frame, "midm")->rect.y);  // 700 wide: one row
    const int wide_least = frame->layout.min_height;

    window_set_size(frame, 500, 300);
    for (const char* id : {"midm", "targ", "v1-1", "v1-2", "ch-1", "ch-2"})
        EXPECT_TRUE(ends_inside(id)) << id;
    EXPECT_GT(ctl(frame, "v1-1")->rect.y, ctl(frame, "midm")->rect.y);
    EXPECT_GE(body->rect.y, ctl(frame, "v1-1")->rect.y + ctl(frame, "v1-1")->rect.height);
    window_set_size(frame, 500, 0);
    EXPECT_GE(window_get_height(body), 3 * line + 8);

    window_set_size(frame, 700, 300);
    EXPECT_EQ(ctl(frame, "ch-2")->rect.y, ctl(frame, "midm")->rect.y);
    EXPECT_EQ(frame->layout.min_height, wide_least);
}

TEST_F(ScriptDockTest, MidiRangeFieldsClampCollapseAndKeepWhatIsNotANumber) {
    SCRIPT* s = add_script(fader, "trigger_type=\"3\" midi_message=\"0x91,0x92,10,20\"");
    ASSERT_NE(s, nullptr);
    select_script(s);
    EXPECT_EQ(current_text(ctl(frame, "midm")).rfind("90 - ", 0), 0u);
    EXPECT_STREQ(window_get_text(ctl(frame, "ch-1"))->c_str(), "2");
    EXPECT_STREQ(window_get_text(ctl(frame, "ch-2"))->c_str(), "3");
    struct Step {
        const char* field;
        const char* text;
        uint16_t first, last, d0, d1;
        int commands;
    };
    const Step steps[] = {
        // One value for both ends; 200 is past the 7-bit range.
        {"v1-1", "200", 0x91, 0x92, 127, 127, 1},
        // Not a number: the value stays, so nothing changes.
        {"v1-1", "abc", 0x91, 0x92, 127, 127, 1},
        {"v1-2", "0x40", 0x91, 0x92, 127, 64, 2},
        {"ch-2", "20", 0x91, 0x9F, 127, 64, 3},
        {"ch-1", "5", 0x94, 0x94, 127, 64, 4},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::string(st.field) + " " + st.text);
        refresh_script_panel(s);
        WINDOW* field = ctl(frame, st.field);
        type_into(field, st.text, frame);
        EXPECT_EQ(s->midi.status_first, st.first);
        EXPECT_EQ(s->midi.status_last, st.last);
        EXPECT_EQ(s->midi.data[0], st.d0);
        EXPECT_EQ(s->midi.data[1], st.d1);
        EXPECT_EQ(commands(), st.commands);
    }
    EXPECT_EQ(last_label(), "MIDI Mapping");
}

TEST_F(ScriptDockTest, ASystemStatusIgnoresTheChannelFields) {
    SCRIPT* s = add_script(fader, "trigger_type=\"3\" midi_message=\"0x93,0x93,1,2\"");
    select_script(s);
    choose(ctl(frame, "midm"), 0xF8);
    EXPECT_EQ(last_label(), "MIDI Message");
    EXPECT_EQ(s->midi.status_first, 0xF8);
    EXPECT_EQ(s->midi.status_last, 0xF8);
    refresh_script_panel(s);
    EXPECT_EQ(current_text(ctl(frame, "midm")).rfind("F8 - ", 0), 0u);
    for (const char* field : {"ch-1", "ch-2"}) {
        type_into(ctl(frame, field), "7", frame);
        EXPECT_EQ(s->midi.status_first, 0xF8);
        EXPECT_EQ(s->midi.status_last, 0xF8);
    }
    EXPECT_EQ(commands(), 1);

    // A channel message takes the channels the fields hold.
    refresh_script_panel(s);
    window_set_text_str(ctl(frame, "ch-1"), "3");
    window_set_text_str(ctl(frame, "ch-2"), "4");
    choose(ctl(frame, "midm"), 0xB0);
    EXPECT_EQ(s->midi.status_first, 0xB2);
    EXPECT_EQ(s->midi.status_last, 0xB3);
}

TEST_F(ScriptDockTest, AnEventScriptShowsItsEventAndAGoneEventShowsNone) {
    WINDOW* pads = make("Pads", "Pads1", 100, 10, 100, 100);
    ASSERT_NE(pads, nullptr);
    SCRIPT* s = add_script(pads, "trigger_type=\"255\" trigger_name=\"onPressed\"");
    ASSERT_NE(s, nullptr);
    select_script(s);
    WINDOW* ttyp = ctl(frame, "ttyp");
    EXPECT_EQ(current_text(ttyp), "onPressed");
    EXPECT_EQ(combo_item_get_key(combo_get_selected_item(ttyp)), TRIGGER_EVENT);
    // The fixed triggers come first, in their order.
    std::vector<std::string> first;
    for (ComboItem* i = combo_get_first_item(ttyp); i && first.size() < 7; i = combo_item_get_next(i))
        first.push_back(combo_item_get_text(i)->c_str());
    EXPECT_EQ(first, (std::vector<std::string>{"On Expression", "On Frame", "On Clock", "On OSC", "On MIDI", "On Load",
                                               "Manual"}));

    // The event it was attached to is gone.
    s->subscriber.unlink();
    refresh_script_panel(s);
    EXPECT_EQ(current_text(ttyp), "<none>");

    add_item(pads, "<SCRIPT name=\"t\"/>");
    SCRIPT* orphan = script(pads, "t");
    ASSERT_NE(orphan, nullptr);
    select_script(orphan);
    EXPECT_EQ(current_text(ttyp), "Manual");

    // Choosing an event attaches the script to it.
    ComboItem* pressed = combo_find_item_text(ttyp, "onPressed");
    ASSERT_NE(pressed, nullptr);
    combo_select_item(pressed);
    window_send_message(frame, NOTIFY_SELECT, intptr_t(make_tag("ttyp")), reinterpret_cast<intptr_t>(pressed),
                        TRIGGER_EVENT);
    EXPECT_EQ(last_label(), "Script Trigger");
    ASSERT_NE(orphan->subscriber.GetWatched(), nullptr);
    EXPECT_STREQ(orphan->subscriber.GetWatched()->name, "onPressed");
}

TEST_F(ScriptDockTest, TriggerSettingsShowPerTypeAndListsMakeTheirCommands) {
    SCRIPT* s = add_script(fader, "trigger_type=\"2\" osc_message=\"/a\" flag=\"1\"");
    select_script(s);
    EXPECT_TRUE(window_is_visible(ctl(frame, "addr")));
    EXPECT_FALSE(window_is_enabled(ctl(frame, "addr")));
    EXPECT_FALSE(window_is_visible(ctl(frame, "cloc")));
    window_send_message(frame, NOTIFY_CHECK, intptr_t(make_tag("cust")), 0, 1);
    EXPECT_EQ(last_label(), "OSC Custom Address");
    EXPECT_EQ(s->flag & SCRIPTF_CUSTOM_OSC, SCRIPTF_CUSTOM_OSC);

    choose(ctl(frame, "ttyp"), TRIGGER_CLOCK);
    EXPECT_EQ(s->trigger_type, int(TRIGGER_CLOCK));
    refresh_script_panel(s);
    EXPECT_TRUE(window_is_visible(ctl(frame, "cloc")));
    EXPECT_FALSE(window_is_visible(ctl(frame, "addr")));
    choose(ctl(frame, "cloc"), 3);
    choose(ctl(frame, "clod"), 16);
    EXPECT_EQ(s->clock, 3);
    EXPECT_EQ(s->clock_div, 16);
    EXPECT_EQ(last_label(), "Script Clock division");

    // Every script has an owner (the parent entry); one below the project
    // also gets the project entry.
    choose(ctl(frame, "ttyp"), TRIGGER_MIDI);
    refresh_script_panel(s);
    WINDOW* targ = ctl(frame, "targ");
    EXPECT_EQ(combo_get_count(targ), 11);
    EXPECT_NE(combo_find_item(targ, TARGET_INHERIT), nullptr);
    EXPECT_NE(combo_find_item(targ, TARGET_PROJECT), nullptr);
    choose(targ, 2);
    EXPECT_EQ(s->midi.target, 2);

    // Without a script the script controls go.
    select_script(nullptr);
    EXPECT_FALSE(window_is_visible(ctl(frame, "scri")));
    EXPECT_FALSE(window_is_enabled(targ));
    EXPECT_EQ(combo_get_count(targ), 0);
    EXPECT_STREQ(window_get_text(ctl(frame, "prot"))->c_str(), "");
}

// A trigger whose arguments leave a manual script's name no room in its
// record (31 bytes) cuts the name to fit and says so: the script keeps its
// body, the project writes its whole prototype, Ctrl+Z gives the script back
// under its own name and Ctrl+Y cuts it again.
TEST_F(ScriptDockTest, ATriggerWhoseArgumentsLeaveTheNameNoRoomCutsItAndTellsIt) {
    struct Row {
        const char* fader;
        int type;
        const char* name;
        const char* prototype;
        int read;  // the bytes of the name with the trigger's arguments
    };
    const Row rows[] = {{"G", TRIGGER_OSC, "onChannelStripMessage", "onChannelStripMessage(OSC_ARGS)", 32},
                        {"H", TRIGGER_MIDI, "onChannelStripMessag", "onChannelStripMessag(MIDI_ARGS)", 33}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prototype);
        WINDOW* f = make("Fader", row.fader, 60, 10, 40, 200);
        ASSERT_NE(f, nullptr);
        add_item(f, "<SCRIPT name=\"onChannelStripMessages()\" script=\"a = 1;\"/>");
        select_script(script(f, "onChannelStripMessages"));
        ScriptedAnswers answers;
        choose(ctl(frame, "ttyp"), row.type);
        ASSERT_EQ(answers.shown.size(), 1u);
        EXPECT_EQ(answers.shown[0].second,
                  "The trigger was set, but 1 value longer than its room was cut to it: SCRIPT '" +
                      std::string(row.name) + "' of '" + row.fader + "' name (31 of " + std::to_string(row.read) +
                      " bytes kept).");
        auto holds = [&](const char* name, const char* prototype, int type) {
            SCRIPT* s = script(f, name);
            ASSERT_NE(s, nullptr) << name;
            EXPECT_STREQ(s->c_str(), prototype);
            EXPECT_EQ(s->trigger_type, type);
            EXPECT_STREQ(s->body.c_str(), "a = 1;");
            int count = 0;
            for (SCRIPT* c = obj(f)->scripts.first; c; c = c->next)
                count++;
            EXPECT_EQ(count, 1);
        };
        holds(row.name, row.prototype, row.type);
        EXPECT_NE(tree_text().find("<SCRIPT name=\"" + std::string(row.prototype) + "\""), std::string::npos);
        ASSERT_TRUE(editor_undo());
        holds("onChannelStripMessages", "onChannelStripMessages()", TRIGGER_MANUAL);
        ASSERT_TRUE(editor_redo());
        holds(row.name, row.prototype, row.type);
        EXPECT_EQ(answers.shown.size(), 1u);
    }
}

// Each text field stops at the room of the text it edits: a paste far over
// it inserts what fits, one more key is refused, and leaving the field
// writes exactly the room. The longest body a script holds is shown whole,
// and focusing and leaving its field writes nothing.
TEST_F(ScriptDockTest, TextFieldsStopAtTheRoomOfWhatTheyEdit) {
    struct Field {
        const char* item;  // a SCRIPT's attributes, or null for the variable
        const char* id;
        int room;
        const string& (*stored)(SCRIPT* s, VARIABLE* v);
    };
    const Field fields[] = {
        {"script=\"x=1;\" trigger_type=\"1\"", "scri", 4095,
         [](SCRIPT* s, VARIABLE*) -> const string& { return s->body; }},
        {"trigger_type=\"0\" trigger_script=\"1\"", "trig", 255,
         [](SCRIPT* s, VARIABLE*) -> const string& { return s->trigger_script; }},
        {"trigger_type=\"2\" osc_message=\"/a\" flag=\"9\"", "addr", 255,
         [](SCRIPT* s, VARIABLE*) -> const string& { return s->osc_address.text; }},
        {nullptr, "text", 255, [](SCRIPT*, VARIABLE* v) -> const string& { return v->expression; }},
    };
    clipboard_set_hooks(nullptr, nullptr);
    const std::string big = "/" + std::string(5000, '1');  // an OSC address starts with "/"
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        SCRIPT* s = nullptr;
        VARIABLE* v = nullptr;
        if (f.item) {
            const std::string name = std::string("s_") + f.id;
            add_item(fader, "<SCRIPT name=\"" + name + "\" " + f.item + "/>");
            s = script(fader, name.c_str());
            ASSERT_NE(s, nullptr);
            select_script(s);
        } else {
            add_item(fader, "<VARIABLE name=\"v=1\"/>");
            v = variable(fader, "v");
            ASSERT_NE(v, nullptr);
            select_variable(v);
        }
        WINDOW* field = ctl(frame, f.id);
        ASSERT_TRUE(window_is_visible(field));
        window_set_focus(field);
        edit_set_selection(field, 0, int(window_get_text(field)->length));
        clipboard_set_text(big.c_str(), int32_t(big.size()));
        {
            HeldKeys control{KEY_CONTROL};
            input::key('V');
        }
        input::character('2');
        EXPECT_EQ(int(window_get_text(field)->length), f.room);
        EXPECT_EQ(edit_get_caret(field), f.room);
        const int before = commands();
        window_set_focus(frame);
        EXPECT_EQ(commands(), before + 1);
        EXPECT_EQ(std::string(f.stored(s, v).c_str()), big.substr(0, size_t(f.room)));
        // Shown again, the text stays whole, and a visit writes nothing.
        window_set_focus(field);
        EXPECT_EQ(int(window_get_text(field)->length), f.room);
        window_set_focus(frame);
        EXPECT_EQ(commands(), before + 1);
    }
}

}  // namespace

namespace {

// Selecting the control after its script (the control's own first variable,
// a built-in parameter, becomes current) leaves no row of the script behind:
// an "Execution" list without the script's name beside it said nothing of
// which script it would change. Wherever the row shows, the name does.
TEST_F(ScriptDockTest, NoExecutionRowWithoutItsScriptsName) {
    SCRIPT* s = add_script(fader, "script=\"x=1;\" trigger_type=\"1\"");
    ASSERT_NE(s, nullptr);
    auto row_and_name = [this]() -> std::pair<bool, std::string> {
        return std::make_pair(
            window_is_visible(ctl(frame, "exec")) || window_is_visible(ctl(frame, "ttyp")),
            window_is_visible(ctl(frame, "prot")) ? window_get_text(ctl(frame, "prot"))->c_str() : "<hidden>");
    };
    select_script(s);
    EXPECT_EQ(row_and_name(), std::make_pair(true, std::string("s()")));
    VARIABLE* own = static_cast<OBJECT*>(fader)->variables.first;
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(own->IsParam());
    // The parameter has no expression to show: its control's script shows
    // beside it, with its name.
    select_variable(own);
    EXPECT_EQ(row_and_name(), std::make_pair(true, std::string("s()")));

    // A variable with an expression shows it alone; the script again its row
    // with its name.
    add_item(fader, "<VARIABLE name=\"v=1\"/>");
    select_variable(variable(fader, "v"));
    EXPECT_EQ(row_and_name(), std::make_pair(false, std::string("<hidden>")));
    std::vector<uint32_t> shown;
    for (WINDOW* c = frame->first; c; c = c->next)
        if (window_is_visible(c))
            shown.push_back(window_get_id(c));
    EXPECT_EQ(shown, (std::vector<uint32_t>{tag_of("equa"), tag_of("text")}));
    select_script(s);
    EXPECT_EQ(row_and_name(), std::make_pair(true, std::string("s()")));
}

}  // namespace
