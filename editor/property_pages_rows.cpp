// What the page rows share: expression rows and their live colouring, the
// project-image COMBOs, the help lines, and the custom bindings that write
// a window's state or an image name.

#include <cstring>

#include "editor/item_edits.h"
#include "editor/param_binding.h"
#include "editor/property_pages.h"
#include "editor/script_colours.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "script/code.h"
#include "script/symbol.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/window.h"

namespace {

// Builds and serves the page controls that carry more than a plain value. An expression EDIT keeps
// its VARIABLE in its binding: add_expression_row creates and binds it, refresh_expression_edit
// reloads it and expression_row_changed answers typing, each colouring the text through
// expression_text_colour, which compiles it in the scope of the variable's object. The change
// callbacks pass new and old values on as a pair of do and undo texts and return 1, or return 0
// when there is nothing to write. Hints come from a constant table searched by control id.
constexpr uint32_t kExpressionTag = make_tag("exp ");

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text ? text : "", x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// The help lines: the hint a control takes for each of its choices (a
// COMBO's item key, a CHECKBOX's state); a null entry keeps the hint.
struct HelpLine {
    uint32_t id;
    // Indexed by the choice itself, 0 to 3. Entries left out of an initialiser are null: "beha"
    // lists two hints, so choices 2 and 3 have none.
    const char* hints[4];
};
constexpr HelpLine kHelpLines[] = {
    {make_tag("qcap"),
     {"Off : Cursors are lost after leaving the object", "On : Cursors control the object until raised"}},
    {make_tag("qcur"),
     {"Skip new cursors", "Average position of cursors", "Forget old cursors", "Ignore cursors outside of fader cap"}},
    {make_tag("qcum"),
     {"Skip new cursors", "Average position of cursors", "New cursor takes control of oldest ball",
      "New cursor takes control of closest ball"}},
    {make_tag("qphn"),
     {"New cursor spawns new ball", "New cursor takes control of oldest ball",
      "New cursor takes control of closest ball"}},
    {make_tag("qphy"), {"Instant jump to new value", "Interpolate towards new value", "Oscillate around cursors"}},
    {make_tag("mode"),
     {"Knob controlled by vertical coordinates of cursors", "Knob controlled by polar coordinates of cursors"}},
    {make_tag("beha"), {"Button behaves as a Switch", "Button behaves as a Pad"}},
    {make_tag("cdis"),
     {"Emulate control surface LCD screen", "Display timecode", "Display current control surface assignement mode"}},
};

// The choice a control shows: the current item's key or the check state.
bool current_choice(WINDOW* control, intptr_t* choice) {
    if (checkbox_of(control)) {
        *choice = checkbox_is_checked(control);
        return true;
    }
    if (combo_of(control)) {
        ComboItem* item = combo_get_selected_item(control);
        // A COMBO with nothing selected reports no choice, so update_help_line leaves its hint
        // alone.
        if (!item)
            return false;
        *choice = combo_item_get_key(item);
        return true;
    }
    return false;
}

}  // namespace

// --- expression rows --------------------------------------------------------------------

uint32_t expression_text_colour(VARIABLE* variable, const char* text) {
    OBJECT* o = variable ? variable->object : nullptr;
    DeviceRuntime* rt = o ? o->runtime : nullptr;
    // Empty text is not compiled: it gets the plain colour rather than the invalid one.
    if (!rt || !text || !*text)
        return 0;
    runtime_parse_prototype(rt, variable->name.c_str());
    ScriptCode code;
    bool compiles = rt->CompileExpression(&o->scope, &code, text, nullptr);
    // Constness is asked only of code that compiled, and before Clear empties it; the code itself
    // is not kept.
    bool constant = compiles && code.IsConstant();
    code.Clear();
    return expression_colour(compiles, constant);
}

int add_expression_row(const char* label, WINDOW* page, int x, int y, VARIABLE* variable, uint32_t id, int checked,
                       uint32_t edit_id, uint32_t* value_ref, uint32_t bit, const char* hint) {
    if (!variable || !window_is_live(page))
        return 0;
    ResourceRecord* font = window_get_font(page);
    // The line height sets the whole row. With the fallback of 13 the controls are 18 high and the
    // row returns y + 19, leaving one pixel before the next row.
    int a = font && font->font() ? font_line_height(font->font()) : 13;
    OBJECT* o = variable->object;
    // Without an edit id the EDIT takes `id` and the label `id - 1`, so both must be free on the
    // page. With one, `id` goes to the CHECKBOX instead.
    uint32_t field_id = id;
    if (!edit_id) {
        make("STATIC", label, x, y, 70, a + 5, 0, page, id - 1);
    } else {
        WINDOW* c = make("CHECKBOX", label, x, y, 70, a + 5, 0, page, id);
        checkbox_set_checked(c, checked);
        if (value_ref)
            bind_param_choice(c, "value", value_ref, bit, o);
        field_id = edit_id;
    }
    // With LAYOUT_HSTRETCH the 5 is the gap to the page's right edge, not a width.
    WINDOW* e = make("EDIT", variable->expression.c_str(), x + 70, y, 5, a + 5, LAYOUT_HSTRETCH, page, field_id);
    if (e) {
        edit_set_max_length(e, variable->expression.MaxLength());
        edit_set_style(e, EDIT_NOTIFY_CHANGE);
        if (hint)
            window_set_hint(e, hint);
        window_set_text_colour(e, expression_text_colour(variable, variable->expression.c_str()));
        // The binding holds the VARIABLE pointer itself, which the callback and the refresh cast
        // back, so the variable has to outlive the binding.
        bind_param_custom(e, "name", variable, kExpressionTag, expression_row_changed, o);
    }
    return y + a + 6;
}

void refresh_expression_edit(WINDOW* edit) {
    ParamBinding* b = param_binding_of(edit);
    // Comparing the callback is what makes the cast below valid: other custom bindings keep
    // something else in `value`, such as the bare bit of window_state_toggled.
    if (!b || b->type != PARAM_CUSTOM || b->callback != expression_row_changed || !b->value)
        return;
    VARIABLE* v = static_cast<VARIABLE*>(b->value);
    window_set_text(edit, v->expression);
    window_set_text_colour(edit, expression_text_colour(v, v->expression.c_str()));
}

int expression_row_changed(ParamBinding* binding, WINDOW* page, int message, uint32_t id, intptr_t p2, intptr_t p3,
                           string& do_text, string& undo_text) {
    if (message != NOTIFY_EDIT_CHANGE || !binding || !binding->value || !p2)
        return 0;
    VARIABLE* v = static_cast<VARIABLE*>(binding->value);
    dstring text;
    text_strip_blanks(text, reinterpret_cast<const string*>(p2)->c_str());
    // A non-zero p3 commits the text as a command, whether or not it compiles. With p3 zero the
    // text is only recoloured, and the result tells whether it is valid.
    if (p3) {
        make_variable_expression_command(do_text, undo_text, v, text.c_str());
        return 1;
    }
    uint32_t colour = expression_text_colour(v, text.c_str());
    window_set_text_colour(window_get_child(page, id), colour);
    return colour != script_colours().colour[SC_INVALID];
}

// --- images -------------------------------------------------------------------------------

void fill_bitmap_combo(DeviceRuntime* runtime, const char* current, WINDOW* combo) {
    // Items are only added here, so a COMBO that already has some would show them twice.
    if (!combo_of(combo))
        return;
    const char* name = current ? current : "";
    combo_set_sort(combo, nullptr);
    ComboItem* chosen = nullptr;
    for (ProjectResource* r = runtime ? runtime->images.First() : nullptr; r; r = r->next) {
        ComboItem* item = combo_add_item(combo, r->name.c_str(), nullptr, 0, 0);
        // The first image of that name wins; an empty name matches none and leads to the "(empty)"
        // item.
        if (!chosen && *name && r->name.compare_cstr(name) == 0)
            chosen = item;
    }
    if (!chosen) {
        dstring text;
        if (*name)
            text.format("%s (not found)", name);
        else
            text.assign_cstr("(empty)");
        chosen = combo_add_item(combo, text.c_str(), nullptr, *name ? -1 : -2, 0);
    }
    if (chosen)
        combo_select_item(chosen);
}

int attribute_item_chosen(ParamBinding* binding, WINDOW*, int message, uint32_t, intptr_t p2, intptr_t p3,
                          string& do_text, string& undo_text) {
    // A negative p3 is refused, as the item's text is written as the new value.
    if (message != NOTIFY_SELECT || !binding || !binding->value || p3 < 0 || !p2)
        return 0;
    ComboItem* item = reinterpret_cast<ComboItem*>(p2);
    // The binding points at the string holding the present name, which supplies the old value for
    // the undo text.
    const string* current = static_cast<string*>(binding->value);
    write_attr_pair(binding->owner, binding->name.c_str(), combo_item_get_text(item)->c_str(), current->c_str(), false,
                    do_text, undo_text);
    return 1;
}

// --- window state ---------------------------------------------------------------------------

int window_state_toggled(ParamBinding* binding, WINDOW*, int message, uint32_t, intptr_t, intptr_t p3, string& do_text,
                         string& undo_text) {
    if (message != NOTIFY_CHECK || !binding || !window_is_live(binding->owner))
        return 0;
    // `value` carries the bit mask itself, not an address, and must not be dereferenced.
    uint32_t bit = uint32_t(reinterpret_cast<uintptr_t>(binding->value));
    uint32_t current = binding->owner->flags & 0xFF;
    // Only the low eight flag bits take part. From 0x05, checking bit 0x02 gives 0x07; unchecking
    // it again gives 0x05.
    uint32_t next = p3 ? (current | bit) : (current & ~bit);
    write_attr_word(binding->owner, "state", next & 0xFF, current, false, do_text, undo_text);
    return 1;
}

// --- help lines -------------------------------------------------------------------------------

void update_help_line(WINDOW* control) {
    if (!window_is_live(control))
        return;
    intptr_t choice = 0;
    for (const HelpLine& h : kHelpLines) {
        if (control->id != h.id)
            continue;
        // The range test comes before the lookup because COMBO keys can be negative, like the -1
        // and -2 of fill_bitmap_combo.
        if (current_choice(control, &choice) && choice >= 0 && choice < 4 && h.hints[choice])
            window_set_hint(control, h.hints[choice]);
        // The first entry with the control's id ends the search, so a second entry for the same id
        // would have no effect.
        return;
    }
}
