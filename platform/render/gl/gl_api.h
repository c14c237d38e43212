// The GL functions and values the OpenGL back end uses. Every function is
// fetched by name through the host layer (host/gl_context.h); nothing here
// comes from a system GL header. Whether a function exists is decided from
// the context's version and extension strings, because the driver's loader
// hands out an address for any name.
#pragma once

#include <cstdint>

namespace glv {
// Supplies the GL constants and the table of function pointers through which the back end talks to
// the driver. The constants carry the values of the GL standard, so they can be passed to the
// slots unchanged. The one shared GlApi object starts out null and is filled by
// gl_load_entry_points, which must succeed before a slot is called. The three functions at the end
// take plain strings and numbers, so the decision about what a context offers can be made without
// one.
constexpr unsigned kNoError = 0;
constexpr unsigned kZero = 0, kOne = 1;
constexpr unsigned kSrcColor = 0x0300, kOneMinusSrcColor = 0x0301, kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303;
constexpr unsigned kDstColor = 0x0306, kOneMinusDstColor = 0x0307;
// A strip or fan of n vertices gives n - 2 triangles, so a rectangle needs four vertices; a line
// strip gives n - 1 segments.
constexpr unsigned kLines = 0x0001, kLineStrip = 0x0003, kTriangleStrip = 0x0005, kTriangleFan = 0x0006;
constexpr unsigned kBlend = 0x0BE2, kScissorTest = 0x0C11, kStencilTest = 0x0B90, kTexture2D = 0x0DE1;
constexpr unsigned kCullFace = 0x0B44, kDepthTest = 0x0B71, kDither = 0x0BD0;
constexpr unsigned kUnsignedByte = 0x1401, kUnsignedShort = 0x1403, kFloat = 0x1406;
constexpr unsigned kRgb = 0x1907, kRgba = 0x1908, kLuminance = 0x1909, kLuminanceAlpha = 0x190A, kBgra = 0x80E1;
// A sized internal format, describing how storage is kept, while the names on the line above also
// describe the layout of pixels in client memory.
constexpr unsigned kRgba8 = 0x8058;
constexpr unsigned kNearest = 0x2600, kLinear = 0x2601;
constexpr unsigned kTextureMagFilter = 0x2800, kTextureMinFilter = 0x2801, kTextureWrapS = 0x2802,
                   kTextureWrapT = 0x2803;
constexpr unsigned kRepeat = 0x2901, kClampToEdge = 0x812F;
// Bits for Clear and BlitFramebuffer that may be combined: both together are 0x4400.
constexpr unsigned kColorBufferBit = 0x4000, kStencilBufferBit = 0x0400;
constexpr unsigned kAlways = 0x0207, kEqual = 0x0202, kKeep = 0x1E00, kReplace = 0x1E01;
// Row alignment in client memory, 4 by default: a row of three one-byte pixels is then taken to
// occupy four bytes unless the alignment is set to 1.
constexpr unsigned kUnpackAlignment = 0x0CF5, kPackAlignment = 0x0D05;
constexpr unsigned kVendor = 0x1F00, kRenderer = 0x1F01, kVersion = 0x1F02, kExtensions = 0x1F03;
// Unit n is kTexture0 + n for ActiveTexture, whereas a sampler uniform is given the bare n.
constexpr unsigned kTexture0 = 0x84C0;
// Binding to kFramebuffer sets both the read and the draw binding; the two separate targets let a
// blit copy from one framebuffer to another.
constexpr unsigned kFramebuffer = 0x8D40, kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9, kRenderbuffer = 0x8D41;
constexpr unsigned kColorAttachment0 = 0x8CE0, kFramebufferComplete = 0x8CD5, kFramebufferBinding = 0x8CA6;
constexpr unsigned kFragmentShader = 0x8B30, kVertexShader = 0x8B31;
constexpr unsigned kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr unsigned kMaxTextureSize = 0x0D33;
}  // namespace glv

// Each member needs a row in kEntries, otherwise its pointer stays null. The rows take member
// addresses, so the order here is free, but a wrong signature goes unnoticed by the compiler
// because the slots are filled through void**.
struct GlApi {
    // GL 1.1: present in every context.
    void (*Enable)(unsigned cap);
    void (*Disable)(unsigned cap);
    void (*BlendFunc)(unsigned src, unsigned dst);
    void (*Viewport)(int x, int y, int w, int h);
    // Counts from the lower left corner of the target, in pixels, so a y measured from the top has
    // to be flipped: top 10 and height 20 in a target 100 high give y = 70.
    void (*Scissor)(int x, int y, int w, int h);
    void (*ClearColor)(float r, float g, float b, float a);
    // Obeys the scissor rectangle, the colour mask and the stencil mask, so leftover state can
    // limit what is cleared.
    void (*Clear)(unsigned mask);
    void (*ClearStencil)(int s);
    void (*ColorMask)(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    void (*StencilFunc)(unsigned func, int ref, unsigned mask);
    void (*StencilOp)(unsigned fail, unsigned zfail, unsigned zpass);
    void (*StencilMask)(unsigned mask);
    void (*GenTextures)(int n, unsigned* names);
    void (*DeleteTextures)(int n, const unsigned* names);
    void (*BindTexture)(unsigned target, unsigned name);
    void (*TexParameteri)(unsigned target, unsigned pname, int value);
    // Null pixels allocate the storage and leave its contents undefined.
    void (*TexImage2D)(unsigned target, int level, int internal, int w, int h, int border, unsigned format,
                       unsigned type, const void* pixels);
    void (*TexSubImage2D)(unsigned target, int level, int x, int y, int w, int h, unsigned format, unsigned type,
                          const void* pixels);
    void (*PixelStorei)(unsigned pname, int value);
    void (*DrawArrays)(unsigned mode, int first, int count);
    // This table has no function to bind a buffer, so the indices are read from client memory.
    void (*DrawElements)(unsigned mode, int count, unsigned type, const void* indices);
    void (*LineWidth)(float w);
    void (*Flush)();
    void (*Finish)();
    void (*ReadPixels)(int x, int y, int w, int h, unsigned format, unsigned type, void* pixels);
    // The string belongs to GL and must not be freed.
    const unsigned char* (*GetString)(unsigned name);
    void (*GetIntegerv)(unsigned pname, int* out);
    // Reading an error also clears it, so a second call does not report the same one again.
    unsigned (*GetError)();

    // The back end's own list, in load order.
    void (*GenFramebuffers)(int n, unsigned* names);
    void (*DeleteFramebuffers)(int n, const unsigned* names);
    void (*BindFramebuffer)(unsigned target, unsigned name);
    void (*GenRenderbuffers)(int n, unsigned* names);
    void (*DeleteRenderbuffers)(int n, const unsigned* names);
    void (*BindRenderbuffer)(unsigned target, unsigned name);
    void (*RenderbufferStorage)(unsigned target, unsigned format, int w, int h);
    void (*RenderbufferStorageMultisample)(unsigned target, int samples, unsigned format, int w, int h);
    void (*FramebufferTexture2D)(unsigned target, unsigned attachment, unsigned textarget, unsigned texture, int level);
    void (*FramebufferRenderbuffer)(unsigned target, unsigned attachment, unsigned rbtarget, unsigned rb);
    // Anything but kFramebufferComplete means the framebuffer cannot be drawn into.
    unsigned (*CheckFramebufferStatus)(unsigned target);
    unsigned (*CreateShader)(unsigned type);
    // With null lengths each string is taken to end at its zero byte.
    void (*ShaderSource)(unsigned shader, int count, const char* const* strings, const int* lengths);
    void (*CompileShader)(unsigned shader);
    void (*GetShaderiv)(unsigned shader, unsigned pname, int* out);
    // A shader still attached to a program is only marked, and goes away once it is detached or
    // the program is deleted.
    void (*DeleteShader)(unsigned shader);
    unsigned (*CreateProgram)();
    void (*AttachShader)(unsigned program, unsigned shader);
    void (*LinkProgram)(unsigned program);
    void (*GetProgramiv)(unsigned program, unsigned pname, int* out);
    void (*UseProgram)(unsigned program);
    // Gives -1 for a name that is not active in the program; VertexAttribPointer takes an unsigned
    // index, so check before passing it on.
    int (*GetAttribLocation)(unsigned program, const char* name);
    int (*GetUniformLocation)(unsigned program, const char* name);
    // In the vector forms count is the number of array elements, not of floats: Uniform4fv with
    // count 1 reads four floats. The uniform calls act on the program in use and ignore location
    // -1.
    void (*Uniform1fv)(int loc, int count, const float* v);
    void (*Uniform2fv)(int loc, int count, const float* v);
    void (*Uniform3fv)(int loc, int count, const float* v);
    void (*Uniform4fv)(int loc, int count, const float* v);
    void (*Uniform1iv)(int loc, int count, const int* v);
    void (*Uniform2iv)(int loc, int count, const int* v);
    void (*Uniform3iv)(int loc, int count, const int* v);
    void (*Uniform4iv)(int loc, int count, const int* v);
    // With transpose 0 the sixteen floats are read column by column, the order in which GlRenderer
    // keeps its matrices.
    void (*UniformMatrix4fv)(int loc, int count, unsigned char transpose, const float* v);
    void (*DeleteProgram)(unsigned program);
    void (*BlitFramebuffer)(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, unsigned mask,
                            unsigned filter);
    void (*ActiveTexture)(unsigned unit);
    void (*BlendFuncSeparate)(unsigned src, unsigned dst, unsigned src_alpha, unsigned dst_alpha);
    void (*GetShaderInfoLog)(unsigned shader, int max, int* length, char* log);
    void (*GetShaderSource)(unsigned shader, int max, int* length, char* source);
    void (*GetProgramInfoLog)(unsigned program, int max, int* length, char* log);
    void (*ValidateProgram)(unsigned program);
    void (*Uniform1f)(int loc, float a);
    void (*Uniform2f)(int loc, float a, float b);
    void (*Uniform3f)(int loc, float a, float b, float c);
    void (*Uniform4f)(int loc, float a, float b, float c, float d);
    void (*Uniform1i)(int loc, int a);
    void (*Uniform2i)(int loc, int a, int b);
    void (*Uniform3i)(int loc, int a, int b, int c);
    void (*Uniform4i)(int loc, int a, int b, int c, int d);
    void (*EnableVertexAttribArray)(unsigned index);
    void (*DisableVertexAttribArray)(unsigned index);
    // Stores the pointer without copying the data; with no buffer bound, the array must stay alive
    // until the draw call has read it.
    void (*VertexAttribPointer)(unsigned index, int size, unsigned type, unsigned char normalized, int stride,
                                const void* pointer);
};
extern GlApi gl;

// "4.5 (Compatibility Profile) Mesa 22.3.6" -> 4, 5, desktop; "OpenGL ES 3.2
// Mesa" -> 3, 2, es. False when no version number is found.
bool gl_parse_version(const char* text, int* major, int* minor, bool* es);
// True when the extension list (names separated by blanks) holds the name
// as a whole word.
bool gl_has_extension(const char* extensions, const char* name);
// Whether a context of that version with those extensions provides the
// function, and under which name it is fetched (the name itself, or the core
// name of a function whose listed name is an extension's). Null: missing.
const char* gl_entry_point_source(const char* name, int major, int minor, bool es, const char* extensions);
