// The property pages' fixture: the editor fixture with both property hosts
// ("Properties" and "Behavior"), the pane refreshing after every command,
// and helpers that poke a control of the shown page the way the control
// itself notifies its page.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "editor/info_panel.h"
#include "editor/param_binding.h"
#include "editor/property_pane.h"
#include "editor_fixture.h"
#include "runtime/object.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/widgets.h"

// One bound control poked once: how, with what, and what the object must
// hold afterwards (an int attribute element, a float, a text, a variable's
// expression or the window state). `lo`..`hi` is the binding's range when
// they differ.
enum PokeHow { POKE_CHECK, POKE_UNCHECK, POKE_TYPE, POKE_CHOOSE, POKE_COLOUR };
enum ReadBack { READ_INT, READ_FLOAT, READ_TEXT, READ_EXPRESSION, READ_STATE };
struct Poke {
    const char* host;
    const char* id;
    PokeHow how;
    const char* text;  // typed text
    intptr_t value;    // COMBO key or colour
    ReadBack read;
    const char* attr;  // attribute or variable
    int index;
    double expect;
    const char* expect_text;
    int lo = 0, hi = 0;
};

inline uint32_t id_of(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

class PagesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        gui_register_widget_classes();
        properties = top(0, 0, 300, 900, "FRAME", "Properties");
        behavior = top(300, 0, 300, 900, "FRAME", "Behavior");
        EditorDocument& d = editor_document();
        d.properties = properties;
        editor_add_property_host(properties);
        editor_add_property_host(behavior);
        window_set_proc(properties, properties_proc);
        editor_set_refresh(refresh_all);
    }
    static void refresh_all() {
        refresh_property_panels();
        refresh_panel_values();
    }

    // The shown page of a host.
    WINDOW* shown(WINDOW* host) {
        for (WINDOW* c = host->first; c; c = c->next)
            if (window_get_proc(c) == property_pane_proc && window_is_visible(c))
                return c;
        return nullptr;
    }
    WINDOW* control(WINDOW* host, const char* id) {
        WINDOW* page = shown(host);
        return page ? window_get_child(page, id_of(id)) : nullptr;
    }

    // What the controls send their page.
    void check(WINDOW* c, bool on) { widget_notify(c, NOTIFY_CHECK, 0, on ? 1 : 0); }
    void commit(WINDOW* c, const char* text) { type_text(c, text, true); }
    void type_text(WINDOW* c, const char* text, bool final) {
        dstring value;
        value.assign_cstr(text);
        widget_notify(c, NOTIFY_EDIT_CHANGE, reinterpret_cast<intptr_t>(static_cast<string*>(&value)), final ? 1 : 0);
    }
    void choose(WINDOW* c, intptr_t key) {
        ComboItem* item = combo_find_item(c, key);
        ASSERT_NE(item, nullptr) << "no item with key " << key;
        combo_select_item(item);
        widget_notify(c, NOTIFY_SELECT, reinterpret_cast<intptr_t>(item), key);
    }
    void click(WINDOW* c) { widget_notify(c, NOTIFY_CLICK, 0, 0); }
    void pick_colour(WINDOW* c, uint32_t colour) {
        widget_notify(c, NOTIFY_COLOUR, intptr_t(colour), 0);
        widget_notify(c, NOTIFY_OBJECT_CHANGED, 0, 0);
    }

    // The object's attribute as the pages bind it.
    static ATTRIBUTE* attribute(WINDOW* w, const char* name) {
        ObjectClass* k = static_cast<OBJECT*>(w)->Class();
        return k ? k->attributes.find(name) : nullptr;
    }
    static int32_t int_attr(WINDOW* w, const char* name, int index = 0) {
        if (std::strcmp(name, "send") == 0)
            return int32_t(static_cast<OBJECT*>(w)->object_flags);
        ATTRIBUTE* a = attribute(w, name);
        return a ? a->Ints(static_cast<OBJECT*>(w))[index] : -12345;
    }
    static float float_attr(WINDOW* w, const char* name, int index = 0) {
        ATTRIBUTE* a = attribute(w, name);
        return a ? a->Floats(static_cast<OBJECT*>(w))[index] : -12345.0f;
    }
    static std::string text_attr(WINDOW* w, const char* name) {
        ATTRIBUTE* a = attribute(w, name);
        return a ? a->Text(static_cast<OBJECT*>(w))->c_str() : "?";
    }
    static std::string expression(WINDOW* w, const char* variable) {
        VARIABLE* v = static_cast<OBJECT*>(w)->FindVariable(variable);
        return v ? v->expression.c_str() : "?";
    }
    int commands() { return undo_history().undo.count; }

    // The texts of a COMBO's items in their order.
    static std::vector<std::string> items(WINDOW* combo) {
        std::vector<std::string> out;
        for (ComboItem* i = combo_get_first_item(combo); i; i = combo_item_get_next(i))
            out.emplace_back(combo_item_get_text(i)->c_str());
        return out;
    }

    // Selects the object alone, then runs every poke: the control must be on
    // the host's shown page, each poke is one "Edit Property", and the object
    // must hold the expected value after it.
    void run_pokes(WINDOW* w, const Poke* pokes, int count) {
        select({w});
        for (int i = 0; i < count; i++) {
            const Poke& p = pokes[i];
            SCOPED_TRACE(std::string(p.host) + " '" + p.id + "'");
            WINDOW* c = control(std::strcmp(p.host, "Behavior") == 0 ? behavior : properties, p.id);
            ASSERT_NE(c, nullptr);
            if (p.lo != p.hi) {
                ParamBinding* b = param_binding_of(c);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->minimum, p.lo);
                EXPECT_EQ(b->maximum, p.hi);
            }
            int before = commands();
            switch (p.how) {
                case POKE_CHECK: check(c, true); break;
                case POKE_UNCHECK: check(c, false); break;
                case POKE_TYPE: commit(c, p.text); break;
                case POKE_CHOOSE: choose(c, p.value); break;
                case POKE_COLOUR: pick_colour(c, uint32_t(p.value)); break;
            }
            EXPECT_EQ(commands(), before + 1);
            switch (p.read) {
                case READ_INT: EXPECT_EQ(int_attr(w, p.attr, p.index), int32_t(p.expect)); break;
                case READ_FLOAT: EXPECT_FLOAT_EQ(float_attr(w, p.attr, p.index), float(p.expect)); break;
                case READ_TEXT: EXPECT_EQ(text_attr(w, p.attr), p.expect_text); break;
                case READ_EXPRESSION: EXPECT_EQ(expression(w, p.attr), p.expect_text); break;
                case READ_STATE: EXPECT_EQ(int32_t(w->flags & 0xFF) & int32_t(p.value), int32_t(p.expect)); break;
            }
        }
    }

    WINDOW* properties = nullptr;
    WINDOW* behavior = nullptr;
};
