/*
 * Queues time-stamped MIDI messages in a byte ring and can join SysEx pieces before they go in. A
 * write settles under the mutex whether it has a whole message, then store_locked puts in time,
 * length and bytes; a read takes them out in that same order. Both counters run on past the ring's
 * size: masked they give a position, subtracted they give the fill. midi_queue_init has to come
 * first, since it sets the ring pointer and size.
 */
#include "ports/midi_queue.h"

#include <cstring>

#include "foundation/error.h"

namespace {

uint32_t ring_write(MidiQueue* q, const void* src, uint32_t n) {
    // The unsigned difference stays right when the counters wrap: written 5 and read 0xFFFFFFFB
    // give a fill of 10.
    uint32_t free_bytes = q->ring_size - (q->written - q->read);
    if (n > free_bytes)
        n = free_bytes;
    uint32_t mask = q->ring_size - 1;
    uint32_t at = q->written & mask;
    // At position 65530 of 65536, 12 bytes split into 6 at the end and 6 at the start.
    uint32_t first = q->ring_size - at;
    if (first > n)
        first = n;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    std::memcpy(q->ring + at, s, first);
    if (n > first)
        std::memcpy(q->ring, s + first, n - first);
    q->written += n;
    return n;
}

// Copies out (or only skips, when `dst` is null) up to n bytes.
uint32_t ring_read(MidiQueue* q, void* dst, uint32_t n) {
    uint32_t fill = q->written - q->read;
    if (n > fill)
        n = fill;
    if (dst) {
        uint32_t mask = q->ring_size - 1;
        uint32_t at = q->read & mask;
        uint32_t first = q->ring_size - at;
        if (first > n)
            first = n;
        uint8_t* d = static_cast<uint8_t*>(dst);
        std::memcpy(d, q->ring + at, first);
        if (n > first)
            std::memcpy(d + first, q->ring, n - first);
    }
    q->read += n;
    return n;
}

int store_locked(MidiQueue* q, const uint8_t* bytes, uint32_t length, int64_t time) {
    uint32_t fill = q->written - q->read;
    // The whole record is checked before a byte is written, so the ring_write calls below never
    // cut it short. The sum is 64-bit so that a huge length cannot wrap past the test.
    if (uint64_t(length) + MIDI_QUEUE_ENTRY_HEADER + fill > q->ring_size)
        return 0;
    // A frame sends a message of a few bytes for every changed mapping: a
    // record that lies whole before the ring's end is copied in one place.
    const uint32_t at = q->written & (q->ring_size - 1);
    if (uint64_t(at) + MIDI_QUEUE_ENTRY_HEADER + length <= q->ring_size) {
        uint8_t* p = q->ring + at;
        std::memcpy(p, &time, sizeof time);
        std::memcpy(p + sizeof time, &length, sizeof length);
        p += MIDI_QUEUE_ENTRY_HEADER;
        if (length <= 3) {
            for (uint32_t i = 0; i < length; i++)
                p[i] = bytes[i];
        } else {
            std::memcpy(p, bytes, length);
        }
        q->written += MIDI_QUEUE_ENTRY_HEADER + length;
        return static_cast<int>(length);
    }
    ring_write(q, &time, sizeof time);
    ring_write(q, &length, sizeof length);
    ring_write(q, bytes, length);
    return static_cast<int>(length);
}

}  // namespace

void midi_queue_init(MidiQueue* q) {
    if (!q)
        return;
    q->ring = q->storage;
    q->ring_size = MIDI_QUEUE_RING_SIZE;
    q->written = 0;
    q->read = 0;
    q->sysex_fill = 0;
}

int midi_queue_write(MidiQueue* q, const uint8_t* bytes, int length, int64_t time, bool reassemble) {
    if (!q || !bytes || length <= 0)
        return 0;
    std::lock_guard lock(q->mutex);
    int result = 0;
    const uint8_t* msg = bytes;
    uint32_t msg_len = static_cast<uint32_t>(length);
    bool store = true;
    if (reassemble) {
        if (q->sysex_fill > 0) {
            if (uint32_t(q->sysex_fill) + msg_len > MIDI_QUEUE_SYSEX_SIZE) {
                debug_print("Incomplete SysEx too long, dropping\n");
                q->sysex_fill = 0;
                store = false;
            } else {
                std::memcpy(q->sysex + q->sysex_fill, bytes, msg_len);
                q->sysex_fill += length;
                if (bytes[length - 1] != 0xF7) {
                    store = false;
                } else {
                    msg = q->sysex;
                    msg_len = static_cast<uint32_t>(q->sysex_fill);
                    // Only the count is cleared; the bytes stay in place under the lock until
                    // store_locked has copied them.
                    q->sysex_fill = 0;
                }
            }
        } else if (bytes[0] == 0xF0 && bytes[length - 1] != 0xF7) {
            // A first piece of 1024 bytes or more fills the buffer, so the next piece, even of one
            // byte, exceeds the limit and the held part is dropped rather than stored cut.
            uint32_t keep = msg_len < MIDI_QUEUE_SYSEX_SIZE ? msg_len : MIDI_QUEUE_SYSEX_SIZE;
            std::memcpy(q->sysex, bytes, keep);
            q->sysex_fill = static_cast<int32_t>(keep);
            store = false;
        }
    }
    if (store)
        result = store_locked(q, msg, msg_len, time);
    return result;
}

int midi_queue_read(MidiQueue* q, uint8_t* buffer, int capacity, int64_t* time) {
    if (!q)
        return 0;
    if (capacity < 0)
        capacity = 0;
    std::lock_guard lock(q->mutex);
    int result = 0;
    int64_t t = 0;
    uint32_t length = 0;
    if (ring_read(q, &t, sizeof t) == sizeof t && ring_read(q, &length, sizeof length) == sizeof length) {
        uint32_t take = length < uint32_t(capacity) ? length : uint32_t(capacity);
        uint32_t placed = ring_read(q, buffer, take);
        // The rest must be skipped for the next read to start at a header: length 10 with capacity
        // 4 copies 4 and skips 6.
        ring_read(q, nullptr, length - placed);
        if (time)
            *time = t;
        result = buffer ? static_cast<int>(placed) : 0;
    }
    return result;
}

uint32_t midi_queue_fill(MidiQueue* q) {
    if (!q)
        return 0;
    std::lock_guard lock(q->mutex);
    return q->written - q->read;
}
