// The example projects a user meets first, and a project that holds every
// item kind under every object kind: each opens without a message, every
// expression and script in it compiles, and open -> save -> open -> save
// keeps every element with every attribute it was written with (as the
// reader sees them, wherever the writer puts them). Each example does what
// README.md says when played. Together the examples show every control kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controls/canvas.h"
#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "foundation/xml.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// --- a project text as a user's content ---------------------------------------------

// One element as the reader takes it: where it belongs, its name and its
// attributes.
struct Element {
    std::string key;  // "<owner>|<element>:<name>": the same item or window in both texts
    std::string element;
    std::map<std::string, std::string> attributes;
    std::string text() const {
        std::string out = key + " " + element;
        for (const auto& [name, value] : attributes)
            out += " " + name + "=\"" + value + "\"";
        return out;
    }
};

bool is_holder(const std::string& cls) { return cls == "ZARNINTERFACE" || cls == "Tab" || cls == "ALIAS"; }

// The name an item is found by: blanks go, and the expression or the argument
// list is not part of it.
std::string item_name(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '=' || c == '(')
            break;
        if (c != ' ' && c != '\t')
            out += c;
    }
    return out;
}

struct Reading {
    struct Open {
        std::string cls, text;
    };
    std::vector<Open> windows;
    std::vector<Element> elements;

    // The windows above, for a window's own key; the objects above (pages,
    // tabs and aliases hold no items of their own), for an item's owner.
    std::string path(bool objects_only) const {
        std::string out;
        for (const Open& w : windows)
            if (!objects_only || !is_holder(w.cls))
                out += "/" + (objects_only ? w.text : w.cls + ":" + w.text);
        return out;
    }
};

void on_tag(XML_TAG* tag, void* user, int event) {
    Reading& r = *static_cast<Reading*>(user);
    const std::string name = tag->c_str();
    if (name == "ZRML")
        return;
    if (event & XML_EVENT_OPEN) {
        Element e;
        e.element = name;
        for (XML_ATTRIBUTE* a = tag->attributes.first; a; a = a->next)
            e.attributes[a->name().c_str()] = a->value.c_str();
        if (name == "WINDOW") {
            e.key = r.path(false) + "/" + e.attributes["class"] + ":" + e.attributes["text"];
            r.windows.push_back({e.attributes["class"], e.attributes["text"]});
        } else {
            // VARIABLE, PARAM and FUNCTION are read alike: the writer names a
            // variable by what it is.
            std::string kind = name == "PARAM" || name == "FUNCTION" ? "VARIABLE" : name;
            std::string owner = name == "PROJECT" || name == "RESOURCE" ? "" : r.path(true);
            e.key = owner + "|" + kind + ":" + item_name(e.attributes["name"]);
            if (e.attributes.count("name") && name != "MIDIOUT" && name != "RESOURCE") {
                std::string& n = e.attributes["name"];
                n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return c == ' ' || c == '\t'; }), n.end());
            }
        }
        r.elements.push_back(e);
    }
    if ((event & XML_EVENT_CLOSE) && name == "WINDOW" && !r.windows.empty())
        r.windows.pop_back();
}

std::vector<Element> read_elements(const std::string& text) {
    Reading r;
    XML_DOCUMENT doc;
    EXPECT_EQ(doc.parse(text.c_str(), on_tag, &r), 1);
    doc.delete_all();
    return r.elements;
}

// Two values are the same when their texts are, or when both are lists of
// the same numbers ("0.6" and "0.600000", "0x99" and "153").
bool same_value(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    auto numbers = [](const std::string& s, std::vector<double>& out) {
        const char* p = s.c_str();
        while (*p) {
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end == p)
                return false;
            out.push_back(v);
            p = end;
            if (*p == ',')
                p++;
            else if (*p)
                return false;
        }
        return !out.empty();
    };
    std::vector<double> x, y;
    if (!numbers(a, x) || !numbers(b, y) || x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); i++)
        if (std::fabs(x[i] - y[i]) > 1e-4)
            return false;
    return true;
}

// Every element of `was` is in `now`, with every attribute it had and the
// same value; "" when so, else what went missing or changed.
std::string lost_or_changed(const std::vector<Element>& was, const std::vector<Element>& now) {
    std::map<std::string, const Element*> found;
    for (const Element& e : now)
        found.emplace(e.key, &e);
    std::string out;
    for (const Element& e : was) {
        auto it = found.find(e.key);
        if (it == found.end()) {
            out += "lost: " + e.text() + "\n";
            continue;
        }
        for (const auto& [name, value] : e.attributes) {
            auto a = it->second->attributes.find(name);
            if (a == it->second->attributes.end())
                out += "lost " + name + ": " + e.text() + "\n";
            else if (!same_value(value, a->second))
                out += "changed " + name + " \"" + value + "\" -> \"" + a->second + "\": " + e.key + "\n";
        }
    }
    return out;
}

std::multiset<std::string> as_multiset(const std::vector<Element>& elements) {
    std::multiset<std::string> out;
    for (const Element& e : elements)
        out.insert(e.text());
    return out;
}

// What one multiset holds that the other does not, both ways.
std::string difference(const std::multiset<std::string>& a, const std::multiset<std::string>& b) {
    std::vector<std::string> only_a, only_b;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    std::string out;
    for (const std::string& s : only_a)
        out += "first only: " + s + "\n";
    for (const std::string& s : only_b)
        out += "second only: " + s + "\n";
    return out;
}

struct Failures {
    std::vector<std::string> lines;
};

// What did not compile, as "object.name: text".
int check_object(OBJECT* o, intptr_t user) {
    auto* f = reinterpret_cast<Failures*>(user);
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (!v->expression.empty() && !v->symbol.body.IsOk())
            f->lines.push_back(std::string(v->name.c_str()) + "=" + v->expression.c_str());
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        if (!s->script_symbol.body.IsOk())
            f->lines.push_back(std::string(s->c_str()) + ": " + s->body.c_str());
    return 0;
}

// --- a project with every item kind under every object kind ------------------------

// The PNG (base64) the canvas example embeds.
std::string example_png() {
    const std::string text = read_bytes(std::string(KORVO_SOURCE_DIR) + "/examples/canvas.zrml");
    size_t at = text.find("data=\"", text.find("<RESOURCE"));
    EXPECT_NE(at, std::string::npos);
    at += 6;
    return text.substr(at, text.find('"', at) - at);
}

// Every item kind, named after its owner so that no two owners share a name.
std::string items(const std::string& owner, bool control) {
    std::string out;
    out += "<VARIABLE name=\"v_" + owner +
           "=1\" send=\"9\" midi_target=\"0\" midi_trigger=\"2\" midi_message=\"0xB0,0xB0,1,1\"/>\n";
    out += "<VARIABLE name=\"w_" + owner + "=\" value=\"0.25,0.5\" osc_trigger=\"3\"/>\n";
    out += "<FUNCTION name=\"f_" + owner + "(a)=a*2\" send=\"1\"/>\n";
    out +=
        "<SCRIPT name=\"s_" + owner + "()\" script=\"w_" + owner +
        " = {1, 2};\" trigger_script=\"\" trigger_type=\"4\" trigger=\"1\" clock=\"2\" clock_div=\"4\" flag=\"1\"/>\n";
    out += "<MIDIOUT name=\"m_" + owner +
           "\" message=\"0xB1\" data1=\"1\" data2=\"2\" channel=\"3\" trigger_script=\"\" target=\"0\" "
           "trigger=\"1,2,3,4\" scale=\"0,127\" flag=\"1\"/>\n";
    if (control)
        out += "<PARAM name=\"x=\" midi_target=\"0\" midi_message=\"0xB2,0xB2,9,9\"/>\n";
    return out;
}

std::string every_item_under_every_object() {
    std::string out = "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n";
    out += "<WINDOW class=\"ZARNINTERFACE\" text=\"Kinds\">\n" + items("Page", false);
    for (const char* kind : kKindOrder) {
        const std::string k = kind;
        if (k == "Tab")
            continue;
        out += "<WINDOW class=\"" + k + "\" text=\"K_" + k + "\">\n" + items(k, true);
        if (k == "Container") {
            out += "<WINDOW class=\"Knob\" text=\"InBox\">\n" + items("InBox", true) + "</WINDOW>\n";
        } else if (k == "Image") {
            out += "<RESOURCE name=\"inner\" scale=\"1\" type=\"png\" data=\"" + example_png() + "\"/>\n";
        }
        out += "</WINDOW>\n";
    }
    out += "<WINDOW class=\"Container\" text=\"Tabs\" tabbar=\"1\" meta=\"1\">\n" + items("Tabs", true);
    out += "<WINDOW class=\"Tab\" text=\"T1\">\n" + items("Tab", false);
    out += "<WINDOW class=\"Fader\" text=\"InTab\">\n" + items("InTab", true) + "</WINDOW>\n";
    out += "</WINDOW>\n</WINDOW>\n";
    out += "<WINDOW class=\"ALIAS\" text=\"Al\" path=\"K_Fader\">\n" + items("Alias", false) + "</WINDOW>\n";
    out += "</WINDOW>\n" + items("Project", false);
    out += "<RESOURCE name=\"outer\" scale=\"0\" type=\"png\" data=\"" + example_png() + "\"/>\n";
    out += "</ZRML>\n";
    return out;
}

// --- the tests --------------------------------------------------------------------------

class ExamplesTest : public EditorTest {
protected:
    // Opens the file, saves it, opens what was saved and saves that: every
    // element of the file is in the first save with its attributes, and the
    // second save holds the same elements as the first. The first save's text.
    std::string round_trip(const std::string& path, const std::string& name) {
        rt->apply_project_size = 1;  // as in the editor: the project's page size is the preview's
        ScriptedAnswers answers;
        EXPECT_TRUE(open(path));
        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
        rt->CompileAll();
        Failures failures;
        for_each_window(rt->RootObject(), check_object, reinterpret_cast<intptr_t>(&failures));
        EXPECT_TRUE(failures.lines.empty()) << failures.lines[0];
        tick(3);

        std::string first = dir.file("first_" + name), second = dir.file("second_" + name);
        answers.dialog(first.c_str());
        EXPECT_EQ(save_project(true), 1);
        EXPECT_TRUE(open(first));
        answers.dialog(second.c_str());
        EXPECT_EQ(save_project(true), 1);
        const std::string saved = read_bytes(first);
        std::vector<Element> original = read_elements(read_bytes(path)), once = read_elements(saved),
                             twice = read_elements(read_bytes(second));
        EXPECT_EQ(lost_or_changed(original, once), "");
        EXPECT_EQ(difference(as_multiset(once), as_multiset(twice)), "");
        return saved;
    }
    // Opens a project as the editor does with the preview's plug-in: the
    // runtime starts afresh, then the file is read.
    bool open(const std::string& path) {
        rt->Reset();
        return open_project(path.c_str());
    }
    // Opens an example and plays it: the preview takes the pointer as while E
    // is held.
    void play(const char* example) {
        rt->apply_project_size = 1;
        ASSERT_TRUE(open(std::string(KORVO_SOURCE_DIR) + "/examples/" + example));
        editor_document().preview = 1;
        tick(3);
    }
    WINDOW* control(const char* cls, const char* name) {
        WINDOW* page = rt->hooks.current_page;
        return page ? window_find_child(page, cls, name, 0) : nullptr;
    }
    void click(WINDOW* w) {
        Finger f(cx(w), cy(w));
        tick();
        f.lift();
        tick();
    }
    TempDir dir;
};

TEST_F(ExamplesTest, EachKeepsEveryElementAndAttributeThroughSaveAndOpen) {
    std::set<std::string> shown;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVO_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".zrml")
            continue;
        const std::string path = entry.path().string(), name = entry.path().filename().string();
        SCOPED_TRACE(name);
        count++;
        round_trip(path, name);
        for (const Element& e : read_elements(read_bytes(path)))
            if (e.element == "WINDOW")
                shown.insert(e.attributes.at("class"));
    }
    EXPECT_GE(count, 4);
    for (const char* kind : kKindOrder)
        EXPECT_TRUE(shown.count(kind)) << kind << " is in no example";
}

TEST_F(ExamplesTest, EveryItemKindUnderEveryObjectKindSurvives) {
    const std::string path = dir.file("every.zrml");
    write_bytes(path, every_item_under_every_object());
    const std::string saved = round_trip(path, "every.zrml");
    // The items of a page, a tab and an alias run with their owner.
    for (const char* name : {"v_Page", "v_Tab", "v_Alias"})
        EXPECT_NE(saved.find(std::string("<VARIABLE name=\"") + name), std::string::npos) << name;
    WINDOW* tabs = control("Container", "Tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_NE(script(tabs, "s_Tab"), nullptr);
    EXPECT_NE(script(nullptr, "s_Page"), nullptr);
    EXPECT_NE(script(nullptr, "s_Alias"), nullptr);
}

// README: "beats.zrml (drum pads, mute switches and three step sequencers on
// a clock you start with Play)".
TEST_F(ExamplesTest, BeatsClockRunsAfterPlayAndStopsAfterPlayAgain) {
    play("beats.zrml");
    WINDOW* button = control("CustomButton", "Play");
    ASSERT_NE(button, nullptr);
    const Clock& clock = rt->clocks[0];
    EXPECT_FALSE(clock.IsRunning());
    click(button);
    EXPECT_TRUE(clock.IsRunning());
    float start = clock.GetBeatsNow();
    tick(60);  // about a second: two beats at 120 BPM
    EXPECT_GT(clock.GetBeatsNow(), start + 1.0f);
    click(button);
    EXPECT_FALSE(clock.IsRunning());
    float stopped = clock.GetBeatsNow();
    tick(60);
    EXPECT_EQ(clock.GetBeatsNow(), stopped);
}

// README: the mixer's faders and knobs send their own controller numbers: no
// two controls share one, so a synth can tell every channel apart.
TEST_F(ExamplesTest, MixerControlsSendDistinctControllerNumbers) {
    play("mixer.zrml");
    MidiCapture out(0);
    tick(3);
    out.take();
    std::map<int, std::string> owner;  // (status << 8 | controller) -> control
    auto take = [&](const std::string& name) {
        std::vector<uint8_t> bytes = out.take();
        EXPECT_FALSE(bytes.empty()) << name << " sent nothing";
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            EXPECT_EQ(bytes[i], 0xB0) << name << ": a control change on channel 1";
            auto [it, fresh] = owner.emplace(bytes[i] << 8 | bytes[i + 1], name);
            EXPECT_TRUE(fresh || it->second == name)
                << name << " and " << it->second << " both send CC " << int(bytes[i + 1]);
        }
    };
    for (WINDOW* w = rt->hooks.current_page->first; w; w = w->next) {
        const std::string name = window_get_text(w)->c_str();
        auto is = [w](const char* cls) { return w->klass == window_find_class(cls); };
        if (is("Fader") || is("Knob")) {
            // A Fader's cap follows the finger; a Knob turns to where it is
            // pressed (its pan starts straight up).
            Finger f(cx(w) - (is("Knob") ? 20 : 0), cy(w) + (is("Knob") ? 15 : 0));
            f.move(cx(w) - (is("Knob") ? 20 : 0), cy(w) - (is("Knob") ? 0 : 30));
            tick(10);
            f.lift();
            tick(60);  // until it settles
            take(name);
        } else if (is("MultiSlider") || is("Range")) {
            // Every value of the bank moves, as a script would move them.
            VARIABLE* v = var(w, "x");
            ASSERT_NE(v, nullptr);
            for (int i = 0; i < v->Size(); i++)
                v->FloatsA()[i] = 0.1f + 0.05f * float(i);
            VARIABLE::OnSymbolWrite(&v->symbol, 0, v->Size());
            tick(3);
            take(name);
        }
    }
    EXPECT_GE(owner.size(), size_t(8 + 8 + 1 + 8 + 2));  // channels, pans, master, EQ bands, range
}

// README: "canvas.zrml (a scripted canvas ...)": its rings are drawn around
// the canvas's centre, and turning Size or Spin draws them again.
TEST_F(ExamplesTest, CanvasRingsAreCentredAndFollowTheKnobs) {
    play("canvas.zrml");
    tick(10);
    WINDOW* rings = control("Canvas", "Rings");
    WINDOW* size = control("Knob", "Size");
    ASSERT_TRUE(rings && size);
    EXPECT_EQ(value(rings, "cx"), float(rings->rect.width / 2));
    EXPECT_EQ(value(rings, "cy"), float(rings->rect.height / 2));
    CANVAS* c = static_cast<CANVAS*>(rings);
    EXPECT_EQ(c->redraw_request, 0);
    write(size, "x", 0.8f);
    tick();
    EXPECT_EQ(c->redraw_request, 1);  // drawn again at the next frame
    tick();
    EXPECT_EQ(c->redraw_request, 0);
}

}  // namespace
