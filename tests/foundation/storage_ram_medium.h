#pragma once
// A RAM storage medium for tests that behaves like NOR flash: erase sets a
// range to 0xFF, a write ANDs (it can only clear bits). Every write that
// would have to set a cleared bit is counted, so a test can prove that a
// file system never relies on rewriting programmed bytes. Calls are recorded.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/storage/media.h"

struct RamMedium {
    struct Call {
        char kind;  // 'r', 'w', 'e'
        uint32_t offset, length;
    };

    std::vector<uint8_t> bytes;
    std::vector<Call> calls;
    uint64_t bit_violations = 0;   // bits a write wanted to set from 0 to 1
    int64_t first_violation = -1;  // the offset of the first such byte
    bool and_writes = true;        // false: plain overwrite
    bool ready = true;
    int fail_writes_after = -1;  // >= 0: that many writes succeed, then all fail
    StorageMedia* medium = nullptr;

    RamMedium(const char* name, uint32_t size, int32_t access_unit = 2, int32_t erase_unit = 0x10000)
        : bytes(size, 0xFF) {
        StorageMediaDesc d;
        d.name = name;
        d.size = static_cast<int32_t>(size);
        d.access_unit = access_unit;
        d.erase_unit = erase_unit;
        d.read = &RamMedium::read;
        d.write = &RamMedium::write;
        d.erase = &RamMedium::erase;
        d.ready = &RamMedium::is_ready;
        d.user = reinterpret_cast<uintptr_t>(this);
        medium = storage_media_create(&d);
    }
    ~RamMedium() { storage_media_destroy(medium); }
    RamMedium(const RamMedium&) = delete;
    RamMedium& operator=(const RamMedium&) = delete;

    size_t count(char kind) const {
        size_t n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }
    uint16_t word(uint32_t offset) const { return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)); }

    static RamMedium* self(StorageMedia* m) { return reinterpret_cast<RamMedium*>(m->desc.user); }

    static bool read(StorageMedia* m, void* dst, uint32_t offset, uint32_t length) {
        RamMedium* r = self(m);
        r->calls.push_back({'r', offset, length});
        if (static_cast<uint64_t>(offset) + length > r->bytes.size())
            return false;
        std::memcpy(dst, r->bytes.data() + offset, length);
        return true;
    }
    static bool write(StorageMedia* m, const void* src, uint32_t offset, uint32_t length) {
        RamMedium* r = self(m);
        r->calls.push_back({'w', offset, length});
        if (static_cast<uint64_t>(offset) + length > r->bytes.size())
            return false;
        if (r->fail_writes_after == 0)
            return false;
        if (r->fail_writes_after > 0)
            --r->fail_writes_after;
        const auto* s = static_cast<const uint8_t*>(src);
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t& b = r->bytes[offset + i];
            const unsigned bad = static_cast<unsigned>(s[i] & ~b);
            if (bad && r->first_violation < 0)
                r->first_violation = offset + i;
            r->bit_violations += static_cast<uint64_t>(__builtin_popcount(bad));
            b = r->and_writes ? static_cast<uint8_t>(b & s[i]) : s[i];
        }
        return true;
    }
    static bool erase(StorageMedia* m, uint32_t offset, uint32_t length) {
        RamMedium* r = self(m);
        r->calls.push_back({'e', offset, length});
        if (static_cast<uint64_t>(offset) + length > r->bytes.size())
            return false;
        std::memset(r->bytes.data() + offset, 0xFF, length);
        return true;
    }
    static bool is_ready(StorageMedia* m) { return self(m)->ready; }
};
