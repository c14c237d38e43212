// Parents with many children: the sibling indexes and the rectangle cutter
// must give exactly what the plain walks give. Each test runs the same scene
// with the indexes on and off and compares what was drawn, which windows were
// left dirty, and which windows a layout text found.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "support/toolkit_harness.h"
#include "toolkit/layout_xml.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace sibling_index {

std::string str(const WindowRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

TEST(RectCutter, LeavesTheListAsThePlainSubtraction) {
    RectCutter cutter;
    for (int capacity : {1024, 24}) {
        for (unsigned seed = 1; seed <= 40; seed++) {
            std::mt19937 rng(seed);
            auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
            std::vector<WindowRect> plain(static_cast<size_t>(capacity)), cut;
            int count = pick(1, 3);
            for (int i = 0; i < count; i++)
                plain[size_t(i)] = WindowRect{pick(0, 50), pick(0, 50), pick(100, 600), pick(100, 600)};
            cut = plain;
            int n_plain = count;
            cutter.start(cut.data(), count, capacity);
            for (int k = 0; k < 150; k++) {
                // Some cuts miss everything, some are empty, some cover a lot.
                WindowRect c{pick(-50, 650), pick(-50, 650), pick(-5, 90), pick(-5, 90)};
                if (k % 37 == 0)
                    c = WindowRect{pick(0, 100), pick(0, 100), 400, 400};
                n_plain = dirty_rects_subtract(plain.data(), n_plain, capacity, c);
                int n_cut = cutter.cut(c);
                ASSERT_EQ(n_cut, n_plain) << "seed " << seed << " cut " << k;
                for (int i = 0; i < n_plain; i++)
                    ASSERT_EQ(str(cut[size_t(i)]), str(plain[size_t(i)])) << "seed " << seed << " cut " << k;
            }
        }
    }
}

class SiblingIndexTest : public ToolkitTest {
protected:
    void TearDown() override {
        tk_sibling_indexes_set_enabled(true);
        ToolkitTest::TearDown();
    }

    // A page of overlapping children (some hidden, some transparent, some
    // with children of their own), well above the size where indexes start.
    WINDOW* scene(unsigned seed, int n) {
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        WINDOW* page = top(0, 0, 640, 480);
        for (int i = 0; i < n; i++) {
            WINDOW* c = child(page, pick(-20, 620), pick(-20, 460), pick(0, 120), pick(0, 90), uint32_t(i % 7 + 1));
            if (i % 11 == 0)
                window_show(c, 0);
            if (i % 13 == 0)
                window_set_transparent(c, 1);
            if (i % 5 == 0)
                child(c, pick(-10, 40), pick(-10, 40), pick(5, 60), pick(5, 60));
        }
        return page;
    }

    struct Outcome {
        std::vector<std::string> draws;
        std::vector<int> dirty;  // positions (depth-first) of windows left dirty
        bool operator==(const Outcome& o) const { return draws == o.draws && dirty == o.dirty; }
    };

    static void collect_dirty(WINDOW* w, int* position, std::vector<int>* out) {
        for (WINDOW* c = w->first; c; c = c->next) {
            if (c->flags & WF_DIRTY)
                out->push_back(*position);
            ++*position;
            collect_dirty(c, position, out);
        }
    }
    static void clear_dirty(WINDOW* w) {
        for (WINDOW* c = w->first; c; c = c->next) {
            c->flags &= ~WF_DIRTY;
            clear_dirty(c);
        }
    }

    // One frame with the indexes on or off, from the same dirty marks.
    Outcome paint(WINDOW* page, bool indexed, const std::vector<WINDOW*>& invalidate, int force) {
        tk_sibling_indexes_set_enabled(indexed);
        clear_dirty(page);
        page->flags &= ~WF_DIRTY;
        for (WINDOW* w : invalidate)
            window_invalidate(w);
        renderer->clear();
        frame(0, force);
        Outcome out;
        for (const DrawCall& c : renderer->calls)
            out.draws.push_back(c.op + " " + std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                                std::to_string(c.w) + "," + std::to_string(c.h) + " " + std::to_string(c.colour));
        int position = 0;
        collect_dirty(page, &position, &out.dirty);
        return out;
    }

    void expect_same_paint(WINDOW* page, std::vector<WINDOW*> invalidate, const char* step) {
        if (invalidate.empty())
            invalidate.push_back(page);
        for (int force : {1, 0}) {
            Outcome on = paint(page, true, invalidate, force);
            Outcome off = paint(page, false, invalidate, force);
            EXPECT_FALSE(on.draws.empty()) << step;
            EXPECT_TRUE(on == off) << step << " force " << force;
        }
    }
};

TEST_F(SiblingIndexTest, RepaintDrawsWhatThePlainWalkDraws) {
    for (unsigned seed : {3u, 17u, 29u}) {
        WINDOW* page = scene(seed, 120);
        expect_same_paint(page, {}, "forced");
        // In mode 1 the dirty marks stay where they are set, so the marks
        // the repaint spreads to later siblings decide what is drawn.
        window_set_invalidate_mode(1);
        std::vector<WINDOW*> some;
        int i = 0;
        for (WINDOW* c = page->first; c; c = c->next, i++)
            if (i % 9 == 4)
                some.push_back(c);
        expect_same_paint(page, some, "some dirty");
        window_set_invalidate_mode(0);
        window_destroy(page);
    }
}

// The indexes are kept between frames: every kind of change to the page must
// be seen by the next frame.
TEST_F(SiblingIndexTest, ChangesBetweenFramesAreSeen) {
    WINDOW* page = scene(41, 100);
    expect_same_paint(page, {}, "first");
    std::vector<WINDOW*> kids;
    for (WINDOW* c = page->first; c; c = c->next)
        kids.push_back(c);
    struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"move onto another", [&] { window_move(kids[5], kids[60]->rect.x + 3, kids[60]->rect.y + 3); }},
        {"resize", [&] { window_set_size(kids[70], 300, 200); }},
        {"to the bottom", [&] { window_insert_before(kids[90], page->first); }},
        {"to the top", [&] { window_bring_to_front(kids[1]); }},
        {"hide", [&] { window_show(kids[30], 0); }},
        {"destroy", [&] { window_destroy(kids[40]); }},
        {"create at the end", [&] { child(page, 100, 100, 200, 150); }},
        {"scroll",
         [&] {
             window_set_content_size(page, 2000, 2000);
             window_set_scroll_pos(page, 40, 30);
         }},
    };
    for (const Step& s : steps) {
        tk_sibling_indexes_set_enabled(true);
        s.change();
        // With the indexes on and built before the change.
        Outcome on = paint(page, true, {}, 1);
        Outcome off = paint(page, false, {}, 1);
        EXPECT_TRUE(on == off) << s.name;
        tk_sibling_indexes_set_enabled(true);
        paint(page, true, {}, 1);  // builds them again for the next step
    }
}

// A layout text read onto a page finds by id through the index: the same
// windows must be found, updated and created as by the plain search, with
// duplicate ids, text-only addresses, ids changed after the index was built,
// and windows created while the text is read.
TEST_F(SiblingIndexTest, LayoutTextFindsWhatThePlainSearchFinds) {
    auto dump = [](WINDOW* page) {
        std::vector<std::string> out;
        for (WINDOW* c = page->first; c; c = c->next)
            out.push_back(std::string(c->text.c_str()) + "#" + std::to_string(c->id) + "@" + str(c->rect));
        return out;
    };
    auto run = [&](bool indexed) {
        tk_sibling_indexes_set_enabled(indexed);
        WINDOW* page = top(0, 0, 800, 600);
        std::string load;
        for (int i = 0; i < 150; i++)
            load += "<WINDOW class=\"\" text=\"w" + std::to_string(i % 40) + "\" x=\"" + std::to_string(i) +
                    "\" id=\"" + std::to_string(i % 60 + 1) + "\"/>\n";
        window_layout_apply(page, load.c_str());
        // Some ids change after the index was built.
        int i = 0;
        for (WINDOW* c = page->first; c; c = c->next, i++)
            if (i % 17 == 0)
                window_set_id(c, 1000 + uint32_t(i));
        std::string update;
        for (int k = 0; k < 200; k++) {
            if (k % 3 == 0)
                update +=
                    "<WINDOW class=\"\" text=\"w" + std::to_string(k % 45) + "\" y=\"" + std::to_string(k) + "\"/>\n";
            else
                update += "<WINDOW class=\"\" text=\"w" + std::to_string(k % 40) + "\" width=\"" + std::to_string(k) +
                          "\" id=\"" + std::to_string(k % 3 == 1 ? 1000 + k : k % 70) + "\"/>\n";
        }
        update += "<SETID id=\"5000\"><WINDOW class=\"\" text=\"w3\" id=\"4\"/></SETID>\n";
        update += "<WINDOW class=\"\" text=\"w3\" id=\"5000\" height=\"77\"/>\n";
        window_layout_apply(page, update.c_str());
        std::vector<std::string> result = dump(page);
        window_destroy(page);
        return result;
    };
    std::vector<std::string> on = run(true);
    std::vector<std::string> off = run(false);
    EXPECT_GT(on.size(), 150u);
    EXPECT_EQ(on, off);
}

// Within one read the windows are found by text through the text index: the
// same windows must be found, updated and created as by the plain search,
// with texts repeated in one text, windows renamed while the text is read
// (then found by the new name, and not by the old one), texts cut at a NUL,
// and windows created while the text is read.
TEST_F(SiblingIndexTest, LayoutTextFindsByTextWhatThePlainSearchFinds) {
    auto dump = [](WINDOW* page) {
        std::vector<std::string> out;
        for (WINDOW* c = page->first; c; c = c->next)
            out.push_back(std::string(c->text.c_str()) + "@" + str(c->rect));
        return out;
    };
    auto element = [](const std::string& text, const char* attribute, int value) {
        return "<WINDOW class=\"\" text=\"" + text + "\" " + attribute + "=\"" + std::to_string(value) + "\"/>\n";
    };
    auto run = [&](bool indexed) {
        tk_sibling_indexes_set_enabled(indexed);
        WINDOW* page = top(0, 0, 800, 600);
        std::string load;
        for (int i = 0; i < 150; i++)
            load += element("t" + std::to_string(i % 60), "x", i);
        window_layout_apply(page, load.c_str());
        int i = 0;
        for (WINDOW* c = page->first; c; c = c->next, i++)
            if (i % 13 == 0) {
                static cstring<16> with_nul;
                with_nul.clear();
                with_nul.append_n("n\0tail", 6);
                with_nul.append_format("%d", i);
                window_set_text(c, with_nul);
            }
        std::string update;
        for (int k = 0; k < 90; k++) {
            std::string name = "t" + std::to_string(k % 70);
            update += element(name, "y", k);
            if (k % 4 == 0)
                update += "<RENAME text=\"r" + std::to_string(k) + "\">" + element(name, "width", k) + "</RENAME>\n";
            if (k % 4 == 2)
                update += element("r" + std::to_string(k - 2), "height", k) + element(name, "height", k);
            if (k % 9 == 0)
                update += element("n", "width", k);
        }
        window_layout_apply(page, update.c_str());
        std::vector<std::string> result = dump(page);
        window_destroy(page);
        return result;
    };
    std::vector<std::string> on = run(true);
    std::vector<std::string> off = run(false);
    EXPECT_GT(on.size(), 60u);
    EXPECT_EQ(on, off);
}

}  // namespace sibling_index
