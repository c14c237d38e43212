#pragma once
// The MIDI listener table's upkeep: which variables and onMIDI scripts a
// message on a target reaches.

#include "runtime/device_runtime.h"
#include "runtime/midi_part.h"

// Takes the mapping's nodes out of the table and frees them.
void midi_listener_drop(MidiPart* mapping);
// Builds the mapping's nodes anew for its effective target.
void midi_listener_build(DeviceRuntime* runtime, MidiPart* mapping);
// Rebuilds the mapping's nodes when its message or range changed since they
// were built, creates them when it gained an effective target and drops
// them when it lost it. In line: the frame asks it of every variable it
// evaluates, and most have nothing to do.
inline void midi_listener_refresh(DeviceRuntime* runtime, MidiPart* m) {
    bool wanted = m->effective >= 0 && m->effective < kRuntimeTargets;
    if (!wanted) {
        if (m->listeners)
            midi_listener_drop(m);
        return;
    }
    // Asked of the part alone: the block of listeners lies elsewhere.
    if (m->listeners && m->built_from[0] == m->status_first && m->built_from[1] == m->status_last &&
        m->built_from[2] == m->data[0] && m->built_from[3] == m->data[1])
        return;
    midi_listener_build(runtime, m);
}
// Per object, after its effective MIDI targets were resolved
// (OBJECT::ResolveTargetsBelow calls it): the listeners of its variables and
// onMIDI scripts follow them at once. The XML reader refreshes an item's
// listeners when it applies the item, so a message that arrives before the
// next frame is heard; the frame cycle checks them again every frame.
int runtime_resolve_midi_targets(OBJECT* object, intptr_t user);
