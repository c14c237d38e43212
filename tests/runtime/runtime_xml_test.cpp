// Project XML: round trips, reader rules, copy and delete with their undo
// texts, hostile texts; variables' change bits; scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/text.h"
#include "foundation/xml.h"
#include "runtime_fixture.h"

namespace {

// Every element kind of the vocabulary, written as the writer writes it.
const char* const kProject =
    "<PROJECT title=\"Demo \\\"one\\\" \\\\ two\" version=\"5400\" width=\"640\" height=\"480\" osc_target=\"0\" "
    "midi_target=\"1\" kbmouse_target=\"-1\"/>\n"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\" x=\"0\" y=\"0\" width=\"640\" height=\"480\" state=\"1\" "
    "group=\"0\">\n"
    "<WINDOW class=\"TESTKIND\" text=\"Fader\" x=\"10\" y=\"20\" width=\"50\" height=\"200\" id=\"1\" state=\"1\" "
    "group=\"0\" send=\"129\" osc_target=\"-2\" midi_target=\"3\" kbmouse_target=\"-3\" colour=\"1,2\" "
    "level=\"0.250000\" label=\"a \\\"quoted\\\" \\\\ label\">\n"
    "<PARAM name=\"x=\" value=\"0.500000\" send=\"17\" osc_target=\"0\" osc_trigger=\"1\" osc_message=\"/Fader/x\" "
    "midi_target=\"-1\" midi_trigger=\"1\" midi_message=\"0xB0,0xB0,7,7\" midi_scale=\"0,16383\" "
    "osc_scale=\"0.000000,1.000000\" kbmouse_target=\"-1\" kbmouse_trigger=\"1\" kbmouse_message=\"0,0,0\" "
    "kbmouse_scale=\"0,1,0,1\"/>\n"
    "<VARIABLE name=\"half=x/2\" send=\"9\" osc_target=\"2\" osc_trigger=\"3\" osc_message=\"/custom\" "
    "midi_target=\"4\" midi_trigger=\"2\" midi_message=\"0x90,0x93,60,72,1,2\" midi_scale=\"10,100\" "
    "kbmouse_target=\"5\" kbmouse_trigger=\"4\" kbmouse_message=\"1,2,3\" kbmouse_scale=\"0,10,0,20\"/>\n"
    "<SCRIPT name=\"go()\" script=\"half = 1;\" trigger_script=\"\" trigger_type=\"5\" trigger=\"1\" clock=\"0\" "
    "clock_div=\"4\" osc_message=\"/Fader/go\" midi_message=\"0x90,0x90,0,0\" midi_target=\"-1\" flag=\"1\"/>\n"
    "</WINDOW>\n"
    "</WINDOW>\n"
    "<VARIABLE name=\"text=\" value=\"'say \\\"hi\\\" \\\\ there',2\" send=\"1\" osc_target=\"0\" osc_trigger=\"1\" "
    "osc_message=\"/text\" midi_target=\"-1\" midi_trigger=\"1\" midi_message=\"0x90,0x90,0,0\" "
    "midi_scale=\"0,16383\" kbmouse_target=\"-1\" kbmouse_trigger=\"1\" kbmouse_message=\"0,0,0\" "
    "kbmouse_scale=\"0,1,0,1\"/>\n"
    "<FUNCTION name=\"twice(a)=a*2\" send=\"1\"/>\n"
    "<MIDIOUT name=\"out\" message=\"0xB3\" data1=\"Fader.x*127\" data2=\"\\\"q\\\"\" channel=\"4\" "
    "trigger_script=\"\" target=\"2\" trigger=\"1,2,3,4\" scale=\"0,127\" flag=\"17\"/>\n"
    "<SCRIPT name=\"tick()\" script=\"text = twice(3);\" trigger_script=\"Fader.x\" trigger_type=\"0\" "
    "trigger=\"2\" clock=\"3\" clock_div=\"8\" osc_message=\"/tick\" midi_message=\"0x90,0x90,0,0\" "
    "midi_target=\"-1\" flag=\"1\"/>\n";

class RuntimeXml : public RuntimeTest {};

TEST_F(RuntimeXml, WriteReadWriteIsIdentical) {
    apply(kProject);
    std::string first = project();
    rt->Reset();
    apply(first);
    std::string second = project();
    EXPECT_EQ(first, second);
    // The texts came through unchanged.
    EXPECT_STREQ(rt->title.c_str(), "Demo \"one\" \\ two");
    EXPECT_EQ(values(variable("", "text")), "say \"hi\" \\ there,2");
    EXPECT_STREQ(static_cast<TestKind*>(object("Fader"))->label.c_str(), "a \"quoted\" \\ label");
    CUSTOMMIDI* m = rt->RootObject()->custom_midi.find("out");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->texts[CMIDI_DATA2].c_str(), "\"q\"");
    // Every element kind is in the written text.
    for (const char* e :
         {"<PROJECT", "ZARNINTERFACE", "TESTKIND", "<PARAM", "<VARIABLE", "<FUNCTION", "<MIDIOUT", "<SCRIPT"})
        EXPECT_NE(first.find(e), std::string::npos) << e;
    // A variable with an expression writes no value; a FUNCTION only name and send.
    EXPECT_EQ(first.find("<VARIABLE name=\"half=x/2\" value"), std::string::npos);
    EXPECT_NE(first.find("<FUNCTION name=\"twice(a)=a*2\" send=\"1\"/>"), std::string::npos);
    // A kind's attributes follow in the order it declares them (colour, level,
    // label), not by name.
    EXPECT_NE(first.find("kbmouse_target=\"-3\" colour=\"1,2\" level=\"0.250000\" label="), std::string::npos);
}

TEST_F(RuntimeXml, ReaderRules) {
    // No version: the rest of the document is read without escapes.
    apply(
        "<PROJECT width=\"20\" height=\"99999\"/><VARIABLE name=\"v=\" value=\"'a\\b'\"/>"
        "<SYNCHRO mode=\"9\"/>");
    EXPECT_EQ(values(variable("", "v")), "a\\b");
    EXPECT_EQ(rt->hooks.width, 32);
    EXPECT_EQ(rt->hooks.height, 16384);
    EXPECT_EQ(rt->synchro_mode, 3);
    rt->Reset();
    // A name clash with a script gives the next number.
    apply("<SCRIPT name=\"s\" script=\"\"/><VARIABLE name=\"s=1\"/>");
    EXPECT_NE(script("", "s"), nullptr);
    EXPECT_NE(variable("", "s2"), nullptr);
    // A PARAM value is ignored while its object is touched; the rest applies.
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>");
    OBJECT* k = object("k");
    ASSERT_NE(k, nullptr);
    k->object_flags |= OBJF_TOUCHED;
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<PARAM name=\"x\" value=\"0.7\" osc_trigger=\"4\"/></WINDOW></WINDOW>");
    EXPECT_EQ(values(variable("k", "x")), "0");
    EXPECT_EQ(variable("k", "x")->osc_trigger, 4);
    k->object_flags &= ~OBJF_TOUCHED;
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<PARAM name=\"x\" value=\"1.7\"/><PARAM name=\"u\" value=\"1.7\"/></WINDOW></WINDOW>");
    EXPECT_EQ(values(variable("k", "x")), "1");
    EXPECT_EQ(values(variable("k", "u")), "1.7");
    EXPECT_TRUE(k->object_flags & OBJF_EXTERNAL);
    // A new output gets its channel from the status.
    apply("<MIDIOUT name=\"a\" message=\"0x92\"/><MIDIOUT name=\"b\" message=\"0xF0\"/>");
    EXPECT_STREQ(rt->RootObject()->custom_midi.find("a")->texts[CMIDI_CHANNEL].c_str(), "3");
    EXPECT_STREQ(rt->RootObject()->custom_midi.find("b")->texts[CMIDI_CHANNEL].c_str(), "");
}

// Variable elements mostly repeat the lists of the one before: each reads
// its own text all the same, a text differing only late, a repeat after a
// different one, and a message without statuses keeping the part's own.
TEST_F(RuntimeXml, EachVariableReadsItsOwnLists) {
    struct Case {
        const char* name;
        const char* midi;
        const char* kbmouse;
        const char* scale;
        uint16_t status, data1, data2;
        int extra;
        uint16_t word2, scale3;
    };
    const Case cases[] = {
        {"a", "0xB0,0xB0,7,7", "1,2,3", "0,10,0,20", 0xB0, 7, 7, 0, 3, 20},
        {"b", "0xB0,0xB0,7,8", "1,2,4", "0,10,0,21", 0xB0, 7, 8, 0, 4, 21},
        {"c", "0xB0,0xB0,7,7", "1,2,3", "0,10,0,20", 0xB0, 7, 7, 0, 3, 20},
        {"d", "0xE0,0xE0,9000,9000,5", "1,2", "0,10", 0xE0, 9000, 9000, 1, 0, 1},
        {"e", "0xB0,0xB0,9000,9000,5", "1,2", "0,10", 0xB0, 127, 127, 1, 0, 1},
    };
    std::string text;
    for (const Case& c : cases)
        text += std::string("<VARIABLE name=\"") + c.name + "=\" midi_message=\"" + c.midi + "\" kbmouse_message=\"" +
                c.kbmouse + "\" kbmouse_scale=\"" + c.scale + "\"/>";
    apply(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VARIABLE* v = variable("", c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->midi.status_first, c.status);
        EXPECT_EQ(v->midi.data[0], c.data1);
        EXPECT_EQ(v->midi.data[1], c.data2);
        EXPECT_EQ(v->midi.extra, c.extra);
        EXPECT_EQ(v->kbmouse.message[2], c.word2);
        EXPECT_EQ(v->kbmouse.scale[3], c.scale3);
    }
    MidiPart b0, plain;
    b0.status_first = b0.status_last = 0xB0;
    dstring none;
    b0.ReadMessage(&none);
    plain.ReadMessage(&none);
    EXPECT_EQ(b0.status_first, 0xB0);
    EXPECT_EQ(plain.status_first, 0x90);
}

// A variable element's name is cut at its "=" into the prototype and the
// expression, blanks taken out first: each shape makes the item it names,
// with the expression after the "=" (or none), and is written back whole.
TEST_F(RuntimeXml, AVariableNameIsCutIntoPrototypeAndExpression) {
    const struct {
        const char* element;
        const char* name;   // the variable made
        const char* value;  // its value once evaluated
        const char* saved;  // the element as written back, from its name on
    } cases[] = {
        // Without "=" the element names the variable only: its value is not taken.
        {"<VARIABLE name=\"plain\" value=\"4\"/>", "plain", "0", "<VARIABLE name=\"plain=\" value=\"0\""},
        {"<VARIABLE name=\"empty=\" value=\"5\"/>", "empty", "5", "<VARIABLE name=\"empty=\" value=\"5\""},
        {"<VARIABLE name=\"sum=2+3\"/>", "sum", "5", "<VARIABLE name=\"sum=2+3\" send"},
        {"<VARIABLE name=\" spaced = 1 + 2 \"/>", "spaced", "3", "<VARIABLE name=\"spaced=1+2\" send"},
        {"<FUNCTION name=\"f (a, b) = a * b\"/>", "f", nullptr, "<FUNCTION name=\"f(a,b)=a*b\""},
        {"<VARIABLE name=\"uses=f(2,3)+1\"/>", "uses", "7", "<VARIABLE name=\"uses=f(2,3)+1\" send"},
    };
    for (const auto& c : cases)
        apply(c.element);
    rt->CompileAll();
    rt->Tick();
    std::string saved = project();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        VARIABLE* v = variable("", c.name);
        ASSERT_NE(v, nullptr);
        if (c.value) {
            EXPECT_EQ(values(v), c.value);
        }
        EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
    }
}

// A script body written by another XML tool, its line breaks and tabs as
// character references: the body holds the characters (the SCRIPT dock
// shows lines) and compiles; other ampersands stay as they are.
TEST_F(RuntimeXml, LineBreakReferencesInAScriptBodyAreLineBreaks) {
    const struct {
        const char* attribute;
        const char* body;
    } cases[] = {
        {"n = 1;&#10;&#9;n = 2;&#13;&#10;", "n = 1;\n\tn = 2;\r\n"},
        {"n = 1;&#xA;n = 2;&#XD;", "n = 1;\nn = 2;\r"},
        {"n = 1 &&#10; 1;", "n = 1 &\n 1;"},
        {"t = '&#10';&#65;", "t = '&#10';&#65;"},
    };
    apply("<VARIABLE name=\"n=\" value=\"0\"/><VARIABLE name=\"t=\" value=\"0\"/>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        apply(std::string("<SCRIPT name=\"s\" script=\"") + c.attribute + "\"/>");
        SCRIPT* s = script("", "s");
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->body.c_str(), c.body);
    }
    apply("<SCRIPT name=\"s\" script=\"n = 1;&#10;n = n + 2;\"/>");
    EXPECT_TRUE(script("", "s")->script_symbol.body.IsOk());
}

TEST_F(RuntimeXml, CopyAndDeleteWithUndo) {
    struct Row {
        const char* text;
        uint32_t flags;
        const char* undo;     // the item part of the undo text
        const char* present;  // the variable names afterwards
    } rows[] = {
        {"<VARIABLE name=\"v=1\"/>", 0, "", "v"},
        {"<COPY><VARIABLE name=\"v=2\"/></COPY>", 0, "<VARIABLE name=\"v2\"/>", "v,v2"},
        {"<DELETE><VARIABLE name=\"v2\"/></DELETE>", 0, "", "v"},
        {"<DELETE><VARIABLE name=\"missing\"/></DELETE>", 0, "", "v"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::string undo;
        apply(r.text, &undo, r.flags);
        if (*r.undo) {
            EXPECT_NE(undo.find(r.undo), std::string::npos) << undo;
        }
        std::string names;
        for (VARIABLE* v = rt->RootObject()->variables.first; v; v = v->next)
            names += (names.empty() ? "" : ",") + std::string(v->name.c_str());
        EXPECT_EQ(names, r.present);
    }
    // The undo of a paste deletes what it made.
    std::string undo;
    apply("<COPY><SCRIPT name=\"s\" script=\"v = 3;\"/></COPY>", &undo);
    ASSERT_NE(script("", "s"), nullptr);
    apply(undo);
    EXPECT_EQ(script("", "s"), nullptr);
    // A built-in PARAM is never deleted; the element applies as a change.
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>");
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<DELETE><PARAM name=\"x\" osc_trigger=\"5\"/></DELETE></WINDOW></WINDOW>");
    ASSERT_NE(variable("k", "x"), nullptr);
}

// A page and an alias hold no items: what sits in them belongs to the object
// that holds them (the project for a page), is written there and is edited
// through either path, undo included.
TEST_F(RuntimeXml, ItemsInAPageOrAnAliasBelongToTheObjectHoldingIt) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><SCRIPT name=\"go()\" script=\"v = 1;\"/>"
        "<VARIABLE name=\"v=\" value=\"2\"/>"
        "<WINDOW class=\"TESTKIND\" text=\"k\"><WINDOW class=\"ALIAS\" text=\"a\" path=\"k\">"
        "<MIDIOUT name=\"m\" message=\"0x90\"/></WINDOW></WINDOW></WINDOW>");
    EXPECT_NE(script("", "go"), nullptr);
    EXPECT_EQ(values(variable("", "v")), "2");
    ASSERT_NE(object("k"), nullptr);
    EXPECT_NE(object("k")->custom_midi.find("m"), nullptr);
    std::string text = project();
    EXPECT_NE(text.find("<SCRIPT name=\"go()\""), std::string::npos) << text;
    EXPECT_NE(text.find("<MIDIOUT name=\"m\""), std::string::npos) << text;
    // A paste into the page, and its undo.
    std::string undo;
    apply("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><COPY><SCRIPT name=\"go()\"/></COPY></WINDOW>", &undo);
    ASSERT_NE(script("", "go2"), nullptr);
    apply(undo);
    EXPECT_EQ(script("", "go2"), nullptr);
    EXPECT_NE(script("", "go"), nullptr);
}

// One item element handed to the root object as the layout reader hands it.
std::string item(OBJECT* o, const char* element, std::vector<std::pair<const char*, const char*>> attributes,
                 uint32_t flags, intptr_t* result = nullptr) {
    XML_TAG* tag = XML_TAG::create(nullptr, element, nullptr);
    for (auto& [name, value] : attributes)
        tag->attributes.insert(XML_ATTRIBUTE::create(name, value));
    dstring undo;
    intptr_t r = object_read_item(o, tag, LAYOUT_XML_OPENED | LAYOUT_XML_CLOSED | flags, &undo);
    if (result)
        *result = r;
    delete tag;
    return undo.c_str();
}

TEST_F(RuntimeXml, UndoTextsOfEachFlag) {
    OBJECT* ro = rt->RootObject();
    const uint32_t copy = LAYOUT_XML_IN_COPY, del = LAYOUT_XML_IN_DELETE;
    struct Row {
        const char* element;
        const char* name;
        uint32_t flags;
        const char* undo;
    } rows[] = {
        // new items: their name only
        {"VARIABLE", "v", 0, "<VARIABLE name=\"v\"/>\n"},
        {"SCRIPT", "s", 0, "<SCRIPT name=\"s()\"/>\n"},
        {"MIDIOUT", "m", 0, "<MIDIOUT name=\"m\"/>\n"},
        // a change: everything as it was
        {"MIDIOUT", "m", 0,
         "<MIDIOUT name=\"m\" message=\"0x90\" data1=\"\" data2=\"\" channel=\"1\" trigger_script=\"\" "
         "target=\"-1\" trigger=\"1,1,1,1\" scale=\"0,16383\" flag=\"1\"/>\n"},
        // a paste makes a new name
        {"MIDIOUT", "m", copy, "<MIDIOUT name=\"m2\"/>\n"},
        {"SCRIPT", "s", copy, "<SCRIPT name=\"s2()\"/>\n"},
        // a delete writes the item first; a missing one writes nothing
        {"SCRIPT", "s2", del,
         "<SCRIPT name=\"s2()\" script=\"\" trigger_script=\"\" trigger_type=\"4\" trigger=\"1\" clock=\"0\" "
         "clock_div=\"4\" osc_message=\"/s2\" midi_message=\"0x90,0x90,0,0\" midi_target=\"-1\" flag=\"1\"/>\n"},
        {"SCRIPT", "s2", del, ""},
        // both flags delete an existing output without an undo text
        {"MIDIOUT", "m2", copy | del, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.element) + " " + r.name + " " + std::to_string(r.flags));
        EXPECT_EQ(item(ro, r.element, {{"name", r.name}}, r.flags), r.undo);
    }
    EXPECT_EQ(ro->custom_midi.find("m2"), nullptr);
    EXPECT_EQ(script("", "s2"), nullptr);
    // Bad names change nothing and answer 0.
    intptr_t result = 1;
    item(ro, "VARIABLE", {{"name", "1bad("}}, 0, &result);
    EXPECT_EQ(result, 0);
    item(ro, "SCRIPT", {}, 0, &result);
    EXPECT_EQ(result, 0);
    item(ro, "RESOURCE", {}, 0, &result);
    EXPECT_EQ(result, 1);
    item(ro, "NOSUCH", {{"name", "x"}}, 0, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(RuntimeXml, OscTargetsAndDownload) {
    apply(
        "<OSC target=\"2\" ip=\"192.168.1.5\" port=\"9000\"/><OSC target=\"3\" hostname=\"mix \\\"a\\\"\" "
        "port=\"8000\"/><OSC target=\"9\" port=\"1\"/><OSC target=\"2\" port=\"70000\"/>");
    dstring text;
    rt->OscTargetsText(text);
    std::string t = text.c_str();
    EXPECT_NE(t.find("<OSC target=\"2\" ip=\"192.168.1.5\" port=\"65535\"/><OSC target=\"3\" hostname=\"mix "
                     "\\\"a\\\"\" port=\"8000\"/>"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find('\n'), std::string::npos);
    EXPECT_EQ(std::count(t.begin(), t.end(), '<'), 8);
    // The download text starts the device afresh with the whole project.
    apply("<PROJECT version=\"5400\" title=\"T\"/><VARIABLE name=\"v=\" value=\"3\"/>");
    dstring all;
    rt->DownloadText(all);
    EXPECT_EQ(std::string(all.c_str()).rfind("<RESET/><PROJECT title=\"T\" version=\"5400\"", 0), 0u);
    std::string text_again = all.c_str();
    rt->Reset();
    apply(text_again);
    EXPECT_EQ(values(variable("", "v")), "3");
}

TEST_F(RuntimeXml, HostileTextsNeverCorruptTheFile) {
    std::string nasty = "q\"uo\\te\\\" <x/> \x01\x02\t end";
    std::string long_text(5000, 'z');
    dstring esc;
    esc.append_escaped_cstr(nasty.c_str(), "\"\\");
    std::string e = esc.c_str();
    apply("<PROJECT version=\"5400\" title=\"" + e + "\"/>" + "<MIDIOUT name=\"m\" data1=\"" + e +
          "\"/><SCRIPT name=\"s\" script=\"" + long_text + "\" flag=\"9\" osc_message=\"" + e +
          "\"/><VARIABLE name=\"after=\" value=\"5\"/>");
    EXPECT_EQ(std::string(rt->title.c_str()), nasty);
    std::string first = project();
    rt->Reset();
    apply(first);
    EXPECT_EQ(first, project());
    EXPECT_EQ(values(variable("", "after")), "5");
    EXPECT_EQ(std::string(rt->RootObject()->custom_midi.find("m")->texts[0].c_str()), nasty);
    EXPECT_EQ(script("", "s")->body.length, 4095);
}

// --- variables ------------------------------------------------------------------

class RuntimeVariables : public RuntimeTest {};

TEST_F(RuntimeVariables, ChangeBitChoreography) {
    apply("<VARIABLE name=\"src=\" value=\"0\"/><VARIABLE name=\"many=\" value=\"1,2,3\"/>");
    VARIABLE* src = variable("", "src");
    VARIABLE* many = variable("", "many");
    ASSERT_TRUE(src && many);
    struct Row {
        const char* what;
        const char* expression;  // of "v", a float-storage variable of capacity 4
        float before[2];
        int before_size;
        bool changed;
        int size_after;
    } rows[] = {
        {"-0.0 becomes 0.0", "0.0", {-0.0f, 0}, 1, true, 1},
        {"same bits", "1.5", {1.5f, 0}, 1, false, 1},
        {"fewer results shrink", "7", {7, 7}, 2, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        VARIABLE* v = OBJECT::CreateVariable(rt->RootObject(), "v", 4, VARF_USER, SYMS_FLOATS);
        ASSERT_NE(v, nullptr);
        v->symbol.count = r.before_size;
        v->FloatsA()[0] = r.before[0];
        v->FloatsA()[1] = r.before[1];
        v->SetChanged(0, 0, 0);
        v->SetExpression(r.expression);
        EXPECT_EQ((v->flags & VARF_CHANGED) != 0, r.changed);
        v->Publish();
        EXPECT_EQ(v->Size(), r.size_after);
        OBJECT::DestroyVariable(v);
    }
    // A constant expression is evaluated once.
    VARIABLE* c = OBJECT::CreateVariable(rt->RootObject(), "c", 4, VARF_USER, SYMS_FLOATS);
    c->SetExpression("3");
    EXPECT_TRUE(c->symbol.body.IsConstant());
    c->Evaluate();
    EXPECT_FALSE(c->symbol.flags & CHG_DIRTY);
    c->SetChanged(0, 0, 0);
    c->Evaluate();
    EXPECT_FALSE(c->flags & VARF_CHANGED);
    // A dependent expression is flagged when its input changes.
    VARIABLE* d = OBJECT::CreateVariable(rt->RootObject(), "d", 4, VARF_USER, SYMS_FLOATS);
    d->SetExpression("src + 1");
    src->SetChanged(1, 0, 0);
    EXPECT_TRUE(d->symbol.flags & CHG_INPUT);
    // A script write grows a user variable.
    SCRIPT* s = OBJECT::CreateScript(rt->RootObject(), "w()");
    s->body.assign_cstr("many[5] = 9;");
    ASSERT_TRUE(s->CompileBody()) << rt->error_text.c_str();
    s->Run(nullptr, nullptr, 0);
    EXPECT_EQ(many->Size(), 6);
    EXPECT_EQ(values(many), "1,2,3,0,0,9");
    // Size and capacity limits; a failed capacity change keeps the values.
    EXPECT_EQ(many->SetSize(0), 1);
    EXPECT_EQ(many->SetCapacity(300, 0), 256);
    EXPECT_EQ(many->SetCapacity(0, 0), 1);
    uint32_t limit = rt->budget.limit;
    rt->budget.limit = rt->budget.used;
    EXPECT_EQ(many->SetCapacity(64, 0), 0);
    EXPECT_NE(many->storage, nullptr);
    EXPECT_EQ(many->Capacity(), 1);
    rt->budget.limit = limit;
}

// A script's element write inside a variable's size, with either storage:
// the value reaches B, the variable is changed and has its frame work, and
// the bits tell the next evaluation what to do: a constant expression keeps
// the written value (flag the watchers again), any other is evaluated again
// and its value counts as assigned.
TEST_F(RuntimeVariables, ScriptWritesInsideTheSizeAreAssignments) {
    apply("<VARIABLE name=\"src=\" value=\"1\"/>");
    const struct Row {
        const char* expression;
        int storage;
        uint32_t bits;  // of CHG_REEVAL | CHG_FROM_INPUT | CHG_ASSIGNED after the write
    } rows[] = {
        {"{7, 7}", SYMS_FLOATS, CHG_ASSIGNED},
        {"{7, 7}", SYMS_VALUES, CHG_ASSIGNED},
        {"{src, src}", SYMS_FLOATS, CHG_REEVAL | CHG_FROM_INPUT | CHG_ASSIGNED},
        {"{src, src}", SYMS_VALUES, CHG_REEVAL | CHG_FROM_INPUT | CHG_ASSIGNED},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.expression) + (r.storage == SYMS_VALUES ? " values" : " floats"));
        const std::string name = "v" + std::to_string(n++);
        VARIABLE* v = OBJECT::CreateVariable(rt->RootObject(), name.c_str(), 4, VARF_USER, r.storage);
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(v->SetExpression(r.expression));
        v->Publish();
        v->SetChanged(0, 0, 0);
        v->symbol.flags &= ~uint32_t(CHG_REEVAL | CHG_FROM_INPUT | CHG_ASSIGNED | CHG_DIRTY);
        SCRIPT* s = OBJECT::CreateScript(rt->RootObject(), ("w" + name + "()").c_str());
        ASSERT_NE(s, nullptr);
        s->body.assign_cstr((name + "[1] = 9;").c_str());
        ASSERT_TRUE(s->CompileBody()) << rt->error_text.c_str();
        s->Run(nullptr, nullptr, 0);
        EXPECT_EQ(v->Size(), 2);
        const float b = r.storage == SYMS_VALUES ? v->ValuesB()[1].AsFloat() : v->FloatsB()[1];
        EXPECT_EQ(b, 9.0f);
        EXPECT_EQ(v->symbol.flags & (CHG_REEVAL | CHG_FROM_INPUT | CHG_ASSIGNED), r.bits);
        EXPECT_TRUE(v->flags & VARF_CHANGED);
        EXPECT_EQ(v->frame_work & (WORK_EVALUATE | WORK_OUTPUT), uint32_t(WORK_EVALUATE | WORK_OUTPUT));
    }
}

// The value blocks of deleted XML variables are kept for the next ones: not
// counted while kept, counted again under the budget's rule, and handed out
// as fresh blocks are (every slot an int 0, no text left behind).
TEST_F(RuntimeVariables, KeptValueBlocksComeBackFresh) {
    apply("<VARIABLE name=\"t=\" value=\"'left behind',2,3\"/>");
    VARIABLE* t = variable("", "t");
    ASSERT_NE(t, nullptr);
    void* block = t->storage;
    uint32_t used = rt->budget.used;
    apply("<DELETE><VARIABLE name=\"t\"/></DELETE>", nullptr);
    ASSERT_EQ(variable("", "t"), nullptr);
    EXPECT_EQ(rt->budget.kept_count, 1);
    EXPECT_LT(rt->budget.used, used);
    // Refused while the budget has no room for it; the block stays kept.
    uint32_t limit = rt->budget.limit;
    rt->budget.limit = rt->budget.used + uint32_t(sizeof(VARIABLE));  // room for the record only
    apply("<VARIABLE name=\"u=\" value=\"1\"/>");
    EXPECT_EQ(variable("", "u"), nullptr);
    EXPECT_EQ(rt->budget.kept_count, 1);
    rt->budget.limit = limit;
    apply("<VARIABLE name=\"u=\"/>");
    VARIABLE* u = variable("", "u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->storage, block);
    EXPECT_EQ(rt->budget.kept_count, 0);
    EXPECT_EQ(rt->budget.used, used);
    for (int i = 0; i < 2 * u->Capacity(); i++) {
        const ScriptValue& v = u->ValuesA()[i];
        ASSERT_TRUE(v.type == SV_INT && v.data == 0 && !v.custom) << i;
    }
    // A script write past the size reads the fresh slots as int 0.
    SCRIPT* s = OBJECT::CreateScript(rt->RootObject(), "w()");
    s->body.assign_cstr("u[3] = 'x';");
    ASSERT_TRUE(s->CompileBody()) << rt->error_text.c_str();
    s->Run(nullptr, nullptr, 0);
    EXPECT_EQ(values(u), "0,0,0,x");
}

// A control's one-slot blocks (its own parameters) are kept when the project
// goes and come back cleared to the next control: the project read again
// holds 0 where the old one held 0.7, and costs what it did.
TEST_F(RuntimeVariables, KeptOneSlotBlocksComeBackCleared) {
    const char* text = "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>";
    apply(text);
    VARIABLE* x = variable("k", "x");
    ASSERT_NE(x, nullptr);
    x->FloatsA()[0] = x->FloatsB()[0] = 0.7f;
    uint32_t used = rt->budget.used;
    rt->Reset();
    EXPECT_EQ(rt->budget.kept_count, 2);  // x and u
    apply(text);
    x = variable("k", "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(rt->budget.kept_count, 0);
    EXPECT_EQ(x->FloatsA()[0], 0.0f);
    EXPECT_EQ(x->FloatsB()[0], 0.0f);
    EXPECT_EQ(rt->budget.used, used);
}

TEST_F(RuntimeVariables, CompileAllFollowsNamesThatAppearOrGo) {
    apply(
        "<VARIABLE name=\"g=\" value=\"1\"/>"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<VARIABLE name=\"r=g*10\"/></WINDOW></WINDOW>");
    VARIABLE* r = variable("k", "r");
    ASSERT_NE(r, nullptr);
    r->Publish();
    EXPECT_EQ(values(r), "10");
    // A closer "g" now hides the project's: the expression follows it.
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<VARIABLE name=\"g=\" value=\"5\"/></WINDOW></WINDOW>");
    rt->CompileAll();
    r->Publish();
    EXPECT_EQ(values(r), "50");
    // Deleting it clears the code; CompileAll finds the project's again.
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<DELETE><VARIABLE name=\"g\"/></DELETE></WINDOW></WINDOW>");
    EXPECT_NE(r->symbol.body.state, SCS_COMPILED);
    rt->CompileAll();
    r->Publish();
    EXPECT_EQ(values(r), "10");
    // Code that names nothing is never compiled again.
    VARIABLE* c = OBJECT::CreateVariable(object("k"), "c", 4, VARF_USER, SYMS_VALUES);
    c->SetExpression("2+2");
    intptr_t* code = c->symbol.body.code;
    rt->name_epoch++;
    rt->CompileAll();
    EXPECT_EQ(c->symbol.body.code, code);
}

TEST_F(RuntimeVariables, ScriptWritesIntoParamsClamp) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>"
        "<SCRIPT name=\"w\" script=\"k.x = 1.7; k.u = 1.7;\"/>");
    SCRIPT* s = script("", "w");
    ASSERT_NE(s, nullptr);
    s->Run(nullptr, nullptr, 0);
    EXPECT_EQ(values(variable("k", "x")), "1");
    EXPECT_EQ(values(variable("k", "u")), "1.7");
    EXPECT_TRUE(object("k")->object_flags & OBJF_EXTERNAL);
}

// --- scripts -----------------------------------------------------------------------

TEST(RuntimeScripts, TriggerModeTable) {
    struct Row {
        int mode;
        float before, now;
        bool fires;
    } rows[] = {
        {0, 0, 1, false}, {1, 0, 1, true},  {1, 1, 1, false}, {2, 0, 1, true},  {2, 1, 2, false},
        {3, 1, 0, true},  {3, 0, 0, false}, {4, 1, 0, true},  {4, 0, 2, true},  {4, 1, 2, false},
        {5, 1, 2, true},  {5, 2, 1, false}, {6, 2, 1, true},  {6, 1, 2, false},
    };
    for (const Row& r : rows) {
        ScriptValue a, b;
        a.SetFloat(r.before);
        b.SetFloat(r.now);
        EXPECT_EQ(script_trigger_fires(r.mode, a, b), r.fires) << r.mode << " " << r.before << "->" << r.now;
    }
}

class RuntimeScriptRuns : public RuntimeTest {};

TEST_F(RuntimeScriptRuns, OnLoadRunsOncePerLoadAndAgainAfterAChange) {
    apply("<VARIABLE name=\"n=\" value=\"0\"/><SCRIPT name=\"load\" script=\"n = n + 1;\" trigger_type=\"5\"/>");
    rt->NotifyAllItems();
    rt->CompileAll();
    rt->BindAliases();
    rt->RunOnLoadScripts();
    rt->RunOnLoadScripts();
    EXPECT_EQ(values(variable("", "n")), "1");
    apply("<SCRIPT name=\"load()\" script=\"n = n + 10;\"/>");
    rt->RunOnLoadScripts();
    rt->RunOnLoadScripts();
    EXPECT_EQ(values(variable("", "n")), "11");
}

TEST_F(RuntimeScriptRuns, DisabledScriptIsCallableByName) {
    apply(
        "<SCRIPT name=\"f\" script=\"return 42;\" flag=\"0\" trigger_type=\"1\"/>"
        "<VARIABLE name=\"r=\" value=\"0\"/><SCRIPT name=\"call\" script=\"r = f();\"/>");
    SCRIPT* f = script("", "f");
    ASSERT_NE(f, nullptr);
    f->CheckTrigger();  // an onFrame script that is disabled does not run
    script("", "call")->Run(nullptr, nullptr, 0);
    EXPECT_EQ(values(variable("", "r")), "42");
}

// A manual script's prototype is the one its element writes: a new argument
// list takes effect.
TEST_F(RuntimeScriptRuns, ManualScriptTakesTheArgumentsItsElementWrites) {
    apply(
        "<SCRIPT name=\"add(a)\" script=\"return a;\"/>"
        "<VARIABLE name=\"r=\" value=\"0\"/><SCRIPT name=\"call\" script=\"r = add(3, 4);\"/>");
    SCRIPT* add = script("", "add");
    ASSERT_NE(add, nullptr);
    EXPECT_STREQ(add->c_str(), "add(a)");
    apply("<SCRIPT name=\"add(a, b)\" script=\"return a + b;\"/>");
    EXPECT_STREQ(add->c_str(), "add(a,b)");
    EXPECT_EQ(add->script_symbol.body.state, SCS_COMPILED);
    rt->CompileAll();  // the caller did not compile against add(a)
    SCRIPT* call = script("", "call");
    ASSERT_EQ(call->script_symbol.body.state, SCS_COMPILED);
    call->Run(nullptr, nullptr, 0);
    EXPECT_EQ(values(variable("", "r")), "7");
    // An element without an argument list leaves none.
    apply("<SCRIPT name=\"add\" script=\"return 5;\"/>");
    EXPECT_STREQ(add->c_str(), "add()");
}

TEST_F(RuntimeScriptRuns, EventScriptsTakeTheEventsArguments) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<VARIABLE name=\"seen=\" value=\"0\"/><FUNCTION name=\"twice(a)=a*2\"/>"
        "<SCRIPT name=\"press\" script=\"seen = twice(x);\" trigger_name=\"onPress\"/>"
        "</WINDOW></WINDOW>");
    SCRIPT* s = script("k", "press");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->Prototype(), "press(cursor,x)");
    EXPECT_EQ(s->trigger_type, TRIGGER_EVENT);
    ObjectEvent* e = object("k")->events.first;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(s->subscriber.GetWatched(), e);
    ScriptValue cursor, x;
    cursor.SetInt(0);
    x.SetFloat(21.0f);
    const ScriptValue* args[2] = {&cursor, &x};
    const int counts[2] = {1, 1};
    e->Fire(args, counts, 2);
    EXPECT_EQ(values(variable("k", "seen")), "42");
    // The writer names the event; another trigger detaches it.
    dstring out;
    s->WriteXml(out, 0x80000000u);
    EXPECT_NE(std::string(out.c_str()).find("trigger_type=\"255\" trigger_name=\"onPress\""), std::string::npos);
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\">"
        "<SCRIPT name=\"press\" trigger_type=\"1\"/></WINDOW></WINDOW>");
    EXPECT_EQ(s->subscriber.GetWatched(), nullptr);
    EXPECT_STREQ(s->Prototype(), "press()");
}

TEST_F(RuntimeScriptRuns, ExpressionTriggerFiresOnRise) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"TESTKIND\" text=\"k\"/></WINDOW>"
        "<VARIABLE name=\"hits=\" value=\"0\"/>"
        "<SCRIPT name=\"t\" script=\"hits = hits + 1;\" trigger_script=\"k.x\" trigger_type=\"0\" trigger=\"2\"/>");
    SCRIPT* t = script("", "t");
    VARIABLE* x = variable("k", "x");
    ASSERT_TRUE(t && x);
    const float steps[] = {0.0f, 0.5f, 0.7f, 0.0f, 0.2f};
    for (float f : steps) {
        x->FloatsA()[0] = f;
        x->SetChanged(1, 0, 0);
        t->trigger_symbol.flags |= CHG_DIRTY;
        t->CheckTrigger();
    }
    EXPECT_EQ(values(variable("", "hits")), "2");
}

}  // namespace
