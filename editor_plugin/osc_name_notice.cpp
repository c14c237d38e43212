// The box that names the OSC targets whose host name is not found.
#include "editor_plugin/osc_name_notice.h"

#include "editor/document.h"
#include "editor/main_frame.h"
#include "editor_plugin/plugin_context.h"
#include "foundation/string.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// The name told for each target: a target is told again only under another
// name.
dstring g_told[kRuntimeTargets];

// A name is told while its target has no address. Only the last name told per target is kept, so a
// target told as "a", renamed to "b" and then back to "a" is told all three times.
bool untold(const OscTarget& t, int i) {
    return t.name_not_found && !t.ip && !t.hostname.empty() && g_told[i].compare(t.hostname) != 0;
}

}  // namespace

bool osc_name_notice_pending() {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !editor_document().preview)
        return false;
    for (int i = 0; i < kRuntimeTargets; i++)
        if (untold(rt->osc_targets[i], i))
            return true;
    return false;
}

void osc_name_notice() {
    // An open modal leaves g_told untouched, so the names stay pending and a later call tells
    // them.
    if (!osc_name_notice_pending() || window_get_modal())
        return;
    DeviceRuntime* rt = plugin_runtime();
    dstring message;
    for (int i = 0; i < kRuntimeTargets; i++) {
        const OscTarget& t = rt->osc_targets[i];
        if (!untold(t, i))
            continue;
        // The name is noted before the box opens, so osc_name_notice_pending no longer counts this
        // target while the box is up. Targets pending together share one message.
        g_told[i].assign(t.hostname);
        message.append_format("OSC target %d: the host name \"%s\" is not found.\n", i, t.hostname.c_str());
    }
    message.append_cstr(
        "\nNothing is sent there until the name is found; it is looked up again every 10 seconds. Settings "
        "(Alt+S), page \"OSC\", changes the targets.");
    editor_set_preview(false);
    message_box("Korvo Editor", message.c_str(), MB_OK, editor_document().main_frame);
}
