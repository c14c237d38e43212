// GL contexts without a display: Mesa's surfaceless EGL platform (llvmpipe)
// with one pbuffer per native window. A present reads the pbuffer back and
// hands the picture to the native window, so headless windows (and SDL
// windows made without GL support) show what GL drew.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

#include "host/error.h"
#include "host/gl_internal.h"
#include "host/native.h"

namespace {

// The few GL values the read-back needs.
constexpr unsigned kGlBgra = 0x80E1;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlPackAlignment = 0x0D05;
constexpr unsigned kGlFramebuffer = 0x8D40;
constexpr unsigned kGlNoError = 0;

using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using PixelStoreiFn = void (*)(unsigned, int);
using BindFramebufferFn = void (*)(unsigned, unsigned);
using GetErrorFn = unsigned (*)();

// One display and one config serve every context made here, so a pbuffer built from config matches
// each of them. When tried is set and ok is not, the start has failed for good. The function
// pointers stay null until a first context has been made current.
struct Egl {
    bool tried = false;
    bool ok = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    ReadPixelsFn read_pixels = nullptr;
    PixelStoreiFn pixel_store = nullptr;
    BindFramebufferFn bind_framebuffer = nullptr;
    GetErrorFn get_error = nullptr;
    // Pixel buffer kept between presents, so a window of unchanged size needs no new allocation
    // per frame.
    std::vector<uint32_t> rows;
};
Egl E;

// Prefers the surfaceless platform and falls back to the first EGL device. Both branches depend on
// the client extension string, which is queried without a display and comes back null where EGL
// has no client extensions; that case ends in EGL_NO_DISPLAY.
EGLDisplay open_display() {
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!get_platform_display || !client)
        return EGL_NO_DISPLAY;
    if (std::strstr(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY)
            return d;
    }
    if (std::strstr(client, "EGL_EXT_platform_device")) {
        auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT dev = nullptr;
        EGLint n = 0;
        // A successful query may still report zero devices, so n is tested before dev is used.
        if (query_devices && query_devices(1, &dev, &n) && n > 0)
            return get_platform_display(EGL_PLATFORM_DEVICE_EXT, dev, nullptr);
    }
    return EGL_NO_DISPLAY;
}

// The sizes asked for are minimums, and EGL's own sorting decides which match comes first. Needs
// an initialized display.
bool choose_config() {
    const EGLint with_stencil[] = {EGL_SURFACE_TYPE,
                                   EGL_PBUFFER_BIT,
                                   EGL_RED_SIZE,
                                   8,
                                   EGL_GREEN_SIZE,
                                   8,
                                   EGL_BLUE_SIZE,
                                   8,
                                   EGL_ALPHA_SIZE,
                                   8,
                                   EGL_STENCIL_SIZE,
                                   8,
                                   EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_BIT,
                                   EGL_NONE};
    EGLint n = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count has to be checked too.
    if (eglChooseConfig(E.display, with_stencil, &E.config, 1, &n) && n > 0)
        return true;
    host_report_error("EGL offers no RGBA8 pbuffer configuration with a stencil buffer");
    return false;
}

// Writes to the context only on success, so after a failure the recorded size still describes the
// old surface and the next egl_gl_make_current tries again.
bool make_surface(HostGlContext* c, int w, int h) {
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface s = eglCreatePbufferSurface(E.display, E.config, attrs);
    if (s == EGL_NO_SURFACE) {
        host_report_error("Unable to create a %d x %d pbuffer (EGL error 0x%x)", w, h, (unsigned)eglGetError());
        return false;
    }
    c->surface = s;
    c->surface_width = w;
    c->surface_height = h;
    return true;
}

}  // namespace

bool egl_gl_start() {
    if (E.tried)
        return E.ok;
    // Set before the first step that can fail: later calls then return the kept answer instead of
    // starting EGL and reporting the error again.
    E.tried = true;
    E.display = open_display();
    EGLint major = 0, minor = 0;
    if (E.display == EGL_NO_DISPLAY || !eglInitialize(E.display, &major, &minor)) {
        host_report_error("EGL cannot start without a display");
        E.display = EGL_NO_DISPLAY;
        return false;
    }
    // EGL's default API is OpenGL ES, so desktop GL must be bound before any context is created.
    // On failure the display is terminated and reset, which also makes egl_gl_release_current do
    // nothing.
    if (!eglBindAPI(EGL_OPENGL_API) || !choose_config()) {
        eglTerminate(E.display);
        E.display = EGL_NO_DISPLAY;
        return false;
    }
    E.ok = true;
    return true;
}

// Builds the context first, then its pbuffer, then makes both current. A null share starts a new
// group of shared objects. If a later step fails, the earlier ones are undone and both handles are
// null again, so egl_gl_destroy on the same object does nothing.
bool egl_gl_create(HostGlContext* c, HostGlContext* share) {
    if (!egl_gl_start())
        return false;
    int w, h;
    host_gl_window_size(c->window, &w, &h);
    EGLContext shared = share ? static_cast<EGLContext>(share->context) : EGL_NO_CONTEXT;
    EGLContext ctx = eglCreateContext(E.display, E.config, shared, nullptr);
    if (ctx == EGL_NO_CONTEXT) {
        host_report_error("Unable to create a GL context (EGL error 0x%x)", (unsigned)eglGetError());
        return false;
    }
    c->context = ctx;
    if (!make_surface(c, w, h) || !eglMakeCurrent(E.display, c->surface, c->surface, ctx)) {
        if (c->surface)
            eglDestroySurface(E.display, c->surface);
        eglDestroyContext(E.display, ctx);
        c->surface = c->context = nullptr;
        return false;
    }
    // Looked up once, after a context is current, and reused for all later contexts. read_pixels
    // doubles as the sign that the lookup was done.
    if (!E.read_pixels) {
        E.read_pixels = reinterpret_cast<ReadPixelsFn>(eglGetProcAddress("glReadPixels"));
        E.pixel_store = reinterpret_cast<PixelStoreiFn>(eglGetProcAddress("glPixelStorei"));
        E.bind_framebuffer = reinterpret_cast<BindFramebufferFn>(eglGetProcAddress("glBindFramebuffer"));
        E.get_error = reinterpret_cast<GetErrorFn>(eglGetProcAddress("glGetError"));
    }
    return true;
}

// Clearing both handles makes a second call harmless. EGL itself puts off the real destruction of
// a surface or context that is still current until it is released.
void egl_gl_destroy(HostGlContext* c) {
    if (c->surface)
        eglDestroySurface(E.display, static_cast<EGLSurface>(c->surface));
    if (c->context)
        eglDestroyContext(E.display, static_cast<EGLContext>(c->context));
    c->surface = c->context = nullptr;
}

// Compares the window's present size with the size recorded for the pbuffer, so a resize takes
// effect here and not in egl_gl_swap. What was drawn into the old pbuffer is not copied to the new
// one.
bool egl_gl_make_current(HostGlContext* c) {
    int w, h;
    host_gl_window_size(c->window, &w, &h);
    if (w != c->surface_width || h != c->surface_height) {
        // The window changed size: a pbuffer cannot grow, so make a new one.
        EGLSurface old = static_cast<EGLSurface>(c->surface);
        c->surface = nullptr;
        if (!make_surface(c, w, h)) {
            c->surface = old;
            return false;
        }
        // Releases the old surface first, so that destroying it takes effect at once instead of
        // being deferred while it is current.
        eglMakeCurrent(E.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (old)
            eglDestroySurface(E.display, old);
    }
    EGLSurface s = static_cast<EGLSurface>(c->surface);
    return eglMakeCurrent(E.display, s, s, static_cast<EGLContext>(c->context)) == EGL_TRUE;
}

// Reads from whichever context is current, so c must have been made current beforehand. The
// picture has the pbuffer's recorded size, even if the window has been resized since.
bool egl_gl_swap(HostGlContext* c) {
    if (!E.read_pixels || !c->surface)
        return false;
    int w = c->surface_width, h = c->surface_height;
    std::vector<uint32_t>& px = E.rows;
    px.assign((size_t)w * (size_t)h, 0);
    // Drawing may have left another framebuffer bound; 0 is the pbuffer itself. The binding is not
    // put back afterwards.
    if (E.bind_framebuffer)
        E.bind_framebuffer(kGlFramebuffer, 0);
    if (E.pixel_store)
        E.pixel_store(kGlPackAlignment, 4);
    // BGRA bytes are the 0xAARRGGBB words of a little-endian machine.
    E.read_pixels(0, 0, w, h, kGlBgra, kGlUnsignedByte, px.data());
    if (E.get_error && E.get_error() != kGlNoError)
        return false;
    // GL rows run bottom to top.
    for (int y = 0; y < h / 2; y++) {
        // Swaps row y with its mirror row in place. With h = 5, rows 0 and 4 then 1 and 3 trade
        // places, and row 2 stays where it is.
        uint32_t* a = px.data() + (size_t)y * w;
        uint32_t* b = px.data() + (size_t)(h - 1 - y) * w;
        for (int x = 0; x < w; x++)
            std::swap(a[x], b[x]);
    }
    return host_window_present(c->window, px.data(), w, h, w, nullptr, 0);
}

// Starts EGL when needed, so a lookup can come before the first context.
void* egl_gl_proc_address(const char* name) {
    if (!egl_gl_start())
        return nullptr;
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void egl_gl_release_current() {
    if (E.display != EGL_NO_DISPLAY)
        eglMakeCurrent(E.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
