// The keyboard after a modal box: back to the window that held it before the
// box took it, to the window a rebuild made in its place, or to the home the
// program names; and a field's commit that keeps the keyboard.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/toolkit_harness.h"
#include "toolkit/window.h"

namespace {

class FocusBackTest : public ToolkitTest {
protected:
    void TearDown() override {
        window_set_focus_home(nullptr);
        ToolkitTest::TearDown();
    }

public:
    // The main window: a pane holding two fields (ids 7 and 8) in a row
    // frame of id 0, and a view beside it.
    void build() {
        main_ = top(0, 0, 400, 300);
        view_ = child(main_, 0, 0, 200, 300, 1);
        pane_ = child(main_, 200, 0, 200, 300, 2);
        rebuild_row();
    }
    // The pane's row made again, as a page rebuilds its fields.
    void rebuild_row() {
        window_destroy_children(pane_);
        WINDOW* row = child(pane_, 0, 0, 200, 30, 0);
        first_ = child(row, 0, 0, 90, 20, 7);
        second_ = child(row, 100, 0, 90, 20, 8);
    }
    // A box that takes the keyboard while it is built (twice, as a dialog
    // that focuses its frame, then its field) and runs modal for one turn,
    // in which `during` acts.
    using During = std::function<void(WINDOW* box)>;
    void run_box(const During& during) {
        WINDOW* box = top(50, 50, 100, 100);
        WINDOW* field = child(box, 0, 0, 50, 20, 3);
        window_set_focus(box);
        window_set_focus(field);
        // One script for the outermost box: the turns of the boxes in it.
        std::optional<ModalScript> script;
        if (depth_++ == 0) {
            script.emplace();
            script->idle(8);
        }
        auto step = [](WINDOW* w, intptr_t user) -> int {
            (*reinterpret_cast<const During*>(user))(w);
            return 0;
        };
        window_run_modal(box, 0, step, reinterpret_cast<intptr_t>(&during));
        depth_--;
        if (window_is_live(box))
            window_destroy(box);
    }
    int depth_ = 0;
    WINDOW *main_ = nullptr, *view_ = nullptr, *pane_ = nullptr, *first_ = nullptr, *second_ = nullptr;
};

WINDOW* g_home = nullptr;
WINDOW* home() { return g_home; }

// However the box ends (its loop ended, the box destroyed in the loop), the
// keyboard goes back to the window that held it before the box took it; the
// home is only for a window gone.
TEST_F(FocusBackTest, TheKeyboardGoesBackToTheWindowThatHeldIt) {
    build();
    g_home = view_;
    window_set_focus_home(home);
    for (bool destroyed_in_the_loop : {false, true}) {
        SCOPED_TRACE(destroyed_in_the_loop ? "destroyed" : "ended");
        window_set_focus(second_);
        run_box([&](WINDOW* box) {
            if (destroyed_in_the_loop)
                window_destroy(box);
        });
        EXPECT_EQ(window_get_focus(), second_);
    }
    // With no focus before the box, the home takes the keyboard.
    window_set_focus(nullptr);
    run_box([](WINDOW*) {});
    EXPECT_EQ(window_get_focus(), view_);
}

// A box nested in a box gives the keyboard back to the outer box's field.
TEST_F(FocusBackTest, ANestedBoxGivesItBackToTheOuterBox) {
    build();
    window_set_focus(first_);
    WINDOW* inner_field = nullptr;
    run_box([&](WINDOW* outer) {
        WINDOW* outer_field = window_get_child(outer, 3);
        run_box([](WINDOW*) {});
        inner_field = window_get_focus();
        EXPECT_EQ(inner_field, outer_field);
    });
    EXPECT_EQ(window_get_focus(), first_);
}

// The field rebuilt while the box was up is found again by its id and class
// below the pane that stayed; a field gone or hidden sends the keyboard
// home; with no home, nothing holds it.
TEST_F(FocusBackTest, ARebuiltFieldIsFoundAgainAndAGoneOneSendsItHome) {
    build();
    const struct {
        const char* name;
        std::function<void(FocusBackTest*)> change;
        bool found;  // the rebuilt second field, else the home
    } cases[] = {
        {"rebuilt", [](FocusBackTest* t) { t->rebuild_row(); }, true},
        {"rebuilt with another id",
         [](FocusBackTest* t) {
             t->rebuild_row();
             window_set_id(t->second_, 9);
         },
         false},
        {"hidden", [](FocusBackTest* t) { window_show(t->second_, 0); }, false},
        {"the pane gone", [](FocusBackTest* t) { window_destroy(t->pane_); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!window_is_live(pane_)) {
            pane_ = child(main_, 200, 0, 200, 300, 2);
            rebuild_row();
        }
        window_show(second_, 1);
        g_home = view_;
        window_set_focus_home(home);
        window_set_focus(second_);
        run_box([&](WINDOW*) { c.change(this); });
        EXPECT_EQ(window_get_focus(), c.found ? second_ : view_);
    }
    window_set_focus_home(nullptr);
    pane_ = child(main_, 200, 0, 200, 300, 2);
    rebuild_row();
    window_set_focus(first_);
    run_box([&](WINDOW*) { window_destroy(first_); });
    EXPECT_EQ(window_get_focus(), nullptr);
}

// A window the box's work focused outside the box (a control it made) keeps
// the keyboard.
TEST_F(FocusBackTest, AFocusSetOutsideTheBoxStays) {
    build();
    window_set_focus(first_);
    run_box([&](WINDOW*) { window_set_focus(view_); });
    EXPECT_EQ(window_get_focus(), view_);
}

// A commit lets go of the keyboard and takes it back, a field's caret kept
// (cause 1 both ways); the field a commit rebuilt takes it in its place.
TEST_F(FocusBackTest, CommitFocusHandsTheKeyboardBack) {
    build();
    MessageTrace trace;
    trace.only({MSG_FOCUS});
    trace.attach(second_, "second");
    window_set_focus(second_);
    trace.clear();
    EXPECT_EQ(window_commit_focus(), second_);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"second FOCUS 0 1 0", "second FOCUS 1 1 0"}));

    trace.attach(second_, "second", [this](WINDOW*, int m, intptr_t p1, intptr_t, intptr_t) -> intptr_t {
        if (m == MSG_FOCUS && p1 == 0)
            rebuild_row();
        return 0;
    });
    WINDOW* old = second_;
    EXPECT_EQ(window_commit_focus(), second_);
    EXPECT_NE(second_, old);
    window_set_focus(nullptr);
    EXPECT_EQ(window_commit_focus(), nullptr);
}

}  // namespace
