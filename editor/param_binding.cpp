/*
 * Ties a control to a value of an owner window and turns a change of that value into do and undo
 * texts. The bind functions go through attach, which keeps a tagged block as a window property and
 * puts bound_proc in front of the control's procedure; that procedure frees the block on
 * MSG_DESTROY. The writers that take a binding get the new value from the caller and read the old
 * one through the bound pointer. They store nothing, so the pointer must still lead to the old
 * value when they run.
 */
#include "editor/param_binding.h"

#include <cstdio>
#include <new>

#include "editor/document.h"
#include "foundation/alloc.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kBindingTag = make_tag("PARM");
constexpr const char* kProperty = "PARAM";

// Chained in front of the bound control's procedure: frees the binding
// when the control goes.
intptr_t bound_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    ParamBinding* b = param_binding_of(window);
    // Read before the block is freed, as the destroy message still has to reach the earlier
    // procedure.
    WindowProc previous = b ? b->previous : nullptr;
    if (message == MSG_DESTROY && b) {
        // Cleared before the free, so that a lookup later in the destruction finds no binding
        // instead of a freed block.
        window_set_property(window, kProperty, 0);
        mem_delete(b, kBindingTag);
    }
    if (previous)
        return previous(window, message, p1, p2, p3);
    return window_call_class_proc(window, message, p1, p2, p3);
}

// The control's binding, made or reset to its defaults (the chain kept).
ParamBinding* attach(WINDOW* control, const char* name, WINDOW* owner, int32_t type, void* value) {
    if (!window_is_live(control))
        return nullptr;
    ParamBinding* b = param_binding_of(control);
    if (b) {
        // A rebind drops the old tag, range and union members but must keep the chain: bound_proc
        // is already installed, and without this pointer the control's own procedure would be
        // skipped.
        WindowProc previous = b->previous;
        *b = ParamBinding{};
        b->previous = previous;
    } else {
        b = mem_new<ParamBinding>(kBindingTag);
        if (!b)
            return nullptr;
        // A block that is not held by the property would never be found again to be freed, so it
        // goes at once and the control stays unchained.
        if (!window_set_property(control, kProperty, reinterpret_cast<uintptr_t>(b))) {
            mem_delete(b, kBindingTag);
            return nullptr;
        }
        WindowProc current = window_get_proc(control);
        // Recording bound_proc as its own predecessor would make it call itself without end; null
        // sends messages to the class procedure instead.
        b->previous = current == bound_proc ? nullptr : current;
        window_set_proc(control, bound_proc);
    }
    b->name.assign_cstr(name ? name : "");
    b->owner = owner;
    b->type = type;
    // Only the address is kept, so the value must stay in place as long as the binding is used.
    b->value = value;
    return b;
}

const char* class_of(WINDOW* w) { return w->klass ? w->klass->text.c_str() : ""; }

// Leaves the tag unfinished so that the caller can add attributes before close_element ends it.
// The count put in `lines` must reach that call, which closes the path opened here.
void open_element(WINDOW* owner, string& out, int* lines) {
    *lines = editor_open_path(owner->owner, out);
    out.append_format("<WINDOW class=\"%s\" text=\"", class_of(owner));
    editor_append_escaped(out, window_get_text(owner)->c_str());
    out.append_char('"');
    if (owner->id)
        out.append_format(" id=\"%u\"", owner->id);
}

void close_element(WINDOW* owner, const char* name, const char* value, string& out, int lines) {
    out.append_format(" %s=\"", name);
    editor_append_escaped(out, value);
    out.append_cstr("\"/>\n");
    editor_close_path(out, lines);
    (void)owner;
}

// The type is not checked here: the caller must pick the writer that fits it, since each casts
// `value` to its own type.
bool writable(ParamBinding* b) { return b && window_is_live(b->owner) && b->value && b->count > 0; }

}  // namespace

ParamBinding* param_binding_of(WINDOW* window) {
    if (!window_is_live(window))
        return nullptr;
    auto* b = reinterpret_cast<ParamBinding*>(window_get_property(window, kProperty));
    // A property of this name that is not a block with our tag counts as no binding.
    return mem_is_tagged(b, kBindingTag) ? b : nullptr;
}

uint32_t param_binding_tag(WINDOW* window) {
    ParamBinding* b = param_binding_of(window);
    return b ? b->tag : 0;
}

void* param_binding_value(WINDOW* window) {
    ParamBinding* b = param_binding_of(window);
    return b ? b->value : nullptr;
}

ParamBinding* bind_param_text(WINDOW* control, const char* name, string* value, WINDOW* owner) {
    return attach(control, name, owner, PARAM_TEXT, value);
}

ParamBinding* bind_param_int(WINDOW* control, const char* name, int32_t* value, int32_t minimum, int32_t maximum,
                             WINDOW* owner, int32_t index, int32_t count) {
    ParamBinding* b = attach(control, name, owner, PARAM_INT, value);
    if (b) {
        // The range is only stored; write_attr_int does not clamp to it.
        b->minimum = minimum;
        b->maximum = maximum;
        b->index = index;
        b->count = count;
    }
    return b;
}

ParamBinding* bind_param_float(WINDOW* control, const char* name, float* value, float minimum, float maximum,
                               WINDOW* owner, int32_t index, int32_t count) {
    ParamBinding* b = attach(control, name, owner, PARAM_FLOAT, value);
    if (b) {
        b->minimum_f = minimum;
        b->maximum_f = maximum;
        b->index = index;
        b->count = count;
    }
    return b;
}

ParamBinding* bind_param_choice(WINDOW* control, const char* name, uint32_t* value, uint32_t mask, WINDOW* owner) {
    ParamBinding* b = attach(control, name, owner, PARAM_BITS, value);
    // The mask shares its storage with `preview` and `callback`, so only the member that fits the
    // type may be read.
    if (b)
        b->mask = mask;
    return b;
}

ParamBinding* bind_param_colour(WINDOW* control, const char* name, int32_t* value, int32_t* preview, int32_t index,
                                int32_t count, WINDOW* owner) {
    ParamBinding* b = attach(control, name, owner, PARAM_COLOUR, value);
    if (b) {
        b->preview = preview;
        b->index = index;
        b->count = count;
    }
    return b;
}

ParamBinding* bind_param_custom(WINDOW* control, const char* name, void* data, uint32_t tag, ParamCallback callback,
                                WINDOW* owner) {
    ParamBinding* b = attach(control, name, owner, PARAM_CUSTOM, data);
    if (b) {
        b->tag = tag;
        b->callback = callback;
    }
    return b;
}

// Appends to both texts without clearing them. For an attribute gap going from 3 to 5 on an owner
// 100 wide and 40 high, the do element ends in gap="5" and the undo element, with_size set, in
// width="100" height="40" gap="3".
void write_attr_pair(WINDOW* owner, const char* name, const char* value, const char* current, bool with_size,
                     string& do_text, string& undo_text) {
    if (!window_is_live(owner) || !name)
        return;
    int lines = 0;
    open_element(owner, do_text, &lines);
    close_element(owner, name, value ? value : "", do_text, lines);
    open_element(owner, undo_text, &lines);
    if (with_size)
        undo_text.append_format(" width=\"%d\" height=\"%d\"", owner->rect.width, owner->rect.height);
    close_element(owner, name, current ? current : "", undo_text, lines);
}

void write_attr_word(WINDOW* owner, const char* name, uint32_t value, uint32_t current, bool with_size, string& do_text,
                     string& undo_text) {
    // The largest 32-bit value has ten digits, so 16 bytes hold it with its terminator.
    char now[16], was[16];
    std::snprintf(now, sizeof now, "%u", value);
    std::snprintf(was, sizeof was, "%u", current);
    write_attr_pair(owner, name, now, was, with_size, do_text, undo_text);
}

void write_attr_text(ParamBinding* b, const char* text, string& do_text, string& undo_text) {
    if (!writable(b))
        return;
    write_attr_pair(b->owner, b->name.c_str(), text, static_cast<string*>(b->value)->c_str(), false, do_text,
                    undo_text);
}

void write_attr_int(ParamBinding* b, const int32_t* values, string& do_text, string& undo_text) {
    if (!writable(b) || !values)
        return;
    const int32_t* current = static_cast<const int32_t*>(b->value);
    dstring now, was;
    // The whole array is written even when one element changed, so `values` must also hold the
    // unchanged ones. Elements 1, 2 and 3 give "1,2,3".
    for (int i = 0; i < b->count; i++) {
        now.append_format(i ? ",%d" : "%d", values[i]);
        was.append_format(i ? ",%d" : "%d", current[i]);
    }
    write_attr_pair(b->owner, b->name.c_str(), now.c_str(), was.c_str(), true, do_text, undo_text);
}

void write_attr_float(ParamBinding* b, const float* values, string& do_text, string& undo_text) {
    if (!writable(b) || !values)
        return;
    const float* current = static_cast<const float*>(b->value);
    dstring now, was;
    for (int i = 0; i < b->count; i++) {
        // Six decimals are written: 0.5 becomes "0.500000", and a change smaller than that can
        // give equal do and undo values.
        now.append_format(i ? ",%f" : "%f", double(values[i]));
        was.append_format(i ? ",%f" : "%f", double(current[i]));
    }
    write_attr_pair(b->owner, b->name.c_str(), now.c_str(), was.c_str(), true, do_text, undo_text);
}

void write_attr_unsigned(ParamBinding* b, bool set, string& do_text, string& undo_text) {
    if (!writable(b))
        return;
    uint32_t current = *static_cast<const uint32_t*>(b->value);
    // Bits outside the mask keep their state: with current 5 and mask 2, setting gives 7; with
    // mask 4, clearing gives 1.
    uint32_t next = set ? current | b->mask : current & ~b->mask;
    write_attr_word(b->owner, b->name.c_str(), next, current, true, do_text, undo_text);
}
