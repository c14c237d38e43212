// The example projects a user meets first: each opens without a message,
// every expression and script in it compiles, it plays in the preview, and
// it saves and opens again to the same bytes. Together they show every
// control kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "editor/editor_fixture.h"
#include "editor/project_files.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

std::set<std::string> classes_in(const std::string& text) {
    std::set<std::string> out;
    const std::string key = "class=\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t start = at + key.size();
        out.insert(text.substr(start, text.find('"', start) - start));
    }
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

class ExamplesTest : public EditorTest {
protected:
    TempDir dir;
};

TEST_F(ExamplesTest, EachOpensCompilesPlaysAndSavesStably) {
    std::set<std::string> shown;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVO_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".zrml")
            continue;
        const std::string path = entry.path().string(), name = entry.path().filename().string();
        SCOPED_TRACE(name);
        count++;
        ScriptedAnswers answers;
        ASSERT_TRUE(open_project(path.c_str()));
        EXPECT_TRUE(answers.shown.empty()) << answers.shown[0].second;
        rt->CompileAll();
        Failures failures;
        for_each_window(rt->RootObject(), check_object, reinterpret_cast<intptr_t>(&failures));
        EXPECT_TRUE(failures.lines.empty()) << failures.lines[0];
        tick(30);

        std::string first = dir.file("first_" + name), second = dir.file("second_" + name);
        answers.dialog(first.c_str());
        ASSERT_EQ(save_project(true), 1);
        ASSERT_TRUE(open_project(first.c_str()));
        answers.dialog(second.c_str());
        ASSERT_EQ(save_project(true), 1);
        std::string saved = read_bytes(first);
        EXPECT_EQ(first_difference(saved, read_bytes(second)), "");
        // Nothing in the file was dropped on the way in.
        for (const std::string& cls : classes_in(read_bytes(path))) {
            EXPECT_NE(saved.find("class=\"" + cls + "\""), std::string::npos) << cls;
            shown.insert(cls);
        }
    }
    EXPECT_GE(count, 4);
    for (const char* kind : {"Fader",    "Multiball",   "Pads",       "Switches",   "Leds",         "MultiSlider",
                             "RingArea", "SignalScope", "SurfaceLCD", "Knob",       "CustomButton", "Range",
                             "Image",    "Breakpoint",  "StepSwitch", "StepSlider", "StepNote",     "Monitor",
                             "Text",     "Gesture",     "KorvoMenu",  "Canvas",     "Container"})
        EXPECT_TRUE(shown.count(kind)) << kind << " is in no example";
}

}  // namespace
