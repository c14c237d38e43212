// After an edit that only moves, sizes or sets attributes of windows the
// runtime refreshes just the objects it touched; every other edit runs the
// load passes over the whole project. One session of edits, undos and redos
// runs twice, refreshing locally and the full way, and after every step the
// two must agree on everything the passes feed: the saved bytes, the PROJECT
// tree, every variable's values and the MIDI the next frame sends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/korvo_plugin.h"
#include "plugin_fixture.h"
#include "ports/midi.h"
#include "project_dump.h"
#include "runtime/variable.h"
#include "support/file_bytes.h"
#include "support/midi_drain.h"
#include "toolkit/widgets/tree.h"

// Named, not anonymous: the suite is a unity build.
namespace edit_refresh {

// Pages, a container, an alias, object and project variables (one that does
// not compile until a name appears), a load script that reads a Fader, a
// script a Fader triggers, and outputs a frame sends.
constexpr const char* kProject =
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Main\">"
    "<WINDOW class=\"Fader\" text=\"A\" x=\"10\" y=\"10\" width=\"40\" height=\"120\">"
    "<VARIABLE name=\"twice=x*2\" send=\"0\"/>"
    "<SCRIPT name=\"first\" script=\"order = order * 10 + 1 + x;\" trigger_type=\"5\"/></WINDOW>"
    "<WINDOW class=\"Fader\" text=\"B\" x=\"60\" y=\"10\" width=\"40\" height=\"120\"/>"
    "<WINDOW class=\"Container\" text=\"Group\" x=\"120\" y=\"10\" width=\"200\" height=\"200\">"
    "<WINDOW class=\"Knob\" text=\"K\" x=\"10\" y=\"10\" width=\"60\" height=\"60\">"
    "<SCRIPT name=\"inner\" script=\"order = order * 10 + 2 + x;\" trigger_type=\"5\"/></WINDOW>"
    "<SCRIPT name=\"outer\" script=\"order = order * 10 + 3 + K.x;\" trigger_type=\"5\"/></WINDOW>"
    "<WINDOW class=\"ALIAS\" text=\"al\" x=\"400\" y=\"10\" width=\"40\" height=\"120\" path=\"A\"/>"
    "</WINDOW>"
    "<WINDOW class=\"ZARNINTERFACE\" text=\"Second\">"
    "<WINDOW class=\"Fader\" text=\"C\" x=\"10\" y=\"10\" width=\"40\" height=\"120\"/></WINDOW>"
    "<VARIABLE name=\"sum=A.x+B.x+C.x\" send=\"17\" midi_target=\"0\" midi_message=\"0xB0,0xB0,1,2\" "
    "midi_scale=\"0,16383\"/>"
    "<VARIABLE name=\"bad=Missing.x+1\" send=\"0\"/>"
    "<VARIABLE name=\"loads=\" value=\"0\"/><VARIABLE name=\"order=\" value=\"0\"/>"
    "<SCRIPT name=\"boot\" script=\"loads = loads + 1 + A.x;\" trigger_type=\"5\"/>"
    "<SCRIPT name=\"pushed()\" script=\"loads = loads + 100;\" trigger_script=\"B.x\" trigger_type=\"0\" "
    "trigger=\"1\" flag=\"1\"/>"
    "<MIDIOUT name=\"note\" message=\"0x90\" data1=\"60\" data2=\"A.x*127\" channel=\"1\" target=\"0\"/>";

struct Step {
    const char* label;
    const char* parent;   // the window path both texts are applied in ("" the root, "Main/Group")
    const char* element;  // null: undo, "redo": redo
    const char* back;     // the element that takes it back
    bool local;           // the refresh may stay with the touched objects
    const char* outside;  // controls whose x a frame's input sets before the step ("A,Group.K"; null: none)
};

#define FADER(name, x) "<WINDOW class=\"Fader\" text=\"" name "\" x=\"" #x "\" y=\"10\" width=\"40\" height=\"120\"/>"

const Step kSteps[] = {
    {"Move", "Main", FADER("A", 15), FADER("A", 10), true, nullptr},
    {"Undo", "", nullptr, nullptr, true, "A"},
    {"Redo", "", "redo", nullptr, true, nullptr},
    {"Size", "Main/Group", "<WINDOW class=\"Knob\" text=\"K\" width=\"80\" height=\"80\"/>",
     "<WINDOW class=\"Knob\" text=\"K\" width=\"60\" height=\"60\"/>", true, "B"},
    {"Move group", "Main", "<WINDOW class=\"Container\" text=\"Group\" x=\"130\" y=\"20\"/>",
     "<WINDOW class=\"Container\" text=\"Group\" x=\"120\" y=\"10\"/>", true, "Group.K,A"},
    {"Move alias", "Main", "<WINDOW class=\"ALIAS\" text=\"al\" x=\"420\" y=\"10\"/>",
     "<WINDOW class=\"ALIAS\" text=\"al\" x=\"400\" y=\"10\"/>", true, "A"},
    {"Send flag", "Main", "<WINDOW class=\"Fader\" text=\"A\" send=\"1\"/>",
     "<WINDOW class=\"Fader\" text=\"A\" send=\"0\"/>", true, "A,Group.K,B"},
    {"Targets", "Second", "<WINDOW class=\"Fader\" text=\"C\" midi_target=\"1\"/>",
     "<WINDOW class=\"Fader\" text=\"C\" midi_target=\"-2\"/>", true, "C"},
    {"Undo", "", nullptr, nullptr, true, "C"},
    {"Add", "Main", FADER("Missing", 200), "<DELETE><WINDOW class=\"Fader\" text=\"Missing\"/></DELETE>", false,
     nullptr},
    {"Move added", "Main", FADER("Missing", 210), FADER("Missing", 200), true, "B"},
    {"Undo", "", nullptr, nullptr, true, nullptr},
    {"Undo", "", nullptr, nullptr, false, nullptr},
    {"Rename", "Main", "<RENAME text=\"Missing\"><WINDOW class=\"Fader\" text=\"B\"/></RENAME>",
     "<RENAME text=\"B\"><WINDOW class=\"Fader\" text=\"Missing\"/></RENAME>", false, nullptr},
    {"Move renamed", "Main", FADER("Missing", 70), FADER("Missing", 60), true, "A"},
    {"Undo", "", nullptr, nullptr, true, nullptr},
    {"Undo", "", nullptr, nullptr, false, nullptr},
    {"Variable", "Main/B", "<VARIABLE name=\"extra=A.x+1\" send=\"0\"/>", "<DELETE><VARIABLE name=\"extra\"/></DELETE>",
     false, nullptr},
    {"Move", "Main", FADER("B", 65), FADER("B", 60), true, "B"},
    {"Undo", "", nullptr, nullptr, true, nullptr},
    {"Undo", "", nullptr, nullptr, false, nullptr},
    {"Expression", "", "<VARIABLE name=\"bad=B.x*3\" send=\"0\"/>", "<VARIABLE name=\"bad=Missing.x+1\" send=\"0\"/>",
     false, nullptr},
    {"Move", "Main", FADER("B", 66), FADER("B", 60), true, "B"},
    {"Script", "", "<SCRIPT name=\"boot\" script=\"loads = loads + 2 + B.x;\" trigger_type=\"5\"/>",
     "<SCRIPT name=\"boot\" script=\"loads = loads + 1 + A.x;\" trigger_type=\"5\"/>", false, nullptr},
    {"Move", "Main", FADER("A", 20), FADER("A", 10), true, "B"},
    {"Delete", "Main", "<DELETE><WINDOW class=\"Fader\" text=\"B\"/></DELETE>", FADER("B", 60), false, nullptr},
    {"Move", "Main", FADER("A", 25), FADER("A", 10), true, "A"},
    {"Undo", "", nullptr, nullptr, true, nullptr},
    {"Undo", "", nullptr, nullptr, false, nullptr},
    {"Redo", "", "redo", nullptr, false, nullptr},
    {"Delete target", "Main", "<DELETE><WINDOW class=\"Fader\" text=\"A\"/></DELETE>",
     "<WINDOW class=\"Fader\" text=\"A\" x=\"10\" y=\"10\" width=\"40\" height=\"120\">"
     "<VARIABLE name=\"twice=x*2\" send=\"0\"/></WINDOW>",
     false, nullptr},
    {"Move alias", "Main", "<WINDOW class=\"ALIAS\" text=\"al\" x=\"430\" y=\"10\"/>",
     "<WINDOW class=\"ALIAS\" text=\"al\" x=\"400\" y=\"10\"/>", false, "C"},
    {"Undo", "", nullptr, nullptr, false, nullptr},
    {"Undo", "", nullptr, nullptr, false, nullptr},
};

#undef FADER

struct Snapshot {
    std::string saved, tree, values, midi;
    bool operator==(const Snapshot&) const = default;
};

int dump_values(OBJECT* o, intptr_t user) {
    dump_variables(o, false, *reinterpret_cast<std::string*>(user));
    return 1;
}

class EditRefreshTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_TRUE(start());
    }

    WINDOW* find(const std::string& path) {
        WINDOW* w = editor_document().root;
        size_t at = 0;
        while (w && at < path.size()) {
            size_t end = path.find('/', at);
            std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
            WINDOW* c = w->first;
            while (c && std::string(window_get_text(c)->c_str()) != name)
                c = c->next;
            w = c;
            at = end == std::string::npos ? path.size() : end + 1;
        }
        return w;
    }

    // A Fader's x as a frame's input writes it.
    void set_from_outside(const char* name) {
        SCOPE* s = rt().RootObject()->scope.FindScope(name);
        VARIABLE* x = s ? reinterpret_cast<OBJECT*>(s->user)->FindVariable("x") : nullptr;
        ASSERT_NE(x, nullptr) << name;
        ScriptValue v;
        v.SetFloat(x->FloatsA()[0] > 0.5f ? 0.25f : 0.75f);
        x->SetValues(-1, &v, 1, 0);
    }

    Snapshot snapshot(void* midi) {
        Snapshot s;
        turn();
        // The text a save writes (a save itself would drop the redo steps).
        dstring saved;
        compose_project_text(saved);
        s.saved = saved.c_str();
        dump_project_tree(tree_get_first_item(editor_document().project_tree), 0, s.tree);
        for_each_window(rt().RootObject(), dump_values, reinterpret_cast<intptr_t>(&s.values));
        for (const auto& m : drain_midi(midi))
            for (uint8_t b : m)
                s.midi += std::to_string(b) + " ";
        return s;
    }

    std::vector<Snapshot> run(bool local) {
        rt().refresh_locally = local;
        void* midi = MIDI.Open(PORT_SOURCE, "Korvo Out 0");
        EXPECT_NE(midi, nullptr);
        std::string path = home.path() + "/session.zrml";
        write_bytes(path, std::string("<ZRML>\n<PROJECT version=\"5400\"/>\n") + kProject + "\n</ZRML>\n");
        // The session before left the project modified: it is not asked about.
        undo_clear(0);
        editor_document().document_flag = 0;
        EXPECT_TRUE(open_project(path.c_str()));
        std::vector<Snapshot> out{snapshot(midi)};
        for (const Step& step : kSteps) {
            SCOPED_TRACE(step.label);
            if (step.outside) {
                std::string names = step.outside;
                for (size_t at = 0, end; at < names.size(); at = end + 1) {
                    end = names.find(',', at);
                    end = end == std::string::npos ? names.size() : end;
                    set_from_outside(names.substr(at, end - at).c_str());
                }
                turn();
            }
            uint32_t before = rt().changes.local_runs;
            if (!step.element) {
                EXPECT_TRUE(editor_undo());
            } else if (std::string(step.element) == "redo") {
                EXPECT_TRUE(editor_redo());
            } else {
                WINDOW* parent = find(step.parent);
                EXPECT_NE(parent, nullptr) << step.parent;
                dstring text, back;
                for (auto [out, element] : {std::pair{&text, step.element}, std::pair{&back, step.back}}) {
                    int n = *step.parent ? editor_open_path(parent, *out) : 0;
                    out->append_cstr(element);
                    editor_close_path(*out, n);
                }
                run_edit_command(step.label, text, &back);
            }
            // The session's first edit runs the full passes: they leave the
            // baseline the local ones go from.
            if (local && &step != kSteps) {
                EXPECT_EQ(rt().changes.local_runs - before, step.local ? 1u : 0u);
            }
            out.push_back(snapshot(midi));
        }
        MIDI.Close(midi);
        rt().refresh_locally = true;
        return out;
    }
};

TEST_F(EditRefreshTest, LocalRefreshLeavesWhatTheFullPassesLeave) {
    std::vector<Snapshot> full = run(false);
    std::vector<Snapshot> local = run(true);
    ASSERT_EQ(full.size(), local.size());
    for (size_t i = 0; i < full.size(); i++) {
        const char* label = i == 0 ? "opened" : kSteps[i - 1].label;
        EXPECT_EQ(first_difference(local[i].saved, full[i].saved), "") << "step " << i << " " << label;
        EXPECT_EQ(first_difference(local[i].tree, full[i].tree), "") << "step " << i << " " << label;
        EXPECT_EQ(first_difference(local[i].values, full[i].values), "") << "step " << i << " " << label;
        EXPECT_EQ(local[i].midi, full[i].midi) << "step " << i << " " << label;
    }
    // The session did what it means to: the frames' input reached the
    // values, and the outputs sent.
    EXPECT_NE(full[2].values, full[0].values);
    bool sent = false;
    for (const Snapshot& s : full)
        sent |= !s.midi.empty();
    EXPECT_TRUE(sent);
}

}  // namespace edit_refresh
