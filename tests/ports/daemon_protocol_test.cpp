// Byte-level conformance of the daemon protocol: one table of received packets
// and the exact datagrams the service answers with, through the packet
// handling and Dispatch, with every send captured.
#include <cctype>

#include "ports/daemon_fixture.h"

namespace {

// The order matters: the test compares with >=, so each stage includes the set-up of those before
// it, and a new stage must keep to that.
enum Setup {
    NOTHING,  // no instance, no ports
    KNOWN,    // the device at 10.0.0.5:8001 introduced itself ("/sync" on 9100)
    LINKED,   // and its port "Fader" is linked to our "Korvo Loopback 1" (id 77)
};

// An empty out means that the service must stay silent, which is checked as strictly as an answer.
// out_port comes last with a default, so only a case answered on another port has to name it.
struct Case {
    const char* name;
    uint32_t flags;
    Setup setup;
    Bytes in;
    std::vector<Bytes> out;  // datagrams to the device, in order
    int out_port = kDevicePort;
};

// Has no auto-create flag, so a connect request in these cases can only reach a port that a rescan
// has listed.
const uint32_t kServe = DAEMON_MIDI_PORTS | DAEMON_QUERY_HOSTNAME | DAEMON_ANSWER_HOSTNAME;

// The state message the service sends back: 2 for an open port, 0 for an id it has no link for. It
// goes out on "/midi/in" also when the data that caused it came on "/midi/out".
Bytes in_state(int32_t id, int32_t state) { return Osc().s("/midi/in").s(",ii").i(id).i(state); }

// The element size 40 is address 12 + type tag 8 + host name 8 + three integers of 4. Header and
// size word take 20 bytes, so begin() + 20 is the bare message, which the two-answer case reuses
// behind size words of its own.
std::vector<Case> cases() {
    // The identity answer for host "studio", written out byte by byte.
    const Bytes identity_bundle = {
        '#', 'b', 'u', 'n', 'd', 'l', 'e', 0,   0,    0,    0,    0,    0, 0, 0, 0,  // header, time tag 0
        0,   0,   0,   40,                                                           // element size
        '/', 'h', 'o', 's', 't', 'n', 'a', 'm', 'e',  0,    0,    0,                 // address
        ',', 's', 'i', 'i', 'i', 0,   0,   0,                                        // type tag
        's', 't', 'u', 'd', 'i', 'o', 0,   0,                                        // host name
        0,   0,   0,   0,   0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF,              // 0, 0, sync port -1
    };
    // Ends after the padded address, 12 bytes in all, with no type tag; hence the size word 12 in
    // the bundle cases.
    const Bytes hostname_query = Osc().s("/hostname");
    // The bare message; the case that expects it wraps it with bundle().
    const Bytes korvo_answer = Osc().s("/korvo").s(",siii").s("studio").i(0).i(0).i(-1);
    // Three bytes, not a multiple of four, so cases that carry it also cover the padding of a
    // blob.
    const Bytes blob = {0x90, 60, 100};
    // The two bundles with a size 0 differ in what follows it. In the first the query comes at
    // once, so the walk takes its first four characters "/hos" as the next size, which runs far
    // past the packet, and nothing is answered. In the second a proper size 12 follows and the
    // query is found. The oversize element uses 0x80000010, which is negative as a signed 32-bit
    // number, so a check against the packet length alone would let it pass.
    return {
        {"hostname query answered", DAEMON_ANSWER_HOSTNAME, NOTHING, hostname_query, {identity_bundle}},
        {"hostname query without AnswerHostname", DAEMON_FLAGS_EDITOR, NOTHING, hostname_query, {}},
        {"korvo query answers korvo only",
         DAEMON_ANSWER_HOSTNAME | DAEMON_ANSWER_KORVO,
         NOTHING,
         Osc().s("/korvo"),
         {bundle({korvo_answer})}},
        {"two queries in one bundle, two answers in one bundle",
         DAEMON_ANSWER_HOSTNAME,
         NOTHING,
         bundle({hostname_query, hostname_query}),
         {concat({Osc().s("#bundle").i(0).i(0), Osc().i(40), Bytes(identity_bundle.begin() + 20, identity_bundle.end()),
                  Osc().i(40), Bytes(identity_bundle.begin() + 20, identity_bundle.end())})}},
        {"message of 7 bytes", DAEMON_ANSWER_HOSTNAME, NOTHING, Bytes{'/', 'k', 'o', 'r', 'v', 'o', 0}, {}},
        {"bundle whose first element has size 0",
         DAEMON_ANSWER_HOSTNAME,
         NOTHING,
         concat({Osc().s("#bundle").i(0).i(0).i(0), hostname_query}),
         {}},
        {"bundle element of size 0 is skipped and the walk goes on",
         DAEMON_ANSWER_HOSTNAME,
         NOTHING,
         concat({Osc().s("#bundle").i(0).i(0).i(0).i(12), hostname_query}),
         {identity_bundle}},
        {"hostname query with a zero type-tag word",
         DAEMON_ANSWER_HOSTNAME,
         NOTHING,
         concat({hostname_query, Osc().i(0)}),
         {identity_bundle}},
        {"korvo query without AnswerKorvo", DAEMON_ANSWER_HOSTNAME, NOTHING, Osc().s("/korvo"), {}},
        {"bundle element larger than the packet",
         DAEMON_ANSWER_HOSTNAME,
         NOTHING,
         concat({Osc().s("#bundle").i(0).i(0).i(int32_t(0x80000010)), hostname_query}),
         {}},
        {"connect request from an unknown sender",
         kServe,
         NOTHING,
         Osc().s("/midi/in").s(",iss").i(77).s("Fader").s("Korvo Loopback 1"),
         {}},
        {"connect request opens the port and declares it UP",
         kServe,
         KNOWN,
         Osc().s("/midi/in").s(",iss").i(77).s("Fader").s("Korvo Loopback 1"),
         {bundle({in_state(77, 2)})}},
        {"connect request cut short", kServe, KNOWN, Osc().s("/midi/in").s(",iss").i(77).s("Fader"), {}},
        {"close request answers nothing",
         kServe,
         LINKED,
         Osc().s("/midi/in").s(",iss").i(77).s("").s("Korvo Loopback 1"),
         {}},
        {"state query of an open port", kServe, LINKED, Osc().s("/midi/in").s(",i").i(77), {bundle({in_state(77, 2)})}},
        {"state query of an unknown id",
         kServe,
         LINKED,
         Osc().s("/midi/in").s(",i").i(99),
         {bundle({in_state(99, 0)})}},
        {"state query without MidiPorts", DAEMON_QUERY_HOSTNAME, KNOWN, Osc().s("/midi/in").s(",i").i(77), {}},
        {"state notice answers nothing", kServe, LINKED, Osc().s("/midi/out").s(",ii").i(77).i(1), {}},
        {"port-list query lists present sources in name order",
         kServe,
         KNOWN,
         Osc().s("/midi/in"),
         {bundle({Osc().s("/midi/in").s(",ss").s("Korvo Loopback 1").s("Korvo Loopback 2")})}},
        {"port-list query with a zero type-tag word lists the destinations",
         kServe,
         KNOWN,
         concat({Osc().s("/midi/out"), Osc().i(0)}),
         {bundle({Osc().s("/midi/out").s(",ss").s("Korvo Loopback 1").s("Korvo Loopback 2")})}},
        {"port-list query without MidiPorts", DAEMON_ANSWER_HOSTNAME, KNOWN, Osc().s("/midi/in"), {}},
        {"keyboard/mouse port-list query with no ports",
         kServe | DAEMON_KBMOUSE_PORTS,
         NOTHING,
         Osc().s("/kbms/out"),
         {bundle({Osc().s("/kbms/out").s(",")})}},
        {"data to an unknown id",
         kServe,
         LINKED,
         Osc().s("/midi/out").s(",ib").i(55).b(blob),
         {bundle({in_state(55, 0)})}},
        {"timed data to an unknown id",
         kServe,
         LINKED,
         Osc().s("/midi/out").s(",ihb").i(55).h(1000).b(record(1000, blob)),
         {bundle({in_state(55, 0)})}},
        {"keyboard/mouse data to an unknown id",
         kServe | DAEMON_KBMOUSE_PORTS,
         KNOWN,
         Osc().s("/kbms/out").s(",ib").i(56).b(Osc().i(7)),
         {bundle({Osc().s("/kbms/in").s(",ii").i(56).i(0)})}},
        {"data to the linked id", kServe, LINKED, Osc().s("/midi/out").s(",ib").i(77).b(blob), {}},
        {"data whose blob runs past the message",
         kServe,
         LINKED,
         concat({Osc().s("/midi/out").s(",ib").i(55).i(40), blob}),
         {}},
        {"data on an in address is no data", kServe, LINKED, Osc().s("/midi/in").s(",ib").i(55).b(blob), {}},
        {"address that is not a port address", kServe, LINKED, Osc().s("/midi/xyz").s(",i").i(77), {}},
        {"sync request answered on the sync port",
         kServe,
         KNOWN,
         Osc().s("/sync").s(",h").h(100),
         {Osc().s("/sync").s(",hhh").h(100).h(5000).h(5010)},
         9100},
        {"sync with its value cut short", kServe, KNOWN, Osc().s("/sync").s(",h").i(1), {}},
        {"sync from an unknown sender", kServe, NOTHING, Osc().s("/sync").s(",h").h(100), {}},
    };
}

// Each case gets a fixture of its own, so links and instances do not carry over from one row to
// the next.
class DaemonProtocol : public DaemonTest, public ::testing::WithParamInterface<Case> {};

// Brings the service to the case's stage, drops what that sent, feeds in one packet and compares
// every captured datagram byte for byte.
TEST_P(DaemonProtocol, AnswersExactly) {
    const Case& c = GetParam();
    start(c.flags);
    // The rescan lists the loopback ports that the cases name, and the introduction makes the
    // device's address a known sender with sync port 9100.
    if (c.setup >= KNOWN) {
        d->RescanMidiPorts();
        introduce_device("tablet", 5400, 9100);
    }
    if (c.setup >= LINKED)
        receive(Osc().s("/midi/in").s(",iss").i(77).s("Fader").s("Korvo Loopback 1"), device());
    // Throws away what the set-up sent, such as the UP notice that answers the link request;
    // otherwise it would count as an answer to the case.
    cap.take();
    // Set 10 us after the receive time 5000 passed below, so the sync answer shows which is which:
    // 100 is echoed, 5000 is when the request came, 5010 when the answer left.
    clock.set_us(5010);
    receive(c.in, device(), 5000);
    std::vector<Sent> sent = cap.take();
    // Stops the test on a different count, because the loop indexes c.out with the positions of
    // sent.
    ASSERT_EQ(sent.size(), c.out.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].bytes, c.out[i]) << "datagram " << i;
        EXPECT_EQ(sent[i].address, kDeviceAddress);
        // The device's own port in all cases but the answered sync request, which goes to 9100.
        EXPECT_EQ(sent[i].port, c.out_port);
    }
}

// ValuesIn copies the table when the tests are registered, before any fixture exists, so cases()
// must not depend on fixture state.
INSTANTIATE_TEST_SUITE_P(Table, DaemonProtocol, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, and names must be unique. Two cases that differ only in
                             // punctuation or spacing, such as "a b" and "a-b", would both become
                             // "a_b" and clash.
                             std::string n;
                             // The cast to uint8_t keeps the argument in the range isalnum is
                             // defined for, even where char is signed.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
