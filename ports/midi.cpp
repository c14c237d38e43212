/*
 * Connects callers to system MIDI devices and to virtual ports through one record type, MidiPort.
 * Opening a device stores its driver handle in a fresh record; opening a virtual port links the
 * fresh record and the port to each other through the peer and opener pointers. Those fields
 * decide where Send delivers (device, callback or queue) and which queue Receive reads. For an
 * input device, the driver's callback fills the queue while a thread returns used buffers. Close
 * undoes whatever a record holds and clears the links on the other side, so no surviving record
 * points at a freed one.
 */
#include "ports/midi.h"

#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "ports/kbmouse.h"
#include "ports/midi_tables.h"

MIDI_HANDLER MIDI;

// Any kind other than PORT_KIND_MIDI gets the keyboard/mouse handler, so the result is never null.
PORT_HANDLER* port_handler(int kind) {
    if (kind == PORT_KIND_MIDI)
        return &MIDI;
    return &KBMOUSE;
}

namespace {

// Indexed directly by direction, so callers must reject other values first.
MidiPortList g_virtual[2];  // 0 sources, 1 destinations

// Names of system devices, valid until the same thread's next Name call of
// the direction: one buffer per thread, since the daemon's workers (and two
// daemons in one process) enumerate ports at the same time.
thread_local char g_device_name[2][256];

MidiPort* live_port(void* p) { return (p && mem_is_tagged(p, MIDI_PORT_TAG)) ? static_cast<MidiPort*>(p) : nullptr; }

MidiPort* new_port() {
    MidiPort* port = mem_new<MidiPort>(MIDI_PORT_TAG);
    if (!port)
        return nullptr;
    midi_queue_init(&port->queue);
    return port;
}

// Also used on opener records that were never put in a list.
void free_port(MidiPort* port) {
    port->unlink();
    mem_delete(port, MIDI_PORT_TAG);
}

// Frees the virtual ports still listed when the program ends. Made on the
// first virtual port, after the allocator and the handle registry have been
// used, so that it runs before they are torn down.
struct ExitCleanup {
    ~ExitCleanup() { midi_free_virtual_ports(); }
};

void ensure_exit_cleanup() { static ExitCleanup cleanup; }

bool device_name(HostMidiDriver* driver, int direction, int index, char* out, size_t capacity) {
    return driver->device_name(direction, index, out, capacity);
}

// Splits a run of bytes into single messages. For F0 7E 01 F7 90 3C 40, the first four bytes go
// out as one long message and the rest as the short message 0x403C90, with the status in the low
// byte.
void send_message(MidiPort* port, const uint8_t* bytes, int length) {
    HostMidiDriver* driver = port->driver;
    int at = 0;
    while (at < length) {
        const uint8_t* msg = bytes + at;
        int left = length - at;
        if (msg[0] == 0xF0) {
            // Without a closing F7, everything left is sent as one long message.
            int n = left;
            for (int i = 1; i < left; ++i) {
                if (msg[i] == 0xF7) {
                    n = i + 1;
                    break;
                }
            }
            driver->send_long(port->output_device, msg, static_cast<size_t>(n));
            at += n;
            continue;
        }
        int n = midi_message_length(msg[0]);
        // A message cut short by the end of the bytes is dropped: its data bytes
        // are not there to read.
        if (n > left)
            break;
        uint32_t packed = msg[0];
        if (n > 1)
            packed |= uint32_t(msg[1]) << 8;
        if (n > 2)
            packed |= uint32_t(msg[2]) << 16;
        driver->send_short(port->output_device, packed);
        at += n;
    }
}

int queue_into(MidiPort* target, const uint8_t* bytes, int length, int64_t time) {
    return midi_queue_write(&target->queue, bytes, length, time, false) > 0 ? 1 : 0;
}

// Returns false with the record partly filled in. The caller must then pass it to Close, which
// tests each field and releases what exists.
bool open_input_device(MidiPort* port, HostMidiDriver* driver, int number) {
    port->driver = driver;
    port->input_device = driver->open_input(number, midi_in_callback, port);
    if (!port->input_device)
        return false;
    // The buffers are handed over before the input starts, so the driver has somewhere to put long
    // data from the beginning.
    for (uint32_t i = 0; i < MIDI_INPUT_BUFFERS; ++i) {
        HostMidiBuffer& h = port->input_headers[i];
        h.data = port->input_buffers[i];
        h.capacity = MIDI_INPUT_BUFFER_SIZE;
        h.recorded = 0;
        h.flags.store(0, std::memory_order_relaxed);
        driver->add_buffer(port->input_device, &h);
    }
    port->wake_event = event_create();
    port->stopping.store(false, std::memory_order_release);
    // The thread reads the device, the headers, the event and the stop flag, so all of them are
    // set before it is created.
    port->buffer_thread = thread_create(midi_in_buffer_thread, reinterpret_cast<intptr_t>(port));
    // Taken just before the start because midi_in_callback adds it to the driver's times. The
    // input is started only if both the event and the thread exist.
    port->time_base = os_time_microseconds();
    return port->wake_event && port->buffer_thread && driver->start_input(port->input_device);
}

}  // namespace

void midi_free_virtual_ports() {
    for (MidiPortList& l : g_virtual) {
        while (MidiPort* port = l.first) {
            // An opener's record outlives the port. With its peers cleared, its later Send and
            // Receive calls return 0 instead of reaching into freed memory.
            if (port->opener) {
                port->opener->source_peer = nullptr;
                port->opener->destination_peer = nullptr;
            }
            free_port(port);
        }
    }
}

bool MIDI_HANDLER::Count(int direction, int* count) {
    if (direction != PORT_SOURCE && direction != PORT_DESTINATION)
        return false;
    if (count)
        *count = host_midi_driver()->device_count(direction) + g_virtual[direction].count;
    return true;
}

const char* MIDI_HANDLER::Name(int direction, int index) {
    if ((direction != PORT_SOURCE && direction != PORT_DESTINATION) || index < 0)
        return nullptr;
    HostMidiDriver* driver = host_midi_driver();
    int devices = driver->device_count(direction);
    if (index < devices) {
        char* out = g_device_name[direction];
        return device_name(driver, direction, index, out, sizeof g_device_name[direction]) ? out : nullptr;
    }
    // With three devices, index 4 is the second virtual port. The returned text lies inside that
    // port and is valid only while the port exists.
    MidiPort* port = g_virtual[direction].at(index - devices);
    return port ? port->name.c_str() : nullptr;
}

void MIDI_HANDLER::EndEnumeration(int) {}

void MIDI_HANDLER::DestroyVirtualPort(void*) {}

void* MIDI_HANDLER::Open(int direction, const char* name) {
    if ((direction != PORT_SOURCE && direction != PORT_DESTINATION) || !name)
        return nullptr;
    MidiPort* port = new_port();
    if (!port)
        return nullptr;

    HostMidiDriver* driver = host_midi_driver();
    int devices = driver->device_count(direction);
    char text[256];
    // Devices are searched before virtual ports, so a device hides a virtual port of the same
    // name. A matching device that fails to open ends the search.
    for (int number = 0; number < devices; ++number) {
        if (!device_name(driver, direction, number, text, sizeof text) || std::strcmp(text, name) != 0)
            continue;
        bool ok;
        if (direction == PORT_SOURCE) {
            ok = open_input_device(port, driver, number);
        } else {
            port->driver = driver;
            port->output_device = driver->open_output(number);
            ok = port->output_device != nullptr;
        }
        if (ok)
            return port;
        // Close rather than free_port, since a failed input may already own a device, an event and
        // a running thread.
        Close(port);
        return nullptr;
    }

    for (MidiPort* v = g_virtual[direction].first; v; v = v->next) {
        if (std::strcmp(v->name.c_str(), name) != 0)
            continue;
        // Leaves the search altogether: a later virtual port with the same name is not tried, and
        // the call returns null.
        if (v->opener)
            break;  // one opener at a time
        if (direction == PORT_SOURCE)
            port->source_peer = v;
        else
            port->destination_peer = v;
        // Both directions of the link are needed: the peer tells the opener where data goes, and
        // opener makes the port busy and lets either side's Close clear the other.
        v->opener = port;
        return port;
    }
    free_port(port);
    return nullptr;
}

void* MIDI_HANDLER::CreateVirtualPort(int direction, const char* name, PortReceiveCallback callback, void* user, int) {
    if (direction != PORT_SOURCE && direction != PORT_DESTINATION) {
        set_last_error("Invalid Argument");
        return nullptr;
    }
    MidiPort* port = new_port();
    if (!port)
        return nullptr;
    port->name.assign_cstr(name);
    // A source's callback and user data are dropped; what its creator sends is queued for the
    // opener instead.
    if (direction == PORT_DESTINATION) {
        port->callback = callback;
        port->user_data = user;
    }
    g_virtual[direction].append(port);
    ensure_exit_cleanup();
    // Reported after the append, so that anyone who enumerates in response finds the port.
    host_midi_report_change();
    return port;
}

// Accepts any kind of record, and ignores a null or untagged handle. The order matters: stop the
// input, end the thread, then close the device, because the thread uses the device until it has
// ended.
void* MIDI_HANDLER::Close(void* handle) {
    MidiPort* port = live_port(handle);
    if (!port)
        return nullptr;
    HostMidiDriver* driver = port->driver;
    if (port->input_device)
        driver->stop_input(port->input_device);
    if (port->buffer_thread) {
        // The driver gave every buffer back; let the thread see that it is done.
        port->stopping.store(true, std::memory_order_release);
        // The flag is set before the event, so the woken thread sees it and leaves. Waiting for
        // the thread comes before closing the event and freeing the record, both of which it uses.
        event_set(port->wake_event);
        handle_wait(port->buffer_thread);
        handle_close(port->buffer_thread);
        port->buffer_thread = nullptr;
    }
    if (port->wake_event) {
        handle_close(port->wake_event);
        port->wake_event = nullptr;
    }
    if (port->input_device) {
        driver->close_input(port->input_device);
        port->input_device = nullptr;
    }
    if (port->output_device) {
        driver->close_output(port->output_device);
        port->output_device = nullptr;
    }
    // Makes the virtual port available to the next Open.
    if (port->source_peer)
        port->source_peer->opener = nullptr;
    if (port->destination_peer)
        port->destination_peer->opener = nullptr;
    if (MidiPort* opener = port->opener) {
        opener->source_peer = nullptr;
        opener->destination_peer = nullptr;
    }
    const bool listed = port->owner != nullptr;  // a virtual port leaves the device list
    free_port(port);
    if (listed)
        host_midi_report_change();
    return nullptr;
}

int MIDI_HANDLER::Send(void* handle, const uint8_t* bytes, int length, int64_t time) {
    MidiPort* port = live_port(handle);
    if (!port)
        return 0;
    if (port->output_device) {
        // Null or empty data sends nothing to the device but still counts as success.
        if (bytes && length > 0)
            send_message(port, bytes, length);
        return 1;
    }
    if (port->owner) {  // a virtual port: its creator sends
        if (port->callback) {
            port->callback(port, port->user_data, bytes, length, time);
            return 1;
        }
        // Without an opener the creator's data is refused, so nothing piles up for a later one.
        if (!port->opener)
            return 0;
        return queue_into(port, bytes, length, time);
    }
    if (MidiPort* dest = port->destination_peer) {
        // The callback gets the opener's record as the port, but the user data given when the
        // destination was created.
        if (dest->callback) {
            dest->callback(port, dest->user_data, bytes, length, time);
            return 1;
        }
        return queue_into(dest, bytes, length, time);
    }
    // The opener of a source writes into the same queue it receives from.
    if (MidiPort* source = port->source_peer)
        return queue_into(source, bytes, length, time);
    return 0;
}

int MIDI_HANDLER::Receive(void* handle, uint8_t* buffer, int capacity, int64_t* time) {
    MidiPort* port = live_port(handle);
    if (!port)
        return 0;
    // The opener of a source reads the queue kept on the source itself. Input devices and virtual
    // ports read their own; output devices and openers of destinations have none and get 0.
    MidiQueue* queue = nullptr;
    if (port->source_peer)
        queue = &port->source_peer->queue;
    else if (port->input_device || port->owner)
        queue = &port->queue;
    return queue ? midi_queue_read(queue, buffer, capacity, time) : 0;
}

void midi_in_callback(void* user, const HostMidiInputEvent& event) {
    MidiPort* port = static_cast<MidiPort*>(user);
    if (!port)
        return;
    // Milliseconds since the start become microseconds on the os_time_microseconds clock: 250 ms
    // with a base of 1000000 gives 1250000. Widening first keeps the product in 64 bits.
    int64_t time = int64_t(event.time_ms) * 1000 + port->time_base;
    if (event.kind == HOST_MIDI_IN_SHORT) {
        // Undoes the packing used by send_message: 0x403C90 becomes 90 3C 40, and the status byte
        // decides how many of the three are queued.
        uint8_t bytes[3] = {uint8_t(event.packed), uint8_t(event.packed >> 8), uint8_t(event.packed >> 16)};
        midi_queue_write(&port->queue, bytes, midi_message_length(bytes[0]), time, true);
    } else if (event.kind == HOST_MIDI_IN_LONG && event.buffer) {
        HostMidiBuffer* b = event.buffer;
        uint32_t n = b->recorded < b->capacity ? b->recorded : b->capacity;
        midi_queue_write(&port->queue, b->data, static_cast<int>(n), time, true);
        // The buffer is not handed back here; the event wakes midi_in_buffer_thread to do that.
        event_set(port->wake_event);
    }
}

int midi_in_buffer_thread(intptr_t arg) {
    MidiPort* port = reinterpret_cast<MidiPort*>(arg);
    while (!port->stopping.load(std::memory_order_acquire)) {
        if (handle_wait(port->wake_event) != OS_WAIT_OBJECT_0)
            continue;
        // Checked again after the wait, because Close uses the same event to end the thread and
        // buffers must not go back to a stopped input.
        if (port->stopping.load(std::memory_order_acquire))
            break;
        // One wake may stand for several filled buffers, so all headers are checked and those not
        // marked done are left alone.
        for (HostMidiBuffer& h : port->input_headers) {
            if (h.flags.load(std::memory_order_acquire) & HOST_MIDI_BUFFER_DONE)
                port->driver->add_buffer(port->input_device, &h);
        }
    }
    return 0;
}
