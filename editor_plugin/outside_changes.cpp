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
