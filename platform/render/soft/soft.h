#pragma once
// The default ("directx") back end of the RENDERER. It draws every native
// window into one back buffer of the software device (host/soft9), each
// window at the buffer's top-left corner, and copies the drawn rectangles
// into the window. Textures made from bitmaps and fonts are kept in one list
// and dropped together when the device has to be made again.
#include <cstdint>

#include "platform/render/renderer.h"

struct Soft9Device;

// Creates the device and installs the slots; dpi is the DPI scale (1 or 2).
bool d3d9_init(float dpi);
void d3d9_shutdown();
// False without a current device; a lost device is shut down and made again.
bool d3d9_device_check();
bool d3d9_begin_window(NATIVEWINDOW* window, int width, int height);
void d3d9_set_clip(int x, int y, int w, int h);
bool d3d9_set_fullscreen(int flag);
void d3d9_set_projection(float left, float right, float bottom, float top, float near_z, float far_z);
void d3d9_apply_transforms();
// Presents a rectangle of the back buffer into the window; window-relative
// device pixels.
void d3d9_present_rect(NATIVEWINDOW* window, int x, int y, int w, int h);
bool d3d9_texture_from_bitmap(PIXMAP* bitmap);
bool d3d9_font_texture(const FONTDATA* font);
void d3d9_texture_free(void* record);

// Decodes a COLOR into the device's 0xAARRGGBB. bitmap_rule: a colour whose
// bits 0-29 are all 0 means untinted white. full_alpha_rule: mode 0 with alpha
// bits 0 means full alpha.
uint32_t d3d9_decode_color(COLOR color, bool bitmap_rule, bool full_alpha_rule);

// ---- seams for tests and tools ----
// The device (null before d3d9_init).
Soft9Device* d3d9_device();
// Capabilities for the next device creation (SOFT9_CAP_*).
void d3d9_set_device_caps(unsigned caps);
// Where presented rectangles go. The default hands them to the native
// window's host window (host_window_present).
using D3D9PresentFn = bool (*)(NATIVEWINDOW* window, const uint32_t* pixels, int width, int height, int pitch_pixels,
                               const int* rects_xywh, int rect_count);
void d3d9_set_present_hook(D3D9PresentFn fn);
// Number of texture records in the list (bitmap and font textures).
int d3d9_texture_count();
