// Fetching the GL functions and deciding which ones the context has.
#include "platform/render/gl/gl_api.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/error.h"
#include "host/gl_context.h"
#include "platform/render/gl/gl.h"

// Gathers the GL functions into one table of pointers and works out, from the context's version
// and extension strings, whether each function exists and under which name to fetch it. Each row
// of kEntries ties a GL name to a slot in this struct and to a requirement on the context.
// gl_load_entry_points reads the two strings, has gl_parse_version split the first, then asks
// gl_entry_point_source about each row before fetching an address. A GL context must be current by
// then, and the slots stay null until their row is loaded.
GlApi gl;

namespace {

// What a function needs of the context.
enum Need {
    NEED_GL11,      // every context
    NEED_GL13,      // desktop 1.3, any ES
    NEED_GL14,      // desktop 1.4, ES 2.0
    NEED_GL20,      // shaders: desktop 2.0, ES 2.0
    NEED_FBO,       // framebuffer objects: desktop 3.0 or ARB_framebuffer_object, ES 2.0; EXT_framebuffer_object
    NEED_FBO_MS,    // multisample renderbuffers: desktop 3.0 or ARB_fbo, ES 3.0; EXT_framebuffer_multisample
    NEED_BLIT_EXT,  // EXT_framebuffer_blit; the core name from desktop 3.0 or ARB_fbo, ES 3.0
};

// One row of the load table. The name is also the key find_entry searches by, so it has to be
// unique among the rows.
struct Entry {
    const char* name;
    // Address of the member of gl to fill, seen as void** so that one loop can store function
    // pointers of different signatures.
    void** slot;
    Need need;
    // Null when the function has a single name; gl_entry_point_source hands it out only for the
    // framebuffer needs.
    const char* alternative;  // the other name it may be fetched under
};

// Builds the name and the slot from one word: E(Enable, ...) gives "glEnable" and &gl.Enable. A
// member of GlApi must therefore be spelled like the GL function without its prefix. The blit row
// is written out by hand because its listed name ends in EXT and its member does not.
#define E(fn, need, alt) \
    { "gl" #fn, reinterpret_cast<void**>(&gl.fn), need, alt }
// Entries of the back end's list are fetched in this order; the first missing
// one ends loading.
const Entry kEntries[] = {
    E(Enable, NEED_GL11, nullptr),
    E(Disable, NEED_GL11, nullptr),
    E(BlendFunc, NEED_GL11, nullptr),
    E(Viewport, NEED_GL11, nullptr),
    E(Scissor, NEED_GL11, nullptr),
    E(ClearColor, NEED_GL11, nullptr),
    E(Clear, NEED_GL11, nullptr),
    E(ClearStencil, NEED_GL11, nullptr),
    E(ColorMask, NEED_GL11, nullptr),
    E(StencilFunc, NEED_GL11, nullptr),
    E(StencilOp, NEED_GL11, nullptr),
    E(StencilMask, NEED_GL11, nullptr),
    E(GenTextures, NEED_GL11, nullptr),
    E(DeleteTextures, NEED_GL11, nullptr),
    E(BindTexture, NEED_GL11, nullptr),
    E(TexParameteri, NEED_GL11, nullptr),
    E(TexImage2D, NEED_GL11, nullptr),
    E(TexSubImage2D, NEED_GL11, nullptr),
    E(PixelStorei, NEED_GL11, nullptr),
    E(DrawArrays, NEED_GL11, nullptr),
    E(DrawElements, NEED_GL11, nullptr),
    E(LineWidth, NEED_GL11, nullptr),
    E(Flush, NEED_GL11, nullptr),
    E(Finish, NEED_GL11, nullptr),
    E(ReadPixels, NEED_GL11, nullptr),
    E(GetString, NEED_GL11, nullptr),
    E(GetIntegerv, NEED_GL11, nullptr),
    E(GetError, NEED_GL11, nullptr),

    E(GenFramebuffers, NEED_FBO, "glGenFramebuffersEXT"),
    E(DeleteFramebuffers, NEED_FBO, "glDeleteFramebuffersEXT"),
    E(BindFramebuffer, NEED_FBO, "glBindFramebufferEXT"),
    E(GenRenderbuffers, NEED_FBO, "glGenRenderbuffersEXT"),
    E(DeleteRenderbuffers, NEED_FBO, "glDeleteRenderbuffersEXT"),
    E(BindRenderbuffer, NEED_FBO, "glBindRenderbufferEXT"),
    E(RenderbufferStorage, NEED_FBO, "glRenderbufferStorageEXT"),
    E(RenderbufferStorageMultisample, NEED_FBO_MS, "glRenderbufferStorageMultisampleEXT"),
    E(FramebufferTexture2D, NEED_FBO, "glFramebufferTexture2DEXT"),
    E(FramebufferRenderbuffer, NEED_FBO, "glFramebufferRenderbufferEXT"),
    E(CheckFramebufferStatus, NEED_FBO, "glCheckFramebufferStatusEXT"),
    E(CreateShader, NEED_GL20, nullptr),
    E(ShaderSource, NEED_GL20, nullptr),
    E(CompileShader, NEED_GL20, nullptr),
    E(GetShaderiv, NEED_GL20, nullptr),
    E(DeleteShader, NEED_GL20, nullptr),
    E(CreateProgram, NEED_GL20, nullptr),
    E(AttachShader, NEED_GL20, nullptr),
    E(LinkProgram, NEED_GL20, nullptr),
    E(GetProgramiv, NEED_GL20, nullptr),
    E(UseProgram, NEED_GL20, nullptr),
    E(GetAttribLocation, NEED_GL20, nullptr),
    E(GetUniformLocation, NEED_GL20, nullptr),
    E(Uniform1fv, NEED_GL20, nullptr),
    E(Uniform2fv, NEED_GL20, nullptr),
    E(Uniform3fv, NEED_GL20, nullptr),
    E(Uniform4fv, NEED_GL20, nullptr),
    E(Uniform1iv, NEED_GL20, nullptr),
    E(Uniform2iv, NEED_GL20, nullptr),
    E(Uniform3iv, NEED_GL20, nullptr),
    E(Uniform4iv, NEED_GL20, nullptr),
    E(UniformMatrix4fv, NEED_GL20, nullptr),
    E(DeleteProgram, NEED_GL20, nullptr),
    {"glBlitFramebufferEXT", reinterpret_cast<void**>(&gl.BlitFramebuffer), NEED_BLIT_EXT, "glBlitFramebuffer"},
    E(ActiveTexture, NEED_GL13, nullptr),
    E(BlendFuncSeparate, NEED_GL14, nullptr),
    E(GetShaderInfoLog, NEED_GL20, nullptr),
    E(GetShaderSource, NEED_GL20, nullptr),
    E(GetProgramInfoLog, NEED_GL20, nullptr),
    E(ValidateProgram, NEED_GL20, nullptr),
    E(Uniform1f, NEED_GL20, nullptr),
    E(Uniform2f, NEED_GL20, nullptr),
    E(Uniform3f, NEED_GL20, nullptr),
    E(Uniform4f, NEED_GL20, nullptr),
    E(Uniform1i, NEED_GL20, nullptr),
    E(Uniform2i, NEED_GL20, nullptr),
    E(Uniform3i, NEED_GL20, nullptr),
    E(Uniform4i, NEED_GL20, nullptr),
    E(EnableVertexAttribArray, NEED_GL20, nullptr),
    E(DisableVertexAttribArray, NEED_GL20, nullptr),
    E(VertexAttribPointer, NEED_GL20, nullptr),
};
#undef E

// Set once the whole table has been filled; later calls of gl_load_entry_points then return at
// once, whichever context is current.
bool g_loaded = false;

bool at_least(int major, int minor, int want_major, int want_minor) {
    return major > want_major || (major == want_major && minor >= want_minor);
}

const Entry* find_entry(const char* name) {
    for (const Entry& e : kEntries)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

}  // namespace

// The output pointers may be null, and they are written only after every check has passed, so a
// failure leaves the caller's values untouched.
bool gl_parse_version(const char* text, int* major, int* minor, bool* es) {
    if (!text)
        return false;
    // Compares nine characters only, so a longer prefix such as "OpenGL ES-CM 1.1" counts as ES
    // too.
    bool is_es = std::strncmp(text, "OpenGL ES", 9) == 0;
    const char* p = text;
    // Skips any leading words up to the first digit. The cast matters because isdigit is undefined
    // for negative char values.
    while (*p && !std::isdigit((unsigned char)*p))
        p++;
    if (!*p)
        return false;
    char* end = nullptr;
    long ma = std::strtol(p, &end, 10);
    // A dot with a digit right after it is required, so "4" or "4." is refused. For "4.5
    // (Compatibility Profile)" end stops at the dot and the minor is read from the 5, up to the
    // blank.
    if (!end || *end != '.' || !std::isdigit((unsigned char)end[1]))
        return false;
    long mi = std::strtol(end + 1, nullptr, 10);
    if (ma < 1 || ma > 99 || mi < 0 || mi > 99)
        return false;
    if (major)
        *major = (int)ma;
    if (minor)
        *minor = (int)mi;
    if (es)
        *es = is_es;
    return true;
}

// A null list counts as holding nothing. The empty name must be refused here: strstr would match
// it everywhere and the search loop would advance by zero.
bool gl_has_extension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name)
        return false;
    size_t n = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += n) {
        // The first test keeps p[-1] from reading before the start of the list.
        bool starts = p == extensions || p[-1] == ' ';
        // A hit inside a longer word is passed over and the search goes on: "GL_EXT_texture" does
        // not match in "GL_EXT_texture3D", but a later separate entry still does.
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

// Fetches nothing and touches no GL state, so it can be asked about any version and extension
// list. A name that is not in kEntries gives null, like a function the context lacks.
const char* gl_entry_point_source(const char* name, int major, int minor, bool es, const char* ext) {
    const Entry* e = name ? find_entry(name) : nullptr;
    if (!e)
        return nullptr;
    // True where the framebuffer functions, multisampling and blitting included, all go by their
    // core names. The ARB extension counts on desktop only, where it brings in the same unsuffixed
    // names.
    bool core30 = es ? at_least(major, minor, 3, 0)
                     : (at_least(major, minor, 3, 0) || gl_has_extension(ext, "GL_ARB_framebuffer_object"));
    switch (e->need) {
        case NEED_GL11: return e->name;
        case NEED_GL13: return es || at_least(major, minor, 1, 3) ? e->name : nullptr;
        case NEED_GL14:
        case NEED_GL20:
            if (es)
                return at_least(major, minor, 2, 0) ? e->name : nullptr;
            // Desktop needs 1.4 or 2.0 depending on the entry: a 1.5 context gets
            // glBlendFuncSeparate but null for glCreateShader.
            return at_least(major, minor, e->need == NEED_GL14 ? 1 : 2, e->need == NEED_GL14 ? 4 : 0) ? e->name
                                                                                                      : nullptr;
        case NEED_FBO:
            // ES has plain framebuffer objects from 2.0, earlier than the 3.0 that core30 asks
            // for, hence the separate test.
            if (es ? at_least(major, minor, 2, 0) : core30)
                return e->name;
            // The EXT function is the fallback on older desktop contexts; 2.1 with only this
            // extension yields "glGenFramebuffersEXT".
            return !es && gl_has_extension(ext, "GL_EXT_framebuffer_object") ? e->alternative : nullptr;
        case NEED_FBO_MS:
            if (core30)
                return e->name;
            return !es && gl_has_extension(ext, "GL_EXT_framebuffer_multisample") ? e->alternative : nullptr;
        case NEED_BLIT_EXT:
            // The roles are swapped for this entry: its own name is the extension's and the
            // alternative is the core one. The extension is preferred when listed, even on a 3.0
            // context.
            if (!es && gl_has_extension(ext, "GL_EXT_framebuffer_blit"))
                return e->name;
            return core30 ? e->alternative : nullptr;
    }
    // Every case above returns, so this is reached only by a need value outside the enum.
    return nullptr;
}

// All or nothing: one missing function fails the load, so the strictest rows set the minimum. That
// is ES 3.0, or desktop 2.0 with either the ARB framebuffer extension or the three EXT ones.
bool gl_load_entry_points() {
    if (g_loaded)
        return true;
    // The version and extension strings come first: they decide what exists.
    auto get_string = reinterpret_cast<const unsigned char* (*)(unsigned)>(host_gl_proc_address("glGetString"));
    // Fetched into a local first, since gl.GetString is filled only later by its own row in the
    // loop.
    if (!get_string) {
        set_last_error("GL entry point missing: glGetString");
        debug_print("%s\n", "GL entry point missing: glGetString");
        return false;
    }
    const char* version = reinterpret_cast<const char*>(get_string(glv::kVersion));
    const char* ext = reinterpret_cast<const char*>(get_string(glv::kExtensions));
    int major = 0, minor = 0;
    bool es = false;
    // A null version string, which glGetString returns when no context is current, ends here as
    // well.
    if (!gl_parse_version(version, &major, &minor, &es)) {
        set_last_error("No usable GL version string");
        debug_print("GL: no usable version string (%s)\n", version ? version : "none");
        return false;
    }
    for (const Entry& e : kEntries) {
        const char* source = gl_entry_point_source(e.name, major, minor, es, ext);
        void* p = source ? host_gl_proc_address(source) : nullptr;
        // Covers both failures: the context does not provide the function, or the host found no
        // address for it. Slots of earlier rows stay filled.
        if (!p) {
            set_last_error("GL entry point missing: %s", e.name);
            debug_print("GL entry point missing: %s (GL %d.%d)\n", e.name, major, minor);
            return false;
        }
        *e.slot = p;
    }
    // Reached only after the last row, so after a failure the next call starts over and fetches
    // every row again.
    g_loaded = true;
    return true;
}
