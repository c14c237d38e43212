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

// Whether the mapping holding `p` is advised for huge pages ("hg" among the
// VmFlags of /proc/self/smaps).
inline bool advised_for_huge_pages(const void* p) {
    FILE* f = std::fopen("/proc/self/smaps", "r");
    if (!f)
        return false;
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false, advised = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        uintptr_t lo = 0, hi = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " ", &lo, &hi) == 2) {
            inside = lo <= at && at < hi;
            continue;
        }
        if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            advised = std::strstr(line, " hg") != nullptr;
            break;
        }
    }
    std::fclose(f);
    return advised;
}
