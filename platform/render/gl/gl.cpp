// The "opengl" back end: contexts and renderers, the built-in programs, the
// drawing slots, masks, render targets and present.
#include "platform/render/gl/gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "host/gl_context.h"
#include "platform/render/backend_util.h"
#include "platform/render/gl/gl_api.h"
#include "platform/shell/native_window.h"

// ---- built-in program texts --------------------------------------------------

const char* const kGlProjectionText =
    "     uniform mat4 projectionMatrix;     uniform mat4 modelViewMatrix;     vec4 applyProjection(vec2 position)    "
    "{         return projectionMatrix * modelViewMatrix * vec4(position.x, position.y, 0.0, 1.0);     } ";
// applyProjection is only declared here. gl_program_create appends kGlProjectionText after the
// vertex text, and the definition comes from there, so a caller's own vertex text can use the same
// declaration.
const char* const kGlTexturedVertex =
    "     attribute vec2 position;     attribute vec2 texcoord;     varying vec2 v_texcoord;     vec4 "
    "applyProjection(vec2 position);    void main(void)     {         v_texcoord = texcoord;         gl_Position = "
    "applyProjection(position);     } ";
// The texel is multiplied by the colour uniform channel by channel, so a tint of all ones leaves
// the bitmap as it is and a tint alpha of 0.5 halves the texel's alpha.
const char* const kGlTexturedFragment =
    "     uniform sampler2D tex;     varying mediump vec2 v_texcoord;     uniform vec4 color;     void main()     {  "
    "       gl_FragColor = texture2D(tex,v_texcoord) * color;     } ";
// There is no texcoord attribute, so its looked-up location is -1 and draw_arrays skips the
// texture coordinates for this program.
const char* const kGlSolidVertex =
    "     attribute vec2 position;     vec4 applyProjection(vec2 position);    void main(void)     {         "
    "gl_Position = applyProjection(position);     } ";
const char* const kGlSolidFragment =
    "     uniform vec4 color;     void main()     {         gl_FragColor = color;     } ";
// Used while a mask is drawn. A discarded fragment never reaches the stencil operation, so the
// fully transparent texels of a bitmap leave no mark and the mask takes the bitmap's visible
// shape.
const char* const kGlTexturedDiscardFragment =
    "     uniform sampler2D tex;     varying mediump vec2 v_texcoord;     uniform vec4 color;     void main()     {  "
    "       vec4 c = texture2D(tex,v_texcoord) * color;         if (c.a > 0.0)         {             gl_FragColor = "
    "c;         }         else         {             discard;         }     } ";
// The untextured counterpart for masks: a fill whose decoded alpha is 0 changes nothing in the
// stencil.
const char* const kGlSolidDiscardFragment =
    "     uniform vec4 color;     void main()     {         if (color.a > 0.0)         {         gl_FragColor = "
    "color;         }         else         {             discard;         }     } ";

namespace {

// A record must be allocated, tested and freed with the same tag. The live checks compare it
// before a pointer held by a bitmap, font, window or caller is used.
constexpr uint32_t kRendererTag = make_tag("GLRN");
constexpr uint32_t kProgramTag = make_tag("GLPG");
constexpr uint32_t kTextureTag = make_tag("GLTX");
// Desktop GLSL 1.20 has no working precision qualifiers, so the three words are defined away. That
// lets texts written with "mediump vec2" compile under both headers.
constexpr const char* kDesktopHeader = "#version 120\n#define lowp\n#define mediump\n#define highp\n";
// Fragment shaders in GLSL ES 1.00 have no default float precision. Without this statement a plain
// "uniform vec4 color" would not compile there.
constexpr const char* kEsHeader = "#version 100\nprecision highp float;\n";
constexpr int kMaxAttributes = 16;

// Column-major, as GL expects with the transpose argument 0: elements 12, 13 and 14 hold the
// translation.
const float kIdentity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The order must match the rows of kTexts in gl_renderer_create, because the same index picks the
// texts and the place in S.builtin.
enum Builtin { PROG_TEXTURED, PROG_SOLID, PROG_TEXTURED_DISCARD, PROG_SOLID_DISCARD, PROG_COUNT };

// Beside each renderer: its context and a serial that tells a renderer apart
// from a later one made at the same address.
struct RendererExtra {
    GlRenderer* renderer;
    // The context that was current when the renderer was made. It may be null, and then ready()
    // switches nothing.
    HostGlContext* context;
    // Counts up from 1 and is not reset by gl_shutdown. 0 is left for texture records made while
    // their renderer had no entry here.
    unsigned serial;
};

// The one set of state behind all the slots. Nothing here is locked, so the calls have to come
// from one thread at a time.
struct State {
    // A whole number of at least 1 once gl_init has run: device pixels per logical pixel of a
    // window.
    float scale = 1.0f;
    bool multisample = false;
    bool installed = false;
    // Made by the first gl_renderer_create that succeeds with them and then used by every later
    // renderer, which relies on the contexts sharing their programs.
    RenderProgram* builtin[PROG_COUNT] = {};
    // Doubly linked through next and prev, the newest renderer at the head.
    GlRenderer* list = nullptr;
    GlRenderer* current = nullptr;
    std::vector<RendererExtra> extras;
    unsigned next_serial = 1;
    // 0 means not asked yet; max_texture_size() fills it in at its first call.
    int max_texture = 0;
    PIXMAP* target = nullptr;  // bitmap being drawn into
    // Scratch for one polygon, two floats a point. The polygon functions refuse counts above
    // RENDER_POLYGON_MAX before they write here.
    float points[RENDER_POLYGON_MAX * 2];
    float texcoords[RENDER_POLYGON_MAX * 2];
};
State S;

// Texture records also remember the serial of the renderer whose context
// owns their framebuffers.
struct TextureBox {
    // Must stay the first member. The code casts a GlTexture pointer back to its box and frees the
    // box through that same address.
    GlTexture t;
    unsigned renderer_serial;
};

// ---- renderers -----------------------------------------------------------

RendererExtra* extra_of(const GlRenderer* r) {
    // The result points into the vector, so it holds only until a renderer is added or removed. A
    // linear walk is enough for a handful of windows.
    for (RendererExtra& e : S.extras)
        if (e.renderer == r)
            return &e;
    return nullptr;
}

bool renderer_live(const GlRenderer* r) { return r && mem_is_tagged(r, kRendererTag); }

// For example, a texture stamped with serial 3 does not match a newer renderer at the same address
// with serial 4. A renderer without an entry never matches, not even with serial 0.
bool renderer_live_serial(const GlRenderer* r, unsigned serial) {
    const RendererExtra* e = renderer_live(r) ? extra_of(r) : nullptr;
    return e && e->serial == serial;
}

// The current renderer with its context current, or null (nothing to draw
// with). A renderer without a context of its own (made on a context the
// caller manages) counts as current as it is.
GlRenderer* ready() {
    GlRenderer* r = S.current;
    if (!r)
        return nullptr;
    const RendererExtra* e = extra_of(r);
    // The switch is made only when another context is current. If it fails the caller gets null
    // and draws nothing, instead of sending its calls to the wrong context.
    if (e && e->context && host_gl_current() != e->context && !host_gl_make_current(e->context))
        return nullptr;
    return r;
}

// glUniform calls act on the program in use, so this has to run after UseProgram; gl_use_program
// keeps that order. Programs without one of the matrices have -1 there and are skipped.
void upload_matrices(GlRenderer* r) {
    RenderProgram* p = r->active;
    if (!p)
        return;
    if (p->projection_matrix >= 0)
        gl.UniformMatrix4fv(p->projection_matrix, 1, 0, r->projection);
    if (p->model_view_matrix >= 0)
        gl.UniformMatrix4fv(p->model_view_matrix, 1, 0, r->model_view);
}

// With no active program the matrix just stays in the renderer, and upload_matrices sends it when
// the next program becomes active.
void upload_projection(GlRenderer* r) {
    if (r->active && r->active->projection_matrix >= 0)
        gl.UniformMatrix4fv(r->active->projection_matrix, 1, 0, r->projection);
}

// Example: l 0, rt 640, b 480, t 0 gives m[0] = 0.003125, m[5] = -0.004167, m[12] = -1 and m[13] =
// 1. Point (0, 0) lands at (-1, 1), the top left, and (640, 480) at (1, -1). Passing b below t
// instead makes y grow upwards.
void ortho(float* m, float l, float rt, float b, float t, float n, float f) {
    std::memcpy(m, kIdentity16, sizeof kIdentity16);
    if (rt == l || t == b || f == n)
        return;  // an empty clip: nothing is drawn anyway
    m[0] = 2.0f / (rt - l);
    m[5] = 2.0f / (t - b);
    m[10] = -2.0f / (f - n);
    m[12] = -(rt + l) / (rt - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
}

// ---- state caches ----------------------------------------------------------

void bind_texture(GlRenderer* r, unsigned name) {
    // The cache describes texture unit 0 of this renderer's context. Code that binds directly,
    // selects another unit or deletes a texture must bring bound_texture back in line, or a later
    // bind is wrongly skipped.
    if (r->bound_texture == name)
        return;
    gl.BindTexture(glv::kTexture2D, name);
    r->bound_texture = name;
}

void set_blending(GlRenderer* r, bool on, unsigned src, unsigned dst) {
    if ((r->blend_enabled != 0) != on) {
        if (on)
            gl.Enable(glv::kBlend);
        else
            gl.Disable(glv::kBlend);
        r->blend_enabled = on;
    }
    // Factors are left alone while blending is off. gl_set_blend compares them with the last ones
    // sent, so the next blended draw still gets the right pair.
    if (on)
        gl_set_blend(r, src, dst);
}

// Blending of fills and lines: on when the mode is not 0; additive for mode
// 2, alpha otherwise (mode 3 included).
void blend_for_fill(GlRenderer* r, uint32_t mode) {
    set_blending(r, mode != 0, glv::kSrcAlpha, mode == 2 ? glv::kOne : glv::kOneMinusSrcAlpha);
}

void blend_for_bitmap(GlRenderer* r, uint32_t mode, const PIXMAP* bm, const GlTexture* t) {
    // A mode of 0 still blends when the format has alpha, so transparent texels show what lies
    // behind them. Only a bitmap without alpha in mode 0 is written straight over the target.
    bool on = mode != 0 || pixmap_has_alpha(bm->format);
    // Source times destination plus nothing: mode 3 multiplies what is already there by the tinted
    // texel.
    if (mode == 3)
        set_blending(r, on, glv::kDstColor, glv::kZero);
    else
        set_blending(r, on, t->premultiplied ? glv::kOne : glv::kSrcAlpha,
                     mode == 2 ? glv::kOne : glv::kOneMinusSrcAlpha);
}

void texture_params(GlRenderer* r, GlTexture* t, unsigned wrap_s, unsigned wrap_t, unsigned filter) {
    // TexParameteri works on the bound texture, so the bind comes first. The settings live in the
    // GL texture object, which is why they are remembered in its record and not in the renderer. A
    // fresh record holds 0, which equals none of these wrap or filter values, so its first use
    // sends them.
    bind_texture(r, t->name);
    if (t->wrap_s != wrap_s)
        gl.TexParameteri(glv::kTexture2D, glv::kTextureWrapS, (int)(t->wrap_s = wrap_s));
    if (t->wrap_t != wrap_t)
        gl.TexParameteri(glv::kTexture2D, glv::kTextureWrapT, (int)(t->wrap_t = wrap_t));
    if (t->min_filter != filter)
        gl.TexParameteri(glv::kTexture2D, glv::kTextureMinFilter, (int)(t->min_filter = filter));
    if (t->mag_filter != filter)
        gl.TexParameteri(glv::kTexture2D, glv::kTextureMagFilter, (int)(t->mag_filter = filter));
}

// Makes the program a built-in draw uses active (the caller's, when one is
// in use) and sets its colour.
RenderProgram* use_builtin(GlRenderer* r, bool textured, const float* color) {
    // A program set by the caller wins over both built-ins. Otherwise r->textured and r->solid are
    // used, which slot_mask_begin exchanges for the discarding versions, so the draw functions
    // need no mask case of their own.
    RenderProgram* p = r->custom ? r->custom : textured ? r->textured : r->solid;
    gl_use_program(r, p);
    if (p && p->color >= 0)
        gl.Uniform4f(p->color, color[0], color[1], color[2], color[3]);
    return p;
}

void draw_arrays(RenderProgram* p, unsigned mode, int count, const float* pos, const float* tex) {
    if (!p || p->position < 0)
        return;
    // The pointers are client memory, read during DrawArrays, so arrays on the caller's stack are
    // enough. The attribute arrays themselves were enabled by gl_use_program.
    gl.VertexAttribPointer((unsigned)p->position, 2, glv::kFloat, 0, 0, pos);
    if (tex && p->texcoord >= 0)
        gl.VertexAttribPointer((unsigned)p->texcoord, 2, glv::kFloat, 0, 0, tex);
    gl.DrawArrays(mode, 0, count);
}

void quad(RenderProgram* p, float x0, float y0, float x1, float y1, const float* uv /* u0 v0 u1 v1 */) {
    // Strip order: top left, top right, bottom left, bottom right, making the triangles 0-1-2 and
    // 1-2-3. The texture coordinates below must follow the same order.
    const float pos[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    if (!uv) {
        draw_arrays(p, glv::kTriangleStrip, 4, pos, nullptr);
        return;
    }
    const float tex[8] = {uv[0], uv[1], uv[2], uv[1], uv[0], uv[3], uv[2], uv[3]};
    draw_arrays(p, glv::kTriangleStrip, 4, pos, tex);
}

// A bitmap quad at (x0, y0) sized w × h whose texture window uv is flipped
// by the caller's mirror flags.
void bitmap_quad(RenderProgram* p, float x0, float y0, float w, float h, float* uv, int flags) {
    // Exchanging the two ends of the window flips the picture without moving the quad: u from 0 to
    // 0.75 becomes 0.75 to 0. The caller's uv array is changed.
    if (flags & BITMAP_MIRROR_X)
        std::swap(uv[0], uv[2]);
    if (flags & BITMAP_MIRROR_Y)
        std::swap(uv[1], uv[3]);
    quad(p, x0, y0, x0 + w, y0 + h, uv);
}

// ---- textures ----------------------------------------------------------------

GlTexture* live_texture(void* p) { return p && mem_is_tagged(p, kTextureTag) ? (GlTexture*)p : nullptr; }

GlTexture* texture_of_bitmap(PIXMAP* bm) {
    // A different texture_free means that the texture pointer was not set by this back end, so it
    // is neither read nor cleared here.
    if (!bm->texture || bm->texture_free != gl_texture_free)
        return nullptr;
    GlTexture* t = live_texture(bm->texture);
    // The record behind the pointer is gone. Both fields are cleared so that the next draw can
    // upload the bitmap anew.
    if (!t) {
        bm->texture = nullptr;
        bm->texture_free = nullptr;
    }
    return t;
}

// Uploads on first use, so a bitmap needs no preparation before it is drawn. Null means that there
// is no context, the bitmap is empty or the upload failed.
GlTexture* bitmap_texture(PIXMAP* bm) {
    GlTexture* t = texture_of_bitmap(bm);
    if (t)
        return t;
    if (!gl_texture_from_bitmap(bm))
        return nullptr;
    return (GlTexture*)bm->texture;
}

GlTexture* new_texture(GlRenderer* r, int w, int h) {
    auto* box = (TextureBox*)mem_alloc_tagged(sizeof(TextureBox), kTextureTag);
    if (!box)
        return nullptr;
    // Zeroing matters: names of 0 mean "no object", and the filter and wrap caches must not match
    // a real setting by chance.
    std::memset((void*)box, 0, sizeof *box);
    box->t.renderer = r;
    const RendererExtra* e = extra_of(r);
    box->renderer_serial = e ? e->serial : 0;
    box->t.width = w;
    box->t.height = h;
    // The caller still has to link the record with its bitmap or font; until then nothing else
    // refers to it.
    return &box->t;
}

// A new GL texture of w x h, sampled nearest, bound for its upload.
GlTexture* new_nearest_texture(GlRenderer* r, int w, int h) {
    unsigned name = 0;
    gl.GenTextures(1, &name);
    // GenTextures leaves the name at 0 when it fails, for instance without a usable context.
    if (!name)
        return nullptr;
    GlTexture* t = new_texture(r, w, h);
    if (!t) {
        gl.DeleteTextures(1, &name);
        return nullptr;
    }
    t->name = name;
    bind_texture(r, name);
    // GL's default minifying filter needs mipmaps. Only level 0 is uploaded here, so without this
    // setting the texture would be incomplete and would not sample its pixels.
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMinFilter, (int)(t->min_filter = glv::kNearest));
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMagFilter, (int)(t->mag_filter = glv::kNearest));
    return t;
}

int max_texture_size() {
    // Needs a current context, so callers go through ready() first. If the driver reports nothing
    // usable, 2048 is assumed and kept as the answer.
    if (S.max_texture <= 0) {
        int v = 0;
        gl.GetIntegerv(glv::kMaxTextureSize, &v);
        S.max_texture = v > 0 ? v : 2048;
    }
    return S.max_texture;
}

bool texture_size_ok(int w, int h) {
    int m = max_texture_size();
    if (w <= m && h <= m)
        return true;
    debug_print("GL: texture of %d x %d is larger than the driver's %d\n", w, h, m);
    return false;
}

// One texel of a bitmap or font format as bytes R, G, B, A.
inline void texel_rgba(uint16_t format, const uint8_t* s, uint8_t* d) {
    if (format == PIXMAP_8888) {
        // The word is 0xAARRGGBB, while GL takes bytes in the order R, G, B, A. Shifting a loaded
        // word keeps this independent of the machine's byte order.
        uint32_t p = load_le32(s);
        d[0] = (uint8_t)(p >> 16);
        d[1] = (uint8_t)(p >> 8);
        d[2] = (uint8_t)p;
        d[3] = (uint8_t)(p >> 24);
    } else if (format == PIXMAP_3454) {
        // Layout from the top bit: 3 bits alpha, 4 red, 5 green, 4 blue. Each is widened so that
        // its maximum becomes 255: red 15 * 17, green 31 * 8 + 7, alpha 7 * 36 + 3. An alpha of 4
        // gives 146.
        uint32_t p = load_le16(s), a = (p >> 13) & 7, r = (p >> 9) & 15, g = (p >> 4) & 31, b = p & 15;
        d[0] = (uint8_t)(r * 17);
        d[1] = (uint8_t)(g * 8 + (g >> 2));
        d[2] = (uint8_t)(b * 17);
        d[3] = (uint8_t)(a * 36 + a / 2);
    } else {
        // 5 bits red, 6 green, 5 blue. The upper bits are repeated below so that full scale stays
        // full: 31 * 8 + 7 = 255 and 63 * 4 + 3 = 255. There is no alpha field, so the texel is
        // opaque.
        uint32_t p = load_le16(s), r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        d[0] = (uint8_t)(r * 8 + (r >> 2));
        d[1] = (uint8_t)(g * 4 + (g >> 4));
        d[2] = (uint8_t)(b * 8 + (b >> 2));
        d[3] = 255;
    }
}

// The framebuffer that belongs to the renderer now drawing, made again in
// this context when the record's one belongs to another (framebuffers are
// not shared between contexts).
bool target_framebuffer_here(GlRenderer* r, GlTexture* t) {
    auto* box = reinterpret_cast<TextureBox*>(t);
    const RendererExtra* e = extra_of(r);
    unsigned serial = e ? e->serial : 0;
    // Address and serial both have to match: a new renderer may sit where the old one was, with a
    // context that knows nothing of this framebuffer.
    if (t->framebuffer && t->renderer == r && box->renderer_serial == serial)
        return true;
    unsigned fb = 0;
    gl.GenFramebuffers(1, &fb);
    if (!fb)
        return false;
    // The texture itself is visible in both contexts, so attaching it to the new framebuffer keeps
    // its picture. Completeness is tested by slot_target_begin, and the previous binding is put
    // back here.
    gl.BindFramebuffer(glv::kFramebuffer, fb);
    gl.FramebufferTexture2D(glv::kFramebuffer, glv::kColorAttachment0, glv::kTexture2D, t->name, 0);
    gl.BindFramebuffer(glv::kFramebuffer, r->target_framebuffer);
    // The old one lives in its own context and goes with it.
    t->framebuffer = fb;
    t->renderer = r;
    box->renderer_serial = serial;
    // The multisample pair was made with the old framebuffer. With 0 here slot_target_begin_ms
    // draws through the plain framebuffer instead.
    t->multisample_framebuffer = 0;
    t->renderbuffer = 0;
    return true;
}

// ---- slots -------------------------------------------------------------------

void slot_clear_rect(int x, int y, int w, int h, COLOR c) {
    GlRenderer* r = ready();
    if (!r)
        return;
    const RENDERER& R = g_renderer;
    // Only the rectangle, cut to the clip, in the target's own y direction.
    int rect[4] = {x + R.origin_x, y + R.origin_y, w, h};
    // Clear ignores the viewport, which is how gl_set_clip limits other draws, so the clip has to
    // be applied to the rectangle itself.
    if (!render_rect_intersect(rect, R.clip))
        return;
    int k = r->scale;
    // Scissor rows count from the bottom. In a window of raw height 480 at scale 2, a rectangle at
    // y 10 with height 20 starts at (480 - 10 - 20) * 2 = 900. Inside a bitmap target row 0 is
    // already the bitmap's first row, so nothing is flipped.
    int sy = r->target_framebuffer ? rect[1] * k : (R.raw_height - rect[1] - rect[3]) * k;
    float col[4];
    gl_decode_color(c, false, true, col);
    gl.Enable(glv::kScissorTest);
    gl.Scissor(rect[0] * k, sy, rect[2] * k, rect[3] * k);
    gl.ClearColor(col[0], col[1], col[2], col[3]);
    gl.Clear(glv::kColorBufferBit);
    // The other draw functions expect no scissor; left on, it would cut all of them to this
    // rectangle.
    gl.Disable(glv::kScissorTest);
}

void slot_fill_rect(int x, int y, int w, int h, COLOR c) {
    GlRenderer* r = ready();
    if (!r)
        return;
    float col[4];
    gl_decode_color(c, false, false, col);
    RenderProgram* p = use_builtin(r, false, col);
    blend_for_fill(r, c >> 30);
    float x0 = (float)(x + g_renderer.origin_x), y0 = (float)(y + g_renderer.origin_y);
    quad(p, x0, y0, x0 + (float)w, y0 + (float)h, nullptr);
}

void slot_plot(int x, int y, COLOR c) { slot_fill_rect(x, y, 1, 1, c); }

void slot_invert_rect(int x, int y, int w, int h) {
    GlRenderer* r = ready();
    if (!r)
        return;
    const float white[4] = {1, 1, 1, 1};
    RenderProgram* p = use_builtin(r, false, white);
    // With white as the source the result is 1 - destination for each colour channel: 0.25 becomes
    // 0.75, and a second call over the same area brings 0.25 back.
    set_blending(r, true, glv::kOneMinusDstColor, glv::kZero);
    float x0 = (float)(x + g_renderer.origin_x), y0 = (float)(y + g_renderer.origin_y);
    quad(p, x0, y0, x0 + (float)w, y0 + (float)h, nullptr);
}

void slot_draw_line(int x1, int y1, int x2, int y2, COLOR c) {
    GlRenderer* r = ready();
    if (!r)
        return;
    float col[4];
    gl_decode_color(c, false, false, col);
    RenderProgram* p = use_builtin(r, false, col);
    blend_for_fill(r, c >> 30);
    gl.LineWidth(1.0f);
    float pos[4];
    render_map_point((float)x1, (float)y1, &pos[0], &pos[1]);
    render_map_point((float)x2, (float)y2, &pos[2], &pos[3]);
    // Through pixel centres, so that the line keeps to the pixels it names.
    for (float& v : pos)
        v += 0.5f;
    draw_arrays(p, glv::kLineStrip, 2, pos, nullptr);
}

void slot_set_transform(const float* m) {
    GlRenderer* r = S.current;
    if (!m || !r)
        return;
    // m holds two rows of three, x' = m[0] x + m[1] y + m[2] and y' = m[3] x + m[4] y + m[5], and
    // is spread into the column-major matrix. For example {1, 0, 10, 0, 1, 20} puts 10 into
    // element 12 and 20 into 13, a move by (10, 20).
    std::memcpy(r->model_view, kIdentity16, sizeof kIdentity16);
    r->model_view[0] = m[0];
    r->model_view[4] = m[1];
    r->model_view[12] = m[2];
    r->model_view[1] = m[3];
    r->model_view[5] = m[4];
    r->model_view[13] = m[5];
    // The matrix is stored even when no context can be made current or no program is active;
    // gl_use_program sends it with the next program.
    if (ready() && r->active && r->active->model_view_matrix >= 0)
        gl.UniformMatrix4fv(r->active->model_view_matrix, 1, 0, r->model_view);
}

// Common start of the bitmap slots: the texture, the program with the
// decoded tint, and the blending.
RenderProgram* begin_bitmap(GlRenderer* r, PIXMAP* bm, COLOR c, GlTexture** out) {
    GlTexture* t = bitmap_texture(bm);
    // On failure *out is not written, so callers may read their texture pointer only after a
    // non-null result.
    if (!t || !t->name)
        return nullptr;
    float col[4];
    // With the bitmap rule a colour whose lower 30 bits are 0 decodes to 1.0 in every channel, so
    // such a colour means "draw the bitmap unchanged".
    gl_decode_color(c, true, pixmap_has_alpha(bm->format), col);
    RenderProgram* p = use_builtin(r, true, col);
    blend_for_bitmap(r, c >> 30, bm, t);
    *out = t;
    return p;
}

void slot_draw_bitmap(int x, int y, PIXMAP* bm, COLOR c, int flags) {
    GlRenderer* r = ready();
    GlTexture* t;
    RenderProgram* p;
    if (!bm || !r || !(p = begin_bitmap(r, bm, c, &t)))
        return;
    texture_params(r, t, glv::kRepeat, glv::kRepeat, (flags & BITMAP_LINEAR) ? glv::kLinear : glv::kNearest);
    float x0 = (float)(x + bm->x_offset + g_renderer.origin_x), y0 = (float)(y + bm->y_offset + g_renderer.origin_y);
    // The texture is padded to powers of two, so the window ends where the bitmap does: a width of
    // 100 in a texture of 128 gives u = 0.78125.
    float uv[4] = {0, 0, (float)bm->width / (float)t->width, (float)bm->height / (float)t->height};
    // The texture window is in device pixels and the quad in logical ones, so a bitmap with a
    // scale keeps its full detail on a smaller quad. Unlike the part and stretched draws, this one
    // adds the bitmap's own offsets.
    bitmap_quad(p, x0, y0, (float)bm->logical_width(), (float)bm->logical_height(), uv, flags);
}

void slot_draw_bitmap_part(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int flags) {
    GlRenderer* r = ready();
    GlTexture* t;
    RenderProgram* p;
    if (!bm || !r || !(p = begin_bitmap(r, bm, c, &t)))
        return;
    texture_params(r, t, (flags & BITMAP_CLAMP_X) ? glv::kClampToEdge : glv::kRepeat,
                   (flags & BITMAP_CLAMP_Y) ? glv::kClampToEdge : glv::kRepeat, glv::kNearest);
    // Texels per logical pixel. With scale 1, k is 2, so a part 50 wide covers 100 texels. The
    // clamp keeps the shift within the range of int.
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    float uv[4] = {0, 0, (float)w * k / (float)t->width, (float)h * k / (float)t->height};
    bitmap_quad(p, (float)(x + g_renderer.origin_x), (float)(y + g_renderer.origin_y), (float)w, (float)h, uv, flags);
}

void slot_draw_bitmap_stretched(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int flags) {
    GlRenderer* r = ready();
    GlTexture* t;
    RenderProgram* p;
    if (!bm || !r || !(p = begin_bitmap(r, bm, c, &t)))
        return;
    texture_params(r, t, glv::kRepeat, glv::kRepeat, (flags & BITMAP_LINEAR) ? glv::kLinear : glv::kNearest);
    float uv[4] = {0, 0, (float)bm->width / (float)t->width, (float)bm->height / (float)t->height};
    bitmap_quad(p, (float)(x + g_renderer.origin_x), (float)(y + g_renderer.origin_y), (float)w, (float)h, uv, flags);
}

void slot_draw_bitmap_sliced(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int mode) {
    GlRenderer* r = ready();
    GlTexture* t;
    RenderProgram* p;
    if (!bm || !r || !(p = begin_bitmap(r, bm, c, &t)))
        return;
    // The plain piece of a sliced axis can be longer than the bitmap, and clamping then stretches
    // the edge texels instead of starting the picture again.
    texture_params(r, t, glv::kClampToEdge,
                   (mode & (SLICE_VERTICAL | SLICE_CLAMP_Y)) ? glv::kClampToEdge : glv::kRepeat, glv::kNearest);
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    float hx[2][4], vy[2][4];
    // Each axis yields one or two pieces, so one to four quads are drawn. Example at scale 0: a
    // bitmap 10 wide in a texture of 16, drawn 30 wide, gives 20 pixels with u from 0 to 1.25,
    // held at the edge after 0.625, then 10 pixels with u from 0.625 back to 0.
    int nx = render_slice_axis((mode & SLICE_HORIZONTAL) != 0, (float)(x + g_renderer.origin_x), w, bm->logical_width(),
                               bm->width, t->width, k, hx);
    int ny = render_slice_axis((mode & SLICE_VERTICAL) != 0, (float)(y + g_renderer.origin_y), h, bm->logical_height(),
                               bm->height, t->height, k, vy);
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++) {
            float uv[4] = {hx[i][2], vy[j][2], hx[i][3], vy[j][3]};
            quad(p, hx[i][0], vy[j][0], hx[i][1], vy[j][1], uv);
        }
}

void slot_mask_begin() {
    GlRenderer* r = ready();
    if (!r)
        return;
    // From here until slot_mask_end draws change only the stencil. The write mask and the clear
    // value are set before Clear because clearing the stencil obeys both.
    gl.ColorMask(0, 0, 0, 0);
    gl.StencilMask(0xFF);
    gl.ClearStencil(0);
    gl.Clear(glv::kStencilBufferBit);
    gl.Enable(glv::kStencilTest);
    // Every fragment passes and replaces the stencil value with the reference, so whatever is
    // drawn marks its pixels with 1.
    gl.StencilFunc(glv::kAlways, 1, 1);
    gl.StencilOp(glv::kKeep, glv::kKeep, glv::kReplace);
    // The exchanged programs take effect at the next built-in draw, when use_builtin finds them
    // different from the active one. A caller's program is still preferred and has to discard for
    // itself.
    r->solid = S.builtin[PROG_SOLID_DISCARD];
    r->textured = S.builtin[PROG_TEXTURED_DISCARD];
}

void slot_mask_value(int value) {
    // Later mask draws write this value: 0 cuts a hole into what was marked before. slot_mask_clip
    // compares the lowest bit only, so a value of 2 counts as unmarked.
    if (ready())
        gl.StencilFunc(glv::kAlways, value, 1);
}

void slot_mask_end() {
    GlRenderer* r = ready();
    if (!r)
        return;
    // The stencil keeps its contents: slot_mask_clip can turn the test on again later and use the
    // mask just drawn.
    gl.ColorMask(1, 1, 1, 1);
    gl.Disable(glv::kStencilTest);
    r->solid = S.builtin[PROG_SOLID];
    r->textured = S.builtin[PROG_TEXTURED];
}

void slot_mask_clip() {
    if (!ready())
        return;
    gl.Enable(glv::kStencilTest);
    // Draws now pass only where the mask's lowest bit is 1. The operations all keep the value, so
    // drawing through the mask does not wear it away. This lasts until slot_mask_off.
    gl.StencilFunc(glv::kEqual, 1, 1);
    gl.StencilOp(glv::kKeep, glv::kKeep, glv::kKeep);
}

void slot_mask_off() {
    if (ready())
        gl.Disable(glv::kStencilTest);
}

void slot_bitmap_prepare(PIXMAP* bm) {
    // Moves the upload ahead of the first draw. A bitmap that already has a texture, a render
    // target included, is left alone.
    if (bm && ready() && !texture_of_bitmap(bm))
        gl_texture_from_bitmap(bm);
}

void slot_target_create(PIXMAP* bm) {
    GlRenderer* r = ready();
    // Calling this again for the same bitmap does nothing, and neither does calling it for one
    // whose pixels were already uploaded as an ordinary texture.
    if (!bm || !r || texture_of_bitmap(bm) || bm->width == 0 || bm->height == 0)
        return;
    int tw = render_pow2(bm->width), th = render_pow2(bm->height);
    if (!texture_size_ok(tw, th))
        return;
    bool rgba = pixmap_has_alpha(bm->format);
    GlTexture* t = new_texture(r, tw, th);
    if (!t)
        return;
    // This also marks the record as a render target: slot_target_begin refuses textures without
    // it, and blend_for_bitmap picks its source factor by it.
    t->premultiplied = 1;
    gl.GenFramebuffers(1, &t->framebuffer);
    gl.GenTextures(1, &t->name);
    if (!t->name) {
        if (t->framebuffer)
            gl.DeleteFramebuffers(1, &t->framebuffer);
        mem_free_tagged(t, kTextureTag);
        return;
    }
    bind_texture(r, t->name);
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMinFilter, (int)(t->min_filter = glv::kNearest));
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMagFilter, (int)(t->mag_filter = glv::kNearest));
    // The target starts as zeros, transparent where it has alpha. Three-byte rows need the unpack
    // alignment of 1 set in gl_renderer_create: a row of 2 pixels has 6 bytes, which the default
    // alignment of 4 would read as 8.
    std::vector<uint8_t> zero((size_t)tw * th * (rgba ? 4 : 3), 0);
    unsigned fmt = rgba ? glv::kRgba : glv::kRgb;
    gl.TexImage2D(glv::kTexture2D, 0, (int)fmt, tw, th, 0, fmt, glv::kUnsignedByte, zero.data());
    bind_texture(r, 0);
    gl.BindFramebuffer(glv::kFramebuffer, t->framebuffer);
    gl.FramebufferTexture2D(glv::kFramebuffer, glv::kColorAttachment0, glv::kTexture2D, t->name, 0);
    // Only reported here. slot_target_begin tests the framebuffer again and then declines to draw
    // into it.
    if (gl.CheckFramebufferStatus(glv::kFramebuffer) != glv::kFramebufferComplete)
        debug_print("GL: render target of %d x %d is not complete\n", bm->width, bm->height);
    gl.BindFramebuffer(glv::kFramebuffer, r->target_framebuffer);
    // The two records point at each other, so that gl_texture_free can clear the bitmap's side.
    t->bitmap = bm;
    bm->texture = t;
    bm->texture_free = gl_texture_free;
}

void enter_target(GlRenderer* r, PIXMAP* bm, unsigned fb) {
    r->target_framebuffer = fb;
    r->target_height = bm->height;
    S.target = bm;
    int s = std::clamp<int>(bm->scale, 0, 15);
    // Bottom is 0 and top the height, the reverse of a window, so the bitmap's first row goes to
    // texture row 0 and the target later draws the same way up as an uploaded bitmap. Example: 256
    // x 128 with scale 1 gets a 128 x 64 projection and a 256 x 128 viewport.
    ortho(r->projection, 0, (float)(bm->width >> s), 0, (float)(bm->height >> s), -1, 1);
    upload_projection(r);
    r->scale = 1 << s;
    gl.Viewport(0, 0, bm->width, bm->height);
    RENDERER& R = g_renderer;
    // The previous origin and clip are overwritten and not kept here; whoever ends the target has
    // to set them again.
    R.origin_x = R.origin_y = 0;
    R.clip[0] = R.clip[1] = 0;
    R.clip[2] = bm->width;
    R.clip[3] = bm->height;
}

void slot_target_begin(PIXMAP* bm) {
    GlRenderer* r = ready();
    if (!bm || !r)
        return;
    GlTexture* t = texture_of_bitmap(bm);
    if (!t || !t->name || !t->premultiplied)
        return;
    // The target may have been created while another window's renderer was current, so its
    // framebuffer is checked against this renderer before it is bound.
    if (!target_framebuffer_here(r, t))
        return;
    // A texture that is bound for sampling while it is being drawn into gives undefined results.
    bind_texture(r, 0);
    gl.BindFramebuffer(glv::kFramebuffer, t->framebuffer);
    if (gl.CheckFramebufferStatus(glv::kFramebuffer) != glv::kFramebufferComplete) {
        gl.BindFramebuffer(glv::kFramebuffer, r->target_framebuffer);
        return;
    }
    enter_target(r, bm, t->framebuffer);
}

void leave_target(GlRenderer* r) {
    // Framebuffer 0 is the window itself. Projection, viewport, origin and clip still describe the
    // bitmap after this, so a gl_set_viewport or gl_set_clip has to follow before the window is
    // drawn on.
    gl.BindFramebuffer(glv::kFramebuffer, 0);
    r->target_framebuffer = 0;
    r->target_height = 0;
    r->scale = std::max(1, (int)S.scale);
    S.target = nullptr;
}

void slot_target_end(PIXMAP* bm) {
    GlRenderer* r = ready();
    if (!bm || !r || !texture_of_bitmap(bm) || !r->target_framebuffer)
        return;
    leave_target(r);
}

void slot_bitmap_update(PIXMAP* bm, const uint8_t* pixels, int w, int h) {
    GlRenderer* r = ready();
    if (!bm || !pixels || w <= 0 || h <= 0 || !r)
        return;
    GlTexture* t = bitmap_texture(bm);
    // The limit is the padded texture, not the bitmap: a bitmap 100 wide accepts rows of up to 128
    // pixels.
    if (!t || !t->name || w > t->width || h > t->height)
        return;
    unsigned fmt;
    // The caller's bytes go to GL as they are: packed R, G, B for one format and R, G, B, A for
    // the other, not the 0xAARRGGBB words that gl_texture_from_bitmap converts.
    if (bm->format == PIXMAP_0888)
        fmt = glv::kRgb;
    else if (bm->format == PIXMAP_8888)
        fmt = glv::kRgba;
    else {
        debug_print("GLES: Unsupported texture format when updating bitmap\n");
        return;
    }
    bind_texture(r, t->name);
    // Only the texture's top left w x h texels change. The bitmap's own pixels stay as they were,
    // so a texture made again later shows the old picture.
    gl.TexSubImage2D(glv::kTexture2D, 0, 0, 0, w, h, fmt, glv::kUnsignedByte, pixels);
}

int slot_target_samples() { return 2; }
// Installed when multisampling is off: the three forms drop their extra argument, so callers can
// use the same slots either way.
void slot_target_create_plain(PIXMAP* bm, int) { slot_target_create(bm); }
void slot_target_begin_plain(PIXMAP* bm, int) { slot_target_begin(bm); }
void slot_target_end_plain(PIXMAP* bm, int) { slot_target_end(bm); }

void slot_target_create_ms(PIXMAP* bm, int samples) {
    GlRenderer* r = ready();
    if (!bm || !r)
        return;
    // Creates the texture and its plain framebuffer, or does nothing when they exist. They are
    // needed as well, because a multisampled buffer cannot be sampled and has to be resolved into
    // them.
    slot_target_create(bm);
    GlTexture* t = texture_of_bitmap(bm);
    // Whenever no multisample buffer is made, its framebuffer stays 0 and slot_target_begin_ms
    // falls back to plain drawing, so the caller needs no separate case.
    if (!t || !t->premultiplied || bm->format != PIXMAP_8888 || t->multisample_framebuffer || samples <= 0)
        return;
    unsigned fb = 0, rb = 0;
    gl.GenFramebuffers(1, &fb);
    gl.GenRenderbuffers(1, &rb);
    if (!fb || !rb)
        return;
    gl.BindRenderbuffer(glv::kRenderbuffer, rb);
    // The padded texture size is used, so that source and destination of the later resolve have
    // equal rectangles, which GL requires of a multisampled blit.
    gl.RenderbufferStorageMultisample(glv::kRenderbuffer, samples, glv::kRgba8, t->width, t->height);
    gl.BindFramebuffer(glv::kFramebuffer, fb);
    gl.FramebufferRenderbuffer(glv::kFramebuffer, glv::kColorAttachment0, glv::kRenderbuffer, rb);
    bool ok = gl.CheckFramebufferStatus(glv::kFramebuffer) == glv::kFramebufferComplete;
    gl.BindFramebuffer(glv::kFramebuffer, r->target_framebuffer);
    gl.BindRenderbuffer(glv::kRenderbuffer, 0);
    if (!ok) {
        gl.DeleteFramebuffers(1, &fb);
        gl.DeleteRenderbuffers(1, &rb);
        return;
    }
    t->multisample_framebuffer = fb;
    t->renderbuffer = rb;
}

void slot_target_begin_ms(PIXMAP* bm, int) {
    GlRenderer* r = ready();
    GlTexture* t = bm ? texture_of_bitmap(bm) : nullptr;
    // Framebuffers are not shared between contexts, so one made by another renderer cannot be
    // bound here. The plain begin deals with a null bitmap and with remaking the framebuffer.
    if (!r || !t || !t->multisample_framebuffer || t->renderer != r) {
        slot_target_begin(bm);
        return;
    }
    bind_texture(r, 0);
    gl.BindFramebuffer(glv::kFramebuffer, t->multisample_framebuffer);
    enter_target(r, bm, t->multisample_framebuffer);
}

void slot_target_end_ms(PIXMAP* bm, int resolve) {
    GlRenderer* r = ready();
    GlTexture* t = bm ? texture_of_bitmap(bm) : nullptr;
    if (!r || !t || !r->target_framebuffer)
        return;
    // Without this copy the texture keeps its earlier picture, since the draws went to the
    // renderbuffer. It is skipped when the plain framebuffer was the one drawn into, as that
    // writes the texture directly.
    if (resolve && t->multisample_framebuffer && r->target_framebuffer == t->multisample_framebuffer) {
        gl.BindFramebuffer(glv::kReadFramebuffer, t->multisample_framebuffer);
        gl.BindFramebuffer(glv::kDrawFramebuffer, t->framebuffer);
        gl.BlitFramebuffer(0, 0, t->width, t->height, 0, 0, t->width, t->height, glv::kColorBufferBit, glv::kLinear);
    }
    leave_target(r);
}

RenderProgram* live_program(RenderProgram* p) { return p && mem_is_tagged(p, kProgramTag) ? p : nullptr; }

RenderProgram* slot_program_create(const char* vertex, const char* fragment) {
    if (!ready())
        return nullptr;
    return gl_program_create(vertex, fragment);
}

void slot_program_use(RenderProgram* p) {
    GlRenderer* r = ready();
    if (!r)
        return;
    // A null or dead program means "back to the built-in ones": custom becomes null and the solid
    // program is made active at once.
    p = live_program(p);
    r->custom = p;
    gl_use_program(r, p ? p : r->solid);
}

void slot_program_free(RenderProgram* p) {
    if (!live_program(p))
        return;
    // The record may be in use by more than one renderer, and a pointer left in any of them would
    // be read at its next draw.
    for (GlRenderer* r = S.list; r; r = r->next) {
        if (r->custom == p)
            r->custom = nullptr;
        if (r->active == p)
            r->active = nullptr;
    }
    // The GL program goes too: it is not shared with anything else.
    if (host_gl_make_any_current() && p->name) {
        // GL puts off deleting a program while it is in use, so it is taken out of use first.
        if (S.current && S.current->active == nullptr)
            gl.UseProgram(0);
        gl.DeleteProgram(p->name);
    }
    mem_free_tagged(p, kProgramTag);
}

int slot_program_attribute(RenderProgram* p, const char* name) {
    if (!live_program(p) || !name || !ready())
        return -1;
    // -1 is also GL's own answer for a name the program does not have, so callers test a single
    // value.
    return gl.GetAttribLocation(p->name, name);
}

int slot_program_uniform(RenderProgram* p, const char* name) {
    if (!live_program(p) || !name || !ready())
        return -1;
    return gl.GetUniformLocation(p->name, name);
}

// Uniform values go to the program in use; the named program is made active
// first so that they land where the caller meant.
int uniform_for(RenderProgram* p, const char* name) {
    GlRenderer* r = ready();
    if (!r || !live_program(p) || !name)
        return -1;
    // The program stays active afterwards. Built-in draws switch back by themselves through
    // use_builtin, but slot_draw_attribute_fan draws with whatever is active.
    gl_use_program(r, p);
    return gl.GetUniformLocation(p->name, name);
}

void slot_program_set_vector(RenderProgram* p, const char* name, const float* v, int count) {
    // Checked before uniform_for, so that a refused call does not change the active program.
    if (!v || count < 1 || count > 4)
        return;
    int loc = uniform_for(p, name);
    if (loc < 0)
        return;
    switch (count) {
        case 1: gl.Uniform1f(loc, v[0]); break;
        case 2: gl.Uniform2f(loc, v[0], v[1]); break;
        case 3: gl.Uniform3f(loc, v[0], v[1], v[2]); break;
        case 4: gl.Uniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

void slot_program_set_int_vector(RenderProgram* p, const char* name, const int* v, int count) {
    if (!v || count < 1 || count > 4)
        return;
    int loc = uniform_for(p, name);
    if (loc < 0)
        return;
    switch (count) {
        case 1: gl.Uniform1i(loc, v[0]); break;
        case 2: gl.Uniform2i(loc, v[0], v[1]); break;
        case 3: gl.Uniform3i(loc, v[0], v[1], v[2]); break;
        case 4: gl.Uniform4i(loc, v[0], v[1], v[2], v[3]); break;
    }
}

void slot_program_set_texture(RenderProgram* p, const char* name, int unit, PIXMAP* bm) {
    GlRenderer* r = ready();
    if (!r || !bm || unit < 0 || unit > 31)
        return;
    // This may upload the bitmap, and uniform_for may switch programs; both work on unit 0. They
    // therefore have to come before ActiveTexture selects the caller's unit.
    GlTexture* t = bitmap_texture(bm);
    if (!t || !t->name)
        return;
    int loc = uniform_for(p, name);
    if (loc < 0)
        return;
    gl.ActiveTexture(glv::kTexture0 + (unsigned)unit);
    gl.Uniform1i(loc, unit);
    gl.BindTexture(glv::kTexture2D, t->name);
    // The settings go through the record as well, so a later texture_params sees that they differ
    // from what it wants and sends its own again.
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMinFilter, (int)(t->min_filter = glv::kLinear));
    gl.TexParameteri(glv::kTexture2D, glv::kTextureMagFilter, (int)(t->mag_filter = glv::kLinear));
    gl.TexParameteri(glv::kTexture2D, glv::kTextureWrapS, (int)(t->wrap_s = glv::kClampToEdge));
    gl.TexParameteri(glv::kTexture2D, glv::kTextureWrapT, (int)(t->wrap_t = glv::kClampToEdge));
    // The built-in draws use unit 0: go back to it, and forget what unit 0 held
    // when the caller's unit was 0.
    gl.ActiveTexture(glv::kTexture0);
    if (unit == 0)
        r->bound_texture = t->name;
}

void slot_draw_attribute_fan(const float* data, const int* locations, const int* sizes, int count, int vertices) {
    GlRenderer* r = ready();
    if (!r || !data || vertices <= 0 || count < 0 || count > kMaxAttributes)
        return;
    if (count > 0 && (!locations || !sizes))
        return;
    // Vertices are interleaved floats. Sizes {2, 2, 4} give a stride of 8 floats, 32 bytes, with
    // the attributes at floats 0, 2 and 6. GL allows 1 to 4 components for an attribute.
    int stride = 0;
    for (int i = 0; i < count; i++) {
        if (sizes[i] < 1 || sizes[i] > 4)
            return;
        stride += sizes[i];
    }
    set_blending(r, true, glv::kSrcAlpha, glv::kOneMinusSrcAlpha);
    int offset = 0;
    for (int i = 0; i < count; i++) {
        if (locations[i] >= 0) {
            gl.EnableVertexAttribArray((unsigned)locations[i]);
            gl.VertexAttribPointer((unsigned)locations[i], sizes[i], glv::kFloat, 0, stride * 4, data + offset);
        }
        // Stepped even for a location of -1: an attribute the shader does not use still takes up
        // its place in each vertex.
        offset += sizes[i];
    }
    gl.DrawArrays(glv::kTriangleFan, 0, vertices);
    for (int i = 0; i < count; i++)
        if (locations[i] >= 0)
            gl.DisableVertexAttribArray((unsigned)locations[i]);
    // The active program's own arrays stay on for the built-in draws.
    if (RenderProgram* p = r->active) {
        if (p->position >= 0)
            gl.EnableVertexAttribArray((unsigned)p->position);
        if (p->texcoord >= 0)
            gl.EnableVertexAttribArray((unsigned)p->texcoord);
    }
}

int slot_draw_glyph(int x, int y, const FONTDATA* cfont, int ch, COLOR c) {
    if (!cfont || ch < 32 || ch > 255)
        return 0;
    FONTDATA* font = const_cast<FONTDATA*>(cfont);  // only its run-time words change
    int s = std::clamp<int>(font->scale, 0, 15);
    const uint8_t* g = font->glyph(ch);
    // The advance is worked out before anything can fail and is returned on every later path, so
    // text keeps its spacing even where glyphs cannot be drawn.
    int advance = g[4] >> s;
    GlRenderer* r;
    // A space or an empty glyph returns before ready() is asked, so measuring those needs no
    // context.
    if (ch == 32 || g[2] == 0 || g[3] == 0 || !(r = ready()))
        return advance;
    GlTexture* t = live_texture(font->texture);
    // The atlas is built at the first visible glyph, and built again after the texture has been
    // freed.
    if (!t || font->texture_free != gl_texture_free) {
        if (!gl_font_texture(font))
            return advance;
        t = (GlTexture*)font->texture;
    }
    if (!t->name)
        return advance;
    float col[4];
    gl_decode_color(c, false, true, col);
    RenderProgram* p = use_builtin(r, true, col);
    uint32_t mode = c >> 30;
    // This format is uploaded as luminance, which samples with an alpha of 1, so alpha cannot
    // serve as coverage. The tinted colour itself takes that role, separately for each channel.
    if (font->format == FONT_8000)
        set_blending(r, true, glv::kSrcColor, mode == 2 ? glv::kOne : glv::kOneMinusSrcColor);
    else
        set_blending(r, true, glv::kSrcAlpha, mode == 2 ? glv::kOne : glv::kOneMinusSrcAlpha);
    texture_params(r, t, glv::kClampToEdge, glv::kClampToEdge, glv::kNearest);
    // Cell sizes and numbering must match gl_font_texture and render_font_texels. Character 65 is
    // cell 33, column 1 and row 2; with cells of 16 x 32 in a 256 x 512 atlas it starts at u
    // 0.0625 and v 0.125.
    int cw = render_pow2(font->cell_width), chh = render_pow2(font->size), i = ch - 32;
    // The offsets are signed bytes, so a glyph may start left of or above the pen position. The
    // shift takes them from font pixels to logical ones.
    float x0 = (float)(x + ((int8_t)g[0] >> s) + g_renderer.origin_x);
    float y0 = (float)(y + ((int8_t)g[1] >> s) + g_renderer.origin_y);
    float tu = (float)((i % 16) * cw), tv = (float)((i / 16) * chh);
    float uv[4] = {tu / (float)t->width, tv / (float)t->height, (tu + g[2]) / (float)t->width,
                   (tv + g[3]) / (float)t->height};
    quad(p, x0, y0, x0 + (float)(g[2] >> s), y0 + (float)(g[3] >> s), uv);
    return advance;
}

// ---- polygons ------------------------------------------------------------------

void backend_fill_polygon(int count, const float* pts, COLOR c) {
    GlRenderer* r = ready();
    if (!r || count < 3 || count > RENDER_POLYGON_MAX)
        return;
    float col[4];
    // A colour of 0 is opaque black here as for every other untextured draw.
    gl_decode_color(c, false, true, col);
    RenderProgram* p = use_builtin(r, false, col);
    blend_for_fill(r, c >> 30);
    float ox = (float)g_renderer.origin_x, oy = (float)g_renderer.origin_y;
    for (int i = 0; i < count; i++) {
        S.points[i * 2] = pts[i * 2] + ox;
        S.points[i * 2 + 1] = pts[i * 2 + 1] + oy;
    }
    // A fan around the first point, which fills convex outlines; the points have to run in order
    // around the edge.
    draw_arrays(p, glv::kTriangleFan, count, S.points, nullptr);
}

void backend_fill_polygon_textured(int count, const float* pts, PIXMAP* bm, const float* tp, COLOR c) {
    GlRenderer* r = ready();
    GlTexture* t;
    RenderProgram* p;
    // begin_bitmap stands last, so that a refused count uploads nothing and changes no GL state.
    if (!r || !bm || count < 3 || count > RENDER_POLYGON_MAX || !(p = begin_bitmap(r, bm, c, &t)))
        return;
    texture_params(r, t, glv::kRepeat, glv::kRepeat, glv::kLinear);
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    float ox = (float)g_renderer.origin_x, oy = (float)g_renderer.origin_y;
    for (int i = 0; i < count; i++) {
        S.points[i * 2] = pts[i * 2] + ox;
        S.points[i * 2 + 1] = pts[i * 2 + 1] + oy;
        // tp is in logical pixels of the bitmap. With scale 1 and a texture 128 wide, 32 becomes
        // 32 * 2 / 128 = 0.5. Values past the texture wrap around.
        S.texcoords[i * 2] = tp[i * 2] * k / (float)t->width;
        S.texcoords[i * 2 + 1] = tp[i * 2 + 1] * k / (float)t->height;
    }
    draw_arrays(p, glv::kTriangleFan, count, S.points, S.texcoords);
}

// ---- frames ----------------------------------------------------------------------

GlRenderer* renderer_of(NATIVEWINDOW* w) {
    auto* r = w ? (GlRenderer*)w->gl_renderer : nullptr;
    return renderer_live(r) ? r : nullptr;
}

bool backend_begin_window(NATIVEWINDOW* w, int width, int height) {
    GlRenderer* r = renderer_of(w);
    if (!r || !host_gl_make_current((HostGlContext*)w->gl_context))
        return false;
    S.current = r;
    // Another context may have changed the shared programs' uniforms: upload
    // everything again on the next draw.
    r->active = nullptr;
    // A target that was begun but never ended would otherwise take this frame's drawing. This
    // comes after the context switch, because it binds framebuffer 0 in the context then current.
    if (r->target_framebuffer)
        leave_target(r);
    gl_set_viewport(r, width, height);
    return true;
}

// Draws go to GL as they are called, so there is nothing collected to send at this point.
void backend_end_frame() {}

void backend_present(NATIVEWINDOW* w, const int*, int) {
    // The whole window is swapped; the list of changed rectangles is not used.
    if (w)
        gl_swap_window(w, 0, 0, w->width, w->height);
}

void backend_present_window(NATIVEWINDOW* w) {
    if (w)
        gl_swap_window(w, 0, 0, w->width, w->height);
}

void install_slots() {
    // Read once: the choice between the multisample and plain target functions holds until gl_init
    // installs the slots again.
    const bool ms = S.multisample;
    // With read_bitmap null the PNG functions for bitmaps return 0 under this back end, since they
    // read the pixels through that slot.
    const RENDERER slots = {
        .clear_rect = slot_clear_rect,
        .plot = slot_plot,
        .fill_rect = slot_fill_rect,
        .invert_rect = slot_invert_rect,
        .draw_line = slot_draw_line,
        .draw_segment = slot_draw_line,
        .set_transform = slot_set_transform,
        .draw_bitmap = slot_draw_bitmap,
        .draw_bitmap_part = slot_draw_bitmap_part,
        .draw_bitmap_stretched = slot_draw_bitmap_stretched,
        .draw_bitmap_sliced = slot_draw_bitmap_sliced,
        .draw_bitmap_batch = nullptr,  // empty under OpenGL: callers test it
        .read_bitmap = nullptr,
        .mask_begin = slot_mask_begin,
        .mask_value = slot_mask_value,
        .mask_end = slot_mask_end,
        .mask_clip = slot_mask_clip,
        .mask_off = slot_mask_off,
        .bitmap_prepare = slot_bitmap_prepare,
        .target_create = slot_target_create,
        .target_begin = slot_target_begin,
        .target_end = slot_target_end,
        .bitmap_update = slot_bitmap_update,
        .target_samples = slot_target_samples,
        .target_create_ms = ms ? slot_target_create_ms : slot_target_create_plain,
        .target_begin_ms = ms ? slot_target_begin_ms : slot_target_begin_plain,
        .target_end_ms = ms ? slot_target_end_ms : slot_target_end_plain,
        .program_create = slot_program_create,
        .program_use = slot_program_use,
        .program_free = slot_program_free,
        .program_attribute = slot_program_attribute,
        .program_uniform = slot_program_uniform,
        .program_set_vector = slot_program_set_vector,
        .program_set_int_vector = slot_program_set_int_vector,
        .program_set_texture = slot_program_set_texture,
        .draw_attribute_fan = slot_draw_attribute_fan,
        .draw_glyph = slot_draw_glyph,
    };
    static const RenderBackend backend = {
        .begin_window = backend_begin_window,
        .end_frame = backend_end_frame,
        .present = backend_present,
        .present_window = backend_present_window,
        .set_clip = gl_set_clip,
        .fill_polygon = backend_fill_polygon,
        .fill_polygon_textured = backend_fill_polygon_textured,
        .make_current = gl_make_current,
    };
    render_install_backend(slots, backend);
}

unsigned compile(unsigned type, const char* const* strings, int count) {
    unsigned sh = gl.CreateShader(type);
    if (!sh)
        return 0;
    // The null lengths tell GL that each string ends at its zero byte. It compiles the strings as
    // one text, in order.
    gl.ShaderSource(sh, count, strings, nullptr);
    gl.CompileShader(sh);
    int ok = 0;
    gl.GetShaderiv(sh, glv::kCompileStatus, &ok);
    if (!ok) {
        char log[256] = {};
        int n = 0;
        gl.GetShaderInfoLog(sh, (int)sizeof log, &n, log);
        debug_print("GL: %s shader does not compile: %s\n", type == glv::kVertexShader ? "vertex" : "fragment", log);
        gl.DeleteShader(sh);
        return 0;
    }
    return sh;
}

}  // namespace

// ---- public --------------------------------------------------------------------

void gl_decode_color(COLOR c, bool bitmap_rule, bool full_alpha_rule, float out[4]) {
    // Example without rules: 0x10407F00 has mode 0 and alpha field 0x10, which moves up to 0x40.
    // Red 64 gives 0.504, green 127 gives 1.0, blue 0 and alpha 64 gives 0.504. Anything from 127
    // up gives 1.0, so the neutral 0x80 is exactly one.
    uint32_t w = render_color_channels(c, bitmap_rule, full_alpha_rule);
    const int shifts[4] = {16, 8, 0, 24};  // r, g, b, a
    for (int i = 0; i < 4; i++)
        out[i] = (float)std::min<uint32_t>((w >> shifts[i]) & 0xFF, 127) / 127.0f;
}

bool gl_init(float scale, bool multisample) {
    // 2.7 becomes 2, and anything below 1 becomes 1. Viewports and scissors are multiplied by it,
    // and a whole number keeps logical edges on device pixels.
    S.scale = scale >= 1.0f ? std::floor(scale) : 1.0f;
    S.multisample = multisample;
    S.installed = true;
    // No context is needed yet: the slots check ready() and do nothing until a renderer exists.
    install_slots();
    host_gl_set_windows_wanted(true);
    return true;
}

GlRenderer* gl_renderer_current() { return S.current; }

GlRenderer* gl_renderer_create(int desktop) {
    auto* r = (GlRenderer*)mem_alloc_tagged(sizeof(GlRenderer), kRendererTag);
    if (!r)
        return nullptr;
    // Zeros match a new context: no texture bound, blending off and no program. A factor pair of
    // (0, 0) is not used by any draw here, so the first blend is always sent.
    std::memset((void*)r, 0, sizeof *r);
    if (!gl_load_entry_points()) {
        mem_free_tagged(r, kRendererTag);
        return nullptr;
    }
    r->desktop = desktop;
    r->scale = std::max(1, (int)S.scale);
    std::memcpy(r->projection, kIdentity16, sizeof kIdentity16);
    std::memcpy(r->model_view, kIdentity16, sizeof kIdentity16);
    GlRenderer* before = S.current;
    // Set before the programs are compiled, because gl_program_create picks the shader header from
    // the current renderer's desktop value.
    S.current = r;
    static const char* const kTexts[PROG_COUNT][2] = {
        {kGlTexturedVertex, kGlTexturedFragment},
        {kGlSolidVertex, kGlSolidFragment},
        {kGlTexturedVertex, kGlTexturedDiscardFragment},
        {kGlSolidVertex, kGlSolidDiscardFragment},
    };
    // Missing programs only, so a second renderer reuses the first one's. If one fails, those that
    // did compile stay for the next attempt.
    for (int i = 0; i < PROG_COUNT; i++)
        if (!S.builtin[i])
            S.builtin[i] = gl_program_create(kTexts[i][0], kTexts[i][1]);
    for (RenderProgram* p : S.builtin)
        if (!p) {
            S.current = before;
            mem_free_tagged(r, kRendererTag);
            return nullptr;
        }
    r->solid = S.builtin[PROG_SOLID];
    r->textured = S.builtin[PROG_TEXTURED];
    r->next = S.list;
    if (S.list)
        S.list->prev = r;
    S.list = r;
    // Whatever context is current now becomes this renderer's own, so the right one must be
    // current before this function is called.
    S.extras.push_back(RendererExtra{r, host_gl_current(), S.next_serial++});
    // Per-context state the drawing relies on.
    gl.PixelStorei(glv::kUnpackAlignment, 1);
    gl.PixelStorei(glv::kPackAlignment, 1);
    gl.Disable(glv::kDepthTest);
    gl.Disable(glv::kCullFace);
    gl.Disable(glv::kDither);
    gl.ActiveTexture(glv::kTexture0);
    const float m6[6] = {1, 0, 0, 0, 1, 0};
    // Comes after the extras entry, because the slot works on S.current and goes through ready(),
    // which looks the context up there.
    slot_set_transform(m6);
    return r;
}

void gl_renderer_free(GlRenderer* r) {
    if (!renderer_live(r))
        return;
    // Makes no GL calls, so it works whether or not the context can still be made current.
    // Framebuffers of its textures are left to go with the context.
    if (r->prev)
        r->prev->next = r->next;
    else if (S.list == r)
        S.list = r->next;
    if (r->next)
        r->next->prev = r->prev;
    S.extras.erase(
        std::remove_if(S.extras.begin(), S.extras.end(), [r](const RendererExtra& e) { return e.renderer == r; }),
        S.extras.end());
    if (S.current == r)
        S.current = S.list;
    mem_free_tagged(r, kRendererTag);
}

bool gl_context_create(NATIVEWINDOW* w) {
    if (!w || !w->handle)
        return false;
    HostGlContext* c = host_gl_context_create(w->handle);
    if (!c) {
        debug_print("GL: no context for a window: %s\n", last_error() ? last_error() : "unknown");
        return false;
    }
    GlRenderer* r = gl_renderer_create(1);
    if (!r) {
        host_gl_context_destroy(c);
        // The failed attempt may have left no context current; this makes the previous renderer's
        // one current again.
        if (S.current)
            ready();
        return false;
    }
    w->device_context = w->handle;
    w->gl_context = c;
    w->swap_hint = nullptr;
    w->gl_renderer = r;
    return true;
}

void gl_context_destroy(NATIVEWINDOW* w) {
    if (!w)
        return;
    // The renderer goes first, so that no entry in S.extras is left pointing at a destroyed
    // context. Textures made with it stay valid records, and their serial no longer matches.
    if (GlRenderer* r = renderer_of(w))
        gl_renderer_free(r);
    if (w->gl_context)
        host_gl_context_destroy((HostGlContext*)w->gl_context);
    w->gl_context = nullptr;
    w->gl_renderer = nullptr;
    w->device_context = nullptr;
    w->swap_hint = nullptr;
}

bool gl_make_current(NATIVEWINDOW* w) {
    GlRenderer* r = renderer_of(w);
    if (!r || !host_gl_make_current((HostGlContext*)w->gl_context))
        return false;
    S.current = r;
    // Makes the next draw call UseProgram and upload both matrices again, as in
    // backend_begin_window.
    r->active = nullptr;
    gl_set_viewport(r, w->width, w->height);
    return true;
}

RenderProgram* gl_program_create(const char* vertex, const char* fragment) {
    if (!vertex && !fragment)
        return nullptr;
    if (!gl_load_entry_points())
        return nullptr;
    // A caller may give just one of the two texts; the textured built-in supplies the other, so a
    // custom fragment text should read v_texcoord and may use tex and color.
    if (!vertex)
        vertex = kGlTexturedVertex;
    if (!fragment)
        fragment = kGlTexturedFragment;
    const char* header = (S.current && !S.current->desktop) ? kEsHeader : kDesktopHeader;
    // The header has to come first, since #version must precede everything else. The projection
    // text can come last because the vertex text declares the function before using it.
    const char* vs[3] = {header, vertex, kGlProjectionText};
    const char* fs[2] = {header, fragment};
    unsigned v = compile(glv::kVertexShader, vs, 3);
    if (!v)
        return nullptr;
    unsigned f = compile(glv::kFragmentShader, fs, 2);
    if (!f) {
        gl.DeleteShader(v);
        return nullptr;
    }
    unsigned prog = gl.CreateProgram();
    if (!prog) {
        gl.DeleteShader(v);
        gl.DeleteShader(f);
        return nullptr;
    }
    gl.AttachShader(prog, v);
    gl.AttachShader(prog, f);
    gl.LinkProgram(prog);
    gl.DeleteShader(v);  // kept alive by the program
    gl.DeleteShader(f);
    int ok = 0;
    gl.GetProgramiv(prog, glv::kLinkStatus, &ok);
    if (!ok) {
        char log[256] = {};
        int n = 0;
        gl.GetProgramInfoLog(prog, (int)sizeof log, &n, log);
        debug_print("GL: program does not link: %s\n", log);
        gl.DeleteProgram(prog);
        return nullptr;
    }
    gl.ValidateProgram(prog);
    auto* p = (RenderProgram*)mem_alloc_tagged(sizeof(RenderProgram), kProgramTag);
    if (!p) {
        gl.DeleteProgram(prog);
        return nullptr;
    }
    p->name = prog;
    // A name the program lacks, or that the linker dropped as unused, gives -1. The draw code
    // tests for that before it uses a location.
    p->position = gl.GetAttribLocation(prog, "position");
    p->texcoord = gl.GetAttribLocation(prog, "texcoord");
    p->projection_matrix = gl.GetUniformLocation(prog, "projectionMatrix");
    p->model_view_matrix = gl.GetUniformLocation(prog, "modelViewMatrix");
    p->tex = gl.GetUniformLocation(prog, "tex");
    p->color = gl.GetUniformLocation(prog, "color");
    return p;
}

void gl_use_program(GlRenderer* r, RenderProgram* p) {
    // Setting r->active to null is how other code forces a full switch here, for instance after a
    // context change.
    if (!r || r->active == p)
        return;
    gl.UseProgram(p ? p->name : 0);
    r->active = p;
    if (!p)
        return;
    // Matrices belong to each program, and changes made while another was active reached only that
    // one. Sending both at every switch keeps the programs in step.
    upload_matrices(r);
    gl.ActiveTexture(glv::kTexture0);
    if (p->tex >= 0)
        gl.Uniform1i(p->tex, 0);
    if (p->position >= 0)
        gl.EnableVertexAttribArray((unsigned)p->position);
    if (p->texcoord >= 0)
        gl.EnableVertexAttribArray((unsigned)p->texcoord);
}

void gl_set_blend(GlRenderer* r, unsigned src, unsigned dst) {
    if (!r || (r->blend_src == src && r->blend_dst == dst))
        return;
    // Alpha gets factors of one on both sides, so it adds up and stops at 1: 0.5 drawn over 0.25
    // leaves 0.75. The colour factors apply to red, green and blue only.
    gl.BlendFuncSeparate(src, dst, glv::kOne, glv::kOne);
    r->blend_src = src;
    r->blend_dst = dst;
}

void gl_set_viewport(GlRenderer* r, int w, int h) {
    if (!r)
        return;
    S.current = r;
    // Bottom is h and top is 0, so y grows downwards in a window. At scale 2, 640 x 480 keeps
    // these logical coordinates over a viewport of 1280 x 960.
    ortho(r->projection, 0, (float)w, (float)h, 0, -1, 1);
    upload_projection(r);
    r->scale = std::max(1, (int)S.scale);
    gl.Viewport(0, 0, w * r->scale, h * r->scale);
}

void gl_set_clip(int x, int y, int w, int h) {
    GlRenderer* r = ready();
    if (!r)
        return;
    // Clipping is done by shrinking viewport and projection together, so coordinates keep their
    // meaning. With x 100, width 200 and scale 2 the viewport starts at 200 and is 400 wide; x =
    // 100 maps to its left edge, device pixel 200, as it did unclipped.
    int k = r->scale;
    if (r->target_framebuffer) {
        // Inside a bitmap target y grows upwards from framebuffer row 0.
        ortho(r->projection, (float)x, (float)(x + w), (float)y, (float)(y + h), -1, 1);
        gl.Viewport(x * k, y * k, w * k, h * k);
    } else {
        ortho(r->projection, (float)x, (float)(x + w), (float)(y + h), (float)y, -1, 1);
        gl.Viewport(x * k, (g_renderer.raw_height - y - h) * k, w * k, h * k);
    }
    upload_projection(r);
}

void gl_set_ortho(float l, float rt, float b, float t, float n, float f) {
    GlRenderer* r = S.current;
    if (!r)
        return;
    ortho(r->projection, l, rt, b, t, n, f);
    // The matrix is kept in the renderer even if this fails, and goes out with the next program
    // that becomes active.
    if (ready())
        upload_projection(r);
}

bool gl_texture_from_bitmap(PIXMAP* bm) {
    GlRenderer* r = ready();
    if (!bm || !r || bm->width == 0 || bm->height == 0)
        return false;
    // A bitmap of 100 x 60 gets a texture of 128 x 64. This sets bm->texture without looking at an
    // older one, so callers check texture_of_bitmap first.
    int w = bm->width, h = bm->height, tw = render_pow2(w), th = render_pow2(h);
    if (!texture_size_ok(tw, th))
        return false;
    std::vector<uint8_t> buf;
    buf.assign((size_t)tw * th * 4, 0);
    GlTexture* t = new_nearest_texture(r, tw, th);
    if (!t)
        return false;
    const uint8_t* src = (const uint8_t*)bm->data();
    int bpp = bm->format == PIXMAP_8888 ? 4 : 2;  // every other format is read as R5G6B5
    for (int y = 0; y < h; y++) {
        uint8_t* d = buf.data() + (size_t)y * tw * 4;
        // Source rows are packed without padding, w * bpp bytes apart, while destination rows are
        // as wide as the texture. The size_t casts keep the products from overflowing int.
        const uint8_t* s = src + (size_t)y * w * bpp;
        for (int x = 0; x < w; x++)
            texel_rgba(bm->format, s + (size_t)x * bpp, d + (size_t)x * 4);
        // Clamped and filtered sampling at the right edge meets the bitmap's own
        // last column, not black.
        for (int x = w; x < tw; x++)
            std::memcpy(d + (size_t)x * 4, d + (size_t)(w - 1) * 4, 4);
    }
    // Goes to the new texture, which new_nearest_texture left bound. Rows below the bitmap remain
    // zero, that is transparent black.
    gl.TexImage2D(glv::kTexture2D, 0, (int)glv::kRgba, tw, th, 0, glv::kRgba, glv::kUnsignedByte, buf.data());
    t->bitmap = bm;
    bm->texture = t;
    bm->texture_free = gl_texture_free;
    return true;
}

bool gl_font_texture(const FONTDATA* cfont) {
    GlRenderer* r = ready();
    if (!cfont || !r)
        return false;
    FONTDATA* font = const_cast<FONTDATA*>(cfont);
    // With cells of at most 512 the atlas is at most 8192 on a side, which bounds the buffer
    // before the driver's own limit is asked.
    if (font->cell_width == 0 || font->size == 0 || font->cell_width > 512 || font->size > 512)
        return false;
    // The 224 cells fill 14 rows of 16; the height still counts 16 rows, so that it stays a power
    // of two.
    int cw = render_pow2(font->cell_width), ch = render_pow2(font->size), aw = cw * 16, ah = ch * 16;
    if (!texture_size_ok(aw, ah))
        return false;
    int bytes = font->format == FONT_8000 ? 1 : font->format == FONT_8800 ? 2 : 4;
    unsigned fmt = bytes == 1 ? glv::kLuminance : bytes == 2 ? glv::kLuminanceAlpha : glv::kRgba;
    std::vector<uint8_t> buf((size_t)aw * ah * bytes, 0);
    render_font_texels(font, cw, ch, [&](int x, int y, const uint8_t* sp) {
        // The walk hands over only texels inside their cell, so the index stays within the buffer.
        uint8_t* dp = buf.data() + ((size_t)y * aw + x) * bytes;
        if (bytes == 1)
            dp[0] = sp[0];
        else if (bytes == 2) {
            dp[0] = sp[0];  // luminance
            dp[1] = sp[1];  // alpha
        } else {
            texel_rgba(font->format, sp, dp);
        }
    });
    GlTexture* t = new_nearest_texture(r, aw, ah);
    if (!t)
        return false;
    gl.TexImage2D(glv::kTexture2D, 0, (int)fmt, aw, ah, 0, fmt, glv::kUnsignedByte, buf.data());
    t->font = font;
    font->texture = t;
    font->texture_free = gl_texture_free;
    return true;
}

void gl_texture_free(void* p) {
    GlTexture* t = live_texture(p);
    if (!t)
        return;
    auto* box = reinterpret_cast<TextureBox*>(t);
    // The back pointer is cleared only if the bitmap still uses this very texture. The bitmap must
    // still exist at this point, which is why imagefile_free releases the texture before it frees
    // the memory.
    if (t->bitmap && t->bitmap->texture == t) {
        t->bitmap->texture = nullptr;
        t->bitmap->texture_free = nullptr;
    }
    if (t->font && t->font->texture == t) {
        t->font->texture = nullptr;
        t->font->texture_free = nullptr;
    }
    // Deleting may need other contexts. The one current on entry is restored below, so that
    // freeing a texture in the middle of a frame does not redirect later draws.
    HostGlContext* was = host_gl_current();
    // Framebuffers belong to the context they were made in: delete them there,
    // or not at all when that context is gone (its objects went with it).
    bool fb_here = renderer_live_serial(t->renderer, box->renderer_serial);
    if (fb_here && (t->framebuffer || t->multisample_framebuffer || t->renderbuffer)) {
        const RendererExtra* e = extra_of(t->renderer);
        if (e && e->context && host_gl_make_current(e->context)) {
            // GL falls back to framebuffer 0 when the bound one is deleted. The renderer's own
            // record has to follow, or it would go on treating the window as a bitmap target.
            if (t->renderer->target_framebuffer && (t->renderer->target_framebuffer == t->framebuffer ||
                                                    t->renderer->target_framebuffer == t->multisample_framebuffer))
                leave_target(t->renderer);
            if (t->framebuffer)
                gl.DeleteFramebuffers(1, &t->framebuffer);
            if (t->multisample_framebuffer)
                gl.DeleteFramebuffers(1, &t->multisample_framebuffer);
            if (t->renderbuffer)
                gl.DeleteRenderbuffers(1, &t->renderbuffer);
        }
    }
    if (S.target && S.target == t->bitmap)
        S.target = nullptr;
    // Unlike framebuffers, texture names are shared between the contexts, so any of them can
    // delete the name.
    if (t->name && host_gl_make_any_current())
        gl.DeleteTextures(1, &t->name);
    if (was && host_gl_current() != was)
        host_gl_make_current(was);
    // A deleted name can be handed out again for a new texture. A renderer that still remembered
    // it would skip the bind and draw with the wrong texture.
    for (GlRenderer* r = S.list; r; r = r->next)
        r->bound_texture = 0;
    mem_free_tagged(t, kTextureTag);
}

void gl_swap_window(NATIVEWINDOW* w, int, int, int width, int height) {
    if (!w || !w->gl_context || width <= 0 || height <= 0)
        return;
    if (!host_gl_make_current((HostGlContext*)w->gl_context))
        return;
    gl.Flush();
    // The rectangle arguments only decide whether there is anything to show; the swap covers the
    // whole window.
    host_gl_swap((HostGlContext*)w->gl_context);
    // The current renderer's context stays the one drawn with.
    if (GlRenderer* r = S.current) {
        const RendererExtra* e = extra_of(r);
        if (e && e->context && e->context != w->gl_context)
            host_gl_make_current(e->context);
    }
}

void gl_shutdown() {
    // Each call takes the head off the list, so the loop ends when the last renderer is gone.
    while (S.list)
        gl_renderer_free(S.list);
    S.current = nullptr;
    S.target = nullptr;
    // The programs go with the last context; only the records are ours.
    for (RenderProgram*& p : S.builtin) {
        if (p)
            mem_free_tagged(p, kProgramTag);
        p = nullptr;
    }
    // The next context may come from another driver, so its limit is asked for again.
    S.max_texture = 0;
    host_gl_set_windows_wanted(false);
}

bool gl_read_pixels(int x, int y, int w, int h, uint32_t* out) {
    GlRenderer* r = ready();
    if (!r || !out || w <= 0 || h <= 0)
        return false;
    std::vector<uint32_t> rows((size_t)w * h);
    int gy = y;
    if (!r->target_framebuffer) {
        // The window's rows run bottom to top in device pixels.
        int fb_h = g_renderer.raw_height * std::max(1, (int)S.scale);
        // x and y count device pixels from the top. With a framebuffer 960 high, y 10 and h 20
        // start reading at row 930.
        gy = fb_h - y - h;
    }
    gl.ReadPixels(x, gy, w, h, glv::kBgra, glv::kUnsignedByte, rows.data());
    for (int j = 0; j < h; j++) {
        // The first row read from a window is the lowest, so row j comes from h - 1 - j. A bitmap
        // target already has its first row first.
        int src = r->target_framebuffer ? j : h - 1 - j;
        std::memcpy(out + (size_t)j * w, rows.data() + (size_t)src * w, (size_t)w * 4);
    }
    // GL keeps an error until it is asked for, so one left over from an earlier call also makes
    // this return false.
    return gl.GetError() == glv::kNoError;
}

bool gl_read_texture(const GlTexture* t, uint32_t* out) {
    GlRenderer* r = ready();
    if (!r || !t || !t->name || !out)
        return false;
    unsigned fb = 0;
    gl.GenFramebuffers(1, &fb);
    if (!fb)
        return false;
    gl.BindFramebuffer(glv::kFramebuffer, fb);
    gl.FramebufferTexture2D(glv::kFramebuffer, glv::kColorAttachment0, glv::kTexture2D, t->name, 0);
    bool ok = gl.CheckFramebufferStatus(glv::kFramebuffer) == glv::kFramebufferComplete;
    // The whole padded texture is read, so out needs room for t->width * t->height words, not just
    // for the bitmap's size.
    if (ok)
        gl.ReadPixels(0, 0, t->width, t->height, glv::kBgra, glv::kUnsignedByte, out);
    // The drawing target is bound again before the temporary framebuffer is deleted, so a read in
    // the middle of drawing leaves the target in place.
    gl.BindFramebuffer(glv::kFramebuffer, r->target_framebuffer);
    gl.DeleteFramebuffers(1, &fb);
    return ok && gl.GetError() == glv::kNoError;
}
