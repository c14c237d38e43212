#pragma once
// Image files held in memory. Reading turns a PNG into a new 0x8888 PIXMAP
// (one heap block: the 40-byte header, then the pixels as 0xAARRGGBB words,
// straight alpha, rows top to bottom; free it with mem_free after releasing
// its texture). Writing turns a bitmap's pixels, read back through the
// RENDERER, into an 8-bit RGB PNG. Only PNG is decoded or encoded; the other
// type numbers exist for file names.
//
// Outside data is bounded: sides above 65535, more than IMAGE_MAX_PIXELS
// pixels, and data that ends early are refused (null / 0), never read past.

#include <cstddef>
#include <cstdint>

#include "platform/render/renderer.h"

enum : int { IMAGE_PNG = 0, IMAGE_JPEG = 1, IMAGE_TGA = 2 };

constexpr uint32_t IMAGE_MAX_SIDE = 65535;
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t{1} << 26;  // 64 M pixels, 256 MB decoded

struct ImageSize {
    int32_t width = 0;
    int32_t height = 0;
};

// "png", "jpg", "tga"; null for any other type.
const char* imagefile_type_name(int type);
// A new 0x8888 PIXMAP; null for null data, a type other than PNG, or a
// failed decode.
PIXMAP* imagefile_decode(const void* data, size_t size, int type);
// 1 with the size for a PNG the decoder takes (the whole file is read as the
// decoder reads it, without keeping the pixels); 0 otherwise (out unchanged).
int imagefile_read_size(const void* data, size_t size, int type, ImageSize* out);
int imagefile_read_size(const void* data, size_t size, int type, int* width, int* height);
// Decodes every ".png" file of the folder (extension exactly so) and hands the
// PIXMAP with the file's base name to the callback, which owns it from then
// on; a callback result of 0 ends the walk. Returns 0.
using ImageFolderFn = int (*)(PIXMAP* bitmap, const char* base_name);
int imagefile_load_directory(const char* folder, ImageFolderFn callback);

PIXMAP* png_decode_from_memory(const void* data, size_t size);
int png_read_size_from_memory(const void* data, size_t size, ImageSize* out);
// rgb: rows of packed R, G, B bytes. *size: the buffer's capacity in, the
// bytes written out. 0 when the buffer was too small or encoding failed.
int png_encode_rgb_to_memory(const uint8_t* rgb, int width, int height, uint8_t* out, size_t* size);
// PNG of the bitmap's pixels (read back through RENDERER::read_bitmap, so
// only where the back end can read back); 1 on success.
int bitmap_encode_png(PIXMAP* bitmap, uint8_t* out, size_t* size, int type);
int bitmap_save_png(PIXMAP* bitmap, const char* path, int type);

// Frees a PIXMAP made by the decoder (its texture first).
void imagefile_free(PIXMAP* bitmap);
