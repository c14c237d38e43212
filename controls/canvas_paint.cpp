// What the canvas paints beyond flat colours: linear and radial gradients
// (shader programs with a 1024-texel ramp where the renderer has programs,
// an image computed on the processor where it has not), shadows with a
// two-pass Gaussian blur (programs only), text in the built-in fonts and
// images from the resource manager.

#include <cmath>
#include <cstring>
#include <new>

#include "controls/canvas.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "toolkit/window.h"

namespace {

// One state serves all canvases: the pool of gradient objects and the three shader programs. A
// null program is meaningful, as it sends gradients to the computed image and turns shadows off.
CanvasClassState g_class;
// The radial shader has the same bound written out in its nearzero. The two must stay equal, or
// the programs and the computed image would treat borderline gradients differently.
constexpr float kEps = 0.0001f;
// It holds the wrapped text while DrawText draws from a pointer into it, so it must not be changed
// in between.
dstring g_text_buffer;
// Two floats for each point, so GradientFan can map a fan of up to 1024 points in its image
// branch.
float g_texture_points[1024 * 2];

// v_pos is the position before any transform, which is why GradientFan gives the programs the
// gradient's own points. applyProjection is declared but not defined here: the renderer has to
// supply its body.
const char* const kLinearVertex =
    "attribute vec2 position; varying vec2 v_pos; vec4 applyProjection(vec2 position);"
    "void main(void) { v_pos = position; gl_Position = applyProjection(position); }";
// t is the projection of the point on the line from p1 to p2, as a fraction of its length. With p1
// = (0, 0), p2 = (100, 0) and a point at (25, 7), t = 2500 / 10000 = 0.25, and the ramp is read
// there.
const char* const kLinearFragment =
    "uniform sampler2D tex; uniform vec2 p1; uniform vec2 p2; varying vec2 v_pos;"
    "void main() { vec2 d = p2 - p1; float t = dot(d, v_pos - p1) / dot(d, d);"
    " gl_FragColor = texture2D(tex, vec2(t, 0.0)); }";
// The same rule as radial_factor below.
const char* const kRadialFragment =
    "uniform sampler2D tex; uniform vec2 p1; uniform vec2 p2; uniform float r1; uniform float r2;"
    "uniform float A; varying vec2 v_pos;"
    "bool nearzero(float v) { return v > -0.0001 && v < 0.0001; }"
    "void main() {"
    " float minT = r1 / (r1 - r2);"
    " float B = ((p1.x - v_pos.x) * (p2.x - p1.x) + (p1.y - v_pos.y) * (p2.y - p1.y) - r1 * (r2 - r1)) * 2.0;"
    " float Q = dot(v_pos, v_pos) + dot(p1, p1) - 2.0 * dot(v_pos, p1) - r1 * r1;"
    " float f = 0.0;"
    " if (nearzero(A)) {"
    "  if (nearzero(B)) { if (Q < 0.0) f = 0.0; else discard; }"
    "  else { float k = -Q / B;"
    "   if (B > 0.0) { if (k >= minT) f = 0.0; else discard; }"
    "   else { if (k >= minT) f = k; else discard; } }"
    " } else {"
    "  float delta = B * B - 4.0 * A * Q;"
    "  if (nearzero(delta)) { float k = A > 0.0 ? -B / (2.0 * A) : 0.0; if (k >= minT) f = k; else discard; }"
    "  else if (delta < 0.0) { if (A < 0.0) f = 0.0; else discard; }"
    "  else { float s = sqrt(delta); float k1 = (-B - s) / (2.0 * A); float k2 = (-B + s) / (2.0 * A);"
    "   if (A < 0.0) { float t = k1; k1 = k2; k2 = t;"
    "    if (k1 >= minT) f = 0.0; else if (k2 >= minT) f = k2; else discard; }"
    "   else { if (k1 >= minT) f = k1; else if (k2 >= minT) f = 0.0; else discard; } }"
    " }"
    " gl_FragColor = texture2D(tex, vec2(f, 0.0)); }";
// The two attributes match the interleaved position and texture coordinate that BlurPass puts in
// its data array.
const char* const kBlurVertex =
    "attribute vec2 position; attribute vec2 texCoord; varying vec2 v_pos; varying vec2 v_texCoord;"
    "vec4 applyProjection(vec2 position);"
    "void main(void) { v_pos = position; v_texCoord = texCoord; gl_Position = applyProjection(position); }";
// g.x is the current weight, and g.xy *= g.yz steps it without calling exp. With q = gaussianY the
// weights run g.x, g.x*q, g.x*q^4, g.x*q^9, as a Gaussian does. Dividing by sum keeps the total at
// 1 although the tails are cut off. The loop has a constant bound, so side counts up to 64. Just
// the alpha of the source is used; the colour comes from col.
const char* const kBlurFragment =
    "uniform sampler2D tex; uniform vec4 col; uniform vec2 offset; uniform vec2 blur_step; uniform int side;"
    "uniform float sigma; uniform float gaussianX; uniform float gaussianY; varying vec2 v_pos;"
    "varying vec2 v_texCoord;"
    "void main() { vec3 g = vec3(gaussianX, gaussianY, gaussianY * gaussianY); vec2 t = v_texCoord - offset;"
    " float acc = texture2D(tex, t).a * g.x; float sum = g.x; g.xy *= g.yz;"
    " for (int i = 1; i <= 64; i++) { if (i > side) break;"
    "  acc += (texture2D(tex, t + float(i) * blur_step).a + texture2D(tex, t - float(i) * blur_step).a) * g.x;"
    "  sum += 2.0 * g.x; g.xy *= g.yz; }"
    " gl_FragColor = vec4(col.rgb, col.a * acc / sum); }";

// The radial rule: f for a point, false when the point is discarded.
bool radial_factor(float vx, float vy, float p1x, float p1y, float p2x, float p2y, float r1, float r2, float A,
                   float* f) {
    auto nz = [](float v) { return v > -kEps && v < kEps; };
    // minT is the f at which the circle between the two has shrunk to radius 0: r1 = 10 and r2 =
    // 30 give 10 / -20 = -0.5. A smaller f would mean a negative radius, so such solutions are
    // refused below.
    float minT = r1 / (r1 - r2);
    // The point lies on the circle for f when A*f*f + B*f + Q = 0, where the centre and radius
    // move linearly from the first circle to the second. Q is negative when the point is inside
    // the first circle.
    float B = ((p1x - vx) * (p2x - p1x) + (p1y - vy) * (p2y - p1y) - r1 * (r2 - r1)) * 2.0f;
    float Q = vx * vx + vy * vy + p1x * p1x + p1y * p1y - 2.0f * (vx * p1x + vy * p1y) - r1 * r1;
    if (nz(A)) {
        // Neither f*f nor f counts any more, so the equation has nothing to solve. Points inside
        // the first circle get f = 0, the others are discarded.
        if (nz(B)) {
            *f = 0.0f;
            return Q < 0.0f;
        }
        // With A near 0 the equation is linear and has this one solution. Dividing by A as below
        // would blow up.
        float k = -Q / B;
        if (!(k >= minT))
            return false;
        *f = B > 0.0f ? 0.0f : k;
        return true;
    }
    float delta = B * B - 4.0f * A * Q;
    // Both solutions coincide, so one is computed. Without this case, rounding could make delta
    // slightly negative and drop the point.
    if (nz(delta)) {
        float k = A > 0.0f ? -B / (2.0f * A) : 0.0f;
        *f = k;
        return k >= minT;
    }
    // No circle passes through the point. It gets f = 0 when A is negative, that is when the radii
    // differ by more than the centres are apart, and is discarded otherwise.
    if (delta < 0.0f) {
        *f = 0.0f;
        return A < 0.0f;
    }
    float s = std::sqrt(delta);
    float k1 = (-B - s) / (2.0f * A), k2 = (-B + s) / (2.0f * A);
    // Dividing by a negative A turns the order round, so the swap makes k1 the smaller again. Take
    // both centres at (0, 0), radii 10 and 30, and a point at (20, 0): A = -400, B = -400, Q = 300
    // and s = 800. After the swap k1 = -1.5 and k2 = 0.5; with minT = -0.5, k1 fails and f is 0.5,
    // halfway between the circles.
    if (A < 0.0f) {
        std::swap(k1, k2);
        if (k1 >= minT)
            *f = 0.0f;
        else if (k2 >= minT)
            *f = k2;
        else
            return false;
        return true;
    }
    // A is positive here, so k1 is already the smaller solution. f may still lie outside 0..1;
    // ColourAt clamps it.
    if (k1 >= minT)
        *f = k1;
    else if (k2 >= minT)
        *f = 0.0f;
    else
        return false;
    return true;
}

uint8_t byte_of(float v) {
    // Colour components arrive from scripts unchecked, so the clamp is needed: 1.5 would give
    // about 382 and wrap in a byte, but becomes 255, and -0.2 becomes 0.
    int i = canvas_int(v * 255.0f);
    return uint8_t(i < 0 ? 0 : (i > 255 ? 255 : i));
}

void put_rgba(uint8_t* d, const CanvasColour& c) {
    // The bytes go out as red, green, blue, alpha, although CanvasColour itself starts with alpha.
    d[0] = byte_of(c.r);
    d[1] = byte_of(c.g);
    d[2] = byte_of(c.b);
    d[3] = byte_of(c.a);
}

// Both circles of a radial gradient, the smaller first.
void ordered_circles(const CanvasGradientValue& g, float* ax, float* ay, float* ar, float* bx, float* by, float* br) {
    *ax = g.x1, *ay = g.y1, *ar = g.r1, *bx = g.x2, *by = g.y2, *br = g.r2;
    // radial_factor expects r1 to be the smaller radius. Both the program and the image go through
    // here, so they agree that offset 0 lies at the smaller circle, whichever the script named
    // first. Equal radii keep their order.
    if (g.r1 > g.r2) {
        std::swap(*ax, *bx);
        std::swap(*ay, *by);
        std::swap(*ar, *br);
    }
}

}  // namespace

CanvasClassState& canvas_class_state() { return g_class; }

void canvas_programs_create() {
    // Freeing first lets this be called again, for example with a new renderer state, without
    // losing the old programs.
    canvas_programs_free();
    if (!g_renderer.program_create)
        return;
    // Any of the three may come back null, so the users test for the program before they draw with
    // it.
    g_class.linear = g_renderer.program_create(kLinearVertex, kLinearFragment);
    g_class.radial = g_renderer.program_create(kLinearVertex, kRadialFragment);
    g_class.blur = g_renderer.program_create(kBlurVertex, kBlurFragment);
}

void canvas_programs_free() {
    // The pointers are cleared even if the renderer has no program_free, so a second call does
    // nothing and no stale program stays in use.
    for (RenderProgram** p : {&g_class.linear, &g_class.radial, &g_class.blur}) {
        if (*p && g_renderer.program_free)
            g_renderer.program_free(*p);
        *p = nullptr;
    }
}

CanvasGradient* canvas_take_gradient() {
    // A pooled object is preferred. A new one is told its pool, and null is returned just when the
    // pool is empty and the allocation fails.
    CanvasGradient* g = static_cast<CanvasGradient*>(g_class.gradients.Take());
    if (!g)
        g = new (std::nothrow) CanvasGradient(&g_class.gradients);
    // An object from the pool still has the stops of its last use, so it is emptied before it is
    // given out.
    if (g)
        g->value = CanvasGradientValue{};
    return g;
}

// --- gradient values ---------------------------------------------------------------

void CanvasGradientValue::CopyFrom(const CanvasGradientValue& o) {
    kind = o.kind;
    x1 = o.x1, y1 = o.y1, x2 = o.x2, y2 = o.y2, r1 = o.r1, r2 = o.r2;
    // The count is limited to the size of the array before the loop uses it. Stops after count
    // keep old contents, which does no harm because the other methods look no further than count.
    count = o.count < 0 ? 0 : (o.count > kCanvasStopMax ? kCanvasStopMax : o.count);
    for (int i = 0; i < count; i++)
        stops[i] = o.stops[i];
}

bool CanvasGradientValue::SameStops(const CanvasGradientValue& o) const {
    // The stops are compared apart from the geometry because the ramp depends on them alone:
    // moving a gradient does not call for a new ramp.
    if (count != o.count)
        return false;
    for (int i = 0; i < count; i++)
        if (stops[i].offset != o.stops[i].offset || !(stops[i].colour == o.stops[i].colour))
            return false;
    return true;
}

bool CanvasGradientValue::Same(const CanvasGradientValue& o) const {
    if (kind != o.kind || x1 != o.x1 || y1 != o.y1 || x2 != o.x2 || y2 != o.y2)
        return false;
    // The radii have no effect on a linear gradient, so a difference there must not force a
    // rebuild.
    if (kind == GRADIENT_RADIAL && (r1 != o.r1 || r2 != o.r2))
        return false;
    return SameStops(o);
}

void CanvasGradientValue::AddColorStop(float offset, const CanvasColour& colour) {
    // Written as a negated test so that a NaN offset becomes 0 too.
    if (!(offset >= 0.0f))
        offset = 0.0f;
    if (offset > 1.0f)
        offset = 1.0f;
    if (count >= kCanvasStopMax)
        return;
    int i = 0;
    // The stops stay sorted by offset, and a new one goes after those with an equal offset. Adding
    // 0.5 to stops at 0, 0.5 and 1 gives i = 2, so two stops at one place make a hard edge in the
    // order they were added.
    while (i < count && !(stops[i].offset > offset))
        i++;
    // The shift runs from the end down, so no stop is overwritten before it has been moved. The
    // check on count above guarantees the free place.
    for (int k = count; k > i; k--)
        stops[k] = stops[k - 1];
    stops[i].offset = offset;
    stops[i].colour = colour;
    count++;
}

CanvasColour CanvasGradientValue::ColourAt(float t) const {
    if (count <= 0)
        return CanvasColour{0, 0, 0, 0};
    // This catches NaN as well, which would otherwise pass through both limits.
    if (!(t >= 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    int i = 0;
    // i ends at the first stop beyond t. Stops at 0.2 and 0.6 with t = 0.3 give i = 1 and h = 0.1
    // / 0.4 = 0.25, a quarter of the way to the second colour. Before the first stop and from the
    // last one on, the colour is constant.
    while (i < count && !(t < stops[i].offset))
        i++;
    if (i == 0)
        return stops[0].colour;
    if (i == count)
        return stops[count - 1].colour;
    const CanvasStop& a = stops[i - 1];
    const CanvasStop& b = stops[i];
    // The search leaves a.offset <= t < b.offset, so the divisor is above 0 even when other stops
    // share an offset.
    float h = (t - a.offset) / (b.offset - a.offset);
    CanvasColour c;
    c.a = (1 - h) * a.colour.a + h * b.colour.a;
    c.r = (1 - h) * a.colour.r + h * b.colour.r;
    c.g = (1 - h) * a.colour.g + h * b.colour.g;
    c.b = (1 - h) * a.colour.b + h * b.colour.b;
    return c;
}

// --- gradients on the canvas ---------------------------------------------------------

void CANVAS::PrepareGradient(const CanvasGradientValue& g, const Matrix3& M) {
    // This is called before GradientFan, which paints from the cached gradient. If neither the
    // gradient nor the matrix has changed, the ramp or image still fits and the costly part is
    // skipped.
    if (cached_gradient.Same(g) && cached_matrix == M)
        return;
    if (gradient_ramp) {
        // The programs get the geometry as uniforms, so a new matrix or new end points leave the
        // ramp as it is.
        if (!cached_gradient.SameStops(g)) {
            uint8_t* px = static_cast<uint8_t*>(gradient_ramp->data());
            // Dividing by 1023 puts offset 0 on the first texel and offset 1 exactly on the last.
            for (int i = 0; i < 1024; i++)
                put_rgba(px + 4 * i, g.ColourAt(float(i) / 1023.0f));
            if (g_renderer.bitmap_update)
                g_renderer.bitmap_update(gradient_ramp, px, 1024, 1);
            gradient_updates++;
        }
    } else if (gradient_image) {
        int pw = gradient_image->width, ph = gradient_image->height;
        int s = gradient_image->scale;
        // The image has 2^s pixels to a canvas unit: with s = 1, pixel column 5 lies at x = 2.5.
        float q = float(1 << s);
        uint8_t* px = static_cast<uint8_t*>(gradient_image->data());
        size_t bytes = size_t(pw) * size_t(ph) * 4;
        if (g.kind == GRADIENT_LINEAR) {
            if (g.count == 0) {
                std::memset(px, 0, bytes);
            } else if (g.count == 1 || (g.x1 == g.x2 && g.y1 == g.y2)) {
                // With one stop, or with both ends at one point, there is no direction to measure
                // along, so the whole image takes the first stop's colour.
                uint8_t c[4];
                put_rgba(c, g.stops[0].colour);
                for (size_t i = 0; i < bytes; i += 4)
                    std::memcpy(px + i, c, 4);
            } else {
                float p1x, p1y, p2x, p2y;
                // The image covers the canvas and not the shape, so the ends are moved by the
                // matrix first. This is why a changed matrix forces a rebuild here but not for the
                // ramp.
                M.Apply(g.x1, g.y1, &p1x, &p1y);
                M.Apply(g.x2, g.y2, &p2x, &p2y);
                float dx = p2x - p1x, dy = p2y - p1y, dd = dx * dx + dy * dy;
                for (int row = 0; row < ph; row++)
                    for (int col = 0; col < pw; col++) {
                        float x = float(col) / q, y = float(row) / q;
                        // Two different ends can still fall together under a matrix that scales to
                        // 0; t is then 0 and not a division by zero.
                        float t = dd > 0 ? ((x - p1x) * dx + (y - p1y) * dy) / dd : 0.0f;
                        put_rgba(px + (size_t(row) * pw + col) * 4, g.ColourAt(t));
                    }
            }
        } else if (g.x1 == g.x2 && g.y1 == g.y2 && g.r1 == g.r2) {
            // Two identical circles span no gradient, so nothing is painted.
            std::memset(px, 0, bytes);
        } else {
            float ax, ay, ar, bx, by, br;
            ordered_circles(g, &ax, &ay, &ar, &bx, &by, &br);
            float p1x, p1y, p2x, p2y;
            M.Apply(ax, ay, &p1x, &p1y);
            M.Apply(bx, by, &p2x, &p2y);
            // The length of the transformed x unit vector, used as the scale of the radii: a scale
            // of 2 gives k = 2, and a rotation alone gives 1.
            float k = std::sqrt(M.m[0] * M.m[0] + M.m[3] * M.m[3]);
            ar *= k;
            br *= k;
            // A depends on the circles and not on the pixel, so it is worked out once, from the
            // transformed centres and radii.
            float A = (p2x - p1x) * (p2x - p1x) + (p2y - p1y) * (p2y - p1y) - (br - ar) * (br - ar);
            for (int row = 0; row < ph; row++)
                for (int col = 0; col < pw; col++) {
                    uint8_t* d = px + (size_t(row) * pw + col) * 4;
                    float f;
                    // Points that the radial rule discards become transparent pixels, the
                    // counterpart of discard in the shader.
                    if (radial_factor(float(col >> s), float(row >> s), p1x, p1y, p2x, p2y, ar, br, A, &f))
                        put_rgba(d, g.ColourAt(f));
                    else
                        std::memset(d, 0, 4);
                }
        }
        if (g_renderer.bitmap_update)
            g_renderer.bitmap_update(gradient_image, px, pw, ph);
        gradient_updates++;
    }
    // The cache is updated last, because SameStops above has to compare with the old stops.
    cached_gradient.CopyFrom(g);
    cached_matrix = M;
}

void CANVAS::GradientFan(const float* points, int n) {
    const CanvasGradientValue& g = cached_gradient;
    // Both programs must exist, not just the one needed, before the ramp is used; otherwise the
    // image branch below is tried.
    if (gradient_ramp && g_class.linear && g_class.radial) {
        RenderProgram* p = g.kind == GRADIENT_RADIAL ? g_class.radial : g_class.linear;
        if (!g_renderer.program_use || !g_renderer.draw_attribute_fan)
            return;
        g_renderer.program_use(p);
        if (g.kind == GRADIENT_RADIAL) {
            float ax, ay, ar, bx, by, br;
            ordered_circles(g, &ax, &ay, &ar, &bx, &by, &br);
            const float p1[2] = {ax, ay}, p2[2] = {bx, by};
            // The same A as in PrepareGradient, but from untransformed circles, because v_pos is
            // untransformed too. As a uniform it is computed once for the fan and not for each
            // pixel.
            float A = (bx - ax) * (bx - ax) + (by - ay) * (by - ay) - (br - ar) * (br - ar);
            g_renderer.program_set_vector(p, "p1", p1, 2);
            g_renderer.program_set_vector(p, "p2", p2, 2);
            g_renderer.program_set_vector(p, "r1", &ar, 1);
            g_renderer.program_set_vector(p, "r2", &br, 1);
            g_renderer.program_set_vector(p, "A", &A, 1);
        } else {
            const float p1[2] = {g.x1, g.y1}, p2[2] = {g.x2, g.y2};
            g_renderer.program_set_vector(p, "p1", p1, 2);
            g_renderer.program_set_vector(p, "p2", p2, 2);
        }
        g_renderer.program_set_texture(p, "tex", 0, gradient_ramp);
        int location = g_renderer.program_attribute(p, "position");
        const int size = 2;
        g_renderer.draw_attribute_fan(points, &location, &size, 1, n);
        // The program is switched off again so that the drawing that follows does not run through
        // the gradient shader.
        g_renderer.program_use(nullptr);
        return;
    }
    if (!gradient_image)
        return;
    // The image is in canvas coordinates: its texture points are the
    // positions as the transform places them.
    const Matrix3& t = State().transform;
    // The points themselves are passed on untransformed, since the renderer applies its own
    // transform to them; just the texture points are mapped here.
    for (int i = 0; i < n; i++)
        t.Apply(points[2 * i], points[2 * i + 1], &g_texture_points[2 * i], &g_texture_points[2 * i + 1]);
    render_fill_polygon_textured(n, points, gradient_image, g_texture_points, 0);
}

// --- shadows -------------------------------------------------------------------------

bool CANVAS::ShadowActive() {
    const CanvasState& s = states[depth];
    // A shadow needs the blur program, a visible colour, and a blur or an offset: without either
    // of these it would lie hidden right under the shape.
    if (!g_class.blur || !(s.shadow_colour.a > 0.0f) ||
        !(s.shadow_blur > 0.0f || s.shadow_x != 0.0f || s.shadow_y != 0.0f))
        return false;
    // Its targets are made at the first shadow drawn: a canvas that draws
    // none holds none.
    return MakeShadowTargets();
}

namespace {

void begin(PIXMAP* p, bool ms, int samples) {
    // Without multisample calls in the renderer this falls back to the plain target, and samples
    // is then ignored. end makes the same kind of choice, so a begin and its end must be given the
    // same ms.
    if (ms && g_renderer.target_begin_ms)
        g_renderer.target_begin_ms(p, samples);
    else if (g_renderer.target_begin)
        g_renderer.target_begin(p);
}

void end(PIXMAP* p, bool ms, int resolve) {
    // resolve matters to the multisample form alone. EndShadow passes 1 for the shadow target
    // because the blur reads it as a texture right after.
    if (ms && g_renderer.target_end_ms)
        g_renderer.target_end_ms(p, resolve);
    else if (g_renderer.target_end)
        g_renderer.target_end(p);
}

void clear_all(PIXMAP* p) {
    // The stored size is in pixels; the shift turns it into the units the renderer draws in.
    if (g_renderer.clear_rect)
        g_renderer.clear_rect(0, 0, p->width >> p->scale, p->height >> p->scale, COLOR_TRANSPARENT);
}

int power_of_two(int v) {
    int p = 1;
    // The smallest power of two not below v, up to 65536: 300 gives 512, 256 stays 256, and 0
    // gives 1.
    while (p < v && p < (1 << 16))
        p <<= 1;
    return p;
}

}  // namespace

void CANVAS::BeginShadow() {
    // The main target is closed before the shadow target is opened. The shape is then drawn into
    // the empty shadow target, and EndShadow must follow to open the main target again.
    end(target, antialiasing, 0);
    begin(shadow_target, antialiasing, samples);
    clear_all(shadow_target);
}

void CANVAS::EndShadow() {
    const CanvasState& s = State();
    // The shape is complete, and its target has to be closed before BlurPass can read from it.
    end(shadow_target, antialiasing, 1);
    const Matrix3 identity;
    const float m6[6] = {1, 0, 0, 0, 1, 0};
    if (g_renderer.set_transform)
        g_renderer.set_transform(m6);
    begin(blur_targets[0], false, 0);
    clear_all(blur_targets[0]);
    // The first pass blurs along x with white and no offset. Offset and colour come with the
    // second pass, so that they are applied once. Blurring x and y separately takes far fewer
    // texture reads than a square of samples.
    BlurPass(shadow_target, s.shadow_blur, 0, 0, CanvasColour{1, 1, 1, 1}, false);
    end(blur_targets[0], false, 0);
    begin(blur_targets[1], false, 0);
    clear_all(blur_targets[1]);
    BlurPass(blur_targets[0], s.shadow_blur, s.shadow_x, s.shadow_y, s.shadow_colour, true);
    end(blur_targets[1], false, 0);
    begin(target, antialiasing, samples);
    if (g_renderer.draw_bitmap) {
        // The shadow goes down first and the sharp shape over it. Both were drawn in canvas
        // coordinates, so they are placed at 0, 0 while the identity is still set.
        g_renderer.draw_bitmap(0, 0, blur_targets[1], 0, 0);
        g_renderer.draw_bitmap(0, 0, shadow_target, 0, 0);
    }
    const float t6[6] = {s.transform.m[0], s.transform.m[1], s.transform.m[2],
                         s.transform.m[3], s.transform.m[4], s.transform.m[5]};
    // The transform is put back for the shapes that follow, as the renderer was given the identity
    // above.
    if (g_renderer.set_transform)
        g_renderer.set_transform(t6);
    (void)identity;
}

void CANVAS::BlurPass(PIXMAP* source, float level, float ox, float oy, const CanvasColour& colour, bool vertical) {
    RenderProgram* p = g_class.blur;
    if (!p || !source || !g_renderer.program_use || !g_renderer.draw_attribute_fan)
        return;
    g_renderer.program_use(p);
    int W = source->width >> source->scale, H = source->height >> source->scale;
    // Texture coordinates are fractions of a size rounded up to a power of two. A source 300 wide
    // has Wp = 512, so its right edge is at 300 / 512, about 0.586.
    float Wp = float(power_of_two(W)), Hp = float(power_of_two(H));
    // The shader subtracts this from the coordinate it reads at, so a positive ox moves the shadow
    // to the right.
    const float offset[2] = {ox / Wp, oy / Hp};
    const float step[2] = {vertical ? 0.0f : 1.0f / Wp, vertical ? 1.0f / Hp : 0.0f};
    const float col[4] = {colour.r, colour.g, colour.b, colour.a};
    float sigma = level * 0.5f;
    // The samples reach two sigma to each side, which equals the level: level 10 gives sigma 5 and
    // side 10, so 21 samples in all with the centre.
    int side = canvas_int(sigma * 2.0f);
    float gx, gy;
    if (sigma > 0.0f) {
        // The first weight of the Gaussian and the factor that leads to the next one; the shader
        // derives the others from these two.
        gx = 1.0f / (float(std::sqrt(double(6.2831855f))) * sigma);
        gy = float(std::exp(-0.5 / (double(sigma) * double(sigma))));
    } else {
        // No blur: one tap of weight 1, so the pass copies the alpha, moved.
        gx = 1.0f;
        gy = 0.0f;
        side = 0;
    }
    g_renderer.program_set_vector(p, "offset", offset, 2);
    g_renderer.program_set_vector(p, "blur_step", step, 2);
    g_renderer.program_set_vector(p, "col", col, 4);
    g_renderer.program_set_vector(p, "sigma", &sigma, 1);
    g_renderer.program_set_ints(p, "side", &side, 1);
    g_renderer.program_set_vector(p, "gaussianX", &gx, 1);
    g_renderer.program_set_vector(p, "gaussianY", &gy, 1);
    g_renderer.program_set_texture(p, "tex", 0, source);
    float w = float(W), h = float(H);
    // Four corners, each as x, y and then its texture coordinate, going round the rectangle as a
    // fan needs.
    const float data[16] = {0, 0, 0, 0, w, 0, w / Wp, 0, w, h, w / Wp, h / Hp, 0, h, 0, h / Hp};
    int locations[2] = {g_renderer.program_attribute(p, "position"), g_renderer.program_attribute(p, "texCoord")};
    const int sizes[2] = {2, 2};
    g_renderer.draw_attribute_fan(data, locations, sizes, 2, 4);
    g_renderer.program_use(nullptr);
}

// --- text ----------------------------------------------------------------------------

void CANVAS::DrawText(const char* text, float x, float y, int m) {
    const CanvasState& s = State();
    // Sizes outside 8 to 24 are drawn at the nearest limit, so a request for 30 uses 24.
    int size = s.font_size < 8 ? 8 : (s.font_size > 24 ? 24 : s.font_size);
    if (size != font_size || !font) {
        if (ResourceRecord* f = resource_get_font(nullptr, size, 0)) {
            // The old font is released only once a usable new one is in hand. If loading fails,
            // the text is still drawn in the old font, and as font_size is unchanged the next call
            // tries again.
            if (f->data) {
                resource_release(font);
                font = f;
                font_size = size;
            } else {
                resource_release(f);
            }
        }
    }
    const FONTDATA* fd = font ? static_cast<const FONTDATA*>(font->data) : nullptr;
    if (!fd || !text)
        return;
    int lh = font_line_height(fd);
    // Drawing starts at the top of the line, so y is moved up to suit the baseline. With a line
    // height of 16 and y = 100, baseline 0 starts at 84, 1 at 92 and 2 at 100.
    if (s.text_baseline == 0)
        y -= float(lh);
    else if (s.text_baseline == 1)
        y -= float(lh >> 1);
    // Text is painted in the flat fill colour; a gradient fill has no effect on it.
    uint32_t colour = canvas_colour_word(s.fill_colour);
    dirty = 1;
    // Without a width limit and aligned left there is nothing to measure, so the text is drawn
    // straight from its point.
    if (m <= 0 && s.text_align == 0) {
        font_draw_text_at(canvas_int(x), canvas_int(y), fd, colour, text, -1);
        return;
    }
    int flags = s.text_align == 1 ? TEXT_ALIGN_HCENTER : (s.text_align == 2 ? TEXT_ALIGN_RIGHT : 0);
    const char* shown = text;
    int width;
    if (m > 0) {
        g_text_buffer.assign_cstr(text);
        // The limit wraps the text onto further lines and does not squeeze it. The caller's string
        // is left alone, as the wrapping works on the buffer.
        font_wrap_text(fd, &g_text_buffer, m, 32767);
        shown = g_text_buffer.c_str();
        width = m;
    } else {
        TextRect extent;
        // Without a limit the text's own width is needed, because centring and right alignment
        // move the box by it.
        width = font_text_extent(fd, &extent, text, -1, flags);
    }
    TextRect box;
    box.x = canvas_int(x);
    box.y = canvas_int(y);
    box.w = width;
    // The box reaches down to the bottom edge of the canvas, which leaves room for wrapped lines.
    box.h = canvas_int(float(rect.height) - y);
    // x becomes the centre or the right edge of the box: with x = 100 and width 40 the box starts
    // at 80 or at 60. The flag then aligns the lines inside it.
    if (s.text_align == 1)
        box.x -= width >> 1;
    else if (s.text_align == 2)
        box.x -= width;
    font_draw_text(&box, fd, colour, shown, flags);
}

// --- images --------------------------------------------------------------------------

CanvasImage::~CanvasImage() { resource_release(record); }

ResourceRecord* CANVAS::FindImage(const char* name) {
    if (!name)
        return nullptr;
    ResourceRecord* found = nullptr;
    for (CanvasImage* i = images.first; i; i = i->next)
        if (i->record && std::strcmp(i->record->name.c_str(), name) == 0)
            found = i->record;
    // The pointer is borrowed from the canvas's list, here and at the end, so the caller must not
    // release it.
    if (found)
        return found;
    ResourceRecord* r = resource_get_bitmap(name);
    // A failed lookup is not remembered, so the next draw with this name asks the resource manager
    // again.
    if (!r)
        return nullptr;
    CanvasImage* node = new (std::nothrow) CanvasImage();
    if (!node) {
        // No node means that nothing would hold the reference just obtained, so it is given back.
        resource_release(r);
        return nullptr;
    }
    // The node now owns the reference and releases it in its destructor. Later draws find it in
    // the list without asking the resource manager.
    node->record = r;
    images.append(node);
    return r;
}

void CANVAS::DrawImage(const char* name, float x, float y, float w, float h, bool scaled) {
    ResourceRecord* r = FindImage(name);
    PIXMAP* b = r ? static_cast<PIXMAP*>(r->data) : nullptr;
    // An unknown name or a record without a bitmap draws nothing and leaves the canvas unmarked.
    if (!b)
        return;
    // The tint comes from the current state, so canvas_setImageStyle acts on both the scaled and
    // the plain form.
    uint32_t tint = canvas_colour_word(State().image_tint);
    if (scaled) {
        if (g_renderer.draw_bitmap_stretched)
            g_renderer.draw_bitmap_stretched(canvas_int(x), canvas_int(y), b, canvas_int(w), canvas_int(h), tint,
                                             BITMAP_LINEAR);
    } else if (g_renderer.draw_bitmap) {
        g_renderer.draw_bitmap(canvas_int(x), canvas_int(y), b, tint, BITMAP_LINEAR);
    }
    dirty = 1;
}
