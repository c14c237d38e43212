// In-process MIDI driver: loopback pairs for tests. Output k hands what it is
// sent to input k, with the same split into short messages and lent long-data
// buffers that a system driver makes, so the port handler above runs its real
// input path (callback, buffer hand-back, SysEx reassembly) without hardware.
#include "host/midi.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

// An open input, owned through its handle and deleted by close_input. All fields are guarded by
// g_mutex.
struct InprocIn {
    int index = -1;  // -1 once its device is gone
    HostMidiInputCallback callback = nullptr;
    void* user = nullptr;
    bool started = false;
    std::chrono::steady_clock::time_point start{};
    std::deque<HostMidiBuffer*> buffers;
};

// Holds a position and the generation it belongs to instead of a pointer, as a new setup replaces
// the devices under it.
struct InprocOut {
    int index = -1;
    unsigned generation = 0;
};

// One loopback pair, serving as input and output of the same index. The input pointer is borrowed
// and is null while nobody has it open.
struct Device {
    std::string name;
    InprocIn* input = nullptr;
    std::vector<HostMidiSent> sent;
};

// One lock for the devices, the inputs and the flags below. It is held during callbacks and is not
// recursive, so a callback must not call back into this driver.
std::mutex g_mutex;
// Signalled when a buffer is added, an input stops or the devices are replaced: the events that
// can end the wait in deliver_long_locked.
std::condition_variable g_buffer_back;
std::vector<Device> g_devices;
unsigned g_generation = 1;
bool g_initialised = false;
// Whether what the outputs are sent is kept for host_midi_inproc_take_sent:
// only while a test asks, as a program on this driver sends for as long as it
// runs and nothing takes the record then.
bool g_keep_sent = false;

// Replaces all devices. Inputs still open are cut loose, not deleted: their holders keep valid
// handles and must still close them.
void setup_locked(int pairs) {
    for (Device& d : g_devices) {
        if (d.input) {
            for (HostMidiBuffer* b : d.input->buffers) {
                b->recorded = 0;
                b->flags.store(HOST_MIDI_BUFFER_DONE, std::memory_order_release);
            }
            d.input->buffers.clear();
            d.input->started = false;
            // From here add_buffer and start_input fail on this handle, and close_input leaves the
            // new table alone.
            d.input->index = -1;
        }
    }
    g_devices.clear();
    // Each setup turns the record off, so a test has to ask for it after the setup.
    g_keep_sent = false;
    // Outputs opened earlier now carry an old number, and their sends fail.
    ++g_generation;
    if (pairs < 0)
        pairs = 0;
    if (pairs > 64)
        pairs = 64;
    for (int i = 0; i < pairs; ++i) {
        Device d;
        char name[64];
        // Names count from 1 while indexes count from 0, so index 0 is "Korvo Loopback 1".
        std::snprintf(name, sizeof name, "Korvo Loopback %d", i + 1);
        d.name = name;
        g_devices.push_back(std::move(d));
    }
    g_initialised = true;
    // Wakes a long delivery that waits on a buffer, so that it finds its input gone.
    g_buffer_back.notify_all();
}

// Gives two pairs to a program that never called the setup. A setup with 0 pairs counts as done
// and stays at none.
void ensure_locked() {
    if (!g_initialised)
        setup_locked(2);
}

// Returns the input only if the index exists, it is open and it has been started; null covers the
// other cases. The caller holds g_mutex, and the pointer is good only while the lock is kept.
InprocIn* live_input_locked(int index) {
    ensure_locked();
    if (index < 0 || index >= static_cast<int>(g_devices.size()))
        return nullptr;
    InprocIn* in = g_devices[static_cast<size_t>(index)].input;
    return (in && in->started) ? in : nullptr;
}

int32_t elapsed_ms(const InprocIn* in) {
    auto d = std::chrono::steady_clock::now() - in->start;
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Needs a live input and g_mutex held; the callback runs on the sender's thread.
bool deliver_short_locked(InprocIn* in, uint32_t packed, int32_t time_ms) {
    HostMidiInputEvent ev;
    ev.kind = HOST_MIDI_IN_SHORT;
    ev.packed = packed;
    ev.time_ms = time_ms;
    in->callback(in->user, ev);
    return true;
}

// Fills lent buffers piece by piece; waits (releasing the lock) for the client
// to hand a buffer back when all of them are out. A live client hands each
// back from its own thread, which a loaded machine may not run for a while:
// the wait gives up only on a client that keeps them all far longer.
bool deliver_long_locked(std::unique_lock<std::mutex>& lock, int index, const uint8_t* bytes, size_t length,
                         int32_t time_ms) {
    size_t at = 0;
    while (at < length) {
        // Looked up again on each round, because the wait below releases the lock and the input
        // may have been closed or replaced meanwhile.
        InprocIn* in = live_input_locked(index);
        if (!in)
            return false;
        if (in->buffers.empty()) {
            // The wait also ends when the input has stopped or changed, not only when a buffer
            // arrives.
            bool ok = g_buffer_back.wait_for(lock, std::chrono::seconds(30), [&] {
                InprocIn* now = live_input_locked(index);
                // The old pointer is only compared, not followed, as its object may be deleted by
                // now.
                return !now || now != in || !now->buffers.empty();
            });
            // Time ran out with all buffers still out; the pieces delivered so far stay with the
            // client.
            if (!ok)
                return false;
            continue;
        }
        HostMidiBuffer* b = in->buffers.front();
        in->buffers.pop_front();
        // Each piece is the smaller of what is left and what the buffer holds: 10 bytes into
        // buffers of 4 arrive as 4, 4 and 2.
        size_t n = length - at;
        if (n > b->capacity)
            n = b->capacity;
        std::memcpy(b->data, bytes + at, n);
        b->recorded = static_cast<uint32_t>(n);
        // Release order makes the data and length visible to a thread that reads the flag with
        // acquire.
        b->flags.store(HOST_MIDI_BUFFER_DONE, std::memory_order_release);
        at += n;
        HostMidiInputEvent ev;
        ev.kind = HOST_MIDI_IN_LONG;
        ev.buffer = b;
        // All pieces carry the time of the whole message, even if there was a wait between them.
        ev.time_ms = time_ms;
        in->callback(in->user, ev);
    }
    return true;
}

class InprocDriver final : public HostMidiDriver {
public:
    const char* driver_name() const override { return "inproc"; }

    int device_count(int direction) override {
        if (direction != 0 && direction != 1)
            return 0;
        std::lock_guard<std::mutex> lock(g_mutex);
        ensure_locked();
        // Both directions give the same count, since each device is a pair.
        return static_cast<int>(g_devices.size());
    }

    bool device_name(int direction, int index, char* out, size_t capacity) override {
        if ((direction != 0 && direction != 1) || !out || capacity == 0)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        ensure_locked();
        if (index < 0 || index >= static_cast<int>(g_devices.size()))
            return false;
        const std::string& name = g_devices[static_cast<size_t>(index)].name;
        // Leaves room for the final zero: a capacity of 8 keeps the 7 characters "Korvo L".
        size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
        std::memcpy(out, name.data(), n);
        out[n] = 0;
        return true;
    }

    HostMidiIn* open_input(int index, HostMidiInputCallback callback, void* user) override {
        // Refused here because the delivery functions call it without a test.
        if (!callback)
            return nullptr;
        std::lock_guard<std::mutex> lock(g_mutex);
        ensure_locked();
        if (index < 0 || index >= static_cast<int>(g_devices.size()))
            return nullptr;
        Device& d = g_devices[static_cast<size_t>(index)];
        if (d.input)
            return nullptr;  // one opener per input, as system drivers allow
        InprocIn* in = new InprocIn;
        in->index = index;
        in->callback = callback;
        in->user = user;
        d.input = in;
        return reinterpret_cast<HostMidiIn*>(in);
    }

    bool add_buffer(HostMidiIn* handle, HostMidiBuffer* b) override {
        InprocIn* in = reinterpret_cast<InprocIn*>(handle);
        if (!in || !b || !b->data || b->capacity == 0)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        // The index is read under the lock, since a setup on another thread may set it to -1.
        if (in->index < 0)
            return false;
        if (b->flags.load(std::memory_order_acquire) & HOST_MIDI_BUFFER_QUEUED)
            return false;
        b->recorded = 0;
        b->flags.store(HOST_MIDI_BUFFER_QUEUED, std::memory_order_release);
        in->buffers.push_back(b);
        // A sender may be waiting in deliver_long_locked for exactly this buffer.
        g_buffer_back.notify_all();
        return true;
    }

    bool start_input(HostMidiIn* handle) override {
        InprocIn* in = reinterpret_cast<InprocIn*>(handle);
        if (!in)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (in->index < 0)
            return false;
        in->started = true;
        in->start = std::chrono::steady_clock::now();
        return true;
    }

    void stop_input(HostMidiIn* handle) override {
        InprocIn* in = reinterpret_cast<InprocIn*>(handle);
        if (!in)
            return;
        // As callbacks run under this lock, none is in progress once it is taken. It also works on
        // an input whose device is gone; its queue is empty then.
        std::lock_guard<std::mutex> lock(g_mutex);
        in->started = false;
        for (HostMidiBuffer* b : in->buffers) {
            b->recorded = 0;
            b->flags.store(HOST_MIDI_BUFFER_DONE, std::memory_order_release);
        }
        in->buffers.clear();
        g_buffer_back.notify_all();
    }

    void close_input(HostMidiIn* handle) override {
        InprocIn* in = reinterpret_cast<InprocIn*>(handle);
        if (!in)
            return;
        stop_input(handle);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // The slot is cleared only if it still holds this input, and before the delete, so
            // that live_input_locked cannot find a freed object.
            if (in->index >= 0 && in->index < static_cast<int>(g_devices.size()) &&
                g_devices[static_cast<size_t>(in->index)].input == in)
                g_devices[static_cast<size_t>(in->index)].input = nullptr;
        }
        delete in;
    }

    HostMidiOut* open_output(int index) override {
        std::lock_guard<std::mutex> lock(g_mutex);
        ensure_locked();
        if (index < 0 || index >= static_cast<int>(g_devices.size()))
            return nullptr;
        // Nothing is noted in the device, so one device can have several outputs open at a time.
        InprocOut* out = new InprocOut;
        out->index = index;
        out->generation = g_generation;
        return reinterpret_cast<HostMidiOut*>(out);
    }

    bool send_short(HostMidiOut* handle, uint32_t packed) override {
        InprocOut* out = reinterpret_cast<InprocOut*>(handle);
        if (!out)
            return false;
        std::lock_guard<std::mutex> lock(g_mutex);
        // This must come before the index is used: the index is within range only for the table it
        // was opened on.
        if (out->generation != g_generation)
            return false;
        // Recorded before delivery and whether or not an input listens, so a test can check output
        // alone.
        if (g_keep_sent) {
            HostMidiSent s;
            s.packed = packed;
            g_devices[static_cast<size_t>(out->index)].sent.push_back(std::move(s));
        }
        // With no started input the message goes nowhere and the send still succeeds.
        if (InprocIn* in = live_input_locked(out->index))
            deliver_short_locked(in, packed, elapsed_ms(in));
        return true;
    }

    bool send_long(HostMidiOut* handle, const uint8_t* bytes, size_t length) override {
        InprocOut* out = reinterpret_cast<InprocOut*>(handle);
        // A null pointer is accepted only with a length of zero, which delivers nothing.
        if (!out || (!bytes && length))
            return false;
        // A unique_lock, because the delivery may have to release it while it waits for a buffer.
        std::unique_lock<std::mutex> lock(g_mutex);
        if (out->generation != g_generation)
            return false;
        if (g_keep_sent) {
            HostMidiSent s;
            s.is_long = true;
            s.bytes.assign(bytes, bytes + length);
            g_devices[static_cast<size_t>(out->index)].sent.push_back(std::move(s));
        }
        // The result is not passed on: true says that the output was valid, not that an input took
        // every byte.
        if (InprocIn* in = live_input_locked(out->index))
            deliver_long_locked(lock, out->index, bytes, length, elapsed_ms(in));
        return true;
    }

    void close_output(HostMidiOut* handle) override { delete reinterpret_cast<InprocOut*>(handle); }
};

InprocDriver g_driver;

}  // namespace

HostMidiDriver* host_midi_inproc_driver() { return &g_driver; }

void host_midi_inproc_setup(int pairs) {
    {
        // The inner block lets go of the lock before the change is reported; a listener that asked
        // for the device count at once would need the same lock.
        std::lock_guard<std::mutex> lock(g_mutex);
        setup_locked(pairs);
    }
    host_midi_report_change();
}

// Plays a message straight into an input with a time chosen by the caller, so tests do not depend
// on the clock. Nothing is added to the sent record.
bool host_midi_inproc_inject_short(int index, uint32_t packed, int32_t time_ms) {
    std::lock_guard<std::mutex> lock(g_mutex);
    InprocIn* in = live_input_locked(index);
    return in ? deliver_short_locked(in, packed, time_ms) : false;
}

bool host_midi_inproc_inject_long(int index, const uint8_t* bytes, size_t length, int32_t time_ms) {
    if (!bytes && length)
        return false;
    std::unique_lock<std::mutex> lock(g_mutex);
    // Checked up front so that an input that is not listening gives false even for a length of
    // zero.
    if (!live_input_locked(index))
        return false;
    return deliver_long_locked(lock, index, bytes, length, time_ms);
}

void host_midi_inproc_keep_sent(bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keep_sent = on;
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    if (!on)
        for (Device& d : g_devices)
            std::vector<HostMidiSent>().swap(d.sent);
}

std::vector<HostMidiSent> host_midi_inproc_take_sent(int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_locked();
    std::vector<HostMidiSent> out;
    // The swap hands over the record and leaves an empty one, so each message is taken once.
    if (index >= 0 && index < static_cast<int>(g_devices.size()))
        out.swap(g_devices[static_cast<size_t>(index)].sent);
    return out;
}

int host_midi_inproc_buffers_held(int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ensure_locked();
    if (index < 0 || index >= static_cast<int>(g_devices.size()))
        return 0;
    // Counts the buffers waiting to be filled; those already handed to the client are not in the
    // queue.
    const InprocIn* in = g_devices[static_cast<size_t>(index)].input;
    return in ? static_cast<int>(in->buffers.size()) : 0;
}
