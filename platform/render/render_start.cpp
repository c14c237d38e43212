// Connects the renderer to the platform shell's start-up and repaint hooks.
#include "platform/render/render_start.h"

#include "platform/colour.h"
#include "platform/render/gl/gl.h"
#include "platform/render/soft/soft.h"
#include "platform/shell/shell.h"

namespace {

bool start(int backend, float dpi) {
    // The OpenGL back end is chosen by the shell once it exists; every other
    // choice draws through the software device.
    (void)backend;
    return d3d9_init(dpi);
}

void present_area(NATIVEWINDOW* window, int x, int y, int w, int h) {
    if (g_render_backend.present_window == nullptr || window == nullptr)
        return;
    d3d9_present_rect(window, x, y, w, h);
}

}  // namespace

void render_install_shell_hooks() {
    ShellHooks& h = shell_hooks();
    h.render_init = start;
    h.render_shutdown = d3d9_shutdown;
    h.raster_tables_init = raster_tables_init;
    h.render_present_window = present_area;
    gl_install_shell_hooks();
}
