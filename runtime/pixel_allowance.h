#pragma once
// The allowance for the pixels a project's canvases draw into.
//
// A canvas's render targets live in the renderer, not among the project's
// records, and a page full of canvases holds many times more pixels than all
// its records take: counted in the memory budget, they would cost controls
// their place when a project opens. They are counted here instead, apart, so
// that pixels never refuse a record and records never refuse a picture, and
// bounded, so that no project text or datagram makes the renderer hold more
// than the limit. The limit holds a page full of canvases at double density
// with anti-aliasing (twenty of 600 x 600 with four samples each take 580 to
// 690 MB, the ramp or the software gradient image counted) with room to
// spare for the shadows of half of them.
//
// A charge that would take `used` past `limit` is refused (one that reaches
// it exactly is granted); a release never takes `used` below 0.
//
// GUI thread only.

#include <cstdint>

struct PixelAllowance {
    static constexpr uint64_t kLimit = uint64_t(1) << 30;  // 1 GiB

    uint64_t limit = kLimit;
    uint64_t used = 0;
    // Canvases made or left without targets because their pixels did not
    // fit: they show nothing until a frame finds room (the editor tells the
    // user how many).
    int32_t waiting = 0;

    bool Charge(uint64_t bytes) {
        if (bytes > Room())
            return false;
        used += bytes;
        return true;
    }
    void Release(uint64_t bytes) { used = bytes > used ? 0 : used - bytes; }
    // What Charge would still grant.
    uint64_t Room() const { return used > limit ? 0 : limit - used; }
};
