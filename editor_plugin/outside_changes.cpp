#include "editor_plugin/outside_changes.h"

#include <vector>

#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/main_frame.h"
#include "editor/project_files.h"
#include "editor/undo_history.h"
#include "editor_plugin/connection.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_context.h"
#include "runtime/device_runtime.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/widgets.h"

namespace {

// What the device's text could change, before it, from the outermost begin
// to its end: the whole project, or, for a text that only sets attributes of
// windows the project holds, those windows' own elements.
dstring* g_before = nullptr;
std::vector<WINDOW*> g_windows;
bool g_only_windows = false;
int g_depth = 0;
int g_compositions = 0;
int g_texts = 0;

void compose(dstring& out) {
    g_compositions++;
    if (DeviceRuntime* rt = plugin_runtime())
        connection_append_opened_project(out, rt);
}

// Each window as a save writes it, without the windows inside it (its
// attributes, its class's and its items), behind the path that finds it:
// applied, a text that sets the windows back to what they are now. False
// when one of them is gone.
bool compose_windows(dstring& out) {
    for (WINDOW* w : g_windows) {
        if (!window_is_live(w))
            return false;
        int n = editor_open_path(w->owner, out);
        window_xml_write(w, &out, LAYOUT_XML_ALL);
        editor_close_path(out, n);
    }
    return true;
}

// Modified, without a step to take it back.
void mark_modified() {
    bool was = undo_is_modified();
    undo_mark_changed_outside();
    EditorDocument& d = editor_document();
    if (!was || !d.document_flag) {
        d.document_flag = 1;
        update_title();
    }
}

}  // namespace

int outside_compositions() { return g_compositions; }
int outside_device_texts() { return g_texts; }

void outside_device_text_begin(WINDOW* const* windows, int count, intptr_t) {
    // A device's whole project is as long to load as an opened file.
    busy_begin("Loading the project from the device...");
    if (g_depth++ > 0)
        return;
    DeviceRuntime* rt = plugin_runtime();
    if (rt)
        dock_selection_note_changed(*rt);
    delete g_before;
    g_before = new dstring;
    g_windows.assign(windows, windows + (count > 0 ? count : 0));
    g_only_windows = count >= 0 && compose_windows(*g_before);
    if (!g_only_windows) {
        g_before->clear();
        compose(*g_before);
    }
}

void outside_device_text_end(const char*, int answer, bool within, intptr_t) {
    busy_end();
    if (g_depth == 0 || --g_depth > 0)
        return;
    g_texts++;
    dstring* before = g_before;
    g_before = nullptr;
    // The answer to Download is the project the user asked for, shown as an
    // opened file is: not a change, and with no file and no history of the
    // project it replaced.
    if (answer)
        project_replaced_from_outside();
    if (before && !answer) {
        dstring after;
        if (!g_only_windows) {
            compose(after);
            if (after.compare(*before) != 0)
                record_outside_change("Device Change", after, *before);
        } else if (within && compose_windows(after)) {
            // Nothing but these windows moved: their elements before and
            // after are the step, as an edit of their attributes is.
            if (after.compare(*before) != 0)
                record_outside_change("Device Change", after, *before);
        } else {
            // It reached past its windows (a class made or dropped windows,
            // a load script changed others): the project may have changed
            // where nothing was kept of it before, so there is no exact step
            // back, but the change is never passed for the saved project.
            mark_modified();
        }
    }
    g_windows.clear();
    delete before;
}

void outside_attribute_written(OBJECT*, intptr_t) { mark_modified(); }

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
