// Where new, pasted and duplicated controls land, and the preview following
// what was just made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editor/landing.h"
#include "editor/palette.h"
#include "editor/project_files.h"
#include "editor_fixture.h"
#include "foundation/os/settings_dialogs.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/widgets.h"

namespace {

class LandingTest : public EditorTest {
protected:
    // The controls of the page, in order, as "name x y".
    std::vector<std::string> placed() {
        std::vector<std::string> out;
        for (WINDOW* c = page->first; c; c = c->next)
            out.push_back(std::string(window_get_text(c)->c_str()) + " " + std::to_string(c->rect.x) + " " +
                          std::to_string(c->rect.y));
        return out;
    }
    WINDOW* selected() {
        EditorDocument& d = editor_document();
        return d.selection_count ? d.selection[0]->window : nullptr;
    }
    static std::string name(WINDOW* w) { return window_get_text(w)->c_str(); }
    // No two controls of `holder`, nor of any container in it, start at one
    // place (the later one would hide the earlier), and each lies within
    // the window that holds it.
    void expect_apart(WINDOW* holder = nullptr) {
        holder = holder ? holder : page;
        for (WINDOW* a = holder->first; a; a = a->next) {
            if (!editor_node_of(a))
                continue;
            const WindowRect& r = a->rect;
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= holder->client.width &&
                        r.y + r.height <= holder->client.height)
                << name(a) << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height << " sticks out of "
                << name(holder);
            for (WINDOW* b = a->next; b; b = b->next)
                EXPECT_FALSE(editor_node_of(b) && b->rect.x == r.x && b->rect.y == r.y)
                    << name(a) << " and " << name(b) << " at " << r.x << "," << r.y << " in " << name(holder);
            if (DeviceRuntime::IsContainerWindow(a))
                expect_apart(a);
        }
    }
};

// Copy once, paste twice, duplicate: each copy lands 20 right of and below
// the one it came from, the first one too, never where another starts; a
// cut pasted goes back where it was.
TEST_F(LandingTest, PastesAndDuplicatesLandBesideTheOriginalApart) {
    WINDOW* a = make("Knob", "A", 100, 50, 60, 60);
    select({a});
    copy_selection();
    paste_clipboard();
    WINDOW* first = selected();
    ASSERT_NE(first, a);
    EXPECT_EQ(first->rect.x, 120);
    EXPECT_EQ(first->rect.y, 70);
    paste_clipboard();
    WINDOW* second = selected();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->rect.x, 140);
    EXPECT_EQ(second->rect.y, 90);
    select({second});
    duplicate_selection();
    EXPECT_EQ(selected()->rect.x, 160);
    EXPECT_EQ(selected()->rect.y, 110);
    EXPECT_EQ(undo_undo_head() ? std::string(undo_undo_head()->label()) : "", "Duplicate");
    expect_apart();

    // Cut and pasted: back in its own place.
    select({a});
    copy_selection();
    delete_selection("Cut");
    paste_clipboard();
    EXPECT_EQ(selected()->rect.x, 100);
    EXPECT_EQ(selected()->rect.y, 50);
    expect_apart();
}

// A group keeps its shape; text that is not the editor's own copy goes to
// the first free place in view.
TEST_F(LandingTest, GroupsKeepTheirShapeAndForeignTextGoesToAFreePlace) {
    WINDOW* a = make("Knob", "A", 20, 20, 60, 60);
    WINDOW* b = make("Knob", "B", 100, 40, 60, 60);
    select({a, b});
    duplicate_selection();
    EditorDocument& d = editor_document();
    ASSERT_EQ(d.selection_count, 2);
    const WindowRect p = d.selection[0]->window->rect, q = d.selection[1]->window->rect;
    EXPECT_EQ(q.x - p.x, 80);
    EXPECT_EQ(q.y - p.y, 20);
    expect_apart();

    const char* foreign = "<WINDOW class=\"Knob\" text=\"F\" x=\"20\" y=\"20\" width=\"60\" height=\"60\"/>\n";
    clipboard_set_text(foreign, int32_t(std::strlen(foreign)));
    select({page});
    paste_clipboard();
    expect_apart();
    EXPECT_EQ(placed().size(), 5u);
}

// A fader in a row of faders (a mixer's channel strip): the first paste
// lands 20 right of and below it like the later ones, over its neighbours,
// not in the one gap of the row it would fit in on its own.
TEST_F(LandingTest, TheFirstPasteInARowOfFadersLandsBesideTheOriginal) {
    std::vector<WINDOW*> row;
    for (int i = 0; i < 8; i++)
        row.push_back(make("Fader", ("Ch" + std::to_string(i + 1)).c_str(), 30 + 86 * i, 124, 48, 330));
    make("Fader", "Master", 730, 124, 60, 330);
    select({row[0]});
    copy_selection();
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < 3; i++) {
        paste_clipboard();
        at.emplace_back(selected()->rect.x, selected()->rect.y);
    }
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{50, 144}, {70, 164}, {90, 184}}));
    expect_apart();
}

// Double-clicks down the Palette, every kind in turn and 20 or more in all,
// with a Container selected (once, or again before each): a new control goes
// into the container where it fits at a free place, else to a free place
// on the page; none starts where another starts, none sticks out of what
// holds it. A big control pasted into the full container goes to the page.
TEST_F(LandingTest, PaletteDoubleClicksWithAContainerSelectedNeverPileUp) {
    gui_register_widget_classes();
    WINDOW* frame = top(0, 0, 200, 400, "FRAME", "Palette");
    window_set_proc(frame, palette_proc, 1);
    std::vector<ListRow*> rows;
    for (ListRow* r = list_get_first_row(editor_document().palette_list); r; r = list_row_get_next(r))
        rows.push_back(r);
    ASSERT_GT(rows.size(), 1u);
    for (bool again : {false, true}) {
        SCOPED_TRACE(again ? "the container selected before each" : "the container selected once");
        WINDOW* box = palette_create("Container");
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(DeviceRuntime::IsContainerWindow(box));
        select({box});
        const size_t count = std::max<size_t>(20, rows.size());
        for (size_t i = 0; i < count; i++) {
            if (again)
                select({box});
            const int steps = undo_history().undo.count;
            window_send_message(frame, NOTIFY_ITEM_ACTIVATE, 100, reinterpret_cast<intptr_t>(rows[i % rows.size()]));
            WINDOW* made = selected();
            ASSERT_NE(made, nullptr) << i;
            ASSERT_NE(made, box) << i;
            EXPECT_EQ(undo_history().undo.count, steps + 1) << "one step of the history for " << name(made);
            // The container selected, or one made on the way (selected as
            // it is made), else the page.
            EXPECT_TRUE(DeviceRuntime::IsContainerWindow(made->owner)) << name(made);
            if (i == 0) {
                EXPECT_EQ(made->owner, box) << "an empty container holds " << name(made);
            }
        }
        expect_apart();
        WINDOW* big = nullptr;
        for (WINDOW* c = page->first; c; c = c->next)
            if (std::strcmp(c->klass->text.c_str(), "SurfaceLCD") == 0)
                big = c;
        ASSERT_NE(big, nullptr);
        select({big});
        copy_selection();
        select({box});
        paste_clipboard();
        ASSERT_NE(selected(), nullptr);
        EXPECT_EQ(selected()->owner, page);
        expect_apart();
        while (editor_undo()) {}
        ASSERT_EQ(page->first, nullptr);
    }
    window_destroy(frame);
}

// A Fader is made again where its real height fits only after its first
// making is taken back; a first making the history could not record (its
// entry not had) is taken back and told, and the user's previous edit stays.
TEST_F(LandingTest, ARemakeTakesBackOnlyItsOwnStep) {
    WINDOW* previous = editor_create_object(editor_object_find("Knob"), "Previous", page, 20, 160);
    ASSERT_NE(previous, nullptr);
    const int steps = undo_history().undo.count;
    for (bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "the first making recorded" : "the first making not recorded");
        ScriptedAnswers answers;
        undo_refuse_pushes(recorded ? 0 : 1);
        WINDOW* fader = landing_create(editor_object_find("Fader"), "Fader", page);
        undo_refuse_pushes(0);
        EXPECT_EQ(window_find_child(page, "Knob", "Previous", 0), previous);
        ASSERT_NE(undo_undo_head(), nullptr);
        if (recorded) {
            // Below the knob's way, made again where 200 high fits.
            ASSERT_NE(fader, nullptr);
            EXPECT_EQ(undo_history().undo.count, steps + 1);
            EXPECT_FALSE(fader->rect.x == 20 && fader->rect.y == 20);
            EXPECT_TRUE(answers.shown.empty());
            ASSERT_TRUE(editor_undo());
        } else {
            EXPECT_EQ(fader, nullptr);
            EXPECT_EQ(undo_history().undo.count, steps);
            EXPECT_NE(std::string(undo_undo_head()->do_text()).find("Previous"), std::string::npos);
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].first, "Error");
        }
        for (WINDOW* c = page->first; c; c = c->next)
            EXPECT_STRNE(c->klass->text.c_str(), "Fader");
    }
}

// With no free place left, copies still never start where another control
// starts: each one more step along.
TEST_F(LandingTest, OnAFullPageCopiesStepOnRatherThanStack) {
    make("Fader", "Wall", 0, 0, 1024, 768);
    WINDOW* k = make("Knob", "K", 100, 100, 60, 60);
    select({k});
    copy_selection();
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < 3; i++) {
        paste_clipboard();
        at.emplace_back(selected()->rect.x, selected()->rect.y);
    }
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{120, 120}, {140, 140}, {160, 160}}));

    // New controls go, over the others, to the first place in view where
    // none starts, and are selected there.
    at.clear();
    for (int i = 0; i < 3; i++) {
        WINDOW* made = palette_create("Knob");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(selected(), made);
        at.emplace_back(made->rect.x, made->rect.y);
    }
    EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{20, 20}, {40, 20}, {60, 20}}));
}

// The preview scrolls to what was just made, pasted or duplicated, and not
// when it is in view already.
TEST_F(LandingTest, ThePreviewFollowsWhatWasMade) {
    window_set_size(root, 400, 300);
    ASSERT_LT(root->client.width, 1024);
    ASSERT_LT(root->client.height, 768);
    auto in_view = [this](WINDOW* w) {
        const int x = w->abs_x - root->abs_x - root->client.x, y = w->abs_y - root->abs_y - root->client.y;
        return x >= 0 && y >= 0 && x + w->rect.width <= root->client.width && y + w->rect.height <= root->client.height;
    };
    // Made far down on the right, by the palette's kind (as a drop does).
    WINDOW* far = editor_create_object(editor_object_find("Knob"), "Far", page, 900, 650);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(in_view(far)) << root->scroll_x << " " << root->scroll_y;
    EXPECT_GT(root->scroll_x, 0);

    // Duplicated: it lands beside, out of the view, which follows it.
    window_set_scroll_pos(root, 0, 0);
    select({far});
    duplicate_selection();
    EXPECT_TRUE(in_view(selected()));

    // Made in view: the view stays.
    window_set_scroll_pos(root, 0, 0);
    WINDOW* near = palette_create("Knob");
    ASSERT_NE(near, nullptr);
    EXPECT_TRUE(in_view(near));
    EXPECT_EQ(root->scroll_x, 0);
    EXPECT_EQ(root->scroll_y, 0);
}

}  // namespace
