// An OSC writer and reader for the daemon suites, written apart from the
// service's own codec (a fault there must not hide itself here).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Builds one message (or any OSC bytes): s() a padded string, i() a 32-bit and
// h() a 64-bit big-endian number, b() a blob with its length, raw() bytes as
// they are.
class Osc {
public:
    Osc& s(const std::string& text) {
        for (char c : text)
            b_.push_back(uint8_t(c));
        b_.push_back(0);
        while (b_.size() % 4)
            b_.push_back(0);
        return *this;
    }
    Osc& i(int32_t v) {
        for (int k = 3; k >= 0; --k)
            b_.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Osc& h(int64_t v) { return i(int32_t(uint64_t(v) >> 32)).i(int32_t(uint64_t(v))); }
    Osc& b(const Bytes& blob) {
        i(int32_t(blob.size()));
        raw(blob);
        while (b_.size() % 4)
            b_.push_back(0);
        return *this;
    }
    Osc& raw(const Bytes& bytes) {
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    operator Bytes() const { return b_; }
    const Bytes& bytes() const { return b_; }

private:
    Bytes b_;
};

// "#bundle", time tag 0, then each element with its size.
inline Bytes bundle(const std::vector<Bytes>& elements) {
    Osc o;
    o.s("#bundle").i(0).i(0);
    for (const Bytes& e : elements)
        o.i(int32_t(e.size())).raw(e);
    return o;
}

// A received message: its address, type tag and string / int arguments.
struct OscMessage {
    std::string address, tags;
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    std::vector<Bytes> blobs;
};

inline bool osc_read_string(const Bytes& m, size_t& pos, std::string& out) {
    size_t end = pos;
    while (end < m.size() && m[end])
        ++end;
    if (end >= m.size())
        return false;
    out.assign(reinterpret_cast<const char*>(m.data() + pos), end - pos);
    pos = (end + 4) & ~size_t(3);
    return true;
}

inline OscMessage osc_parse(const Bytes& m) {
    OscMessage out;
    size_t pos = 0;
    if (!osc_read_string(m, pos, out.address) || !osc_read_string(m, pos, out.tags))
        return out;
    for (size_t t = 1; t < out.tags.size(); ++t) {
        if (out.tags[t] == 's') {
            std::string s;
            if (!osc_read_string(m, pos, s))
                break;
            out.strings.push_back(s);
        } else if (out.tags[t] == 'i' && pos + 4 <= m.size()) {
            out.ints.push_back(
                int32_t(uint32_t(m[pos]) << 24 | uint32_t(m[pos + 1]) << 16 | uint32_t(m[pos + 2]) << 8 | m[pos + 3]));
            pos += 4;
        } else if (out.tags[t] == 'h') {
            pos += 8;
        } else if (out.tags[t] == 'b' && pos + 4 <= m.size()) {
            const size_t n =
                size_t(uint32_t(m[pos]) << 24 | uint32_t(m[pos + 1]) << 16 | uint32_t(m[pos + 2]) << 8 | m[pos + 3]);
            pos += 4;
            if (n > m.size() - pos)
                break;
            out.blobs.emplace_back(m.begin() + long(pos), m.begin() + long(pos + n));
            pos = (pos + n + 3) & ~size_t(3);
        }
    }
    return out;
}

// The messages of a packet (a bundle's elements, or the packet itself).
inline std::vector<OscMessage> osc_messages(const Bytes& packet) {
    std::vector<OscMessage> out;
    if (packet.size() >= 16 && std::memcmp(packet.data(), "#bundle", 8) == 0) {
        size_t pos = 16;
        while (pos + 4 <= packet.size()) {
            const uint32_t n = uint32_t(packet[pos]) << 24 | uint32_t(packet[pos + 1]) << 16 |
                               uint32_t(packet[pos + 2]) << 8 | packet[pos + 3];
            pos += 4;
            if (n > packet.size() - pos)
                break;
            out.push_back(osc_parse(Bytes(packet.begin() + long(pos), packet.begin() + long(pos + n))));
            pos += (n + 3) & ~3u;
        }
    } else {
        out.push_back(osc_parse(packet));
    }
    return out;
}
