// The control kinds built so far, handed to the runtime's class-init
// registry (DeviceRuntime::Start runs the inits in the registry's order).

#include "controls/breakpoint.h"
#include "controls/canvas.h"
#include "controls/container.h"
#include "controls/custombutton.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "controls/leds.h"
#include "controls/pads.h"
#include "controls/physics.h"
#include "controls/switches.h"
#include "runtime/script_libraries.h"

namespace {

struct KindInit {
    const char* name;
    KindClassInit init;
};

void run_fader(DeviceRuntime*) { fader_class_init(); }
void run_container(DeviceRuntime*) { container_class_init(); }
void run_pads(DeviceRuntime*) { pads_class_init(); }
void run_switches(DeviceRuntime*) { switches_class_init(); }
void run_leds(DeviceRuntime*) { leds_class_init(); }
void run_tab(DeviceRuntime*) { tab_class_init(); }
void run_custombutton(DeviceRuntime*) { custombutton_class_init(); }
void run_breakpoint(DeviceRuntime*) { breakpoint_class_init(); }
void run_canvas(DeviceRuntime*) { canvas_class_init(); }

const KindInit kKinds[] = {
    {"Fader", run_fader},
    {"Pads", run_pads},
    {"Switches", run_switches},
    {"Leds", run_leds},
    {"Container", run_container},
    {"Tab", run_tab},
    {"CustomButton", run_custombutton},
    {"Breakpoint", run_breakpoint},
    {"Canvas", run_canvas},
};

}  // namespace

void controls_install() {
    physics_init_tables();
    for (const KindInit& k : kKinds)
        runtime_set_kind_init(k.name, k.init);
    runtime_set_kind_library(canvas_register_library);
}

void controls_uninstall() {
    for (const KindInit& k : kKinds)
        runtime_set_kind_init(k.name, nullptr);
    runtime_set_kind_library(nullptr);
}
