// Monitor and Text: composed and wrapped texts, the old-project font rule,
// light, and pointers passing through.
#include <gtest/gtest.h>

#include "controls/fader.h"
#include "controls/kind_font.h"
#include "controls/monitor.h"
#include "controls/text.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "support/surface_harness.h"

namespace {

// Checks how MONITOR and TEXT turn their values into characters on the surface. The monitor and
// text helpers create a control and run two steps, so its text is ready on return; paint redraws
// one window into an emptied draw list, and glyph_text reads that window's characters back. Some
// tests compare the composed and wrapped strings directly, others the drawn glyphs and colours.
// The last ones check pointers passing through and the saved project text.
class MonitorTextTest : public SurfaceTest {
protected:
    MONITOR* monitor(const char* name = "Monitor1", int w = 200, int h = 80) {
        auto* m = static_cast<MONITOR*>(create("Monitor", name, 50, 50, w, h));
        EXPECT_NE(m, nullptr);
        step(2);  // evaluated, then composed
        return m;
    }
    // Stands at x 300, clear of a default Monitor that spans 50 to 250, so both can be on the
    // surface without overlapping.
    TEXT* text(const char* name = "T", int w = 120, int h = 40) {
        auto* t = static_cast<TEXT*>(create("Text", name, 300, 50, w, h));
        EXPECT_NE(t, nullptr);
        step(2);
        return t;
    }
    // The list is emptied first, so that what is read afterwards comes from this frame and not
    // from earlier steps.
    void paint(WINDOW* w) {
        renderer->clear();
        window_invalidate(w);
        frame(0, 1);
    }
    // Glyph calls inside a window, as text and with the colour of the first.
    std::string glyph_text(WINDOW* w, COLOR* colour = nullptr) {
        std::string s;
        for (const DrawCall& g : draws("glyph")) {
            // Other controls may draw in the same frame. A glyph belongs to w when its position is
            // inside the window, the right and bottom edges excluded.
            if (g.x < w->abs_x || g.x >= w->abs_x + w->rect.width || g.y < w->abs_y || g.y >= w->abs_y + w->rect.height)
                continue;
            // Taken while s is still empty, so later glyphs do not replace it. With no glyph at
            // all the caller's value stays as it was, which is why callers start it at 0.
            if (s.empty() && colour)
                *colour = g.colour;
            // The recorder keeps the character code in the w field of a glyph call.
            s += char(g.w);
        }
        return s;
    }
    // Gives 0 when no font can be had. The height is read before the release, since the record may
    // not be used after it.
    static int line_height(int size) {
        ResourceRecord* r = resource_get_font(nullptr, size, 0);
        int h = r && r->font() ? font_line_height(r->font()) : 0;
        resource_release(r);
        return h;
    }
};

TEST_F(MonitorTextTest, MonitorComposesNameValuesAndUnit) {
    const struct {
        const char* expression;
        int label, show, precision;
        const char* unit;
        const char* shown;
    } cases[] = {
        {"120.35", 1, 1, 3, "", "Monitor1\n120.350"},
        {"{1.0, 2.0}", 1, 1, 0, " dB", "Monitor1\n{1,2} dB"},
        {"{1.0, 2.0}", 0, 1, 2, "", "{1.00,2.00}"},
        {"'abc'", 0, 1, 3, "", "'abc'"},
        {"7", 0, 1, 3, "Hz", "7Hz"},  // an integer has no decimals
        {"0.5", 1, 0, 3, " dB", "Monitor1"},
        {"0.5", 0, 0, 3, " dB", ""},
    };
    MONITOR* m = monitor();
    EXPECT_STREQ(m->composed.c_str(), "Monitor1\n120.350");  // a new Monitor
    // Name and value are joined by a line break when both are shown. The precision applies to each
    // float in a list, the unit follows once after the closing brace, and it disappears together
    // with the value. A text value keeps its quotes.
    for (const auto& c : cases) {
        var(m, "value")->SetExpression(c.expression);
        m->label = c.label;
        m->show_value = c.show;
        m->precision = c.precision;
        m->unit.assign_cstr(c.unit);
        step(2);
        EXPECT_STREQ(m->composed.c_str(), c.shown) << c.expression;
    }
}

TEST_F(MonitorTextTest, MonitorDrawsItsWrappedTextOverItsBackground) {
    MONITOR* m = monitor("Monitor1", 200, 80);
    paint(m);
    COLOR colour = 0;
    // The line break between name and value draws no glyph, so the two lines run together here.
    EXPECT_EQ(glyph_text(m, &colour), "Monitor1120.350");
    EXPECT_EQ(colour, uint32_t(kKindColour));
    bool background = false;
    // Looks for a fill that starts at the window's left edge, has its full width and carries the
    // darkened kind colour.
    for (const DrawCall& f : draws("fill"))
        background = background || (f.x == m->abs_x && f.w == 200 && f.colour == color_multiply(kKindColour, 0x101010));
    EXPECT_TRUE(background);
    // Neither part shown: the background alone.
    m->label = m->show_value = 0;
    // The fields were set directly; a step recomposes the text before it is painted.
    step();
    paint(m);
    EXPECT_EQ(glyph_text(m), "");
    // A long unit wraps in a narrow window at a blank.
    m->show_value = 1;
    m->unit.assign_cstr(" volts per metre");
    window_set_size(m, 60, 200);
    step();
    EXPECT_NE(m->wrapped.find("\n"), -1);
    // Wrapping goes into its own string. The composed text stays on one line here, as the name is
    // switched off.
    EXPECT_EQ(m->composed.find("\n"), -1);
}

TEST_F(MonitorTextTest, OldProjectsChooseTheMonitorFontByHeight) {
    for (int height : {40, 60, 200}) {
        // Set before the Monitor is created, so that it is made and notified as part of an old
        // project.
        rt->version = 1500;
        MONITOR* m = monitor("M", 200, height);
        window_send_message(m, NOTIFY_OBJECT_CHANGED);
        const FONTDATA* font = kind_font(m);
        ASSERT_NE(font, nullptr);
        // At height 40, less the margin of 12, 28 pixels remain for two lines, so a line may be 14
        // high; at height 60 it may be 24.
        int size = monitor_legacy_font_size(m);
        EXPECT_EQ(font_line_height(font), line_height(size)) << height;
        // The largest size whose two lines and margin fit.
        EXPECT_LE(2 * line_height(size) + 12, height) << height;
        // At 24, the largest size this test allows for, there is no next size to compare with.
        if (size < 24) {
            EXPECT_GT(2 * line_height(size + 1) + 12, height) << height;
        }
        EXPECT_EQ(window_get_flags(m) & WF_ALIGN_MASK, 0xF0u);
        window_destroy(m);
    }
    // A current project keeps the size 20 font.
    rt->version = kRuntimeVersion;
    MONITOR* m = monitor("N", 200, 40);
    window_send_message(m, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(font_line_height(kind_font(m)), line_height(20));
}

TEST_F(MonitorTextTest, TextLight) {
    // The byte is light * 64 held within -128 to 127: 0.5 gives 32, 3.0 would be 192 and stops at
    // 127, -9.0 stops at -128. At -128 the text is not drawn at all.
    const struct {
        float light;
        int8_t byte;
        bool hidden;
    } cases[] = {{0.0f, 0, false},  {-1.0f, -64, false}, {-2.0f, -128, true}, {-9.0f, -128, true},
                 {1.0f, 64, false}, {3.0f, 127, false},  {0.5f, 32, false}};
    TEXT* t = text();
    var(t, "light")->SetExpression("");
    for (const auto& c : cases) {
        write(t, "light", c.light);
        step();
        EXPECT_EQ(t->light_byte, c.byte) << c.light;
        paint(t);
        COLOR colour = 0;
        std::string shown = glyph_text(t, &colour);
        if (c.hidden) {
            EXPECT_EQ(shown, "") << c.light;
            // No glyph was drawn, so there is no colour to compare.
            continue;
        }
        EXPECT_EQ(shown, "Text") << c.light;
        // The brightening is twice the byte: light 0.5 gives 32 and so 64.
        EXPECT_EQ(colour, color_brighten(kKindColour, 2 * c.byte)) << c.light;
    }
}

TEST_F(MonitorTextTest, TextSizeAndWrap) {
    // Asks for less than the minimum and gets 50 by 20.
    TEXT* t = text("T", 30, 10);
    EXPECT_EQ(t->rect.width, 50);
    EXPECT_EQ(t->rect.height, 20);
    window_set_size(t, 600, 100);
    ScriptValue v;
    v.SetText("one two three four five six seven");
    ASSERT_EQ(OBJECT::SetAttribute(t, "content", &v, 1), 1);
    EXPECT_EQ(t->wrapped.find("\n"), -1);  // fits on one line
    // No step follows the resize or the attribute above, so both must wrap the text anew at once.
    window_set_size(t, 60, 100);
    EXPECT_NE(t->wrapped.find("\n"), -1);
    EXPECT_STREQ(t->content.c_str(), "one two three four five six seven");
}

TEST_F(MonitorTextTest, PointersPassThroughToTheControlBelow) {
    // The Fader spans y 100 to 400; the centres of the Monitor, at 230, and of the Text, at 320,
    // both lie over it.
    FADER* f = static_cast<FADER*>(create("Fader", "F", 600, 100, 60, 300));
    ASSERT_NE(f, nullptr);
    WINDOW* m = create("Monitor", "M", 600, 200, 60, 60);
    WINDOW* t = create("Text", "T", 600, 300, 60, 40);
    step();
    for (WINDOW* over : {m, t}) {
        Finger finger(cx(over), cy(over));
        step();
        EXPECT_EQ(f->touch.count, 1);
        EXPECT_EQ(finger.user(), kClaimMark);
        // Lifted and stepped so that the next finger again finds a touch count of 1.
        finger.lift();
        step();
    }
}

TEST_F(MonitorTextTest, ProjectRoundTrip) {
    MONITOR* m = monitor("M1");
    m->unit.assign_cstr(" dB");
    m->precision = 1;
    m->label = 0;
    TEXT* t = text("T1");
    // The quotes and the comma must survive being written into the project text and parsed again.
    t->content.assign_cstr("say \"hi\", then go");
    t->color = 0x445566;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    // The pointers from before Reset are not reused; the reloaded controls are found by name
    // through their scopes.
    auto* mb = reinterpret_cast<MONITOR*>(rt->RootObject()->scope.FindScope("M1")->user);
    auto* tb = reinterpret_cast<TEXT*>(rt->RootObject()->scope.FindScope("T1")->user);
    EXPECT_STREQ(mb->unit.c_str(), " dB");
    EXPECT_EQ(mb->precision, 1);
    EXPECT_EQ(mb->label, 0);
    EXPECT_STREQ(tb->content.c_str(), "say \"hi\", then go");
    EXPECT_EQ(tb->colour_in_use, 0x445566);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(second.c_str(), first.c_str());
}

}  // namespace
