// The property fields stop at the room of what they edit, as the user types
// and pastes: the attribute rows, an expression row, the name in the info
// panel and the name of a menu item (at its own room, or at what the menu's
// item list has left).

#include <gtest/gtest.h>

#include <string>

#include "controls/container.h"
#include "controls/korvo_menu.h"
#include "foundation/os/settings_dialogs.h"
#include "pages_fixture.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/list.h"

namespace {

class FieldRoomsTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        clipboard_set_hooks(nullptr, nullptr);
    }
    // A Tab "T" in a new tabbed Container.
    WINDOW* tab_in_new_container(const std::string& name, int y) {
        dstring text;
        const int n = editor_open_path(page, text);
        text.append_format(
            "<WINDOW class=\"Container\" text=\"%s\" x=\"10\" y=\"%d\" width=\"100\" height=\"60\" "
            "tabbar=\"1\" meta=\"1\"><WINDOW class=\"Tab\" text=\"T\"/></WINDOW>\n",
            name.c_str(), y);
        editor_close_path(text, n);
        window_layout_apply(root, text.c_str(), editor_xml_load_callback, 0, nullptr);
        WINDOW* container = window_find_child(page, "Container", name.c_str(), 0);
        return container ? window_find_child(container, "Tab", "T", 0) : nullptr;
    }
    // Pastes `text` over the field's whole text, then types one more key.
    static void paste_and_type(WINDOW* field, const std::string& text, char key) {
        window_set_focus(field);
        edit_set_selection(field, 0, int(window_get_text(field)->length));
        clipboard_set_text(text.c_str(), int32_t(text.size()));
        {
            HeldKeys control{KEY_CONTROL};
            input::key('V');
        }
        input::character(uint8_t(key));
    }
};

TEST_F(FieldRoomsTest, AFieldStopsAtItsRoomAndWritesExactlyIt) {
    struct Row {
        const char* kind;  // null: the fixture's interface page
        const char* id;    // on the Properties page; null: the info panel's name
        char fill;
        int room;
        std::string (*stored)(WINDOW* w);
    };
    const Row rows[] = {
        {"Text", "text", 'c', 255, [](WINDOW* w) { return text_attr(w, "content"); }},
        {"Text", "ligh", '1', 255, [](WINDOW* w) { return expression(w, "light"); }},
        {"Monitor", "quni", 'u', 15, [](WINDOW* w) { return text_attr(w, "unit"); }},
        // A control's name: the room of the window text a file holds it in.
        {"Fader", nullptr, 'n', 63, [](WINDOW* w) { return std::string(window_get_text(w)->c_str()); }},
        {nullptr, nullptr, 'p', 31, [](WINDOW* w) { return std::string(static_cast<INTERFACE*>(w)->name.c_str()); }},
        {"Tab", nullptr, 't', 31, [](WINDOW* w) { return std::string(static_cast<TAB*>(w)->name.c_str()); }},
    };
    int y = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind ? r.kind : "page") + " " + (r.id ? r.id : "name"));
        const std::string object_name = "o" + std::to_string(y);
        WINDOW* w = !r.kind                        ? page
                    : std::string(r.kind) == "Tab" ? tab_in_new_container(object_name, y)
                                                   : make(r.kind, object_name.c_str(), 10, y, 100, 60);
        y += 70;
        ASSERT_NE(w, nullptr);
        select({w});
        WINDOW* field = r.id ? control(properties, r.id) : window_get_child(properties, id_of("text"));
        ASSERT_NE(edit_of(field), nullptr);
        paste_and_type(field, std::string(400, r.fill), r.fill);
        EXPECT_EQ(int(window_get_text(field)->length), r.room);
        EXPECT_EQ(edit_get_caret(field), r.room);
        const int before = commands();
        window_set_focus(properties);
        EXPECT_EQ(commands(), before + 1);
        EXPECT_EQ(r.stored(w), std::string(size_t(r.room), r.fill));
    }
}

// A name longer than its field's room, left by an older file, is never
// shortened by an edit that keeps the rest of it: one Backspace at its end
// renames the control to all but its last byte.
TEST_F(FieldRoomsTest, AnEditOfALongNameKeepsTheRestOfIt) {
    const std::string name(50, 'n');
    WINDOW* w = make("Fader", name.c_str(), 10, 10, 100, 60);
    ASSERT_NE(w, nullptr);
    select({w});
    WINDOW* field = window_get_child(properties, id_of("text"));
    ASSERT_NE(edit_of(field), nullptr);
    EXPECT_EQ(window_get_text(field)->c_str(), name);
    window_set_focus(field);
    edit_set_selection(field, 50, 50);
    input::key(KEY_BACK);
    window_set_focus(properties);
    EXPECT_EQ(window_get_text(w)->c_str(), name.substr(0, 49));
}

// An item's name fits its own room of 31 and the 511 of the whole list: the
// field stops at the nearer, so a rename is never refused after the typing.
TEST_F(FieldRoomsTest, AMenuItemNameStopsWhereTheListIsFull) {
    WINDOW* m = make("KorvoMenu", "m", 10, 10, 160, 60);
    std::string content = "x";
    for (int i = 0; i < 20; i++)
        content += "," + std::string(24, char('a' + i));
    const std::string xml =
        "<WINDOW class=\"ZARNINTERFACE\" text=\"P\"><WINDOW class=\"KorvoMenu\" text=\"m\" content=\"" + content +
        "\"/></WINDOW>";
    rt->ApplyXml(xml.c_str());
    auto* menu = static_cast<KORVOMENU*>(m);
    ASSERT_EQ(menu->count, 21);
    select({m});
    struct Rename {
        int row;
        int room;
        int content_after;
    };
    // Row 1 ("bbb..."): 34 left beside the others, so the item's own 31; then
    // row 0 ("x"): 4 left.
    for (const Rename& r : {Rename{1, 31, 508}, Rename{0, 4, 511}}) {
        SCOPED_TRACE(r.row);
        WINDOW* list = control(properties, "list");
        ListRow* row = list_get_first_row(list);
        for (int i = 0; i < r.row; i++)
            row = list_row_get_next(row);
        widget_notify(list, NOTIFY_SELECT, reinterpret_cast<intptr_t>(row), 0);
        WINDOW* name = control(properties, "name");
        paste_and_type(name, std::string(100, 'y'), 'y');
        EXPECT_EQ(int(window_get_text(name)->length), r.room);
        const int before = commands();
        window_set_focus(properties);
        EXPECT_EQ(commands(), before + 1);
        EXPECT_EQ(menu->items[r.row].c_str(), std::string(size_t(r.room), 'y'));
        EXPECT_EQ(menu->content.length, r.content_after);
    }
}

}  // namespace
