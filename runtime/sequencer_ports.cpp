/*
 * Publishes the runtime's MIDI targets as system sequencer ports and carries messages both ways.
 * Open keeps one publisher handle, Send writes through it, and arriving bytes go to receive, which
 * passes them on with the runtime's target of the same index.
 */
#include "runtime/sequencer_ports.h"

#include "foundation/os/threads.h"
#include "host/midi_publish.h"
#include "runtime/device_runtime.h"

namespace {

void receive(void* context, int index, const uint8_t* bytes, int length) {
    DeviceRuntime* runtime = static_cast<DeviceRuntime*>(context);
    if (index < 0 || index >= kRuntimeTargets)
        return;
    runtime_midi_receive(nullptr, &runtime->midi_targets[index], bytes, length, os_time_microseconds());
}

}  // namespace

bool sequencer_publishing_wanted() { return host_midi_publish_wanted(); }

bool SequencerPorts::Open(DeviceRuntime* runtime) {
    // A second Open fails and leaves the first publisher in place.
    if (publisher_ || !runtime)
        return false;
    publisher_ = host_midi_publish_open("Korvo", kRuntimeTargets, "Korvo Out %d", kRuntimeTargets, "Korvo In %d",
                                        receive, runtime);
    return publisher_ != nullptr;
}

void SequencerPorts::Close() {
    HostMidiPublisher* p = publisher_;
    publisher_ = nullptr;
    host_midi_publish_close(p);
}

bool SequencerPorts::Send(int target, const uint8_t* bytes, int length) {
    return host_midi_publish_send(publisher_, target, bytes, length);
}
