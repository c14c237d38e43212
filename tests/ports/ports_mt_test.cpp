// Data crossing threads: queue records stay whole while one thread writes and
// another reads, through the queue itself, a virtual port, a loopback device
// (driver callback and buffer thread) and a keyboard/mouse ring.
#include <atomic>
#include <memory>
#include <thread>

#include "ports/ports_fixture.h"

namespace {

class PortsThreads : public PortsTest {};

// Record i: length 1 + i % 300, bytes derived from i, time i.
Bytes record(uint32_t i) {
    Bytes b(1 + i % 300);
    for (size_t k = 0; k < b.size(); ++k)
        b[k] = uint8_t(i * 31 + k);
    return b;
}

// Reads `count` records with `read` and checks each is whole and in order.
// `read` returns the byte count (0 when there is nothing yet).
template <class Read>
void check_records(uint32_t count, Read read) {
    Bytes buf(1024);
    for (uint32_t i = 0; i < count;) {
        int64_t t = -1;
        int n = read(buf.data(), int(buf.size()), &t);
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        Bytes got(buf.begin(), buf.begin() + n);
        ASSERT_EQ(got, record(i)) << "record " << i;
        ASSERT_EQ(t, int64_t(i));
        ++i;
    }
}

TEST(MidiQueueThreads, WriterAndReaderKeepRecordsWhole) {
    auto q = std::make_unique<MidiQueue>();
    midi_queue_init(q.get());
    const uint32_t kCount = 20000;  // several times the ring
    std::thread writer([&] {
        for (uint32_t i = 0; i < kCount;) {
            Bytes b = record(i);
            if (midi_queue_write(q.get(), b.data(), int(b.size()), i, false) == int(b.size()))
                ++i;
            else
                std::this_thread::yield();  // full: the record was dropped whole, try again
        }
    });
    check_records(kCount, [&](uint8_t* buf, int cap, int64_t* t) { return midi_queue_read(q.get(), buf, cap, t); });
    writer.join();
    EXPECT_EQ(midi_queue_fill(q.get()), 0u);
}

TEST_F(PortsThreads, VirtualSourceAcrossThreads) {
    void* port = MIDI.CreateVirtualPort(0, "Threads", nullptr, nullptr, 0);
    void* opener = MIDI.Open(0, "Threads");
    ASSERT_NE(opener, nullptr);
    const uint32_t kCount = 5000;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kCount;) {
            Bytes b = record(i);
            if (MIDI.Send(port, b.data(), int(b.size()), i))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    check_records(kCount, [&](uint8_t* buf, int cap, int64_t* t) { return MIDI.Receive(opener, buf, cap, t); });
    writer.join();
    MIDI.Close(opener);
    MIDI.Close(port);
}

TEST_F(PortsThreads, LoopbackInputWithItsBufferThread) {
    void* in = MIDI.Open(0, "Korvo Loopback 1");
    void* out = MIDI.Open(1, "Korvo Loopback 1");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    const int kRounds = 400;
    // Each round: one SysEx (a long-data buffer that must come back) and one note.
    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            const uint8_t msg[] = {0xF0, 0x7D, uint8_t(i & 0x7F), 0xF7, 0x90, uint8_t(i & 0x7F), 0x40};
            MIDI.Send(out, msg, sizeof msg, 0);
        }
    });
    int64_t last = 0;
    for (int i = 0; i < 2 * kRounds;) {
        int64_t t = 0;
        Bytes got = receive(in, &t);
        if (got.empty()) {
            std::this_thread::yield();
            continue;
        }
        const uint8_t round = uint8_t((i / 2) & 0x7F);
        const Bytes want = i % 2 == 0 ? Bytes{0xF0, 0x7D, round, 0xF7} : Bytes{0x90, round, 0x40};
        EXPECT_EQ(got, want) << int(round);
        EXPECT_GE(t, last);
        // The sender is joined below, also when a message went wrong.
        if (got != want || t < last)
            break;
        last = t;
        ++i;
    }
    sender.join();
    MIDI.Close(out);
    MIDI.Close(in);  // stops the buffer thread cooperatively
}

TEST_F(PortsThreads, KbMouseRingOneWriterOneReader) {
    void* port = KBMOUSE.CreateVirtualPort(0, "KbMouse 1", nullptr, nullptr, 0);
    const uint32_t kTotal = 1u << 20;
    std::thread writer([&] {
        uint8_t chunk[97];
        for (uint32_t sent = 0; sent < kTotal;) {
            uint32_t n = kTotal - sent < sizeof chunk ? kTotal - sent : uint32_t(sizeof chunk);
            for (uint32_t k = 0; k < n; ++k)
                chunk[k] = uint8_t((sent + k) * 13);
            if (KBMOUSE.Send(port, chunk, int(n), 0))
                sent += n;
            else
                std::this_thread::yield();
        }
    });
    uint8_t buf[1000];
    for (uint32_t got = 0; got < kTotal;) {
        int n = KBMOUSE.Receive(port, buf, sizeof buf, nullptr);
        for (int k = 0; k < n; ++k)
            ASSERT_EQ(buf[k], uint8_t((got + uint32_t(k)) * 13)) << got + uint32_t(k);
        got += uint32_t(n);
        if (n == 0)
            std::this_thread::yield();
    }
    writer.join();
}

}  // namespace
