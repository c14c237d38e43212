// Connects the OpenGL back end to the platform shell's start-up, context and
// repaint hooks; every other choice keeps the default back end.
#include "foundation/error.h"
#include "host/gl_context.h"
#include "platform/render/gl/gl.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/native_window.h"
#include "platform/shell/shell.h"

namespace {

bool start(int backend, float dpi) {
    if (backend == RENDER_BACKEND_OPENGL) {
        if (host_gl_available()) {
            // Installed with the DPI factor, so that the picture fills the window
            // at a DPI scale of 2 as it does at 1.
            return gl_init(dpi, false);
        }
        debug_print("OpenGL cannot start here (%s); using the default renderer\n",
                    last_error() ? last_error() : "unknown");
        render_set_backend(RENDER_BACKEND_DIRECT3D);
    }
    return d3d9_init(dpi);
}

void shutdown() {
    if (render_backend() == RENDER_BACKEND_OPENGL)
        gl_shutdown();
    else
        d3d9_shutdown();
}

void present_area(NATIVEWINDOW* window, int x, int y, int w, int h) {
    if (!window || !g_render_backend.present_window)
        return;
    if (render_backend() == RENDER_BACKEND_OPENGL)
        gl_swap_window(window, x, y, w, h);
    else
        d3d9_present_rect(window, x, y, w, h);
}

}  // namespace

void gl_install_shell_hooks() {
    ShellHooks& h = shell_hooks();
    h.render_init = start;
    h.render_shutdown = shutdown;
    h.render_present_window = present_area;
    h.gl_context_create = gl_context_create;
    h.gl_context_destroy = gl_context_destroy;
    h.gl_make_current = gl_make_current;
}
