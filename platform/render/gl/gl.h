#pragma once
// The "opengl" back end of the RENDERER. Each native window has its own GL
// context (all sharing textures and programs with the first) and its own
// renderer record with the matrices and the caches of bound texture, blend
// state and active program. Bitmaps and glyph fonts become power-of-two
// textures, render targets are framebuffer objects, and callers may compile
// their own shader programs.
#include <cstdint>

#include "platform/render/renderer.h"

// A compiled and linked program: the program handle of the program slots,
// and the record of each built-in program.
struct RenderProgram {
    unsigned name;
    int projection_matrix;  // uniform locations, -1 when the program lacks them
    int model_view_matrix;
    int color;
    int position;  // attribute locations
    int texcoord;
    int tex;  // sampler uniform
};

// One per native window's context.
struct GlRenderer {
    GlRenderer* prev;
    GlRenderer* next;
    int desktop;           // 1 desktop GL dialect, 0 GL ES
    float projection[16];  // column-major as uploaded
    float model_view[16];
    RenderProgram* solid;     // current solid program (the discarding one while a mask is drawn)
    RenderProgram* textured;  // current textured program
    RenderProgram* custom;    // set by program_use; null for the built-in programs
    int scale;                // device pixels per logical unit of the current target
    unsigned bound_texture;   // caches
    unsigned blend_src, blend_dst;
    int blend_enabled;
    RenderProgram* active;
    unsigned target_framebuffer;  // framebuffer of the bitmap being drawn into, 0 for the window
    int target_height;            // its height in device pixels
};

// One per textured PIXMAP or FONTDATA.
struct GlTexture {
    unsigned name;
    unsigned framebuffer;   // render targets
    unsigned renderbuffer;  // multisample targets
    unsigned multisample_framebuffer;
    GlRenderer* renderer;                             // current at creation (framebuffers belong to its context)
    uint8_t premultiplied;                            // render targets hold colour multiplied by alpha
    unsigned wrap_s, wrap_t, min_filter, mag_filter;  // caches, 0 = unknown
    int width, height;                                // powers of two
    PIXMAP* bitmap;                                   // owner, to clear its words when freed
    FONTDATA* font;
};

// Installs the slots. scale: device pixels per logical pixel of a window
// (start-up passes the DPI factor); multisample: slots 24-26 get the
// multisample forms. Always true.
bool gl_init(float scale, bool multisample);
// Context, renderer and (once) the built-in programs of a native window.
bool gl_context_create(NATIVEWINDOW* window);
void gl_context_destroy(NATIVEWINDOW* window);
bool gl_make_current(NATIVEWINDOW* window);
GlRenderer* gl_renderer_create(int desktop);
void gl_renderer_free(GlRenderer* renderer);
GlRenderer* gl_renderer_current();
bool gl_load_entry_points();
RenderProgram* gl_program_create(const char* vertex, const char* fragment);
void gl_use_program(GlRenderer* renderer, RenderProgram* program);
void gl_set_blend(GlRenderer* renderer, unsigned src, unsigned dst);
void gl_set_viewport(GlRenderer* renderer, int width, int height);
void gl_set_clip(int x, int y, int w, int h);
void gl_set_ortho(float left, float right, float bottom, float top, float near_z, float far_z);
bool gl_texture_from_bitmap(PIXMAP* bitmap);
bool gl_font_texture(const FONTDATA* font);
void gl_texture_free(void* record);
// Flush and show the window (x, y, w, h: the part that was drawn; GL swaps
// the whole window).
void gl_swap_window(NATIVEWINDOW* window, int x, int y, int w, int h);
// The renderer's shut-down: every renderer unlinked, the programs dropped.
void gl_shutdown();

// Connects the back end to the platform shell: the start-up hook picks it
// when the back-end selector is 0 (and the default back end otherwise), and
// the context hooks give every native window its context.
void gl_install_shell_hooks();

// The built-in program texts (header excluded).
extern const char* const kGlProjectionText;
extern const char* const kGlTexturedVertex;
extern const char* const kGlTexturedFragment;
extern const char* const kGlSolidVertex;
extern const char* const kGlSolidFragment;
extern const char* const kGlTexturedDiscardFragment;
extern const char* const kGlSolidDiscardFragment;

// ---- seams for tests ----
// Colour decoding into four floats 0..1 (r, g, b, a); the rules as in
// d3d9_decode_color.
void gl_decode_color(COLOR color, bool bitmap_rule, bool full_alpha_rule, float out[4]);
// Reads w x h pixels at (x, y) of what is being drawn into (the window or
// the bitmap target), rows top to bottom in the target's own y direction,
// as 0xAARRGGBB.
bool gl_read_pixels(int x, int y, int w, int h, uint32_t* out);
// Reads a texture's whole contents (tex width x height texels, rows from
// texture row 0) as 0xAARRGGBB through a framebuffer.
bool gl_read_texture(const GlTexture* texture, uint32_t* out);
