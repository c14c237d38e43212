#pragma once
// Parameter bindings: what a control on a property page edits. Each bound
// control carries one ParamBinding as its property "PARAM"; the page's
// procedure (property_pane_proc) reads it to turn a change of the control
// into the do and undo texts of an "Edit Property" command. The binding is
// freed with its control.
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct WINDOW;
struct ParamBinding;

enum : int32_t {
    PARAM_TEXT = 0,    // value: string
    PARAM_INT = 1,     // value: int32_t[count]
    PARAM_FLOAT = 2,   // value: float[count]
    PARAM_BITS = 3,    // value: uint32_t; extra: the mask
    PARAM_COLOUR = 4,  // value: int32_t[count] (colour words); extra: the preview copy the control shows
    PARAM_CUSTOM = 6,  // value: the callback's data; extra: the callback
};

// A custom binding's callback: the page, the message and its parameters as
// the page received them (p1 is the control id). Non-zero when it wrote into
// the do (and undo) text.
using ParamCallback = int (*)(ParamBinding* binding, WINDOW* page, int message, uint32_t control_id, intptr_t p2,
                              intptr_t p3, string& do_text, string& undo_text);

struct ParamBinding {
    cstring<32> name;  // the attribute written; empty for the font-size and alignment controls
    WINDOW* owner = nullptr;
    int32_t type = PARAM_TEXT;
    uint32_t tag = 0;       // free for the page (for example 'exp ' on an expression field)
    void* value = nullptr;  // the attribute's current value
    union {
        uintptr_t extra = 0;
        uint32_t mask;           // PARAM_BITS
        int32_t* preview;        // PARAM_COLOUR
        ParamCallback callback;  // PARAM_CUSTOM
    };
    int32_t count = 1;
    int32_t index = 0;
    union {
        int32_t minimum = 0;
        float minimum_f;  // PARAM_FLOAT
    };
    union {
        int32_t maximum = 0;
        float maximum_f;  // PARAM_FLOAT
    };
    // The control's procedure before the binding was attached.
    intptr_t (*previous)(WINDOW*, int, intptr_t, intptr_t, intptr_t) = nullptr;
};

// The constructors attach a binding to the control (replacing one it had);
// each returns it, or null for a missing control or when no block is had.
ParamBinding* bind_param_text(WINDOW* control, const char* name, string* value, WINDOW* owner);
ParamBinding* bind_param_int(WINDOW* control, const char* name, int32_t* value, int32_t minimum, int32_t maximum,
                             WINDOW* owner, int32_t index = 0, int32_t count = 1);
ParamBinding* bind_param_float(WINDOW* control, const char* name, float* value, float minimum, float maximum,
                               WINDOW* owner, int32_t index = 0, int32_t count = 1);
ParamBinding* bind_param_choice(WINDOW* control, const char* name, uint32_t* value, uint32_t mask, WINDOW* owner);
ParamBinding* bind_param_colour(WINDOW* control, const char* name, int32_t* value, int32_t* preview, int32_t index,
                                int32_t count, WINDOW* owner);
ParamBinding* bind_param_custom(WINDOW* control, const char* name, void* data, uint32_t tag, ParamCallback callback,
                                WINDOW* owner);

// The "PARAM" binding of a window, or null.
ParamBinding* param_binding_of(WINDOW* window);
// Its tag (0 without a binding) and its value pointer (null without one).
uint32_t param_binding_tag(WINDOW* window);
void* param_binding_value(WINDOW* window);

// The do and undo texts of one binding's change, appended: the owner's path
// and a self-closing WINDOW element carrying `name="value"`; the undo
// element holds the current value (the int, float and unsigned forms also
// the owner's width and height, which an attribute may change).
// Text: quotes and backslashes escaped.
void write_attr_text(ParamBinding* binding, const char* text, string& do_text, string& undo_text);
// `values`: the count new elements ("%d", comma-separated); colours too.
void write_attr_int(ParamBinding* binding, const int32_t* values, string& do_text, string& undo_text);
void write_attr_float(ParamBinding* binding, const float* values, string& do_text, string& undo_text);
// The current word with the binding's mask bits set or cleared ("%u").
void write_attr_unsigned(ParamBinding* binding, bool set, string& do_text, string& undo_text);
// The general form the four use: `name` on `owner` going from `current` to
// `value` (both escaped here); with_size puts the owner's width and height
// into the undo element.
void write_attr_pair(WINDOW* owner, const char* name, const char* value, const char* current, bool with_size,
                     string& do_text, string& undo_text);
// The same for a flag word, written "%u".
void write_attr_word(WINDOW* owner, const char* name, uint32_t value, uint32_t current, bool with_size, string& do_text,
                     string& undo_text);
