// The Canvas: path geometry, fills and strokes as the renderer receives them,
// hit regions, the redraw cycle, touches, the "Canvas" library through
// scripts, and gradients painted by the software renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "controls/canvas.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "support/osc_codec.h"
#include "support/surface_harness.h"

namespace {

// A polygon as the renderer's backend received it. The points are flattened x, y pairs, so vertex
// i sits at points[2 * i] and points[2 * i + 1], and a four-cornered band has 8 floats. They are
// copied out of the caller's array, so the record stays good after the hook returns.
struct Polygon {
    std::vector<float> points;
    COLOR colour;
    bool textured;
};

struct CanvasLog {
    std::vector<Polygon> polygons;
    int begins = 0, ends = 0, updates = 0, clears = 0;
};
// The renderer's hooks are plain function pointers with no context argument, so they reach the
// running test's log through this global. While it is null the hooks record nothing.
CanvasLog* g_log = nullptr;

// n counts vertices, not floats, so the copy runs to p + 2 * n: a triangle gives 6 floats.
void log_polygon(int n, const float* p, COLOR c) {
    if (g_log)
        g_log->polygons.push_back({std::vector<float>(p, p + 2 * n), c, false});
}
void log_textured(int n, const float* p, PIXMAP*, const float*, COLOR c) {
    if (g_log)
        g_log->polygons.push_back({std::vector<float>(p, p + 2 * n), c, true});
}
void log_begin(PIXMAP*) {
    if (g_log)
        g_log->begins++;
}
void log_end(PIXMAP*) {
    if (g_log)
        g_log->ends++;
}
void log_update(PIXMAP*, const uint8_t*, int, int) {
    if (g_log)
        g_log->updates++;
}
void log_clear(int, int, int, int, COLOR) {
    if (g_log)
        g_log->clears++;
}

// Puts the logging hooks in place of the renderer's calls, so a test can check what a canvas asked
// to be painted. Tests drive a canvas in two ways: draw() hands a command straight to Execute,
// while scripted() builds a project whose scripts run as step() advances the frames and fingers
// press.
class CanvasTest : public SurfaceTest {
protected:
    CanvasLog log;
    void SetUp() override {
        // The base set-up goes first, so nothing it installs can replace the hooks set below.
        SurfaceTest::SetUp();
        g_log = &log;
        g_render_backend.fill_polygon = log_polygon;
        g_render_backend.fill_polygon_textured = log_textured;
        g_renderer.target_begin = log_begin;
        g_renderer.target_end = log_end;
        g_renderer.bitmap_update = log_update;
        g_renderer.clear_rect = log_clear;
    }
    void TearDown() override {
        // The log is a member of the fixture and dies with it. Clearing the pointer first keeps
        // the base's teardown from adding to the log and leaves no pointer to a dead object for
        // the next test.
        g_log = nullptr;
        SurfaceTest::TearDown();
    }
    CANVAS* canvas(int w = 200, int h = 100) {
        CANVAS* c = static_cast<CANVAS*>(create("Canvas", "C", 10, 10, w, h));
        EXPECT_NE(c, nullptr);
        return c;
    }
    // A project with one canvas "C" and scripts on its events (name, event, body).
    CANVAS* scripted(const std::vector<std::vector<std::string>>& scripts, const std::string& attributes = "",
                     const std::string& variables = "") {
        // Attributes go into the canvas's opening tag; variables and scripts become its children.
        // Each script is a name, a trigger and a body, and all three are inserted unescaped: a
        // double quote in a body would end the attribute, so the scripts in these tests quote
        // their strings with single quotes.
        std::string text =
            "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Canvas\" text=\"C\" x=\"10\" "
            "y=\"10\" width=\"200\" height=\"100\" " +
            attributes + ">" + variables;
        for (const auto& s : scripts)
            text += "<SCRIPT name=\"" + s[0] + "\" trigger_name=\"" + s[1] + "\" script=\"" + s[2] + "\"/>";
        text += "</WINDOW></WINDOW>";
        apply(text);
        // The script objects exist once the text is applied, so compiling has to follow apply().
        rt->CompileAll();
        WINDOW* c = nullptr;
        // The search does not stop at the first match: on a page with several canvases the last
        // one in the page's list is returned.
        for (WINDOW* w = page->first; w; w = w->next)
            if (CANVAS::IsCanvas(w))
                c = w;
        EXPECT_NE(c, nullptr);
        return static_cast<CANVAS*>(c);
    }
    float num(WINDOW* w, const char* name) { return value(w, name); }
    // Runs draw commands as onRedraw would.
    void draw(CANVAS* c, CanvasCommand& cmd) {
        // Execute carries commands out while this flag is set and answers false otherwise. Its
        // answer is dropped here, so a command that was refused shows up just in the canvas's
        // state or in the log.
        c->in_redraw = 1;
        CANVAS::Execute(c, cmd);
        c->in_redraw = 0;
    }
};

// The display scale of one case, given back however the case ends.
struct CanvasScaleGuard {
    // The member initialiser runs before the constructor's body, so this reads the old mode before
    // the new one is set.
    int saved = resource_manager_get_mode(0);
    explicit CanvasScaleGuard(int scale) { resource_manager_set_mode(0, scale); }
    ~CanvasScaleGuard() { resource_manager_set_mode(0, saved); }
};

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int canvas_count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Turns a flat list of numbers into the fields the given operation reads, so that path steps can
// be written as table rows.
CanvasPathCommand path_op(int op, std::initializer_list<float> a) {
    CanvasPathCommand c;
    c.op = op;
    std::vector<float> v(a);
    // Short lists are filled up with zeros, so reading v[5] for an arc stays in range, and CLOSE
    // can be given an empty list.
    v.resize(8, 0.0f);
    switch (op) {
        case CanvasPathCommand::MOVE_TO:
        case CanvasPathCommand::LINE_TO:
        case CanvasPathCommand::CONTAINS: c.x = v[0], c.y = v[1]; break;
        case CanvasPathCommand::BEZIER:
            c.cx1 = v[0], c.cy1 = v[1], c.cx2 = v[2], c.cy2 = v[3], c.cx3 = v[4], c.cy3 = v[5];
            break;
        case CanvasPathCommand::ARC_TO: c.tx1 = v[0], c.ty1 = v[1], c.tx2 = v[2], c.ty2 = v[3], c.tr = v[4]; break;
        case CanvasPathCommand::ARC:
            c.ax = v[0], c.ay = v[1], c.ar = v[2], c.as = v[3], c.ae = v[4], c.ccw = v[5] != 0;
            break;
        case CanvasPathCommand::RECT: c.rx = v[0], c.ry = v[1], c.rw = v[2], c.rh = v[3]; break;
        default: break;
    }
    return c;
}

void run(CanvasPath& p, int op, std::initializer_list<float> a) {
    CanvasPathCommand c = path_op(op, a);
    p.Execute(c);
}

// Checks how many points each operation leaves in the current sub-path and where it ends. An arc
// alone gives 64 points. An arcTo after a move gives 65, the moved-to point and 64 more; a Bezier
// after a move gives 129, the moved-to point and 128 more. Changing how finely curves are divided
// changes these counts.
TEST(CanvasGeometry, PathTable) {
    // An end_x of NAN marks a row whose end point is not compared; there the point count is the
    // whole check.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::vector<float>>> ops;
        int count;
        float end_x, end_y;
    };
    const double two_pi = 6.283185307179586;
    using P = CanvasPathCommand;
    // The first row asks for 7 radians, more than a full turn of about 6.283, and must stop after
    // one circle, back at (10, 0); going on to 7 would end near (7.54, 6.57). The second wraps -1
    // to about 5.283, which ends near (5.40, -8.41). The arcTo row ends at its second given point,
    // (10, 10), not at (10, 5), where a circle of radius 5 touches that edge. At 1e30 a float is
    // too coarse for a turn to change it, so taking turns off one by one would never finish.
    const Case cases[] = {
        {"arc 0 to 7 clockwise: one circle", {{P::ARC, {0, 0, 10, 0, 7, 0}}}, 64, 10, 0},
        {"arc 0 to -1 clockwise ends at 2pi-1",
         {{P::ARC, {0, 0, 10, 0, -1, 0}}},
         64,
         float(10 * std::cos(two_pi - 1)),
         float(10 * std::sin(two_pi - 1))},
        {"arcTo around a corner", {{P::MOVE_TO, {0, 0}}, {P::ARC_TO, {10, 0, 10, 10, 5}}}, 65, 10, 10},
        {"Bezier ends at P3", {{P::MOVE_TO, {0, 0}}, {P::BEZIER, {1, 7, 3.3f, -2, 9.7f, 4.1f}}}, 129, 9.7f, 4.1f},
        {"a far-off end angle counter-clockwise still ends", {{P::ARC, {0, 0, 10, 0, 1e30f, 1}}}, 64, NAN, NAN},
        {"a far-off end angle clockwise still ends", {{P::ARC, {0, 0, 10, 0, -1e30f, 0}}}, 64, NAN, NAN},
    };
    for (const Case& c : cases) {
        if (c.ops.empty())
            continue;
        CanvasPath p;
        for (const auto& [op, a] : c.ops) {
            CanvasPathCommand cmd;
            // Six values are passed because the arc and the Bezier, the longest operations in the
            // table, read six. Rows with fewer are filled with zeros.
            cmd = path_op(op, {a.size() > 0 ? a[0] : 0, a.size() > 1 ? a[1] : 0, a.size() > 2 ? a[2] : 0,
                               a.size() > 3 ? a[3] : 0, a.size() > 4 ? a[4] : 0, a.size() > 5 ? a[5] : 0});
            p.Execute(cmd);
        }
        const CanvasPolyline* pl = p.Current();
        // This must stop the test, since the pointer is followed on the next line.
        ASSERT_NE(pl, nullptr) << c.what;
        EXPECT_EQ(pl->count, c.count) << c.what;
        if (std::isnan(c.end_x))
            continue;
        EXPECT_NEAR(pl->X(pl->count - 1), c.end_x, 1e-4) << c.what;
        EXPECT_NEAR(pl->Y(pl->count - 1), c.end_y, 1e-4) << c.what;
    }
    // Exactly P3, not merely near it.
    CanvasPath b;
    run(b, P::MOVE_TO, {0, 0});
    run(b, P::BEZIER, {1, 7, 3.3f, -2, 9.7f, 4.1f});
    // Index 128 is the last of the 129 points. The comparison is exact, so an end point that
    // picked up rounding from the curve's arithmetic would fail here even though it passes the
    // tolerance of 1e-4 above.
    EXPECT_EQ(b.Current()->X(128), 9.7f);
    EXPECT_EQ(b.Current()->Y(128), 4.1f);
    // Many line-tos grow the sub-path instead of dropping points.
    CanvasPath l;
    run(l, P::MOVE_TO, {0, 0});
    for (int i = 1; i <= 300; i++)
        run(l, P::LINE_TO, {float(i), 0});
    // One point from the move and one from each of the 300 line-tos.
    EXPECT_EQ(l.Current()->count, 301);
}

// The ring is two rectangles, one inside the other, and (50, 50) lies in both. Contains answers
// true when a single sub-path holds the point, so the inner rectangle does not cut a hole; an
// even-odd rule across the whole path would count two crossings and answer false.
TEST(CanvasGeometry, ContainmentIsPerSubPathSoAHoleStaysInside) {
    CanvasPath ring;
    run(ring, CanvasPathCommand::RECT, {0, 0, 100, 100});
    run(ring, CanvasPathCommand::RECT, {25, 25, 50, 50});
    EXPECT_TRUE(ring.Contains(50, 50));  // in the hole
    EXPECT_TRUE(ring.Contains(10, 10));
    EXPECT_FALSE(ring.Contains(150, 50));
    // A polyline with two points never contains anything.
    CanvasPath line;
    run(line, CanvasPathCommand::MOVE_TO, {0, 0});
    run(line, CanvasPathCommand::LINE_TO, {10, 10});
    // The point lies exactly on the line, so this also shows that being on the path is not enough:
    // two points enclose no area.
    EXPECT_FALSE(line.Contains(5, 5));
}

// Sends (3, 4) through a matrix and back through its inverse. Products apply from the right, so
// the point is scaled to (6, 12) first, then rotated, then moved. The unequal scales and the
// rotation between them make the order of the inverse matter.
TEST(CanvasGeometry, MatrixInverseAndSingular) {
    Matrix3 m = Matrix3::Translation(5, 7) * Matrix3::Rotation(0.5f) * Matrix3::Scale(2, 3);
    Matrix3 i = m.Inverse();
    float x, y, bx, by;
    m.Apply(3, 4, &x, &y);
    i.Apply(x, y, &bx, &by);
    EXPECT_NEAR(bx, 3, 1e-4);
    EXPECT_NEAR(by, 4, 1e-4);
    // A scale of 0 in x makes the determinant 0. Inverse still returns a matrix, and the sign that
    // it is unusable is that x comes out as NaN. Ordered comparisons with NaN are false, so a
    // bounds check on such a point cannot succeed.
    Matrix3 singular = Matrix3::Scale(0, 1).Inverse();
    singular.Apply(1, 1, &x, &y);
    EXPECT_TRUE(std::isnan(x));
}

TEST(CanvasGeometry, GradientStops) {
    CanvasGradientValue g;
    EXPECT_EQ(g.ColourAt(0.5f).a, 0.0f);  // no stops: transparent
    // Colours are written alpha first, so {1, 1, 0, 0} is opaque red and {1, 0, 0, 1} opaque blue.
    g.AddColorStop(0.5f, {1, 1, 0, 0});
    g.AddColorStop(0.5f, {1, 0, 0, 1});  // same offset: the later one holds from there
    g.AddColorStop(-3, {1, 0, 1, 0});    // clamped to 0
    // The stop added last is found first: stops are kept in order of offset, not in the order they
    // were added. A lookup past the last offset, such as 0.6 below, takes the last stop's colour.
    EXPECT_EQ(g.stops[0].offset, 0.0f);
    EXPECT_EQ(g.ColourAt(0.6f).b, 1.0f);
    EXPECT_EQ(g.ColourAt(0.5f).b, 1.0f);
    // With the three above, 23 stops are asked for. Those beyond the maximum are dropped without
    // disturbing the ones already held.
    for (int i = 0; i < 20; i++)
        g.AddColorStop(0.9f, {1, 1, 1, 1});
    EXPECT_EQ(g.count, kCanvasStopMax);
}

// Strokes the same triangle in both windings. Each edge becomes a band of four vertices: the first
// two lie on the path and the last two are offset by the line width. The bands lie on one side of
// the path, and the direction of travel decides which.
TEST_F(CanvasTest, StrokeOfAClosedTriangleAndItsReverse) {
    CANVAS* c = canvas();
    auto stroke = [&](std::vector<float> pts) {
        // The log is emptied for each stroke and returned by value, so the first result survives
        // the second stroke.
        log.polygons.clear();
        CanvasPath* p = c->current_path;
        p->Clear();
        run(*p, CanvasPathCommand::MOVE_TO, {pts[0], pts[1]});
        run(*p, CanvasPathCommand::LINE_TO, {pts[2], pts[3]});
        run(*p, CanvasPathCommand::LINE_TO, {pts[4], pts[5]});
        run(*p, CanvasPathCommand::CLOSE, {});
        CanvasCommand w;
        w.op = CanvasCommand::LINE_WIDTH;
        w.number = 2;
        draw(c, w);
        CanvasCommand s;
        s.op = CanvasCommand::STROKE;
        draw(c, s);
        return log.polygons;
    };
    auto bands = stroke({0, 0, 10, 0, 0, 10});
    ASSERT_EQ(bands.size(), 3u);  // three bands
    for (const Polygon& b : bands) {
        EXPECT_EQ(b.points.size(), 8u);
        EXPECT_EQ(b.colour, 0x607F7F7Fu);  // opaque white
    }
    // Every band's offset corners are mitre points: each is shared by two bands.
    int shared = 0;
    // Vertices 2 and 3 of a band are its offset corners. The loop visits ordered pairs, so a
    // corner shared by two bands counts twice, once from either side: three corners give 6.
    // Without mitred corners the offset edges would not meet and the count would fall.
    for (size_t i = 0; i < bands.size(); i++)
        for (size_t j = 0; j < bands.size(); j++)
            if (i != j)
                for (int a = 2; a < 4; a++)
                    for (int b = 2; b < 4; b++)
                        if (std::fabs(bands[i].points[2 * a] - bands[j].points[2 * b]) < 1e-3f &&
                            std::fabs(bands[i].points[2 * a + 1] - bands[j].points[2 * b + 1]) < 1e-3f)
                            shared++;
    EXPECT_EQ(shared, 6);
    // The edge (0,0)->(10,0) of this winding offsets to +y (inside); reversed, to -y.
    auto offset_y_of_bottom_edge = [](const std::vector<Polygon>& ps) {
        // Looks for the band whose two path vertices both have y = 0, and returns the y of its
        // third vertex, points[5]. When there is no such band the result is 0, which fails the
        // check that it is greater than 0.
        for (const Polygon& b : ps)
            if (b.points[1] == 0 && b.points[3] == 0)
                return b.points[5];
        for (const Polygon& b : ps)
            if (b.points[1] == 0 && b.points[3] == 0)
                return b.points[5];
        return 0.0f;
    };
    EXPECT_GT(offset_y_of_bottom_edge(bands), 0.0f);
    auto reversed = stroke({0, 0, 0, 10, 10, 0});
    ASSERT_EQ(reversed.size(), 3u);
    bool found = false;
    // In this winding the edge along y = 0 is the closing one, from (10, 0) back to (0, 0). The
    // test on x skips a band of no length, and found makes sure that the check inside was reached
    // at all.
    for (const Polygon& b : reversed)
        if (b.points[1] == 0 && b.points[3] == 0 && b.points[0] != b.points[2]) {
            EXPECT_LT(b.points[5], 0.0f);
            found = true;
        }
    EXPECT_TRUE(found);
}

// Two points enclose nothing, so the fill sends no polygon, yet the stroke still draws. The order
// in the log is part of the check: the band comes first, then the two caps, each a polygon of 64
// vertices, or 128 floats.
TEST_F(CanvasTest, TwoPointPathStrokesOneBandWithRoundCapsAndFillsNothing) {
    CANVAS* c = canvas();
    run(*c->current_path, CanvasPathCommand::MOVE_TO, {0, 0});
    run(*c->current_path, CanvasPathCommand::LINE_TO, {20, 0});
    CanvasCommand f;
    f.op = CanvasCommand::FILL;
    draw(c, f);
    EXPECT_TRUE(log.polygons.empty());
    CanvasCommand cap;
    cap.op = CanvasCommand::LINE_CAP;
    cap.integer = 1;
    draw(c, cap);
    CanvasCommand s;
    s.op = CanvasCommand::STROKE;
    draw(c, s);
    ASSERT_EQ(log.polygons.size(), 3u);  // band, start cap, end cap
    EXPECT_EQ(log.polygons[1].points.size(), 128u);
    EXPECT_EQ(log.polygons[2].points.size(), 128u);
}

// A fan of n points has n - 2 triangles, so 3000 points need 2998. A piece holds at most 1024
// vertices, or 2048 floats, which is 1022 triangles, so at least three pieces are needed. The sum
// comes out right only if each piece starts again from the last point of the one before; otherwise
// a triangle would be lost at each joint.
TEST_F(CanvasTest, LongSubPathsAreFilledInPiecesOfOneFan) {
    CANVAS* c = canvas();
    run(*c->current_path, CanvasPathCommand::MOVE_TO, {0, 0});
    for (int i = 1; i < 3000; i++)
        run(*c->current_path, CanvasPathCommand::LINE_TO, {float(i % 50), float(i / 50)});
    CanvasCommand f;
    f.op = CanvasCommand::FILL;
    draw(c, f);
    ASSERT_GE(log.polygons.size(), 3u);
    size_t triangles = 0;
    for (const Polygon& p : log.polygons) {
        EXPECT_LE(p.points.size(), 2048u);
        EXPECT_EQ(p.points[0], 0.0f);  // every piece fans around the first point
        triangles += p.points.size() / 2 - 2;
    }
    EXPECT_EQ(triangles, 3000u - 2);
}

// Depth runs from 0 to 127. Of 130 saves the last three are ignored rather than overrunning the
// stack, and of 130 restores the last three are ignored at depth 0. Saves that were dropped are
// not remembered, so the restores do not pair up with them.
TEST_F(CanvasTest, SaveDepthAndRestore) {
    CANVAS* c = canvas();
    CanvasCommand s;
    s.op = CanvasCommand::SAVE;
    for (int i = 0; i < 130; i++)
        draw(c, s);
    EXPECT_EQ(c->depth, 127);
    s.op = CanvasCommand::RESTORE;
    for (int i = 0; i < 130; i++)
        draw(c, s);
    EXPECT_EQ(c->depth, 0);
    // Outside a redraw nothing is carried out.
    CanvasCommand save;
    save.op = CanvasCommand::SAVE;
    EXPECT_FALSE(CANVAS::Execute(c, save));
    EXPECT_EQ(c->depth, 0);
}

TEST_F(CanvasTest, HitRegionUnderATransformAndUnderASingularOne) {
    CANVAS* c = canvas();
    // The path is laid down before the transform is set, and the region still moves with it: the
    // transform in force when HIT_REGION runs is the one that counts.
    run(*c->current_path, CanvasPathCommand::RECT, {0, 0, 10, 10});
    CanvasCommand t;
    t.op = CanvasCommand::MULTIPLY;
    // The scale applies first, then the move, so the 10 x 10 rectangle covers x from 100 to 120
    // and y from 50 to 70. That is why (110, 60) hits, while (5, 5), inside the untransformed
    // rectangle, does not.
    t.matrix = Matrix3::Translation(100, 50) * Matrix3::Scale(2, 2);
    draw(c, t);
    CanvasCommand h;
    h.op = CanvasCommand::HIT_REGION;
    h.integer = 7;
    draw(c, h);
    ASSERT_NE(c->HitTest(110, 60), nullptr);
    EXPECT_EQ(c->HitTest(110, 60)->id, 7);
    EXPECT_EQ(c->HitTest(5, 5), nullptr);
    // SET_TRANSFORM replaces the matrix where MULTIPLY would combine with it. A scale of 0 in both
    // directions squeezes the whole shape onto (0, 0), which is the point tested below.
    t.op = CanvasCommand::SET_TRANSFORM;
    t.matrix = Matrix3::Scale(0, 0);
    draw(c, t);
    h.integer = 8;
    draw(c, h);
    EXPECT_EQ(c->HitTest(0, 0), nullptr);  // the singular one never answers
    CanvasCommand clear;
    // Clearing the canvas drops its hit regions too, so the region that answered before is gone.
    clear.op = CanvasCommand::CLEAR;
    draw(c, clear);
    EXPECT_EQ(c->HitTest(110, 60), nullptr);
}

// Two fills with the same gradient must cost one preparation, seen both in the canvas's own
// counter and as a single bitmap update. The shadow has a colour and a blur, but with no blur
// program to draw it the canvas must not begin a target for it.
TEST_F(CanvasTest, GradientFillIsPreparedOnceAndShadowIsSkippedWithoutPrograms) {
    CANVAS* c = canvas();
    CanvasCommand g;
    g.op = CanvasCommand::FILL_GRADIENT;
    g.gradient.x2 = 100;
    g.gradient.AddColorStop(0, {1, 1, 0, 0});
    g.gradient.AddColorStop(1, {1, 0, 0, 1});
    draw(c, g);
    CanvasCommand sc;
    sc.op = CanvasCommand::SHADOW_COLOUR;
    sc.colour = {1, 0, 0, 0};
    draw(c, sc);
    CanvasCommand sb;
    sb.op = CanvasCommand::SHADOW_BLUR;
    sb.number = 4;
    draw(c, sb);
    CanvasCommand r;
    r.op = CanvasCommand::FILL_RECT;
    r.rw = r.rh = 20;
    // The count is taken just before the fills, so targets begun earlier do not matter.
    int begins = log.begins;
    draw(c, r);
    draw(c, r);
    EXPECT_EQ(c->gradient_updates, 1);
    EXPECT_EQ(log.updates, 1);
    ASSERT_EQ(log.polygons.size(), 2u);  // the shape itself, twice; no shadow
    EXPECT_TRUE(log.polygons[0].textured);
    EXPECT_EQ(log.begins, begins);  // no shadow target was begun
}

// The shadow's targets cost nothing until a drawing casts a shadow: they are
// made and charged then. When the allowance has no room for them the shape
// is drawn without its shadow, and the console says so once.
TEST_F(CanvasTest, ShadowTargetsAreMadeAtTheFirstShadow) {
    // A blur program, never run here: without the renderer's program calls
    // the blur passes draw nothing.
    struct BlurGuard {
        RenderProgram* saved = canvas_class_state().blur;
        // The pointer only has to be non-null, so the canvas takes it that a blur program is
        // there. It points at the guard's own member and must never be used as a real program;
        // clearing program_use below keeps it from reaching the renderer.
        BlurGuard() { canvas_class_state().blur = reinterpret_cast<RenderProgram*>(&saved); }
        ~BlurGuard() { canvas_class_state().blur = saved; }
    } blur;
    g_renderer.program_use = nullptr;
    // The console prints a line of this kind once a second at most: two
    // hours on is past those the other tests print (the waiting canvas's an
    // hour on).
    clock.advance_ms(2 * 3600 * 1000);
    struct Case {
        const char* name;
        bool room;
    } cases[] = {{"Room", true}, {"NoRoom", false}};
    for (const Case& k : cases) {
        CANVAS* c = static_cast<CANVAS*>(create("Canvas", k.name, 10, 10, 200, 100));
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->target, nullptr);
        const uint64_t plain = c->TargetBytes(200, 100, 0), shadow = c->ShadowBytes(200, 100, 0);
        CanvasCommand r;
        r.op = CanvasCommand::FILL_RECT;
        r.rw = r.rh = 20;
        draw(c, r);
        EXPECT_EQ(c->shadow_target, nullptr) << k.name;  // no shadow asked for
        EXPECT_EQ(c->charged, plain) << k.name;
        // The limit is set to the exact byte: with room for shadow bytes the targets are made,
        // with one byte less they are not.
        rt->pixels.limit = rt->pixels.used + (k.room ? shadow : shadow - 1);
        CanvasCommand colour;
        colour.op = CanvasCommand::SHADOW_COLOUR;
        colour.colour = {1, 0, 0, 0};
        draw(c, colour);
        CanvasCommand offset;
        offset.op = CanvasCommand::SHADOW_OFFSET;
        offset.x = offset.y = 4;
        draw(c, offset);
        log.polygons.clear();
        // Both draws are captured together, so a message repeated on the second one would be
        // counted.
        testing::internal::CaptureStdout();
        draw(c, r);
        draw(c, r);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(log.polygons.size(), 2u) << k.name;  // the shape, each time
        EXPECT_EQ(c->shadow_target != nullptr, k.room) << k.name;
        EXPECT_EQ(c->blur_targets[1] != nullptr, k.room) << k.name;
        EXPECT_EQ(c->charged, plain + (k.room ? shadow : 0)) << k.name;
        EXPECT_EQ(canvas_count_of(said, "without shadows"), k.room ? 0 : 1) << said;
        // The full limit goes back before the next round, which has to create a canvas of its own.
        // Destroying this one returns its charge, and the zero after the loop depends on it.
        rt->pixels.limit = PixelAllowance::kLimit;
        window_destroy(c);
    }
    EXPECT_EQ(rt->pixels.used, 0u);
}

// --- through scripts -------------------------------------------------------------

TEST_F(CanvasTest, RedrawOnDemandRunsOncePerRefresh) {
    CANVAS* c = scripted({{"draw", "onRedraw", "n = n + 1;"}, {"down", "onCursorDown", "canvas_refresh(C);"}},
                         "redrawMode=\"1\"", "<VARIABLE name=\"n=\" value=\"0\"/>");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->redraw_mode, 1);
    // In this mode a frame does not run onRedraw by itself: five frames give the first drawing and
    // no more.
    step(5);
    EXPECT_EQ(num(c, "n"), 1.0f);
    {
        Finger f(cx(c), cy(c));
        // The press asks for one refresh, so five further frames bring n to 2, not to 6.
        step(5);
    }
    EXPECT_EQ(num(c, "n"), 2.0f);
}

TEST_F(CanvasTest, MonoTouchRefusesASecondFingerAndEventsCarryTheirArguments) {
    CANVAS* c = scripted({{"down", "onCursorDown", "downs = downs + 1; hx = x; hy = y;"},
                          {"move", "onCursorMove", "moves = moves + 1;"},
                          {"up", "onCursorUp", "ups = ups + 1;"}},
                         "",
                         "<VARIABLE name=\"downs=\" value=\"0\"/><VARIABLE name=\"moves=\" value=\"0\"/>"
                         "<VARIABLE name=\"ups=\" value=\"0\"/><VARIABLE name=\"hx=\"/><VARIABLE name=\"hy=\"/>");
    ASSERT_NE(c, nullptr);
    step();
    // A Finger presses as it is constructed, so the down event has already run on the next line.
    // The script gets coordinates measured from the canvas's corner, which makes them 30 and 20
    // wherever the canvas stands on the page.
    Finger a(c->abs_x + 30, c->abs_y + 20);
    EXPECT_EQ(num(c, "downs"), 1.0f);
    EXPECT_GE(num(c, "moves"), 1.0f);  // a press also moves
    EXPECT_EQ(num(c, "hx"), 30.0f);
    EXPECT_EQ(num(c, "hy"), 20.0f);
    EXPECT_EQ(a.user(), kClaimMark);
    // The first finger is still down and holds the canvas. The second runs no event and keeps no
    // claim mark.
    Finger b(c->abs_x + 60, c->abs_y + 20);
    EXPECT_EQ(num(c, "downs"), 1.0f);  // refused
    EXPECT_NE(b.user(), kClaimMark);
    a.lift();
    EXPECT_EQ(num(c, "ups"), 1.0f);
    // Lifting the first finger frees the canvas at once: a new finger is taken although the
    // refused one has not been lifted.
    Finger d(c->abs_x + 60, c->abs_y + 20);
    EXPECT_EQ(num(c, "downs"), 2.0f);
}

TEST_F(CanvasTest, APointerHeldByAnotherOwnerIsNotTaken) {
    CANVAS* c =
        scripted({{"down", "onCursorDown", "downs = downs + 1;"}}, "", "<VARIABLE name=\"downs=\" value=\"0\"/>");
    step();
    // The false holds the press back, so the pointer can be given an owner before the canvas sees
    // it. The canvas must then leave the owner as it is and run no script.
    Finger f(cx(c), cy(c), false);
    pointer_set_user(f.record(), make_tag("EdiC"));
    f.press();
    EXPECT_EQ(num(c, "downs"), 0.0f);
    EXPECT_EQ(f.user(), make_tag("EdiC"));
}

TEST_F(CanvasTest, DrawingFromACursorEventAnswersOneAndDrawsNothing) {
    CANVAS* c = scripted({{"down", "onCursorDown", "r = canvas_fillRect(C, 0, 0, 10, 10);"}}, "redrawMode=\"1\"",
                         "<VARIABLE name=\"r=\" value=\"5\"/>");
    // The frames run first and the log is emptied after them, so whatever is recorded below can
    // come just from the press.
    step(2);
    log.polygons.clear();
    Finger f(cx(c), cy(c));
    // The variable starts at 5, so 1 proves that the call ran and answered. The answer says that
    // the arguments were accepted, not that anything was drawn.
    EXPECT_EQ(num(c, "r"), 1.0f);
    EXPECT_TRUE(log.polygons.empty());
}

TEST_F(CanvasTest, APathBuiltOutsideARedrawIsFilledInside) {
    // The path is made in a cursor event and kept in p, then used by a later redraw, so it has to
    // outlive the script that made it. Before the press p is 0 and the guard in onRedraw skips the
    // fill.
    CANVAS* c = scripted(
        {{"load", "onCursorDown",
          "p = canvas_createPath(); canvas_moveTo(p, 0, 0); canvas_lineTo(p, 50, 0); canvas_lineTo(p, 0, 50);"},
         {"draw", "onRedraw", "if (p != 0) { ok = canvas_fillPath(C, p); }"}},
        "", "<VARIABLE name=\"p=\" value=\"0\"/><VARIABLE name=\"ok=\" value=\"0\"/>");
    step();
    EXPECT_TRUE(log.polygons.empty());
    { Finger f(cx(c), cy(c)); }
    step();
    EXPECT_EQ(num(c, "ok"), 1.0f);
    ASSERT_EQ(log.polygons.size(), 1u);
    // The three points arrive as they were given. The fill closes the shape by itself and adds no
    // copy of the first point.
    EXPECT_EQ(log.polygons[0].points, (std::vector<float>{0, 0, 50, 0, 0, 50}));
}

TEST_F(CanvasTest, LibraryArgumentTable) {
    // Each call's answer goes into a variable of its own: 1 where the arguments were of the right
    // kind, 0 where they were not. The calls run in one script and in this order, so a refused
    // call must leave the state alone for those after it. The refused beginPath, for one, must not
    // drop the rectangle that the isPointInPath rows test.
    struct Case {
        const char* call;
        float result;
    } cases[] = {
        {"canvas_setFillStyle(C, {1, 0, 0})", 1},
        {"canvas_setFillStyle(C, 'red')", 0},
        {"canvas_setLineCap(C, 3)", 1},
        {"canvas_setLineCap(7, 1)", 0},
        {"canvas_beginPath(canvas_createPath())", 0},
        {"canvas_moveTo(canvas_createPath(), 1, 2)", 1},
        {"canvas_isPointInPath(C, 5, 5)", 1},
        {"canvas_isPointInPath(C, 50, 5)", 0},
        {"canvas_fillText(C, 5, 0, 0, 0)", 0},
        {"canvas_strokePath(C, C)", 0},
        {"image_getDimensions('no such image')", 0},
        {"canvas_fillText(C, 'far', 100000.0 * 100000.0 * 100000.0, -100000.0 * 100000.0 * 100000.0, 5)", 1},
    };
    std::string body = "canvas_rect(C, 0, 0, 10, 10); ";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        body += "r" + std::to_string(i) + " = " + cases[i].call + "; ";
    // A 17th stop is dropped but answers 1.
    body +=
        "g = canvas_createLinearGradient(0, 0, 10, 0); s = 0; i = 0; while (i < 17) { s = s + "
        "canvas_gradient_addColorStop(g, i / 16, {1, 0, 0}); i = i + 1; } ";
    std::string vars = "<VARIABLE name=\"s=\"/><VARIABLE name=\"g=\"/><VARIABLE name=\"i=\"/>";
    // Starting at -1 tells a call that never ran from one that answered 0.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        vars += "<VARIABLE name=\"r" + std::to_string(i) + "=\" value=\"-1\"/>";
    CANVAS* c = scripted({{"draw", "onRedraw", body}}, "", vars);
    step();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EQ(num(c, ("r" + std::to_string(i)).c_str()), cases[i].result) << cases[i].call;
    EXPECT_EQ(num(c, "s"), 17.0f);
    // The cap style 3 answered 1 above, yet the style in force stays 0: an out-of-range number is
    // accepted as an argument and then not used. Likewise the refused 'red' left the fill red that
    // the first call had set.
    EXPECT_EQ(c->states[0].line_cap, 0);
    EXPECT_EQ(c->states[0].fill_colour, (CanvasColour{1, 1, 0, 0}));
}

// One number is an opaque grey. Two are alpha and grey, three are red, green and blue with alpha
// 1, and four are alpha first, then the colour. Numbers after the fourth are ignored.
TEST_F(CanvasTest, ColourArgumentForms) {
    struct Case {
        const char* style;
        CanvasColour colour;
    } cases[] = {
        {"0.5", {1, 0.5f, 0.5f, 0.5f}},      {"{0.25, 0.5}", {0.25f, 0.5f, 0.5f, 0.5f}}, {"{1, 0, 0}", {1, 1, 0, 0}},
        {"{0.5, 1, 0, 0}", {0.5f, 1, 0, 0}}, {"{0.5, 1, 0, 0, 9}", {0.5f, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        std::string body = std::string("canvas_setFillStyle(C, ") + k.style + "); canvas_save(C);";
        CANVAS* c = scripted({{"draw", "onRedraw", body}});
        step();
        // canvas_save copies the current state up one level, so level 1 holds the colour as it
        // stood at the save.
        EXPECT_EQ(c->states[1].fill_colour, k.colour) << k.style;
    }
}

// The usable sizes run from 8 to 24: 4 is raised to 8, 40 is lowered to 24, and 12 is kept. A text
// is drawn before each check, so the value read is the one drawing used.
TEST_F(CanvasTest, FontSizeIsClampedToTheBuiltInRange) {
    CANVAS* c = canvas();
    for (auto [asked, used] : {std::pair{4, 8}, std::pair{40, 24}, std::pair{12, 12}}) {
        CanvasCommand s;
        s.op = CanvasCommand::FONT_SIZE;
        s.integer = asked;
        draw(c, s);
        CanvasCommand t;
        t.op = CanvasCommand::TEXT;
        t.text.assign_cstr("Hi");
        draw(c, t);
        EXPECT_EQ(c->font_size, used) << asked;
    }
}

TEST_F(CanvasTest, LibraryHasItsFunctionsAndConstants) {
    int n = 0;
    const CanvasLibraryEntry* t = canvas_library_table(&n);
    // The count and the first and last entries are fixed here, so adding a function to the library
    // means changing this number. The loop below also ties the table to the runtime: a name in the
    // table that scripts cannot look up fails.
    EXPECT_EQ(n, 44);
    EXPECT_STREQ(t[0].prototype, "canvas_save(c)");
    EXPECT_STREQ(t[n - 1].name, "image_getDimensions");
    for (int i = 0; i < n; i++)
        EXPECT_NE(rt->root.symbols.find(t[i].name), nullptr) << t[i].name;
    for (const char* k : {"textAlignLeft", "textBaselineTop", "lineCapSquare"})
        EXPECT_NE(rt->root.symbols.find(k), nullptr) << k;
}

TEST_F(CanvasTest, WithoutTouchSupportPointersPassThrough) {
    CANVAS* c = scripted({{"down", "onCursorDown", "downs = downs + 1;"}}, "touchSupport=\"0\"",
                         "<VARIABLE name=\"downs=\" value=\"0\"/>");
    step();
    // The canvas answers -1 to the hit test, so a press over it runs no script and is not claimed.
    EXPECT_EQ(window_send_message(c, MSG_HITTEST), -1);
    Finger f(cx(c), cy(c));
    EXPECT_EQ(num(c, "downs"), 0.0f);
    EXPECT_NE(f.user(), kClaimMark);
}

TEST_F(CanvasTest, WithoutCaptureAFingerSlidesOnAndOff) {
    // Each event appends a digit to seq: 1 for down, 2 for move, 3 for up. The number therefore
    // records the order as well as the count: a finger sliding on gives 12, and sliding off then
    // makes it 123.
    CANVAS* c = scripted({{"down", "onCursorDown", "seq = seq * 10 + 1;"},
                          {"move", "onCursorMove", "seq = seq * 10 + 2;"},
                          {"up", "onCursorUp", "seq = seq * 10 + 3;"}},
                         "capture=\"0\"", "<VARIABLE name=\"seq=\" value=\"0\"/>");
    step();
    Finger f(c->abs_x + c->rect.width + 40, cy(c));  // pressed beside the canvas
    EXPECT_EQ(num(c, "seq"), 0.0f);
    f.move(cx(c), cy(c));
    std::string on = std::to_string(int(num(c, "seq")));
    // Just the first two digits are compared, so further move events from the same slide do no
    // harm.
    EXPECT_EQ(on.substr(0, 2), "12");  // down, then move with the same values
    f.move(c->abs_x + c->rect.width + 40, cy(c));
    std::string off = std::to_string(int(num(c, "seq")));
    EXPECT_EQ(off, on + "3");
}

TEST_F(CanvasTest, ASizeChangeFromInsideTheRedrawIsRefused) {
    CANVAS* c = scripted({{"draw", "onRedraw", "setobjectrect(C, {10, 10, 50, 40});"}});
    step();
    EXPECT_EQ(c->rect.width, 200);
    EXPECT_EQ(c->rect.height, 100);
    // The same canvas takes a new size once no redraw is running, and its target follows. Inside
    // the redraw that would have replaced the target being drawn into.
    window_set_size(c, 120, 60);
    EXPECT_EQ(c->logical_width, 120);
    EXPECT_EQ(c->target->width, 120);
}

TEST_F(CanvasTest, SwitchingAntiAliasingRemakesTheTargetsAtTheNextRedraw) {
    CANVAS* c = scripted({{"draw", "onRedraw", "canvas_fillRect(C, 0, 0, 5, 5);"}});
    step();
    EXPECT_EQ(c->antialiasing, 0);
    // Setting the runtime's switch does not touch the canvas. It keeps its own copy and compares
    // at the next redraw, so targets are not remade between frames.
    rt->canvas_antialiasing = 1;
    EXPECT_EQ(c->antialiasing, 0);
    step();
    EXPECT_EQ(c->antialiasing, 1);
    ASSERT_NE(c->target, nullptr);
    EXPECT_EQ(c->target->width, 200);
}

TEST_F(CanvasTest, CentredTextWithAMaximumWidthIsCentredOnX) {
    CANVAS* c = scripted({{"draw", "onRedraw",
                           "canvas_setTextAlign(C, textAlignCenter); canvas_setTextBaseline(C, textBaselineTop);"
                           " canvas_fillText(C, 'Hello', 100, 20, 100);"}},
                         "redrawMode=\"1\"");
    // Drops what was recorded while the project was built, so the five glyphs counted below belong
    // to this one redraw.
    renderer->clear();
    step();
    std::vector<DrawCall> glyphs = draws("glyph");
    ASSERT_EQ(glyphs.size(), 5u);
    // The recording renderer does not advance the pen: the line starts where 'H' is.
    ASSERT_NE(c->font, nullptr);
    TextRect extent;
    int width = font_text_extent(static_cast<const FONTDATA*>(c->font->data), &extent, "Hello");
    // The first glyph marks the left end of the line, so adding half the text's width must give
    // the x of 100 that the script asked for. The tolerance of 1 allows for rounding the start to
    // a whole pixel.
    EXPECT_NEAR(glyphs.front().x + width / 2.0, 100.0, 1.0);  // canvas coordinates
    EXPECT_EQ(glyphs.front().y, 20);
}

TEST_F(CanvasTest, GradientStrokesDrawTheirBandsWithTheGradient) {
    CANVAS* c = canvas();
    CanvasCommand g;
    g.op = CanvasCommand::STROKE_GRADIENT;
    g.gradient.x2 = 50;
    g.gradient.AddColorStop(0, {1, 1, 0, 0});
    draw(c, g);
    CanvasCommand r;
    r.op = CanvasCommand::STROKE_RECT;
    r.rw = r.rh = 20;
    draw(c, r);
    // A rectangle's outline is four bands. They share one gradient, which is prepared once for the
    // whole stroke and not once per band.
    ASSERT_EQ(log.polygons.size(), 4u);
    for (const Polygon& p : log.polygons)
        EXPECT_TRUE(p.textured);
    EXPECT_EQ(c->gradient_updates, 1);
}

TEST_F(CanvasTest, AttributesRoundTrip) {
    CANVAS* c = scripted({}, "capture=\"0\" touchSupport=\"2\" redrawMode=\"1\"");
    EXPECT_EQ(c->capture, 0);
    EXPECT_EQ(c->touch_mode, 2);
    EXPECT_EQ(c->redraw_mode, 1);
    dstring first;
    ASSERT_EQ(window_send_message(c, MSG_XML_WRITE, reinterpret_cast<intptr_t>(&first)), 1);
    EXPECT_NE(std::string(first.c_str()).find("touchSupport=\"2\""), std::string::npos) << first.c_str();
    window_destroy(c);
    // The canvas writes its settings as attribute text, so the output can go straight back in as
    // the attributes of a new one. Writing that one must give the same text; a setting that is
    // written but not read back would show as a difference.
    CANVAS* again = scripted({}, first.c_str());
    dstring second;
    window_send_message(again, MSG_XML_WRITE, reinterpret_cast<intptr_t>(&second));
    EXPECT_STREQ(first.c_str(), second.c_str());
}

TEST_F(CanvasTest, ImagesByNameAndTheirLogicalSize) {
    // Header and pixels share one block, with 40 x 20 pixels of 4 bytes after the PIXMAP. It is
    // static because the resource list is given a pointer into it, which may be kept after the
    // test ends.
    static std::vector<uint8_t> mem(sizeof(PIXMAP) + 40 * 20 * 4, 0);
    PIXMAP* pm = reinterpret_cast<PIXMAP*>(mem.data());
    pm->format = PIXMAP_8888;
    pm->width = 40;
    pm->height = 20;
    resource_add_memory_bitmap("canvas_test_image@2x", pm);  // "@2x" art: half its pixel size
    CANVAS* c = scripted({{"draw", "onRedraw",
                           "d = image_getDimensions('canvas_test_image'); canvas_setImageStyle(C, {0.5, 1, 1, 1});"
                           " canvas_drawImage(C, 'canvas_test_image', 3, 4);"
                           " canvas_drawImageScaled(C, 'no such image', 0, 0, 9, 9);"}},
                         "redrawMode=\"1\"", "<VARIABLE name=\"d=\"/>");
    renderer->clear();
    // The art is looked up under its plain name, and mode 1 makes the "@2x" version the one found.
    // Its 40 x 20 pixels then measure 20 x 10. The mode is put back right after the frame, before
    // any check can end the test early.
    resource_manager_set_mode(0, 1);
    step();
    resource_manager_set_mode(0, 0);
    EXPECT_EQ(num(c, "d"), 20.0f);
    EXPECT_EQ(value(c, "d", 1), 10.0f);
    std::vector<DrawCall> tinted;
    // Other bitmaps may be drawn in the same frame, so the image is picked out by its tint. A
    // count of one also shows that the missing image drew nothing.
    for (const DrawCall& b : draws("bitmap"))
        if (b.colour != 0)
            tinted.push_back(b);
    ASSERT_EQ(tinted.size(), 1u);
    EXPECT_EQ(tinted[0].x, 3);
    EXPECT_EQ(tinted[0].colour, 0x507F7F7Fu);
}

// --- pixels on the software renderer ------------------------------------------------

TEST_F(CanvasTest, LinearGradientOnTheSoftwareRenderer) {
    g_log = nullptr;
    SoftwarePixels pixels;
    if (!pixels.ready())
        GTEST_SKIP() << "no software device";
    CANVAS* c =
        scripted({{"draw", "onRedraw",
                   "g = canvas_createLinearGradient(50, 0, 150, 0); canvas_gradient_addColorStop(g, 0, {1, 0, 0});"
                   " canvas_gradient_addColorStop(g, 1, {0, 0, 1}); canvas_setFillStyle(C, g);"
                   " canvas_fillRect(C, 0, 0, 200, 100);"}},
                 "", "<VARIABLE name=\"g=\"/>");
    step(2);
    auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
    auto blue = [](uint32_t p) { return p & 0xFF; };
    // The gradient runs from x = 50 to x = 150. At 10 and 190 the end colours must hold on
    // unchanged; at 51 and 149 the offsets are about 0.01 and 0.99, so the colour is nearly pure
    // and the limit of 230 leaves room for rounding.
    uint32_t before = pixels.at(c->abs_x + 10, c->abs_y + 50), start = pixels.at(c->abs_x + 51, c->abs_y + 50);
    uint32_t end = pixels.at(c->abs_x + 149, c->abs_y + 50), beyond = pixels.at(c->abs_x + 190, c->abs_y + 50);
    EXPECT_GT(red(before), 240u) << std::hex << before;
    EXPECT_LT(blue(before), 15u);
    EXPECT_GT(red(start), 230u) << std::hex << start;
    EXPECT_GT(blue(end), 230u) << std::hex << end;
    EXPECT_GT(blue(beyond), 240u) << std::hex << beyond;
    EXPECT_LT(red(beyond), 15u);
}

TEST_F(CanvasTest, SoftwareGradientsFollowTheTransformAndEmptyOnesPaintNothing) {
    g_log = nullptr;
    SoftwarePixels pixels;
    if (!pixels.ready())
        GTEST_SKIP() << "no software device";
    CANVAS* c = scripted(
        {{"draw", "onRedraw",
          "canvas_setFillStyle(C, {0, 1, 0}); canvas_fillRect(C, 0, 0, 200, 100);"
          " g = canvas_createLinearGradient(0, 0, 100, 0); canvas_gradient_addColorStop(g, 0, {1, 0, 0});"
          " canvas_gradient_addColorStop(g, 1, {0, 0, 1}); canvas_translate(C, 50, 0); canvas_setFillStyle(C, g);"
          " canvas_fillRect(C, 0, 0, 100, 50);"
          " e = canvas_createLinearGradient(0, 0, 100, 0); canvas_setFillStyle(C, e);"
          " canvas_fillRect(C, 0, 50, 100, 50);"}},
        "", "<VARIABLE name=\"g=\"/><VARIABLE name=\"e=\"/>");
    step(2);
    auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
    auto green = [](uint32_t p) { return (p >> 8) & 0xFF; };
    auto blue = [](uint32_t p) { return p & 0xFF; };
    // The translation by 50 moves the gradient's 0 to 100 onto x = 50 to 150. So 52 is at about
    // 0.02, nearly red, and 147 at about 0.97, nearly blue. Had the gradient stayed where it was,
    // 52 would be an even mix.
    uint32_t left = pixels.at(c->abs_x + 52, c->abs_y + 20), right = pixels.at(c->abs_x + 147, c->abs_y + 20);
    EXPECT_GT(red(left), 230u) << std::hex << left;
    EXPECT_GT(blue(right), 230u) << std::hex << right;
    // This pixel is in the lower half, which was painted green first and then filled with a
    // gradient that has no stops. Such a gradient is transparent, so the green must show through.
    uint32_t empty = pixels.at(c->abs_x + 100, c->abs_y + 75);  // the empty gradient left the green
    EXPECT_GT(green(empty), 240u) << std::hex << empty;
    EXPECT_LT(red(empty), 15u);
}

TEST_F(CanvasTest, SoftwareRadialBigFirstPaintsLikeSmallFirst) {
    g_log = nullptr;
    SoftwarePixels pixels;
    if (!pixels.ready())
        GTEST_SKIP() << "no software device";
    // Builds a project for the given circles, runs it, and samples 40 pixels along the middle row,
    // from x = 0 to 195 in steps of 5.
    auto paint = [&](const char* args) {
        std::string body = std::string("g = canvas_createRadialGradient(") + args +
                           "); canvas_gradient_addColorStop(g, 0, {1, 0, 0});"
                           " canvas_gradient_addColorStop(g, 1, {0, 0, 1}); canvas_clear(C); canvas_setFillStyle(C, g);"
                           " canvas_fillRect(C, 0, 0, 200, 100);";
        CANVAS* c = scripted({{"draw", "onRedraw", body}}, "", "<VARIABLE name=\"g=\"/>");
        step(2);
        std::vector<uint32_t> row;
        for (int x = 0; x < 200; x += 5)
            row.push_back(pixels.at(c->abs_x + x, c->abs_y + 50));
        return row;
    };
    std::vector<uint32_t> small_first = paint("100, 50, 10, 100, 50, 50");
    std::vector<uint32_t> big_first = paint("100, 50, 50, 100, 50, 10");
    // The circles are the same and just their order differs. Offset 0 belongs to the smaller one
    // either way, so the rows are equal and the centre, sample 20 at x = 100, is red.
    EXPECT_EQ(small_first, big_first);
    EXPECT_GT((small_first[20] >> 16) & 0xFF, 240u);  // the centre: offset 0
}

}  // namespace

namespace {

// A Canvas's render targets are charged to the runtime's pixel allowance,
// never to its memory budget: pixels cannot cost a control its place, and
// records cannot cost a canvas its picture.

TEST_F(CanvasTest, APageFullOfCanvasesCostsNoControlItsPlace) {
    struct Case {
        const char* what;
        int canvases, side, faders, scale, samples;
    } cases[] = {
        {"20 Canvases of 600 x 600 at 2x with 4-sample anti-aliasing, then 50 Faders", 20, 600, 50, 1, 4},
        {"80 Canvases of 300 x 300, then 100 Faders", 80, 300, 100, 0, 0},
    };
    for (const Case& k : cases) {
        CanvasScaleGuard scale(k.scale);
        rt->canvas_antialiasing = k.samples ? 1 : 0;
        // The hook is a plain function pointer, so its lambda cannot capture k and reads a static
        // instead. The static is assigned on its own line so that it takes a new value in each
        // round.
        static int samples;
        samples = k.samples;
        g_renderer.target_samples = [] { return samples; };
        // The reset clears out the project of the round before. The check that the allowance
        // equals the sum over this page's canvases depends on it.
        std::string text = "<RESET/><WINDOW class=\"ZARNINTERFACE\" text=\"Q\">";
        for (int i = 0; i < k.canvases; i++)
            text += "<WINDOW class=\"Canvas\" text=\"C" + std::to_string(i) + "\" x=\"" + std::to_string(i % 8 * 40) +
                    "\" y=\"" + std::to_string(i / 8 * 15) + "\" width=\"" + std::to_string(k.side) + "\" height=\"" +
                    std::to_string(k.side) + "\"/>";
        for (int i = 0; i < k.faders; i++)
            text += "<WINDOW class=\"Fader\" text=\"F" + std::to_string(i) + "\" x=\"" + std::to_string(i * 20 % 1000) +
                    "\" y=\"700\" width=\"20\" height=\"60\"/>";
        text += "</WINDOW>";
        apply(text);
        WINDOW* q = interface_by_name(root, "Q", nullptr);
        ASSERT_NE(q, nullptr) << k.what;
        int canvases = 0, drawn = 0, faders = 0;
        uint64_t charged = 0;
        for (WINDOW* w = q->first; w; w = w->next) {
            if (CANVAS::IsCanvas(w)) {
                CANVAS* c = static_cast<CANVAS*>(w);
                canvases++;
                // A target counts only at its full size in display pixels: at scale 1 a side of
                // 600 needs 600 << 1 = 1200.
                drawn += c->target && c->target->width == k.side << k.scale ? 1 : 0;
                charged += c->charged;
            } else if (w->klass == window_find_class("Fader")) {
                faders++;
            }
        }
        EXPECT_EQ(canvases, k.canvases) << k.what;
        EXPECT_EQ(faders, k.faders) << k.what;
        EXPECT_EQ(drawn, k.canvases) << k.what;
        EXPECT_EQ(rt->pixels.used, charged) << k.what;
        EXPECT_LE(rt->pixels.used, rt->pixels.limit) << k.what;
        // Every one of them redraws.
        int begins = log.begins;
        step();
        EXPECT_EQ(log.begins - begins, k.canvases) << k.what;
        // The save holds every object the text had.
        dstring saved;
        rt->WriteProject(saved);
        EXPECT_EQ(canvas_count_of(saved.c_str(), "class=\"Canvas\""), k.canvases) << k.what;
        EXPECT_EQ(canvas_count_of(saved.c_str(), "class=\"Fader\""), k.faders) << k.what;
    }
}

// A size whose targets do not fit the allowance is refused, whoever asks,
// without touching the records; the canvas keeps drawing at the size it had.
// Sizes from scripts and the network are held to the page, and targets to
// the page at the display scale, so none asks for more than a page's pixels.
TEST_F(CanvasTest, ASizeWhosePixelsDoNotFitTheAllowanceIsRefused) {
    CANVAS* c = scripted({{"draw", "onRedraw", "canvas_fillRect(C, 0, 0, 5, 5);"}});
    step();
    ASSERT_NE(c->target, nullptr);
    const uint32_t records = rt->budget.used;
    EXPECT_EQ(c->charged, c->TargetBytes(200, 100, 0));
    EXPECT_EQ(rt->pixels.used, c->charged);
    const int page_w = rt->hooks.width, page_h = rt->hooks.height;
    // Room for a canvas of 300 x 150, not for one of the page's size.
    rt->pixels.limit = rt->pixels.used + c->TargetBytes(300, 150, 0);
    Bytes rect = Osc().s("/C").s(",siiii").s("@rect").i(10).i(10).i(60000).i(60000).bytes();
    struct Case {
        const char* who;
        std::function<void()> ask;
    } cases[] = {
        {"script",
         [&] {
             rt->LoadProjectText(
                 "<SCRIPT name=\"grow\" script=\"setobjectrect(C, {10, 10, 60000, 60000});\" trigger_type=\"5\"/>");
         }},
        {"script, huge numbers",
         [&] {
             // This is the largest 32-bit int, so adding the x of 10 to the width would overflow.
             // The size has to be cut to the page before any such sum.
             rt->LoadProjectText(
                 "<SCRIPT name=\"grow2\" script=\"setobjectrect(C, {10, 10, 2147483647, "
                 "2147483647});\" trigger_type=\"5\"/>");
         }},
        {"datagram", [&] { rt->ReadPacket(rect.data(), int(rect.size())); }},
        {"the toolkit, beyond the page", [&] { window_set_size(c, 16000, 16000); }},
    };
    for (const Case& k : cases) {
        // Counted per case: the step below must begin the canvas's target exactly once more, so a
        // refusal neither stops the redraw nor repeats it.
        int begins = log.begins;
        k.ask();
        step();
        EXPECT_EQ(c->rect.width, 200) << k.who;
        EXPECT_EQ(c->rect.height, 100) << k.who;
        ASSERT_NE(c->target, nullptr) << k.who;
        EXPECT_EQ(c->target->width, 200) << k.who;
        EXPECT_EQ(c->charged, c->TargetBytes(200, 100, 0)) << k.who;
        EXPECT_EQ(rt->pixels.used, c->charged) << k.who;
        EXPECT_LT(rt->budget.used - records, 64u << 10) << k.who;  // the scripts' records only
        EXPECT_EQ(log.begins, begins + 1) << k.who;                // still redrawn every frame
    }
    // What is saved is the size the canvas kept.
    dstring saved;
    rt->WriteProject(saved);
    EXPECT_NE(std::string(saved.c_str()).find("text=\"C\" x=\"10\" y=\"10\" width=\"200\" height=\"100\""),
              std::string::npos);
    // With room, the datagram's size is the page's, and so are the targets.
    rt->pixels.limit = PixelAllowance::kLimit;
    const uint32_t before = rt->budget.used;
    rt->ReadPacket(rect.data(), int(rect.size()));
    EXPECT_EQ(c->rect.width, page_w);
    EXPECT_EQ(c->rect.height, page_h);
    ASSERT_NE(c->target, nullptr);
    EXPECT_EQ(c->target->width, page_w);
    EXPECT_EQ(c->charged, c->TargetBytes(page_w, page_h, 0));
    // A canvas made larger than its page by the toolkit (no one holds that
    // size) keeps targets of the page's size.
    window_set_size(c, 16000, 16000);
    EXPECT_EQ(c->rect.width, 16000);
    EXPECT_EQ(c->target->width, page_w);
    EXPECT_EQ(c->target->height, page_h);
    EXPECT_EQ(c->charged, c->TargetBytes(page_w, page_h, 0));
    // A size that fits is taken, and charged in place of the old one; the
    // records never paid for any of it.
    Bytes fits = Osc().s("/C").s(",siiii").s("@rect").i(10).i(10).i(300).i(150).bytes();
    rt->ReadPacket(fits.data(), int(fits.size()));
    EXPECT_EQ(c->target->width, 300);
    EXPECT_EQ(c->charged, c->TargetBytes(300, 150, 0));
    EXPECT_EQ(rt->pixels.used, c->charged);
    EXPECT_EQ(rt->budget.used, before);
}

// A project's Canvas whose pixels do not fit is made without targets (it
// draws nothing, the file's geometry stays as written, the objects after it
// are made), the console says so once, and it takes its targets at the first
// frame the allowance has room for them.
TEST_F(CanvasTest, ACanvasWhosePixelsDoNotFitWaitsAndSaysSoOnce) {
    // The console prints a line of this kind once a second at most: an hour
    // on is past those the other tests print (the shadow test's two hours on).
    clock.advance_ms(3600 * 1000);
    // One MiB on top of what is used: enough for the small canvas, but not for the big one even
    // when its targets are held to the page's size.
    rt->pixels.limit = rt->pixels.used + (1u << 20);
    testing::internal::CaptureStdout();
    apply(
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"Canvas\" text=\"Small\" x=\"0\" y=\"0\" "
        "width=\"100\" height=\"100\"/><WINDOW class=\"Canvas\" text=\"Big\" x=\"0\" y=\"0\" width=\"60000\" "
        "height=\"60000\"/><WINDOW class=\"Fader\" text=\"After\" x=\"0\" y=\"0\" width=\"20\" "
        "height=\"60\"/></WINDOW>");
    step(100);  // more than a second: the console's limit would let a second line through
    const std::string said = testing::internal::GetCapturedStdout();
    CANVAS* small = static_cast<CANVAS*>(window_find_child(page, "Canvas", "Small", 0));
    CANVAS* big = static_cast<CANVAS*>(window_find_child(page, "Canvas", "Big", 0));
    WINDOW* after = window_find_child(page, "Fader", "After", 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(after, nullptr);
    EXPECT_NE(small->target, nullptr);
    EXPECT_EQ(big->target, nullptr);
    EXPECT_EQ(big->charged, 0u);
    // The geometry from the project is kept although no target was made for it, so saving the
    // project again would not lose the written size.
    EXPECT_EQ(big->rect.width, 60000);
    EXPECT_EQ(canvas_count_of(said, "Canvas \"Big\": its pixels"), 1) << said;
    EXPECT_NE(said.find("draws nothing until there is room"), std::string::npos) << said;
    EXPECT_EQ(canvas_count_of(said, "Canvas \"Small\""), 0) << said;
    EXPECT_EQ(rt->pixels.waiting, 1);  // what the editor tells
    // Room made: its targets at the next frame, of the page's size.
    rt->pixels.limit = PixelAllowance::kLimit;
    step();
    EXPECT_EQ(rt->pixels.waiting, 0);
    ASSERT_NE(big->target, nullptr);
    EXPECT_EQ(big->target->width, rt->hooks.width);
    EXPECT_EQ(big->charged, big->TargetBytes(rt->hooks.width, rt->hooks.height, 0));
    EXPECT_EQ(big->rect.width, 60000);
}

// Path storage comes from the budget too: a kept path that gains a sub-path
// every frame stops growing when the budget is full, and gives it all back.
TEST_F(CanvasTest, AKeptPathGrowingEveryFrameStopsAtTheBudget) {
    // Made before the reading below, so the canvas's own records are already part of it.
    canvas();
    const uint32_t before = rt->budget.used;
    rt->budget.limit = before + (1u << 20);
    {
        // The block ends the path's life before the last check, which is what shows that its
        // storage went back to the budget.
        CanvasPath kept(nullptr);  // as canvas_createPath makes it
        // Each move begins a new sub-path, so 5000 are asked for. The budget has 1 MiB free, and
        // the expected count of around 1000 means about 1 KiB for each: 1048576 / 1024 = 1024.
        // Changing the storage a new sub-path starts with shifts this count and the limits below.
        for (int frame = 0; frame < 5000; frame++) {
            CanvasPathCommand move = path_op(CanvasPathCommand::MOVE_TO, {float(frame), 1.0f});
            kept.Execute(move);
        }
        EXPECT_LE(rt->budget.used, rt->budget.limit);
        EXPECT_GT(kept.polylines.count, 900);
        EXPECT_LT(kept.polylines.count, 1100);
    }
    EXPECT_EQ(rt->budget.used, before);
}

}  // namespace
