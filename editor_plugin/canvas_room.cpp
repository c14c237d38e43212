// The box that tells how many canvases wait for room.
#include "editor_plugin/canvas_room.h"

#include "editor/document.h"
#include "editor_plugin/plugin_context.h"
#include "foundation/string.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// Told for the project open now.
bool g_told = false;

}  // namespace

void canvas_room_forget() { g_told = false; }

// Also false without a runtime, which lets canvas_room_notice use the runtime pointer once this
// has returned true.
bool canvas_room_pending() {
    DeviceRuntime* rt = plugin_runtime();
    return !g_told && rt && rt->pixels.waiting > 0;
}

void canvas_room_notice() {
    DeviceRuntime* rt = plugin_runtime();
    // Another modal window only postpones the notice: g_told stays false, so a later call tries
    // again.
    if (!canvas_room_pending() || window_get_modal())
        return;
    // Set before the box opens, so a call made while it is up finds nothing pending.
    g_told = true;
    const int n = rt->pixels.waiting;
    dstring message;
    // The shift by 20 turns the limit from bytes into MB: 268435456 gives 256.
    message.format(
        "%d %s of this project %s nothing: %s pixels do not fit the %llu MB that all canvases share.\n\n"
        "%s as soon as there is room, when other canvases are removed or made smaller.",
        n, n == 1 ? "canvas" : "canvases", n == 1 ? "shows" : "show", n == 1 ? "its" : "their",
        (unsigned long long)(rt->pixels.limit >> 20), n == 1 ? "It draws" : "Each draws");
    message_box("Korvo Editor", message.c_str(), MB_OK, editor_document().main_frame);
}
