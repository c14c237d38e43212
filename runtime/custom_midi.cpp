/*
 * Copies, destroys and compiles an object's MIDI generators. Each expression is held as text and
 * as code made from it; SetExpression replaces both, while a copy takes over the text alone.
 */
#include "runtime/custom_midi.h"

#include "runtime/device_runtime.h"
#include "runtime/object.h"

CUSTOMMIDI::CUSTOMMIDI(const CUSTOMMIDI& other) : bs_cstring(other) {
    object = other.object;
    flag = other.flag;
    target = other.target;
    effective = other.effective;
    message = other.message;
    for (int i = 0; i < CMIDI_EXPRESSIONS; i++) {
        texts[i].assign(other.texts[i]);
        modes[i] = other.modes[i];
    }
    scale_low = other.scale_low;
    scale_high = other.scale_high;
}

CUSTOMMIDI::~CUSTOMMIDI() {
    if (object && owner) {
        detach();
        // Told after the detach but before the codes are cleared, so the entry is off its list
        // with its members still intact.
        if (object->runtime)
            object->runtime->TellCustomMidi(this, HOOK_DELETED);
    }
    for (ScriptCode& c : codes)
        c.Clear();
}

bool CUSTOMMIDI::SetExpression(int which, const char* text) {
    if (which < 0 || which >= CMIDI_EXPRESSIONS)
        return false;
    texts[which].assign_cstr(text ? text : "");
    // The old code goes before the checks below, so without an object or runtime the new text
    // stays, with no code.
    codes[which].Clear();
    if (texts[which].empty())
        return true;
    DeviceRuntime* rt = object && object->runtime ? object->runtime : runtime_current();
    if (!rt || !object)
        return false;
    rt->ParsePrototype(nullptr, nullptr);
    compiled_epoch[which] = rt->name_epoch;
    return rt->CompileExpression(&object->scope, &codes[which], texts[which].c_str(), nullptr);
}
