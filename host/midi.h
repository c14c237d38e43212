// System MIDI devices, as the MIDI port handler needs them.
//
// A driver lists input and output devices by index and name, opens an input
// with a callback that delivers short messages (status and up to two data
// bytes packed in a word) and long messages (SysEx, in buffers the client lends
// to the driver), and opens outputs for short and long sends.
//
// Two drivers exist: the ALSA sequencer (each system port is a device), used
// when /dev/snd/seq exists, and an in-process driver whose devices are loopback
// pairs for tests. The in-process devices are only listed when switched on
// (host_midi_inproc_enable, or KORVO_MIDI_INPROC=1 in the environment).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// One input buffer lent to the driver for long data. The driver fills `data`,
// sets `recorded`, then sets HOST_MIDI_BUFFER_DONE in `flags` (release order)
// before it calls the input callback. The client reads `flags` to learn which
// buffers came back and lends them again with add_buffer.
enum : uint32_t {
    HOST_MIDI_BUFFER_DONE = 1u,    // the driver gave the buffer back
    HOST_MIDI_BUFFER_QUEUED = 2u,  // the driver holds the buffer
};

struct HostMidiBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t recorded = 0;
    std::atomic<uint32_t> flags{0};
};

enum HostMidiInputKind : int {
    HOST_MIDI_IN_SHORT = 1,  // `packed`: status in bits 0-7, data bytes in 8-15 and 16-23
    HOST_MIDI_IN_LONG = 2,   // `buffer`: a lent buffer, now done
};

struct HostMidiInputEvent {
    int kind = 0;
    uint32_t packed = 0;
    HostMidiBuffer* buffer = nullptr;
    int32_t time_ms = 0;  // milliseconds since start_input
};

// Called on a driver thread (or, for the in-process driver, on the thread that
// sends into the loopback). Must not call back into the driver.
typedef void (*HostMidiInputCallback)(void* user, const HostMidiInputEvent& event);

struct HostMidiIn;
struct HostMidiOut;

class HostMidiDriver {
public:
    virtual ~HostMidiDriver() = default;
    virtual const char* driver_name() const = 0;

    // direction 0: inputs, 1: outputs. Names are copied into `out` (cut, always
    // NUL-terminated); false past the end.
    virtual int device_count(int direction) = 0;
    virtual bool device_name(int direction, int index, char* out, size_t capacity) = 0;

    // Input life: open_input, add_buffer (any number of times), start_input, ...,
    // stop_input (after it returns no callback runs and every lent buffer is back,
    // marked done with nothing recorded), close_input.
    virtual HostMidiIn* open_input(int index, HostMidiInputCallback callback, void* user) = 0;
    virtual bool add_buffer(HostMidiIn* in, HostMidiBuffer* buffer) = 0;
    virtual bool start_input(HostMidiIn* in) = 0;
    virtual void stop_input(HostMidiIn* in) = 0;
    virtual void close_input(HostMidiIn* in) = 0;

    virtual HostMidiOut* open_output(int index) = 0;
    virtual bool send_short(HostMidiOut* out, uint32_t packed) = 0;
    virtual bool send_long(HostMidiOut* out, const uint8_t* bytes, size_t length) = 0;
    virtual void close_output(HostMidiOut* out) = 0;
};

// The driver whose devices are the system's MIDI devices: the in-process one
// when switched on, else ALSA when /dev/snd/seq exists and opens, else a driver
// without devices. Never null.
HostMidiDriver* host_midi_driver();

// What changes the system's device list (a device plugged in or out, another
// program's port made or ended) calls every listener's `fn` on some thread: a
// client that lists the devices again only then needs no timer to notice.
// Once remove returns, no call of that listener is under way. Adding fails
// past 16 listeners. host_midi_changes_reported() is false while the driver in
// use cannot tell (ALSA without its announcements): a client must then look
// again from time to time.
typedef void (*HostMidiChangeFn)(void* user);
bool host_midi_add_change_listener(HostMidiChangeFn fn, void* user);
void host_midi_remove_change_listener(HostMidiChangeFn fn, void* user);
bool host_midi_changes_reported();
// Drivers and the port layer call it when their list may have changed.
void host_midi_report_change();

// Drivers by name. host_midi_alsa_driver is null when the sequencer cannot be used.
HostMidiDriver* host_midi_alsa_driver();
// True when the ALSA driver hears the sequencer's announcements of clients and
// ports coming and going (and reports them as changes).
bool host_midi_alsa_announces();
HostMidiDriver* host_midi_inproc_driver();
HostMidiDriver* host_midi_null_driver();

// ---- In-process driver: test controls ----

// Lists the in-process devices as the system's devices (true) or not (false).
void host_midi_inproc_enable(bool on);

// Replaces the devices by `pairs` loopback pairs named "Korvo Loopback 1" ...:
// output k delivers what is sent to it to input k. Devices still open are
// closed first (inputs stop, their buffers come back). Default: 2 pairs.
void host_midi_inproc_setup(int pairs);

// Delivers data on input `index` as if a device had sent it, with the given
// driver time. False when the input is not open and started, or (long data)
// when no lent buffer comes back within a second. Long data larger than a
// buffer is delivered in several buffers, as a driver does with a long SysEx.
bool host_midi_inproc_inject_short(int index, uint32_t packed, int32_t time_ms);
bool host_midi_inproc_inject_long(int index, const uint8_t* bytes, size_t length, int32_t time_ms);

// Keeps what is sent to every output for host_midi_inproc_take_sent (true),
// or keeps nothing and drops what was kept (false). Off by default and after
// host_midi_inproc_setup: a program that runs on this driver
// (KORVO_MIDI_INPROC=1) sends for as long as it runs, and nothing would take
// the record.
void host_midi_inproc_keep_sent(bool on);

// What was sent to output `index` while kept, since the last call (which
// clears the record).
struct HostMidiSent {
    bool is_long = false;
    uint32_t packed = 0;         // short messages
    std::vector<uint8_t> bytes;  // long messages
};
std::vector<HostMidiSent> host_midi_inproc_take_sent(int index);

// Number of buffers input `index` has lent to the driver right now.
int host_midi_inproc_buffers_held(int index);
