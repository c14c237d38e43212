// Shared between the files of the host GL layer (host/gl_* only).
#pragma once

#include "host/gl_context.h"

enum HostGlKind { HOST_GL_NONE = 0, HOST_GL_SDL = 1, HOST_GL_EGL = 2 };

struct HostGlContext {
    HostGlKind kind = HOST_GL_NONE;
    HostWindow* window = nullptr;
    void* context = nullptr;  // SDL_GLContext or EGLContext
    void* surface = nullptr;  // EGL: the window's pbuffer
    int surface_width = 0, surface_height = 0;
};

// SDL ("host/gl_context_sdl.cpp").
bool sdl_gl_window_ok(HostWindow* window);  // an SDL window made with GL support
bool sdl_gl_create(HostGlContext* c, HostGlContext* share);
void sdl_gl_destroy(HostGlContext* c);
bool sdl_gl_make_current(HostGlContext* c);
bool sdl_gl_swap(HostGlContext* c);
bool sdl_gl_drawable_size(HostGlContext* c, int* w, int* h);
void* sdl_gl_proc_address(const char* name);
void sdl_gl_release_current();
void sdl_gl_plain_window_surfaces();

// EGL ("host/gl_context_egl.cpp").
bool egl_gl_start();
bool egl_gl_create(HostGlContext* c, HostGlContext* share);
void egl_gl_destroy(HostGlContext* c);
bool egl_gl_make_current(HostGlContext* c);
bool egl_gl_swap(HostGlContext* c);
void* egl_gl_proc_address(const char* name);
void egl_gl_release_current();

// The window's size in device pixels, at least 1 x 1.
void host_gl_window_size(HostWindow* window, int* w, int* h);
