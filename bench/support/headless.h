// What the benchmarks that paint share: a present hook that shows nothing,
// and plain bitmaps standing in for images the built-in data does not hold.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/alloc.h"
#include "platform/builtin_register.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"

inline bool bench_no_present(NATIVEWINDOW*, const uint32_t*, int, int, int, const int*, int) { return true; }

// `name` at 1x and 2x (w x h at 1x), unless the built-in data has it. With
// `patterned` the pixels are a grey of mixed opacity, so that drawing them
// costs what a real image's blend does; otherwise they are clear.
inline void bench_stand_in(const char* name, int w, int h, bool patterned) {
    if (builtin_bitmap(name))
        return;
    for (int scale = 0; scale < 2; scale++) {
        int pw = w << scale, ph = h << scale;
        PIXMAP* p = static_cast<PIXMAP*>(mem_calloc(1, sizeof(PIXMAP) + size_t(pw) * size_t(ph) * 4));
        p->format = 0x8888;
        p->width = uint16_t(pw);
        p->height = uint16_t(ph);
        p->scale = int16_t(scale);
        if (patterned) {
            uint32_t* px = static_cast<uint32_t*>(const_cast<void*>(p->data()));
            for (int i = 0; i < pw * ph; i++)
                px[i] = (i % 3 ? 0xFFu : 0x80u) << 24 | 0xC0C0C0u;
        }
        std::string n = scale ? std::string(name) + "@2x" : std::string(name);
        resource_add_memory_bitmap(n.c_str(), p);
    }
}
