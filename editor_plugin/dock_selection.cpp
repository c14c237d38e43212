#include "editor_plugin/dock_selection.h"

#include <cstdint>

#include "foundation/alloc.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/window.h"

namespace {

DockSelection g_selection;
DockPanels g_panels;

template <typename T>
void call(void (*fn)(T*), T* arg) {
    if (fn)
        fn(arg);
}

void only(VARIABLE* v, CUSTOMMIDI* m, SCRIPT* s, ProjectResource* r) {
    g_selection.variable = v;
    g_selection.custom_midi = m;
    g_selection.script = s;
    g_selection.resource = r;
}

// No variable to edit: the SCRIPT frame's expression row goes, emptied,
// and its other controls are greyed.
void disable_script_frame() { call(g_panels.expression, static_cast<VARIABLE*>(nullptr)); }

// Resources and scripts have no OSC or MIDI target of their own.
void disable_targets(WINDOW* frame) {
    if (!window_is_live(frame))
        return;
    for (uint32_t id : {make_tag("otg "), make_tag("ota_"), make_tag("otar")})
        if (WINDOW* w = window_get_child(frame, id))
            window_enable(w, 0);
    if (WINDOW* combo = window_get_child(frame, make_tag("otar")))
        combo_clear(combo);
}

void select_item_without_variable(SCRIPT* script) {
    disable_script_frame();
    call(g_panels.osc, static_cast<VARIABLE*>(nullptr));
    call(g_panels.kbmouse, static_cast<VARIABLE*>(nullptr));
    call(g_panels.custom_midi, static_cast<CUSTOMMIDI*>(nullptr));
    disable_targets(g_panels.osc_frame);
    disable_targets(g_panels.midi_frame);
    call(g_panels.kbmouse_targets, static_cast<VARIABLE*>(nullptr));
    call(g_panels.script, script);
}

// A built-in parameter has no expression the SCRIPT frame could show: the
// frame shows the first script of its control instead, current beside it, so
// that selecting a control that holds a script shows that script (and the
// MAPPING dock still the parameter).
SCRIPT* script_beside(VARIABLE* v) { return v && v->IsParam() && v->object ? v->object->scripts.first : nullptr; }

}  // namespace

DockSelection& dock_selection() { return g_selection; }
DockPanels& dock_panels() { return g_panels; }

void select_variable(VARIABLE* v) {
    SCRIPT* beside = script_beside(v);
    only(v, nullptr, nullptr, nullptr);
    g_selection.script = beside;
    call(g_panels.expression, v);
    // A script function has no values to map.
    VARIABLE* mapped = v && v->symbol.IsFunction() ? nullptr : v;
    call(g_panels.osc, mapped);
    call(g_panels.midi, mapped);
    call(g_panels.kbmouse, mapped);
    call(g_panels.script, beside);
}

void select_custom_midi(CUSTOMMIDI* m) {
    only(nullptr, m, nullptr, nullptr);
    disable_script_frame();
    call(g_panels.osc, static_cast<VARIABLE*>(nullptr));
    call(g_panels.kbmouse, static_cast<VARIABLE*>(nullptr));
    call(g_panels.custom_midi, m);
    call(g_panels.script, static_cast<SCRIPT*>(nullptr));
}

void select_script(SCRIPT* s) {
    only(nullptr, nullptr, s, nullptr);
    select_item_without_variable(s);
}

void follow_script(SCRIPT* s) {
    if (VARIABLE* v = g_selection.variable; v && s && s == script_beside(v))
        select_variable(v);
    else
        select_script(s);
}

void select_resource(ProjectResource* r) {
    only(nullptr, nullptr, nullptr, r);
    select_item_without_variable(nullptr);
}

void dock_selection_script_gone(SCRIPT* s) {
    if (!s || g_selection.script != s)
        return;
    VARIABLE* v = g_selection.variable;
    if (!v) {
        select_script(nullptr);
        return;
    }
    // Shown beside a parameter: the parameter stays, and the frame shows the
    // control's next script, if it holds another.
    SCRIPT* next = script_beside(v);
    while (next == s)
        next = next->next;
    g_selection.script = next;
    call(g_panels.script, next);
}

void dock_selection_clear() { g_selection = DockSelection{}; }

void dock_selection_note_changed(DeviceRuntime& rt) {
    const DockSelection& sel = g_selection;
    for (OBJECT* o : {sel.variable ? sel.variable->object : nullptr,
                      sel.custom_midi ? sel.custom_midi->object : nullptr, sel.script ? sel.script->object : nullptr})
        rt.NoteChanged(o);
}
