// The editor's test fixture: a surface runtime with the control kinds on a
// headless root (the surface harness), made the root of the edited layout,
// with the node callback installed and one scripted plug-in.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "support/surface_harness.h"

// A plug-in whose answer to AcceptEdit the test sets; it records what it was
// asked and can run a callback from inside AcceptEdit.
class ScriptedPlugin : public EditorPlugin {
public:
    int answer = 1;
    std::vector<std::string> asked;
    void (*during_accept)(ScriptedPlugin*) = nullptr;
    int AcceptEdit(const char* text) override {
        asked.emplace_back(text ? text : "");
        if (during_accept)
            during_accept(this);
        return answer;
    }
};

class EditorTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        editor_document_reset();
        undo_clear(0);
        undo_set_limit(100);
        editor_objects_register();
        EditorDocument& d = editor_document();
        d.root = root;
        d.plugins.add(&plugin);
        rt->hooks.xml_load = editor_xml_load_callback;
        attach_tree(root);
    }
    void TearDown() override {
        clear_selection();
        undo_clear(0);
        editor_set_refresh(nullptr);
        editor_document_reset();
        SurfaceTest::TearDown();
    }
    static void attach_tree(WINDOW* w) {
        for (WINDOW* c = w->first; c; c = c->next) {
            editor_xml_load_callback(c, 0, 0);
            attach_tree(c);
        }
    }
    // Selects the windows (the first one current) and rebuilds the pages.
    void select(std::initializer_list<WINDOW*> windows) {
        bool first = true;
        for (WINDOW* w : windows) {
            if (first)
                select_window(w, 1);
            else
                selection_toggle(w, true);
            first = false;
        }
        editor_refresh();
    }
    // A control made through the layout reader (so it has a node).
    WINDOW* make(const char* cls, const char* name, int x, int y, int w, int h, WINDOW* parent = nullptr) {
        WINDOW* p = parent ? parent : page;
        dstring text;
        int n = editor_open_path(p, text);
        text.append_format("<WINDOW class=\"%s\" text=\"%s\" x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\"/>\n", cls,
                           name, x, y, w, h);
        editor_close_path(text, n);
        window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
        return window_find_child(p, cls, name, 0);
    }
    // Applies an item element inside the object's window path (null: the
    // project's own items).
    void add_item(WINDOW* object, const std::string& element) {
        dstring text;
        int n = object ? editor_open_path(object, text) : 0;
        text.append_cstr(element.c_str());
        editor_close_path(text, n);
        window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
    }
    // The object's items by name (null: the project's).
    OBJECT* obj(WINDOW* w) { return w ? static_cast<OBJECT*>(w) : rt->RootObject(); }
    VARIABLE* variable(WINDOW* w, const char* name) {
        for (VARIABLE* v = obj(w)->variables.first; v; v = v->next)
            if (std::strcmp(v->name.c_str(), name) == 0)
                return v;
        return nullptr;
    }
    CUSTOMMIDI* custom_midi(WINDOW* w, const char* name) { return obj(w)->custom_midi.find(name); }
    SCRIPT* script(WINDOW* w, const char* name) {
        for (SCRIPT* s = obj(w)->scripts.first; s; s = s->next)
            if (std::strcmp(s->script_symbol.Name(), name) == 0)
                return s;
        return nullptr;
    }
    std::string tree_text() {
        dstring out;
        for (WINDOW* c = root->first; c; c = c->next)
            window_xml_write(c, &out, LAYOUT_XML_PROJECT);
        return out.c_str();
    }
    ScriptedPlugin plugin;
};
