// The OSC codec as the daemon protocol uses it, the bundle walk, and the
// sending side of a remote instance (bundles, raw sends, "/sync").
#include <cstdint>
#include <cstring>

#include "foundation/error.h"
#include "host/byteorder.h"
#include "ports/daemon/daemon_internal.h"

// Turns strings, blobs and big-endian integers into OSC fields aligned to four bytes and back; the
// string and blob writers return the bytes used, or 0 when the field does not fit. osc_walk_packet
// splits an incoming packet into messages for a callback, and daemon_address_is recognises their
// addresses. On the way out, RemoteInstance gathers messages in one fixed buffer: AddElement opens
// a bundle when needed, and BeginBundle or FlushBundle hands the filled one to SendRaw, which
// picks UDP or framed TCP. SendSync goes around the bundle.
const char* const kDaemonPortAddress[4] = {"/midi/in", "/midi/out", "/kbms/in", "/kbms/out"};

int osc_write_string(uint8_t* out, int capacity, const char* text, int length) {
    if (!text)
        text = "";
    // A given length caps the scan, so the text need not be terminated within it. "/sync" gives n
    // = 5 and takes 8 bytes; a text of 8 characters takes 12, since a NUL must follow.
    int n = length < 0 ? int(std::strlen(text)) : int(strnlen(text, size_t(length)));
    int padded = osc_padded_size(n);
    if (!out || capacity < padded)
        return 0;
    std::memcpy(out, text, size_t(n));
    std::memset(out + n, 0, size_t(padded - n));
    return padded;
}

int osc_skip_string(const uint8_t* data, int length) {
    if (!data)
        return 0;
    // Padding ends the last group with a NUL, so each group's fourth byte is enough to find the
    // end. Data that runs out first yields 0, which OscReader takes as a failed read.
    for (int at = 0; at + 4 <= length; at += 4)
        if (data[at + 3] == 0)
            return at + 4;
    return 0;
}

int osc_write_blob(uint8_t* out, int capacity, const uint8_t* bytes, int length) {
    if (length < 0 || (!bytes && length > 0))
        return 0;
    int padded = 4 + ((length + 3) & ~3);
    if (!out || capacity < padded)
        return 0;
    osc_put_int32(out, length);
    if (length > 0)
        std::memcpy(out + 4, bytes, size_t(length));
    std::memset(out + 4 + length, 0, size_t(padded - 4 - length));
    return padded;
}

void osc_put_int32(uint8_t* out, int32_t value) { store_be32(out, uint32_t(value)); }

void osc_put_int64(uint8_t* out, int64_t value) { store_be64(out, uint64_t(value)); }

int32_t osc_get_int32(const uint8_t* in) { return int32_t(load_be32(in)); }

int64_t osc_get_int64(const uint8_t* in) { return int64_t(load_be64(in)); }

void osc_walk_packet(const uint8_t* packet, int length, osc_element_fn fn, void* user) {
    if (!packet || length <= 0)
        return;
    if (length < 8 || std::memcmp(packet, "#bundle", 8) != 0) {
        fn(user, packet, length);
        return;
    }
    if (length < 20)
        return;
    int64_t pos = 16;
    for (;;) {
        uint32_t size = uint32_t(osc_get_int32(packet + pos));
        pos += 4;
        // Compared in 64 bits with an unsigned size, so 0xFFFFFFFF counts as too large instead of
        // as -1. The walk ends there; elements already handed out stand.
        if (int64_t(size) > length - pos)
            return;
        if (size > 0)
            fn(user, packet + pos, int(size));
        pos += (int64_t(size) + 3) & ~int64_t(3);
        if (length - pos < 5)
            return;
    }
}

bool daemon_address_is(const uint8_t* message, int length, const char* address, int* size) {
    int n = int(std::strlen(address));
    int padded = osc_padded_size(n);
    if (length < padded || std::memcmp(message, address, size_t(n)) != 0)
        return false;
    // The padding must match too, or "/midi/info" would pass for "/midi/in".
    for (int i = n; i < padded; ++i)
        if (message[i] != 0)
            return false;
    if (size)
        *size = padded;
    return true;
}

// ---- remote instance -------------------------------------------------------------

RemoteInstance::RemoteInstance() {
    bundle_start = bundle;
    bundle_cursor = nullptr;  // no bundle begun yet
    std::memset(bundle, 0, sizeof bundle);
}

void RemoteInstance::BeginBundle() {
    // Pending elements go out before the header is rewritten, because the new bundle reuses the
    // same buffer.
    if (bundle_cursor && HasElements())
        SendRaw(bundle_start, int(bundle_cursor - bundle_start));
    std::memcpy(bundle_start, "#bundle", 8);
    std::memset(bundle_start + 8, 0, 8);  // time tag 0
    bundle_cursor = bundle_start + 16;
}

bool RemoteInstance::AddElement(const uint8_t* message, int length) {
    // Measured against an empty bundle: 16 header bytes and the element's own 4 size bytes. A
    // message that passes is sure to fit after the BeginBundle below.
    if (length <= 0 || length + 4 > bundle_capacity - 16) {
        debug_print_limited("Daemon: message of %d bytes does not fit into a bundle; dropped\n", length);
        return false;
    }
    if (!bundle_cursor)
        BeginBundle();
    if (bundle_cursor + 4 + length > bundle_start + bundle_capacity)
        BeginBundle();
    osc_put_int32(bundle_cursor, length);
    std::memcpy(bundle_cursor + 4, message, size_t(length));
    bundle_cursor += 4 + length;
    return true;
}

void RemoteInstance::FlushBundle() {
    if (bundle_cursor && HasElements())
        SendRaw(bundle_start, int(bundle_cursor - bundle_start));
    // Null means no open bundle: a second flush sends nothing, and the next AddElement writes a
    // fresh header.
    bundle_cursor = nullptr;
}

void RemoteInstance::SendRaw(const uint8_t* bytes, int length) {
    if (!daemon || !bytes || length <= 0)
        return;
    if (transport == DAEMON_TRANSPORT_UDP) {
        daemon->SendUdp(address, port, bytes, length);
        return;
    }
    if (!connection)
        return;
    // A frame carries a 4-byte length ahead of the payload, so a complete send counts length + 4.
    if (daemon->SendFramed(connection, bytes, length) < length + 4) {
        debug_print_limited("TCP send failed !\n");
        // The serving side sees the connection end and closes its socket; the
        // record stays valid for a thread that is inside it right now.
        os_socket_shutdown(connection->socket);
        connection = nullptr;
    }
}

void RemoteInstance::SendSync(const int64_t* values, int count) {
    if (!daemon || sync_port == 0 || connection || count < 1 || count > 4)
        return;
    uint8_t message[64];
    char tag[8] = ",";
    for (int i = 0; i < count; ++i)
        tag[1 + i] = 'h';
    tag[1 + count] = 0;
    OscBuilder b(message, int(sizeof message));
    b.str("/sync");
    b.str(tag);
    for (int i = 0; i < count; ++i)
        b.i64(values[i]);
    if (b.ok)
        daemon->SendUdp(address, sync_port, message, b.length);
}

void RemoteInstance::AddRttSample(int64_t sample) {
    // The low two bits pick the slot, so the fifth sample (count 4) replaces the first.
    rtt_samples[sample_count & 3] = sample;
    // Every "/sync" of a same-host sender is a sample: the count must not run
    // past its type. After the largest count the ring goes on at slot 0.
    sample_count = sample_count == INT32_MAX ? 4 : sample_count + 1;
    int n = sample_count < 4 ? sample_count : 4;
    // Four samples near the 64-bit limits would overflow a 64-bit sum; their
    // mean always fits.
    __int128 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += rtt_samples[i];
    average_rtt = int64_t(sum / n);
}
