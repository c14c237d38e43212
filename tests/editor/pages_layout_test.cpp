// Every kind's pages, at the density of an ordinary screen and at double
// density, in hosts as narrow as the main window makes them: each shown
// control lies wholly inside its page (or, for the info panel, inside the
// host and above the pages) and no two overlap. A control cut by the dock's
// edge, or a row drawn over by the next, cannot be read or reached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/pages/page_rows.h"
#include "pages_fixture.h"
#include "platform/font/font.h"
#include "platform/shell/native_window.h"
#include "toolkit/widgets/checkbox.h"

namespace {

// The width the main window gives the "Properties" and "Behavior" hosts.
constexpr int kHostWidth = 183;

struct Box {
    std::string what;
    int x, y, w, h;
};

std::string name_of(WINDOW* c) {
    uint32_t id = window_get_id(c);
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if (char ch = char(id >> shift); ch > 32 && ch < 127)
            out += ch;
    const char* text = window_get_text(c)->c_str();
    return out + " \"" + text + "\"";
}

// The shown controls of `parent` other than the pages, in its coordinates.
std::vector<Box> shown_controls(WINDOW* parent) {
    std::vector<Box> out;
    for (WINDOW* c = parent->first; c; c = c->next)
        if (window_is_visible(c) && window_get_proc(c) != property_pane_proc && c->rect.height > 1)
            out.push_back({name_of(c), c->rect.x, c->rect.y, c->rect.width, c->rect.height});
    return out;
}

// The labels of `parent` (STATIC texts and check-box texts) whose text is
// wider than the room their control gives it: a label cut short.
std::vector<std::string> cut_labels(WINDOW* parent) {
    std::vector<std::string> out;
    for (WINDOW* c = parent->first; c; c = c->next) {
        const char* text = window_get_text(c)->c_str();
        const FONTDATA* font = widget_font(c);
        if (!window_is_visible(c) || !*text || !font)
            continue;
        int room = 0;
        if (CHECKBOX* box = checkbox_of(c))
            room = c->rect.width - ((box->style & CHECKBOX_BOX) ? (c->rect.height > 16 ? 16 : 10) : 0) - 4;
        else if (c->klass == window_find_class("STATIC"))
            room = c->rect.width;
        else
            continue;
        TextRect extent;
        font_text_extent(font, &extent, text);
        if (extent.w > room)
            out.push_back(name_of(c));
    }
    return out;
}

void expect_laid_out(const std::vector<Box>& boxes, int width, int top, int bottom, const char* where) {
    for (const Box& b : boxes) {
        EXPECT_GE(b.x, 0) << where << ": " << b.what;
        EXPECT_LE(b.x + b.w, width) << where << ": " << b.what << " runs past the right edge";
        EXPECT_GE(b.y, top) << where << ": " << b.what;
        EXPECT_LE(b.y + b.h, bottom) << where << ": " << b.what << " runs past the bottom";
    }
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++) {
            const Box &a = boxes[i], &b = boxes[j];
            bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
            EXPECT_TRUE(apart) << where << ": " << a.what << " overlaps " << b.what;
        }
}

class PagesLayoutTest : public PagesTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        display_set_dpi_scale(GetParam());
        PagesTest::SetUp();
        for (WINDOW* host : {properties, behavior})
            window_set_size(host, kHostWidth, 900);
    }
    void TearDown() override {
        PagesTest::TearDown();
        display_set_dpi_scale(1.0f);
    }
    void check_host(WINDOW* host, const char* kind, bool info_panel) {
        std::string where = std::string(kind) + " " + window_get_text(host)->c_str();
        WINDOW* page = shown(host);
        int page_top = page ? page->rect.y : host->rect.height;
        if (info_panel) {
            EXPECT_LE(host->layout.min_width, kHostWidth) << where;
            int inside = page ? page->rect.width : host->rect.width;
            expect_laid_out(shown_controls(host), inside, 0, page_top, (where + " info panel").c_str());
        }
        if (page) {
            EXPECT_LE(page->rect.x + page->rect.width, host->rect.width) << where;
            expect_laid_out(shown_controls(page), page->rect.width, 0, page->rect.height, where.c_str());
            EXPECT_EQ(cut_labels(page), std::vector<std::string>{}) << where;
        }
    }
};

struct Family {
    const KindPages* pages;
    const int& count;
};
const Family kFamilies[] = {{kSliderPages, kSliderPageCount},
                            {kCellPages, kCellPageCount},
                            {kDisplayPages, kDisplayPageCount},
                            {kSequencePages, kSequencePageCount}};

TEST_P(PagesLayoutTest, EveryRowOfEveryKindLiesInsideItsPageWithoutOverlap) {
    int x = 10, checked = 0;
    for (const Family& family : kFamilies)
        for (int i = 0; i < family.count; i++) {
            const char* kind = family.pages[i].kind;
            SCOPED_TRACE(kind);
            WINDOW* w = make(kind, (std::string("k") + std::to_string(checked)).c_str(), x, 10, 60, 60);
            ASSERT_NE(w, nullptr);
            x += 5;
            select({w});
            check_host(properties, kind, true);
            check_host(behavior, kind, false);
            checked++;
        }
    EXPECT_GE(checked, 20);

    // Two selected: the alignment buttons show beside X, Y, W and H.
    WINDOW* a = make("Fader", "two_a", 300, 10, 40, 100);
    WINDOW* b = make("Fader", "two_b", 350, 10, 40, 100);
    WINDOW* c = make("Fader", "two_c", 400, 10, 40, 100);
    select({a, b, c});
    check_host(properties, "three Faders", true);
    // A page: the short panel.
    select({page});
    check_host(properties, "page", true);
}

// In a dock as short as a 1920 x 1080 screen gives it at double density,
// every page scrolls where its rows do not fit: scrolled to the end, its
// last row shows whole, and no control lies under the scroll bar.
TEST_P(PagesLayoutTest, InAShortDockEveryRowCanBeScrolledIntoView) {
    for (WINDOW* host : {properties, behavior})
        window_set_size(host, kHostWidth, 211);
    int x = 10, scrolled = 0;
    for (const Family& family : kFamilies)
        for (int i = 0; i < family.count; i++) {
            const char* kind = family.pages[i].kind;
            SCOPED_TRACE(kind);
            WINDOW* w = make(kind, (std::string("s") + std::to_string(x)).c_str(), x, 10, 60, 60);
            ASSERT_NE(w, nullptr);
            x += 5;
            select({w});
            for (WINDOW* host : {properties, behavior}) {
                WINDOW* page = shown(host);
                ASSERT_NE(page, nullptr);
                window_set_scroll_y(page, 1 << 20);
                scrolled += page->scroll_y > 0;
                const int view_width = window_get_view_width(page), view_height = window_get_view_height(page);
                for (const Box& b : shown_controls(page)) {
                    EXPECT_LE(b.x + b.w, view_width) << b.what << " lies under the scroll bar";
                    EXPECT_LE(page->client.y + b.y - page->scroll_y + b.h, view_height) << b.what << " out of reach";
                }
            }
        }
    EXPECT_GE(scrolled, 12);
}

INSTANTIATE_TEST_SUITE_P(Densities, PagesLayoutTest, ::testing::Values(1.0f, 2.0f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return info.param > 1.5f ? std::string("Double") : std::string("Single");
                         });

}  // namespace
