/*
 * Brings up the window toolkit in one fixed sequence, from environment and hooks through platform,
 * resources and fonts to the window system and widget classes; later calls return at once, and a
 * failed platform or window system start aborts.
 */
#include "headless.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/mathtab.h"
#include "platform/shell/shell.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace fuzz {

void start_headless_toolkit() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // The last argument, 1, replaces any value inherited from the caller's environment.
    setenv("KORVO_HEADLESS", "1", 1);
    // Settings and anything else a widget might save stay out of the home folder.
    setenv("XDG_CONFIG_HOME", "/tmp/korvo-fuzz-config", 1);
    shell_install_platform_hooks();
    window_system_install_hooks();
    if (!platform_init()) {
        std::fprintf(stderr, "fuzz: the headless shell did not start\n");
        std::abort();
    }
    resource_startup();
    ShellHooks& h = shell_hooks();
    // A hook left null is skipped rather than treated as a failed start.
    if (h.raster_tables_init)
        h.raster_tables_init();
    if (h.fonts_register)
        h.fonts_register();
    math_tables_init();
    if (!window_system_start()) {
        std::fprintf(stderr, "fuzz: the window system did not start\n");
        std::abort();
    }
    gui_register_widget_classes();
}

}  // namespace fuzz
