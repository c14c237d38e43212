#pragma once
// Ports this program publishes on the ALSA sequencer, so that other programs
// can connect to them: readable ports (others read what we send) and writable
// ports (others write into us). Where no sequencer exists, or the in-process
// MIDI driver is switched on (KORVO_MIDI_INPROC=1, the test set-up), nothing
// is published and the program's own virtual ports stay its only path.
//
// Send may be called from any thread; what arrives on a writable port is
// handed to the receive callback on the publisher's own reader thread.

#include <cstdint>

struct HostMidiPublisher;

// `index` is the writable port's index (0 .. in_count - 1).
using HostMidiPublishReceive = void (*)(void* context, int index, const uint8_t* bytes, int length);

// Whether publishing is possible and wanted here.
bool host_midi_publish_wanted();

// Publishes `out_count` readable ports named by `out_format` and `in_count`
// writable ones named by `in_format` (each a printf format taking the index)
// under the client name `client`. Null (and nothing published) without a
// usable sequencer.
HostMidiPublisher* host_midi_publish_open(const char* client, int out_count, const char* out_format, int in_count,
                                          const char* in_format, HostMidiPublishReceive receive, void* context);
void host_midi_publish_close(HostMidiPublisher* publisher);

// One MIDI message (SysEx included) out of readable port `index`.
bool host_midi_publish_send(HostMidiPublisher* publisher, int index, const uint8_t* bytes, int length);
