// An OSC target whose host name is not found sends nothing: the window says
// so once for each name, when the preview starts playing.

#include <gtest/gtest.h>

#include <string>

#include "editor/main_frame.h"
#include "plugin_fixture.h"

// Named, not anonymous: the suite is a unity build.
namespace osc_name_notice {

class OscNameNoticeTest : public PluginTest {};

TEST_F(OscNameNoticeTest, ANameNotFoundIsToldOnceWhenThePreviewStarts) {
    ASSERT_TRUE(start());
    ScriptedAnswers answers;
    OscTarget& t = rt().osc_targets[2];
    const char* const names[] = {"studio", "stage"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(names[i]);
        t.hostname.assign_cstr(names[i]);
        t.ip = 0;
        t.name_not_found = true;
        turn(3);
        EXPECT_EQ(answers.shown.size(), size_t(i));  // not while editing
        for (int play = 0; play < 2; play++) {
            editor_set_preview(true);
            turn(3);
            ASSERT_EQ(answers.shown.size(), size_t(i + 1));  // once for the name
            editor_set_preview(false);
        }
        EXPECT_NE(answers.shown.back().second.find(std::string("OSC target 2: the host name \"") + names[i] +
                                                   "\" is not found."),
                  std::string::npos)
            << answers.shown.back().second;
    }
    // Playing ends before the box, so that E let go over it cannot leave it
    // playing.
    t.hostname.assign_cstr("desk");
    editor_set_preview(true);
    turn(3);
    EXPECT_EQ(answers.shown.size(), 3u);
    EXPECT_EQ(editor_document().preview, 0);
}

}  // namespace osc_name_notice
