// Two services in one process over loopback UDP, stepped by hand: "studio"
// (the daemon's flags, on 127.0.0.1) and "tablet" (a device's flags, on
// 127.0.0.2). Every target points at the other one; nothing leaves the machine.
#include <mutex>

#include "ports/daemon_fixture.h"

namespace {

// What a surface device runs: it looks for daemons, answers "/korvo", and
// shares (and creates on request) its ports.
const uint32_t kDeviceFlags = DAEMON_QUERY_HOSTNAME | DAEMON_ANSWER_KORVO | DAEMON_MIDI_PORTS |
                              DAEMON_AUTO_CREATE_MIDI_PORT | DAEMON_KBMOUSE_PORTS | DAEMON_AUTO_CREATE_KBMOUSE_PORT |
                              DAEMON_BIND_UDP;
const uint32_t kStudioFlags = DAEMON_FLAGS_DAEMON & ~uint32_t(DAEMON_BLOCKING_UDP);  // stepped, not blocking
constexpr uint32_t kTabletAddress = 0x7F000002u;

struct Delivery {
    Bytes bytes;
    int64_t time;
};

int record_delivery(void*, void* user, const uint8_t* bytes, int length, int64_t time) {
    static_cast<std::vector<Delivery>*>(user)->push_back({Bytes(bytes, bytes + length), time});
    return 1;
}

void loopback_config(DAEMON& d, const char* host, uint32_t address) {
    d.config.host_name.assign_cstr(host);
    d.config.bind_address = address;
    d.config.udp_port = 0;
    d.config.broadcast.address = 0;  // set to the other service once both are bound
    d.config.local.address = 0;
}

class DaemonLoopback : public PortsTest {
protected:
    void SetUp() override {
        PortsTest::SetUp();
        keys = MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
        ASSERT_NE(MIDI.CreateVirtualPort(1, "Synth", record_delivery, &delivered, 0), nullptr);
        studio = std::make_unique<DAEMON>();
        tablet = std::make_unique<DAEMON>();
        loopback_config(*studio, "studio", kLocalhost);
        loopback_config(*tablet, "tablet", kTabletAddress);
        ASSERT_TRUE(studio->Start(kStudioFlags));
        ASSERT_TRUE(tablet->Start(kDeviceFlags));
        studio->config.broadcast = {kTabletAddress, tablet->LocalUdpPort()};
        tablet->config.broadcast = {kLocalhost, studio->LocalUdpPort()};
        pump();
    }
    void TearDown() override {
        studio.reset();
        tablet.reset();
        PortsTest::TearDown();
    }
    // A few rounds of both services' single-thread step (loopback delivers at once).
    void pump(int rounds = 4) {
        for (int i = 0; i < rounds; ++i) {
            studio->Pump();
            tablet->Pump();
        }
    }
    void connect_keys_to_synth() {
        studio->SendDiscovery();
        pump();
        ASSERT_NE(studio->FindInstanceByHost("tablet"), nullptr);
        ASSERT_TRUE(studio->ConnectPort("Keys", 0, 0, "tablet", kTabletAddress, tablet->LocalUdpPort(), "Synth"));
        pump();
    }
    int32_t studio_state() {
        DaemonPortQuery q;
        EXPECT_TRUE(studio->QueryPort("Keys", 0, 0, &q));
        return q.linked ? q.remote_state : -1;
    }
    int32_t tablet_state() {
        DaemonPortQuery q;
        EXPECT_TRUE(tablet->QueryPort("Synth", 0, 1, &q));
        return q.linked ? q.remote_state : -1;
    }

    FakeClock clock{50000000};
    void* keys = nullptr;
    std::vector<Delivery> delivered;
    std::unique_ptr<DAEMON> studio, tablet;
};

TEST_F(DaemonLoopback, DiscoverConnectAndForwardRetimed) {
    connect_keys_to_synth();
    EXPECT_EQ(studio_state(), PORT_STATE_UP);
    DaemonPortQuery q;
    ASSERT_TRUE(tablet->QueryPort("Synth", 0, 1, &q));
    EXPECT_EQ(std::string(q.remote_host.c_str()), "studio");
    EXPECT_EQ(std::string(q.remote_port_name.c_str()), "Keys");

    MIDI.Send(keys, Bytes{0x90, 64, 90}.data(), 3, 49000000);
    MIDI.Send(keys, Bytes{0xF0, 1, 2, 3, 0xF7}.data(), 5, 49000500);
    clock.advance_us(3000);
    studio->ForwardLocalInput(0);
    clock.advance_us(2000);  // in flight
    tablet->Poll(1);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].bytes, (Bytes{0x90, 64, 90}));
    EXPECT_EQ(delivered[0].time, 49002000);  // moved by the time in flight
    EXPECT_EQ(delivered[1].bytes, (Bytes{0xF0, 1, 2, 3, 0xF7}));
    EXPECT_EQ(delivered[1].time, 49002500);
}

TEST_F(DaemonLoopback, SilentInstanceIsReleasedAndTheLinkComesBack) {
    connect_keys_to_synth();
    ASSERT_EQ(studio_state(), PORT_STATE_UP);
    clock.advance_ms(7001);  // the tablet said nothing for over 7 s
    studio->ServiceTimers();
    EXPECT_EQ(studio->FindInstanceByHost("tablet"), nullptr);
    EXPECT_EQ(studio_state(), -1);  // unlinked, still wanted
    // The timers look for it, find it and ask again; the tablet answers UP.
    pump();
    EXPECT_EQ(studio_state(), PORT_STATE_UP);
    MIDI.Send(keys, Bytes{0x80, 64, 0}.data(), 3, 1);
    pump();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].bytes, (Bytes{0x80, 64, 0}));
}

TEST_F(DaemonLoopback, PortGoneIsDownThenUpAgain) {
    connect_keys_to_synth();
    ASSERT_EQ(tablet_state(), PORT_STATE_UP);
    MIDI.Close(keys);
    studio->RescanMidiPorts();
    pump();
    EXPECT_EQ(tablet_state(), PORT_STATE_DOWN);
    keys = MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
    studio->RescanMidiPorts();
    pump();
    EXPECT_EQ(tablet_state(), PORT_STATE_UP);
    MIDI.Send(keys, Bytes{0xB0, 7, 100}.data(), 3, 1);
    pump();
    ASSERT_EQ(delivered.size(), 1u);
}

TEST_F(DaemonLoopback, StopSaysDisconnect) {
    connect_keys_to_synth();
    studio->Stop(0);
    pump();
    EXPECT_EQ(tablet->FindInstanceByHost("studio"), nullptr);
    EXPECT_EQ(tablet_state(), -1);
}

}  // namespace
