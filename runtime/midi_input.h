#pragma once
// The MIDI listener table's upkeep: which variables and onMIDI scripts a
// message on a target reaches.

#include "runtime/midi_part.h"

class DeviceRuntime;
struct OBJECT;

// Takes the mapping's nodes out of the table and frees them.
void midi_listener_drop(MidiPart* mapping);
// Rebuilds the mapping's nodes when its message or range changed since they
// were built, creates them when it gained an effective target and drops
// them when it lost it.
void midi_listener_refresh(DeviceRuntime* runtime, MidiPart* mapping);
// Per object, after its effective MIDI targets were resolved
// (OBJECT::ResolveTargetsBelow calls it): the listeners of its variables and
// onMIDI scripts follow them at once. The XML reader refreshes an item's
// listeners when it applies the item, so a message that arrives before the
// next frame is heard; the frame cycle checks them again every frame.
int runtime_resolve_midi_targets(OBJECT* object, intptr_t user);
