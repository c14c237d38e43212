// OpenGL contexts for the native windows of host/native.h.
//
// Two ways to a context, chosen once by the first context made (all later
// ones share its textures and programs, so they must be of the same kind):
//   - SDL: a real GL context on an SDL window that was made with GL support
//     (see host_gl_sdl_window_flags); presents by swapping buffers.
//   - EGL: a desktop GL context on Mesa's surfaceless platform with one
//     pbuffer per native window (headless, or SDL windows made without GL
//     support); presents by reading the pbuffer back and handing the image to
//     host_window_present, so headless tests see the picture.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

struct HostWindow;
struct HostGlContext;  // opaque

// True when a GL context can be made at all (EGL starts, or an SDL display is
// up). The first call decides; the answer is kept.
bool host_gl_available();

// A context for the window with an 8-bit stencil buffer, sharing objects
// with the first live context (or becoming the first). The new context is
// current on return. Null on failure (last-error text set).
HostGlContext* host_gl_context_create(HostWindow* window);
// Destroys the context; the window itself is left alone. When it was the
// context that others share with, the next live one takes that role.
void host_gl_context_destroy(HostGlContext* context);
// Makes the context current on its window. Under EGL the window's pbuffer
// follows the window's size (made again when the size changed).
bool host_gl_make_current(HostGlContext* context);
// The context current now, or null.
HostGlContext* host_gl_current();
// Any live context made current (for work that needs some context, such as
// freeing textures). False when none is left.
bool host_gl_make_any_current();
// Size of the context's drawable in device pixels.
bool host_gl_drawable_size(HostGlContext* context, int* width, int* height);
// Shows what was drawn: swap under SDL, read-back and present under EGL.
bool host_gl_swap(HostGlContext* context);
// Address of a GL function by name. Mesa answers for any "gl" name, so the
// caller decides presence from the version and extension strings.
void* host_gl_proc_address(const char* name);
// Number of live contexts.
int host_gl_context_count();

// For the SDL native back end: window flags (SDL_WINDOW_OPENGL and the GL
// attributes set beforehand) that a new SDL window needs to carry a GL
// context, or 0 while no GL windows are wanted. The SDL window creation ORs
// this into its flags.
uint32_t host_gl_sdl_window_flags();
// Set by the OpenGL back end when it is installed.
void host_gl_set_windows_wanted(bool wanted);
bool host_gl_windows_wanted();
