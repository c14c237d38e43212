#pragma once
// A PIXMAP with its pixels behind the header, zero-filled, for renderer tests;
// its texture is released with it.

#include <cstdint>
#include <vector>

#include "platform/render/renderer.h"

struct TestBitmap {
    std::vector<uint8_t> mem;
    PIXMAP* pm;
    TestBitmap(int w, int h, uint16_t format, int scale = 0) {
        mem.assign(sizeof(PIXMAP) + (size_t)w * h * pixmap_bytes_per_pixel(format), 0);
        pm = (PIXMAP*)mem.data();
        pm->format = format;
        pm->width = (uint16_t)w;
        pm->height = (uint16_t)h;
        pm->scale = (int16_t)scale;
    }
    ~TestBitmap() { pm->release_texture(); }
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;
    uint32_t* argb() { return (uint32_t*)pm->data(); }
    uint16_t* words() { return (uint16_t*)pm->data(); }
};
