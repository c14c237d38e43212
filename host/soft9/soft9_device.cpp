// The software device's records: device life, textures, states, render
// targets and the present of the back buffer. Drawing is in soft9_raster.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/soft9/soft9.h"
#include "host/soft9/soft9_internal.h"
#include "host/soft9/soft9_spans.h"

using namespace soft9;

namespace {

// Texel size as a lock shows it; px holds 32 bits a texel in every format, so storage is sized and
// copied with 4.
int bytes_per_pixel(Soft9Format f) { return (f == SOFT9_FMT_A8R8G8B8 || f == SOFT9_FMT_X8R8G8B8) ? 4 : 2; }

// v & (v - 1) clears the lowest set bit: 64 & 63 is 0, 96 & 95 leaves 64. Zero would pass too,
// hence the first test.
bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

void identity(double m[16]) {
    for (int i = 0; i < 16; i++)
        m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

// ---- textures -------------------------------------------------------------

Soft9Texture* new_texture(Soft9Device* dev, int w, int h, Soft9Format fmt) {
    Soft9Texture* t = new (std::nothrow) Soft9Texture;
    if (!t)
        return nullptr;
    // A 0 x 0 back buffer is allowed and calloc may return null for it, so null counts as failure
    // only when both sizes are positive.
    t->px = (uint32_t*)std::calloc((size_t)w * (size_t)h, 4);
    if (!t->px && w > 0 && h > 0) {
        delete t;
        return nullptr;
    }
    t->w = w;
    t->h = h;
    t->fmt = fmt;
    // The zero bytes from calloc serve only if the format also stores 0 as 0; otherwise each texel
    // is filled with its stored form.
    uint32_t zero = store_value(fmt, 0);
    if (zero)
        for (size_t i = 0, n = (size_t)w * (size_t)h; i < n; i++)
            t->px[i] = zero;
    t->dev = dev;
    t->next = dev->textures;
    if (dev->textures)
        dev->textures->prev = t;
    dev->textures = t;
    return t;
}

// Takes a texture out of its device's list and bindings without freeing it. Clearing dev makes a
// second call do nothing, so a texture can be released after its device is gone.
void unlink_texture(Soft9Texture* t) {
    if (!t->dev || t->is_back)
        return;
    Soft9Device* d = t->dev;
    if (t->prev)
        t->prev->next = t->next;
    else
        d->textures = t->next;
    if (t->next)
        t->next->prev = t->prev;
    if (d->tex == t)
        d->tex = nullptr;
    // A null target stands for the back buffer, so drawing falls back to that instead of to memory
    // about to be freed.
    if (d->target == t) {
        d->target = nullptr;
        d->states++;
    }
    t->dev = nullptr;
    t->prev = t->next = nullptr;
}

// Makes tex->coverage true to px: the alpha bytes of an A8L8 texture whose
// texels are all white (L 255) or clear (A 0), null otherwise or when the
// bytes cannot be had (the draw then reads px as before).
void update_coverage(Soft9Texture* tex) {
    size_t n = (size_t)tex->w * (size_t)tex->h;
    bool white = tex->fmt == SOFT9_FMT_A8L8;
    // 0x80FFFFFF passes as white and 0x00123456 as clear; 0x80808080 is neither and ends the scan.
    for (size_t i = 0; white && i < n; i++) {
        uint32_t c = tex->px[i];
        white = (c & 0x00FFFFFFu) == 0x00FFFFFFu || (c >> 24) == 0;
    }
    // A texture never changes size, so the block is kept for later updates. The kCoveragePad bytes
    // after the last texel stay zero.
    if (white && !tex->coverage)
        tex->coverage = (uint8_t*)std::calloc(n + kCoveragePad, 1);
    if (!white || !tex->coverage) {
        std::free(tex->coverage);
        tex->coverage = nullptr;
        return;
    }
    for (size_t i = 0; i < n; i++)
        tex->coverage[i] = (uint8_t)(tex->px[i] >> 24);
}

void free_texture(Soft9Texture* t) {
    // Must come before the frees, as it reads the links and clears the device's pointers to this
    // texture.
    unlink_texture(t);
    std::free(t->coverage);
    std::free(t->px);
    std::free(t->staging);
    delete t;
}

}  // namespace

// ---- device ---------------------------------------------------------------

Soft9Device* soft9_device_create(int width, int height, unsigned caps, Soft9Result* why) {
    Soft9Result unused;
    if (!why)
        why = &unused;
    *why = SOFT9_OK;
    if (width < 0 || height < 0 || width > 16384 || height > 16384) {
        *why = SOFT9_INVALID_CALL;
        return nullptr;
    }
    Soft9Device* d = new (std::nothrow) Soft9Device;
    if (!d) {
        *why = SOFT9_OUT_OF_MEMORY;
        return nullptr;
    }
    d->caps = caps;
    d->rs[SOFT9_RS_SRC_BLEND] = SOFT9_BLEND_ONE;
    d->rs[SOFT9_RS_DEST_BLEND] = SOFT9_BLEND_ZERO;
    d->rs[SOFT9_RS_ALPHA_FUNC] = SOFT9_CMP_ALWAYS;
    d->rs[SOFT9_RS_STENCIL_FUNC] = SOFT9_CMP_ALWAYS;
    d->rs[SOFT9_RS_STENCIL_MASK] = 0xFF;
    d->rs[SOFT9_RS_STENCIL_WRITE_MASK] = 0xFF;
    d->rs[SOFT9_RS_COLOR_WRITE] = 0xF;
    d->ops = &row_ops(d->wide);
    d->ss[SOFT9_SAMP_ADDRESS_U] = SOFT9_ADDRESS_WRAP;
    d->ss[SOFT9_SAMP_ADDRESS_V] = SOFT9_ADDRESS_WRAP;
    d->ss[SOFT9_SAMP_MAG_FILTER] = SOFT9_FILTER_POINT;
    d->ss[SOFT9_SAMP_MIN_FILTER] = SOFT9_FILTER_POINT;
    identity(d->world);
    identity(d->view);
    identity(d->proj);
    // Makes the back buffer, stencil buffer and viewport. A reset that fails returns before it
    // stores anything in d, so deleting d is enough.
    Soft9Result r = soft9_device_reset(d, width, height);
    if (r != SOFT9_OK) {
        *why = r;
        delete d;
        return nullptr;
    }
    return d;
}

void soft9_device_destroy(Soft9Device* dev) {
    if (!dev)
        return;
    // The back buffer is not in the texture list, so the loop below would miss it; it is freed
    // here and dies with the device.
    if (dev->back) {
        std::free(dev->back->px);
        std::free(dev->back->staging);
        delete dev->back;
    }
    // Textures that outlive their device stay valid memory but belong to nothing.
    while (dev->textures)
        unlink_texture(dev->textures);
    delete dev;
}

Soft9Result soft9_device_reset(Soft9Device* dev, int width, int height) {
    if (!dev || width < 0 || height < 0 || width > 16384 || height > 16384)
        return SOFT9_INVALID_CALL;
    // The new buffer is made before the old one is freed, so running out of memory here leaves the
    // device as it was.
    Soft9Texture* nb = new_texture(dev, width, height, SOFT9_FMT_A8R8G8B8);
    if (!nb)
        return SOFT9_OUT_OF_MEMORY;
    // Has to run before is_back is set, because unlink_texture returns at once for a back buffer.
    // It also clears dev, which is why dev is set again next.
    unlink_texture(nb);  // the back buffer is not one of the listed textures
    nb->dev = dev;
    nb->is_back = true;
    nb->render_target = true;
    if (dev->back) {
        std::free(dev->back->px);
        std::free(dev->back->staging);
        delete dev->back;
    }
    // Pointers got earlier from soft9_device_back_buffer are dead from here on.
    dev->back = nb;
    dev->stencil.assign((size_t)width * (size_t)height, 0);
    dev->lost = false;
    // Drawing returns to the new back buffer with a viewport over all of it; render states,
    // sampler states and matrices are left alone.
    dev->target = nullptr;
    dev->vp = {0, 0, width, height, 0.0f, 1.0f};
    dev->states++;
    return SOFT9_OK;
}

Soft9Result soft9_device_test_cooperative_level(Soft9Device* dev) {
    if (!dev)
        return SOFT9_INVALID_CALL;
    // A lost device is reported here as ready for a reset, while soft9_present answers
    // SOFT9_DEVICE_LOST for the same flag. Only soft9_device_reset clears it.
    return dev->lost ? SOFT9_DEVICE_NOT_RESET : SOFT9_OK;
}

void soft9_device_simulate_loss(Soft9Device* dev) {
    if (dev)
        dev->lost = true;
}

void soft9_device_size(const Soft9Device* dev, int* width, int* height) {
    if (width)
        *width = dev && dev->back ? dev->back->w : 0;
    if (height)
        *height = dev && dev->back ? dev->back->h : 0;
}

Soft9Texture* soft9_device_back_buffer(Soft9Device* dev) { return dev ? dev->back : nullptr; }

void soft9_set_fast_paths(Soft9Device* dev, bool on) {
    if (dev)
        dev->fast = on;
}

void soft9_set_wide_vectors(Soft9Device* dev, bool on) {
    if (dev) {
        dev->wide = on;
        // The loop table is chosen from wide, so both change together, as in soft9_device_create.
        dev->ops = &row_ops(on);
    }
}

bool soft9_has_wide_vectors() { return cpu_has_avx2(); }

// ---- textures -------------------------------------------------------------

Soft9Result soft9_texture_create(Soft9Device* dev, int width, int height, int usage, Soft9Format format, Soft9Pool pool,
                                 Soft9Texture** out) {
    // Cleared first, so that each failing return below leaves the caller with null.
    if (out)
        *out = nullptr;
    // The unsigned cast turns a negative format into a large number, so one comparison covers both
    // ends of the range.
    if (!dev || !out || width < 1 || height < 1 || width > SOFT9_MAX_TEXTURE_SIZE || height > SOFT9_MAX_TEXTURE_SIZE ||
        (unsigned)format > SOFT9_FMT_A8L8)
        return SOFT9_INVALID_CALL;
    if ((dev->caps & SOFT9_CAP_POW2_ONLY) && (!is_pow2(width) || !is_pow2(height)))
        return SOFT9_INVALID_CALL;
    if ((usage & SOFT9_USAGE_RENDERTARGET) && format == SOFT9_FMT_A8L8)
        return SOFT9_INVALID_CALL;
    Soft9Texture* t = new_texture(dev, width, height, format);
    if (!t)
        return SOFT9_OUT_OF_MEMORY;
    t->render_target = (usage & SOFT9_USAGE_RENDERTARGET) != 0;
    t->pool = pool;
    *out = t;
    return SOFT9_OK;
}

void soft9_texture_release(Soft9Texture* tex) {
    if (tex && !tex->is_back)
        free_texture(tex);
}

void soft9_texture_desc(const Soft9Texture* tex, int* width, int* height, Soft9Format* format) {
    if (width)
        *width = tex ? tex->w : 0;
    if (height)
        *height = tex ? tex->h : 0;
    if (format)
        *format = tex ? tex->fmt : SOFT9_FMT_A8R8G8B8;
}

// 32-bit formats hand out px itself; 16-bit formats hand out a converted copy in staging that
// soft9_texture_unlock converts back. One lock at a time is allowed, and rows have no padding: 3
// texels of 2 bytes give a pitch of 6.
Soft9Result soft9_texture_lock(Soft9Texture* tex, Soft9Locked* out, bool read_only) {
    if (!tex || !out || tex->locked)
        return SOFT9_INVALID_CALL;
    int bpp = bytes_per_pixel(tex->fmt);
    size_t n = (size_t)tex->w * (size_t)tex->h;
    tex->locked = true;
    tex->lock_read_only = read_only;
    out->pitch = tex->w * bpp;
    if (bpp == 4) {
        out->bits = tex->px;  // stored as is (X8R8G8B8 alpha is made 255 again at unlock)
        return SOFT9_OK;
    }
    // Allocated at the first lock and kept until the texture is freed. Its contents are made anew
    // from px at each lock, since px may have changed in between.
    if (!tex->staging)
        tex->staging = (uint8_t*)std::malloc(n * 2);
    if (!tex->staging) {
        // Undone so that a later lock can try again.
        tex->locked = false;
        return SOFT9_OUT_OF_MEMORY;
    }
    uint16_t* s = (uint16_t*)tex->staging;
    for (size_t i = 0; i < n; i++) {
        uint32_t c = tex->px[i];
        s[i] = tex->fmt == SOFT9_FMT_R5G6B5 ? to565(c) : tex->fmt == SOFT9_FMT_A4R4G4B4 ? to4444(c) : toA8L8(c);
    }
    out->bits = tex->staging;
    return SOFT9_OK;
}

void soft9_texture_unlock(Soft9Texture* tex) {
    if (!tex || !tex->locked)
        return;
    tex->locked = false;
    if (tex->lock_read_only)
        return;
    size_t n = (size_t)tex->w * (size_t)tex->h;
    // The caller may have left anything in the top byte: 0x00123456 becomes 0xFF123456, which
    // keeps the alpha of this format at 255.
    if (tex->fmt == SOFT9_FMT_X8R8G8B8) {
        for (size_t i = 0; i < n; i++)
            tex->px[i] |= 0xFF000000u;
        return;
    }
    if (bytes_per_pixel(tex->fmt) == 4)
        return;
    const uint16_t* s = (const uint16_t*)tex->staging;
    // Widens each texel to the 32-bit form kept in px; by the replication rule a 5-bit 17 becomes
    // 136 | 4 = 140.
    for (size_t i = 0; i < n; i++)
        tex->px[i] = tex->fmt == SOFT9_FMT_R5G6B5     ? from565(s[i])
                     : tex->fmt == SOFT9_FMT_A4R4G4B4 ? from4444(s[i])
                                                      : fromA8L8(s[i]);
    // Coverage is derived from px, so it must be rebuilt after px is rewritten, or tinted draws
    // would use old alpha.
    if (tex->fmt == SOFT9_FMT_A8L8)
        update_coverage(tex);
}

// Works on px alone: what a caller has written to a 16-bit lock is not seen until its unlock.
// Usage and pool need not match.
Soft9Result soft9_texture_copy(Soft9Texture* src, Soft9Texture* dst) {
    if (!src || !dst || src == dst || src->w != dst->w || src->h != dst->h || src->fmt != dst->fmt)
        return SOFT9_INVALID_CALL;
    std::memcpy(dst->px, src->px, (size_t)src->w * (size_t)src->h * 4);
    if (dst->fmt == SOFT9_FMT_A8L8)
        update_coverage(dst);
    return SOFT9_OK;
}

// ---- state ----------------------------------------------------------------

void soft9_set_render_state(Soft9Device* dev, Soft9RenderState state, uint32_t value) {
    // states moves only on a real change; setting the same value again leaves it alone.
    if (dev && (unsigned)state < SOFT9_RS_COUNT && dev->rs[state] != value) {
        dev->rs[state] = value;
        dev->states++;
    }
}

uint32_t soft9_get_render_state(const Soft9Device* dev, Soft9RenderState state) {
    return dev && (unsigned)state < SOFT9_RS_COUNT ? dev->rs[state] : 0;
}

void soft9_set_sampler_state(Soft9Device* dev, Soft9SamplerState state, uint32_t value) {
    if (dev && (unsigned)state < SOFT9_SAMP_COUNT)
        dev->ss[state] = value;
}

void soft9_set_texture(Soft9Device* dev, Soft9Texture* tex) {
    if (!dev)
        return;
    // A texture of another device, or one whose device is gone, unbinds instead. unlink_texture
    // relies on this, as it clears the binding in the texture's own device only.
    dev->tex = (tex && tex->dev == dev) ? tex : nullptr;
}

void soft9_set_transform(Soft9Device* dev, Soft9TransformKind kind, const float m[16]) {
    if (!dev || !m)
        return;
    int k = kind == SOFT9_WORLD ? 0 : kind == SOFT9_VIEW ? 1 : 2;
    // Callers set every matrix before every draw; the product is made again
    // only when one of them changed (bit for bit: a NaN or the sign of a zero
    // is a change too).
    uint32_t bits[16], diff = 0;
    std::memcpy(bits, m, sizeof bits);
    for (int i = 0; i < 16; i++)
        diff |= bits[i] ^ dev->matrix_bits[k][i];
    // matrix_set makes the first call count whatever its values, because soft9_device_create sets
    // the matrices to identity without recording their bits.
    if (diff == 0 && dev->matrix_set[k])
        return;
    std::memcpy(dev->matrix_bits[k], bits, sizeof bits);
    dev->matrix_set[k] = true;
    double* d = k == 0 ? dev->world : k == 1 ? dev->view : dev->proj;
    for (int i = 0; i < 16; i++)
        d[i] = m[i];
    // Marks the combined product as out of date; it is not worked out here.
    dev->full_dirty = true;
}

void soft9_set_viewport(Soft9Device* dev, const Soft9Viewport* vp) {
    // The viewport is kept as given, even where it reaches past the target, and soft9_get_viewport
    // returns it uncut.
    if (dev && vp && std::memcmp(&dev->vp, vp, sizeof *vp) != 0) {
        dev->vp = *vp;
        dev->states++;
    }
}

void soft9_get_viewport(const Soft9Device* dev, Soft9Viewport* vp) {
    if (dev && vp)
        *vp = dev->vp;
}

Soft9Result soft9_set_render_target(Soft9Device* dev, Soft9Texture* target) {
    if (!dev)
        return SOFT9_INVALID_CALL;
    // Naming the back buffer is the same as passing null, so the target has one form for it and a
    // reset leaves no pointer to the old buffer there.
    if (target == dev->back)
        target = nullptr;
    if (target && (target->dev != dev || !target->render_target))
        return SOFT9_INVALID_CALL;
    dev->target = target;
    Soft9Texture* t = target ? target : dev->back;
    // This happens even when the same target is set again, so a caller's own viewport must be set
    // after the target.
    dev->vp = {0, 0, t->w, t->h, 0.0f, 1.0f};
    dev->states++;
    return SOFT9_OK;
}

void soft9_set_depth_stencil(Soft9Device* dev, bool bound) {
    if (dev && dev->stencil_bound != bound) {
        dev->stencil_bound = bound;
        dev->states++;
    }
}

Soft9Result soft9_present(Soft9Device* dev, int x, int y, int w, int h, Soft9PresentFn fn, void* user) {
    if (!dev || !fn)
        return SOFT9_INVALID_CALL;
    if (dev->lost)
        return SOFT9_DEVICE_LOST;
    // Sums are made in 64 bits because x + w can pass the int range. With x = -5 and w = 20 the
    // cut runs from 0 to 15; a negative size ends up empty and returns without calling fn.
    int64_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    int64_t x1 = std::min<int64_t>((int64_t)x + w, dev->back->w), y1 = std::min<int64_t>((int64_t)y + h, dev->back->h);
    if (x1 <= x0 || y1 <= y0)
        return SOFT9_OK;
    int r[4] = {(int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0)};
    // Shows the back buffer even while a texture is the render target. Its rows are tightly
    // packed, so the width is also the pitch.
    fn(user, dev->back->px, dev->back->w, dev->back->h, dev->back->w, r, 1);
    return SOFT9_OK;
}
