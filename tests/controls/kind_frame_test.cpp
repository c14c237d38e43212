// What every control kind shares, shown on the Fader: attributes clamped on
// load, the pointer claim and release rule, the skin lookup, the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "controls/container.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "controls/knob.h"
#include "controls/ringarea.h"
#include "platform/resource/resource.h"
#include "support/osc_codec.h"
#include "support/surface_harness.h"
#include "toolkit/layout_xml.h"

namespace {

class KindFrame : public SurfaceTest {
protected:
    OBJECT* named(const char* name) {
        SCOPE* s = rt->RootObject()->scope.FindScope(name);
        return s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
    }
    std::string saved(OBJECT* o) {
        dstring out;
        window_send_message(o, MSG_XML_WRITE, reinterpret_cast<intptr_t>(&out));
        return out.c_str();
    }
};

TEST_F(KindFrame, AttributesAreClampedWhenRead) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Q\"><WINDOW class=\"Fader\" text=\"f\" x=\"10\" y=\"10\" "
        "width=\"60\" height=\"300\" cursor=\"9\" grid_steps=\"99\" physic=\"-4\" precision=\"12\" zoom=\"0\" "
        "unit=\"a unit far longer than fifteen\" color=\"-5\"/></WINDOW>");
    FADER* f = static_cast<FADER*>(named("f"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->cursor, 4);
    EXPECT_EQ(f->grid_steps, 33);
    EXPECT_EQ(f->physic, 0);
    EXPECT_EQ(f->precision, 9);
    EXPECT_EQ(f->zoom, 1.0f);  // a zoom of 0 reads back as 1
    EXPECT_EQ(f->unit.length, 15);
    EXPECT_EQ(f->color, -5);
    EXPECT_EQ(f->colour_in_use, -5);  // message 353 after the load
    // Every declared attribute is written, in declaration order; "transparent"
    // is not declared.
    std::string text = saved(f);
    size_t previous = 0;
    for (const char* name : {" grid=", " grid_steps=", " label=", " value=", " unit=", " precision=", " color=",
                             " capture=", " cursor=", " physic=", " zoom="}) {
        size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, previous) << name;
        previous = at;
    }
    EXPECT_EQ(text.find("transparent"), std::string::npos);
}

// "@rect" from anyone on the network (or from a script) is held to the
// layout reader's coordinate bounds and to the project's page: the kinds
// that render images per size never render them beyond the page, and a
// scope of the largest size still paints.
TEST_F(KindFrame, RectWrittenFromOutsideStaysWithinThePage) {
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Q\"><WINDOW class=\"Knob\" text=\"k\" x=\"10\" y=\"10\" "
        "width=\"80\" height=\"100\"/><WINDOW class=\"RingArea\" text=\"r\" x=\"100\" y=\"10\" width=\"150\" "
        "height=\"150\"/><WINDOW class=\"SignalScope\" text=\"s\" x=\"300\" y=\"10\" width=\"100\" "
        "height=\"100\"/></WINDOW>");
    const int32_t far = LAYOUT_XML_COORDINATE_MAX;
    struct Rect {
        int32_t x, y, w, h;
        int32_t want_x, want_y;
    } rects[] = {
        {5, 6, 4000, 4000, 5, 6},
        {0, 0, INT32_MAX, INT32_MAX, 0, 0},
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, far, -far},
    };
    for (const char* name : {"k", "r", "s"}) {
        OBJECT* o = named(name);
        ASSERT_NE(o, nullptr);
        for (const Rect& r : rects) {
            SCOPED_TRACE(testing::Message() << name << " " << r.x << " " << r.w);
            std::vector<uint8_t> m =
                Osc().s(std::string("/") + name).s(",siiii").s("@rect").i(r.x).i(r.y).i(r.w).i(r.h);
            rt->ReadPacket(m.data(), int(m.size()));
            step();
            EXPECT_EQ(o->rect.x, r.want_x);
            EXPECT_EQ(o->rect.y, r.want_y);
            EXPECT_LE(o->rect.width, rt->hooks.width);
        }
    }
    EXPECT_LE(static_cast<KNOB*>(named("k"))->image_size, rt->hooks.width);
    EXPECT_LE(static_cast<RINGAREA*>(named("r"))->sprite_size, rt->hooks.height);
}

// Whatever number a rectangle is given from outside a file (an onOSC script
// passing a datagram's arguments to setobjectrect, "@rect", an onLoad script),
// no NaN, infinity, huge float or end of the int range reaches the layout:
// positions and sizes are held as the layout reader holds a file's, and every
// kind then paints and takes a touch on itself with its sums of position and
// size far from the ends of int (the sanitizer stops on any overflow).
TEST_F(KindFrame, HostileRectanglesFromScriptsAndTheNetworkAreHeld) {
    std::vector<OBJECT*> objects;
    for (const char* kind : kKindOrder) {
        if (!std::strcmp(kind, "Tab"))
            continue;
        WINDOW* w = create(kind, (std::string("o") + kind).c_str(), 10, 10, 100, 100);
        ASSERT_NE(w, nullptr) << kind;
        objects.push_back(static_cast<OBJECT*>(w));
    }
    rt->LoadProjectText(
        "<SCRIPT name=\"rect\" trigger_type=\"2\" script=\"setobjectrect(findobject(OSC_ARGS[0]), "
        "{OSC_ARGS[1], OSC_ARGS[2], OSC_ARGS[3], OSC_ARGS[4]});\"/>");
    auto bits = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, 4);
        return i;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Value {
        const char* what;
        char tag;  // 'i' or 'f'
        int32_t word;
    } values[] = {
        {"INT_MIN", 'i', INT32_MIN},
        {"INT_MAX", 'i', INT32_MAX},
        {"NaN", 'f', bits(nan)},
        {"-NaN", 'f', bits(-nan)},
        {"+inf", 'f', bits(inf)},
        {"-inf", 'f', bits(-inf)},
        {"3e38", 'f', bits(3e38f)},
        {"-3e38", 'f', bits(-3e38f)},
        {"2^31", 'f', bits(2147483648.0f)},
        {"-2^31 - 256", 'f', bits(-2147483904.0f)},
    };
    const int64_t far = LAYOUT_XML_COORDINATE_MAX;
    auto held = [&](OBJECT* o) {
        for (int64_t v : {int64_t(o->rect.x), int64_t(o->rect.y), int64_t(o->rect.width), int64_t(o->rect.height)})
            if (v < -far || v > far)
                return false;
        return true;
    };
    // A touch on the object where it now is (within the int range), and one
    // on the page, then a frame.
    auto touch = [&](OBJECT* o) {
        const int64_t x = int64_t(o->abs_x) + std::clamp(o->rect.width / 2, 0, 50);
        const int64_t y = int64_t(o->abs_y) + std::clamp(o->rect.height / 2, 0, 50);
        {
            Finger on(int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                      int(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)));
            step();
            on.move(int(std::clamp<int64_t>(x + 3, INT32_MIN, INT32_MAX)),
                    int(std::clamp<int64_t>(y + 3, INT32_MIN, INT32_MAX)));
            step();
            on.lift();
        }
        Finger page_touch(20, 20);
        step();
        page_touch.lift();
        step();
    };
    for (OBJECT* o : objects) {
        const std::string name = o->Name();
        for (const Value& v : values) {
            for (int where = 0; where < 4; where++) {
                SCOPED_TRACE(name + " " + v.what + " at " + std::to_string(where));
                for (const char* path : {"script", "@rect"}) {
                    SCOPED_TRACE(path);
                    std::string tags = std::string(",s") + (std::strcmp(path, "@rect") ? "" : "s");
                    Osc m;
                    if (std::strcmp(path, "@rect") == 0)
                        m.s("/" + name);
                    else
                        m.s("/rect");
                    int32_t words[4] = {20, 20, 100, 100};
                    words[where] = v.word;
                    for (int i = 0; i < 4; i++)
                        tags += i == where ? v.tag : 'i';
                    m.s(tags);
                    if (std::strcmp(path, "@rect") == 0)
                        m.s("@rect");
                    else
                        m.s(name);
                    for (int32_t word : words)
                        m.i(word);
                    // Back in place first, so that each value starts from a
                    // page the object is on.
                    window_set_layout(o, 20, 20, 100, 100, 0);
                    rt->ReadPacket(m.bytes().data(), int(m.bytes().size()));
                    step();
                    EXPECT_TRUE(held(o)) << o->rect.x << " " << o->rect.y << " " << o->rect.width << " "
                                         << o->rect.height;
                    touch(o);
                }
            }
        }
    }
    // A project whose onLoad computes such a rectangle.
    rt->LoadProjectText(
        "<SCRIPT name=\"nan\" trigger_type=\"5\" script=\"setobjectrect(findobject('oFader'), "
        "{sqrt(-1), 0, 100, 100}); setobjectrect(findobject('oPads'), {0, 1e30, -1e30, 1e30});\"/>");
    for (const char* name : {"oFader", "oPads"}) {
        OBJECT* o = named(name);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(held(o)) << name << " " << o->rect.x << " " << o->rect.y << " " << o->rect.width << " "
                             << o->rect.height;
        touch(o);
    }
    // A device's text that stretches a small page to the largest: the
    // objects scaled with it stay within the same bounds.
    rt->apply_project_size = true;
    rt->LoadProjectText("<PROJECT width=\"32\" height=\"32\" stretch=\"0\"/>");
    for (OBJECT* o : objects)
        window_set_layout(o, int(far), -int(far), int(far), int(far), 0);
    rt->LoadProjectText("<PROJECT width=\"16384\" height=\"16384\" stretch=\"1\"/>");
    for (OBJECT* o : objects) {
        EXPECT_TRUE(held(o)) << o->Name() << " " << o->rect.x << " " << o->rect.y << " " << o->rect.width << " "
                             << o->rect.height;
        touch(o);
    }
}

// capture on/off x press then slide out, slide in from outside.
// A kind's minimum size applies when a size is set, however it is set, so
// what the page shows is what is saved, and reading the saved size again
// changes nothing.
TEST_F(KindFrame, MinimumSizesApplyWhenSetAndAreWhatIsSaved) {
    auto saved_size = [](WINDOW* w) {
        dstring out;
        window_xml_write(w, &out, LAYOUT_XML_PROJECT);
        int width = 0, height = 0;
        const char* p = std::strstr(out.c_str(), " width=\"");
        const char* q = std::strstr(out.c_str(), " height=\"");
        if (p && q) {
            width = std::atoi(p + 8);
            height = std::atoi(q + 9);
        }
        return std::to_string(width) + "x" + std::to_string(height);
    };
    auto shown = [](WINDOW* w) { return std::to_string(w->rect.width) + "x" + std::to_string(w->rect.height); };
    const char* ways[] = {"created", "set_size", "set_layout", "rect attribute", "layout text"};
    for (const char* kind : kKindOrder) {
        if (!std::strcmp(kind, "Tab"))
            continue;
        for (int way = 0; way < 5; way++) {
            SCOPED_TRACE(std::string(kind) + " " + ways[way]);
            WINDOW* w = create(kind, "S", 5, 6, way ? 300 : 3, way ? 300 : 2);
            ASSERT_NE(w, nullptr);
            if (way == 1)
                window_set_size(w, 3, 2);
            if (way == 2)
                window_set_layout(w, 5, 6, 3, 2, 0);
            if (way == 3) {
                ScriptValue v[4];
                const int r[4] = {5, 6, 3, 2};
                for (int i = 0; i < 4; i++)
                    v[i].SetInt(r[i]);
                OBJECT::SetAttribute(static_cast<OBJECT*>(w), "rect", v, 4);
            }
            if (way == 4)
                apply(std::string("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"") + kind +
                      "\" text=\"S\" width=\"3\" height=\"2\"/></WINDOW>");
            const std::string size = shown(w);
            EXPECT_EQ(saved_size(w), size);
            // The saved size read again is kept.
            apply(std::string("<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"") + kind +
                  "\" text=\"S\" width=\"" + std::to_string(w->rect.width) + "\" height=\"" +
                  std::to_string(w->rect.height) + "\"/></WINDOW>");
            EXPECT_EQ(shown(w), size);
            window_destroy(w);
        }
    }
}

TEST_F(KindFrame, ClaimAndReleaseMatrix) {
    for (int capture : {1, 0}) {
        SCOPED_TRACE(capture ? "capture on" : "capture off");
        FADER* f = static_cast<FADER*>(create("Fader", "m", 300, 100, 60, 300));
        ASSERT_NE(f, nullptr);
        f->capture = capture;
        f->physic = PHYSIC_NONE;
        step();
        int inside = cx(f), outside = f->abs_x + 200;
        {
            Finger finger(inside, cy(f));
            step();
            EXPECT_EQ(finger.user(), kClaimMark);
            EXPECT_TRUE(f->object_flags & OBJF_TOUCHED);
            finger.move(outside, f->abs_y + 250);
            step();
            EXPECT_EQ(value(f, "z"), capture ? 1.0f : 0.0f);
            EXPECT_EQ(f->touch.count, capture ? 1 : 0);
            if (capture) {
                EXPECT_LT(value(f, "x"), 0.3f);  // still follows outside
            }
            finger.lift();
            step();
            EXPECT_EQ(value(f, "z"), 0.0f);
            EXPECT_EQ(f->touch.count, 0);
            EXPECT_FALSE(f->object_flags & OBJF_TOUCHED);
            EXPECT_EQ(finger.user(), 0u);
        }
        {
            Finger finger(outside, cy(f));
            step();
            finger.move(inside, cy(f));
            step();
            EXPECT_EQ(f->touch.count, capture ? 0 : 1);
            EXPECT_EQ(value(f, "z"), capture ? 0.0f : 1.0f);
            finger.move(outside, cy(f));
            step();
            EXPECT_EQ(f->touch.count, 0);
            finger.lift();
        }
        window_destroy(f);
    }
}

TEST_F(KindFrame, ForeignUserWordIsNeverTaken) {
    FADER* f = static_cast<FADER*>(create("Fader", "g", 300, 100, 60, 300));
    f->capture = 0;
    step();
    Finger finger(f->abs_x + 200, cy(f));
    pointer_set_user(finger.record(), make_tag("gstr"));
    finger.move(cx(f), cy(f));
    step();
    EXPECT_EQ(f->touch.count, 0);
    EXPECT_EQ(finger.user(), make_tag("gstr"));
    EXPECT_EQ(value(f, "z"), 0.0f);
    // A press on the control with a foreign word is not taken either.
    Finger pen(cx(f), cy(f), false);
    pointer_set_user(pen.record(), make_tag("gstr"));
    pen.press();
    EXPECT_EQ(f->touch.count, 0);
    finger.lift();
    pen.lift();
}

TEST_F(KindFrame, GridAndValueHelpers) {
    struct {
        float v;
        int steps;
        float q;
    } cases[] = {{0.124f, 5, 0.0f}, {0.125f, 5, 0.25f}, {0.6f, 5, 0.5f}, {1.0f, 5, 1.0f},
                 {0.5f, 2, 1.0f},   {0.49f, 2, 0.0f},   {0.3f, 1, 0.3f}, {0.3f, 0, 0.3f}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(kind_quantise(c.v, c.steps), c.q) << c.v << " in " << c.steps;
    EXPECT_EQ(kind_clamp01(NAN), 0.0f);
    EXPECT_EQ(kind_clamp01(2.0f), 1.0f);
}

TEST_F(KindFrame, SkinLookupAndRegistry) {
    // One missing image and nothing is kept.
    const char* names[] = {"object/fader_bar_top", "object/no_such_image"};
    ResourceRecord* records[2] = {};
    EXPECT_FALSE(kind_fetch_images(names, 2, records));
    EXPECT_EQ(records[0], nullptr);
    // The kinds built here are registered under their class names and type codes.
    EXPECT_EQ(window_find_class("Fader"), &fader_class);
    EXPECT_EQ(window_find_class("Container"), &container_class);
    EXPECT_EQ(window_find_class("Tab"), &tab_class);
    EXPECT_TRUE(window_is_class(create("Fader", "r", 0, 0, 60, 200), TAG_OBJECT));
    // The runtime runs the class inits in its registry order, Canvas last.
    EXPECT_STREQ(kKindOrder[0], "Fader");
    EXPECT_STREQ(kKindOrder[kKindCount - 1], "Canvas");
    // Every kind the registry names is installed and, with the built-in art, registered.
    for (const char* kind : kKindOrder) {
        if (std::strcmp(kind, "Tab") == 0)
            continue;  // a Tab lives only inside a Container
        WINDOW* w = create(kind, "every", 0, 0, 120, 120);
        EXPECT_NE(window_find_class(kind), nullptr) << kind;
        EXPECT_TRUE(w && window_is_class(w, TAG_OBJECT)) << kind;
    }
}

TEST_F(KindFrame, FailedVariableCreationFailsTheControl) {
    rt->budget.limit = rt->budget.used + 64;
    EXPECT_EQ(create("Fader", "nomem", 0, 0, 60, 200), nullptr);
    rt->budget.limit = kRuntimeDefaultBudget;
    EXPECT_NE(create("Fader", "mem", 0, 0, 60, 200), nullptr);
}

}  // namespace
