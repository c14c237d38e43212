/*
 * Drives a MidiQueue through midi_queue_write, midi_queue_read and midi_queue_fill on one thread
 * and checks what comes back. A table of cases covers plain messages and SysEx joined from pieces;
 * the tests after it cover reads into a short buffer, a full ring and wrapping counters. Every
 * queue goes through midi_queue_init before its first use. The sizes rest on two figures that the
 * checks pin down: a record takes 12 bytes beyond its message, and the ring holds 65,536 bytes in
 * all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ports/midi_queue.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace midi_queue {

using Bytes = std::vector<uint8_t>;

// Owns the queue on the heap and initialises it, so each holder starts empty with no SysEx
// pending.
struct QueueHolder {
    QueueHolder() : q(new MidiQueue) { midi_queue_init(q.get()); }
    MidiQueue* operator->() { return q.get(); }
    MidiQueue* get() { return q.get(); }
    std::unique_ptr<MidiQueue> q;
};

struct Write {
    Bytes bytes;
    int64_t time;
    // When true, a piece that opens with 0xF0 and lacks the closing 0xF7 is held until a later
    // piece closes it; when false it is stored at once.
    bool reassemble;
    // It is 0 while a SysEx is held and when a piece is empty or dropped. The closing piece
    // answers the joined length: pieces of 3, 2 and 2 bytes give 0, 0 and 7.
    int result;  // what midi_queue_write answers
};

struct Record {
    Bytes bytes;
    int64_t time;
};

struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<Record> records;  // what reads give back, in order, then empty
    bool too_long_line;           // "Incomplete SysEx too long, dropping" printed
};

// n must be at least 1, and at least 2 when closed, or the 0xF7 would overwrite the 0xF0.
Bytes sysex(size_t n, bool closed) {
    Bytes b(n, 0x11);
    b[0] = 0xF0;
    if (closed)
        b[n - 1] = 0xF7;
    return b;
}

// A joined SysEx may reach 1024 bytes. At 1000 + 25 = 1025 the pending pieces are discarded, and
// the note that follows is stored alone because nothing is pending any more.
std::vector<Case> cases() {
    return {
        {"plain messages keep order and times",
         {{{0x90, 0x40, 0x7F}, 1250000, true, 3}, {{0xC0, 5}, 1250001, false, 2}},
         {{{0x90, 0x40, 0x7F}, 1250000}, {{0xC0, 5}, 1250001}},
         false},
        {"SysEx in three pieces is stored once with the last piece's time",
         {{{0xF0, 0x7E, 0x01}, 10, true, 0}, {{0x02, 0x03}, 20, true, 0}, {{0x04, 0xF7}, 30, true, 7}},
         {{{0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0xF7}, 30}},
         false},
        {"a short message while a SysEx is pending joins it",
         {{{0xF0, 0x01}, 1, true, 0}, {{0x90, 0x40, 0x7F}, 2, true, 0}, {{0xF7}, 3, true, 6}},
         {{{0xF0, 0x01, 0x90, 0x40, 0x7F, 0xF7}, 3}},
         false},
        {"an empty piece neither joins nor is stored",
         {{{0xF0, 0x01}, 1, true, 0}, {{}, 2, true, 0}, {{0xF7}, 3, true, 3}, {{}, 4, false, 0}},
         {{{0xF0, 0x01, 0xF7}, 3}},
         false},
        {"a complete SysEx in one piece is stored as it is",
         {{{0xF0, 0x01, 0xF7}, 5, true, 3}},
         {{{0xF0, 0x01, 0xF7}, 5}},
         false},
        {"without reassembly an open SysEx is stored as it is",
         {{{0xF0, 0x01}, 5, false, 2}},
         {{{0xF0, 0x01}, 5}},
         false},
        {"pieces summing past 1024 bytes are dropped with a line",
         {{sysex(1000, false), 1, true, 0}, {Bytes(25, 0x22), 2, true, 0}, {{0x90, 1, 2}, 3, true, 3}},
         {{{0x90, 1, 2}, 3}},
         true},
        {"pieces summing to exactly 1024 bytes make one record",
         {{sysex(1000, false), 1, true, 0},
          {[] {
               // The closing piece brings the total to 1000 + 24 = 1024, the largest size
               // accepted.
               Bytes b(24, 0x22);
               b.back() = 0xF7;
               return b;
           }(),
           2, true, 1024}},
         {{[] {
               Bytes b = sysex(1000, false);
               Bytes t(24, 0x22);
               t.back() = 0xF7;
               b.insert(b.end(), t.begin(), t.end());
               return b;
           }(),
           2}},
         false},
        {"an open first piece longer than 1024 keeps its head, then overflows",
         {{sysex(1500, false), 1, true, 0}, {{0xF7}, 2, true, 0}},
         {},
         true},
    };
}

TEST(MidiQueue, WriteAndReadCases) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        QueueHolder q;
        // Capture must start before the writes, which print the notice. Comparing the whole output
        // means a case that expects the notice passes only if it is printed exactly once.
        testing::internal::CaptureStdout();
        for (const Write& w : c.writes)
            EXPECT_EQ(midi_queue_write(q.get(), w.bytes.data(), int(w.bytes.size()), w.time, w.reassemble), w.result);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out == "Incomplete SysEx too long, dropping\n", c.too_long_line) << out;
        for (const Record& r : c.records) {
            Bytes buf(2048);
            int64_t t = -1;
            int n = midi_queue_read(q.get(), buf.data(), int(buf.size()), &t);
            buf.resize(size_t(n));
            EXPECT_EQ(buf, r.bytes);
            EXPECT_EQ(t, r.time);
        }
        // With the records used up, a read must answer 0 and leave the caller's time alone; 77 is
        // just a recognisable marker.
        int64_t untouched = 77;
        uint8_t b[4];
        EXPECT_EQ(midi_queue_read(q.get(), b, 4, &untouched), 0);
        EXPECT_EQ(untouched, 77);
    }
}

TEST(MidiQueue, ShortReadSkipsTheRestOfTheRecord) {
    QueueHolder q;
    const uint8_t a[] = {0x90, 0x40, 0x7F}, b[] = {0xC0, 0x05};
    midi_queue_write(q.get(), a, 3, 1, false);
    midi_queue_write(q.get(), b, 2, 2, false);
    uint8_t buf[4] = {};
    int64_t t = 0;
    // Room for two of the three bytes: the 0x7F is lost, not handed to the next read.
    EXPECT_EQ(midi_queue_read(q.get(), buf, 2, &t), 2);
    EXPECT_EQ(buf[0], 0x90);
    EXPECT_EQ(buf[1], 0x40);
    EXPECT_EQ(midi_queue_read(q.get(), buf, 4, nullptr), 2);  // the next record, time not wanted
    EXPECT_EQ(buf[0], 0xC0);
    EXPECT_EQ(midi_queue_fill(q.get()), 0u);
}

// Fills the ring to 65,520 bytes: 63 records of 1012 bytes and one of 996.
void fill_to_65520(MidiQueue* q) {
    // With 12 bytes added per record this gives 63 * 1024 + 1008 = 65,520, leaving 16 bytes free.
    Bytes big(1012, 0x33);
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(midi_queue_write(q, big.data(), 1012, i, false), 1012);
    ASSERT_EQ(midi_queue_write(q, big.data(), 996, 63, false), 996);
    ASSERT_EQ(midi_queue_fill(q), 65520u);
}

TEST(MidiQueue, FullRingDropsWholeRecords) {
    const uint8_t five[] = {1, 2, 3, 4, 5};
    QueueHolder q;
    fill_to_65520(q.get());
    EXPECT_EQ(midi_queue_write(q.get(), five, 5, 0, false), 0);  // 17 bytes: dropped whole
    EXPECT_EQ(midi_queue_fill(q.get()), 65520u);
    EXPECT_EQ(midi_queue_write(q.get(), five, 4, 0, false), 4);  // 16 bytes: exactly fits
    EXPECT_EQ(midi_queue_fill(q.get()), 65536u);
    // No byte is free now, so even a one-byte message, 13 bytes as a record, is refused.
    EXPECT_EQ(midi_queue_write(q.get(), five, 1, 0, false), 0);
}

TEST(MidiQueue, RecordsCrossTheStorageEndAndTheCounterWrap) {
    QueueHolder q;
    // Counters near their 32-bit wrap, at a ring offset a few bytes before the end.
    q->written = q->read = 0xFFFFFFF5u;
    // The start is 11 bytes short of both the wrap and the storage end, so the first record, 13
    // bytes long, crosses both. Reading after each write keeps the ring from filling.
    for (int round = 0; round < 300; ++round) {
        size_t n = size_t(1 + (round * 37) % 700);
        Bytes msg(n);
        for (size_t i = 0; i < n; ++i)
            msg[i] = uint8_t(round + i);
        // From round 1 on the time needs more than 32 bits, so a time cut to 32 bits would fail.
        ASSERT_EQ(midi_queue_write(q.get(), msg.data(), int(n), int64_t(round) << 33, false), int(n));
        Bytes buf(n);
        int64_t t = 0;
        ASSERT_EQ(midi_queue_read(q.get(), buf.data(), int(n), &t), int(n));
        ASSERT_EQ(buf, msg) << round;
        ASSERT_EQ(t, int64_t(round) << 33);
    }
    EXPECT_EQ(midi_queue_fill(q.get()), 0u);
}

}  // namespace midi_queue
