// Shared pieces of the daemon's source files: locking, message building and
// bounded message reading, the padded addresses.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/os/threads.h"
#include "ports/daemon/daemon.h"

constexpr uint32_t DAEMON_PORT_TAG = make_tag("_DSP");
constexpr uint32_t DAEMON_INSTANCE_TAG = make_tag("_DRI");

// Ids of ports and instances: never reused within a run.
uint64_t daemon_next_record_id();

// Holds a mutex for a scope; a failed wait leaves `ok` false and the caller
// skips its work.
class DaemonLock {
public:
    explicit DaemonLock(os_handle mutex) : mutex_(mutex), ok_(mutex_lock(mutex)) {}
    ~DaemonLock() {
        if (ok_)
            mutex_unlock(mutex_);
    }
    DaemonLock(const DaemonLock&) = delete;
    DaemonLock& operator=(const DaemonLock&) = delete;
    explicit operator bool() const { return ok_; }

private:
    os_handle mutex_;
    bool ok_;
};

// Builds one message into a fixed buffer; `ok` turns false when anything did
// not fit, and nothing is sent then.
struct OscBuilder {
    uint8_t* buffer;
    int capacity;
    int length = 0;
    bool ok = true;

    OscBuilder(uint8_t* b, int cap) : buffer(b), capacity(cap) {}
    void str(const char* text, int n = -1) {
        int w = ok ? osc_write_string(buffer + length, capacity - length, text, n) : 0;
        if (w == 0)
            ok = false;
        length += w;
    }
    void i32(int32_t v) {
        if (!ok || capacity - length < 4) {
            ok = false;
            return;
        }
        osc_put_int32(buffer + length, v);
        length += 4;
    }
    void i64(int64_t v) {
        if (!ok || capacity - length < 8) {
            ok = false;
            return;
        }
        osc_put_int64(buffer + length, v);
        length += 8;
    }
    void blob(const uint8_t* bytes, int n) {
        int w = ok ? osc_write_blob(buffer + length, capacity - length, bytes, n) : 0;
        if (w == 0)
            ok = false;
        length += w;
    }
};

// Reads arguments within `length` bytes; `ok` turns false at the first read
// that would pass the end, and every later read gives 0 / empty.
struct OscReader {
    const uint8_t* data;
    int length;
    int pos = 0;
    bool ok = true;

    OscReader(const uint8_t* d, int n) : data(d), length(n < 0 ? 0 : n) {}
    int left() const { return length - pos; }
    // The string at the cursor (NUL-terminated inside the bounds) or "".
    const char* str() {
        if (!ok)
            return "";
        int n = osc_skip_string(data + pos, left());
        if (n == 0) {
            ok = false;
            return "";
        }
        const char* s = reinterpret_cast<const char*>(data + pos);
        pos += n;
        return s;
    }
    int32_t i32() {
        if (!ok || left() < 4) {
            ok = false;
            return 0;
        }
        int32_t v = osc_get_int32(data + pos);
        pos += 4;
        return v;
    }
    int64_t i64() {
        if (!ok || left() < 8) {
            ok = false;
            return 0;
        }
        int64_t v = osc_get_int64(data + pos);
        pos += 8;
        return v;
    }
};

// Time arithmetic on values that came off the network, where a sender can put
// any 64-bit number: false when the exact result does not fit, and the caller
// then treats the time as unknown.
inline bool time_add(int64_t a, int64_t b, int64_t* out) { return !__builtin_add_overflow(a, b, out); }
inline bool time_sub(int64_t a, int64_t b, int64_t* out) { return !__builtin_sub_overflow(a, b, out); }

// One round-trip sample from a sync exchange: (t3 - t0) - (t2 - t1), where t0
// and t3 are one side's send and receive times and t1, t2 the other side's.
inline bool rtt_from(int64_t t0, int64_t t1, int64_t t2, int64_t t3, int64_t* out) {
    int64_t here = 0, there = 0;
    return time_sub(t3, t0, &here) && time_sub(t2, t1, &there) && time_sub(here, there, out);
}

// The four port addresses, index kind * 2 + direction ("in" 0, "out" 1).
extern const char* const kDaemonPortAddress[4];

// True when the message starts with the padded form of `address` (and is long
// enough to hold it); *size receives that padded size.
bool daemon_address_is(const uint8_t* message, int length, const char* address, int* size = nullptr);

// The padded size of a text (with its NUL).
inline int osc_padded_size(int text_length) { return (text_length + 4) & ~3; }
