// The canvas drawing engine: matrices, polylines and paths (curves and arcs
// flattened to fixed point counts as they are added), the even-odd point test,
// fills as triangle fans, one-sided strokes with mitred joins and round caps,
// hit regions and the render targets.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "controls/canvas.h"
#include "foundation/error.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {

// This tolerance is absolute, in whatever units the compared values have. It decides when two
// points coincide, when a vertex lies on the test line of the point test, and when two stroke
// edges count as parallel.
constexpr float kClose = 0.0001f;
// Points in one fan piece, the shared first point included. The staging array holds two floats for
// each.
constexpr int kStaging = 1024;
// A sub-path stops growing here (8 MiB of points): a script loop cannot
// take the program's memory with one path.
constexpr int kPolylineMax = 1 << 20;
// Positions and texture points of one fan; a longer sub-path is drawn as
// several fans around the same first point.
float g_positions[kStaging * 2];

// Both bounds are strict and a NaN difference fails them, so a NaN coordinate is never near
// anything.
bool near(float a, float b) {
    float d = a - b;
    return d > -kClose && d < kClose;
}

// Only the low eight bits are kept, so a large product wraps instead of saturating: v = 4 with k =
// 127 gives 508, which is stored as 252.
uint8_t component(float v, float k) { return uint8_t(canvas_int(v * k) & 0xFF); }

void apply_transform(const Matrix3& t) {
    // Only the top two rows go to the renderer; the bottom row of the matrix is left out.
    const float m6[6] = {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]};
    if (g_renderer.set_transform)
        g_renderer.set_transform(m6);
}

// The fan around points[0] over every point, in pieces the staging buffer holds.
template <class Draw>
void chunked_fan(const CanvasPolyline& p, Draw&& draw) {
    int n = p.count;
    if (n < 3)
        return;
    // Point 0 is the hub of each piece, so the rim starts at point 1. With 2000 points the first
    // piece takes rim points 1 to 1023, the second starts again at 1023 and takes the 977 points
    // up to 1999, and then next is 1999 and the loop ends.
    int next = 1;
    while (next < n - 1) {
        int m = n - next;
        if (m > kStaging - 1)
            m = kStaging - 1;
        // Every piece overwrites the same static buffer, hub included, so draw must be finished
        // with the points when it returns.
        g_positions[0] = p.X(0);
        g_positions[1] = p.Y(0);
        std::memcpy(g_positions + 2, p.points + 2 * next, size_t(m) * 2 * sizeof(float));
        draw(g_positions, m + 1);
        next += m - 1;  // the next piece starts at this piece's last point
    }
}

// Offset vector of a segment: its left normal at the line width.
void offset_of(float ax, float ay, float bx, float by, float w, float* nx, float* ny) {
    // The vector has the full line width, not half of it, which puts the whole band on one side of
    // the line. From (0,0) to (10,0) at width 2 the result is (0,2).
    float dx = bx - ax, dy = by - ay;
    float len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction and would divide by zero. It gets the offset of a
    // segment running towards positive x.
    if (len == 0.0f) {
        *nx = 0.0f;
        *ny = w;
        return;
    }
    *nx = -dy * w / len;
    *ny = dx * w / len;
}

}  // namespace

uint32_t canvas_colour_word(const CanvasColour& c) {
    // Alpha is scaled to 32 and shares the top byte with the fixed bit 0x40, while the colour
    // parts are scaled to 127. Opaque white therefore becomes 0x607F7F7F.
    return uint32_t(component(c.a, 32.0f) | 0x40) << 24 | uint32_t(component(c.r, 127.0f)) << 16 |
           uint32_t(component(c.g, 127.0f)) << 8 | uint32_t(component(c.b, 127.0f));
}

// --- Matrix3 -----------------------------------------------------------------------

Matrix3 Matrix3::Scale(float x, float y) {
    // Only the two scale entries are written, so this and the next two builders need the default
    // constructor to give the identity.
    Matrix3 r;
    r.m[0] = x;
    r.m[4] = y;
    return r;
}

Matrix3 Matrix3::Translation(float x, float y) {
    // The matrix is stored row by row and the translation sits in the third column, at indices 2
    // and 5, both inside the six values apply_transform sends.
    Matrix3 r;
    r.m[2] = x;
    r.m[5] = y;
    return r;
}

Matrix3 Matrix3::Rotation(float a) {
    Matrix3 r;
    float c = float(std::cos(double(a))), s = float(std::sin(double(a)));
    r.m[0] = c;
    r.m[1] = -s;
    r.m[3] = s;
    r.m[4] = c;
    return r;
}

// Row-major product with this on the left. For a column vector the right operand acts first, and
// the MULTIPLY command depends on that order.
Matrix3 Matrix3::operator*(const Matrix3& o) const {
    Matrix3 r;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[3 * i + j] = m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
    return r;
}

Matrix3 Matrix3::Inverse() const {
    const float* a = m;
    // These are the cofactors of the first row. They give the determinant here and are used again
    // as the first column of the inverse.
    float c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8], c2 = a[3] * a[7] - a[4] * a[6];
    float det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    Matrix3 r;
    // There is no error return: a zero, infinite or NaN determinant yields a matrix of nine NaN
    // values, and callers notice it because comparisons with mapped points are false.
    if (det == 0.0f || !std::isfinite(det)) {
        for (float& v : r.m)
            v = NAN;
        return r;
    }
    float k = 1.0f / det;
    r.m[0] = c0 * k;
    r.m[1] = (a[2] * a[7] - a[1] * a[8]) * k;
    r.m[2] = (a[1] * a[5] - a[2] * a[4]) * k;
    r.m[3] = c1 * k;
    r.m[4] = (a[0] * a[8] - a[2] * a[6]) * k;
    r.m[5] = (a[2] * a[3] - a[0] * a[5]) * k;
    r.m[6] = c2 * k;
    r.m[7] = (a[1] * a[6] - a[0] * a[7]) * k;
    r.m[8] = (a[0] * a[4] - a[1] * a[3]) * k;
    return r;
}

// The comparison is exact, without a tolerance, and a matrix that holds a NaN does not even equal
// itself.
bool Matrix3::operator==(const Matrix3& o) const {
    for (int i = 0; i < 9; i++)
        if (m[i] != o.m[i])
            return false;
    return true;
}

// --- polylines ---------------------------------------------------------------------

// Points are path storage the project makes: they come from the runtime's
// memory budget, so a script that keeps adding sub-paths runs into the
// budget, not out of the program's memory.
CanvasPolyline::~CanvasPolyline() { runtime_free(points); }

// The new polyline already holds its first point and has room for 128. Null means that either the
// object or its point storage could not be had, and nothing is left allocated then.
CanvasPolyline* CanvasPolyline::Make(float x, float y) {
    CanvasPolyline* p = new (std::nothrow) CanvasPolyline();
    if (!p)
        return nullptr;
    p->points = static_cast<float*>(runtime_alloc(128 * 2 * sizeof(float)));
    if (!p->points) {
        delete p;
        return nullptr;
    }
    p->capacity = 128;
    p->Reset(x, y);
    return p;
}

void CanvasPolyline::Reset(float x, float y) {
    // The storage and its capacity stay, so a polyline reused from a pool keeps the size it once
    // grew to. Without storage the count has to stay 0, as there is nowhere to write the point.
    count = capacity > 0 ? 1 : 0;
    closed = 0;
    if (count) {
        points[0] = x;
        points[1] = y;
    }
}

bool CanvasPolyline::Reserve(int32_t n) {
    // n is the total number of points wanted, not an increase.
    if (n < capacity)
        return true;
    if (n > kPolylineMax)
        return false;
    // The new block is filled before the old one is freed, so a refused allocation leaves points,
    // count and capacity as they were. After a success, pointers into the old points are dead.
    float* grown = static_cast<float*>(runtime_alloc(size_t(n) * 2 * sizeof(float)));
    if (!grown)
        return false;
    if (points)
        std::memcpy(grown, points, size_t(count) * 2 * sizeof(float));
    runtime_free(points);
    points = grown;
    capacity = n;
    return true;
}

bool CanvasPolyline::Append(float x, float y) {
    // Append never grows the storage. Callers reserve room first, and a point that does not fit is
    // dropped with false as the answer.
    if (count >= capacity)
        return false;
    points[2 * count] = x;
    points[2 * count + 1] = y;
    count++;
    return true;
}

void CanvasPolyline::Close() {
    closed = 1;
    // A last point that repeats the first is dropped, because the closing edge is implied: (0,0),
    // (10,0), (10,10), (0,0) becomes three points. At least three points are kept.
    if (count > 3 && near(X(count - 1), X(0)) && near(Y(count - 1), Y(0)))
        count--;
}

void CanvasPolylineList::Prepend(CanvasPolyline* p) {
    if (!p)
        return;
    // The polyline leaves its present list before its links are rewritten here; otherwise that
    // list would still point at it.
    p->unlink();
    if (!first) {
        append(p);
        return;
    }
    p->owner = this;
    p->next = first;
    p->prev = nullptr;
    first->prev = p;
    first = p;
    count++;
}

// --- paths -------------------------------------------------------------------------

void CanvasPath::Clear() {
    // The loop ends only because each polyline leaves this list, either by moving to the pool or
    // by being destroyed. Going from last to first while prepending puts them at the head of the
    // pool in their old order, so the next path gets the first sub-path's storage for its own
    // first sub-path.
    while (CanvasPolyline* p = polylines.last) {
        if (pool)
            pool->Prepend(p);
        else
            delete p;
    }
}

CanvasPolyline* CanvasPath::AddSubpath(float x, float y) {
    // The pooled polyline is still linked in the pool while it is reset; append then moves it into
    // this path. Null comes back only when the pool is empty and a new polyline cannot be made.
    CanvasPolyline* p = pool ? pool->first : nullptr;
    if (p)
        p->Reset(x, y);
    else
        p = CanvasPolyline::Make(x, y);
    if (p)
        polylines.append(p);
    return p;
}

void CanvasPath::CopyFrom(const CanvasPath& other) {
    // Copying a path onto itself has to stop here, as Clear would throw away the points about to
    // be read.
    if (&other == this)
        return;
    Clear();
    for (const CanvasPolyline* s = other.polylines.first; s; s = s->next) {
        if (s->count <= 0)
            continue;
        CanvasPolyline* d = AddSubpath(s->X(0), s->Y(0));
        // When storage is refused the copy ends early: the sub-paths before this one are complete,
        // and this one may be left with just its first point.
        if (!d || !d->Reserve(s->count))
            return;
        std::memcpy(d->points, s->points, size_t(s->count) * 2 * sizeof(float));
        d->count = s->count;
        d->closed = s->closed;
    }
}

bool canvas_polyline_contains(const CanvasPolyline& pl, float px, float py) {
    int n = pl.count;
    if (n <= 2)
        return false;
    int count = 0;
    // A horizontal ray runs from the tested point to the right, and all vertices are taken
    // relative to that point. Starting with the last vertex as the previous one includes the
    // closing edge, whether or not the polyline is marked closed.
    float qx = pl.X(n - 1) - px, qy = pl.Y(n - 1) - py;
    for (int i = 0; i < n; i++) {
        float dx = pl.X(i) - px, dy = pl.Y(i) - py;
        // An edge that ends on the ray is passed over, and the edge that leaves that vertex is
        // counted by the next branch. A crossing exactly at a vertex is thus counted once, not
        // twice.
        if (std::fabs(dy) < kClose && dx >= 0.0f) {
            // on the line through p, to the right: skipped
        } else if (std::fabs(qy) < kClose && qx >= 0.0f) {
            count++;
        } else if ((dy >= 0.0f) == (qy >= 0.0f)) {
            // same side
        } else if (dx >= 0.0f && qx >= 0.0f) {
            count++;
        } else if (dx < 0.0f && qx < 0.0f) {
            // both left
        } else {
            // One end is left and one right of the point, so the place where the edge meets the
            // ray's line decides. With u the upper end and l the lower, that x is (uy * lx - ux *
            // ly) / (uy - ly), and the divisor is positive, so the sign of the numerator is
            // enough. For u = (-1,1) and l = (3,-1) it is 2, a crossing at x = 1.
            float ux = dx, uy = dy, lx = qx, ly = qy;
            if (!(dy >= 0.0f)) {
                ux = qx;
                uy = qy;
                lx = dx;
                ly = dy;
            }
            if (uy * lx - ux * ly >= 0.0f)
                count++;
        }
        qx = dx;
        qy = dy;
    }
    return (count & 1) != 0;
}

bool CanvasPath::Contains(float x, float y) const {
    // Each sub-path is tested by itself and one hit is enough, so a sub-path inside another does
    // not cut a hole. The even-odd rule works only within a single sub-path.
    for (const CanvasPolyline* p = polylines.first; p; p = p->next)
        if (p->count > 2 && canvas_polyline_contains(*p, x, y))
            return true;
    return false;
}

void CanvasPath::Execute(CanvasPathCommand& c) {
    CanvasPolyline* cur = Current();
    switch (c.op) {
        case CanvasPathCommand::CLOSE:
            if (!cur)
                return;
            cur->Close();
            // Later commands continue from the closed figure's first point. The new sub-path has
            // one point, which neither fill nor stroke draws until more are added.
            AddSubpath(cur->X(0), cur->Y(0));
            return;
        case CanvasPathCommand::MOVE_TO: AddSubpath(c.x, c.y); return;
        case CanvasPathCommand::LINE_TO:
            if (!cur) {
                AddSubpath(c.x, c.y);
                return;
            }
            // Room is added 128 points at a time. If that is refused, Append drops the point and
            // the path keeps what it had.
            if (cur->count >= cur->capacity)
                cur->Reserve(cur->capacity + 128);
            cur->Append(c.x, c.y);
            return;
        case CanvasPathCommand::BEZIER: {
            // Without a current point the curve starts at its own first control point.
            if (!cur && !(cur = AddSubpath(c.cx1, c.cy1)))
                return;
            float x0 = cur->X(cur->count - 1), y0 = cur->Y(cur->count - 1);
            // The count never exceeds the capacity, so 256 more always covers the 128 points
            // needed. The second check catches a refusal, and then the curve is left out whole
            // instead of being cut short.
            if (cur->count + 128 > cur->capacity)
                cur->Reserve(cur->capacity + 256);
            if (cur->count + 128 > cur->capacity)
                return;
            for (int i = 1; i <= 128; i++) {
                // The end point is stored as given instead of being computed at t = 1, so the next
                // segment starts exactly there. The start point is already in the polyline and is
                // not added again.
                if (i == 128) {
                    cur->Append(c.cx3, c.cy3);
                    break;
                }
                float t = float(i) / 128.0f, u = 1.0f - t;
                // These are the four cubic Bernstein weights, which sum to 1. Halfway, at i = 64,
                // they are 0.125, 0.375, 0.375 and 0.125.
                float a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
                cur->Append(a * x0 + b * c.cx1 + d * c.cx2 + e * c.cx3, a * y0 + b * c.cy1 + d * c.cy2 + e * c.cy3);
            }
            return;
        }
        case CanvasPathCommand::ARC_TO: {
            float p1x = c.tx1, p1y = c.ty1, p2x = c.tx2, p2y = c.ty2, r = c.tr;
            if (!cur) {
                AddSubpath(p1x, p1y);
                return;
            }
            float p0x = cur->X(cur->count - 1), p0y = cur->Y(cur->count - 1);
            // This is the fallback when no arc can be built: a straight line to the corner point.
            auto line_to_p1 = [&] {
                if (cur->Reserve(cur->count + 1))
                    cur->Append(p1x, p1y);
            };
            // With a leg of no length or a zero radius there is no arc to fit, and the lengths
            // divided by further down could be zero.
            if ((p0x == p1x && p0y == p1y) || (p1x == p2x && p1y == p2y) || r == 0.0f)
                return line_to_p1();
            float ux = p0x - p1x, uy = p0y - p1y, vx = p2x - p1x, vy = p2y - p1y;
            // A zero cross product means that both legs lie on one line, so no circle touches both
            // at a single corner.
            if (vy * ux - vx * uy == 0.0f)
                return line_to_p1();
            // Each leg's normal is turned to face the other leg, which puts the circle's centre
            // inside the corner and not outside it.
            float n1x = -uy, n1y = ux;
            if (n1x * vx + n1y * vy < 0) {
                n1x = -n1x;
                n1y = -n1y;
            }
            float n2x = -vy, n2y = vx;
            if (n2x * ux + n2y * uy < 0) {
                n2x = -n2x;
                n2y = -n2y;
            }
            float l1 = std::sqrt(n1x * n1x + n1y * n1y), l2 = std::sqrt(n2x * n2x + n2y * n2y);
            // a and b lie on lines parallel to the two legs, r away from them; the centre is where
            // those lines meet. For (0,0), (10,0), (10,10) with r = 2, a is (10,2), b is (8,0), t
            // is 0.2 and the centre is (8,2).
            float ax = p1x + r * n1x / l1, ay = p1y + r * n1y / l1;
            float bx = p1x + r * n2x / l2, by = p1y + r * n2y / l2;
            float d = ux * (p1y - p2y) - uy * (p1x - p2x);
            if (d == 0.0f)
                return;
            float t = ((bx - ax) * (p1y - p2y) - (by - ay) * (p1x - p2x)) / d;
            float ccx = ax + t * ux, ccy = ay + t * uy;
            float uu = ux * ux + uy * uy, vv = vx * vx + vy * vy;
            // Projecting the centre onto each leg gives the two touching points. In the example
            // above both factors are 0.2 and the points are (8,0) and (10,2).
            float k1 = (ux * (ccx - p1x) + uy * (ccy - p1y)) / uu, k2 = (vx * (ccx - p1x) + vy * (ccy - p1y)) / vv;
            float t1x = p1x + ux * k1, t1y = p1y + uy * k1, t2x = p1x + vx * k2, t2y = p1y + vy * k2;
            auto angle = [&](float px, float py) {
                float dx = px - ccx, dy = py - ccy, len = std::sqrt(dx * dx + dy * dy);
                float q = len > 0 ? dx / len : 1.0f;
                // Rounding can push the ratio just past 1 or -1, where acos would return NaN.
                q = q > 1.0f ? 1.0f : (q < -1.0f ? -1.0f : q);
                float a = std::acos(q);
                return dy < 0 ? -a : a;
            };
            const float pi = 3.1415927f, two_pi = 6.2831855f;
            float a1 = angle(t1x, t1y), a2 = angle(t2x, t2y);
            // The end angle is shifted by a whole turn when the two are more than half a turn
            // apart, so the arc goes the short way round. From 3 to -3 the end becomes about
            // 3.283, a sweep of 0.283 instead of -6.
            if (a1 - pi > a2)
                a2 += two_pi;
            else if (a2 > a1 + pi)
                a2 -= two_pi;
            // The 65 points are at most one start point, 63 arc points and the final p2. They are
            // reserved together, so a refusal adds nothing.
            if (cur->count + 65 > cur->capacity)
                cur->Reserve(cur->count + 65);
            if (cur->count + 65 > cur->capacity)
                return;
            float fx = ccx + r * float(std::cos(double(a1))), fy = ccy + r * float(std::sin(double(a1)));
            if (!near(fx, p0x) && !near(fy, p0y))
                cur->Append(fx, fy);
            for (int i = 1; i <= 63; i++) {
                double a = double(a1) + double(i) * double(a2 - a1) / 63.0;
                cur->Append(ccx + r * float(std::cos(a)), ccy + r * float(std::sin(a)));
            }
            cur->Append(p2x, p2y);
            return;
        }
        case CanvasPathCommand::ARC: {
            const double two_pi = 6.283185307179586;
            double s = c.as, e = c.ae;
            // An infinite end angle would never change in the loops below, which would then not
            // finish.
            if (!std::isfinite(s) || !std::isfinite(e))
                return;
            // Whole turns are taken off one at a time as long as that ends
            // soon; a far-off angle loses them in one step.
            auto turns = [&](double span) {
                double k = std::ceil(span / two_pi);
                return k > 1000.0 ? k : 0.0;
            };
            // Counter-clockwise the end must not lie above the start, clockwise not below it, and
            // the sweep is at most one full turn. Clockwise from 0 to -pi/2, for instance, the end
            // is raised once to 3pi/2.
            if (c.ccw) {
                if (s - two_pi > e) {
                    e = s - two_pi;
                } else {
                    e -= turns(e - s) * two_pi;
                    while (e > s)
                        e -= two_pi;
                }
            } else {
                if (e > s + two_pi) {
                    e = s + two_pi;
                } else {
                    e += turns(s - e) * two_pi;
                    while (s > e)
                        e += two_pi;
                }
            }
            float sx = c.ax + c.ar * float(std::cos(s)), sy = c.ay + c.ar * float(std::sin(s));
            // With a current point the arc's start joins the same sub-path, so a straight line
            // leads to it. Otherwise the start is the first point of a new sub-path, and 63 more
            // need to fit.
            if (cur) {
                if (!cur->Reserve(cur->count + 64) || cur->count + 64 > cur->capacity)
                    return;
                cur->Append(sx, sy);
            } else {
                cur = AddSubpath(sx, sy);
                if (!cur || !cur->Reserve(64))
                    return;
            }
            // The start point is already stored; i = 63 lands on the end angle. A full turn is
            // drawn in steps of about 5.7 degrees.
            for (int i = 1; i <= 63; i++) {
                double a = s + double(i) * (e - s) / 63.0;
                cur->Append(c.ax + c.ar * float(std::cos(a)), c.ay + c.ar * float(std::sin(a)));
            }
            return;
        }
        case CanvasPathCommand::RECT: {
            // The rectangle always gets a sub-path of its own, and afterwards a fresh one starts
            // at its corner, as after CLOSE.
            CanvasPolyline* p = AddSubpath(c.rx, c.ry);
            if (!p)
                return;
            p->Append(c.rx + c.rw, c.ry);
            p->Append(c.rx + c.rw, c.ry + c.rh);
            p->Append(c.rx, c.ry + c.rh);
            p->Close();
            AddSubpath(c.rx, c.ry);
            return;
        }
        // The answer travels back in the command itself, as 1 or 0.
        case CanvasPathCommand::CONTAINS: c.result = Contains(c.x, c.y) ? 1 : 0; return;
        default: return;
    }
}

// --- hit regions -------------------------------------------------------------------

void CanvasHitRegion::UpdateBounds() {
    // The box starts inside out. A region without a path or points keeps it that way, and then no
    // coordinate can pass the range checks in HitTest.
    min_x = min_y = 3.4028235e38f;
    max_x = max_y = -3.4028235e38f;
    if (!path)
        return;
    for (const CanvasPolyline* p = path->polylines.first; p; p = p->next)
        for (int i = 0; i < p->count; i++) {
            min_x = std::fmin(min_x, p->X(i));
            min_y = std::fmin(min_y, p->Y(i));
            max_x = std::fmax(max_x, p->X(i));
            max_y = std::fmax(max_y, p->Y(i));
        }
}

CanvasHitRegion* CANVAS::HitTest(float x, float y) {
    // The search goes from the front and stops at the first match. New regions are appended, so
    // where regions overlap the one registered earlier wins.
    for (CanvasHitRegion* r = active_regions.first; r; r = r->next) {
        if (!r->path)
            continue;
        float ux, uy;
        // The point is taken back into the coordinates the path was recorded in, so the path and
        // its box never need transforming. The box is compared first because walking the outline
        // costs far more.
        r->inverse.Apply(x, y, &ux, &uy);
        // NaN (a region made under a singular transform) fails every test.
        if (r->min_x <= ux && ux <= r->max_x && r->min_y <= uy && uy <= r->max_y && r->path->Contains(ux, uy))
            return r;
    }
    return nullptr;
}

// --- draw commands -----------------------------------------------------------------

CanvasPolyline* CANVAS::TakePolyline(float x, float y) {
    // The polyline belongs to no list when it is handed out, so the caller has to append it to the
    // pool again, as STROKE_RECT does.
    CanvasPolyline* p = polyline_pool.first;
    if (p) {
        p->unlink();
        p->Reset(x, y);
        return p;
    }
    return CanvasPolyline::Make(x, y);
}

void CanvasState::Reset() {
    // The stored gradients are not touched. With both kinds at 0, fills and strokes use the plain
    // colours and do not look at them.
    fill_kind = stroke_kind = text_align = text_baseline = 0;
    transform = Matrix3::Identity();
    fill_colour = stroke_colour = image_tint = CanvasColour{};
    line_width = 1.0f;
    line_cap = 0;
    font_size = 10;
    shadow_colour = CanvasColour{0, 0, 0, 0};
    shadow_x = shadow_y = shadow_blur = 0.0f;
}

bool CANVAS::Execute(CANVAS* cv, CanvasCommand& c) {
    // Drawing is accepted only during a redraw. False means just that; a command that had no
    // effect, such as a restore with nothing saved, still returns true.
    if (!cv || !cv->in_redraw)
        return false;
    // This refers to the state that is on top now. RESTORE lowers the depth, so it must call
    // State() again instead of using s.
    CanvasState& s = cv->State();
    CanvasPath* path = c.path ? c.path : cv->current_path;
    // A path in the command replaces the current path for this one execution; it is cleared so
    // that a reused command does not carry it along.
    c.path = nullptr;
    switch (c.op) {
        case CanvasCommand::SAVE:
            // With the stack full the save is ignored without a signal, and a restore meant for it
            // then takes off an older state.
            if (cv->depth < kCanvasStates - 1) {
                cv->states[cv->depth + 1] = s;
                cv->depth++;
            }
            break;
        case CanvasCommand::RESTORE:
            if (cv->depth >= 1) {
                cv->depth--;
                // The renderer keeps its own transform, which still belongs to the state just
                // dropped.
                apply_transform(cv->State().transform);
            }
            break;
        case CanvasCommand::MULTIPLY:
            // The new matrix goes on the right, so it acts on points before the transform already
            // in place: scaling after a translation leaves the origin where the translation put
            // it.
            s.transform = s.transform * c.matrix;
            apply_transform(s.transform);
            break;
        case CanvasCommand::SET_TRANSFORM:
            s.transform = c.matrix;
            apply_transform(s.transform);
            break;
        case CanvasCommand::FILL_COLOUR:
            s.fill_kind = 0;
            s.fill_colour = c.colour;
            break;
        case CanvasCommand::FILL_GRADIENT:
            s.fill_kind = 1;
            s.fill_gradient.CopyFrom(c.gradient);
            break;
        case CanvasCommand::STROKE_COLOUR:
            s.stroke_kind = 0;
            s.stroke_colour = c.colour;
            break;
        case CanvasCommand::STROKE_GRADIENT:
            s.stroke_kind = 1;
            s.stroke_gradient.CopyFrom(c.gradient);
            break;
        case CanvasCommand::LINE_WIDTH: s.line_width = c.number; break;
        case CanvasCommand::FONT_SIZE: s.font_size = c.integer; break;
        case CanvasCommand::SHADOW_COLOUR: s.shadow_colour = c.colour; break;
        case CanvasCommand::SHADOW_BLUR: s.shadow_blur = c.number; break;
        case CanvasCommand::SHADOW_OFFSET:
            s.shadow_x = c.x;
            s.shadow_y = c.y;
            break;
        case CanvasCommand::IMAGE_TINT: s.image_tint = c.colour; break;
        case CanvasCommand::LINE_CAP:
        case CanvasCommand::TEXT_ALIGN:
        case CanvasCommand::TEXT_BASELINE:
            // Three settings share this check. A value outside 0 to 2 leaves the old setting in
            // place.
            if (c.integer >= 0 && c.integer <= 2)
                (c.op == CanvasCommand::LINE_CAP
                     ? s.line_cap
                     : (c.op == CanvasCommand::TEXT_ALIGN ? s.text_align : s.text_baseline)) = c.integer;
            break;
        case CanvasCommand::CLEAR:
            if (g_renderer.clear_rect)
                g_renderer.clear_rect(0, 0, cv->rect.width, cv->rect.height, COLOR_TRANSPARENT);
            // Regions are recycled, not deleted. Clearing the path returns its polylines to the
            // pool, and append has to take the region out of the active list, or the loop would
            // not end.
            while (CanvasHitRegion* r = cv->active_regions.first) {
                if (r->path)
                    r->path->Clear();
                cv->free_regions.append(r);
            }
            cv->dirty = 1;
            break;
        case CanvasCommand::CLEAR_RECT:
            // Unlike CLEAR, this leaves the hit regions active.
            if (g_renderer.clear_rect)
                g_renderer.clear_rect(canvas_int(c.rx), canvas_int(c.ry), canvas_int(c.rw), canvas_int(c.rh),
                                      COLOR_TRANSPARENT);
            cv->dirty = 1;
            break;
        case CanvasCommand::FILL_RECT: {
            // The gradient has to be prepared with the current transform before any fan is drawn,
            // because the fans use the prepared result.
            if (s.fill_kind == 1)
                cv->PrepareGradient(s.fill_gradient, s.transform);
            // The rectangle is built in a scratch path, so the path the script is building stays
            // untouched.
            CanvasPath* p = cv->scratch_path;
            if (p) {
                p->Clear();
                if (CanvasPolyline* pl = p->AddSubpath(c.rx, c.ry)) {
                    pl->Append(c.rx + c.rw, c.ry);
                    pl->Append(c.rx + c.rw, c.ry + c.rh);
                    pl->Append(c.rx, c.ry + c.rh);
                }
                cv->FillPath(p);
            }
            cv->dirty = 1;
            break;
        }
        case CanvasCommand::STROKE_RECT: {
            if (s.stroke_kind == 1)
                cv->PrepareGradient(s.stroke_gradient, s.transform);
            CanvasPolyline* pl = cv->TakePolyline(c.rx, c.ry);
            if (!pl)
                break;
            // Without width and height nothing is drawn. If just one of them is zero, the shape is
            // an open line of two points, which can get round caps; otherwise it is a closed
            // figure of four points.
            if (c.rw != 0.0f || c.rh != 0.0f) {
                if (c.rw != 0.0f) {
                    pl->Append(c.rx + c.rw, c.ry);
                    if (c.rh != 0.0f) {
                        pl->Append(c.rx + c.rw, c.ry + c.rh);
                        pl->Append(c.rx, c.ry + c.rh);
                        pl->Close();
                    }
                } else {
                    pl->Append(c.rx, c.ry + c.rh);
                }
                cv->StrokePolyline(*pl);
                cv->dirty = 1;
            }
            cv->polyline_pool.append(pl);
            break;
        }
        case CanvasCommand::CLEAR_PATH:
            // This clears the canvas's own path even when the command carried another one.
            if (cv->current_path)
                cv->current_path->Clear();
            break;
        case CanvasCommand::STROKE:
            if (s.stroke_kind == 1)
                cv->PrepareGradient(s.stroke_gradient, s.transform);
            // Sub-paths are stroked one by one, and each call begins and ends its own shadow.
            // FillPath, by contrast, puts one shadow around all sub-paths.
            if (path)
                for (const CanvasPolyline* p = path->polylines.first; p; p = p->next)
                    cv->StrokePolyline(*p);
            cv->dirty = 1;
            break;
        case CanvasCommand::FILL:
            if (s.fill_kind == 1)
                cv->PrepareGradient(s.fill_gradient, s.transform);
            if (path)
                cv->FillPath(path);
            cv->dirty = 1;
            break;
        case CanvasCommand::HIT_REGION: {
            // The id 0 stands for no region, so it is never registered.
            if (c.integer == 0 || !path)
                break;
            CanvasHitRegion* r = cv->active_regions.first;
            // A known id is updated where it is in the list, so it keeps its priority in HitTest.
            while (r && r->id != c.integer)
                r = r->next;
            if (!r) {
                // A recycled region stays linked in the free list until append moves it to the
                // active one.
                r = cv->free_regions.first;
                if (!r) {
                    r = new (std::nothrow) CanvasHitRegion();
                    if (!r)
                        break;
                    r->path = new (std::nothrow) CanvasPath(&cv->polyline_pool);
                    if (!r->path) {
                        delete r;
                        break;
                    }
                }
                r->id = c.integer;
                cv->active_regions.append(r);
            }
            if (!r->path)
                break;
            // The region keeps its own copy, so later changes to the drawn path do not move it.
            // The bounds are read from that copy and have to be computed after it is made.
            r->path->CopyFrom(*path);
            r->inverse = s.transform.Inverse();
            r->UpdateBounds();
            break;
        }
        case CanvasCommand::TEXT: cv->DrawText(c.text.c_str(), c.x, c.y, c.integer); break;
        case CanvasCommand::IMAGE: cv->DrawImage(c.text.c_str(), c.x, c.y, 0, 0, false); break;
        case CanvasCommand::IMAGE_SCALED: cv->DrawImage(c.text.c_str(), c.rx, c.ry, c.rw, c.rh, true); break;
        default: break;
    }
    return true;
}

// --- fill and stroke ---------------------------------------------------------------

void CANVAS::FillPath(CanvasPath* path) {
    if (!path)
        return;
    CanvasState& s = State();
    bool shadow = ShadowActive();
    if (shadow)
        BeginShadow();
    uint32_t colour = canvas_colour_word(s.fill_colour);
    // Sub-paths with fewer than three points enclose nothing and are skipped. The others are drawn
    // as separate fans between the one begin and end of the shadow.
    for (const CanvasPolyline* p = path->polylines.first; p; p = p->next) {
        if (p->count <= 2)
            continue;
        if (s.fill_kind == 0)
            chunked_fan(*p, [&](const float* pts, int n) { render_fill_polygon(n, pts, colour); });
        else
            chunked_fan(*p, [&](const float* pts, int n) { GradientFan(pts, n); });
    }
    if (shadow)
        EndShadow();
}

namespace {

// This works one segment behind. j holds the latest segment, with a and b on the line itself and
// oa and ob on its offset edge, and it is painted only when the next one arrives and their joint
// is known. The last segment is therefore still pending at the end, and StrokePolyline has to
// paint it.
struct Stroker {
    CANVAS* cv;
    CanvasState& s;
    StrokeJoinState j;
    uint32_t colour;

    // A band or cap in the stroke colour, or with the prepared stroke gradient.
    void Polygon(int n, const float* pts) {
        if (s.stroke_kind == 0)
            render_fill_polygon(n, pts, colour);
        else
            cv->GradientFan(pts, n);
    }
    void Quad(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
        const float q[8] = {ax, ay, bx, by, cx, cy, dx, dy};
        Polygon(4, q);
    }

    void RoundCap(bool at_start) {
        if (s.line_cap != 1)
            return;
        float px, py, qx, qy;
        // The order of the two points decides which way the cap bulges: from the line to the
        // offset edge at the start, and from the offset edge back to the line at the end.
        if (at_start) {
            px = j.ax;
            py = j.ay;
            qx = j.oax;
            qy = j.oay;
        } else {
            px = j.obx;
            py = j.oby;
            qx = j.bx;
            qy = j.by;
        }
        // The cap is a half circle around the middle of the band's end. For a segment from (0,0)
        // to (10,0) at width 2, the start cap goes from (0,0) to (0,2), and a quarter turn reaches
        // (-1,1), outside the band.
        float mx = (px + qx) / 2, my = (py + qy) / 2, vx = px - mx, vy = py - my;
        float pts[128];
        pts[0] = px;
        pts[1] = py;
        // The 62 computed points lie between the two exact ends, making 64 points in 63 steps, so
        // the cap meets the band without a gap.
        for (int i = 1; i <= 62; i++) {
            double t = double(i) * 3.141592653589793 / 63.0;
            float c = float(std::cos(t)), sn = float(std::sin(t));
            pts[2 * i] = mx + vx * c + vy * sn;
            pts[2 * i + 1] = my - vx * sn + vy * c;
        }
        pts[126] = qx;
        pts[127] = qy;
        Polygon(64, pts);
    }

    void Segment(float ax, float ay, float bx, float by, bool caps, bool drawing) {
        float nx, ny;
        offset_of(ax, ay, bx, by, s.line_width, &nx, &ny);
        float oax = ax + nx, oay = ay + ny, obx = bx + nx, oby = by + ny;
        // There is no earlier segment to join yet, so the first one is only stored.
        if (j.first) {
            j.first = 0;
            j.ax = ax, j.ay = ay, j.bx = bx, j.by = by;
            j.oax = oax, j.oay = oay, j.obx = obx, j.oby = oby;
            return;
        }
        float d1x = j.obx - j.oax, d1y = j.oby - j.oay, d2x = obx - oax, d2y = oby - oay;
        // The cross product of the two offset edges is near zero when they are parallel. They have
        // no usable meeting point then, and both keep their plain ends.
        float den = d1x * d2y - d1y * d2x;
        if (!(den > -kClose && den < kClose)) {
            // The meeting point ends the pending offset edge and starts the new one. For (0,0),
            // (10,0), (10,10) at width 2, t is 0.8 and the joint is (8,2).
            float t = ((oax - j.oax) * d2y - (oay - j.oay) * d2x) / den;
            float jx = j.oax + t * d1x, jy = j.oay + t * d1y;
            j.obx = jx;
            j.oby = jy;
            oax = jx;
            oay = jy;
        }
        // The pending band is painted before it is overwritten below. Its start cap has to wait
        // until now as well, and count 0 marks the first band.
        if (drawing) {
            Quad(j.ax, j.ay, j.bx, j.by, j.obx, j.oby, j.oax, j.oay);
            if (j.count == 0 && caps)
                RoundCap(true);
        }
        j.count++;
        j.ax = ax, j.ay = ay, j.bx = bx, j.by = by;
        j.oax = oax, j.oay = oay, j.obx = obx, j.oby = oby;
    }
};

}  // namespace

void CANVAS::StrokePolyline(const CanvasPolyline& pl) {
    CanvasState& s = State();
    bool shadow = ShadowActive();
    if (shadow)
        BeginShadow();
    Stroker k{this, s, StrokeJoinState{}, canvas_colour_word(s.stroke_colour)};
    int n = pl.count;
    if (n >= 2) {
        // A closed outline needs a joint at its first point too, but that is known only after the
        // last edge. The first edge is therefore stored by hand and painted last.
        if (pl.closed && n > 2) {
            float nx, ny;
            offset_of(pl.X(0), pl.Y(0), pl.X(1), pl.Y(1), s.line_width, &nx, &ny);
            k.j.first = 0;
            k.j.count = 0;
            k.j.ax = pl.X(0), k.j.ay = pl.Y(0), k.j.bx = pl.X(1), k.j.by = pl.Y(1);
            k.j.oax = pl.X(0) + nx, k.j.oay = pl.Y(0) + ny, k.j.obx = pl.X(1) + nx, k.j.oby = pl.Y(1) + ny;
            // Nothing is painted here; the call only works out the joint at point 1, which is
            // saved next for the closing quad.
            k.Segment(pl.X(1), pl.Y(1), pl.X(2), pl.Y(2), false, false);
            float j1x = k.j.oax, j1y = k.j.oay;
            // With n = 4 these calls add edges 2-3 and 3-0, and so paint 1-2 and 2-3. The index
            // wraps to reach point 0 again.
            for (int i = 3; i <= n; i++) {
                int a = i - 1, b = i % n;
                k.Segment(pl.X(a), pl.Y(a), pl.X(b), pl.Y(b), false, true);
            }
            // Adding the first edge a second time paints the last one and yields the joint at
            // point 0. The quad after it then has both of its joints.
            k.Segment(pl.X(0), pl.Y(0), pl.X(1), pl.Y(1), false, true);
            k.Quad(pl.X(0), pl.Y(0), pl.X(1), pl.Y(1), j1x, j1y, k.j.oax, k.j.oay);
        } else {
            for (int i = 1; i < n; i++) {
                if (i == 1) {
                    k.j.first = 1;
                    k.j.count = 0;
                }
                k.Segment(pl.X(i - 1), pl.Y(i - 1), pl.X(i), pl.Y(i), true, true);
            }
            k.Quad(k.j.ax, k.j.ay, k.j.bx, k.j.by, k.j.obx, k.j.oby, k.j.oax, k.j.oay);
            // With a single segment, Segment never painted a band, so the start cap has not been
            // drawn either.
            if (n == 2)
                k.RoundCap(true);
            k.RoundCap(false);
        }
    }
    if (shadow)
        EndShadow();
}

// --- render targets ------------------------------------------------------------------

namespace {

PIXMAP* make_pixmap(int w, int h, int scale, bool with_pixels) {
    // The pixmap stores its sizes in 16 bits, and a larger value would be cut.
    if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF)
        return nullptr;
    // The pixels share one zeroed block with the header, so free_pixmap gives back both with a
    // single free.
    size_t bytes = sizeof(PIXMAP) + (with_pixels ? size_t(w) * size_t(h) * 4 : 0);
    PIXMAP* p = static_cast<PIXMAP*>(std::calloc(1, bytes));
    if (!p)
        return nullptr;
    p->format = PIXMAP_8888;
    p->width = uint16_t(w);
    p->height = uint16_t(h);
    p->scale = int16_t(scale);
    return p;
}

void free_pixmap(PIXMAP*& p) {
    if (!p)
        return;
    // The texture has to go while the pixmap still exists. The caller's pointer is set to null, so
    // a second call does nothing.
    p->release_texture();
    std::free(p);
    p = nullptr;
}

void make_target(PIXMAP* p, bool multisample, int samples) {
    if (!p)
        return;
    // If the renderer has no multisampled targets, a plain one is made instead.
    if (multisample && g_renderer.target_create_ms)
        g_renderer.target_create_ms(p, samples);
    else if (g_renderer.target_create)
        g_renderer.target_create(p);
}

// The sizes are widened before multiplying so that the product does not overflow an int; a size of
// zero or less counts as no bytes.
uint64_t pixel_bytes(int w, int h) { return w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) * 4 : 0; }

enum : uint8_t { TOLD_TARGETS = 1, TOLD_SHADOW = 2 };

// Once for each kind of refusal until the canvas gets its targets again; the
// line is limited besides, so a project of many canvases that do not fit
// says it a few times a second at most, not once per canvas.
void tell_no_room(CANVAS* c, uint8_t what, int width, int height, uint64_t bytes, const char* outcome) {
    if (c->told_no_room & what)
        return;
    c->told_no_room |= what;
    const PixelAllowance* a = c->runtime ? &c->runtime->pixels : nullptr;
    debug_print_limited(
        "Canvas \"%s\": its pixels at %d x %d (%llu KB) do not fit the %llu MB all canvases share "
        "(%llu KB free); %s\n",
        c->Name(), width, height, (unsigned long long)(bytes >> 10),
        (unsigned long long)((a ? a->limit : PixelAllowance::kLimit) >> 20),
        (unsigned long long)(a ? a->Room() >> 10 : 0), outcome);
}

}  // namespace

// This must follow what CreateTargets makes, because the result is what gets charged. At 800 x 600
// with 4 samples and the ramp in use it is 1,920,000 * 5 + 4,096 = 9,604,096 bytes.
uint64_t CANVAS::TargetBytes(int pw, int ph, int) const {
    // The target (a multisampled one holds every sample besides the
    // resolved picture) and the gradient ramp or the software gradient image.
    uint64_t samples_held = antialiasing && samples > 1 ? uint64_t(samples) + 1 : 1;
    CanvasClassState& k = canvas_class_state();
    return pixel_bytes(pw, ph) * samples_held + (k.linear && k.radial ? pixel_bytes(1024, 1) : pixel_bytes(pw, ph));
}

uint64_t CANVAS::ShadowBytes(int pw, int ph, int s) const {
    // The shadow target, of the target's kind, and the two blur targets at
    // the logical size.
    uint64_t samples_held = antialiasing && samples > 1 ? uint64_t(samples) + 1 : 1;
    // The shift by s undoes the display scale: an 800 x 600 target at s = 1 has two blur targets
    // of 400 x 300, together 960,000 bytes.
    return pixel_bytes(pw, ph) * samples_held + 2 * pixel_bytes(pw >> s, ph >> s);
}

bool CANVAS::CreateTargets(int pw, int ph, int s) {
    if (pw <= 0 || ph <= 0 || pw > 0xFFFF || ph > 0xFFFF)
        return false;
    uint64_t bytes = TargetBytes(pw, ph, s);
    // The allowance is charged before anything is allocated. The members written below are simply
    // replaced, so old targets must have been destroyed first.
    if (runtime && !runtime->pixels.Charge(bytes)) {
        tell_no_room(this, TOLD_TARGETS, pw >> s, ph >> s, bytes, "it draws nothing until there is room");
        SetWaiting(target == nullptr);
        return false;
    }
    // The exact amount is kept for DestroyTargets to give back; without a runtime nothing was
    // charged and it stays 0.
    charged = runtime ? bytes : 0;
    told_no_room = 0;
    SetWaiting(false);
    target = make_pixmap(pw, ph, s, false);
    make_target(target, antialiasing, samples);
    CanvasClassState& k = canvas_class_state();
    if (k.linear && k.radial)
        gradient_ramp = make_pixmap(1024, 1, 0, true);
    else
        gradient_image = make_pixmap(pw, ph, s, true);
    // The cache described an image that no longer exists, so its key goes back to the defaults.
    cached_gradient = CanvasGradientValue{};
    cached_matrix = Matrix3::Identity();
    // A new target has none of the old picture, so the canvas has to be drawn again.
    redraw_request = 1;
    return target != nullptr;
}

bool CANVAS::MakeShadowTargets() {
    // Shadow targets are made when first asked for and then kept until DestroyTargets.
    if (shadow_target)
        return true;
    if (!target)
        return false;
    int pw = target->width, ph = target->height, s = target->scale;
    uint64_t bytes = ShadowBytes(pw, ph, s);
    if (runtime && !runtime->pixels.Charge(bytes)) {
        tell_no_room(this, TOLD_SHADOW, pw >> s, ph >> s, bytes, "it draws its shapes without shadows");
        return false;
    }
    shadow_target = make_pixmap(pw, ph, s, false);
    for (PIXMAP*& b : blur_targets)
        b = make_pixmap(pw >> s, ph >> s, 0, false);
    // A shadow needs all three pixmaps. If one is missing the others are freed and the charge is
    // returned at once.
    if (!shadow_target || !blur_targets[0] || !blur_targets[1]) {
        free_pixmap(shadow_target);
        free_pixmap(blur_targets[0]);
        free_pixmap(blur_targets[1]);
        if (runtime)
            runtime->pixels.Release(bytes);
        return false;
    }
    // The amount joins the canvas's charge only after success, so DestroyTargets returns the
    // target and shadow shares together.
    if (runtime)
        charged += bytes;
    make_target(shadow_target, antialiasing, samples);
    for (PIXMAP* b : blur_targets)
        make_target(b, false, 0);
    return true;
}

bool CANVAS::ResizeTargets(int w, int h) {
    int s = resource_manager_get_mode(0);
    if (s < 0 || s > 4)
        s = 0;
    if (w <= 0 || h <= 0)
        return false;
    // Never larger than the page at the display scale: no more of a canvas
    // ever shows, so a project text or a datagram that asks for a larger
    // canvas asks for no more pixels than a page holds.
    int tw = w, th = h;
    if (runtime && runtime->hooks.width > 0 && tw > runtime->hooks.width)
        tw = runtime->hooks.width;
    if (runtime && runtime->hooks.height > 0 && th > runtime->hooks.height)
        th = runtime->hooks.height;
    // s is a power-of-two exponent: 400 units at s = 1 become 800 pixels. The shift is done in 64
    // bits so that the limit check sees the true size.
    int64_t pw64 = int64_t(tw) << s, ph64 = int64_t(th) << s;
    if (pw64 > 0xFFFF || ph64 > 0xFFFF)
        return false;
    int pw = int(pw64), ph = int(ph64);
    // If the pixel size has not changed, the targets and their picture stay and only the logical
    // size is updated.
    if (!target || target->width != pw || target->height != ph) {
        // Refused while the allowance cannot hold the new targets even with
        // the present ones given back: those stay, and the canvas keeps
        // working at its size.
        uint64_t bytes = TargetBytes(pw, ph, s);
        // What this canvas holds now counts as free. With 3 MB of room and 10 MB charged, a need
        // of 12 MB passes.
        if (runtime && bytes > runtime->pixels.Room() + charged) {
            tell_no_room(this, TOLD_TARGETS, tw, th, bytes,
                         target ? "it keeps its size" : "it draws nothing until there is room");
            SetWaiting(target == nullptr);
            return false;
        }
        // The old targets are given back first, since the new charge may only fit in the room they
        // leave.
        DestroyTargets();
        if (!CreateTargets(pw, ph, s))
            return false;
    }
    // The size as requested is stored, not the one limited to the page.
    logical_width = w;
    logical_height = h;
    return true;
}

void CANVAS::SetWaiting(bool waits) {
    // Only a change of state passes, so a canvas adds at most one to the shared count and takes
    // away only what it added.
    if (bool(waiting) == waits || !runtime)
        return;
    waiting = waits ? 1 : 0;
    runtime->pixels.waiting += waits ? 1 : -1;
}

void CANVAS::DestroyTargets() {
    free_pixmap(target);
    free_pixmap(gradient_image);
    free_pixmap(gradient_ramp);
    free_pixmap(shadow_target);
    free_pixmap(blur_targets[0]);
    free_pixmap(blur_targets[1]);
    // One release covers the targets and any shadow targets. Setting the charge to 0 keeps a
    // second call from returning the same bytes twice.
    if (charged && runtime)
        runtime->pixels.Release(charged);
    charged = 0;
}
