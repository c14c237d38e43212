// The control kinds built so far, handed to the runtime's class-init
// registry (DeviceRuntime::Start runs the inits in the registry's order).

#include "controls/container.h"
#include "controls/fader.h"
#include "controls/gesture.h"
#include "controls/image.h"
#include "controls/kind.h"
#include "controls/korvo_menu.h"
#include "controls/monitor.h"
#include "controls/physics.h"
#include "controls/signal_scope.h"
#include "controls/surface_lcd.h"
#include "controls/text.h"

namespace {

struct KindInit {
    const char* name;
    KindClassInit init;
};

void run_fader(DeviceRuntime*) { fader_class_init(); }
void run_signal_scope(DeviceRuntime*) { signalscope_class_init(); }
void run_container(DeviceRuntime*) { container_class_init(); }
void run_tab(DeviceRuntime*) { tab_class_init(); }
void run_surface_lcd(DeviceRuntime*) { mackiedisplay_class_init(); }
void run_image(DeviceRuntime*) { image_class_init(); }
void run_monitor(DeviceRuntime*) { monitor_class_init(); }
void run_text(DeviceRuntime*) { text_class_init(); }
void run_gesture(DeviceRuntime*) { gesture_class_init(); }
void run_korvo_menu(DeviceRuntime*) { korvomenu_class_init(); }

const KindInit kKinds[] = {
    {"Fader", run_fader},
    {"SignalScope", run_signal_scope},
    {"Container", run_container},
    {"Tab", run_tab},
    {"SurfaceLCD", run_surface_lcd},
    {"Image", run_image},
    {"Monitor", run_monitor},
    {"Text", run_text},
    {"Gesture", run_gesture},
    {"KorvoMenu", run_korvo_menu},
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
