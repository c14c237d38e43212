#include "editor_plugin/container_commands.h"

#include <vector>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/node.h"
#include "editor_plugin/plugin_context.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/widgets.h"

namespace {

constexpr uint32_t kTagOpen = LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_ID | LAYOUT_XML_CLASS_DATA;  // 0x143
constexpr uint32_t kTagOpenSized = kTagOpen | LAYOUT_XML_WIDTH | LAYOUT_XML_HEIGHT;                        // 0x173
constexpr uint32_t kNamed = LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_ID;                            // 0x43
constexpr uint32_t kAliasMask = 0x20F7F;

const char* class_of(WINDOW* w) { return w && w->klass ? w->klass->text.c_str() : ""; }

// C's opening tag with the tab switch given as meta.
void open_container(WINDOW* c, string& out, int meta, uint32_t mask) {
    dstring text;
    window_get_text(c, &text);
    const char* attributes = meta ? "meta=\"1\"" : "meta=\"0\"";
    window_xml_open(&out, class_of(c), text.c_str(), &c->rect, c->id, 0, 0, attributes, nullptr, mask);
}

void write_children(WINDOW* w, string& out, uint32_t mask) {
    for (WINDOW* c = w->first; c; c = c->next)
        window_xml_write(c, &out, mask);
}

// The object's scope names below the root object, joined by '.': the path
// an alias is bound by.
void scope_path(OBJECT* o, OBJECT* root_object, dstring& out) {
    std::vector<const char*> names;
    for (OBJECT* p = o; p && p != root_object; p = p->Parent())
        names.push_back(p->Name());
    for (size_t i = names.size(); i-- > 0;) {
        out.append_cstr(names[i]);
        if (i)
            out.append_char('.');
    }
}

// One side of a change between tabbed and untabbed: inside C's owner, C's
// opening tag (meta: tabbed) with what is deleted from it and what is copied
// into it.
template <class Deleted, class Copied>
void write_container_change(string& out, WINDOW* c, int meta, uint32_t mask, Deleted deleted, Copied copied) {
    int n = editor_open_path(c->owner, out);
    open_container(c, out, meta, mask);
    out.append_cstr("<DELETE>\n");
    deleted(out);
    out.append_cstr("</DELETE>\n<COPY>\n");
    copied(out);
    out.append_cstr("</COPY>\n</WINDOW>\n");
    editor_close_path(out, n);
}

void run_selecting_new(const char* label, const string& text, const string* undo) {
    EditorDocument& d = editor_document();
    d.select_new = 1;
    run_edit_command(label, text, undo);
    d.select_new = 0;
}

}  // namespace

void make_tabbed() {
    // Only an untabbed Container: any other window's children are no pages.
    WINDOW* c = selection_first_window();
    if (!c || !c->owner || !window_is_class(c, TAG_OBJECT) || !DeviceRuntime::IsContainerWindow(c))
        return;
    dstring text, undo;
    write_container_change(
        text, c, 1, kTagOpen, [&](string& out) { write_children(c, out, LAYOUT_XML_ALL); },
        [&](string& out) {
            window_xml_open(&out, "Tab", "Default", nullptr, 0, 0, 0, nullptr, nullptr,
                            LAYOUT_XML_CLASS | LAYOUT_XML_TEXT);
            write_children(c, out, LAYOUT_XML_PROJECT);
            out.append_cstr("</WINDOW>\n");
        });
    write_container_change(
        undo, c, 0, kTagOpenSized, [](string& out) { out.append_cstr("<WINDOW class=\"TAB\" text=\"Default\"/>\n"); },
        [&](string& out) { write_children(c, out, LAYOUT_XML_PROJECT); });
    run_selecting_new("Make tabbed", text, &undo);
}

void untab() {
    // A selected tab stands for its Container; the children of anything else
    // are no tabs and would be lost.
    WINDOW* c = selection_first_window();
    while (c && !DeviceRuntime::IsTabbedContainer(c))
        c = c->owner;
    if (!c || !c->owner)
        return;
    if (c->first && c->first->first) {
        EditorDocument& d = editor_document();
        if (message_box("Warning",
                        "This will delete all existing tabs, and move all objects to the same level ! Are you sure ?",
                        MB_OK | MB_CANCEL, d.main_frame) != MB_OK)
            return;
        if (!window_is_live(c))
            return;
    }
    dstring text, undo;
    write_container_change(
        text, c, 0, kTagOpen, [&](string& out) { write_children(c, out, kNamed); },
        [&](string& out) {
            for (WINDOW* tab = c->first; tab; tab = tab->next)
                write_children(tab, out, LAYOUT_XML_PROJECT);
        });
    // The reader takes back only what the COPY made: without the tabs and
    // their objects written here, an undo would lose every object.
    write_container_change(
        undo, c, 1, kTagOpen,
        [&](string& out) {
            for (WINDOW* tab = c->first; tab; tab = tab->next)
                write_children(tab, out, kNamed);
        },
        [&](string& out) { write_children(c, out, LAYOUT_XML_PROJECT); });
    run_selecting_new("Untab", text, &undo);
}

int create_alias() {
    WINDOW* w = selection_first_window();
    if (!w)
        return 0;
    DeviceRuntime* rt = plugin_runtime();
    if (!rt || !window_is_class(w, TAG_OBJECT))
        return 1;
    WINDOW* container = w->owner;
    if (rt->IsRootWindow(container)) {
        container = nullptr;
        for (WINDOW* c = rt->hooks.root->first; c; c = c->next)
            if (window_is_visible(c)) {
                container = c;
                break;
            }
    }
    while (container && !rt->IsRootWindow(container) && !DeviceRuntime::IsContainerWindow(container))
        container = container->owner;
    if (!container || rt->IsRootWindow(container))
        return 1;

    dstring path, extra, text, name;
    scope_path(static_cast<OBJECT*>(w), rt->RootObject(), path);
    extra.append_cstr("path=\"");
    editor_append_escaped(extra, path.c_str());
    extra.append_char('"');
    window_get_text(w, &name);
    WindowRect at{20, 20, w->rect.width, w->rect.height};
    int n = editor_open_path(container, text);
    text.append_cstr("<COPY>\n");
    window_xml_open(&text, "ALIAS", name.c_str(), &at, 0, 0, 0, extra.c_str(), nullptr, kAliasMask);
    text.append_cstr("</COPY>\n");
    editor_close_path(text, n);
    clear_selection();
    run_selecting_new("Create Alias", text, nullptr);
    return 1;
}
