// Set-up checks shared by the fuzz targets. A target whose set-up quietly
// built less than it means to exercise (a project that made no controls, a
// renderer without targets) runs millions of inputs against nothing and
// still reports success; so each target counts what its set-up made, once at
// start, and stops the run with the reason when a count is short.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Stops the process (a broken set-up, not a finding) unless `ok`.
inline void require(bool ok, const char* target, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz %s: the set-up is broken: %s\n", target, what);
    std::abort();
}

// Stops the process unless `got` is at least `want` of what `what` counts.
inline void require_count(long got, long want, const char* target, const char* what) {
    if (got >= want)
        return;
    std::fprintf(stderr, "fuzz %s: the set-up is broken: %ld %s where it needs %ld\n", target, got, what, want);
    std::abort();
}

}  // namespace fuzz
