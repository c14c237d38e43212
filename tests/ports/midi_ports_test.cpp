/*
 * Tests MIDI ports through the MIDI handler, over virtual ports and over the in-process loopback
 * devices. A send into a virtual port ends in the creator's callback or in the queue of one of two
 * linked records, the creator's and the opener's. A send to a device is split into messages, which
 * the driver can record for the test or loop back to an open input. Input is also injected
 * straight into the driver, with chosen millisecond times, to check time stamps and the assembly
 * of SysEx pieces.
 */
#include <cstring>
#include <string>

#include "foundation/error.h"
#include "ports/ports_fixture.h"
#include "support/fake_clock.h"

namespace {

class MidiPorts : public PortsTest {};

// What a receive callback saw.
struct Seen {
    // Counted rather than flagged, so that a message delivered twice is noticed.
    int calls = 0;
    void* sender = nullptr;
    void* user = nullptr;
    Bytes bytes;
    int64_t time = 0;
};

int record_callback(void* sender, void* user, const uint8_t* bytes, int length, int64_t time) {
    // The user pointer is the Seen given to CreateVirtualPort, which therefore has to live as long
    // as the port can receive.
    Seen* s = static_cast<Seen*>(user);
    s->calls++;
    s->sender = sender;
    s->user = user;
    // Copies the bytes, because the test compares them after the callback has returned.
    s->bytes.assign(bytes, bytes + length);
    s->time = time;
    return 0;
}

// Who sends into a virtual port, and where the data must show up.
struct DeliveryCase {
    const char* name;
    int direction;
    bool with_callback;
    bool opened;
    bool opener_sends;  // else the port's creator sends
    // What Send must return: 1 when the message was delivered or queued, 0 when it was dropped.
    int result;
    enum { None, CallbackFromPort, CallbackFromOpener, OpenerReads, CreatorReads } where;
};

// In direction 0 the bytes reach the opener whichever side sends them. In direction 1 they reach
// the creator, through its callback if it has one and otherwise through its queue. A callback
// works without an opener, but queueing needs one: an unopened port without a callback drops the
// message and Send gives 0.
const DeliveryCase kDelivery[] = {
    {"unopened source drops", 0, false, false, false, 0, DeliveryCase::None},
    {"creator feeds its opened source", 0, false, true, false, 1, DeliveryCase::OpenerReads},
    {"opener's send goes into the source's queue", 0, false, true, true, 1, DeliveryCase::OpenerReads},
    {"destination callback, creator sends", 1, true, false, false, 1, DeliveryCase::CallbackFromPort},
    {"destination callback, opener sends", 1, true, true, true, 1, DeliveryCase::CallbackFromOpener},
    {"destination without callback queues for its creator", 1, false, true, true, 1, DeliveryCase::CreatorReads},
    {"unopened destination without callback drops", 1, false, false, false, 0, DeliveryCase::None},
    {"creator into its opened destination queues", 1, false, true, false, 1, DeliveryCase::CreatorReads},
};

TEST_F(MidiPorts, VirtualPortDeliveryRules) {
    const uint8_t msg[] = {0x90, 0x3C, 0x64};
    for (const DeliveryCase& c : kDelivery) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps the call count from carrying over.
        Seen seen;
        void* port = MIDI.CreateVirtualPort(c.direction, "V", c.with_callback ? record_callback : nullptr, &seen, 0);
        ASSERT_NE(port, nullptr);
        void* opener = c.opened ? MIDI.Open(c.direction, "V") : nullptr;
        ASSERT_EQ(opener != nullptr, c.opened);
        // A row with opener_sends set must also have opened set, or the sender would be null.
        void* sender = c.opener_sends ? opener : port;

        EXPECT_EQ(MIDI.Send(sender, msg, 3, 123456789), c.result);

        Bytes expected(msg, msg + 3);
        int64_t t = 0;
        switch (c.where) {
            case DeliveryCase::None:
                EXPECT_EQ(seen.calls, 0);
                EXPECT_EQ(midi_queue_fill(&static_cast<MidiPort*>(port)->queue), 0u);
                break;
            case DeliveryCase::CallbackFromPort:
            case DeliveryCase::CallbackFromOpener:
                EXPECT_EQ(seen.calls, 1);
                // The callback is told which record Send was called on, so an opener's send names
                // the opener although the callback belongs to the port.
                EXPECT_EQ(seen.sender, c.where == DeliveryCase::CallbackFromPort ? port : opener);
                EXPECT_EQ(seen.user, &seen);
                EXPECT_EQ(seen.bytes, expected);
                EXPECT_EQ(seen.time, 123456789);
                break;
            case DeliveryCase::OpenerReads:
                EXPECT_EQ(receive(opener, &t), expected);
                EXPECT_EQ(t, 123456789);
                break;
            case DeliveryCase::CreatorReads:
                EXPECT_EQ(receive(port, &t), expected);
                EXPECT_EQ(t, 123456789);
                break;
        }
        // For rows that never opened the port this passes null, which Close refuses by returning
        // null. The port itself must go before the next round, because every round uses the name
        // "V" and Open takes the first match.
        MIDI.Close(opener);
        MIDI.Close(port);
    }
}

TEST_F(MidiPorts, EnumerationListsDevicesThenVirtualPorts) {
    void* a = MIDI.CreateVirtualPort(0, "Src A", nullptr, nullptr, 0);
    void* b = MIDI.CreateVirtualPort(0, "Src B", nullptr, nullptr, 0);
    MIDI.CreateVirtualPort(1, "Dst A", nullptr, nullptr, 0);
    int count = -1;
    ASSERT_TRUE(MIDI.Count(0, &count));
    // Two loopback devices come first, followed by the two virtual sources; the destination is
    // counted under direction 1 only.
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(MIDI.Name(0, 0), "Korvo Loopback 1");
    EXPECT_STREQ(MIDI.Name(0, 1), "Korvo Loopback 2");
    EXPECT_STREQ(MIDI.Name(0, 2), "Src A");
    EXPECT_STREQ(MIDI.Name(0, 3), "Src B");
    EXPECT_EQ(MIDI.Name(0, 4), nullptr);
    EXPECT_EQ(MIDI.Name(0, -1), nullptr);
    ASSERT_TRUE(MIDI.Count(1, &count));
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(MIDI.Name(1, 2), "Dst A");
    count = -1;
    EXPECT_FALSE(MIDI.Count(2, &count));
    // A refused Count leaves the caller's variable untouched, hence the reset to -1 before the
    // call.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(MIDI.Name(2, 0), nullptr);

    // Closing a virtual port takes it out of the list and moves later ones down, so "Src B" goes
    // from index 3 to 2.
    MIDI.Close(a);
    ASSERT_TRUE(MIDI.Count(0, &count));
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(MIDI.Name(0, 2), "Src B");
    MIDI.Close(b);

    // Without the in-process devices switched on, only virtual ports are listed.
    host_midi_inproc_enable(false);
    ASSERT_TRUE(MIDI.Count(1, &count));
    // The number of real devices depends on the machine, so the driver is asked for it; the 1
    // added is "Dst A", which is still open.
    EXPECT_EQ(count, host_midi_driver()->device_count(1) + 1);
    host_midi_inproc_enable(true);
}

TEST_F(MidiPorts, OneOpenerAtATime) {
    void* port = MIDI.CreateVirtualPort(0, "Shared", nullptr, nullptr, 0);
    void* twin = MIDI.CreateVirtualPort(0, "Shared", nullptr, nullptr, 0);  // names may repeat
    void* first = MIDI.Open(0, "Shared");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<MidiPort*>(first)->source_peer, port);  // the first by name
    EXPECT_EQ(MIDI.Open(0, "Shared"), nullptr);                   // not the twin
    EXPECT_EQ(MIDI.Open(1, "Shared"), nullptr);                   // other direction
    EXPECT_EQ(MIDI.Open(0, "shared"), nullptr);                   // case matters
    // Closing the opener's record releases the port, so the same name can be opened again.
    MIDI.Close(first);
    void* second = MIDI.Open(0, "Shared");
    EXPECT_NE(second, nullptr);
    MIDI.Close(second);
    MIDI.Close(twin);
    MIDI.Close(port);
}

TEST_F(MidiPorts, ClosingThePortLeavesItsOpenerWithoutPeer) {
    void* port = MIDI.CreateVirtualPort(0, "Gone", nullptr, nullptr, 0);
    void* opener = MIDI.Open(0, "Gone");
    const uint8_t msg[] = {0xF8};
    // Puts a byte in the opener's queue before its peer goes away; after the close that byte can
    // no longer be received.
    ASSERT_EQ(MIDI.Send(port, msg, 1, 5), 1);
    MIDI.Close(port);
    EXPECT_EQ(MIDI.Send(opener, msg, 1, 5), 0);
    EXPECT_EQ(receive(opener), Bytes{});
    MIDI.Close(opener);
    // A closed record is refused, not read.
    EXPECT_EQ(MIDI.Send(port, msg, 1, 5), 0);
    EXPECT_EQ(MIDI.Close(port), nullptr);
}

TEST_F(MidiPorts, CreateRefusesABadDirectionAndCutsLongNames) {
    // Clears any earlier error, so the text checked below can only come from this call.
    set_last_error(nullptr);
    EXPECT_EQ(MIDI.CreateVirtualPort(2, "x", nullptr, nullptr, 0), nullptr);
    ASSERT_NE(last_error(), nullptr);
    EXPECT_STREQ(last_error(), "Invalid Argument");

    std::string longname(300, 'n');
    void* port = MIDI.CreateVirtualPort(1, longname.c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(std::strlen(static_cast<MidiPort*>(port)->name.c_str()), 255u);
    // Open does not shorten the name it is given: 300 characters do not match the 255 that were
    // stored, while the first 255 do.
    EXPECT_EQ(MIDI.Open(1, longname.c_str()), nullptr);
    void* opener = MIDI.Open(1, longname.substr(0, 255).c_str());
    EXPECT_NE(opener, nullptr);
    MIDI.Close(opener);
}

TEST_F(MidiPorts, NullAndForeignRecordsAreRefused) {
    uint8_t buf[4];
    // A readable address that no create or open call returned. It is far smaller than a port
    // record, so the handler has to recognise its records by something other than reading their
    // fields.
    int not_a_port = 0;
    for (void* p : {static_cast<void*>(nullptr), static_cast<void*>(&not_a_port)}) {
        EXPECT_EQ(MIDI.Send(p, buf, 1, 0), 0);
        EXPECT_EQ(MIDI.Receive(p, buf, 4, nullptr), 0);
        EXPECT_EQ(MIDI.Close(p), nullptr);
    }
    EXPECT_EQ(MIDI.Open(0, nullptr), nullptr);
    EXPECT_EQ(MIDI.Open(0, "nobody"), nullptr);
    EXPECT_EQ(port_handler(0), static_cast<PORT_HANDLER*>(&MIDI));
    EXPECT_EQ(port_handler(7), static_cast<PORT_HANDLER*>(&KBMOUSE));
}

TEST_F(MidiPorts, DeviceNameWinsOverAVirtualPortOfTheSameName) {
    // The virtual port exists before Open is called, yet the device is chosen: the new record has
    // an output device and the virtual port gets no opener.
    void* v = MIDI.CreateVirtualPort(1, "Korvo Loopback 1", nullptr, nullptr, 0);
    void* out = MIDI.Open(1, "Korvo Loopback 1");
    ASSERT_NE(out, nullptr);
    EXPECT_NE(static_cast<MidiPort*>(out)->output_device, nullptr);
    EXPECT_EQ(static_cast<MidiPort*>(v)->opener, nullptr);
    MIDI.Close(out);
}

// How a send buffer is split into long (SysEx) and short messages.
struct SplitCase {
    const char* name;
    Bytes sent;
    std::vector<HostMidiSent> expected;
};

// Leaves packed at its default, and shrt leaves bytes and is_long at theirs. The comparison covers
// all three fields, so a message must not fill in those of the other kind.
HostMidiSent lng(Bytes b) {
    HostMidiSent s;
    s.is_long = true;
    s.bytes = std::move(b);
    return s;
}
// The status sits in the lowest byte and the data bytes above it: 90 40 7F becomes 0x7F4090.
HostMidiSent shrt(uint32_t packed) {
    HostMidiSent s;
    s.packed = packed;
    return s;
}

TEST_F(MidiPorts, SendSplitsIntoLongAndShortMessages) {
    // The status byte sets the length of a short message: 0x90 takes three bytes, 0xC5 and 0xD1
    // two, 0xF8 one. A SysEx runs up to and including 0xF7. In {0x80, 0x40, 0x00, 0x90, 0x40} the
    // first three bytes go out as 0x004080, and the last two are dropped for want of a third.
    const SplitCase cases[] = {
        {"SysEx then note-on",
         {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x40, 0x7F},
         {lng({0xF0, 0x01, 0x02, 0xF7}), shrt(0x7F4090)}},
        {"two SysEx back to back", {0xF0, 0xF7, 0xF0, 0x7E, 0xF7}, {lng({0xF0, 0xF7}), lng({0xF0, 0x7E, 0xF7})}},
        {"SysEx without its end runs to the end", {0xF0, 0x01, 0x02}, {lng({0xF0, 0x01, 0x02})}},
        {"two-byte and one-byte messages",
         {0xC5, 0x07, 0xF8, 0xFE, 0xD1, 0x33},
         {shrt(0x07C5), shrt(0xF8), shrt(0xFE), shrt(0x33D1)}},
        {"a data byte first counts one", {0x40, 0xB0, 0x07, 0x64}, {shrt(0x40), shrt(0x6407B0)}},
        {"a message cut short at the end is dropped", {0x80, 0x40, 0x00, 0x90, 0x40}, {shrt(0x004080)}},
        {"a lone status at the end is dropped", {0xE0}, {}},
    };
    // Must come before the sends, since the driver records nothing until asked.
    host_midi_inproc_keep_sent(true);
    void* out = MIDI.Open(1, "Korvo Loopback 2");
    ASSERT_NE(out, nullptr);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives 1 even when nothing goes out, as with the lone 0xE0.
        EXPECT_EQ(MIDI.Send(out, c.sent.data(), int(c.sent.size()), 0), 1);
        // Index 1 is the second loopback device, the one opened above. Taking the messages also
        // empties the record for the next case.
        std::vector<HostMidiSent> got = host_midi_inproc_take_sent(1);
        // Stops the test on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].is_long, c.expected[i].is_long) << i;
            EXPECT_EQ(got[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(got[i].packed, c.expected[i].packed) << i;
        }
    }
    MIDI.Close(out);
}

// The driver keeps what is sent only while a test asks for it: a program on
// it (KORVO_MIDI_INPROC=1) sends for as long as it runs, and a record of
// every message would grow without bound. Asked no more, it drops what it kept.
TEST_F(MidiPorts, WhatIsSentIsKeptOnlyWhileATestAsks) {
    void* out = MIDI.Open(1, "Korvo Loopback 1");
    ASSERT_NE(out, nullptr);
    const uint8_t note[] = {0x90, 0x40, 0x7F}, sysex[] = {0xF0, 0x01, 0xF7};
    // An ASSERT that fails in here leaves only the lambda, so the test would still go on to its
    // later checks.
    auto send_many = [&] {
        for (int i = 0; i < 1000; i++)
            ASSERT_EQ(MIDI.Send(out, note, sizeof note, 0), 1);
        ASSERT_EQ(MIDI.Send(out, sysex, sizeof sysex, 0), 1);
    };
    send_many();
    EXPECT_EQ(host_midi_inproc_take_sent(0).size(), 0u);

    host_midi_inproc_keep_sent(true);
    ASSERT_EQ(MIDI.Send(out, sysex, sizeof sysex, 0), 1);
    ASSERT_EQ(MIDI.Send(out, note, sizeof note, 0), 1);
    // Only the two messages sent since recording began may be here, and in the order they were
    // sent.
    std::vector<HostMidiSent> kept = host_midi_inproc_take_sent(0);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].bytes, Bytes(sysex, sysex + sizeof sysex));
    EXPECT_EQ(kept[1].packed, 0x7F4090u);

    // Leaves 1001 messages in the record without taking them, so that switching off has something
    // to discard.
    send_many();
    host_midi_inproc_keep_sent(false);  // what was kept goes too
    EXPECT_EQ(host_midi_inproc_take_sent(0).size(), 0u);
    send_many();
    EXPECT_EQ(host_midi_inproc_take_sent(0).size(), 0u);
    MIDI.Close(out);
}

TEST_F(MidiPorts, LoopbackCarriesASplitSendToAnOpenInput) {
    // The input is opened before anything is sent, so that the loopback has a receiver.
    void* in = MIDI.Open(0, "Korvo Loopback 1");
    void* out = MIDI.Open(1, "Korvo Loopback 1");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const uint8_t msg[] = {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x40, 0x7F};
    ASSERT_EQ(MIDI.Send(out, msg, sizeof msg, 0), 1);
    int64_t t1 = 0, t2 = 0;
    // One Send of seven bytes arrives as two messages, and each receive returns just one of them.
    EXPECT_EQ(receive(in, &t1), (Bytes{0xF0, 0x01, 0x02, 0xF7}));
    EXPECT_EQ(receive(in, &t2), (Bytes{0x90, 0x40, 0x7F}));
    EXPECT_GE(t2, t1);
    EXPECT_GE(t1, static_cast<MidiPort*>(in)->time_base);
    EXPECT_EQ(receive(in), Bytes{});
    MIDI.Close(out);
    MIDI.Close(in);
}

TEST_F(MidiPorts, InputTimesAreDriverMillisecondsOnTheTimeBase) {
    void* in = nullptr;
    {
        // The fake clock only needs to cover Open, which stores the current time as time_base.
        // Later stamps are time_base plus the driver's milliseconds times 1000, so 250 gives
        // 1000000 + 250000 = 1250000, whatever the real clock says by then.
        FakeClock clock(1000000);
        in = MIDI.Open(0, "Korvo Loopback 2");
    }
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(static_cast<MidiPort*>(in)->time_base, 1000000);
    ASSERT_TRUE(host_midi_inproc_inject_short(1, 0x7F4090, 250));
    ASSERT_TRUE(host_midi_inproc_inject_short(1, 0x05C0, 251));
    int64_t t = 0;
    EXPECT_EQ(receive(in, &t), (Bytes{0x90, 0x40, 0x7F}));
    EXPECT_EQ(t, 1250000);
    EXPECT_EQ(receive(in, &t), (Bytes{0xC0, 0x05}));  // length from the status byte
    EXPECT_EQ(t, 1251000);
    MIDI.Close(in);
}

TEST_F(MidiPorts, SysExInPiecesAndBuffersComeBack) {
    void* in = MIDI.Open(0, "Korvo Loopback 1");
    ASSERT_NE(in, nullptr);
    // Opening an input hands four buffers to the driver, and closing it must bring the number held
    // back to zero.
    EXPECT_EQ(host_midi_inproc_buffers_held(0), 4);
    // Three pieces, then a whole SysEx, many more times than there are buffers:
    // each piece uses a buffer that the buffer thread must hand back.
    for (int round = 0; round < 6; ++round) {
        // Only the first piece starts with 0xF0 and only the last ends with 0xF7, so nothing can
        // be delivered until c arrives. Six rounds of three pieces need 18 buffers where there are
        // four.
        const uint8_t a[] = {0xF0, 0x43, 0x10}, b[] = {0x4C, 0x00}, c[] = {0x7F, 0xF7};
        ASSERT_TRUE(host_midi_inproc_inject_long(0, a, sizeof a, 10 * round + 1));
        ASSERT_TRUE(host_midi_inproc_inject_long(0, b, sizeof b, 10 * round + 2));
        ASSERT_TRUE(host_midi_inproc_inject_long(0, c, sizeof c, 10 * round + 3));
        int64_t t = 0;
        EXPECT_EQ(receive(in, &t), (Bytes{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x7F, 0xF7}));
        // The joined message carries the time of its last piece: in round 2 that is 23 ms, or
        // time_base + 23000.
        EXPECT_EQ(t, static_cast<MidiPort*>(in)->time_base + (10 * round + 3) * 1000);
        EXPECT_EQ(receive(in), Bytes{});
    }
    // A SysEx longer than the assembly arrives in two buffers and is dropped.
    Bytes big(2000, 0x11);
    big.front() = 0xF0;
    big.back() = 0xF7;
    // The text is read right after the injection, so this relies on the input being handled before
    // the inject call returns.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(host_midi_inproc_inject_long(0, big.data(), big.size(), 99));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Incomplete SysEx too long, dropping\n");
    EXPECT_EQ(receive(in), Bytes{});
    MIDI.Close(in);
    EXPECT_EQ(host_midi_inproc_buffers_held(0), 0);
    // The device is free again.
    void* again = MIDI.Open(0, "Korvo Loopback 1");
    // Opening succeeds only if Close released the device, since a device that is still held
    // refuses a second opener.
    EXPECT_NE(again, nullptr);
    MIDI.Close(again);
}

TEST_F(MidiPorts, OpeningABusyDeviceFails) {
    void* in = MIDI.Open(0, "Korvo Loopback 1");
    ASSERT_NE(in, nullptr);
    // The refusal applies within one direction: the input and output of the same loopback device
    // can be open together, as the loopback test does.
    EXPECT_EQ(MIDI.Open(0, "Korvo Loopback 1"), nullptr);
    MIDI.Close(in);
}

}  // namespace
