// The MIDI port handler: the system's MIDI devices (through the host MIDI
// driver) followed by MIDI ports created inside the process ("virtual" ports).
//
// A virtual port has at most one opener at a time. A destination created with
// a receive callback delivers synchronously on the sender's thread; any other
// virtual port queues what is sent into it for Receive. A system input is
// read by the driver's callback into the port's queue while a buffer thread
// hands long-data buffers back to the driver.
//
// The handler takes no lock: creating and destroying virtual ports must not
// overlap enumeration, opening or closing on another thread. Data crosses
// threads only through the queues.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/os/threads.h"
#include "foundation/string.h"
#include "host/midi.h"
#include "ports/midi_queue.h"
#include "ports/port_handler.h"

struct MidiPort;
class MidiPortList : public list<MidiPortList, MidiPort> {};

enum : uint32_t {
    MIDI_INPUT_BUFFERS = 4,
    MIDI_INPUT_BUFFER_SIZE = 1024,
};

// One open MIDI device, one virtual MIDI port, or an opener of a virtual port.
// A tracked block (MIDI_PORT_TAG); the list links are set only on virtual ports.
struct MidiPort : element<MidiPortList, MidiPort> {
    HostMidiDriver* driver = nullptr;  // the driver of the devices below
    HostMidiIn* input_device = nullptr;
    HostMidiOut* output_device = nullptr;
    MidiPort* source_peer = nullptr;       // the virtual source this record opened
    MidiPort* destination_peer = nullptr;  // the virtual destination this record opened
    MidiPort* opener = nullptr;            // on a virtual port: who has it open
    HostMidiBuffer input_headers[MIDI_INPUT_BUFFERS];
    uint8_t input_buffers[MIDI_INPUT_BUFFERS][MIDI_INPUT_BUFFER_SIZE];
    os_handle buffer_thread = nullptr;
    os_handle wake_event = nullptr;
    std::atomic<bool> stopping{false};  // asks the buffer thread to end
    cstring<256> name;
    PortReceiveCallback callback = nullptr;  // destination virtual ports only
    void* user_data = nullptr;
    int64_t time_base = 0;  // os_time_microseconds when the input was started
    MidiQueue queue;
};

constexpr uint32_t MIDI_PORT_TAG = make_tag("_MDP");

class MIDI_HANDLER final : public PORT_HANDLER {
public:
    bool Count(int direction, int* count) override;
    const char* Name(int direction, int index) override;
    void EndEnumeration(int direction) override;
    void* Open(int direction, const char* name) override;
    // The executor flag is ignored. Names may repeat: Open finds the first.
    void* CreateVirtualPort(int direction, const char* name, PortReceiveCallback callback, void* user,
                            int executor) override;
    // Nothing: a virtual MIDI port is destroyed by Close on its own record.
    void DestroyVirtualPort(void* port) override;
    void* Close(void* port) override;
    int Send(void* port, const uint8_t* bytes, int length, int64_t time) override;
    int Receive(void* port, uint8_t* buffer, int capacity, int64_t* time) override;
};

extern MIDI_HANDLER MIDI;

// The host driver's input callback (user word: the MidiPort) and the thread
// that hands filled long-data buffers back to the driver.
void midi_in_callback(void* port, const HostMidiInputEvent& event);
int midi_in_buffer_thread(intptr_t port);

// Virtual MIDI ports still listed (both directions); frees each one. Run at
// program exit, and by tests between cases.
void midi_free_virtual_ports();
