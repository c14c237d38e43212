// A headless window with a GL context on EGL (Mesa llvmpipe). Suites using
// it skip, with a message, where EGL cannot start.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/error.h"
#include "host/gl_context.h"
#include "host/native.h"
#include "platform/render/gl/gl.h"
#include "platform/render/renderer.h"
#include "platform/shell/native_window.h"
#include "support/test_bitmap.h"

using GlBitmap = TestBitmap;

class GlFixture : public ::testing::Test {
protected:
    NATIVEWINDOW win{};

    void SetUp() override {
        setenv("KORVO_HEADLESS", "1", 1);
        ASSERT_TRUE(host_native_init());
        if (!host_gl_available())
            GTEST_SKIP() << "EGL cannot start here: " << (last_error() ? last_error() : "");
    }
    void TearDown() override { close(); }

    // A window of w x h logical pixels at the given DPI factor.
    bool open(int w, int h, float dpi = 1.0f) {
        close();
        display_set_dpi_scale(dpi);
        gl_init(dpi, false);
        HostWindowDesc d;
        d.width = (int)(w * dpi);
        d.height = (int)(h * dpi);
        d.visible = true;
        win.handle = host_window_create(d);
        win.width = w;
        win.height = h;
        return win.handle && gl_context_create(&win);
    }
    void close() {
        if (win.handle) {
            gl_context_destroy(&win);
            host_window_destroy(win.handle);
        }
        win = NATIVEWINDOW{};
        gl_shutdown();
        display_set_dpi_scale(1.0f);
    }
    void begin() {
        ASSERT_TRUE(render_begin_window(&win));
        int lim[4] = {0, 0, win.width, win.height};
        render_set_clip_limit(lim);
    }
    void fill(COLOR c) { g_renderer.fill_rect(-1000, -1000, 4000, 4000, c); }
    // Pixels of the current target, rows top to bottom, device pixels.
    std::vector<uint32_t> pixels(int x, int y, int w, int h) {
        std::vector<uint32_t> v((size_t)w * h);
        EXPECT_TRUE(gl_read_pixels(x, y, w, h, v.data()));
        return v;
    }
    uint32_t px(int x, int y) { return pixels(x, y, 1, 1)[0]; }
    std::vector<uint32_t> row(int y, int w) { return pixels(0, y, w, 1); }
};
