// The control kinds built so far, handed to the runtime's class-init
// registry (DeviceRuntime::Start runs the inits in the registry's order).

#include "controls/container.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "controls/knob.h"
#include "controls/multiball.h"
#include "controls/multislider.h"
#include "controls/physics.h"
#include "controls/range.h"
#include "controls/ringarea.h"

namespace {

struct KindInit {
    const char* name;
    KindClassInit init;
};

void run_fader(DeviceRuntime*) { fader_class_init(); }
void run_container(DeviceRuntime*) { container_class_init(); }
void run_tab(DeviceRuntime*) { tab_class_init(); }
void run_knob(DeviceRuntime*) { knob_class_init(); }
void run_range(DeviceRuntime*) { range_class_init(); }
void run_multiball(DeviceRuntime*) { multiball_class_init(); }
void run_ringarea(DeviceRuntime*) { ringarea_class_init(); }
void run_multislider(DeviceRuntime*) { multislider_class_init(); }

const KindInit kKinds[] = {
    {"Fader", run_fader},
    {"Multiball", run_multiball},
    {"MultiSlider", run_multislider},
    {"RingArea", run_ringarea},
    {"Container", run_container},
    {"Tab", run_tab},
    {"Knob", run_knob},
    {"Range", run_range},
};

}  // namespace

void controls_install() {
    physics_init_tables();
    for (const KindInit& k : kKinds)
        runtime_set_kind_init(k.name, k.init);
}

void controls_uninstall() {
    for (const KindInit& k : kKinds)
        runtime_set_kind_init(k.name, nullptr);
}
