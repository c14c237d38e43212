// Choice of the MIDI driver that stands for the system's devices.
#include "host/midi.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Picks the MIDI driver the program uses and passes on the news that the device list changed.
// host_midi_driver consults the in-process switch first, then ALSA, and ends at NullDriver, whose
// empty answers spare callers a null check. Listeners sit in a fixed array of slots under one
// mutex, which stays locked while they are called.
class NullDriver final : public HostMidiDriver {
public:
    const char* driver_name() const override { return "none"; }
    int device_count(int) override { return 0; }
    bool device_name(int, int, char*, size_t) override { return false; }
    HostMidiIn* open_input(int, HostMidiInputCallback, void*) override { return nullptr; }
    bool add_buffer(HostMidiIn*, HostMidiBuffer*) override { return false; }
    bool start_input(HostMidiIn*) override { return false; }
    void stop_input(HostMidiIn*) override {}
    void close_input(HostMidiIn*) override {}
    HostMidiOut* open_output(int) override { return nullptr; }
    bool send_short(HostMidiOut*, uint32_t) override { return false; }
    bool send_long(HostMidiOut*, const uint8_t*, size_t) override { return false; }
    void close_output(HostMidiOut*) override {}
};

NullDriver g_null;

// 0 unknown, 1 off, 2 on
std::atomic<int> g_inproc_switch{0};

bool inproc_on() {
    int s = g_inproc_switch.load(std::memory_order_acquire);
    if (s == 0) {
        const char* env = std::getenv("KORVO_MIDI_INPROC");
        s = (env && std::strcmp(env, "1") == 0) ? 2 : 1;
        int expected = 0;
        // If host_midi_inproc_enable stored a value meanwhile, the exchange fails and loads that
        // value into expected, so the explicit choice wins over the environment.
        if (!g_inproc_switch.compare_exchange_strong(expected, s))
            s = expected;
    }
    return s == 2;
}

// Held while a listener runs: once remove returns, no call of it is under way.
std::mutex g_change_mutex;
struct ChangeListener {
    // Null marks a free slot.
    HostMidiChangeFn fn = nullptr;
    void* user = nullptr;
};
ChangeListener g_listeners[16];

}  // namespace

HostMidiDriver* host_midi_null_driver() { return &g_null; }

void host_midi_inproc_enable(bool on) {
    // Stored before the report, so a listener that asks for the driver already gets the new one.
    g_inproc_switch.store(on ? 2 : 1, std::memory_order_release);
    host_midi_report_change();
}

bool host_midi_add_change_listener(HostMidiChangeFn fn, void* user) {
    std::lock_guard<std::mutex> lock(g_change_mutex);
    // Duplicates are not looked for: a pair added twice takes two slots and is called twice.
    for (ChangeListener& l : g_listeners)
        if (!l.fn) {
            l = {fn, user};
            return fn != nullptr;
        }
    return false;
}

void host_midi_remove_change_listener(HostMidiChangeFn fn, void* user) {
    std::lock_guard<std::mutex> lock(g_change_mutex);
    // Clears every matching slot, so one call undoes repeated adds.
    for (ChangeListener& l : g_listeners)
        if (l.fn == fn && l.user == user)
            l = {};
}

void host_midi_report_change() {
    // The mutex is not recursive: a listener must not add, remove or report from inside its call.
    std::lock_guard<std::mutex> lock(g_change_mutex);
    for (const ChangeListener& l : g_listeners)
        if (l.fn)
            l.fn(l.user);
}

bool host_midi_changes_reported() {
    // The in-process devices change only through their own controls, and
    // without a sequencer there are none to change.
    if (inproc_on() || !host_midi_alsa_driver())
        return true;
    return host_midi_alsa_announces();
}

HostMidiDriver* host_midi_driver() {
    if (inproc_on())
        return host_midi_inproc_driver();
    if (HostMidiDriver* alsa = host_midi_alsa_driver())
        return alsa;
    return &g_null;
}
