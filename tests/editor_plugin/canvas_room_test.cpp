// Canvases whose pixels do not fit the allowance all canvases share show
// nothing until there is room: the editor's window says how many, once for
// each project opened.

#include <gtest/gtest.h>

#include <string>

#include "controls/canvas.h"
#include "editor/project_files.h"
#include "plugin_fixture.h"
#include "support/file_bytes.h"

namespace {

class CanvasRoomTest : public PluginTest {
protected:
    void TearDown() override {
        rt().pixels.limit = PixelAllowance::kLimit;
        PluginTest::TearDown();
    }
    // The project's canvases, and how many of them have no targets.
    static int canvases(int* waiting) {
        int n = 0;
        *waiting = 0;
        for (WINDOW* page = editor_document().root->first; page; page = page->next)
            for (WINDOW* c = page->first; c; c = c->next)
                if (CANVAS::IsCanvas(c)) {
                    n++;
                    if (!static_cast<CANVAS*>(c)->target)
                        (*waiting)++;
                }
        return n;
    }
};

TEST_F(CanvasRoomTest, CanvasesWaitingForRoomAreToldOncePerOpen) {
    ASSERT_TRUE(start());
    std::string text =
        "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"768\"/>\n"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\" x=\"0\" y=\"0\" width=\"1024\" height=\"768\">\n";
    for (int i = 0; i < 20; i++)
        text += "<WINDOW class=\"Canvas\" text=\"C" + std::to_string(i) + "\" x=\"" + std::to_string(i * 10) +
                "\" y=\"0\" width=\"100\" height=\"100\"/>\n";
    text += "</WINDOW>\n</ZRML>\n";
    const std::string path = home.file("canvases.zrml");
    write_bytes(path, text);
    // Room for a few of them (each takes 40,000 bytes and up).
    rt().pixels.limit = rt().pixels.used + 10 * 40000;

    ScriptedAnswers answers;
    for (int open = 1; open <= 2; open++) {
        SCOPED_TRACE(open);
        ASSERT_TRUE(open_project(path.c_str()));
        int waiting = 0;
        ASSERT_EQ(canvases(&waiting), 20);
        ASSERT_GT(waiting, 0);
        ASSERT_LT(waiting, 20);
        EXPECT_EQ(rt().pixels.waiting, waiting);
        turn(3);
        ASSERT_EQ(answers.shown.size(), size_t(open));
        EXPECT_EQ(answers.shown.back().second.rfind(std::to_string(waiting) + " canvases of this project show nothing: "
                                                                              "their pixels do not fit the ",
                                                    0),
                  0u)
            << answers.shown.back().second;
        turn(3);
        EXPECT_EQ(answers.shown.size(), size_t(open));  // once
    }
    // With room, every canvas takes its targets at the next frames and none
    // waits.
    rt().pixels.limit = PixelAllowance::kLimit;
    turn(3);
    EXPECT_EQ(rt().pixels.waiting, 0);
    // A new project is told afresh, and has nothing to tell.
    ASSERT_TRUE(open_project(path.c_str()));
    turn(3);
    EXPECT_EQ(answers.shown.size(), 2u);
}

}  // namespace
