// Item edit commands: the do and undo texts of every item kind, their window
// paths, the masks that decide what travels, and that each text applied to
// the project makes the change and takes it back.

#include "editor/item_edits.h"

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "runtime/custom_midi.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"

namespace {

// The fixture puts one Fader named Fader1 on the page of the project "P". Each test gives it items
// through add_item, builds a pair of texts from them, and compares the texts, applies them through
// the reader, or does both.
class ItemEditsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        fader = make("Fader", "Fader1", 10, 10, 40, 200);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use fader
        // without checking it for null.
        ASSERT_NE(fader, nullptr);
        // The id is pinned because the expected window paths spell it out as id="12". Change one
        // and the other has to follow.
        fader->id = 12;
    }
    // Reads a text from the root window down, which is why the texts of a window's items begin
    // with the path ZARNINTERFACE, then Fader. Do texts and undo texts take the same way in, so a
    // round trip applies one and then the other.
    void apply_text(const dstring& text) {
        window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
    }
    // The item builders add to whatever these already hold. A test that builds a second command
    // clears both first, or the text of the earlier command would be applied again with the new
    // one.
    dstring do_text, undo_text;
    WINDOW* fader = nullptr;
};

// Makes a std::string so that EXPECT_EQ compares characters and prints both texts on failure, and
// so that find() can be used on them.
std::string str(const dstring& s) { return s.c_str(); }

TEST_F(ItemEditsTest, VariableExpressionTextsAddressTheObjectAndEscapeTheExpression) {
    add_item(fader, "<VARIABLE name=\"v=1\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    // The expression is x*2+"a\b". In the attribute each quote gets a backslash before it and the
    // backslash is doubled, giving x*2+\"a\\b\". Without that the first quote would end the name
    // attribute early.
    make_variable_expression_command(do_text, undo_text, v, "x*2+\"a\\b\"");
    EXPECT_EQ(str(do_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<WINDOW class=\"Fader\" id=\"12\">\n"
              "<VARIABLE name=\"v=x*2+\\\"a\\\\b\\\"\"/>\n</WINDOW>\n</WINDOW>\n");
    // The undo text takes the old expression, 1, from the variable itself. A command therefore has
    // to be built before the change is applied, or the undo text would hold the new value.
    EXPECT_EQ(str(undo_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<WINDOW class=\"Fader\" id=\"12\">\n"
              "<VARIABLE name=\"v=1\"/>\n</WINDOW>\n</WINDOW>\n");
    // The item itself is left as it was.
    EXPECT_STREQ(v->expression.c_str(), "1");
}

TEST_F(ItemEditsTest, ItemsOfTheRootObjectHaveNoWindowPath) {
    // A null window stands for the root object here, both for adding items and for finding them
    // again.
    add_item(nullptr, "<VARIABLE name=\"g=3\"/><SCRIPT name=\"s\" script=\"g=1;\"/><MIDIOUT name=\"m\"/>");
    VARIABLE* g = variable(nullptr, "g");
    SCRIPT* s = script(nullptr, "s");
    CUSTOMMIDI* m = custom_midi(nullptr, "m");
    ASSERT_TRUE(g && s && m);
    // Three commands go into one pair of texts. Each builder appends its element, and the undo
    // elements come out in the same order as the do elements, not reversed.
    make_variable_osc_target_command(do_text, undo_text, g, 5);
    make_script_flag_command(do_text, undo_text, s, 9);
    make_custom_midi_target_command(do_text, undo_text, m, 2);
    // The elements stand bare, with no WINDOW around them. The script was added as "s" but is
    // written as "s()", the form the reader has to match when the text is applied.
    EXPECT_EQ(str(do_text),
              "<VARIABLE name=\"g\" osc_target=\"5\"/>\n<SCRIPT name=\"s()\" flag=\"9\"/>\n"
              "<MIDIOUT name=\"m\" target=\"2\"/>\n");
    // These are the values the items had without naming them in their XML: 0 for the variable's
    // osc_target, 1 for the script's flag, -1 for the MIDIOUT's target.
    EXPECT_EQ(str(undo_text),
              "<VARIABLE name=\"g\" osc_target=\"0\"/>\n<SCRIPT name=\"s()\" flag=\"1\"/>\n"
              "<MIDIOUT name=\"m\" target=\"-1\"/>\n");
}

TEST_F(ItemEditsTest, SendFlagsUndoCarriesTheCustomOscAddress) {
    add_item(fader, "<VARIABLE name=\"v=1\" send=\"9\" osc_message=\"/my/addr\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    ASSERT_STREQ(v->osc_address.text.c_str(), "/my/addr");
    // Going from 9 to 1 switches the custom address off. The do text then carries the flags alone,
    // while the undo text must carry the address too, since applying the do text replaces it.
    make_variable_send_command(do_text, undo_text, v, 1);
    EXPECT_NE(str(do_text).find("<VARIABLE name=\"v\" send=\"1\"/>"), std::string::npos) << str(do_text);
    EXPECT_NE(str(undo_text).find("<VARIABLE name=\"v\" send=\"9\" osc_message=\"/my/addr\"/>"), std::string::npos)
        << str(undo_text);
    // Switching the custom address off and undoing brings the address back.
    apply_text(do_text);
    EXPECT_EQ(v->flags & VARF_CUSTOM_OSC, 0u);
    // With the custom flag off the variable no longer keeps /my/addr, so the flags alone could not
    // bring it back.
    EXPECT_STRNE(v->osc_address.text.c_str(), "/my/addr");
    apply_text(undo_text);
    EXPECT_NE(v->flags & VARF_CUSTOM_OSC, 0u);
    EXPECT_STREQ(v->osc_address.text.c_str(), "/my/addr");

    // The address itself: escaped in the text, normalised by the reader.
    do_text.clear();
    undo_text.clear();
    // The address goes in as /new "q". The text keeps the space and escapes the quotes. The reader
    // then unescapes the quotes and drops the space, so the variable ends up with /new"q".
    make_variable_osc_message_command(do_text, undo_text, v, "/new \"q\"");
    EXPECT_NE(str(do_text).find("<VARIABLE name=\"v\" osc_message=\"/new \\\"q\\\"\"/>"), std::string::npos)
        << str(do_text);
    apply_text(do_text);
    EXPECT_STREQ(v->osc_address.text.c_str(), "/new\"q\"");
    apply_text(undo_text);
    EXPECT_STREQ(v->osc_address.text.c_str(), "/my/addr");
}

// Every variable builder: the attribute it writes, and that its do text sets
// the value and its undo text restores it.
TEST_F(ItemEditsTest, VariableBuildersRoundTrip) {
    add_item(fader, "<VARIABLE name=\"v=1\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    // Used by the MIDI message case only: 10 and 20 are the two data values, 1 and 2 the extra
    // ones after them.
    const uint16_t values[4] = {10, 20, 1, 2};
    // One row per builder. The lambdas capture nothing, so they convert to plain function
    // pointers; whatever they need has to come in as an argument, as the values array does.
    struct Case {
        // What follows name="v in the do text. The rows start with the quote that closes the name,
        // except the expression row, whose =x+1 is still part of the name.
        const char* attribute;
        void (*build)(dstring&, dstring&, VARIABLE*, const uint16_t*);
        // Must be false for the variable as it was added and true once the do text is applied. A
        // value equal to the starting one would make the row fail before anything is applied.
        bool (*changed)(const VARIABLE*);
    };
    const Case cases[] = {
        {"\" osc_target=\"4\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_osc_target_command(d, u, x, 4); },
         [](const VARIABLE* x) { return x->osc_target == 4; }},
        {"\" osc_trigger=\"3\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_osc_trigger_command(d, u, x, 3); },
         [](const VARIABLE* x) { return x->osc_trigger == 3; }},
        {"\" midi_target=\"6\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_midi_target_command(d, u, x, 6); },
         [](const VARIABLE* x) { return x->midi.target == 6; }},
        {"\" midi_trigger=\"2\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_midi_trigger_command(d, u, x, 2); },
         [](const VARIABLE* x) { return x->midi.trigger == 2; }},
        {"\" midi_message=\"0xB0,0xB3,10,20,1,2\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t* vals) {
             // Four values, of which two are the data values and two are extra, so extra must read
             // 2 and the last one sits in data[3].
             make_variable_midi_message_command(d, u, x, 0xB0, 0xB3, vals, 4);
         },
         [](const VARIABLE* x) { return x->midi.status_first == 0xB0 && x->midi.extra == 2 && x->midi.data[3] == 2; }},
        {"\" midi_scale=\"5,100\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) {
             make_variable_midi_scale_command(d, u, x, 5, 100);
         },
         [](const VARIABLE* x) { return x->midi.scale_low == 5 && x->midi.scale_high == 100; }},
        {"\" kbmouse_target=\"1\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_kbmouse_target_command(d, u, x, 1); },
         [](const VARIABLE* x) { return x->kbmouse.target == 1; }},
        {"\" kbmouse_trigger=\"4\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) {
             make_variable_kbmouse_trigger_command(d, u, x, 4);
         },
         [](const VARIABLE* x) { return x->kbmouse.trigger == 4; }},
        {"\" kbmouse_message=\"5,65,1\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) {
             make_variable_kbmouse_message_command(d, u, x, 5, 65, 1);
         },
         [](const VARIABLE* x) { return x->kbmouse.message[1] == 65; }},
        {"\" kbmouse_scale=\"0,800,0,600\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) {
             make_variable_kbmouse_scale_command(d, u, x, 0, 800, 0, 600);
         },
         [](const VARIABLE* x) { return x->kbmouse.scale[1] == 800 && x->kbmouse.scale[3] == 600; }},
        {"=x+1\"",
         [](dstring& d, dstring& u, VARIABLE* x, const uint16_t*) { make_variable_expression_command(d, u, x, "x+1"); },
         [](const VARIABLE* x) { return std::strcmp(x->expression.c_str(), "x+1") == 0; }},
    };
    // The rows share one variable. Each row ends with its undo applied, so the next starts from
    // the original state and the rows do not depend on their order.
    for (const Case& c : cases) {
        // Adds the attribute to any failure message below, which otherwise would not say which row
        // failed.
        SCOPED_TRACE(c.attribute);
        do_text.clear();
        undo_text.clear();
        c.build(do_text, undo_text, v, values);
        std::string element = std::string("<VARIABLE name=\"v") + c.attribute;
        EXPECT_NE(str(do_text).find(element), std::string::npos) << str(do_text);
        // Checked after building and before applying: making the texts must not touch the
        // variable.
        EXPECT_FALSE(c.changed(v));
        apply_text(do_text);
        EXPECT_TRUE(c.changed(v));
        apply_text(undo_text);
        EXPECT_FALSE(c.changed(v));
    }
}

// A VARIABLE's writer never lets osc_scale through; a PARAM's does.
TEST_F(ItemEditsTest, OscScaleTravelsForParameters) {
    // Nothing was added to the fader: x is its own parameter. The texts therefore use a PARAM
    // element where the other tests have VARIABLE.
    VARIABLE* x = variable(fader, "x");
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(x->IsParam());
    make_variable_osc_scale_command(do_text, undo_text, x, -1.0f, 2.0f);
    // The range is written with six decimals, so -1 and 2 become -1.000000,2.000000. Both values
    // are exact in a float, which lets the checks after reading compare with ==.
    EXPECT_NE(str(do_text).find("<PARAM name=\"x\" osc_scale=\"-1.000000,2.000000\"/>"), std::string::npos)
        << str(do_text);
    apply_text(do_text);
    EXPECT_EQ(x->osc_min, -1.0f);
    EXPECT_EQ(x->osc_max, 2.0f);
    apply_text(undo_text);
    // The range 0 to 1 is the one the parameter started with, as carried by the undo text.
    EXPECT_EQ(x->osc_min, 0.0f);
    EXPECT_EQ(x->osc_max, 1.0f);
}

TEST_F(ItemEditsTest, MidiMessageWithFewerThanTwoValuesKeepsNoExtraBytes) {
    add_item(fader, "<VARIABLE name=\"v\" midi_message=\"0x90,0x90,1,2,3,4\"/>");
    VARIABLE* v = variable(fader, "v");
    ASSERT_NE(v, nullptr);
    const uint16_t one[1] = {60};
    // One value is given where the message needs two. The missing second one is written as 0, so
    // the text ends in 60,0, and none of the old extra values 3 and 4 may leak into it. The undo
    // text still has all four.
    make_variable_midi_message_command(do_text, undo_text, v, 0x80, 0x80, one, 1);
    EXPECT_NE(str(do_text).find("midi_message=\"0x80,0x80,60,0\"/>"), std::string::npos) << str(do_text);
    EXPECT_NE(str(undo_text).find("midi_message=\"0x90,0x90,1,2,3,4\"/>"), std::string::npos) << str(undo_text);
}

TEST_F(ItemEditsTest, FunctionKeepsItsElementAndWritesOnlyExpressionAndSend) {
    add_item(fader, "<FUNCTION name=\"f(a)=a*2\"/>");
    // A function is looked up with its parameter list: the name is f(a), not f.
    VARIABLE* f = variable(fader, "f(a)");
    ASSERT_NE(f, nullptr);
    make_variable_expression_command(do_text, undo_text, f, "a*3");
    EXPECT_NE(str(do_text).find("<FUNCTION name=\"f(a)=a*3\"/>"), std::string::npos) << str(do_text);
    EXPECT_NE(str(undo_text).find("<FUNCTION name=\"f(a)=a*2\"/>"), std::string::npos) << str(undo_text);
    do_text.clear();
    undo_text.clear();
    // A target is not among the attributes written for a function. The command still yields an
    // element, but it holds only the name, so applying it gives the function no target.
    make_variable_osc_target_command(do_text, undo_text, f, 3);
    EXPECT_NE(str(do_text).find("<FUNCTION name=\"f(a)\"/>"), std::string::npos) << str(do_text);
}

TEST_F(ItemEditsTest, CustomMidiTextsAndRoundTrip) {
    add_item(fader, "<MIDIOUT name=\"m\" message=\"0x92\" data1=\"x*127\" data2=\"1\"/>");
    CUSTOMMIDI* m = custom_midi(fader, "m");
    ASSERT_NE(m, nullptr);
    // The four expressions travel together whichever of them changed. A null one is written as an
    // empty attribute, as channel="" shows.
    make_custom_midi_expressions_command(do_text, undo_text, m, "\"q\"", "2", nullptr, "x>0.5");
    EXPECT_EQ(str(do_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<WINDOW class=\"Fader\" id=\"12\">\n"
              "<MIDIOUT name=\"m\" data1=\"\\\"q\\\"\" data2=\"2\" channel=\"\" "
              "trigger_script=\"x>0.5\"/>\n</WINDOW>\n</WINDOW>\n");
    // The XML named no channel. The 3 comes from message 0x92, whose low four bits hold 2, with
    // MIDI channels counted from 1.
    EXPECT_NE(str(undo_text).find("<MIDIOUT name=\"m\" data1=\"x*127\" data2=\"1\" channel=\"3\" "
                                  "trigger_script=\"\"/>"),
              std::string::npos)
        << str(undo_text);

    const int32_t modes[4] = {2, 3, 4, 5};
    struct Case {
        const char* attribute;
        void (*build)(dstring&, dstring&, CUSTOMMIDI*, const int32_t*);
        bool (*changed)(const CUSTOMMIDI*);
    };
    const Case cases[] = {
        {" flag=\"0\"",
         [](dstring& d, dstring& u, CUSTOMMIDI* x, const int32_t*) { make_custom_midi_flag_command(d, u, x, 0); },
         [](const CUSTOMMIDI* x) { return x->flag == 0; }},
        {" message=\"0xB1\"",
         [](dstring& d, dstring& u, CUSTOMMIDI* x, const int32_t*) { make_custom_midi_message_command(d, u, x, 0xB1); },
         [](const CUSTOMMIDI* x) { return x->message == 0xB1; }},
        {" scale=\"10,20\"",
         [](dstring& d, dstring& u, CUSTOMMIDI* x, const int32_t*) { make_custom_midi_scale_command(d, u, x, 10, 20); },
         [](const CUSTOMMIDI* x) { return x->scale_low == 10 && x->scale_high == 20; }},
        {" target=\"3\"",
         [](dstring& d, dstring& u, CUSTOMMIDI* x, const int32_t*) { make_custom_midi_target_command(d, u, x, 3); },
         [](const CUSTOMMIDI* x) { return x->target == 3; }},
        {" trigger=\"2,3,4,5\"",
         [](dstring& d, dstring& u, CUSTOMMIDI* x, const int32_t* t) { make_custom_midi_trigger_command(d, u, x, t); },
         [](const CUSTOMMIDI* x) { return x->modes[0] == 2 && x->modes[3] == 5; }},
    };
    // The expressions command above was only built and not applied, so the item still has the
    // values it was added with when the first row runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        do_text.clear();
        undo_text.clear();
        c.build(do_text, undo_text, m, modes);
        // The pattern runs from the element's name to its closing mark, so it also proves that the
        // one attribute is all that travels.
        EXPECT_NE(str(do_text).find(std::string("<MIDIOUT name=\"m\"") + c.attribute + "/>"), std::string::npos)
            << str(do_text);
        EXPECT_FALSE(c.changed(m));
        apply_text(do_text);
        EXPECT_TRUE(c.changed(m));
        apply_text(undo_text);
        EXPECT_FALSE(c.changed(m));
    }
}

TEST_F(ItemEditsTest, ScriptTextsAndRoundTrip) {
    add_item(fader, "<SCRIPT name=\"s\" script=\"x=1;\" trigger_script=\"x\" trigger_type=\"0\"/>");
    SCRIPT* s = script(fader, "s");
    ASSERT_NE(s, nullptr);
    // The script's text and its trigger expression go out as a pair, so the do text repeats
    // trigger_script="x" although only the script changes.
    make_script_text_command(do_text, undo_text, s, "x=\"a\\b\";");
    EXPECT_EQ(str(do_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n<WINDOW class=\"Fader\" id=\"12\">\n"
              "<SCRIPT name=\"s()\" script=\"x=\\\"a\\\\b\\\";\" trigger_script=\"x\"/>\n"
              "</WINDOW>\n</WINDOW>\n");
    EXPECT_NE(str(undo_text).find("<SCRIPT name=\"s()\" script=\"x=1;\" trigger_script=\"x\"/>"), std::string::npos)
        << str(undo_text);

    // 60 and 72 are the two data values of the MIDI message, 5 is one extra value.
    const uint16_t values[3] = {60, 72, 5};
    struct Case {
        const char* attribute;
        void (*build)(dstring&, dstring&, SCRIPT*, const uint16_t*);
        bool (*changed)(const SCRIPT*);
    };
    // The rows show which attributes share a command: trigger type, trigger, clock and clock_div
    // are written together, with the current value for those not being changed. Changing the type
    // to 1 thus also writes trigger 1, clock 0 and clock_div 4.
    const Case cases[] = {
        {"script=\"x=1;\" trigger_script=\"x>1\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_trigger_script_command(d, u, x, "x>1"); },
         [](const SCRIPT* x) { return std::strcmp(x->trigger_script.c_str(), "x>1") == 0; }},
        {"trigger_type=\"1\" trigger=\"1\" clock=\"0\" clock_div=\"4\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) {
             // No event name is needed for type 1. Only a script attached to an event has one.
             make_script_trigger_type_command(d, u, x, 1, nullptr);
         },
         [](const SCRIPT* x) { return x->trigger_type == 1; }},
        {"trigger_type=\"0\" trigger=\"3\" clock=\"0\" clock_div=\"4\"/>",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_trigger_command(d, u, x, 3); },
         [](const SCRIPT* x) { return x->trigger_mode == 3; }},
        {"clock=\"2\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_clock_command(d, u, x, 2); },
         [](const SCRIPT* x) { return x->clock == 2; }},
        {"clock_div=\"16\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_clock_div_command(d, u, x, 16); },
         [](const SCRIPT* x) { return x->clock_div == 16; }},
        {"midi_message=\"0x90,0x9F,60,72,5\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t* v) {
             make_script_midi_message_command(d, u, x, 0x90, 0x9F, v, 3);
         },
         [](const SCRIPT* x) { return x->midi.status_last == 0x9F && x->midi.extra == 1; }},
        {"midi_target=\"2\"",
         [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_midi_target_command(d, u, x, 2); },
         [](const SCRIPT* x) { return x->midi.target == 2; }},
        {"flag=\"0\"", [](dstring& d, dstring& u, SCRIPT* x, const uint16_t*) { make_script_flag_command(d, u, x, 0); },
         [](const SCRIPT* x) { return x->flag == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        do_text.clear();
        undo_text.clear();
        c.build(do_text, undo_text, s, values);
        // The leading space makes the match begin at a whole attribute name. Without it, script=
        // would also be found inside trigger_script=.
        EXPECT_NE(str(do_text).find(std::string(" ") + c.attribute), std::string::npos) << str(do_text);
        EXPECT_FALSE(c.changed(s));
        apply_text(do_text);
        EXPECT_TRUE(c.changed(s));
        apply_text(undo_text);
        EXPECT_FALSE(c.changed(s));
    }
}

TEST_F(ItemEditsTest, ScriptOscAddressIsEscaped) {
    add_item(fader, "<SCRIPT name=\"s\" flag=\"9\" osc_message=\"/a\"/>");
    SCRIPT* s = script(fader, "s");
    ASSERT_NE(s, nullptr);
    // The quote in /b"c must be escaped in the do text, or the attribute would end after /b.
    make_script_osc_message_command(do_text, undo_text, s, "/b\"c");
    EXPECT_NE(str(do_text).find("<SCRIPT name=\"s()\" osc_message=\"/b\\\"c\"/>"), std::string::npos) << str(do_text);
    EXPECT_NE(str(undo_text).find("<SCRIPT name=\"s()\" osc_message=\"/a\"/>"), std::string::npos) << str(undo_text);
}

TEST_F(ItemEditsTest, ScriptAttachedToAnEventNamesIt) {
    WINDOW* pads = make("Pads", "Pads1", 100, 10, 100, 100);
    ASSERT_NE(pads, nullptr);
    add_item(pads, "<SCRIPT name=\"s\"/>");
    SCRIPT* s = script(pads, "s");
    ASSERT_NE(s, nullptr);
    // An event trigger needs the name of the event besides the type. TRIGGER_EVENT appears in the
    // text as 255.
    make_script_trigger_type_command(do_text, undo_text, s, TRIGGER_EVENT, "onPressed");
    EXPECT_NE(str(do_text).find("trigger_type=\"255\" trigger_name=\"onPressed\""), std::string::npos) << str(do_text);
    // The script was not attached to an event before, so the undo text has no event name to
    // restore.
    EXPECT_EQ(str(undo_text).find("trigger_name"), std::string::npos) << str(undo_text);
    // The copy's subscription went with the copy.
    EXPECT_EQ(s->subscriber.GetWatched(), nullptr);
    apply_text(do_text);
    // Applying the text is what attaches the script: only now does its subscriber watch an event,
    // the one named onPressed.
    EXPECT_EQ(s->trigger_type, int(TRIGGER_EVENT));
    ASSERT_NE(s->subscriber.GetWatched(), nullptr);
    EXPECT_STREQ(s->subscriber.GetWatched()->name, "onPressed");
}

TEST_F(ItemEditsTest, ObjectTargetsAddressTheObjectItself) {
    OBJECT* o = obj(fader);
    // For an object the path stops at its parent, and the object's own WINDOW element carries the
    // targets. That element is named by class, text and id, where a path element of a Fader has
    // class and id only.
    make_object_targets_command(do_text, undo_text, o, 1, 2, 3);
    EXPECT_EQ(str(do_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n"
              "<WINDOW class=\"Fader\" text=\"Fader1\" id=\"12\" osc_target=\"1\" midi_target=\"2\" "
              "kbmouse_target=\"3\"/>\n</WINDOW>\n");
    // The object started with -2 for all three targets, unlike the project, whose unset targets
    // are -1.
    EXPECT_EQ(str(undo_text),
              "<WINDOW class=\"ZARNINTERFACE\" text=\"P\">\n"
              "<WINDOW class=\"Fader\" text=\"Fader1\" id=\"12\" osc_target=\"-2\" "
              "midi_target=\"-2\" kbmouse_target=\"-2\"/>\n</WINDOW>\n");
    apply_text(do_text);
    EXPECT_EQ(o->osc_target, 1);
    EXPECT_EQ(o->kbmouse_target, 3);
    apply_text(undo_text);
    EXPECT_EQ(o->midi_target, -2);

    do_text.clear();
    undo_text.clear();
    // The root object gets no text at all: both strings stay as empty as they were cleared. Its
    // targets belong to the project and go through make_project_targets_command.
    make_object_targets_command(do_text, undo_text, rt->RootObject(), 1, 2, 3);
    EXPECT_TRUE(do_text.empty());
    EXPECT_TRUE(undo_text.empty());
}

TEST_F(ItemEditsTest, ProjectTargetsReplaceBothTexts) {
    // Stale text goes in on purpose. This builder overwrites both strings, where the item builders
    // append.
    do_text.assign_cstr("stale");
    undo_text.assign_cstr("stale");
    make_project_targets_command(do_text, undo_text, 4, 5, 6);
    // The size of the project is written along with the targets, unchanged in both texts.
    EXPECT_EQ(str(do_text),
              "<PROJECT osc_target=\"4\" midi_target=\"5\" kbmouse_target=\"6\" width=\"1024\" height=\"768\"/>");
    // The fixture's project names no target.
    EXPECT_EQ(str(undo_text),
              "<PROJECT osc_target=\"-1\" midi_target=\"-1\" kbmouse_target=\"-1\" width=\"1024\" height=\"768\"/>");
    apply_text(do_text);
    // The targets read from the PROJECT element end up on the root object.
    EXPECT_EQ(rt->RootObject()->midi_target, 5);
    apply_text(undo_text);
    EXPECT_EQ(rt->RootObject()->midi_target, -1);
}

}  // namespace
