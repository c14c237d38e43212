#pragma once
// Installs the renderer into the shell's hooks: back-end start and shut-down,
// the raster tables, and the repaint of a window area.
void render_install_shell_hooks();
