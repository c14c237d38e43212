/*
 * Checks fixed-order loads and stores against literal values, so the expected results hold
 * whatever the byte order of the machine. Loads are compared on known bytes first; each store is
 * then judged by its first byte, by reading back through the matching load, and by guard bytes on
 * both sides.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/byteorder.h"

namespace {

// Bytes 01 02 ... 09 at an odd address: every load must work unaligned.
struct Buffer {
    // The alignment makes raw + 1 certainly odd; a plain byte array could itself start at an odd
    // address.
    alignas(8) uint8_t raw[16] = {};
    uint8_t* at() { return raw + 1; }
    Buffer() {
        // Nine bytes, one more than the widest load, let the 24-bit load at offset 6 end on 09.
        for (int i = 0; i < 9; ++i)
            at()[i] = uint8_t(i + 1);
    }
};

TEST(ByteOrder, LoadsReadTheStatedOrderAtAnyAlignment) {
    Buffer b;
    EXPECT_EQ(load_le16(b.at()), 0x0201u);
    EXPECT_EQ(load_be16(b.at()), 0x0102u);
    EXPECT_EQ(load_le24(b.at()), 0x030201u);
    EXPECT_EQ(load_le32(b.at()), 0x04030201u);
    EXPECT_EQ(load_be32(b.at()), 0x01020304u);
    EXPECT_EQ(load_le64(b.at()), 0x0807060504030201ull);
    EXPECT_EQ(load_be64(b.at()), 0x0102030405060708ull);
    // The byte after the field is never read into it.
    EXPECT_EQ(load_le24(b.at() + 6), 0x090807u);
}

TEST(ByteOrder, StoresWriteExactlyTheirWidthAndRoundTrip) {
    struct Case {
        int width;
        void (*store)(void*, uint64_t);
        uint64_t (*load)(const void*);
        uint8_t first;  // byte written first for the value 0x0102030405060708 cut to width
    };
    static const Case cases[] = {
        {2, [](void* p, uint64_t v) { store_le16(p, uint16_t(v)); },
         [](const void* p) { return uint64_t(load_le16(p)); }, 0x08},
        {2, [](void* p, uint64_t v) { store_be16(p, uint16_t(v)); },
         [](const void* p) { return uint64_t(load_be16(p)); }, 0x07},
        {4, [](void* p, uint64_t v) { store_le32(p, uint32_t(v)); },
         [](const void* p) { return uint64_t(load_le32(p)); }, 0x08},
        {4, [](void* p, uint64_t v) { store_be32(p, uint32_t(v)); },
         [](const void* p) { return uint64_t(load_be32(p)); }, 0x05},
        {8, [](void* p, uint64_t v) { store_le64(p, v); }, [](const void* p) { return load_le64(p); }, 0x08},
        {8, [](void* p, uint64_t v) { store_be64(p, v); }, [](const void* p) { return load_be64(p); }, 0x01},
    };
    const uint64_t value = 0x0102030405060708ull;
    for (const Case& c : cases) {
        uint8_t raw[12];
        // 0xEE occurs nowhere in the value, so a store that spills over a guard byte shows.
        std::memset(raw, 0xEE, sizeof raw);
        c.store(raw + 1, value);
        // Width 2 gives the mask 0xFFFF and the cut 0x0708. Width 8 is kept apart because shifting
        // a 64-bit value by 64 is undefined.
        const uint64_t cut = c.width == 8 ? value : value & ((uint64_t(1) << (8 * c.width)) - 1);
        EXPECT_EQ(raw[1], c.first) << c.width;
        EXPECT_EQ(c.load(raw + 1), cut) << c.width;
        EXPECT_EQ(raw[0], 0xEE) << c.width;
        EXPECT_EQ(raw[1 + c.width], 0xEE) << c.width;
    }
}

}  // namespace
