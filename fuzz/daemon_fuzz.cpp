// Datagrams from any host of the LAN reach the daemon service. Each input is
// a series of datagrams, each from one of four senders, fed to a fresh
// service started as Korvo Daemon starts it (without binding a socket: every
// send is dropped by a null transport), on the in-process MIDI loopback ports,
// with a saved keyboard/mouse and MIDI connection to "tablet" restored, and
// with the timers and the forwarding of local input run in between.
//
// Record: one control byte (bits 0-1 sender, bit 2 run the timers, bit 3
// forward local input after a note on a local device, bits 4-7 clock step in
// units of 250 ms), a 16-bit big-endian length, then the datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/kbsynth.h"
#include "host/midi.h"
#include "ports/daemon/daemon.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "ports/port_handler.h"
#include "setup_check.h"
#include "support/fake_clock.h"

namespace {

class NullTransport : public DaemonTransport {
public:
    int SendTo(DAEMON*, uint32_t, int, const uint8_t*, int length) override { return length; }
    int SendTcp(DAEMON*, TcpConnection*, const uint8_t*, int length) override { return length; }
};

// Commands that reach the desktop executor are taken and forgotten (no waits).
class NullKbSynth final : public HostKbSynth {
public:
    const char* synth_name() const override { return "null"; }
    bool cursor_pos(int* x, int* y) override {
        *x = *y = 0;
        return true;
    }
    void set_cursor_pos(int, int) override {}
    void left_button(bool) override {}
    void key(int, bool) override {}
    void pause(int) override {}
};

const DaemonSender kSenders[4] = {
    {DAEMON_TRANSPORT_UDP, 0x0A000005u, 8001, nullptr},
    {DAEMON_TRANSPORT_UDP, 0x0A000005u, 9100, nullptr},
    {DAEMON_TRANSPORT_UDP, 0x0A000006u, 8001, nullptr},
    {DAEMON_TRANSPORT_UDP, 0x7F000001u, 8001, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullKbSynth synth;
    host_kbsynth_set(&synth);
    host_midi_inproc_enable(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeClock clock;
    NullTransport transport;
    host_midi_inproc_setup(2);
    {
        DAEMON d;
        d.config.host_name.assign_cstr("studio");
        d.config.transport = &transport;
        fuzz::require(d.Start(DAEMON_FLAGS_DAEMON & ~uint32_t(DAEMON_BIND_UDP | DAEMON_BLOCKING_UDP)), "daemon",
                      "the service did not start");
        // As after Korvo Daemon loaded a saved setup: the desktop port exists
        // and one connection to it (and one MIDI connection) was made here, so
        // keyboard/mouse commands from "tablet" reach the executor.
        void* desktop = KBMOUSE.CreateVirtualPort(PORT_DESTINATION, "Mouse and Keyboard", nullptr, nullptr, 1);
        fuzz::require(desktop != nullptr, "daemon", "no desktop port");
        d.RescanKbMousePorts();
        // Checked on every input: the set-up is made afresh each time.
        fuzz::require(d.RestorePort("Mouse and Keyboard", PORT_KIND_KBMOUSE, PORT_DESTINATION, "tablet", "pad", 0) &&
                          d.RestorePort("Korvo Loopback 1", PORT_KIND_MIDI, PORT_DESTINATION, "tablet", "Synth", 0),
                      "daemon", "the saved connections were not restored");
        DaemonPortQuery q;
        fuzz::require(d.QueryPort("Mouse and Keyboard", PORT_KIND_KBMOUSE, PORT_DESTINATION, &q) &&
                          std::strcmp(q.remote_port_name.c_str(), "pad") == 0 &&
                          d.QueryPort("Korvo Loopback 1", PORT_KIND_MIDI, PORT_DESTINATION, &q) &&
                          std::strcmp(q.remote_port_name.c_str(), "Synth") == 0,
                      "daemon", "the service does not list the restored connections");
        size_t pos = 0;
        while (size - pos >= 3) {
            const uint8_t control = data[pos];
            size_t length = size_t(data[pos + 1]) << 8 | data[pos + 2];
            pos += 3;
            if (length > size - pos)
                length = size - pos;
            clock.advance_ms(250 * (control >> 4));
            d.HandlePacket(data + pos, int(length), kSenders[control & 3], clock.us());
            pos += length;
            if (control & 4)
                d.ServiceTimers();
            if (control & 8) {
                host_midi_inproc_inject_short(0, 0x7F3C90u, 0);  // a note on the first loopback device
                d.ForwardLocalInput(0);
                d.ForwardLocalInput(1);
            }
        }
        d.Stop(0);
        if (desktop)
            KBMOUSE.DestroyVirtualPort(desktop);
    }
    midi_free_virtual_ports();
    kbmouse_free_ports();
    return 0;
}
