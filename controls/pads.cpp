// Pads: the touched set built each frame from the claimed pointers, one
// envelope per pad, events in pad order, and the grid helpers that Switches
// and Leds share.

#include "controls/pads.h"

#include <algorithm>
#include <new>

#include "foundation/os/threads.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Runs a grid of touch pads and holds the cell helpers it draws with. The message handler only
// claims and releases pointers and applies attributes; pointer positions are read once per frame
// in the step, which compares the touched bits with those of the frame before, drives the
// envelopes, writes x and caches a level and a light byte per pad. Drawing reads those bytes, not
// x. The rest test walks the same envelope and byte loops as the step, so a change to what the
// step does must be matched there. Storage is sized when attributes are applied, and the step does
// nothing until it exists.
ObjectClass pads_class;

// --- grid helpers ----------------------------------------------------------------

namespace {

ResourceRecord* g_name_font = nullptr;  // default font at size 10, kept for the run

ResourceRecord* name_font() {
    // Fetches again when there is no record or the record yields no font, dropping the old
    // reference first. The second fetch can fail too, so callers still test font().
    if (!g_name_font || !g_name_font->font()) {
        resource_release(g_name_font);
        g_name_font = resource_get_font(nullptr, 10, 0);
    }
    return g_name_font;
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void grid_reset_name_font() {
    resource_release(g_name_font);
    g_name_font = resource_get_font(nullptr, 10, 0);
}

// Without a font the strip is still 4 high. Layout, label wrapping, hit testing and drawing all
// take the height from here, which keeps the pads lined up with the touches.
int grid_name_line_height() {
    ResourceRecord* f = name_font();
    return (f && f->font() ? font_line_height(f->font()) : 0) + 4;
}

void grid_draw_name_line(OBJECT* o, int width) {
    int h = grid_name_line_height();
    if (g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, width, h, 0);
    ResourceRecord* f = name_font();
    if (f && f->font())
        font_draw_text_at(3, 0, f->font(), kCaptionColour, o->Name());
}

// Both edges of a cell are scaled from the full size before dividing, so neighbours share an edge
// and the remainder is spread out. With w 100 and 3 columns the edges are 0, 33, 66 and 100,
// giving widths 33, 33 and 34. column and row must not be 0. out receives left, top, width and
// height.
void grid_cell_rect(int i, int column, int row, int x, int y, int w, int h, int* out) {
    int c = i % column, r = i / column;
    int x0 = x + c * w / column, x1 = x + (c + 1) * w / column;
    int y0 = y + r * h / row, y1 = y + (r + 1) * h / row;
    out[0] = x0;
    out[1] = y0;
    out[2] = x1 - x0;
    out[3] = y1 - y0;
}

// Mixes each of the three low channels by level / 256 and keeps the top byte of off. Level 255
// therefore stops just short when a channel rises: from 0 to 255 it gives 65025 >> 8, which is
// 254. The light shift is applied after the mix, at twice the light byte.
COLOR grid_blend(COLOR off, COLOR on, int level, int light) {
    COLOR out = off & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int((off >> shift) & 0xFF), b = int((on >> shift) & 0xFF);
        int c = a + ((level * (b - a)) >> 8);
        out |= COLOR(clamp_int(c, 0, 255)) << shift;
    }
    return light ? color_brighten(out, 2 * light) : out;
}

void grid_draw_centred(WINDOW* window, const int* cell, COLOR colour, const char* text) {
    ResourceRecord* f = window_get_font(window);
    if (!text || !*text || !f || !f->font())
        return;
    TextRect r;
    r.x = cell[0];
    r.y = cell[1];
    r.w = cell[2];
    r.h = cell[3];
    font_draw_text(&r, f->font(), colour, text, 0xF0);
}

GridCells::~GridCells() { Clear(); }

// The labels were built by hand in a raw block, so their destructors are run by hand as well.
// elements must still be the count the block was built with when this is called.
void GridCells::Clear() {
    runtime_free(colours);
    colours = nullptr;
    colours_set = 0;
    if (labels) {
        for (int i = 0; i < elements; i++)
            labels[i].~GridLabel();
        runtime_free(labels);
    }
    labels = nullptr;
    labels_set = 0;
    resource_release(image_off);
    resource_release(image_on);
    image_off = image_on = nullptr;
}

// n is the new cell count while elements still holds the old one. Growing from 4 to 6 cells copies
// 4 colours and leaves two at 0; shrinking to 2 copies 2 and cuts colours_set to at most 2.
void GridCells::ApplyColours(int n) {
    if (!multicolor) {
        runtime_free(colours);
        colours = nullptr;
        colours_set = 0;
        return;
    }
    // An unchanged count keeps the block, so applying some other attribute does not lose the
    // colours.
    if (colours && n == elements)
        return;
    int32_t* fresh = static_cast<int32_t*>(runtime_alloc(size_t(n) * sizeof(int32_t)));
    if (!fresh)
        return;  // no colours until the attributes are applied again
    std::fill(fresh, fresh + n, 0);
    if (colours) {
        int keep = elements < n ? elements : n;
        std::copy(colours, colours + keep, fresh);
        runtime_free(colours);
    } else {
        colours_set = 0;
    }
    colours = fresh;
    if (colours_set > n)
        colours_set = n;
}

void GridCells::ApplyLabels(int n) {
    if (!multilabel) {
        if (labels) {
            for (int i = 0; i < elements; i++)
                labels[i].~GridLabel();
            runtime_free(labels);
        }
        labels = nullptr;
        labels_set = 0;
        return;
    }
    if (labels && n == elements)
        return;
    void* block = runtime_alloc(size_t(n) * sizeof(GridLabel));
    if (!block)
        return;
    GridLabel* fresh = static_cast<GridLabel*>(block);
    // runtime_alloc returns raw memory, so each label has to be constructed in place before a text
    // can be assigned to it.
    for (int i = 0; i < n; i++)
        new (&fresh[i]) GridLabel();
    if (labels) {
        int keep = elements < n ? elements : n;
        // Only the source texts move over. The wrapped copies depend on the cell size and are made
        // again by Wrap once the layout is known.
        for (int i = 0; i < keep; i++)
            fresh[i].text.assign(labels[i].text);
        for (int i = 0; i < elements; i++)
            labels[i].~GridLabel();
        runtime_free(labels);
    } else {
        labels_set = 0;
    }
    labels = fresh;
    if (labels_set > n)
        labels_set = n;
}

void GridCells::ApplyImages() {
    if (style > 0) {
        // Loads a bitmap only when its name differs from the one last resolved or no image is
        // held. A name that gave no image is thus tried again at the next apply.
        auto resolve = [](const dstring& name, dstring& resolved, ResourceRecord*& image) {
            if (image && name.compare(resolved) == 0)
                return;
            resource_release(image);
            image = name.empty() ? nullptr : resource_get_bitmap(name.c_str());
            resolved.assign(name);
        };
        resolve(bitmap_off, resolved_off, image_off);
        resolve(bitmap_on, resolved_on, image_on);
    } else {
        // The names are cleared along with the images, so a later change to a bitmap style finds
        // them empty unless they are set again.
        bitmap_off.clear();
        bitmap_on.clear();
        resolved_off.clear();
        resolved_on.clear();
        resource_release(image_off);
        resource_release(image_on);
        image_off = image_on = nullptr;
    }
}

void GridCells::Wrap(WINDOW* window, int cell_width, int cell_height) {
    if (!multilabel || !labels)
        return;
    ResourceRecord* f = window_get_font(window);
    for (int i = 0; i < labels_set && i < elements; i++) {
        // Wrapping edits the string in place, so it starts from the source text each time;
        // otherwise breaks made for an older cell width would stay in. Without a font the text is
        // left unwrapped.
        labels[i].wrapped.assign(labels[i].text);
        if (f && f->font())
            font_wrap_text(f->font(), &labels[i].wrapped, cell_width, cell_height);
    }
}

// Fewer colours than cells repeat in order: with 3 set, cell 4 takes colour 1.
int32_t GridCells::OffColour(int i, int32_t fallback) const {
    if (multicolor && colours && colours_set > 0)
        return colours[i % colours_set];
    return fallback;
}

void GridCells::DrawImage(bool on, int x, int y, int w, int h, COLOR colour) const {
    PIXMAP* b = kind_bitmap(on ? image_on : image_off);
    if (!b || !g_renderer.draw_bitmap_stretched || w <= 0 || h <= 0)
        return;
    int bw = b->logical_width(), bh = b->logical_height();
    if (bw <= 0 || bh <= 0)
        return;
    // Fit keeping the aspect ratio; centred on the free axis.
    int dw = w, dh = h;
    // Compares the aspect ratios by cross products, in 64 bits so that large sizes cannot
    // overflow. A 200 by 100 bitmap in a 60 by 60 cell gives 12000 > 6000, so it keeps width 60,
    // gets height 100 * 60 / 200 = 30 and is moved down by 15.
    if (int64_t(bw) * h > int64_t(bh) * w)
        dh = int(int64_t(bh) * w / bw);
    else
        dw = int(int64_t(bw) * h / bh);
    g_renderer.draw_bitmap_stretched(x + (w - dw) / 2, y + (h - dh) / 2, b, dw, dh, colour, BITMAP_LINEAR);
}

// Reads or replaces the colour list and returns 1 on success. A read lowers *count to the number
// delivered, which can be 0 with colours allocated but none set. A write always starts at cell 0
// and is refused while multicolor is off.
int GridCells::AccessColours(GridCells* c, OBJECT* o, ScriptValue* values, int* count, int get) {
    if (!values || !count)
        return 0;
    if (get) {
        if (*count <= 0 || !c->colours)
            return 0;
        int n = *count < c->colours_set ? *count : c->colours_set;
        for (int i = 0; i < n; i++)
            values[i].SetInt(c->colours[i]);
        *count = n;
        return 1;
    }
    if (*count <= 0 || !c->multicolor || !c->colours)
        return 0;
    int n = *count < c->elements ? *count : c->elements;
    for (int i = 0; i < n; i++)
        c->colours[i] = values[i].AsInt();
    // Older colours past n stay in the block but no longer count, so OffColour cycles through the
    // new ones only.
    c->colours_set = n;
    o->invalidate();
    return 1;
}

// Follows the same protocol as AccessColours. A write changes only the source texts, since the
// cell size is not known here; the caller has to wrap them again.
int GridCells::AccessLabels(GridCells* c, OBJECT* o, ScriptValue* values, int* count, int get) {
    if (!values || !count)
        return 0;
    if (get) {
        if (*count <= 0 || !c->labels)
            return 0;
        int n = *count < c->labels_set ? *count : c->labels_set;
        for (int i = 0; i < n; i++)
            values[i].SetText(c->labels[i].text.c_str());
        *count = n;
        return 1;
    }
    if (*count <= 0 || !c->multilabel || !c->labels)
        return 0;
    int n = *count < c->elements ? *count : c->elements;
    for (int i = 0; i < n; i++) {
        // A value that is not a string empties its label instead of being converted to text.
        if (values[i].type == SV_STRING)
            c->labels[i].text.assign_cstr(values[i].Text());
        else
            c->labels[i].text.clear();
    }
    c->labels_set = n;
    o->invalidate();
    return 1;
}

// --- Pads ---------------------------------------------------------------------------

namespace {

ResourceRecord* g_corner = nullptr;
const char* const kPadsImages[1] = {"object/pads_corner"};

int cell_count(const PADS* p) { return p->column * p->row; }

int name_line(const PADS* p) { return (p->label & 1) ? grid_name_line_height() : 0; }

void wrap_labels(PADS* p) {
    int usable = p->rect.height - name_line(p);
    // Uses the rounded-down cell size for all pads, so a text also fits the narrowest one: with
    // width 100 and 3 columns that is 33, though the last pad is 34 wide.
    p->cells.Wrap(p, p->rect.width / p->column, usable / p->row);
}

// Enforces at least 24 by 24 per pad plus the name line, so a 4 by 4 grid without a name needs 96
// by 96. Each side that is already large enough is kept.
void layout(PADS* p) {
    int min_w = 24 * p->column, min_h = 24 * p->row + name_line(p);
    if (p->rect.width < min_w || p->rect.height < min_h)
        window_set_size(p, p->rect.width < min_w ? min_w : p->rect.width,
                        p->rect.height < min_h ? min_h : p->rect.height, 0);
    if (p->cells.multilabel)
        wrap_labels(p);
}

bool has_storage(const PADS* p) {
    return p->x.storage && p->attack.storage && p->decay.storage && p->sustain.storage && p->release.storage &&
           p->hold.storage && p->light.storage;
}

void apply(PADS* p) {
    p->colour_in_use[0] = p->color[0];
    p->colour_in_use[1] = p->color[1];
    int n = cell_count(p);
    for (VARIABLE* v : {&p->x, &p->attack, &p->decay, &p->sustain, &p->release, &p->hold, &p->light})
        v->SetCapacity(n, 1);
    // A value for every pad from here, as the step gives it: a save before
    // the first frame must write what every save after it writes.
    p->x.SetSize(n);
    p->cells.ApplyColours(n);
    p->cells.ApplyLabels(n);
    p->cells.ApplyImages();
    window_set_transparent(p, p->cells.style > 0 ? 1 : 0);
    // Must come after ApplyColours and ApplyLabels, which use the old count to copy and destroy
    // their entries, and before layout, whose wrapping stops at elements.
    p->cells.elements = n;
    layout(p);
}

// Takes over a pointer for the step to follow; 0 leaves the message to the base class. With
// capture on, a finger sliding in from outside is swallowed without being claimed, so only a press
// that starts here plays. With capture off, entering counts like pressing.
intptr_t claim(PADS* p, int message, PointerRecord* ptr) {
    if (!kind_pointer_eligible(ptr))
        return 0;
    if (p->capture) {
        if (message == MSG_POINTER_ENTER)
            return 1;
        pointer_capture(ptr, p);
    }
    // Marks the pointer as not having reached a pad yet. The step clamps a captured pointer to the
    // grid only once this mark is gone.
    pointer_set_data(ptr, kPadsNoPad);
    kind_take_pointer(p, &p->touch, ptr);
    return 1;
}

// The parameter of one pad: read at a rotating index that wraps at the
// variable's used count.
struct Rotor {
    const VARIABLE* v;
    int k = 0;
    // With 3 values and 5 pads the indices read are 0, 1, 2, 0, 1. An empty variable counts as
    // size 1, so element 0 is read and storage must exist.
    float next() {
        int size = v->Size() > 0 ? v->Size() : 1;
        if (k >= size)
            k = 0;
        return kind_value(*v, k++);
    }
};

// The envelope parameters of every pad in index order, each variable read at
// its own rotating index.
template <class Pad>
void for_each_pad_envelope(PADS* p, int n, float now, Pad pad) {
    // One params object serves all pads, and its level is not filled in here: the callback has to
    // set it before calling an envelope function.
    EnvelopeParams params;
    params.now = now;
    Rotor attack{&p->attack}, decay{&p->decay}, sustain{&p->sustain}, release{&p->release}, hold{&p->hold};
    for (int i = 0; i < n; i++) {
        params.attack = attack.next();
        params.decay = decay.next();
        params.sustain = sustain.next();
        params.release = release.next();
        params.hold = hold.next();
        pad(i, params);
    }
}

// The level and light byte every pad's values ask for; stops early when
// `pad` answers false.
template <class Pad>
void for_each_pad_bytes(const PADS* p, int n, Pad pad) {
    Rotor light{&p->light};
    for (int i = 0; i < n; i++) {
        // Scales x from 0..1 to 0..255 and light by 64, so light 1 becomes 64 and light 2, at 128,
        // is clamped to 127. The clamps keep both values within the byte arrays they are stored
        // in.
        int level = clamp_int(int_of_float(kind_value(p->x, i) * 255.0f), 0, 255);
        int lit = clamp_int(int_of_float(light.next() * 64.0f), -128, 127);
        if (!pad(i, level, lit))
            return;
    }
}

// The pads the step shows: the grid's count within what x holds.
int shown_pads(const PADS* p) {
    int n = cell_count(p);
    return n > p->x.Capacity() ? p->x.Capacity() : n;  // the grid grew without its attributes applied
}

void fire(ObjectEvent* e, int index) {
    if (!e)
        return;
    ScriptValue arg;
    arg.SetInt(index);
    const ScriptValue* args[1] = {&arg};
    int counts[1] = {1};
    e->Fire(args, counts, 1);
}

int cells_labels(OBJECT* o, ScriptValue* v, int* n, int get) {
    PADS* p = static_cast<PADS*>(o);
    int r = GridCells::AccessLabels(&p->cells, o, v, n, get);
    // New texts have no wrapped form yet, so a successful write wraps them at once; a read changes
    // nothing.
    if (r && !get)
        wrap_labels(p);
    return r;
}

}  // namespace

PADS::PADS() = default;
PADS::~PADS() = default;

WINDOW* pads_create() { return kind_new_window<PADS>(); }

void pads_delete(WINDOW* window) { kind_delete_window(window); }

void pads_class_init() {
    // Without the corner image the class is not registered at all.
    if (!kind_fetch_images(kPadsImages, 1, &g_corner))
        return;
    grid_reset_name_font();
    ObjectClass* k = &pads_class;
    // Emptied first, so that running the init again does not add the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&PADS::label>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "column", object_attribute<&PADS::column>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "row", object_attribute<&PADS::row>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&PADS::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&PADS::capture>, 0, 1, 1, 0);
    grid_add_cell_attributes<PADS>(k, cells_labels);
    object_register_class(k, "Pads", pads_create, pads_delete, pads_message, pads_draw, pads_step);
    k->at_rest = pads_at_rest;
}

intptr_t pads_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    PADS* p = static_cast<PADS*>(window);
    PointerRecord* ptr = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            p->column = p->row = 1;
            p->color[0] = p->colour_in_use[0] = kKindSecondColour;
            p->color[1] = p->colour_in_use[1] = kKindColour;
            p->label = 0;
            p->capture = 1;
            p->touch = KindTouch{};
            // Runs before elements is set to 0 below, because it needs the old count to destroy
            // the labels.
            p->cells.Clear();
            p->cells.multicolor = p->cells.multilabel = p->cells.style = 0;
            p->cells.elements = 0;
            struct Decl {
                VARIABLE PADS::*v;
                const char* name;
                uint32_t flags;
                const char* expression;
            } const decls[] = {
                {&PADS::x, "x", VARF_PARAM, nullptr}, {&PADS::attack, "attack", 0, "0"},
                {&PADS::decay, "decay", 0, "0"},      {&PADS::sustain, "sustain", 0, "1"},
                {&PADS::release, "release", 0, "0"},  {&PADS::hold, "hold", 0, "0"},
                {&PADS::light, "light", 0, "0"},
            };
            for (const Decl& d : decls)
                if (!OBJECT::AddVariable(p, &(p->*d.v), d.name, 1, d.flags, SYMS_FLOATS))
                    return 0;
            // A second loop, so that no expression is set before all the variables exist.
            for (const Decl& d : decls)
                if (d.expression)
                    (p->*d.v).SetExpression(d.expression);
            layout(p);
            p->on_pressed = OBJECT::AddEvent(p, "onPressed", "On Pad pressed", "indices");
            p->on_released = OBJECT::AddEvent(p, "onReleased", "On Pad released", "indices");
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY:
            p->touch = KindTouch{};
            resource_release(p->cells.image_off);
            resource_release(p->cells.image_on);
            // Cleared to null so that the GridCells destructor, which also releases the images,
            // does not release them a second time.
            p->cells.image_off = p->cells.image_on = nullptr;
            break;
        case MSG_SIZE: layout(p); break;
        case MSG_SETFONT:
            if (p->cells.multilabel && p->cells.labels) {
                wrap_labels(p);
                p->invalidate();
            }
            return 1;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(p, p1);
        // Nothing to do on a move, since the step reads the positions of claimed pointers itself.
        case MSG_POINTER_MOVE: return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_ENTER: {
            intptr_t r = claim(p, message, ptr);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = kind_release_pointer(p, &p->touch, ptr, message, p->capture);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED: apply(p); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void pads_step(OBJECT* object) {
    PADS* p = static_cast<PADS*>(object);
    if (!has_storage(p))
        return;
    OBJECT::ResetEvents(p);
    const int n = shown_pads(p);
    p->x.SetSize(n);

    if (!(p->object_flags & OBJF_EXTERNAL)) {
        // One bit per pad. Two fingers on the same pad set the same bit, so the pad is released
        // only when the last of them has left it.
        uint32_t now_set[kGridMaxCells / 32] = {};
        int top = name_line(p);
        int w = p->rect.width, h = p->rect.height - top;
        for (PointerRecord* ptr = window_get_first_pointer(p); ptr && w > 0 && h > 0; ptr = pointer_get_next(ptr)) {
            if (pointer_get_user(ptr) != kClaimMark)
                continue;
            int px = pointer_get_x(ptr) - p->abs_x;
            int py = pointer_get_y(ptr) - p->abs_y - top;
            // A captured finger that has already played a pad stays on the nearest edge pad when
            // it slides out. One that went down on the name line has py below 0 and no pad yet, so
            // it is skipped instead of being pulled onto the top row.
            if (pointer_get_data(ptr) != kPadsNoPad && p->capture) {
                px = clamp_int(px, 0, w - 1);
                py = clamp_int(py, 0, h - 1);
            }
            if (px < 0 || py < 0 || px >= w || py >= h)
                continue;
            // With a 100 by 100 field, 4 columns and 2 rows, a touch at 60, 70 gives column 240 /
            // 100 = 2 and row 140 / 100 = 1, hence pad 2 + 1 * 4 = 6.
            int pad = px * p->column / w + (py * p->row / h) * p->column;
            if (pad >= n)
                continue;
            now_set[pad >> 5] |= 1u << (pad & 31);
            pointer_set_data(ptr, uintptr_t(pad));
        }

        bool changed = false;
        float* x = p->x.FloatsA();
        for_each_pad_envelope(p, n, time_seconds(), [&](int i, EnvelopeParams& params) {
            // The envelope is given the value x holds now, which may have been written from
            // outside since the last step.
            params.level = x[i];
            bool now_on = now_set[i >> 5] & (1u << (i & 31));
            bool was_on = p->previous[i >> 5] & (1u << (i & 31));
            // Only a change of the bit acts. A finger sliding from pad 1 to pad 2 within a frame
            // fires the release of 1 and then the press of 2; sliding back fires the press of 1
            // first, as events follow pad order.
            if (now_on && !was_on) {
                envelope_trigger(&p->envelopes[i], &params);
                fire(p->on_pressed, i);
            } else if (!now_on && was_on) {
                envelope_release(&p->envelopes[i], &params);
                fire(p->on_released, i);
            }
            float v = envelope_value(&p->envelopes[i], &params);
            if (v != x[i]) {
                x[i] = v;
                changed = true;
            }
        });
        // Reported once for the whole array, and not at all when no value moved.
        if (changed)
            p->x.SetChanged(1, 0, 0);
        std::copy(now_set, now_set + kGridMaxCells / 32, p->previous);
    } else {
        // While x is driven from outside no pad counts as touched, and pads held until then get no
        // release event. A finger still down when the flag is cleared is seen as a new press.
        std::fill(p->previous, p->previous + kGridMaxCells / 32, 0u);
    }

    bool redraw = false;
    // Runs in the external case too. A change in x or light too small to alter its byte causes no
    // redraw.
    for_each_pad_bytes(p, n, [&](int i, int level, int lit) {
        if (p->levels[i] != level || p->lights[i] != lit) {
            p->levels[i] = uint8_t(level);
            p->lights[i] = int8_t(lit);
            redraw = true;
        }
        return true;
    });
    if (redraw)
        p->invalidate();
}

// With no pad touched now or in the last frame, every envelope idle, held or
// sustaining at the level x shows, and the drawn bytes those of x and
// light, the step changes nothing. A value written from outside stops the
// envelopes until the next touch.
bool pads_at_rest(OBJECT* object) {
    PADS* p = static_cast<PADS*>(object);
    if (!has_storage(p))
        return true;  // the step returns at once
    const int n = shown_pads(p);
    // Events fired in the last step and touched bits left from it both need one more step, the
    // first to be reset and the second to be released.
    if (kind_events_fired(p) || !kind_sized(p->x, n) ||
        std::any_of(p->previous, p->previous + kGridMaxCells / 32, [](uint32_t bits) { return bits != 0; }))
        return false;
    bool still = true;
    if (!(p->object_flags & OBJF_EXTERNAL)) {
        // A held pointer can move to another pad without any envelope changing, so the step has to
        // keep polling.
        if (kind_holds_pointer(p))
            return false;
        const float* x = p->x.FloatsA();
        for_each_pad_envelope(p, n, time_seconds(), [&](int i, EnvelopeParams& params) {
            params.level = x[i];
            // envelope_value takes a state it can write to, so it works on a copy and asking does
            // not advance the pad's own envelope.
            EnvelopeState copy = p->envelopes[i];
            still = still && envelope_settled(&p->envelopes[i], &params) && envelope_value(&copy, &params) == x[i];
        });
    }
    for_each_pad_bytes(p, n, [&](int i, int level, int lit) {
        still = still && p->levels[i] == level && p->lights[i] == lit;
        return still;
    });
    return still;
}

void pads_draw(WINDOW* window, int width, int height) {
    PADS* p = static_cast<PADS*>(window);
    int top = 0;
    if (p->label & 1) {
        grid_draw_name_line(p, width);
        top = grid_name_line_height();
    }
    int h = height - top;
    COLOR off = color_brighten(COLOR(p->colour_in_use[0]), -10);
    COLOR on = color_brighten(COLOR(p->colour_in_use[1]), 32);
    int n = cell_count(p);
    // levels and lights are indexed below by pad, so the count is held to the grid maximum.
    if (n > kGridMaxCells)
        n = kGridMaxCells;
    PIXMAP* corner = kind_bitmap(g_corner);
    auto cell = [&](int i, int* r) { grid_cell_rect(i, p->column, p->row, 0, top, width, h, r); };
    for (int i = 0; i < n; i++) {
        int r[4];
        cell(i, r);
        bool own = p->cells.multicolor && p->cells.colours && p->cells.colours_set > 0;
        // A pad's own colour is used as given, while the shared off colour has been darkened by 10
        // above.
        COLOR pad_off = own ? COLOR(p->cells.OffColour(i, 0)) : off;
        COLOR colour = grid_blend(pad_off, on, p->levels[i], p->lights[i]);
        if (p->cells.style == GRID_STYLE_STANDARD) {
            if (corner && g_renderer.draw_bitmap_sliced && r[2] > 0 && r[3] > 0)
                g_renderer.draw_bitmap_sliced(r[0], r[1], corner, r[2], r[3], colour, 3);
        } else {
            // The on image shows for any level above 0, so a fading pad keeps it until its level
            // byte reaches 0. Only the coloured bitmap style passes the blended colour on.
            p->cells.DrawImage(p->levels[i] > 0, r[0], r[1], r[2], r[3],
                               p->cells.style == GRID_STYLE_COLORED_BITMAP ? colour : 0);
        }
    }
    p->cells.DrawTexts(p, n, (p->label & 2) != 0, kCaptionColour, kCaptionColour, cell);
}
