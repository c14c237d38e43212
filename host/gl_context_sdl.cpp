// GL contexts on SDL windows (a desktop display). Windows must have been
// made with SDL_WINDOW_OPENGL (host_gl_sdl_window_flags); others go the EGL
// way.
#include <SDL.h>

#include "host/error.h"
#include "host/gl_internal.h"
#include "host/native.h"
#include "host/native_internal.h"

namespace {
SDL_Window* sdl_window(HostWindow* w) { return w ? static_cast<SDL_Window*>(w->native) : nullptr; }
}  // namespace

uint32_t host_gl_sdl_window_flags() {
    if (!host_gl_windows_wanted())
        return 0;
    // The X visual is chosen when the window is made: ask for the stencil
    // bits the masks need before that.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return SDL_WINDOW_OPENGL;
}

bool sdl_gl_window_ok(HostWindow* window) {
    if (host_native_backend() != HOST_BACKEND_SDL || !host_window_is_live(window))
        return false;
    SDL_Window* w = sdl_window(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) != 0;
}

bool sdl_gl_create(HostGlContext* c, HostGlContext* share) {
    SDL_Window* w = sdl_window(c->window);
    if (!w)
        return false;
    if (share) {
        if (SDL_GL_MakeCurrent(sdl_window(share->window), static_cast<SDL_GLContext>(share->context)) != 0) {
            host_report_error("Unable to make the shared GL context current: %s", SDL_GetError());
            return false;
        }
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    } else {
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        host_report_error("Unable to create a GL context: %s", SDL_GetError());
        return false;
    }
    c->context = ctx;
    SDL_GL_SetSwapInterval(0);  // presents are paced by the main loop
    return true;
}

void sdl_gl_destroy(HostGlContext* c) {
    if (c->context)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(c->context));
    c->context = nullptr;
}

bool sdl_gl_make_current(HostGlContext* c) {
    SDL_Window* w = sdl_window(c->window);
    return w && SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(c->context)) == 0;
}

bool sdl_gl_swap(HostGlContext* c) {
    SDL_Window* w = sdl_window(c->window);
    if (!w)
        return false;
    SDL_GL_SwapWindow(w);
    return true;
}

bool sdl_gl_drawable_size(HostGlContext* c, int* w, int* h) {
    SDL_Window* win = sdl_window(c->window);
    if (!win)
        return false;
    SDL_GL_GetDrawableSize(win, w, h);
    return true;
}

void* sdl_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

void sdl_gl_release_current() { SDL_GL_MakeCurrent(nullptr, nullptr); }

void sdl_gl_plain_window_surfaces() {
    // An SDL window made without GL support shows our EGL picture through its
    // window surface. SDL would back that surface with a GL renderer of its own
    // on a local display, whose GLX context collides with ours in this thread:
    // keep the surface a plain shared-memory image instead.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}
