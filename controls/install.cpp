// The control kinds built so far, handed to the runtime's class-init
// registry (DeviceRuntime::Start runs the inits in the registry's order).

#include "controls/breakpoint.h"
#include "controls/canvas.h"
#include "controls/container.h"
#include "controls/custombutton.h"
#include "controls/fader.h"
#include "controls/gesture.h"
#include "controls/image.h"
#include "controls/kind.h"
#include "controls/knob.h"
#include "controls/korvo_menu.h"
#include "controls/leds.h"
#include "controls/monitor.h"
#include "controls/multiball.h"
#include "controls/multislider.h"
#include "controls/pads.h"
#include "controls/physics.h"
#include "controls/range.h"
#include "controls/ringarea.h"
#include "controls/signal_scope.h"
#include "controls/step_sequencer.h"
#include "controls/surface_lcd.h"
#include "controls/switches.h"
#include "controls/text.h"
#include "runtime/script_libraries.h"

namespace {

// Pairs kind names with their class-init functions and hands them to the runtime, together with
// the canvas library hook. Installing fills the physics tables and then registers each pair;
// uninstalling walks the same table and puts null in place of each function. Registration runs no
// class init by itself, so installing has to come before the runtime starts.
struct KindInit {
    const char* name;
    KindClassInit init;
};

// Adapts a class init without parameters to the registry's signature, which passes the runtime.
// The function is a template argument, so each kind gets its own plain function pointer and needs
// no stored state.
template <void (*ClassInit)()>
void run(DeviceRuntime*) {
    ClassInit();
}

// Both install and uninstall read this table, so a kind added here is registered and cleared
// without further code.
const KindInit kKinds[] = {
    {"Fader", run<fader_class_init>},
    {"Knob", run<knob_class_init>},
    {"Multiball", run<multiball_class_init>},
    {"RingArea", run<ringarea_class_init>},
    {"MultiSlider", run<multislider_class_init>},
    {"Range", run<range_class_init>},
    {"SignalScope", run<signalscope_class_init>},
    {"Pads", run<pads_class_init>},
    {"Switches", run<switches_class_init>},
    {"Leds", run<leds_class_init>},
    {"CustomButton", run<custombutton_class_init>},
    {"Container", run<container_class_init>},
    {"Tab", run<tab_class_init>},
    {"SurfaceLCD", run<mackiedisplay_class_init>},
    {"Image", run<image_class_init>},
    {"Monitor", run<monitor_class_init>},
    {"Text", run<text_class_init>},
    {"Gesture", run<gesture_class_init>},
    {"KorvoMenu", run<korvomenu_class_init>},
    {"StepSwitch", run<stepswitch_class_init>},
    {"StepSlider", run<stepslider_class_init>},
    {"StepNote", run<stepnote_class_init>},
    {"Breakpoint", run<breakpoint_class_init>},
    {"Canvas", run<canvas_class_init>},
};

}  // namespace

void controls_install() {
    // Done before any kind is registered, so the tables are ready by the time a class init can
    // run.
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
