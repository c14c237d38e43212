// Time-stamped MIDI input queue: a byte ring of records
// {time: 64-bit microseconds, length: 32-bit, bytes}, both in the machine's
// byte order, written and read whole under the queue's mutex. A record that
// does not fit is dropped whole; writers never block on a full ring.
//
// Writes from a system input reassemble SysEx that arrives in pieces: a piece
// that starts with F0 and does not end with F7 is held (at most 1024 bytes)
// and later pieces are appended until one ends with F7; the whole message is
// then stored once, with the time of its last piece.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/os/threads.h"

enum : uint32_t {
    MIDI_QUEUE_RING_SIZE = 0x10000,  // a power of two
    MIDI_QUEUE_SYSEX_SIZE = 1024,
    MIDI_QUEUE_ENTRY_HEADER = 12,  // time and length in front of the bytes
};

// Layout of one record's header in the ring.
struct MidiQueueEntry {
    int64_t time;
    uint32_t length;
    // then `length` message bytes
};

struct MidiQueue {
    uint8_t* ring;
    uint32_t ring_size;
    uint32_t written;  // bytes ever written, wraps modulo 2^32
    uint32_t read;     // bytes ever read
    uint8_t storage[MIDI_QUEUE_RING_SIZE];
    uint8_t sysex[MIDI_QUEUE_SYSEX_SIZE];
    int32_t sysex_fill;  // bytes held in `sysex`, 0 when no SysEx is pending
    // Held in place, not as a handle: the frame takes it for every message
    // it sends, and a handle is looked up in the process's registry each
    // time. Recursive, as every lock here is.
    std::recursive_mutex mutex;
};

void midi_queue_init(MidiQueue* queue);

// The number of message bytes stored (the record's length), 0 when nothing was
// stored: ring full, a SysEx piece held for later, an empty message.
int midi_queue_write(MidiQueue* queue, const uint8_t* bytes, int length, int64_t time, bool reassemble);

// Reads one record: its time to *time (when not null), up to `capacity` bytes
// to `buffer`; the rest of a longer record is skipped. Returns the bytes
// placed, 0 when the queue is empty (and *time is left alone).
int midi_queue_read(MidiQueue* queue, uint8_t* buffer, int capacity, int64_t* time);

// Bytes held (records with their headers).
uint32_t midi_queue_fill(MidiQueue* queue);
