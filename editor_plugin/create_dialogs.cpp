/*
 * Runs the small modal dialogs that ask for a name and create a tab, interface, expression, custom
 * MIDI, script or resource. One window procedure serves them all, steered by a constant
 * CreateDialog record that supplies the name test, the composer of the edit text and the function
 * that runs it. run_plugin_dialog makes the frame, installs the proc it is given and runs it
 * modally. On Ok the cleaned name is first composed into XML, then handed to the run step as an
 * edit command. The dialog sizes and the path to the Add Tab target are file-level state that
 * outlasts a dialog.
 */
#include "editor_plugin/create_dialogs.h"

#include <cstring>
#include <memory>
#include <vector>

#include "controls/container.h"
#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_context.h"
#include "foundation/error.h"
#include "foundation/os/settings_dialogs.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/widgets.h"

namespace {

// 2 is the id that Escape clicks in a dialog frame, so Escape takes the same way out as the Cancel
// button.
constexpr uint32_t kNameId = 10, kOk = 1, kCancel = 2;
constexpr uint32_t kFrameStyle = 0xCD, kResourceFrameStyle = 0xC5;
constexpr int kMinWidth = 160, kMaxWidth = 400;
constexpr int kItemNameLimit = 68;
constexpr COLOR kBadText = 0x800000, kBadHighlight = 0x601010;

CreateDialogSize g_size;

// "Load..." has to stay last: most dialogs build only the first three rows and the resource dialog
// takes all four. A row meant for every dialog goes before it, with kNameRowCount raised.
const ControlRow kNameRows[] = {
    {kNameId, "EDIT", "", 10, 10, 10, 20, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE, 0, ROW_FOCUS},
    {kOk, "BUTTON", "Ok", 10, 10, 50, 25, LAYOUT_BOTTOM},
    {kCancel, "BUTTON", "Cancel", 70, 10, 70, 25, LAYOUT_BOTTOM},
    {make_tag("load"), "BUTTON", "Load...", 10, 10, 70, 25, LAYOUT_BOTTOM | LAYOUT_RIGHT},
};
constexpr int kNameRowCount = 3;  // "Load..." is the resource dialog's own

// --- the Add Tab target, held by its path ------------------------------------------

// One window on the way down from the root: found again by class and text
// or id, so that a deleted (or replaced) container is never used.
struct PathStep {
    dstring cls;
    dstring text;
    uint32_t id = 0;
};
// Ordered from the root's child down to the target, the root itself left out. Empty means that no
// target is remembered.
std::vector<PathStep> g_tab_target;

const char* class_of(WINDOW* w) { return w && w->klass ? w->klass->text.c_str() : ""; }

WINDOW* runtime_root() {
    DeviceRuntime* rt = plugin_runtime();
    return rt ? rt->hooks.root : nullptr;
}

// The climb meets the target first, while resolve_tab_target searches downwards, so the steps are
// stored in reverse. A target inside a middle window inside an outer one is gathered as target,
// middle, outer and kept as outer, middle, target.
void remember_tab_target(WINDOW* target) {
    g_tab_target.clear();
    WINDOW* root = runtime_root();
    std::vector<PathStep> steps;
    for (WINDOW* w = target; w && w != root; w = w->owner) {
        PathStep s;
        s.cls.assign_cstr(class_of(w));
        window_get_text(w, &s.text);
        s.id = w->id;
        steps.push_back(std::move(s));
    }
    g_tab_target.assign(steps.rbegin(), steps.rend());
}

WINDOW* resolve_tab_target() {
    WINDOW* w = runtime_root();
    if (!w || g_tab_target.empty())
        return nullptr;
    for (const PathStep& s : g_tab_target) {
        // Each search starts in the window the previous step found, so a single level that is no
        // longer found makes the whole path void.
        w = window_find_child(w, s.cls.c_str(), s.text.c_str(), s.id);
        if (!w)
            return nullptr;
    }
    // The path may still lead to a window that has been untabbed since; that one is refused too.
    return DeviceRuntime::IsTabbedContainer(w) ? w : nullptr;
}

// The tabbed Container at or above the selection, else the one of the last
// opening; null when there is none.
WINDOW* find_tab_target() {
    WINDOW* root = runtime_root();
    WINDOW* start = selection_first_window();
    // The remembered path counts only when nothing is selected. A selection with no tabbed
    // Container at or above it gives null and does not fall back to the last target.
    if (!start)
        return resolve_tab_target();
    if (!runtime_of_window(start))
        return nullptr;
    for (WINDOW* w = start; w && w != root; w = w->owner)
        if (DeviceRuntime::IsTabbedContainer(w))
            return w;
    return nullptr;
}

// --- what each dialog does with a name ---------------------------------------------

// The object that owns a new item: the nearest object at or above the first
// selected window, else the root object.
OBJECT* item_owner() {
    // Worked out anew on every call, by the name tests and again by compose_item, so the owner
    // follows the selection of that moment and is not fixed when the dialog opens.
    DeviceRuntime* rt = plugin_runtime();
    if (!rt)
        return nullptr;
    WINDOW* start = selection_first_window();
    return object_of_window(start ? start : rt->hooks.root);
}

// The name is a prototype whose name is free in the owner's scope.
bool prototype_free(const char* name) {
    DeviceRuntime* rt = plugin_runtime();
    OBJECT* owner = item_owner();
    // The limit counts the whole text, arguments included: 67 characters pass, 68 do not.
    if (!rt || !owner || std::strlen(name) >= size_t(kItemNameLimit) || !rt->ParsePrototype(name, nullptr))
        return false;
    dstring base;
    base.assign_cstr(name);
    // Only the part before the parenthesis is looked up, since that is the name the scope knows:
    // "fade (x, y)" is cut to "fade " and then trimmed to "fade".
    int32_t cut = base.find_char('(');
    if (cut >= 0)
        base.set_length(cut);
    while (base.length && (base.c_str()[base.length - 1] == ' ' || base.c_str()[base.length - 1] == '\t'))
        base.set_length(base.length - 1);
    // A name is taken if either the owner's symbols or its child scopes hold it.
    return !owner->scope.symbols.find(base.c_str()) && !owner->scope.children.find(base.c_str());
}

bool tab_free(const char* name) {
    // When the remembered target cannot be resolved, no name counts as free.
    WINDOW* target = resolve_tab_target();
    return target && !window_find_child(target, "Tab", name, 0);
}

bool interface_free(const char* name) {
    WINDOW* root = runtime_root();
    return root && !window_find_child(root, "ZARNINTERFACE", name, 0);
}

bool custom_midi_free(const char* name) {
    OBJECT* owner = item_owner();
    return owner && std::strlen(name) < size_t(kItemNameLimit) && !owner->custom_midi.find(name);
}

bool resource_free(const char* name) {
    DeviceRuntime* rt = plugin_runtime();
    return rt && !rt->images.Find(name);
}

// A self-closing WINDOW element of the class copied into the window.
bool compose_window(WINDOW* target, const char* cls, const char* name, string& out) {
    // Tested before anything is written, so out stays untouched when there is no target.
    if (!target)
        return false;
    int n = editor_open_path(target, out);
    out.append_cstr("<COPY>\n");
    window_xml_open(&out, cls, name, nullptr, 0, 0, 0, nullptr, nullptr,
                    LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_SELF_CLOSE);
    out.append_cstr("</COPY>\n");
    editor_close_path(out, n);
    return true;
}

bool compose_tab(const char* name, string& out) { return compose_window(resolve_tab_target(), "Tab", name, out); }

bool compose_interface(const char* name, string& out) {
    return compose_window(runtime_root(), "ZARNINTERFACE", name, out);
}

// An item element copied into its owner (no path for the root object).
template <class Write>
bool compose_item(string& out, Write write) {
    DeviceRuntime* rt = plugin_runtime();
    OBJECT* owner = item_owner();
    if (!rt || !owner)
        return false;
    // The number editor_open_path returns goes back to editor_close_path, so that the closing
    // matches the opening; 0 stands for no path opened.
    int n = owner == rt->RootObject() ? 0 : editor_open_path(owner, out);
    out.append_cstr("<COPY>\n");
    write(out);
    out.append_cstr("</COPY>\n");
    editor_close_path(out, n);
    return true;
}

bool compose_variable(const char* name, string& out) {
    return compose_item(out, [name](string& text) {
        // This record never joins the project: it exists so that its own writer produces the XML,
        // and it is freed once the text is written.
        auto v = std::make_unique<VARIABLE>();
        v->name.assign_cstr(name);
        v->WriteXml(text, 0);
    });
}

bool compose_custom_midi(const char* name, string& out) {
    return compose_item(out, [name](string& text) {
        auto m = std::make_unique<CUSTOMMIDI>();
        m->assign_cstr(name);
        m->WriteXml(text, 0);
    });
}

bool compose_script(const char* name, string& out) {
    return compose_item(out, [name](string& text) {
        auto s = std::make_unique<SCRIPT>();
        s->assign_cstr(name);
        s->WriteXml(text, 0);
    });
}

bool compose_resource(const char* name, string& out) {
    out.append_cstr("<COPY><RESOURCE name=\"");
    // The element is put together by hand here, so the name must be escaped: a quote in it would
    // otherwise end the attribute.
    editor_append_escaped(out, name);
    out.append_cstr("\"/></COPY>");
    return true;
}

// Pages and tabs are selected when they appear.
void run_selecting_new(const char* label, const string& text) {
    EditorDocument& d = editor_document();
    clear_selection();
    // Raised only while this command runs, so that later edits do not select what they create. The
    // old selection is cleared beforehand.
    d.select_new = 1;
    run_edit_command(label, text, nullptr);
    d.select_new = 0;
}

void run_plain(const char* label, const string& text) { run_edit_command(label, text, nullptr); }

void run_variable(const char* label, const string& text) {
    select_variable(nullptr);
    dock_selection().last_listed_variable = nullptr;
    run_edit_command(label, text, nullptr);
}

void run_custom_midi(const char* label, const string& text) {
    select_custom_midi(nullptr);
    run_plain(label, text);
}

void run_script(const char* label, const string& text) {
    select_script(nullptr);
    run_plain(label, text);
}

void run_resource(const char* label, const string& text) {
    select_resource(nullptr);
    run_plain(label, text);
}

// The constants below fill this record by position, so a field that is added or moved must be
// matched in each of them. result is what the dialog returns after Ok; leaving by Cancel returns
// 0.
struct CreateDialog {
    const char* default_name;
    int max_length;  // 0: none set
    bool test_at_start;
    bool resource;  // its own width, FRAME style and "Load..." button
    bool (*acceptable)(const char* name);
    bool (*compose)(const char* name, string& out);
    const char* label;
    void (*run)(const char* label, const string& text);
    intptr_t result;
};

// The names stop at the room of the record each names.
constexpr int kInterfaceNameRoom = decltype(INTERFACE::name)::MaxLength();
constexpr int kTabNameRoom = decltype(TAB::name)::MaxLength();
constexpr int kVariableNameRoom = decltype(VARIABLE::name)::MaxLength();

const CreateDialog kAddTab{"Tab", kTabNameRoom, false, false, tab_free, compose_tab, "Add Tab", run_selecting_new, 0};
const CreateDialog kInterface{"Interface",        kInterfaceNameRoom, true, false, interface_free, compose_interface,
                              "Create Interface", run_selecting_new,  0};
const CreateDialog kExpression{
    "", kVariableNameRoom, false, false, prototype_free, compose_variable, "Create Expression", run_variable, 0};
const CreateDialog kCustomMidi{"",
                               CUSTOMMIDI::KeyMaxLength(),
                               false,
                               false,
                               custom_midi_free,
                               compose_custom_midi,
                               "Create Custom MIDI",
                               run_custom_midi,
                               0};
const CreateDialog kScript{
    "", SCRIPT::KeyMaxLength(), false, false, prototype_free, compose_script, "Create Script", run_script, 0};
// The one dialog whose Ok returns 1. For the others Ok and Cancel both give 0, so their result
// does not tell a caller whether an item was made.
const CreateDialog kResource{"", 0, false, true, resource_free, compose_resource, "Create resource", run_resource, 1};

// The name as typed: no leading blanks, tabs or commas, no trailing blanks.
void typed_name(WINDOW* dialog, dstring& out) {
    dstring raw;
    window_get_text(window_get_child(dialog, kNameId), &raw);
    editor_clean_name(raw.c_str(), out);
}

// Judges the cleaned name, the same one on_ok will use, not the raw text. The colours only inform:
// they do not disable Ok. Colour 0 is set again once the name is acceptable.
void show_acceptable(const CreateDialog& spec, WINDOW* dialog) {
    WINDOW* edit = window_get_child(dialog, kNameId);
    dstring name;
    typed_name(dialog, name);
    bool bad = !spec.acceptable(name.c_str());
    window_set_text_colour(edit, bad ? kBadText : 0);
    if (!spec.resource)
        edit_set_highlight_colour(edit, bad ? kBadHighlight : 0);
}

// Returns a reference because the width is read at opening and written back at destruction. The
// resource dialog keeps a width of its own, while the height is shared by all the dialogs.
int32_t& remembered_width(const CreateDialog& spec) { return spec.resource ? g_size.resource_width : g_size.width; }

intptr_t on_initialise(const CreateDialog& spec, WINDOW* w) {
    // The record is recognised by its address, so it must be passed on by reference; a copy of
    // kAddTab would not match.
    if (&spec == &kAddTab) {
        WINDOW* target = find_tab_target();
        if (!target)
            return 0;
        // Stored at opening, so the name test and the composer work on this target even if the
        // selection changes later.
        remember_tab_target(target);
    }
    frame_set_style(w, spec.resource ? kResourceFrameStyle : kFrameStyle);
    window_set_size(w, remembered_width(spec), g_size.height);
    window_center(w);
    WINDOW* edit = build_control_rows(w, std::span(kNameRows).first(spec.resource ? kNameRowCount + 1 : kNameRowCount));
    window_set_text_str(edit, spec.default_name);
    if (spec.max_length > 0)
        edit_set_max_length(edit, spec.max_length);
    if (spec.test_at_start)
        show_acceptable(spec, w);
    // A proposed name is selected: what is typed replaces it.
    edit_focus_selecting_stem(edit);
    return 1;
}

// Creates the item; false keeps the dialog open.
bool on_ok(const CreateDialog& spec, WINDOW* w) {
    dstring name;
    typed_name(w, name);
    if (name.empty()) {
        window_set_focus(window_get_child(w, kNameId));
        return false;
    }
    dstring text;
    if (spec.compose(name.c_str(), text))
        spec.run(spec.label, text);
    return true;
}

// "Load...": PNG files imported straight away end the dialog with 1.
void on_load(WINDOW* w) {
    dstring* files = nullptr;
    int count = 0;
    // A cancelled or failed choice leaves the dialog open, ready for a typed name.
    if (choose_open_files("Select PNG", &files, &count, "PNG Files", ".png") <= 0 || !files)
        return;
    std::vector<const char*> paths;
    // These pointers borrow the text held in files, so the array may be deleted only after the
    // import has used them.
    for (int i = 0; i < count; i++)
        paths.push_back(files[i].c_str());
    bool made = import_png_files(paths.data(), count);
    delete[] files;
    if (made && window_is_live(w))
        window_end_modal(w, 1);
}

intptr_t create_dialog_proc(const CreateDialog& spec, WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: return on_initialise(spec, w);
        case MSG_SIZE: {
            // The proposed rectangle is corrected in place: the height cannot be changed and the
            // width is held to 160..400, so a drag to 500 ends at 400.
            WindowRect* r = reinterpret_cast<WindowRect*>(p1);
            if (r) {
                r->height = g_size.height;
                r->width = r->width < kMinWidth ? kMinWidth : (r->width > kMaxWidth ? kMaxWidth : r->width);
            }
            return 1;
        }
        case MSG_DESTROY:
            // The size is taken here while the window still has its rectangle, whichever way the
            // dialog was closed; the class procedure then gets the message as well.
            remembered_width(spec) = w->rect.width;
            g_size.height = w->rect.height;
            break;
        case NOTIFY_EDIT_CHANGE:
            if (uint32_t(p1) == kNameId) {
                show_acceptable(spec, w);
                return 1;
            }
            break;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kOk) {
                // on_ok runs the edit command, so the dialog is checked again before it is ended.
                if (on_ok(spec, w) && window_is_live(w))
                    window_end_modal(w, spec.result);
            } else if (spec.resource && uint32_t(p1) != kCancel) {
                // In the resource dialog any click other than Ok and Cancel counts as "Load...";
                // in the others any click but Ok ends the dialog with 0.
                on_load(w);
            } else {
                window_end_modal(w, 0);
            }
            return 1;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

}  // namespace

CreateDialogSize& create_dialog_size() { return g_size; }

WINDOW* add_tab_remembered_target() { return resolve_tab_target(); }

// Forgets only the Add Tab target; the remembered sizes stay.
void create_dialogs_reset() { g_tab_target.clear(); }

intptr_t run_plugin_dialog(const char* title, PartProc proc) {
    EditorDocument& d = editor_document();
    // Without a live main frame the dialog is created with no parent.
    WINDOW* parent = window_is_live(d.main_frame) ? d.main_frame : nullptr;
    WINDOW* w = window_create("FRAME", title, 0, 0, 0, 0, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, parent, 0);
    if (!w) {
        editor_show_error(last_error() ? last_error() : "");
        return 0;
    }
    intptr_t result = 0;
    // The modal loop starts only if the proc was accepted and the window survived its set-up;
    // otherwise the result stays 0, the same as for a cancelled dialog.
    if (window_set_proc(w, proc, 1) && window_is_live(w))
        result = window_run_modal(w);
    if (window_is_live(w))
        window_destroy(w);
    return result;
}

// A PartProc has no parameter for a record, so each dialog gets a thin procedure that binds its
// own constant to the shared one.
intptr_t add_tab_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kAddTab, w, message, p1, p2, p3);
}
intptr_t create_interface_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kInterface, w, message, p1, p2, p3);
}
intptr_t create_expression_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kExpression, w, message, p1, p2, p3);
}
intptr_t create_custom_midi_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kCustomMidi, w, message, p1, p2, p3);
}
intptr_t create_script_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kScript, w, message, p1, p2, p3);
}
intptr_t create_resource_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    return create_dialog_proc(kResource, w, message, p1, p2, p3);
}
