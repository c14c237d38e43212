#include "platform/image/imagefile.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/os/files.h"
#include "foundation/string.h"

namespace {

// One memory stream per call. A request that would pass the end clears the
// ok flag and copies nothing; libpng is then stopped through its error path.
struct MemStream {
    uint8_t* data;
    size_t size;
    size_t pos;
    int ok;
};

void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

void read_cb(png_structp png, png_bytep out, png_size_t n) {
    MemStream* s = static_cast<MemStream*>(png_get_io_ptr(png));
    if (!s->ok || n > s->size - s->pos) {
        s->ok = 0;
        png_error(png, "read past the end of the data");
    }
    std::memcpy(out, s->data + s->pos, n);
    s->pos += n;
}

void write_cb(png_structp png, png_bytep in, png_size_t n) {
    MemStream* s = static_cast<MemStream*>(png_get_io_ptr(png));
    if (!s->ok || n > s->size - s->pos) {
        s->ok = 0;
        png_error(png, "output buffer full");
    }
    std::memcpy(s->data + s->pos, in, n);
    s->pos += n;
}

void flush_cb(png_structp) {}

bool size_acceptable(png_uint_32 w, png_uint_32 h) {
    return w > 0 && h > 0 && w <= IMAGE_MAX_SIDE && h <= IMAGE_MAX_SIDE && uint64_t(w) * h <= IMAGE_MAX_PIXELS;
}

// Transforms that turn every colour type into 8-bit four-channel pixels laid
// out so that each pixel reads as the native word 0xAARRGGBB.
void set_argb_transforms(png_structp png, png_infop info) {
    png_byte ct = png_get_color_type(png, info);
    png_set_expand(png);    // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_strip_16(png);  // the high byte of 16-bit samples
    png_set_packing(png);
    if (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);  // bytes A R G B
    png_set_swap_alpha(png);
#else
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // bytes B G R A
    png_set_bgr(png);
#endif
}

// Every chunk up to IEND must lie inside the data. libpng sizes some chunk
// buffers from the declared length before it reads a byte (and clears them),
// so a few bytes claiming a chunk of hundreds of megabytes would cost that much
// memory and time before the read fails. Refusing here costs nothing: such a
// file fails anyway once the reader reaches the missing bytes.
bool chunks_fit(const uint8_t* data, size_t size) {
    if (size < 8)
        return false;
    size_t pos = 8;  // the signature, checked by libpng
    for (;;) {
        if (size - pos < 8)
            return false;
        const uint8_t* h = data + pos;
        const uint32_t length = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        pos += 8;
        if (length > size - pos || size - pos - length < 4)
            return false;  // the body, then its CRC
        pos += size_t(length) + 4;
        if (std::memcmp(h + 4, "IEND", 4) == 0)
            return true;
    }
}

}  // namespace

const char* imagefile_type_name(int type) {
    switch (type) {
        case IMAGE_PNG: return "png";
        case IMAGE_JPEG: return "jpg";
        case IMAGE_TGA: return "tga";
        default: return nullptr;
    }
}

namespace {

// The one reader behind the size check and the decoder, so that the check
// takes exactly what the decoder takes: the whole file is read through the
// same transforms, to the end chunk with its own record (chunks after the
// image data are checked as they would be for a decode). With `keep` the
// pixels land in a new PIXMAP put there; without it each row lands in one
// scratch row. False on any failure (nothing kept, *out unchanged).
bool read_png(const void* data, size_t size, PIXMAP** keep, ImageSize* out) {
    if (!data || !chunks_fit(static_cast<const uint8_t*>(data), size))
        return false;
    MemStream s{static_cast<uint8_t*>(const_cast<void*>(data)), size, 0, 1};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    if (!info || !end) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    PIXMAP* volatile pm = nullptr;
    uint8_t* volatile scratch = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        mem_free(scratch);
        mem_free(pm);
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    png_set_read_fn(png, &s, read_cb);
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!size_acceptable(w, h))
        png_error(png, "image too large");
    set_argb_transforms(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t stride = size_t(w) * 4;
    if (png_get_rowbytes(png, info) != stride)
        png_error(png, "unexpected row size");

    uint8_t* pixels = nullptr;
    if (keep) {
        PIXMAP* p = static_cast<PIXMAP*>(mem_alloc(sizeof(PIXMAP) + stride * h));
        if (!p)
            png_error(png, "out of memory");
        pm = p;
        std::memset(p, 0, sizeof(PIXMAP));
        p->format = PIXMAP_8888;
        p->width = uint16_t(w);
        p->height = uint16_t(h);
        pixels = reinterpret_cast<uint8_t*>(p + 1);
    } else {
        scratch = static_cast<uint8_t*>(mem_alloc(stride));
        if (!scratch)
            png_error(png, "out of memory");
    }
    // As png_read_image reads: every row of every pass, an interlaced pass
    // combined into the rows read before it.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, pixels ? pixels + size_t(y) * stride : scratch, nullptr);
    png_read_end(png, end);

    mem_free(scratch);
    png_destroy_read_struct(&png, &info, &end);
    if (keep)
        *keep = pm;
    if (out) {
        out->width = int32_t(w);
        out->height = int32_t(h);
    }
    return true;
}

}  // namespace

PIXMAP* png_decode_from_memory(const void* data, size_t size) {
    PIXMAP* p = nullptr;
    return read_png(data, size, &p, nullptr) ? p : nullptr;
}

int png_read_size_from_memory(const void* data, size_t size, ImageSize* out) {
    return out && read_png(data, size, nullptr, out) ? 1 : 0;
}

int png_encode_rgb_to_memory(const uint8_t* rgb, int width, int height, uint8_t* out, size_t* size) {
    if (!rgb || !out || !size || width <= 0 || height <= 0 || uint32_t(width) > IMAGE_MAX_SIDE ||
        uint32_t(height) > IMAGE_MAX_SIDE)
        return 0;
    MemStream s{out, *size, 0, 1};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
    if (!png)
        return 0;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return 0;
    }
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        mem_free(rows);
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &s, write_cb, flush_cb);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_bytep* r = static_cast<png_bytep*>(mem_alloc(sizeof(png_bytep) * size_t(height)));
    if (!r)
        png_error(png, "out of memory");
    rows = r;
    for (int y = 0; y < height; ++y)
        r[y] = const_cast<uint8_t*>(rgb) + size_t(y) * width * 3;
    png_set_rows(png, info, r);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    mem_free(r);
    png_destroy_write_struct(&png, &info);
    if (!s.ok)
        return 0;
    *size = s.pos;
    return 1;
}

PIXMAP* imagefile_decode(const void* data, size_t size, int type) {
    if (!data || type != IMAGE_PNG)
        return nullptr;
    return png_decode_from_memory(data, size);
}

int imagefile_read_size(const void* data, size_t size, int type, ImageSize* out) {
    if (!data || type != IMAGE_PNG)
        return 0;
    return png_read_size_from_memory(data, size, out);
}

int imagefile_read_size(const void* data, size_t size, int type, int* width, int* height) {
    ImageSize sz;
    if (!imagefile_read_size(data, size, type, &sz))
        return 0;
    if (width)
        *width = sz.width;
    if (height)
        *height = sz.height;
    return 1;
}

void imagefile_free(PIXMAP* bitmap) {
    if (!bitmap)
        return;
    bitmap->release_texture();
    mem_free(bitmap);
}

namespace {

// Reads the bitmap back as packed R, G, B rows; null when the back end cannot.
uint8_t* read_rgb(PIXMAP* bitmap) {
    if (!bitmap || !bitmap->width || !bitmap->height || !g_renderer.read_bitmap)
        return nullptr;
    uint8_t* buf = static_cast<uint8_t*>(mem_alloc(size_t(bitmap->width) * bitmap->height * 4));
    if (!buf)
        return nullptr;
    if (!g_renderer.read_bitmap(bitmap, buf, 0, PIXMAP_0888)) {
        mem_free(buf);
        return nullptr;
    }
    return buf;
}

}  // namespace

int bitmap_encode_png(PIXMAP* bitmap, uint8_t* out, size_t* size, int type) {
    if (!out || !size || type != IMAGE_PNG)
        return 0;
    uint8_t* rgb = read_rgb(bitmap);
    if (!rgb)
        return 0;
    int ok = png_encode_rgb_to_memory(rgb, bitmap->width, bitmap->height, out, size);
    mem_free(rgb);
    return ok;
}

int bitmap_save_png(PIXMAP* bitmap, const char* path, int type) {
    if (!path || type != IMAGE_PNG)
        return 0;
    uint8_t* rgb = read_rgb(bitmap);
    if (!rgb)
        return 0;
    // Room for the PNG framing too: a tiny or incompressible image encodes to
    // more bytes than its pixels.
    size_t cap = size_t(bitmap->width) * bitmap->height * 4 + 1024;
    uint8_t* out = static_cast<uint8_t*>(mem_alloc(cap));
    int ok = 0;
    if (out) {
        size_t n = cap;
        ok = png_encode_rgb_to_memory(rgb, bitmap->width, bitmap->height, out, &n) && file_save(path, out, n, false);
    }
    mem_free(out);
    mem_free(rgb);
    return ok;
}

int imagefile_load_directory(const char* folder, ImageFolderFn callback) {
    if (!folder || !callback)
        return 0;
    os_dir dir = dir_open(folder);
    if (!dir)
        return 0;
    cstring<256> entry;
    cstring<64> base, ext;
    cstring<1024> path;
    int kind = 0;
    while (dir_next(dir, &entry, &kind)) {
        if (kind == DIR_KIND_DIRECTORY)
            continue;
        path_split_name_ext(entry, &base, &ext);
        if (ext.compare_cstr(".png") != 0)
            continue;
        path.format("%s/%s", folder, entry.c_str());
        size_t len = 0;
        char* bytes = file_read_all(path.c_str(), true, &len);
        if (!bytes)
            continue;
        PIXMAP* p = png_decode_from_memory(bytes, len);
        std::free(bytes);
        if (!p)
            continue;
        if (!callback(p, base.c_str()))
            break;
    }
    dir_close(dir);
    return 0;
}
