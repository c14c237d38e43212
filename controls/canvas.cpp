// The Canvas object: its pools and targets, the touch events and the redraw
// cycle that runs onRedraw into the offscreen target.

#include "controls/canvas.h"

#include <new>

#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

// Binds the canvas to the window system: canvas_class_init registers the callbacks, and
// canvas_message builds the pools, paths, target and events on MSG_CREATE and later turns pointer
// messages into script events. canvas_step lets the scripts draw into the target and invalidates
// the window when something is dirty, and canvas_draw then copies the target. A pointer taken by
// press carries kClaimMark as its user value, which moves and lift look for. Scripts run inside
// the events and can end the canvas, so press, lift and canvas_step check window_is_live before
// using it again.
ObjectClass canvas_class;

namespace {

// Polylines and regions are made per canvas, gradients once for the class. A failed allocation
// ends the filling early and leaves a smaller pool.
constexpr int kPoolPolylines = 128;
constexpr int kPoolRegions = 16;
constexpr int kPoolGradients = 16;

// Stays the same for every event of one pointer record and differs between
// records alive at the same time.
int32_t cursor_number(PointerRecord* p) { return int32_t(uintptr_t(p) >> 4); }

// Positions are made relative to the canvas: a pointer at (130, 75) over a canvas at (100, 50)
// reports x 30, y 25. The hit argument is 0 when no region lies there.
void fire(CANVAS* c, ObjectEvent* e, PointerRecord* p) {
    if (!e)
        return;
    int x = pointer_get_x(p) - c->abs_x, y = pointer_get_y(p) - c->abs_y;
    CanvasHitRegion* hit = c->HitTest(float(x), float(y));
    ScriptValue v[4];
    v[0].SetInt(cursor_number(p));
    v[1].SetInt(hit ? hit->id : 0);
    v[2].SetInt(x);
    v[3].SetInt(y);
    const ScriptValue* args[4] = {&v[0], &v[1], &v[2], &v[3]};
    const int counts[4] = {1, 1, 1, 1};
    e->Fire(args, counts, 4);
}

bool runtime_antialiasing(CANVAS* c) { return c->runtime && c->runtime->canvas_antialiasing; }

// Returns 0 when the pointer is refused and 1 when it is taken, or when a script ended the canvas
// on the way.
intptr_t press(CANVAS* c, PointerRecord* p) {
    // held is set only in mode 1, where it keeps a second finger out until the first is lifted;
    // mode 2 lets several pointers press at once.
    if (c->touch_mode != 2 && c->held)
        return 0;
    // Only a free pointer or one a control already holds: never one that a
    // gesture or the editor marked as its own.
    if (!kind_pointer_eligible(p))
        return 0;
    if (c->capture)
        pointer_capture(p, c);
    fire(c, c->on_cursor_down, p);
    if (!window_is_live(c))
        return 1;
    // A press also reports a move at the same place, so a script that draws only in onCursorMove
    // gets the starting point.
    fire(c, c->on_cursor_move, p);
    if (!window_is_live(c))
        return 1;
    if (c->touch_mode == 1)
        c->held = p;
    pointer_set_user(p, kClaimMark);
    return 1;
}

// A pointer without the mark was never taken by press, so its release fires nothing.
intptr_t lift(CANVAS* c, PointerRecord* p) {
    if (pointer_get_user(p) != kClaimMark)
        return 1;
    fire(c, c->on_cursor_up, p);
    if (!window_is_live(c))
        return 1;
    // The pointer is compared because a change of touch mode clears held while a finger is down,
    // and another finger may have become the holder since.
    if (c->touch_mode == 1 && c->held == p)
        c->held = nullptr;
    if (c->capture)
        pointer_release(p);
    pointer_set_user(p, 0);
    return 1;
}

}  // namespace

CANVAS::CANVAS() = default;

// After MSG_DESTROY the paths and the font are already null, so nothing is freed twice.
CANVAS::~CANVAS() {
    delete current_path;
    delete scratch_path;
    current_path = scratch_path = nullptr;
    DestroyTargets();
    resource_release(font);
    font = nullptr;
    // Hit regions and their paths go before the pool their polylines return to.
    active_regions.delete_all();
    free_regions.delete_all();
    polyline_pool.delete_all();
}

void CANVAS::invalidate() { OBJECT::invalidate(); }

// Liveness is tested first, so klass is not read from a window that is gone.
bool CANVAS::IsCanvas(WINDOW* window) { return window_is_live(window) && window->klass == &canvas_class; }

WINDOW* canvas_create() { return kind_new_window<CANVAS>(); }

void canvas_delete(WINDOW* window) { kind_delete_window(window); }

void canvas_class_init() {
    CanvasClassState& k = canvas_class_state();
    // Counting up to the limit means a repeated call only tops the shared pool up.
    while (k.gradients.count < kPoolGradients) {
        CanvasGradient* g = new (std::nothrow) CanvasGradient(&k.gradients);
        if (!g)
            break;
        k.gradients.append(g);
    }
    canvas_programs_create();
    ObjectClass* c = &canvas_class;
    // Emptied first, so that registering again does not list the attributes twice.
    c->attributes.delete_all();
    OBJECT::AddCommonAttributes(c, 1, 1, 0);
    OBJECT::AddIntAttribute(c, "capture", object_attribute<&CANVAS::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(c, "touchSupport", object_attribute<&CANVAS::touch_support>, 0, 2, 1, 0);
    OBJECT::AddIntAttribute(c, "redrawMode", object_attribute<&CANVAS::redraw_mode>, 0, 1, 1, 0);
    object_register_class(c, "Canvas", canvas_create, canvas_delete, canvas_message, canvas_draw, canvas_step);
    c->at_rest = canvas_at_rest;
}

intptr_t canvas_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    CANVAS* c = static_cast<CANVAS*>(window);
    // Meaningful only in the pointer cases; the others read p1 as create data, a rectangle or an
    // XML tag.
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            c->antialiasing = runtime_antialiasing(c) ? 1 : 0;
            c->samples = g_renderer.target_samples ? g_renderer.target_samples() : 0;
            for (int i = 0; i < kPoolPolylines; i++) {
                CanvasPolyline* pl = CanvasPolyline::Make(0, 0);
                if (!pl)
                    break;
                c->polyline_pool.append(pl);
            }
            for (int i = 0; i < kPoolRegions; i++) {
                CanvasHitRegion* r = new (std::nothrow) CanvasHitRegion();
                if (!r)
                    break;
                // A region without a path is dropped at once, so each one in free_regions has a
                // path.
                r->path = new (std::nothrow) CanvasPath(&c->polyline_pool);
                if (!r->path) {
                    delete r;
                    break;
                }
                c->free_regions.append(r);
            }
            c->current_path = new (std::nothrow) CanvasPath(&c->polyline_pool);
            c->scratch_path = new (std::nothrow) CanvasPath(&c->polyline_pool);
            c->target = nullptr;
            // Targets need at least one pixel each way: a 0 x 40 window gets 1 x 40.
            int w = c->rect.width < 1 ? 1 : c->rect.width, h = c->rect.height < 1 ? 1 : c->rect.height;
            // The result may be false: creation goes on without a target, and canvas_step tries
            // again.
            c->ResizeTargets(w, h);
            window_set_transparent(c, 1);
            c->font_size = 10;
            c->font = resource_get_font(nullptr, 10, 0);
            c->on_cursor_down = OBJECT::AddEvent(c, "onCursorDown", "On cursor down", "cursor,hit,x,y");
            c->on_cursor_move = OBJECT::AddEvent(c, "onCursorMove", "On cursor move", "cursor,hit,x,y");
            c->on_cursor_up = OBJECT::AddEvent(c, "onCursorUp", "On cursor up", "cursor,hit,x,y");
            c->on_redraw = OBJECT::AddEvent(c, "onRedraw", "On Redraw", "");
            c->capture = 1;
            c->touch_support = 1;
            c->touch_mode = 1;
            c->redraw_mode = 0;
            // Gives a canvas in redraw mode 1 its first picture.
            c->redraw_request = 1;
            c->held = nullptr;
            return OBJECT::NotifyCreated(window);
        }
        // The polyline pool is left for the destructor, because active regions still hold paths
        // that return polylines to it.
        case MSG_DESTROY:
            delete c->current_path;
            delete c->scratch_path;
            c->current_path = c->scratch_path = nullptr;
            c->DestroyTargets();
            c->SetWaiting(false);
            c->free_regions.delete_all();
            resource_release(c->font);
            c->font = nullptr;
            c->held = nullptr;
            break;
        case MSG_SIZE: {
            WindowRect* r = reinterpret_cast<WindowRect*>(p1);
            if (r) {
                // onRedraw is drawing into the target, so a resize now would replace it
                // mid-picture. The request is overwritten: 200 x 100 asked of a 300 x 150 canvas
                // stays 300 x 150.
                if (c->in_redraw) {
                    r->width = c->logical_width;
                    r->height = c->logical_height;
                } else {
                    if (r->width < 1)
                        r->width = 1;
                    if (r->height < 1)
                        r->height = 1;
                    // A size whose targets the pixel allowance cannot hold
                    // is refused: a working canvas keeps its size and
                    // picture.
                    if (!c->ResizeTargets(r->width, r->height) && c->target) {
                        r->width = c->logical_width;
                        r->height = c->logical_height;
                    }
                }
            }
            break;
        }
        case MSG_XML_READ:
            if (!OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1))
                return 0;
            // Carries the touchSupport just loaded over into touch_mode.
            canvas_message(window, NOTIFY_OBJECT_CHANGED, 0, 0, 0);
            break;
        case MSG_XML_WRITE: return kind_xml_write(c, p1);
        case NOTIFY_OBJECT_CHANGED:
            // touch_support is the attribute, touch_mode the value in force. A change frees the
            // holder's place, but a pointer already marked still reports its moves and release.
            if (c->touch_support != c->touch_mode) {
                c->touch_mode = c->touch_support;
                c->held = nullptr;
            }
            return 1;
        case MSG_HITTEST: return c->touch_mode == 1 || c->touch_mode == 2 ? 1 : -1;
        case MSG_POINTER_MOVE:
            if (p && pointer_get_user(p) == kClaimMark)
                fire(c, c->on_cursor_move, p);
            return 1;
        case MSG_POINTER_ENTER:
            // Without capture, a pointer with PF_PRIMARY that slides in counts as a press, and
            // leaving counts as a lift. With capture both are ignored and the pointer stays
            // claimed until it goes up.
            if (c->capture || !p || !(pointer_get_flags(p) & PF_PRIMARY))
                return 1;
            return press(c, p);
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK: return p ? press(c, p) : 0;
        case MSG_POINTER_LEAVE:
            if (c->capture)
                return 1;
            return p ? lift(c, p) : 1;
        case MSG_POINTER_UP: return p ? lift(c, p) : 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void canvas_draw(WINDOW* window, int, int) {
    CANVAS* c = static_cast<CANVAS*>(window);
    // Without a target nothing is painted.
    if (c->target && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(0, 0, c->target, 0, 0);
}

void canvas_step(OBJECT* object) {
    CANVAS* c = static_cast<CANVAS*>(object);
    if (!window_is_visible(c))
        return;
    // The native window belongs to the topmost parent, and it must be current before targets are
    // made or drawn into.
    WINDOW* top = c;
    while (WINDOW* up = window_get_parent(top))
        top = up;
    if (!native_window_make_current(top->native))
        return;
    // A canvas whose pixels did not fit waits without targets, and takes
    // them at the first frame the allowance has room for them.
    if (!c->target && !c->ResizeTargets(c->rect.width, c->rect.height))
        return;
    if (c->redraw_mode == 0 || c->redraw_request) {
        bool aa = runtime_antialiasing(c);
        // The setting can change while the canvas lives, and the targets are remade to match. If
        // they no longer fit, the canvas is left without any and later steps retry.
        if (bool(c->antialiasing) != aa) {
            c->antialiasing = aa ? 1 : 0;
            c->DestroyTargets();
            if (!c->ResizeTargets(c->rect.width, c->rect.height))
                return;
        }
        if (c->antialiasing && g_renderer.target_begin_ms)
            g_renderer.target_begin_ms(c->target, c->samples);
        else if (g_renderer.target_begin)
            g_renderer.target_begin(c->target);
        // Each redraw starts from an empty path and a reset bottom state, so saves left open by
        // the last onRedraw do not carry over.
        if (c->current_path)
            c->current_path->Clear();
        c->depth = 0;
        c->states[0].Reset();
        const float identity[6] = {1, 0, 0, 0, 1, 0};
        if (g_renderer.set_transform)
            g_renderer.set_transform(identity);
        // While this is set, MSG_SIZE holds the canvas at its present size.
        c->in_redraw = 1;
        if (c->on_redraw)
            c->on_redraw->Fire(nullptr, nullptr, 0);
        if (!window_is_live(c))
            return;
        c->in_redraw = 0;
        // Drops saves the script left open. Only the transform is reset here; colours and other
        // settings last until the next redraw.
        c->depth = 0;
        c->states[0].transform = Matrix3::Identity();
        if (g_renderer.set_transform)
            g_renderer.set_transform(identity);
        if (c->antialiasing && g_renderer.target_end_ms)
            g_renderer.target_end_ms(c->target, 1);
        else if (g_renderer.target_end)
            g_renderer.target_end(c->target);
    }
    // Tested outside the redraw branch, so a dirty mark set without a redraw also reaches the
    // screen.
    if (c->dirty) {
        window_invalidate(c);
        c->dirty = 0;
    }
    // Mode 0 leaves the request standing, so a canvas switched from mode 0 to 1 with one pending
    // still redraws once before it rests.
    if (c->redraw_mode == 1)
        c->redraw_request = 0;
    OBJECT::ResetEvents(c);
}

// Redraw mode 0 runs onRedraw every frame, an animation; mode 1 rests once
// the requested redraw is drawn and shown.
bool canvas_at_rest(OBJECT* object) {
    CANVAS* c = static_cast<CANVAS*>(object);
    if (!c->target || !window_is_visible(c))
        return true;  // the step returns at once
    // Fired events count as unfinished work because canvas_step is what resets them.
    return c->redraw_mode != 0 && !c->redraw_request && !c->dirty && !kind_events_fired(c);
}
