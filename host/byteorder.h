#pragma once
// Fixed-width numbers read from and written to byte buffers in a stated byte
// order, at any alignment: file formats (the flash file system, bitmap fonts)
// are little-endian, the wire (OSC, the single-instance hand-over, keyboard
// and mouse commands) big-endian. One place for it, so no caller spells out
// shifts and no caller can get a byte's place wrong.
//
// Header-only and free of anything but the standard library, so every layer,
// the host included, can use it. memcpy plus a byte swap compiles to one load
// or store in optimised builds and stays cheap in debug builds.

#include <bit>
#include <cstdint>
#include <cstring>

namespace byteorder_detail {

inline uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }

template <typename T, std::endian order>
inline T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return order == std::endian::native ? v : swap(v);
}

template <typename T, std::endian order>
inline void store(void* p, T v) {
    if (order != std::endian::native)
        v = swap(v);
    std::memcpy(p, &v, sizeof v);
}

}  // namespace byteorder_detail

inline uint16_t load_le16(const void* p) { return byteorder_detail::load<uint16_t, std::endian::little>(p); }
inline uint32_t load_le32(const void* p) { return byteorder_detail::load<uint32_t, std::endian::little>(p); }
inline uint64_t load_le64(const void* p) { return byteorder_detail::load<uint64_t, std::endian::little>(p); }
inline uint16_t load_be16(const void* p) { return byteorder_detail::load<uint16_t, std::endian::big>(p); }
inline uint32_t load_be32(const void* p) { return byteorder_detail::load<uint32_t, std::endian::big>(p); }
inline uint64_t load_be64(const void* p) { return byteorder_detail::load<uint64_t, std::endian::big>(p); }

inline void store_le16(void* p, uint16_t v) { byteorder_detail::store<uint16_t, std::endian::little>(p, v); }
inline void store_le32(void* p, uint32_t v) { byteorder_detail::store<uint32_t, std::endian::little>(p, v); }
inline void store_le64(void* p, uint64_t v) { byteorder_detail::store<uint64_t, std::endian::little>(p, v); }
inline void store_be16(void* p, uint16_t v) { byteorder_detail::store<uint16_t, std::endian::big>(p, v); }
inline void store_be32(void* p, uint32_t v) { byteorder_detail::store<uint32_t, std::endian::big>(p, v); }
inline void store_be64(void* p, uint64_t v) { byteorder_detail::store<uint64_t, std::endian::big>(p, v); }

// A 3-byte little-endian field (the glyph offsets of the bitmap fonts).
inline uint32_t load_le24(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(load_le16(b)) | uint32_t(b[2]) << 16;
}
