// The "Canvas" script library: thin adapters that check their arguments,
// fill one draw or path command and hand it to the canvas engine. Draw
// commands take effect only inside onRedraw; path commands at any time.

#include <cmath>
#include <new>

#include "controls/canvas.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/scope_value.h"
#include "script/engine.h"

namespace {

// The argument readers ask these two type objects for the object behind a script value, and
// push_gradient and f_create_path use them to attach a new object to one. The engine is given
// their addresses at registration, so they have static lifetime.
Parser_RCType g_gradient_type("Gradient");
Parser_RCType g_path_type("Path");

// One record of each, filled just before each call.
CanvasCommand g_command;
// Both records keep the values of earlier calls, so a handler must set the fields its command
// reads before it runs the command. As they are shared, a command must be done with its record
// before another handler fills it.
CanvasPathCommand g_path_command;

using E = ScriptEngine;

// An argument may hold several values, as a colour does; this gives the first. An argument without
// values yields null, which the readers below turn into a failed check.
const ScriptValue* arg(E* e, intptr_t* ops, int i) { return e->ArgCount(ops, i) > 0 ? e->ArgValues(ops, i) : nullptr; }

// The scope's user pointer is read as a plain WINDOW, and IsCanvas must accept it before the
// downcast to CANVAS. A missing value, a value without a scope and another kind of window all end
// as null, so a handler needs one test.
CANVAS* canvas_arg(E* e, intptr_t* ops, int i) {
    const ScriptValue* v = arg(e, ops, i);
    SCOPE* s = v ? scope_value_get(*v) : nullptr;
    WINDOW* w = s ? reinterpret_cast<WINDOW*>(s->user) : nullptr;
    return w && CANVAS::IsCanvas(w) ? static_cast<CANVAS*>(w) : nullptr;
}

// Null means no value or no object of the path type. No reference is taken here, so the pointer is
// borrowed from the script value for the length of the call.
CanvasPath* path_value(E* e, intptr_t* ops, int i) {
    const ScriptValue* v = arg(e, ops, i);
    return v ? static_cast<CanvasPath*>(g_path_type.GetObject(*v)) : nullptr;
}

CanvasGradient* gradient_value(E* e, intptr_t* ops, int i) {
    const ScriptValue* v = arg(e, ops, i);
    return v ? static_cast<CanvasGradient*>(g_gradient_type.GetObject(*v)) : nullptr;
}

// The path a path function works on: a canvas's current path or a "Path".
CanvasPath* target_path(E* e, intptr_t* ops) {
    // The canvas is tried first. If argument 0 is a canvas without a current path the result is
    // null, and the argument is not tried as a "Path" as well.
    if (CANVAS* c = canvas_arg(e, ops, 0))
        return c->current_path;
    return path_value(e, ops, 0);
}

// Numbers of arguments first..first+n-1 as floats; false when one is not a number.
bool floats(E* e, intptr_t* ops, int first, int n, float* out) {
    // One number is read from each argument, and the loop stops at the first that fails, with the
    // earlier entries of out already written. With n = 0 the answer is true, which
    // canvas_closePath relies on.
    for (int i = 0; i < n; i++) {
        const ScriptValue* v = arg(e, ops, first + i);
        if (!v || !v->IsNumber())
            return false;
        out[i] = v->AsFloat();
    }
    return true;
}

// A float goes through script_float_to_int, another number through Int(). On failure *out keeps
// its old value, so handlers may pass a field of g_command directly.
bool integer(E* e, intptr_t* ops, int i, int32_t* out) {
    const ScriptValue* v = arg(e, ops, i);
    if (!v || !v->IsNumber())
        return false;
    *out = v->type == SV_FLOAT ? script_float_to_int(v->Float()) : v->Int();
    return true;
}

// Numbers are not turned into text: an argument whose first value is not a string gives null, and
// the callers then answer 0.
const char* text(E* e, intptr_t* ops, int i) {
    const ScriptValue* v = arg(e, ops, i);
    return v && v->type == SV_STRING ? v->Text() : nullptr;
}

}  // namespace

// 1 to 4 numbers: grey; alpha and grey; red, green, blue; alpha, red, green, blue.
bool canvas_colour_argument(E* e, intptr_t* ops, int i, CanvasColour* out) {
    // The colour is one argument with several values, so its form is chosen by the count of values
    // and not by the count of arguments. Values after the fourth are ignored.
    int n = e->ArgCount(ops, i);
    const ScriptValue* v = e->ArgValues(ops, i);
    if (n < 1)
        return false;
    float f[4] = {};
    int m = n < 4 ? n : 4;
    for (int k = 0; k < m; k++) {
        // *out is written after the whole loop has passed, so a bad value leaves the caller's
        // colour as it was. The range is not checked here.
        if (!v[k].IsNumber())
            return false;
        f[k] = v[k].AsFloat();
    }
    // CanvasColour starts with alpha. The single value 0.5 gives {1, 0.5, 0.5, 0.5}, an opaque
    // grey, while the pair 0.5, 0.2 gives {0.5, 0.2, 0.2, 0.2}, a darker grey at half alpha.
    switch (m) {
        case 1: *out = CanvasColour{1.0f, f[0], f[0], f[0]}; break;
        case 2: *out = CanvasColour{f[0], f[1], f[1], f[1]}; break;
        case 3: *out = CanvasColour{1.0f, f[0], f[1], f[2]}; break;
        default: *out = CanvasColour{f[0], f[1], f[2], f[3]}; break;
    }
    return true;
}

namespace {

// Runs a draw command on the canvas of argument 0; answers 1.
void run(E* e, CANVAS* c, int op) {
    // The caller has checked c and filled the fields that op needs. The pushed 1 means that the
    // arguments were accepted; it says nothing about whether the canvas drew.
    g_command.op = op;
    CANVAS::Execute(c, g_command);
    // f_plain sends STROKE and FILL without touching path, so the pointer left by
    // canvas_strokePath, canvas_fillPath or canvas_addHitRegion must be cleared, or the next plain
    // stroke would carry it.
    g_command.path = nullptr;
    e->PushInt(1);
}

void f_save(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    c ? run(e, c, CanvasCommand::SAVE) : e->PushInt(0);
}
void f_restore(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    c ? run(e, c, CanvasCommand::RESTORE) : e->PushInt(0);
}
void f_refresh(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    // This sets a flag and draws nothing itself, so it does not pass through run and can be called
    // outside onRedraw.
    if (c)
        c->redraw_request = 1;
    e->PushInt(c ? 1 : 0);
}
void f_reset_transform(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    if (!c)
        return e->PushInt(0);
    // SET_TRANSFORM is sent with the identity here, whereas f_transform sends its matrix with
    // MULTIPLY.
    g_command.matrix = Matrix3::Identity();
    run(e, c, CanvasCommand::SET_TRANSFORM);
}
// Kind chooses the matrix: 0 scales, 1 translates, 2 rotates. The table below has one instance for
// each.
template <int Kind>
void f_transform(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    float f[2];
    // A rotation takes one number, so f[1] stays unset for Kind 2 and must not be read there; the
    // choice below reads it for the other two kinds only.
    if (!c || !floats(e, ops, 1, Kind == 2 ? 1 : 2, f))
        return e->PushInt(0);
    g_command.matrix = Kind == 0   ? Matrix3::Scale(f[0], f[1])
                       : Kind == 1 ? Matrix3::Translation(f[0], f[1])
                                   : Matrix3::Rotation(f[0]);
    run(e, c, CanvasCommand::MULTIPLY);
}
template <bool Fill>
void f_style(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    if (!c)
        return e->PushInt(0);
    // The gradient is tried before the colour. Its value is copied into the command, so stops
    // added to the script's object later do not reach a style set earlier; the script has to set
    // the style again.
    if (CanvasGradient* g = gradient_value(e, ops, 1)) {
        g_command.gradient.CopyFrom(g->value);
        return run(e, c, Fill ? CanvasCommand::FILL_GRADIENT : CanvasCommand::STROKE_GRADIENT);
    }
    // If this fails, the colour in the record is unchanged and no command is run, so the canvas
    // keeps its style.
    if (!canvas_colour_argument(e, ops, 1, &g_command.colour))
        return e->PushInt(0);
    run(e, c, Fill ? CanvasCommand::FILL_COLOUR : CanvasCommand::STROKE_COLOUR);
}
// The op is fixed by the template argument, so this one body serves both the shadow colour and the
// image tint.
template <int Op>
void f_colour(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    if (!c || !canvas_colour_argument(e, ops, 1, &g_command.colour))
        return e->PushInt(0);
    run(e, c, Op);
}
template <int Op>
void f_float(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    // The number is read straight into the record. On failure nothing is run, so a half-prepared
    // record has no effect.
    if (!c || !floats(e, ops, 1, 1, &g_command.number))
        return e->PushInt(0);
    run(e, c, Op);
}
template <int Op>
void f_int(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    // A fractional argument is accepted and converted by integer(). The value is passed on without
    // a range check, so limits such as DrawText's font sizes are applied where it is used.
    if (!c || !integer(e, ops, 1, &g_command.integer))
        return e->PushInt(0);
    run(e, c, Op);
}
void f_shadow_offset(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    float f[2];
    if (!c || !floats(e, ops, 1, 2, f))
        return e->PushInt(0);
    // x and y are the same fields that text and unscaled images use for their position.
    g_command.x = f[0];
    g_command.y = f[1];
    run(e, c, CanvasCommand::SHADOW_OFFSET);
}

void push_gradient(E* e, const CanvasGradientValue& v) {
    // The object may be a used one from the pool. canvas_take_gradient has emptied its value, and
    // it is overwritten with v below in any case.
    CanvasGradient* g = canvas_take_gradient();
    if (!g)
        return e->PushInt(0);
    g->value = v;
    // Attaching the object to the pushed value is what gives it a reference. If the push fails, or
    // the value does not take the object, the count stays at 0 and the next test catches it.
    ScriptValue* out = e->PushNew(1);
    if (out)
        g_gradient_type.SetValue(*out, g);
    if (g->RefCount() == 0) {
        // No value holds it: straight back to the pool.
        canvas_class_state().gradients.append(g);
        // The object is in the pool again and may be handed out at any time, so the script must
        // get a plain 0 and not a value that points to it.
        if (out)
            out->SetInt(0);
    }
}
void f_linear(E* e, intptr_t* ops, int) {
    float f[4];
    // A gradient belongs to no canvas, so the numbers start at argument 0. The new gradient has no
    // stops until canvas_gradient_addColorStop gives it some.
    if (!floats(e, ops, 0, 4, f))
        return e->PushInt(0);
    CanvasGradientValue v;
    v.kind = GRADIENT_LINEAR;
    v.x1 = f[0], v.y1 = f[1], v.x2 = f[2], v.y2 = f[3];
    push_gradient(e, v);
}
void f_radial(E* e, intptr_t* ops, int) {
    float f[6];
    if (!floats(e, ops, 0, 6, f))
        return e->PushInt(0);
    CanvasGradientValue v;
    v.kind = GRADIENT_RADIAL;
    // The script gives each circle as x, y, radius. The circles are stored in the order given;
    // ordered_circles puts the smaller one first when the gradient is painted.
    v.x1 = f[0], v.y1 = f[1], v.r1 = f[2], v.x2 = f[3], v.y2 = f[4], v.r2 = f[5];
    push_gradient(e, v);
}
void f_add_stop(E* e, intptr_t* ops, int) {
    CanvasGradient* g = gradient_value(e, ops, 0);
    float offset;
    CanvasColour colour;
    if (!g || !floats(e, ops, 1, 1, &offset) || !canvas_colour_argument(e, ops, 2, &colour))
        return e->PushInt(0);
    // AddColorStop clamps the offset to 0..1 and ignores a stop when the gradient is full. The
    // answer is 1 in those cases too.
    g->value.AddColorStop(offset, colour);
    e->PushInt(1);
}

template <int Op>
void f_rect_command(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    float f[4];
    if (!c || !floats(e, ops, 1, 4, f))
        return e->PushInt(0);
    // The rectangle travels in rx, ry, rw and rh, the fields that canvas_drawImageScaled fills
    // too.
    g_command.rx = f[0], g_command.ry = f[1], g_command.rw = f[2], g_command.rh = f[3];
    run(e, c, Op);
}
template <int Op>
void f_plain(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    c ? run(e, c, Op) : e->PushInt(0);
}
void f_begin_path(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    // The canvas keeps its path object and just empties it. The answer depends on the canvas
    // alone, so it is 1 even when there is no current path to clear.
    if (c && c->current_path)
        c->current_path->Clear();
    e->PushInt(c ? 1 : 0);
}
void f_create_path(E* e, intptr_t*, int) {
    // The null takes the place of the pool that a gradient is given. A path has none, so one that
    // no value holds is deleted below where push_gradient would append to the pool.
    CanvasPath* p = new (std::nothrow) CanvasPath(nullptr);
    if (!p)
        return e->PushInt(0);
    ScriptValue* out = e->PushNew(1);
    if (out)
        g_path_type.SetValue(*out, p);
    // A count of 0 means that the push failed or the value did not take the path. Without the
    // delete nothing would own it, and the value must then not point to it.
    if (p->RefCount() == 0) {
        delete p;
        if (out)
            out->SetInt(0);
    }
}

// Runs a path command on the path of argument 0 after reading `n` floats.
template <int Op, int N>
void f_path(E* e, intptr_t* ops, int) {
    CanvasPath* p = target_path(e, ops);
    float f[8] = {};
    if (!p || !floats(e, ops, 1, N, f))
        return e->PushInt(0);
    // Each instance compiles every case below whatever its N, so f must be long enough for the
    // largest index used, f[5] for BEZIER.
    CanvasPathCommand& c = g_path_command;
    c.op = Op;
    switch (Op) {
        case CanvasPathCommand::MOVE_TO:
        case CanvasPathCommand::LINE_TO:
        case CanvasPathCommand::CONTAINS:
            c.x = f[0];
            c.y = f[1];
            break;
        case CanvasPathCommand::BEZIER:
            c.cx1 = f[0], c.cy1 = f[1], c.cx2 = f[2], c.cy2 = f[3], c.cx3 = f[4], c.cy3 = f[5];
            break;
        case CanvasPathCommand::ARC_TO: c.tx1 = f[0], c.ty1 = f[1], c.tx2 = f[2], c.ty2 = f[3], c.tr = f[4]; break;
        case CanvasPathCommand::RECT: c.rx = f[0], c.ry = f[1], c.rw = f[2], c.rh = f[3]; break;
        default: break;
    }
    // The record is shared, so without this reset a CONTAINS that leaves result alone would answer
    // with an earlier call's result.
    c.result = 0;
    p->Execute(c);
    // The point test answers with the result of the command; the path-building commands answer 1
    // once their arguments are accepted.
    e->PushInt(Op == CanvasPathCommand::CONTAINS ? c.result : 1);
}
void f_arc(E* e, intptr_t* ops, int) {
    CanvasPath* p = target_path(e, ops);
    float f[5];
    const ScriptValue* ccw = arg(e, ops, 6);
    // The flag in argument 6 is why the arc has its own handler: f_path reads nothing but floats.
    // The flag must be present, and non-zero data becomes exactly 1.
    if (!p || !floats(e, ops, 1, 5, f) || !ccw)
        return e->PushInt(0);
    CanvasPathCommand& c = g_path_command;
    c.op = CanvasPathCommand::ARC;
    c.ax = f[0], c.ay = f[1], c.ar = f[2], c.as = f[3], c.ae = f[4];
    c.ccw = ccw->data != 0 ? 1 : 0;
    p->Execute(c);
    e->PushInt(1);
}
template <int Op>
void f_with_path(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    CanvasPath* p = path_value(e, ops, 1);
    if (!c || !p)
        return e->PushInt(0);
    // The op is the same as the one f_plain sends for the canvas's own path; the non-null pointer
    // is what tells the two apart. run clears it again.
    g_command.path = p;
    run(e, c, Op);
}
void f_fill_text(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    const char* t = text(e, ops, 1);
    float f[2];
    // The test that writes to the shared record comes last, so a call with a bad canvas, text or
    // position leaves the record as it was.
    if (!c || !t || !floats(e, ops, 2, 2, f) || !integer(e, ops, 4, &g_command.integer))
        return e->PushInt(0);
    g_command.text.assign_cstr(t);
    g_command.x = f[0];
    g_command.y = f[1];
    run(e, c, CanvasCommand::TEXT);
}
void f_hit_region(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    if (!c || !integer(e, ops, 2, &g_command.integer))
        return e->PushInt(0);
    // The path may be missing: path_value then gives null and the command still runs. f_with_path,
    // by contrast, refuses a call without a path.
    g_command.path = path_value(e, ops, 1);
    run(e, c, CanvasCommand::HIT_REGION);
}
void f_draw_image(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    const char* name = text(e, ops, 1);
    float f[2];
    // The name is checked for being a string but not looked up, so a name without an image still
    // answers 1.
    if (!c || !name || !floats(e, ops, 2, 2, f))
        return e->PushInt(0);
    g_command.text.assign_cstr(name);
    g_command.x = f[0];
    g_command.y = f[1];
    run(e, c, CanvasCommand::IMAGE);
}
void f_draw_image_scaled(E* e, intptr_t* ops, int) {
    CANVAS* c = canvas_arg(e, ops, 0);
    const char* name = text(e, ops, 1);
    float f[4];
    // Four numbers follow the name: position, then size. They go into the rectangle fields, where
    // the unscaled form uses x and y.
    if (!c || !name || !floats(e, ops, 2, 4, f))
        return e->PushInt(0);
    g_command.text.assign_cstr(name);
    g_command.rx = f[0], g_command.ry = f[1], g_command.rw = f[2], g_command.rh = f[3];
    run(e, c, CanvasCommand::IMAGE_SCALED);
}
void f_dimensions(E* e, intptr_t* ops, int) {
    const char* name = text(e, ops, 0);
    // A found record comes with a reference that this function must give back. An unknown name
    // answers a single 0, but a record without a bitmap answers two zeros.
    ResourceRecord* r = name ? resource_get_bitmap(name) : nullptr;
    if (!r)
        return e->PushInt(0);
    const PIXMAP* b = static_cast<const PIXMAP*>(r->data);
    // The answer is one result of two values, width then height, in logical units and not in
    // stored pixels.
    ScriptValue* out = e->PushNew(2);
    if (out) {
        out[0].SetInt(b ? b->logical_width() : 0);
        out[1].SetInt(b ? b->logical_height() : 0);
    }
    // The bitmap belongs to the record, so the release has to come after the last use of b. It
    // also runs when the push failed.
    resource_release(r);
}

// args counts the canvas too and must cover the highest argument the handler reads: f_arc reads
// index 6, so its row says 7.
struct Entry {
    const char* name;
    int args;
    ScriptHandler handler;
    const char* prototype;
};

using C = CanvasCommand;
using P = CanvasPathCommand;

// A new function needs just a row here: registration and the table given out by
// canvas_library_table both take their length from this array.
const Entry kFunctions[] = {
    {"canvas_save", 1, f_save, "canvas_save(c)"},
    {"canvas_restore", 1, f_restore, "canvas_restore(c)"},
    {"canvas_refresh", 1, f_refresh, "canvas_refresh(c)"},
    {"canvas_resetTransform", 1, f_reset_transform, "canvas_resetTransform(c)"},
    {"canvas_scale", 3, f_transform<0>, "canvas_scale(c, x, y)"},
    {"canvas_translate", 3, f_transform<1>, "canvas_translate(c, x, y)"},
    {"canvas_rotate", 2, f_transform<2>, "canvas_rotate(c, radians)"},
    {"canvas_setFillStyle", 2, f_style<true>, "canvas_setFillStyle(c, style)"},
    {"canvas_setStrokeStyle", 2, f_style<false>, "canvas_setStrokeStyle(c, style)"},
    {"canvas_setLineWidth", 2, f_float<C::LINE_WIDTH>, "canvas_setLineWidth(c, width)"},
    {"canvas_setLineCap", 2, f_int<C::LINE_CAP>, "canvas_setLineCap(c, cap)"},
    {"canvas_setFontSize", 2, f_int<C::FONT_SIZE>, "canvas_setFontSize(c, size)"},
    {"canvas_setTextAlign", 2, f_int<C::TEXT_ALIGN>, "canvas_setTextAlign(c, align)"},
    {"canvas_setTextBaseline", 2, f_int<C::TEXT_BASELINE>, "canvas_setTextBaseline(c, baseline)"},
    {"canvas_setShadowColor", 2, f_colour<C::SHADOW_COLOUR>, "canvas_setShadowColor(c, color)"},
    {"canvas_setShadowBlur", 2, f_float<C::SHADOW_BLUR>, "canvas_setShadowBlur(c, level)"},
    {"canvas_setShadowOffset", 3, f_shadow_offset, "canvas_setShadowOffset(c, x, y)"},
    {"canvas_createLinearGradient", 4, f_linear, "canvas_createLinearGradient(x1, y1, x2, y2)"},
    {"canvas_createRadialGradient", 6, f_radial, "canvas_createRadialGradient(x1, y1, r1, x2, y2, r2)"},
    {"canvas_gradient_addColorStop", 3, f_add_stop, "canvas_gradient_addColorStop(gradient, offset, color)"},
    {"canvas_clear", 1, f_plain<C::CLEAR>, "canvas_clear(c)"},
    {"canvas_clearRect", 5, f_rect_command<C::CLEAR_RECT>, "canvas_clearRect(c, x, y, width, height)"},
    {"canvas_fillRect", 5, f_rect_command<C::FILL_RECT>, "canvas_fillRect(c, x, y, width, height)"},
    {"canvas_strokeRect", 5, f_rect_command<C::STROKE_RECT>, "canvas_strokeRect(c, x, y, width, height)"},
    {"canvas_beginPath", 1, f_begin_path, "canvas_beginPath(c)"},
    {"canvas_createPath", 0, f_create_path, "canvas_createPath()"},
    {"canvas_closePath", 1, f_path<P::CLOSE, 0>, "canvas_closePath(c)"},
    {"canvas_moveTo", 3, f_path<P::MOVE_TO, 2>, "canvas_moveTo(c, x, y)"},
    {"canvas_lineTo", 3, f_path<P::LINE_TO, 2>, "canvas_lineTo(c, x, y)"},
    {"canvas_bezierCurveTo", 7, f_path<P::BEZIER, 6>, "canvas_bezierCurveTo(c, x1, y1, x2, y2, x3, y3)"},
    {"canvas_arcTo", 6, f_path<P::ARC_TO, 5>, "canvas_arcTo(c, x1, y1, x2, y2, r)"},
    {"canvas_arc", 7, f_arc, "canvas_arc(c, x, y, r, start, end, ccw)"},
    {"canvas_rect", 5, f_path<P::RECT, 4>, "canvas_rect(c, x, y, width, height)"},
    {"canvas_isPointInPath", 3, f_path<P::CONTAINS, 2>, "canvas_isPointInPath(c, x, y)"},
    {"canvas_stroke", 1, f_plain<C::STROKE>, "canvas_stroke(c)"},
    {"canvas_strokePath", 2, f_with_path<C::STROKE>, "canvas_strokePath(c, path)"},
    {"canvas_fill", 1, f_plain<C::FILL>, "canvas_fill(c)"},
    {"canvas_fillPath", 2, f_with_path<C::FILL>, "canvas_fillPath(c, path)"},
    {"canvas_fillText", 5, f_fill_text, "canvas_fillText(c, text, x, y, maxWidth)"},
    {"canvas_addHitRegion", 3, f_hit_region, "canvas_addHitRegion(c, path, id)"},
    {"canvas_drawImage", 4, f_draw_image, "canvas_drawImage(c, name, x, y)"},
    {"canvas_drawImageScaled", 6, f_draw_image_scaled, "canvas_drawImageScaled(c, name, x, y, w, h)"},
    {"canvas_setImageStyle", 2, f_colour<C::IMAGE_TINT>, "canvas_setImageStyle(c, style)"},
    {"image_getDimensions", 1, f_dimensions, "image_getDimensions(name)"},
};

struct Constant {
    const char* name;
    int32_t value;
};
// The alignment and baseline numbers must agree with the tests in CANVAS::DrawText, where
// alignment 1 centres and 2 aligns right, and baseline 0 raises the text by a full line and 1 by
// half.
const Constant kConstants[] = {
    {"textAlignLeft", 0},      {"textAlignCenter", 1},    {"textAlignRight", 2},
    {"textBaselineBottom", 0}, {"textBaselineMiddle", 1}, {"textBaselineTop", 2},
    {"lineCapButt", 0},        {"lineCapRound", 1},       {"lineCapSquare", 2},
};
constexpr int kConstantCount = int(sizeof kConstants / sizeof kConstants[0]);
// The engine is given pointers to these values, so they cannot be locals of the registration.
ScriptValue g_constant_values[kConstantCount];

}  // namespace

Parser_RCType* canvas_gradient_type() { return &g_gradient_type; }
Parser_RCType* canvas_path_type() { return &g_path_type; }

// The table leaves out the handlers. It is static and filled again with the same contents on each
// call, so the caller must not free it; count may be null.
const CanvasLibraryEntry* canvas_library_table(int* count) {
    static CanvasLibraryEntry table[sizeof kFunctions / sizeof kFunctions[0]];
    constexpr int n = int(sizeof kFunctions / sizeof kFunctions[0]);
    for (int i = 0; i < n; i++)
        table[i] = {kFunctions[i].name, kFunctions[i].args, kFunctions[i].prototype};
    if (count)
        *count = n;
    return table;
}

// A null engine is ignored. Registering with a second engine is possible: both then share the type
// objects and the constant values, which are just set to the same numbers again.
void canvas_register_library(ScriptEngine* engine) {
    if (!engine)
        return;
    engine->RegisterType(&g_gradient_type);
    engine->RegisterType(&g_path_type);
    for (const Entry& f : kFunctions)
        engine->AddFunction(f.name, f.args, f.handler, SYMF_VOLATILE, f.prototype, "Canvas");
    for (int i = 0; i < kConstantCount; i++) {
        g_constant_values[i].SetInt(kConstants[i].value);
        engine->AddVariable(kConstants[i].name, &g_constant_values[i], 1, SYMF_READONLY | SYMF_VOLATILE, SYMS_VALUES,
                            kConstants[i].name, "Canvas");
    }
}
