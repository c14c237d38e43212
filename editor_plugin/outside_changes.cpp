#include "editor_plugin/outside_changes.h"

#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/main_frame.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/plugin_context.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/widgets.h"

namespace {

// The project before the device's text, from the outermost begin to its end.
dstring* g_before = nullptr;
int g_depth = 0;
int g_compositions = 0;

void compose(dstring& out) {
    g_compositions++;
    if (DeviceRuntime* rt = plugin_runtime())
        connection_append_opened_project(out, rt);
}

}  // namespace

int outside_compositions() { return g_compositions; }

void outside_device_text_begin(intptr_t) {
    // A device's whole project is as long to load as an opened file.
    busy_begin("Loading the project from the device...");
    if (g_depth++ > 0)
        return;
    delete g_before;
    g_before = new dstring;
    compose(*g_before);
}

void outside_device_text_end(const char*, int answer, intptr_t) {
    busy_end();
    if (g_depth == 0 || --g_depth > 0)
        return;
    dstring* before = g_before;
    g_before = nullptr;
    // The answer to Download is the project the user asked for, shown as an
    // opened file is: not a change, and with no file and no history of the
    // project it replaced.
    if (answer)
        project_replaced_from_outside();
    if (before && !answer) {
        dstring after;
        compose(after);
        if (after.compare(*before) != 0)
            record_outside_change("Device Change", after, *before);
    }
    delete before;
}

void outside_attribute_written(OBJECT*, intptr_t) {
    bool was = undo_is_modified();
    undo_mark_changed_outside();
    EditorDocument& d = editor_document();
    if (!was || !d.document_flag) {
        d.document_flag = 1;
        update_title();
    }
}

void outside_device_text_notice() {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || rt->link.damaged.empty())
        return;
    RuntimeLink& link = rt->link;
    EditorDocument& d = editor_document();
    // Applied in part, the project holds less than the device sent: a save
    // must not pass for the device's project. Marked at once, told once no
    // other box is up.
    if (link.damaged_applied && !undo_is_modified()) {
        undo_mark_changed_outside();
        d.document_flag = 1;
        update_title();
    }
    if (window_get_modal())
        return;
    const char* subject =
        link.damaged_answer ? "The project the device sent for Download" : "A project text the device sent";
    dstring message;
    if (link.damaged_applied)
        message.format("%s could be read only in part: %s.", subject, link.damaged.c_str());
    else
        message.format("%s could not be read whole (%s). Nothing of it was applied: the project is as it was.", subject,
                       link.damaged.c_str());
    if (link.damaged_more > 0)
        message.append_format("\n\n%d more texts the device sent could not be read whole either.",
                              int(link.damaged_more));
    link.damaged.clear();
    link.damaged_more = 0;
    message_box("Korvo Editor", message.c_str(), MB_OK, d.main_frame);
}
