// The control kinds built so far, handed to the runtime's class-init
// registry (DeviceRuntime::Start runs the inits in the registry's order).

#include "controls/container.h"
#include "controls/fader.h"
#include "controls/kind.h"
#include "controls/physics.h"
#include "controls/step_sequencer.h"

namespace {

struct KindInit {
    const char* name;
    KindClassInit init;
};

void run_fader(DeviceRuntime*) { fader_class_init(); }
void run_container(DeviceRuntime*) { container_class_init(); }
void run_tab(DeviceRuntime*) { tab_class_init(); }
void run_stepswitch(DeviceRuntime*) { stepswitch_class_init(); }
void run_stepslider(DeviceRuntime*) { stepslider_class_init(); }
void run_stepnote(DeviceRuntime*) { stepnote_class_init(); }

const KindInit kKinds[] = {
    {"Fader", run_fader},
    {"Container", run_container},
    {"Tab", run_tab},
    {"StepSwitch", run_stepswitch},
    {"StepSlider", run_stepslider},
    {"StepNote", run_stepnote},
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
