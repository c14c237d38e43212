// PROGRESS: the fill, the number it writes itself, the label band, the style
// in layout XML and redraw only on change.

#include <string>
#include <vector>

#include "support/toolkit_harness.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/progress.h"

namespace {

// Reads progress bars back from the draw calls of a recording renderer. paint() forces one frame
// and reduces its calls to the width of the fill, the text and whether the label band was drawn;
// the tests set a value or style and compare that result. The class has to be registered in SetUp
// before a PROGRESS child can be made.
class ProgressTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        progress_class_init();
        main = top(0, 0, 300, 100);
    }
    // What one paint of the bar drew: the filled part's width and the text.
    struct Painted {
        // Stays -1 if no fill in the bar's colour was drawn. Value 0 is expected to give 0, so the
        // bar draws a fill of zero width there.
        int filled = -1;
        std::string text;
        bool band = false;
    };
    Painted paint(WINDOW* bar) {
        renderer->clear();
        frame(0, 1);
        Painted out;
        PROGRESS* p = progress_of(bar);
        for (const DrawCall& c : renderer->of("fill")) {
            if (c.colour == p->filled && out.filled < 0)
                out.filled = c.w;
            if (c.colour == PROGRESS_BAND_COLOUR)
                out.band = true;
        }
        // A glyph call carries its character in w, so joining them gives the text.
        for (const DrawCall& g : renderer->of("glyph"))
            out.text += char(g.w);
        return out;
    }

    WINDOW* main = nullptr;
};

TEST_F(ProgressTest, FillAndNumberFollowTheValue) {
    // A width of 102 leaves 100 for the fill, so the expected widths read as percentages.
    WINDOW* bar = child(main, 0, 0, 102, 20, 1, "PROGRESS");
    ASSERT_NE(bar, nullptr);
    struct Case {
        float value;
        int filled;
        const char* text;
    } cases[] = {
        {0.5f, 50, "50%"},   {0.0f, 0, "0%"},
        {1.0f, 100, "100%"}, {1.5f, 100, "150%"},  // drawn full, the number unclamped
        {-0.25f, 0, "-24%"},                       // trunc(-25 + 0.5)
        {0.333f, 33, "33%"},
    };
    for (const Case& c : cases) {
        progress_set_value(bar, c.value);
        Painted p = paint(bar);
        EXPECT_EQ(p.filled, c.filled) << c.value;
        EXPECT_EQ(p.text, c.text) << c.value;
    }
}

TEST_F(ProgressTest, NumberTemplateIsNeverHandedToPrintf) {
    struct Case {
        const char* format;
        int number;
        const char* text;
    } cases[] = {
        {"%d%%", 42, "42%"},     {"%d", -7, "-7"},    {"%s%n%x", 3, "%s%n%x"},
        {"n=%d/%d", 5, "n=5/5"}, {"100%", 1, "100%"}, {nullptr, 9, "9%"},
    };
    for (const Case& c : cases) {
        cstring<64> out;
        // Each %d becomes the number and %% a single percent sign; other sequences are copied as
        // they stand. A null template acts as "%d%%".
        progress_format_number(&out, c.format, c.number);
        EXPECT_STREQ(out.c_str(), c.text) << (c.format ? c.format : "null");
    }
    WINDOW* bar = child(main, 0, 0, 102, 20, 1, "PROGRESS");
    progress_set_format(bar, "%s of %d parts, more than fits", 10);
    // The template is cut to 15 characters, "%s of %d parts,". With a maximum of 10, value 0.5 is
    // written as 5.
    EXPECT_EQ(progress_of(bar)->format.length, 15);
    progress_set_value(bar, 0.5f);
    EXPECT_EQ(paint(bar).text, "%s of 5 parts,");
}

TEST_F(ProgressTest, LayoutStyleGivesALabelBandWithoutNumber) {
    ASSERT_EQ(window_layout_apply(main,
                                  "<WINDOW class=\"PROGRESS\" text=\"Upload\" x=\"0\" y=\"0\" width=\"102\" "
                                  "height=\"40\" id=\"5\" style=\"2\"/>\n"),
              1);
    WINDOW* bar = window_get_child(main, 5);
    ASSERT_NE(progress_of(bar), nullptr);
    EXPECT_EQ(progress_of(bar)->style, PROGRESS_SHOW_LABEL);
    progress_set_value(bar, 0.5f);
    Painted p = paint(bar);
    EXPECT_TRUE(p.band);
    EXPECT_EQ(p.text, "Upload");
    dstring xml;
    window_xml_write(bar, &xml, LAYOUT_XML_CLASS | LAYOUT_XML_CLASS_DATA);
    EXPECT_NE(std::string(xml.c_str()).find("style=\"2\""), std::string::npos) << xml.c_str();
}

TEST_F(ProgressTest, SameValueDoesNotRedraw) {
    WINDOW* bar = child(main, 0, 0, 102, 20, 1, "PROGRESS");
    progress_set_value(bar, 0.25f);
    // This frame clears the dirty flag; without it the check after the repeated value would prove
    // nothing.
    frame(0, 0);
    EXPECT_FALSE(window_get_flags(bar) & WF_DIRTY);
    progress_set_value(bar, 0.25f);
    EXPECT_FALSE(window_get_flags(bar) & WF_DIRTY);
    progress_set_value(bar, 0.5f);
    EXPECT_TRUE(window_get_flags(bar) & WF_DIRTY);
    EXPECT_TRUE(window_get_flags(bar) & WF_NO_TAB_FOCUS);
    // A window of another class reads as 0 and refuses the setter.
    EXPECT_EQ(progress_get_value(main), 0.0f);
    EXPECT_EQ(progress_set_value(main, 0.5f), 0);
}

}  // namespace
