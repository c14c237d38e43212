// The service's behaviour behind the bytes: life cycle, instances, links and
// their user counts, data delivery and re-timing, rescans, timers, clock sync,
// and the TCP framing over loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/error.h"
#include "ports/daemon/daemon_gui_queue.h"
#include "ports/daemon_fixture.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace daemon_service {

const uint32_t kServe = DAEMON_MIDI_PORTS | DAEMON_KBMOUSE_PORTS | DAEMON_QUERY_HOSTNAME | DAEMON_ANSWER_HOSTNAME |
                        DAEMON_AUTO_CREATE_MIDI_PORT;

struct Delivered {
    Bytes bytes;
    int64_t time;
};

int record_delivery(void*, void* user, const uint8_t* bytes, int length, int64_t time) {
    static_cast<std::vector<Delivered>*>(user)->push_back({Bytes(bytes, bytes + length), time});
    return 1;
}

// Messages of the captured datagrams (bundle elements, or the datagram itself).
std::vector<Bytes> messages(const std::vector<Sent>& sent) {
    std::vector<Bytes> out;
    for (const Sent& s : sent) {
        osc_walk_packet(
            s.bytes.data(), int(s.bytes.size()),
            [](void* u, const uint8_t* m, int n) { static_cast<std::vector<Bytes>*>(u)->emplace_back(m, m + n); },
            &out);
    }
    return out;
}

class DaemonService : public DaemonTest {
protected:
    // A virtual destination that records what reaches it, listed by a rescan,
    // and linked to the device's "Fader" with id 77 by the device's request.
    void link_synth() {
        ASSERT_NE(MIDI.CreateVirtualPort(1, "Synth", record_delivery, &delivered, 0), nullptr);
        d->RescanMidiPorts();
        introduce_device();
        receive(Osc().s("/midi/in").s(",iss").i(77).s("Fader").s("Synth"), device());
        cap.take();
    }
    std::vector<Delivered> delivered;
};

// ---- life cycle -----------------------------------------------------------------------

TEST_F(DaemonService, StartFailsWithTheBindTextWhenThePortIsTaken) {
    int holder = socket(AF_INET, SOCK_DGRAM, 0);  // no SO_REUSEADDR: the port is really taken
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLocalhost);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    d->config.bind_address = kLocalhost;
    d->config.udp_port = ntohs(a.sin_port);
    EXPECT_FALSE(d->Start(DAEMON_FLAGS_DAEMON));
    EXPECT_EQ(std::string(last_error()), "Couldn't bind to port " + std::to_string(d->config.udp_port) +
                                             ". Please check if port is used by another application or service.");
    close(holder);
}

TEST_F(DaemonService, StartAnnouncesOnlyWithAnAnswerFlag) {
    ASSERT_TRUE(d->Start(DAEMON_FLAGS_EDITOR));
    EXPECT_TRUE(cap.take().empty());
    d->Stop(0);
    cap.take();
    ASSERT_TRUE(d->Start(DAEMON_FLAGS_DAEMON & ~uint32_t(DAEMON_BIND_UDP | DAEMON_BLOCKING_UDP)));
    std::vector<Sent> sent = cap.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, 0xFFFFFFFFu);  // captured, never sent
    EXPECT_EQ(sent[0].port, 8001);
    EXPECT_EQ(sent[0].bytes, bundle({Osc().s("/hostname").s(",siii").s("studio").i(0).i(0).i(-1)}));
}

TEST_F(DaemonService, StopKeepsWantedPortsAndSaysDisconnect) {
    start(kServe);
    d->RescanMidiPorts();
    introduce_device();
    cap.take();
    ASSERT_TRUE(d->RestorePort("Korvo Loopback 2", 0, 0, "tablet", "Fader", 0));
    d->Stop(1);
    std::vector<Sent> sent = cap.take();
    ASSERT_EQ(sent.size(), 3u);  // both targets, then the device
    for (const Sent& s : sent)
        EXPECT_EQ(s.bytes, Bytes(Osc().s("/disconnect")));
    EXPECT_EQ(sent[2].address, kDeviceAddress);
    EXPECT_EQ(d->instances().count, 0);
    EXPECT_EQ(d->ports(0, 0).count, 1);
    EXPECT_NE(port(0, 0, "Korvo Loopback 2"), nullptr);
    EXPECT_EQ(d->ports(0, 1).count, 0);
}

// ---- instances ------------------------------------------------------------------------

TEST_F(DaemonService, IdentityAnswersMakeAndUpdateInstances) {
    start(kServe);
    introduce_device("tablet", 5400, 0);
    RemoteInstance* r = instance("tablet");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, 5400);
    EXPECT_EQ(r->sync_state, 0);  // sync port 0: no time stamps
    EXPECT_EQ(r->same_host, 0);
    introduce_device("tablet", 5500, -1);  // -1: the port it sends from
    EXPECT_EQ(d->instances().count, 1);
    EXPECT_EQ(r->version, 5500);
    EXPECT_EQ(r->sync_state, 1);
    EXPECT_EQ(r->sync_port, kDevicePort);
    introduce_device("studio", 1, -1, 9000);
    EXPECT_EQ(instance("studio")->same_host, 1);
    // An answer that runs short of its type tag, and one without a host name.
    receive(Osc().s("/hostname").s(",siii").s("short").i(1), device(7001));
    receive(Osc().s("/hostname").s(",iii").i(1).i(2).i(3), device(7002));
    EXPECT_EQ(d->instances().count, 2);
    // Without QueryHostname answers are not taken.
    d->Stop(0);
    start(DAEMON_QUERY_KORVO);
    introduce_device();
    EXPECT_EQ(d->instances().count, 0);
}

// Announcers flooding the table can neither fill it from one address nor
// shut out a new device: one address holds at most 16 entries, a full table
// gives up the entry heard from least recently, and an entry in use stays.
TEST_F(DaemonService, AnnouncerFloodsLeaveRoomForNewDevices) {
    start(kServe);
    auto announce = [&](const std::string& host, uint32_t address, int port) {
        DaemonSender from;
        from.address = address;
        from.port = port;
        receive(Osc().s("/hostname").s(",siii").s(host.c_str()).i(1).i(0).i(0), from);
        clock.advance_ms(1);
    };
    for (int i = 0; i < 300; ++i)
        announce("flood" + std::to_string(i), kDeviceAddress, 10000 + i);
    EXPECT_EQ(d->instances().count, 16);
    EXPECT_EQ(instance("flood283"), nullptr);
    EXPECT_NE(instance("flood284"), nullptr);
    EXPECT_NE(instance("flood299"), nullptr);

    for (int i = 0; i < 240; ++i)
        announce("host" + std::to_string(i), 0x0A010000u + uint32_t(i), 8001);
    ASSERT_EQ(d->instances().count, 256);
    instance("flood284")->users = 1;  // the oldest entry, but a port uses it
    announce("tablet", 0x0A020001u, 8001);
    EXPECT_EQ(d->instances().count, 256);
    EXPECT_NE(instance("tablet"), nullptr);
    EXPECT_NE(instance("flood284"), nullptr);
    EXPECT_EQ(instance("flood285"), nullptr);  // heard from least recently of those unused
    instance("flood284")->users = 0;
}

TEST_F(DaemonService, DisconnectReleasesTheSendersLinks) {
    start(kServe);
    link_synth();
    // An auto-created port that no rescan has found goes with the link.
    receive(Osc().s("/midi/out").s(",iss").i(78).s("Knob").s("Ghost"), device());
    ASSERT_NE(port(0, 0, "Ghost"), nullptr);
    receive(Osc().s("/disconnect"), device());
    EXPECT_EQ(d->instances().count, 0);
    SHAREDPORT* synth = port(0, 1, "Synth");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->instance, nullptr);
    EXPECT_EQ(synth->users, 0);
    EXPECT_EQ(synth->os_port, nullptr);
    EXPECT_TRUE(synth->remote_port_name.empty());
    EXPECT_EQ(synth->connection_id, 0);
    EXPECT_EQ(port(0, 0, "Ghost"), nullptr);
}

// ---- links ----------------------------------------------------------------------------

TEST_F(DaemonService, ConnectAndCloseRequestsCountUsersOnce) {
    start(kServe);
    link_synth();
    SHAREDPORT* synth = port(0, 1, "Synth");
    RemoteInstance* tablet = instance("tablet");
    EXPECT_EQ(synth->remote_state, PORT_STATE_UP);
    EXPECT_NE(synth->os_port, nullptr);
    // The device repeats its request: still one user on each side.
    receive(Osc().s("/midi/in").s(",iss").i(77).s("Fader").s("Synth"), device());
    EXPECT_EQ(synth->users, 1);
    EXPECT_EQ(tablet->users, 1);
    // Another known instance cannot end the link by naming its id.
    introduce_device("other", 1, 0, 7100);
    receive(Osc().s("/midi/in").s(",iss").i(77).s("").s("Synth"), device(7100));
    EXPECT_EQ(synth->instance, tablet);
    // A close with another id changes nothing; the linked device's close ends it.
    receive(Osc().s("/midi/in").s(",iss").i(78).s("").s("Synth"), device());
    EXPECT_EQ(synth->users, 1);
    receive(Osc().s("/midi/in").s(",iss").i(77).s("").s("Synth"), device());
    EXPECT_EQ(synth->users, 0);
    EXPECT_EQ(tablet->users, 0);
    EXPECT_EQ(synth->instance, nullptr);
    EXPECT_EQ(synth->os_port, nullptr);
    EXPECT_TRUE(synth->remote_host.empty());
}

TEST_F(DaemonService, ConnectRequestTakingOverALinkClosesTheOldOne) {
    start(kServe);
    link_synth();
    introduce_device("other", 1, 0, 7100);
    receive(Osc().s("/midi/in").s(",iss").i(90).s("Pad").s("Synth"), device(7100));
    std::vector<Sent> sent = cap.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].port, kDevicePort);
    EXPECT_EQ(sent[0].bytes, bundle({Osc().s("/midi/out").s(",iss").i(77).s("").s("Fader")}));
    EXPECT_EQ(sent[1].port, 7100);
    EXPECT_EQ(sent[1].bytes, bundle({Osc().s("/midi/in").s(",ii").i(90).i(2)}));
    SHAREDPORT* synth = port(0, 1, "Synth");
    EXPECT_EQ(synth->users, 1);
    EXPECT_EQ(instance("tablet")->users, 0);
    EXPECT_EQ(instance("other")->users, 1);
}

TEST_F(DaemonService, AutoCreateOnlyWithItsFlag) {
    start(kServe & ~uint32_t(DAEMON_AUTO_CREATE_MIDI_PORT));
    introduce_device();
    receive(Osc().s("/midi/out").s(",iss").i(5).s("Fader").s("New"), device());
    EXPECT_EQ(port(0, 0, "New"), nullptr);
    d->Stop(0);
    start(kServe);
    introduce_device();
    receive(Osc().s("/midi/out").s(",iss").i(5).s("Fader").s("New"), device());
    SHAREDPORT* p = port(0, 0, "New");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->present, 0);
    EXPECT_EQ(p->os_port, nullptr);   // nothing to open until a rescan finds it
    EXPECT_TRUE(cap.take().empty());  // so no UP either
}

TEST_F(DaemonService, StateNoticesAndQueriesFollowTheLink) {
    start(kServe);
    link_synth();
    SHAREDPORT* synth = port(0, 1, "Synth");
    receive(Osc().s("/midi/out").s(",ii").i(77), device());       // cut short
    receive(Osc().s("/midi/out").s(",ii").i(77).i(7), device());  // no such state
    EXPECT_EQ(synth->remote_state, PORT_STATE_UP);
    receive(Osc().s("/midi/out").s(",ii").i(77).i(1), device());
    EXPECT_EQ(synth->remote_state, PORT_STATE_DOWN);
    introduce_device("other", 1, 0, 7100);
    receive(Osc().s("/midi/out").s(",ii").i(77).i(2), device(7100));  // not its link
    EXPECT_EQ(synth->remote_state, PORT_STATE_DOWN);
    cap.take();
    receive(Osc().s("/midi/in").s(",i").i(77), device(7100));
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{bundle({Osc().s("/midi/in").s(",ii").i(77).i(0)})});
}

// ---- data ------------------------------------------------------------------------------

TEST_F(DaemonService, DataReachesTheLinkedPortRetimed) {
    start(kServe);
    link_synth();
    const Bytes note = {0x90, 60, 100};
    receive(Osc().s("/midi/out").s(",ib").i(77).b(note), device(), 5000000);
    // Not same-host: record time + (receive time - send time).
    receive(Osc().s("/midi/out").s(",ihb").i(77).h(1000000).b(concat({record(1200000, note), record(0, {0xF8})})),
            device(), 5000000);
    // The last record claims more bytes than there are: it and nothing after it.
    receive(Osc()
                .s("/midi/out")
                .s(",ihb")
                .i(77)
                .h(1000000)
                .b(concat({record(1300000, {0x80, 60, 0}), Osc().h(1400000).i(5).raw({1, 2})})),
            device(), 5000000);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0].bytes, note);
    EXPECT_EQ(delivered[0].time, 0);
    EXPECT_EQ(delivered[1].time, 5200000);
    EXPECT_EQ(delivered[2].bytes, Bytes{0xF8});
    EXPECT_EQ(delivered[2].time, 0);  // a zero record time stays 0
    EXPECT_EQ(delivered[3].time, 5300000);
    // A same-host sender's times are already ours.
    instance("tablet")->same_host = 1;
    receive(Osc().s("/midi/out").s(",ihb").i(77).h(1000000).b(record(1200000, note)), device(), 5000000);
    EXPECT_EQ(delivered.back().time, 1200000);
}

// Any LAN host can put any 64-bit time in a message: times that cannot be
// brought into this clock go out as "now" rather than wrapping around.
TEST_F(DaemonService, ExtremeSendTimesAreDeliveredAsNow) {
    start(kServe);
    link_synth();
    const Bytes note = {0x90, 60, 100};
    struct Case {
        int64_t send, record, receive, want;
    };
    const Case cases[] = {
        {INT64_MIN, 1200000, 5000000, 0},                         // receive - send overflows
        {INT64_MAX, 1200000, -5000000, 0},                        // and the other way
        {-1000000, INT64_MAX - 10, 5000000, 0},                   // the offset fits, the sum does not
        {1000000, INT64_MIN + 10, 5000000, INT64_MIN + 4000010},  // fits: kept as given
    };
    for (const Case& c : cases) {
        delivered.clear();
        receive(Osc().s("/midi/out").s(",ihb").i(77).h(c.send).b(record(c.record, note)), device(), c.receive);
        ASSERT_EQ(delivered.size(), 1u) << c.send;
        EXPECT_EQ(delivered[0].time, c.want) << c.send << " " << c.record;
    }
}

TEST_F(DaemonService, DataFromAnotherSenderIsRefused) {
    start(kServe);
    link_synth();
    introduce_device("other", 1, 0, 7100);
    cap.take();
    receive(Osc().s("/midi/out").s(",ib").i(77).b({0x90, 1, 2}), device(7100));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{bundle({Osc().s("/midi/in").s(",ii").i(77).i(0)})});
}

TEST_F(DaemonService, DesktopControlNeedsALocalConnection) {
    ASSERT_NE(KBMOUSE.CreateVirtualPort(1, "Mouse and Keyboard", nullptr, nullptr, 1), nullptr);
    start(kServe | DAEMON_AUTO_CREATE_KBMOUSE_PORT);
    d->RescanKbMousePorts();
    introduce_device();
    const Bytes move = Osc().i(KBMOUSE_MOVE_TO).i(10).i(20);
    // Asked for by the device alone: refused (no link, no answer), and the
    // commands are not run; nor is a port it names that does not exist created.
    cap.take();
    receive(Osc().s("/kbms/in").s(",iss").i(40).s("Pad").s("Mouse and Keyboard"), device());
    receive(Osc().s("/kbms/in").s(",iss").i(42).s("Pad").s("Other Desktop"), device());
    EXPECT_TRUE(sent_bytes().empty());
    EXPECT_EQ(port(1, 1, "Mouse and Keyboard")->instance, nullptr);
    EXPECT_EQ(port(1, 1, "Other Desktop"), nullptr);
    receive(Osc().s("/kbms/out").s(",ib").i(40).b(move), device());
    EXPECT_TRUE(synth.take().empty());
    // Connected here by the user: they are.
    ASSERT_TRUE(d->ConnectPort("Mouse and Keyboard", 1, 1, "tablet", kDeviceAddress, kDevicePort, "Pad"));
    const int32_t id = port(1, 1, "Mouse and Keyboard")->connection_id;
    receive(Osc().s("/kbms/out").s(",ib").i(id).b(move), device());
    EXPECT_EQ(synth.take(), (std::vector<HostKbEvent>{{HostKbEvent::SetCursor, 10, 20}}));
    // Another host cannot take the port over, nor send to it.
    introduce_device("other", 1, 0, 7100);
    receive(Osc().s("/kbms/in").s(",iss").i(41).s("Pad").s("Mouse and Keyboard"), device(7100));
    EXPECT_EQ(std::string(port(1, 1, "Mouse and Keyboard")->remote_host.c_str()), "tablet");
    receive(Osc().s("/kbms/out").s(",ib").i(id).b(move), device(7100));
    receive(Osc().s("/kbms/out").s(",ib").i(41).b(move), device(7100));
    EXPECT_TRUE(synth.take().empty());
}

TEST_F(DaemonService, ForwardingSendsWhatTheSourceReceived) {
    void* src = MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
    start(kServe);
    d->RescanMidiPorts();
    introduce_device("tablet", 1, -1);
    receive(Osc().s("/midi/out").s(",iss").i(12).s("In").s("Keys"), device());
    cap.take();
    MIDI.Send(src, Bytes{0x90, 60, 1}.data(), 3, 111);
    MIDI.Send(src, Bytes{0x80, 60, 0}.data(), 3, 222);
    clock.set_us(9000000);
    d->ForwardLocalInput(0);
    std::vector<Sent> sent = cap.take();
    ASSERT_EQ(sent.size(), 1u);  // on its own, outside any bundle
    EXPECT_EQ(sent[0].bytes, Bytes(Osc()
                                       .s("/midi/out")
                                       .s(",ihb")
                                       .i(12)
                                       .h(9000000)
                                       .b(concat({record(111, {0x90, 60, 1}), record(222, {0x80, 60, 0})}))));
    // Without time stamps the bytes go bare; a full message is sent and another begun.
    instance("tablet")->sync_state = 0;
    for (int i = 0; i < 600; ++i)
        MIDI.Send(src, Bytes{0xB0, uint8_t(i & 127), 1}.data(), 3, 0);
    d->ForwardLocalInput(0);
    sent = cap.take();
    ASSERT_EQ(sent.size(), 2u);
    size_t total = 0;
    for (const Sent& s : sent) {
        EXPECT_LE(s.bytes.size(), 1472u);
        total += uint32_t(osc_get_int32(s.bytes.data() + 20));
    }
    EXPECT_EQ(total, 1800u);
}

// ---- port lists -----------------------------------------------------------------------

struct ListRecorder : DAEMON {
    std::vector<std::string> events;
    void RemotePortListBegin(RemoteInstance*, int kind, int direction) override {
        events.push_back("begin " + std::to_string(kind) + std::to_string(direction));
    }
    void RemotePortName(RemoteInstance*, const char* name, int, int) override { events.push_back(name); }
    void RemotePortListEnd(RemoteInstance*, int, int) override { events.push_back("end"); }
};

TEST_F(DaemonService, PortListAnswersReachTheNotifications) {
    auto* rec = new ListRecorder;
    d.reset(rec);
    d->config.transport = &cap;
    start(kServe);
    receive(Osc().s("/midi/out").s(",ss").s("A").s("B"), device());  // unknown sender
    EXPECT_TRUE(rec->events.empty());
    introduce_device();
    receive(Osc().s("/midi/out").s(",ssis").s("A").s("A").i(3).s("C"), device());
    receive(Osc().s("/kbms/in").s(",sss").s("K").s("").s("L"), device());
    receive(Osc().s("/midi/in").s(",ss").s("cut"), device());
    EXPECT_EQ(rec->events, (std::vector<std::string>{"begin 01", "A", "A", "end", "begin 10", "K", "end", "begin 00",
                                                     "cut", "end"}));
}

TEST_F(DaemonService, PortListReplyStopsWhereTheBundleIsFull) {
    for (int i = 0; i < 40; ++i) {
        std::string name = "Port " + std::to_string(100 + i) + std::string(80, 'x');
        MIDI.CreateVirtualPort(0, name.c_str(), nullptr, nullptr, 0);
    }
    start(kServe);
    d->RescanMidiPorts();
    receive(Osc().s("/midi/in"), device());
    std::vector<Sent> sent = cap.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LE(sent[0].bytes.size(), 1472u);
    std::vector<Bytes> m = messages(sent);
    ASSERT_EQ(m.size(), 1u);
    // 12 bytes of address, 20 of type tag, 2 x 20 for "Korvo Loopback 1" and
    // "2", then 92 for each long name: 15 of them fill the 1452-byte element.
    std::string tag = "," + std::string(17, 's');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m[0].data() + 12)), tag);
}

TEST_F(DaemonService, PortListReplyNamesAFullListWhenItFits) {
    // 254 three-letter names and the two loopback ports: 256 names in 1328 bytes.
    for (int i = 0; i < 254; ++i) {
        char name[4];
        std::snprintf(name, sizeof name, "%03d", i);
        MIDI.CreateVirtualPort(0, name, nullptr, nullptr, 0);
    }
    start(kServe);
    d->RescanMidiPorts();
    receive(Osc().s("/midi/in"), device());
    std::vector<Bytes> m = messages(cap.take());
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].size(), 1328u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m[0].data() + 12)), "," + std::string(256, 's'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m[0].data() + 12 + 260 + 253 * 4)), "253");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m[0].data() + 12 + 260 + 254 * 4)), "Korvo Loopback 1");
}

// ---- rescans -------------------------------------------------------------------------

TEST_F(DaemonService, RescanHoldsAtMost256Ports) {
    for (int i = 0; i < 300; ++i)
        MIDI.CreateVirtualPort(0, ("v" + std::to_string(1000 + i)).c_str(), nullptr, nullptr, 0);
    start(kServe);
    d->RescanMidiPorts();
    EXPECT_EQ(d->ports(0, 0).count, 256);
    EXPECT_NE(port(0, 0, "v1253"), nullptr);
    EXPECT_EQ(port(0, 0, "v1254"), nullptr);
}

TEST_F(DaemonService, LinkedPortGoneIsDeclaredDownAndUpAgain) {
    void* keys = MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
    MIDI.CreateVirtualPort(0, "Spare", nullptr, nullptr, 0);
    start(kServe);
    d->RescanMidiPorts();
    introduce_device();
    ASSERT_TRUE(d->ConnectPort("Keys", 0, 0, "tablet", kDeviceAddress, kDevicePort, "Synth"));
    SHAREDPORT* p = port(0, 0, "Keys");
    const int32_t id = p->connection_id;
    receive(Osc().s("/midi/in").s(",ii").i(id).i(2), device());
    ASSERT_EQ(p->remote_state, PORT_STATE_UP);
    cap.take();
    MIDI.Close(keys);
    midi_free_virtual_ports();
    d->RescanMidiPorts();
    ASSERT_EQ(port(0, 0, "Keys"), p);         // linked: kept
    EXPECT_EQ(port(0, 0, "Spare"), nullptr);  // unlinked: gone
    EXPECT_EQ(p->os_port, nullptr);
    EXPECT_EQ(p->local_state, PORT_STATE_DOWN);
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{bundle({Osc().s("/midi/out").s(",ii").i(id).i(1)})});
    d->RescanMidiPorts();
    EXPECT_TRUE(cap.take().empty());  // said once
    MIDI.CreateVirtualPort(0, "Keys", nullptr, nullptr, 0);
    d->RescanMidiPorts();
    EXPECT_NE(p->os_port, nullptr);
    EXPECT_EQ(p->local_state, PORT_STATE_UP);
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{bundle({Osc().s("/midi/out").s(",ii").i(id).i(2)})});
}

TEST_F(DaemonService, RestoredPortWaitsForItsDevice) {
    start(kServe);
    ASSERT_TRUE(d->RestorePort("Not Yet", 0, 1, "tablet", "Fader", 0));
    d->RescanMidiPorts();
    SHAREDPORT* p = port(0, 1, "Not Yet");
    ASSERT_NE(p, nullptr);  // absent, but a connection waits for it
    EXPECT_EQ(p->present, 0);
    EXPECT_FALSE(d->RestorePort("Also Not", 0, 1, "tablet", "", 0));  // no remote name: nothing made
}

// ---- connecting and the timers ------------------------------------------------------------

TEST_F(DaemonService, ConnectPortRequestsTheLink) {
    start(kServe);
    d->RescanMidiPorts();
    EXPECT_FALSE(d->ConnectPort("Missing", 0, 0, "tablet", kDeviceAddress, kDevicePort, "Synth"));
    EXPECT_TRUE(cap.take().empty());
    introduce_device();
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 1", 0, 0, "tablet", kDeviceAddress, kDevicePort, "Synth"));
    SHAREDPORT* p = port(0, 0, "Korvo Loopback 1");
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{bundle(
                                {Osc().s("/hostname").s(",siii").s("studio").i(0).i(0).i(-1),
                                 Osc().s("/midi/in").s(",iss").i(p->connection_id).s("Korvo Loopback 1").s("Synth")})});
    EXPECT_EQ(p->wanted, 1);
    EXPECT_EQ(p->users, 1);
    EXPECT_NE(p->os_port, nullptr);
    // Connecting elsewhere closes the old link first; the user carries over.
    const int32_t old_id = p->connection_id;
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 1", 0, 0, "tablet", kDeviceAddress, kDevicePort, "Other"));
    std::vector<Bytes> m = messages(cap.take());
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], Bytes(Osc().s("/midi/in").s(",iss").i(old_id).s("").s("Synth")));
    EXPECT_EQ(p->users, 1);
    EXPECT_EQ(instance("tablet")->users, 1);
    // Disconnecting closes the port.
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 1", 0, 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(p->users, 0);
    EXPECT_EQ(p->os_port, nullptr);
    EXPECT_EQ(p->instance, nullptr);
}

TEST_F(DaemonService, WantedPortsFindTheirInstanceWithOneDiscoveryASecond) {
    start(kServe);
    d->RescanMidiPorts();
    d->config.local.address = 0;  // one target keeps the count simple
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 1", 0, 0, "tablet", 0, 0, "Synth"));
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 2", 0, 0, "tablet", 0, 0, "Synth 2"));
    cap.take();
    d->ServiceTimers();
    d->ServiceTimers();
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{Osc().s("/hostname")});
    clock.advance_ms(1001);
    d->ServiceTimers();
    EXPECT_EQ(sent_bytes().size(), 1u);
    introduce_device();
    d->ServiceTimers();
    std::vector<Bytes> m = messages(cap.take());
    ASSERT_EQ(m.size(), 4u);  // per port: identity answer and connect request
    EXPECT_EQ(port(0, 0, "Korvo Loopback 1")->instance, instance("tablet"));
    EXPECT_EQ(instance("tablet")->users, 2);
}

TEST_F(DaemonService, PortStateTimers) {
    start(kServe);
    d->RescanMidiPorts();
    introduce_device();
    ASSERT_TRUE(d->ConnectPort("Korvo Loopback 1", 0, 0, "tablet", kDeviceAddress, kDevicePort, "Synth"));
    SHAREDPORT* p = port(0, 0, "Korvo Loopback 1");
    const int32_t id = p->connection_id;
    const Bytes request = bundle({Osc().s("/midi/in").s(",iss").i(id).s("Korvo Loopback 1").s("Synth")});
    const Bytes query = bundle({Osc().s("/midi/in").s(",i").i(id)});
    struct Step {
        int32_t state;  // the device's last word, -1: none
        int64_t advance_ms;
        std::vector<Bytes> expect;
    };
    const Step steps[] = {
        {-1, 5000, {}},                           // UNKNOWN: the request again only after more than 5 s
        {-1, 1, {request}}, {2, 20000, {query}},  // UP and wanted: more than 20 s after the last query (none)
        {-1, 20000, {}},                          // and so on
        {-1, 1, {query}},   {1, 10000, {}},       // DOWN: after more than 10 s
        {-1, 1, {query}},
    };
    cap.take();
    for (const Step& s : steps) {
        if (s.state >= 0)
            receive(Osc().s("/midi/in").s(",ii").i(id).i(s.state), device());
        clock.advance_ms(s.advance_ms);
        introduce_device();  // keeps the instance alive
        d->ServiceTimers();
        EXPECT_EQ(sent_bytes(), s.expect) << "after " << s.advance_ms << " ms";
    }
}

TEST_F(DaemonService, SilentInstancesArePingedAndReleased) {
    start(kServe | DAEMON_QUERY_KORVO);
    d->RescanMidiPorts();
    introduce_device("unused", 1, 0, 7100);
    introduce_device("used", 1, 0, 7200);
    receive(Osc().s("/midi/in").s(",iss").i(5).s("Fader").s("Korvo Loopback 1"), device(7200));
    cap.take();
    struct Step {
        int64_t advance_ms;
        size_t pings;  // datagrams to "used": "/hostname" and "/korvo"
        bool used_alive, unused_alive;
    };
    const Step steps[] = {
        {4000, 0, true, true},                           // silent for 4 s: nothing yet
        {1, 2, true, false},                             // then pings; "unused" goes without any
        {1000, 0, true, false},                          // once a second
        {1, 2, true, false},    {1998, 2, true, false},  // silent for exactly 7 s: still there
        {1, 0, false, false},                            // released
    };
    for (const Step& s : steps) {
        clock.advance_ms(s.advance_ms);
        d->ServiceTimers();
        EXPECT_EQ(instance("unused") != nullptr, s.unused_alive);
        std::vector<Sent> sent = cap.take();
        ASSERT_EQ(sent.size(), s.pings) << "after " << s.advance_ms << " ms";
        if (s.pings) {
            EXPECT_EQ(sent[0].bytes, Bytes(Osc().s("/hostname")));
            EXPECT_EQ(sent[1].bytes, Bytes(Osc().s("/korvo")));
            EXPECT_EQ(sent[0].port, 7200);
        }
        EXPECT_EQ(instance("used") != nullptr, s.used_alive);
    }
    SHAREDPORT* p = port(0, 1, "Korvo Loopback 1");
    EXPECT_EQ(p->instance, nullptr);
    EXPECT_EQ(p->remote_state, PORT_STATE_UNKNOWN);
    EXPECT_EQ(p->users, 0);
    EXPECT_EQ(p->os_port, nullptr);
    EXPECT_TRUE(p->remote_port_name.empty());  // not wanted here: the link is forgotten
}

// ---- clock sync ------------------------------------------------------------------------

TEST_F(DaemonService, SyncAnswersAndRoundTrips) {
    start(kServe);
    introduce_device("tablet", 1, 9100);
    RemoteInstance* r = instance("tablet");
    clock.set_us(5010);
    receive(Osc().s("/sync").s(",h").h(100), device(), 5000);
    EXPECT_EQ(r->sync_state, 3);
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{Osc().s("/sync").s(",hhh").h(100).h(5000).h(5010)});
    receive(Osc().s("/sync").s(",hhhh").h(100).h(5000).h(5010).h(5400), device(), 6000);
    EXPECT_EQ(r->sync_state, 4);
    EXPECT_EQ(r->average_rtt, (5400 - 100) - (5010 - 5000));
    receive(Osc().s("/sync").s(",hhhh").h(1).h(2).h(3).h(4), device(), 7000);  // not after an answer
    EXPECT_EQ(r->sync_state, 1);
    receive(Osc().s("/sync").s(",hhh").h(1).h(2).h(3), device(), 7000);  // nothing was requested
    EXPECT_EQ(r->sync_state, 1);
    // Our own request's answer.
    r->sync_state = 2;
    clock.set_us(9000);
    receive(Osc().s("/sync").s(",hhh").h(1000).h(1500).h(1600), device(), 8000);
    EXPECT_EQ(r->sync_state, 4);
    EXPECT_EQ(sent_bytes(), std::vector<Bytes>{Osc().s("/sync").s(",hhhh").h(1000).h(1500).h(1600).h(8000)});
    EXPECT_EQ(r->sample_count, 2);
    // Same host: every "/sync" is a sample against the last sync time, nothing sent.
    r->same_host = 1;
    r->last_sync_time = 7000;
    receive(Osc().s("/sync").s(",h").h(1), device(), 7500);
    EXPECT_TRUE(cap.take().empty());
    EXPECT_EQ(r->sample_count, 3);
}

TEST_F(DaemonService, SyncTimesAtTheLimitsAddNoSample) {
    start(kServe);
    introduce_device("tablet", 1, 9100);
    RemoteInstance* r = instance("tablet");
    receive(Osc().s("/sync").s(",h").h(100), device(), 5000);
    cap.take();
    receive(Osc().s("/sync").s(",hhhh").h(INT64_MIN).h(5000).h(5010).h(5400), device(), 6000);
    EXPECT_EQ(r->sync_state, 4);
    EXPECT_EQ(r->sample_count, 0);
    // Our own request answered with times far apart.
    r->sync_state = 2;
    receive(Osc().s("/sync").s(",hhh").h(1000).h(INT64_MIN).h(INT64_MAX), device(), 8000);
    EXPECT_EQ(r->sample_count, 0);
    r->same_host = 1;
    r->last_sync_time = INT64_MIN;
    receive(Osc().s("/sync").s(",h").h(1), device(), 7500);
    EXPECT_EQ(r->sample_count, 0);
    EXPECT_EQ(r->average_rtt, 0);
}

TEST(DaemonRtt, AverageOfTheLastFourSamples) {
    RemoteInstance r;
    for (int64_t s : {10, 20, 30, 40, 50})
        r.AddRttSample(s);
    EXPECT_EQ(r.average_rtt, 35);
    RemoteInstance one;
    one.AddRttSample(-8);
    EXPECT_EQ(one.average_rtt, -8);
    RemoteInstance big;  // four samples whose sum leaves the 64-bit range
    for (int i = 0; i < 4; ++i)
        big.AddRttSample(INT64_MAX - i);
    EXPECT_EQ(big.average_rtt, INT64_MAX - 2);
    RemoteInstance many;  // the count stays in range and the ring goes on
    for (int i = 0; i < 4; ++i)
        many.AddRttSample(8);
    many.sample_count = INT32_MAX;
    many.AddRttSample(100);  // slot 3
    many.AddRttSample(200);  // slot 0
    EXPECT_EQ(many.sample_count, 5);
    EXPECT_EQ(many.average_rtt, (200 + 8 + 8 + 100) / 4);
}

// ---- TCP framing over loopback -----------------------------------------------------------

// The service with what its connection holds of a frame in view.
class WatchedDaemon : public DAEMON {
public:
    // Bytes of the frame being read on the first connection (its length word
    // included); -1 while no connection is open.
    int32_t held() {
        TcpConnection* c = active_connections_.first;
        return c && c->socket ? c->header_fill + c->frame_fill : -1;
    }
};

class DaemonTcp : public DaemonTest {
protected:
    void SetUp() override {
        DaemonTest::SetUp();
        d = std::make_unique<WatchedDaemon>();
        d->config.host_name.assign_cstr("studio");
        d->config.transport = nullptr;  // real sockets, loopback only
        d->config.bind_address = kLocalhost;
        d->config.tcp_port = 0;
        d->config.broadcast.address = 0;
        d->config.local.address = 0;
        ASSERT_TRUE(d->Start(DAEMON_TCP_LISTEN | DAEMON_ANSWER_HOSTNAME));
        client = os_socket_create(OS_SOCKET_TCP, 0, 0);
        ASSERT_TRUE(os_socket_connect(client, kLocalhost, d->LocalTcpPort()));
    }
    void TearDown() override {
        os_socket_close(client);
        DaemonTest::TearDown();
    }
    void send(const Bytes& b) { ASSERT_EQ(os_socket_send(client, b.data(), int(b.size())), int(b.size())); }
    static Bytes frame(const Bytes& message) { return concat({Osc().i(int32_t(message.size())), message}); }
    // Polls the service until `done` holds; false only at the ceiling, which a
    // hang reaches (the real clock: the fixture's fake one stands still).
    template <class Done>
    bool poll_until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            d->Poll(2);
            os_sleep(1);
        }
        return true;
    }
    // What came back once `size` bytes are in, or the service closed the
    // connection (`closed`).
    Bytes answer(size_t size) {
        Bytes got;
        poll_until([&] {
            uint8_t buf[2048];
            const int n = os_socket_receive(client, buf, sizeof buf);
            if (n < 0)
                closed = true;
            else
                got.insert(got.end(), buf, buf + n);
            return closed || got.size() >= size;
        });
        return got;
    }
    // Until the service has read `bytes` of the frame under way.
    bool holds(int32_t bytes) {
        return poll_until([&] { return static_cast<WatchedDaemon*>(d.get())->held() == bytes; });
    }
    OS_SOCKET* client = nullptr;
    bool closed = false;
    const Bytes usb_answer = frame(bundle({Osc().s("/hostname").s(",siii").s("studio(USB)").i(0).i(0).i(-1)}));
};

TEST_F(DaemonTcp, ZeroLengthFramesAreSkipped) {
    send(concat({frame({}), frame({}), frame(Osc().s("/hostname"))}));
    EXPECT_EQ(answer(usb_answer.size()), usb_answer);
}

// Each piece is read by the service before the next is sent; nothing is
// answered until the frame is whole (an answer to a part would come first on
// the stream).
TEST_F(DaemonTcp, SplitFramesAreJoined) {
    const Bytes f = frame(Osc().s("/hostname"));
    const size_t cuts[] = {0, 2, 4, 9, f.size()};  // inside the header, at its end, inside the message
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        send(Bytes(f.begin() + long(cuts[i]), f.begin() + long(cuts[i + 1])));
        if (cuts[i + 1] < f.size()) {
            ASSERT_TRUE(holds(int32_t(cuts[i + 1])));
        }
    }
    EXPECT_EQ(answer(usb_answer.size()), usb_answer);
}

TEST_F(DaemonTcp, OversizeFrameClosesTheConnection) {
    send(concat({Osc().i(0x100000), frame(Osc().s("/hostname"))}));
    EXPECT_TRUE(answer(SIZE_MAX).empty());
    EXPECT_TRUE(closed);
}

}  // namespace daemon_service
