// Whether memory lies in a mapping advised for huge pages (the heap's steps,
// foundation/heap_steps.h), read from the process's own map.
#pragma once

#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Whether the kernel gives huge pages to mappings advised for them.
inline bool huge_pages_available() { return access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0; }

// What /proc/self/smaps says of the mapping holding `p`.
struct MappingFacts {
    uintptr_t start = 0, end = 0;  // 0, 0: no mapping holds it
    long huge_kb = 0;              // "AnonHugePages:", in huge pages now
    bool advised = false;          // "hg" among its VmFlags
};

inline MappingFacts mapping_facts(const void* p) {
    MappingFacts facts;
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return facts;
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " ", &lo, &hi) == 2) {
            if (inside)
                break;
            inside = lo <= at && at < hi;
            if (inside) {
                facts.start = lo;
                facts.end = hi;
            }
            continue;
        }
        if (!inside)
            continue;
        std::sscanf(line, "AnonHugePages: %ld kB", &facts.huge_kb);
        if (std::strncmp(line, "VmFlags:", 8) == 0)
            facts.advised = std::strstr(line, " hg") != nullptr;
    }
    std::fclose(f);
    return facts;
}

// Whether the mapping holding `p` is advised for huge pages.
inline bool advised_for_huge_pages(const void* p) { return mapping_facts(p).advised; }
