// The docks' test fixture: a plug-in part's fixture with helpers that make a
// dock's FRAME with its procedure, type into fields and choose items.
#pragma once

#include <cstring>
#include <string>

#include "editor/undo_history.h"
#include "editor_plugin/part_fixture.h"
#include "editor_plugin/plugin_parts.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/widgets.h"

class DockTest : public PluginPartTest {
protected:
    // A top-level FRAME with the part's procedure installed as the plug-in
    // does (with the initialise message).
    WINDOW* make_frame(const char* text, PartProc proc, int width = 700, int height = 200) {
        WINDOW* f = top(0, 0, width, height, "FRAME", text);
        window_set_proc(f, proc, 1);
        return f;
    }
    static uint32_t tag_of(const char* id) {
        return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
               uint32_t(uint8_t(id[3]));
    }
    static WINDOW* ctl(WINDOW* parent, const char* id) { return window_get_child(parent, tag_of(id)); }

    // Types the text over the field's whole text as the user would, then
    // leaves the field (the final change) by focusing `away`.
    static void type_into(WINDOW* field, const char* text, WINDOW* away) {
        window_set_focus(field);
        edit_set_selection(field, 0, int(window_get_text(field)->length));
        edit_insert_text(field, text);
        window_set_focus(away);
    }
    // The user's choice of the COMBO's item with that key, as the COMBO
    // reports it.
    static void choose(WINDOW* combo, intptr_t key) {
        ComboItem* item = combo_find_item(combo, key);
        ASSERT_NE(item, nullptr) << "no item " << key;
        combo_select_item(item);
        window_send_message(window_get_parent(combo), NOTIFY_SELECT, intptr_t(window_get_id(combo)),
                            reinterpret_cast<intptr_t>(item), key);
    }
    static std::string current_text(WINDOW* combo) {
        ComboItem* item = combo_get_selected_item(combo);
        return item ? combo_item_get_text(item)->c_str() : "<none>";
    }
    static int commands() { return undo_history().undo.count; }
    static std::string last_label() {
        UndoEntry* e = undo_history().undo.last;
        return e ? e->label() : "<none>";
    }
};
