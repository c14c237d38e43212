// Where pasted and duplicated controls land, and the preview following what
// was just made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/landing.h"
#include "editor/palette.h"
#include "editor/project_files.h"
#include "editor_fixture.h"
#include "foundation/os/settings_dialogs.h"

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
    static bool overlap(const WindowRect& a, const WindowRect& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }
    // No two controls of the page overlap, and all lie on it.
    void expect_apart() {
        for (WINDOW* a = page->first; a; a = a->next) {
            EXPECT_GE(a->rect.x, 0);
            EXPECT_LE(a->rect.x + a->rect.width, page->client.width);
            EXPECT_LE(a->rect.y + a->rect.height, page->client.height);
            for (WINDOW* b = a->next; b; b = b->next)
                EXPECT_FALSE(overlap(a->rect, b->rect)) << ::testing::PrintToString(placed());
        }
    }
};

// Copy once, paste twice, duplicate: each copy lands 20 steps down and right
// of the one it came from where nothing is, never on another; a cut pasted
// goes back where it was.
TEST_F(LandingTest, PastesAndDuplicatesLandBesideTheOriginalApart) {
    WINDOW* a = make("Knob", "A", 100, 50, 60, 60);
    select({a});
    copy_selection();
    paste_clipboard();
    WINDOW* first = selected();
    ASSERT_NE(first, a);
    EXPECT_EQ(first->rect.x, 160);  // the first step clear of A
    EXPECT_EQ(first->rect.y, 110);
    paste_clipboard();
    WINDOW* second = selected();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->rect.x, 220);
    EXPECT_EQ(second->rect.y, 170);
    select({second});
    duplicate_selection();
    EXPECT_EQ(selected()->rect.x, 280);
    EXPECT_EQ(selected()->rect.y, 230);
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
