// The parts every control kind shares: pointer claim and release, skin
// lookups, publishing, the grid and the caption.

#include "controls/kind.h"

#include "controls/physics.h"
#include "foundation/mathtab.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "toolkit/window.h"

// --- pointers --------------------------------------------------------------------

bool kind_pointer_eligible(PointerRecord* p) {
    // A pointer that carries another user mark, such as the gesture tracker's, is refused. One
    // with the claim mark still passes, and that mark is the same for every kind, so it does not
    // tell which control holds the pointer.
    if (!pointer_is_live(p))
        return false;
    uintptr_t user = pointer_get_user(p);
    return (user == 0 || user == kClaimMark) && (pointer_get_flags(p) & PF_PRIMARY);
}

// Counts without checking for an earlier claim, so call it once per pointer; a second call would
// need a second drop before the touched flag clears.
void kind_take_pointer(OBJECT* o, KindTouch* touch, PointerRecord* p) {
    pointer_set_user(p, kClaimMark);
    touch->count++;
    o->object_flags |= OBJF_TOUCHED;
    o->object_flags &= ~OBJF_EXTERNAL;
}

void kind_drop_pointer(OBJECT* o, KindTouch* touch, PointerRecord* p) {
    touch->count--;
    // The touched flag stays set while other fingers remain, and the count never rests below zero.
    if (touch->count <= 0) {
        touch->count = 0;
        o->object_flags &= ~OBJF_TOUCHED;
    }
    // The newest finger is forgotten, not replaced by an older one.
    if (touch->newest == p)
        touch->newest = nullptr;
    pointer_release(p);
    pointer_set_user(p, 0);
}

// Returns 1 when the message concerned a claimed pointer and 0 when the caller should treat it as
// not its own.
intptr_t kind_release_pointer(OBJECT* o, KindTouch* touch, PointerRecord* p, int message, int capture) {
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return 0;
    // With capture on, leaving the window does not end the claim, so a drag can continue outside
    // it.
    if (capture && message == MSG_POINTER_LEAVE)
        return 1;
    kind_drop_pointer(o, touch, p);
    return 1;
}

// --- skins -------------------------------------------------------------------------

bool kind_fetch_images(const char* const* names, int count, ResourceRecord** records) {
    // Old records are released first, so on entry each slot must be null or hold a record owned by
    // the caller.
    for (int i = 0; i < count; i++) {
        resource_release(records[i]);
        records[i] = nullptr;
    }
    for (int i = 0; i < count; i++) {
        ResourceRecord* r = resource_get_bitmap(names[i]);
        if (!r || !r->bitmap()) {
            resource_release(r);
            // All or nothing: if the third of three images fails, the first two are given back and
            // every slot is null again.
            for (int k = 0; k < i; k++) {
                resource_release(records[k]);
                records[k] = nullptr;
            }
            return false;
        }
        records[i] = r;
    }
    return true;
}

PIXMAP* kind_bitmap(ResourceRecord* r) { return r ? r->bitmap() : nullptr; }

int kind_logical_width(ResourceRecord* r) {
    PIXMAP* b = kind_bitmap(r);
    return b ? b->logical_width() : 0;
}

int kind_logical_height(ResourceRecord* r) {
    PIXMAP* b = kind_bitmap(r);
    return b ? b->logical_height() : 0;
}

// --- values ---------------------------------------------------------------------------

bool kind_holds_pointer(WINDOW* window) {
    for (PointerRecord* p = window_get_first_pointer(window); p; p = pointer_get_next(p))
        if (pointer_get_user(p) == kClaimMark)
            return true;
    return false;
}

bool kind_sized(const VARIABLE& v, int n) {
    // Tells whether the variable already has the size that a request for `n` would give after
    // limiting. With a capacity of 8, a request for 12 matches size 8 and a request for 0 matches
    // size 1.
    const int capacity = v.Capacity();
    n = n < 1 ? 1 : n;
    return (n > capacity ? capacity : n) == v.Size();
}

bool kind_events_fired(const OBJECT* object) {
    for (const ObjectEvent* e = object->events.first; e; e = e->next)
        if (e->fired)
            return true;
    return false;
}

float kind_value(const VARIABLE& v, int index) {
    // A missing output or an index out of range reads as 0, which callers cannot tell from a real
    // 0.
    if (!v.storage || index < 0 || index >= v.Capacity())
        return 0.0f;
    return v.ValueStorage() ? v.ValuesA()[index].AsFloat() : v.FloatsA()[index];
}

bool kind_publish(VARIABLE& v, int index, float value) {
    if (!v.storage || v.ValueStorage() || index < 0 || index >= v.Capacity())
        return false;
    float* a = v.FloatsA();
    // An equal value is not marked changed, so publishing the same value on every step causes no
    // new output. NaN never equals itself and therefore counts as a change each time.
    if (a[index] == value)
        return false;
    v.SetChanged(1, 0, 0);
    a[index] = value;
    return true;
}

// Gives the answer kind_publish would return, without writing; the two sets of conditions must
// stay the same.
bool kind_would_publish(const VARIABLE& v, int index, float value) {
    return v.storage && !v.ValueStorage() && index >= 0 && index < v.Capacity() && v.FloatsA()[index] != value;
}

// `steps` counts the positions, both ends included. With 5 steps, 0.3 becomes 1.2, rounds to 1 and
// returns as 1/4 = 0.25; with one step or fewer the value passes unchanged.
float kind_quantise(float value, int steps) {
    if (steps <= 1)
        return value;
    float k = round_float(float(steps - 1) * value);
    return k * reciprocal_lookup(steps - 1);
}

float kind_clamp01(float v) {
    // Written as a negated test so that NaN also ends up as 0.
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// --- caption --------------------------------------------------------------------------

void kind_caption_text(OBJECT* o, const CaptionSettings& c, const VARIABLE& value, string& out) {
    cstring<64> text;
    if (c.label)
        text.append_cstr(o->Name());
    // The values follow the name on a new line, in braces when there is more than one, and the
    // unit comes after the closing brace.
    if (c.value) {
        if (c.label)
            text.append_cstr("\n");
        dstring values;
        if (value.storage)
            value.symbol.ToText(values, c.precision);
        if (value.Size() > 1)
            text.append_cstr("{");
        text.append_cstr(values.c_str());
        if (value.Size() > 1)
            text.append_cstr("}");
        text.append_cstr(c.unit ? c.unit : "");
    }
    out.assign_cstr(text.c_str());
}

int kind_caption_height(WINDOW* window, const CaptionSettings& c) {
    // Counts the same lines that kind_caption_text writes. Two lines of 14 pixels give 30; with
    // neither part shown the band is 0, without the 2 extra pixels.
    int lines = (c.label ? 1 : 0) + (c.value ? 1 : 0);
    if (!lines)
        return 0;
    ResourceRecord* font = window_get_font(window);
    int line = font && font->font() ? font_line_height(font->font()) : 0;
    return lines * line + 2;
}

void kind_caption_draw(WINDOW* window, const char* text) {
    if (!text || !*text)
        return;
    ResourceRecord* font = window_get_font(window);
    if (font && font->font())
        font_draw_text_at(3, 0, font->font(), kCaptionColour, text);
}

// --- starting a surface -----------------------------------------------------------

int controls_start_runtime(DeviceRuntime* runtime, WINDOW* root, int width, int height, uint32_t budget_limit) {
    if (!runtime)
        return 0;
    // Must precede Start, which runs the class inits registered here.
    controls_install();
    return runtime->Start(root, width, height, budget_limit);
}

void kind_delete_window(WINDOW* window) {
    if (!window_is_live(window))
        return;
    // Members are freed while the object is still constructed. The destructor is then called by
    // hand because the memory goes back through the runtime, not through delete.
    window_free_members(window);
    window->~WINDOW();
    runtime_free_window(window);
}

bool kind_xml_read(WINDOW* window, intptr_t p1) {
    if (!OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1))
        return false;
    // Lets the kind derive its state from the attributes just loaded; an image, for example, looks
    // up its bitmap on this message.
    window_send_message(window, NOTIFY_OBJECT_CHANGED);
    return true;
}

intptr_t kind_xml_write(OBJECT* object, intptr_t p1) {
    if (!p1)
        return 0;
    OBJECT::SaveCommon(object, *reinterpret_cast<string*>(p1));
    return 1;
}

int kind_access_colours(OBJECT* object, bool multicolor, int32_t* colours, int32_t& stored, int limit,
                        ScriptValue* values, int* count, int get) {
    if (!values || !count || !multicolor)
        return 0;
    if (get) {
        // On reading, `count` comes in as the room in `values` and goes out as the number filled:
        // 3 stored colours with room for 8 give 3.
        int n = stored < *count ? stored : *count;
        for (int i = 0; i < n; i++)
            values[i].SetInt(colours[i]);
        *count = n;
        return 1;
    }
    // On writing, entries beyond `limit` are ignored, and colours past the new stored count keep
    // their old contents.
    int n = *count < limit ? *count : limit;
    for (int i = 0; i < n; i++)
        colours[i] = values[i].AsInt();
    stored = n;
    object->invalidate();
    return 1;
}
