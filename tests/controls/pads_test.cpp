// Pads through the surface harness: fingers in, frames stepped, `x` and the
// pad events read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/pads.h"
#include "platform/colour.h"
#include "support/surface_harness.h"

namespace {

// Records every firing of an object event as "name(arg)".
class EventLog : public NotificationSubscriber {
public:
    // Keeps a pointer to the caller's vector, not a copy. Two logs can share one vector, which
    // preserves the order between their events.
    EventLog(std::vector<std::string>* out, const char* name) : out_(out), name_(name) {}
    void Notify(const ScriptValue* const* args, const int* counts, int number) override {
        std::string s = name_ + "(";
        // An event fired without an argument is logged as "name()" instead of reading a value that
        // is not there.
        if (number >= 1 && counts[0] >= 1)
            s += std::to_string(args[0][0].AsInt());
        out_->push_back(s + ")");
    }

private:
    std::vector<std::string>* out_;
    std::string name_;
};

class PadsTest : public SurfaceTest {
protected:
    // Creates the pads and subscribes a log to each of the two events before the first step, so no
    // event of that step is missed. A second call replaces both logs; the capture test destroys
    // its pads before it calls again.
    PADS* pads(int column, int row, int w = 200, int h = 100) {
        PADS* p = static_cast<PADS*>(create("Pads", "Pd", 100, 100, w, h));
        EXPECT_NE(p, nullptr);
        p->column = column;
        p->row = row;
        window_send_message(p, NOTIFY_OBJECT_CHANGED);
        pressed = std::make_unique<EventLog>(&log, "pressed");
        released = std::make_unique<EventLog>(&log, "released");
        // The events get plain pointers; the fixture keeps ownership of the logs.
        p->on_pressed->subscribers.append(pressed.get());
        p->on_released->subscribers.append(released.get());
        step();
        return p;
    }
    // Root coordinates of the centre of pad i.
    int pad_x(PADS* p, int i) { return p->abs_x + (i % p->column) * p->rect.width / p->column + 5; }
    // The row is i / column, as pads are numbered along a row first.
    int pad_y(PADS* p, int i) { return p->abs_y + (i / p->column) * p->rect.height / p->row + 5; }
    void set_values(PADS* p, const char* name, std::initializer_list<const char*> expression) {
        // Builds a script list such as "{0,10}"; the comma is added once something follows the
        // brace.
        std::string e = "{";
        for (const char* v : expression)
            e += std::string(e.size() > 1 ? "," : "") + v;
        var(p, name)->SetExpression((e + "}").c_str());
    }

    // Declared before the logs that point to it, so it is destroyed after them.
    std::vector<std::string> log;
    std::unique_ptr<EventLog> pressed, released;
};

TEST_F(PadsTest, OnePadTouchAndRelease) {
    PADS* p = pads(1, 1);
    Finger f(cx(p), cy(p));
    step();
    EXPECT_EQ(value(p, "x"), 1.0f);
    // More frames with the finger held, and again after the lift, must not repeat an event: the
    // log ends with one of each.
    step(3);
    f.lift();
    step();
    EXPECT_EQ(value(p, "x"), 0.0f);
    step(3);
    EXPECT_EQ(log, (std::vector<std::string>{"pressed(0)", "released(0)"}));
}

TEST_F(PadsTest, SlidingAcrossPadsReleasesThenPressesInOneFrame) {
    PADS* p = pads(2, 1);
    Finger f(pad_x(p, 0), pad_y(p, 0));
    step();
    log.clear();
    f.move(pad_x(p, 1), pad_y(p, 1));
    step();
    // The order counts as well: the pad that is left is released before the new one is pressed.
    EXPECT_EQ(log, (std::vector<std::string>{"released(0)", "pressed(1)"}));
    EXPECT_EQ(value(p, "x", 0), 0.0f);
    EXPECT_EQ(value(p, "x", 1), 1.0f);
    EXPECT_EQ(var(p, "x")->Size(), 2);
}

TEST_F(PadsTest, CaptureKeepsTheEdgePadOrLetsGo) {
    // With capture the finger still holds pad 1 after leaving the control, so nothing fires and x
    // stays 1. Without it pad 1 is released at once.
    struct Case {
        int capture;
        std::vector<std::string> outside;  // after dragging out
    } cases[] = {{1, {}}, {0, {"released(1)"}}};
    for (const Case& c : cases) {
        PADS* p = pads(2, 1);
        p->capture = c.capture;
        Finger f(pad_x(p, 1), pad_y(p, 1));
        step();
        log.clear();
        f.move(p->abs_x + p->rect.width + 50, pad_y(p, 1));
        step();
        EXPECT_EQ(log, c.outside) << c.capture;
        EXPECT_EQ(value(p, "x", 1), c.capture ? 1.0f : 0.0f);
        f.lift();
        step();
        // Drops what the lift may have logged, so the next case starts with an empty log.
        log.clear();
        window_destroy(p);
        step();
    }
    // Without capture a finger sliding in from outside presses.
    PADS* p = pads(2, 1);
    p->capture = 0;
    // Starts 30 pixels left of the control, over no pad; the log must show the press that comes
    // with the move and nothing before it.
    Finger f(p->abs_x - 30, pad_y(p, 0));
    step();
    f.move(pad_x(p, 0), pad_y(p, 0));
    step();
    EXPECT_EQ(log, (std::vector<std::string>{"pressed(0)"}));
}

TEST_F(PadsTest, EnvelopeParametersRotatePerPad) {
    PADS* p = pads(4, 1, 200, 50);
    // Two values for four pads: pad i uses value i % 2, so pads 0 and 2 share the first and pads 1
    // and 3 the second.
    set_values(p, "attack", {"0", "10"});
    step();
    std::vector<std::unique_ptr<Finger>> fingers;
    for (int i = 0; i < 4; i++)
        fingers.push_back(std::make_unique<Finger>(pad_x(p, i), pad_y(p, i)));
    step();
    // attack[0] = 0: at once; attack[1] = 10 s: barely started.
    EXPECT_EQ(value(p, "x", 0), 1.0f);
    EXPECT_EQ(value(p, "x", 2), 1.0f);
    EXPECT_LT(value(p, "x", 1), 0.01f);
    EXPECT_LT(value(p, "x", 3), 0.01f);
    // Exactly equal, since both pads were touched in the same frame with the same attack.
    EXPECT_EQ(value(p, "x", 1), value(p, "x", 3));
}

TEST_F(PadsTest, LightRotatesWithItsOwnCount) {
    PADS* p = pads(4, 1, 200, 50);
    var(p, "light")->SetExpression("{0, 1, 0.5}");
    step(2);
    // Three lights for four pads: pad 3 starts again with the first. Light 1 is stored as 64 and
    // 0.5 as 32.
    const int8_t lights[4] = {0, 64, 32, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p->lights[i], lights[i]) << i;
}

TEST_F(PadsTest, BitmapStylesFitTheImageAndTint) {
    std::vector<DrawCall> calls;
    // A lambda without captures is needed to fit the renderer's function pointer, so it reaches
    // the vector through this static. It is set on each run because calls is a local.
    static std::vector<DrawCall>* out = nullptr;
    out = &calls;
    RENDERER saved = g_renderer;
    g_renderer.draw_bitmap_stretched = [](int x, int y, PIXMAP*, int w, int h, COLOR c, int) {
        DrawCall d;
        d.x = x;
        d.y = y;
        d.w = w;
        d.h = h;
        d.colour = c;
        out->push_back(d);
    };
    PADS* p = pads(2, 1, 100, 100);  // pads of 50 x 100
    p->cells.style = GRID_STYLE_COLORED_BITMAP;
    p->cells.bitmap_off.assign_cstr("object/pads_corner");  // square
    p->cells.bitmap_on.assign_cstr("no/such/image");
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    EXPECT_TRUE(window_is_transparent(p));
    Finger f(pad_x(p, 1), pad_y(p, 1));  // pad 1 lit: its image is missing
    step();
    // Forgets what the step has drawn, so the count below is that of one redraw.
    calls.clear();
    window_invalidate(p);
    frame(0, 1);
    // Pad 1 is lit and its image cannot be loaded, so pad 0 alone makes a call.
    ASSERT_EQ(calls.size(), 1u);
    // Positions arrive here relative to the window: the control stands at 100, yet its first pad
    // is drawn at 0.
    EXPECT_EQ(calls[0].x, 0);
    EXPECT_EQ(calls[0].y, 25);  // 50 x 50, centred down the pad
    EXPECT_EQ(calls[0].w, 50);
    EXPECT_EQ(calls[0].h, 50);
    EXPECT_NE(calls[0].colour, 0u);
    // Plain bitmap style: colour 0; back to the standard style: names forgotten.
    p->cells.style = GRID_STYLE_BITMAP;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    calls.clear();
    window_invalidate(p);
    frame(0, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].colour, 0u);
    p->cells.style = GRID_STYLE_STANDARD;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    // Returning to the standard style clears the name, drops the loaded image and makes the window
    // opaque again.
    EXPECT_TRUE(p->cells.bitmap_off.empty());
    EXPECT_EQ(p->cells.image_off, nullptr);
    EXPECT_FALSE(window_is_transparent(p));
    // Puts the former function back, as later tests draw through the same global renderer and
    // calls is about to end.
    g_renderer.draw_bitmap_stretched = saved.draw_bitmap_stretched;
}

TEST_F(PadsTest, ExternalValueStaysAndFiresNothing) {
    PADS* p = pads(1, 1);
    write(p, "x", 0.4f);
    // A value written from outside is not pulled back towards 0 by the envelope in the following
    // frames. A touch then takes over and fires one press.
    step(5);
    EXPECT_FLOAT_EQ(value(p, "x"), 0.4f);
    EXPECT_TRUE(log.empty());
    Finger f(cx(p), cy(p));
    step();
    EXPECT_EQ(value(p, "x"), 1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"pressed(0)"}));
}

TEST_F(PadsTest, MulticolorCyclesAndLightBlends) {
    PADS* p = pads(8, 1, 400, 50);
    p->cells.multicolor = 1;
    // The attribute is set after this message, when the control knows that it is multicolored.
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    ScriptValue colours[3];
    colours[0].SetInt(0x100000);
    colours[1].SetInt(0x001000);
    colours[2].SetInt(0x000010);
    ASSERT_EQ(OBJECT::SetAttribute(p, "colors", colours, 3), 1);
    ScriptValue back[8];
    // Goes in as the room in the array and comes back as the number of colours held.
    int n = 8;
    ASSERT_EQ(OBJECT::GetAttribute(p, "colors", back, &n), 1);
    EXPECT_EQ(n, 3);
    step();
    renderer->clear();
    window_invalidate(p);
    frame(0, 1);
    auto sliced = draws("sliced");
    ASSERT_EQ(sliced.size(), 8u);
    const COLOR expect[3] = {0x100000, 0x001000, 0x000010};
    for (int i = 0; i < 8; i++) {
        // Three colours for eight pads: pad 3 takes the first again.
        EXPECT_EQ(sliced[size_t(i)].colour, expect[i % 3]) << i;
        EXPECT_EQ(sliced[size_t(i)].rects[0].x, 3);  // nine-sliced
    }
    // A lit pad draws the on colour (brightened) instead.
    Finger f(pad_x(p, 0), pad_y(p, 0));
    step();
    renderer->clear();
    window_invalidate(p);
    frame(0, 1);
    sliced = draws("sliced");
    ASSERT_FALSE(sliced.empty());
    // The expected colour is made with the control's own blend function, so this checks which
    // colours and level go in, not the blend formula.
    EXPECT_EQ(sliced[0].colour, grid_blend(0x100000, color_brighten(COLOR(kKindColour), 32), 255, 0));
}

TEST_F(PadsTest, LabelsAreCutAndKeptAcrossResize) {
    PADS* p = pads(2, 2);
    p->cells.multilabel = 1;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    ScriptValue labels[3];
    labels[0].SetText(std::string(80, 'a').c_str());
    labels[1].SetText("two words and then a few more words to wrap");
    labels[2].SetInt(5);  // not a text: clears the label
    ASSERT_EQ(OBJECT::SetAttribute(p, "labels", labels, 3), 1);
    // The cleared third label still counts as set.
    EXPECT_EQ(p->cells.labels_set, 3);
    // The 80 letters are cut to 63.
    EXPECT_EQ(p->cells.labels[0].text.length, 63);
    EXPECT_TRUE(p->cells.labels[2].text.empty());
    // Wrapped to the pad (100 x 50): the blanks became line breaks.
    EXPECT_NE(std::string(p->cells.labels[1].wrapped.c_str()).find('\n'), std::string::npos);
    // Grows to 3 x 2: the set texts stay.
    p->column = 3;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(p->cells.elements, 6);
    EXPECT_STREQ(p->cells.labels[1].text.c_str(), "two words and then a few more words to wrap");
    // Shrinks to 1 x 1: the count is cut.
    p->column = p->row = 1;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    // The count falls from 3 to 1 with the number of pads, so it does not exceed the pads that
    // remain.
    EXPECT_EQ(p->cells.labels_set, 1);
    // Off: refused.
    p->cells.multilabel = 0;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    EXPECT_EQ(OBJECT::SetAttribute(p, "labels", labels, 1), 0);
}

TEST_F(PadsTest, LayoutMinimumAndNameLine) {
    PADS* p = pads(4, 3, 20, 20);
    // A pad needs at least 24 by 24: 4 columns give 96 and 3 rows give 72.
    EXPECT_EQ(p->rect.width, 96);
    EXPECT_EQ(p->rect.height, 72);
    p->label = 1;
    window_send_message(p, NOTIFY_OBJECT_CHANGED);
    // The name line is added to the height, so the pads keep their minimum.
    EXPECT_EQ(p->rect.height, 72 + grid_name_line_height());
    // A press in the name line touches no pad.
    Finger f(p->abs_x + 5, p->abs_y + 1);
    step();
    EXPECT_EQ(log, (std::vector<std::string>{}));
}

TEST_F(PadsTest, ProjectRoundTrip) {
    PADS* p = pads(3, 2);
    p->capture = 0;
    p->label = 3;
    p->color[0] = 0x123456;
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    apply(first.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("Pd");
    ASSERT_NE(s, nullptr);
    // Looked up by name again, as p dates from before Reset.
    PADS* back = reinterpret_cast<PADS*>(s->user);
    EXPECT_EQ(back->column, 3);
    EXPECT_EQ(back->capture, 0);
    // Loading must also carry the saved color over into the colour in use.
    EXPECT_EQ(back->colour_in_use[0], 0x123456);
    // Room for 3 * 2 pads is there right after loading; the used values follow with the step
    // below, without which the second text would differ.
    EXPECT_EQ(var(back, "x")->Capacity(), 6);
    step();  // x gets its six used values
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(first.c_str(), second.c_str());
}

}  // namespace
