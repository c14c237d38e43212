// LIST: sorted insertion, selection, header sorting, column widths, keys,
// grid hit tests, notifications and painting.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell/keycode.h"
#include "platform/theme.h"
#include "support/toolkit_harness.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

// Runs a 200x200 LIST inside a top-level window through its row functions and through synthetic
// input, then checks row order, selection, layout, the parent's notifications and the recorded
// draw calls. SetUp builds the windows and attaches a trace to the parent; the helpers turn the
// LIST's chain of rows into texts and indexes that tables of cases can state. Tests that loop over
// cases reuse the same LIST, so they clear the rows or the trace before the step they measure.
// Adding a first row already selects it, which several tests have to undo or allow for.
class ListTest : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        scrollbar_class_init();
        list_class_init();
        main = top(0, 0, 400, 300);
        list = child(main, 0, 0, 200, 200, 7, "LIST");
        ASSERT_NE(list, nullptr);
        trace.only({NOTIFY_SELECT, NOTIFY_ITEM_ACTIVATE, NOTIFY_ITEM_DELETE, NOTIFY_ITEM_MENU, NOTIFY_ITEM_DRAG});
        trace.attach(main, "main");
    }

    std::vector<std::string> texts(int cell = 0) {
        std::vector<std::string> out;
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r)) {
            // A row without a text in that cell shows up as "?", so a missing cell fails the
            // comparison and does not crash it.
            const string* t = list_item_get_text(list_row_get_cell(r, cell), nullptr);
            out.push_back(t ? t->c_str() : "?");
        }
        return out;
    }
    ListRow* row_at(int i) {
        ListRow* r = list_get_first_row(list);
        // Past the last row the result is null. A negative index gives the first row, so a caller
        // that means "none" must not pass -1 here.
        while (r && i-- > 0)
            r = list_row_get_next(r);
        return r;
    }
    int index_of(ListRow* row) {
        int i = 0;
        for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r), i++)
            if (r == row)
                return i;
        // Null is never a row of the chain, so "nothing selected" also comes out as -1, which is
        // how the tables write it.
        return -1;
    }
    // The data argument is what list_row_get_pointer returns and what arrives as p3 of a
    // notification, so tests can tell rows with equal texts apart.
    ListRow* add(const char* text, uintptr_t data = 0) {
        return list_add_row_str(list, text, nullptr, data, 0, nullptr);
    }
    int base() { return list_of(list)->base_height; }
    // The LIST's notifications the parent heard (the trace also keeps
    // messages that merely bubbled up).
    std::vector<TraceEntry> notes() {
        std::vector<TraceEntry> out;
        // Filters by a range of message numbers, so it relies on NOTIFY_SELECT and the other ITEM
        // notifications lying between NOTIFY_ITEM_DELETE and NOTIFY_ITEM_DRAG. A notification
        // numbered outside that range would be dropped here without any failure.
        for (const TraceEntry& e : trace.entries)
            if (e.message >= NOTIFY_ITEM_DELETE && e.message <= NOTIFY_ITEM_DRAG)
                out.push_back(e);
        return out;
    }
    std::vector<int> note_messages() {
        std::vector<int> out;
        for (const TraceEntry& e : notes())
            out.push_back(e.message);
        return out;
    }

    WINDOW* main = nullptr;
    WINDOW* list = nullptr;
    MessageTrace trace;
};

// ---------------------------------------------------------------------------
// Sorting

struct SortCase {
    const char* name;
    bool compare;  // default compare, else insertion order
    int descending;
    std::vector<const char*> added;
    std::vector<std::string> expected;
};

TEST_F(ListTest, RowsAreInsertedInSortOrder) {
    const SortCase cases[] = {
        {"natural numbers", true, 0, {"row 10", "row 9", "row 1"}, {"row 1", "row 9", "row 10"}},
        {"descending", true, 1, {"b", "c", "a"}, {"c", "b", "a"}},
        {"no compare keeps insertion order", false, 0, {"b", "c", "a"}, {"b", "c", "a"}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.name);
        list_clear(list);
        ListCallbacks table{list_default_compare};
        list_set_callbacks(list, c.compare ? &table : nullptr);
        // Set before the rows go in, because insertion itself places them. In the first case runs
        // of digits compare as numbers: "row 9" comes before "row 10", where a plain character
        // comparison would put "row 10" first.
        list_of(list)->descending = c.descending;
        for (const char* t : c.added)
            add(t);
        EXPECT_EQ(texts(), c.expected);
    }
}

TEST_F(ListTest, EqualKeysKeepInsertionOrderAcrossResort) {
    add("same", 1);
    add("a", 9);
    add("same", 2);
    add("same", 3);
    // The data values expose the order among equal texts: "a" carries 9 and goes first, then the
    // three "same" rows must still read 1, 2, 3 after a full sort.
    list_sort(list);
    std::vector<uintptr_t> data;
    for (ListRow* r = list_get_first_row(list); r; r = list_row_get_next(r))
        data.push_back(list_row_get_pointer(r));
    EXPECT_EQ(data, (std::vector<uintptr_t>{9, 1, 2, 3}));
}

TEST_F(ListTest, ChangingTheSortKeyMovesTheRowButAddingCellsWithoutCompareDoesNot) {
    ListRow* a = add("a");
    add("b");
    add("c");
    // The row is already in place when its key changes, so the LIST has to move it: a, b, c
    // becomes b, c, z without a call to list_sort.
    list_item_set_text_str(list_row_get_first_cell(a), "z");
    EXPECT_EQ(texts(), (std::vector<std::string>{"b", "c", "z"}));

    list_clear(list);
    list_set_compare(list, nullptr);
    ListRow* first = add("first");
    add("second");
    // With no compare function there is no key to sort by, so a second cell must leave the first
    // row where it is.
    list_add_cell(first, "cell");
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ListTest, HeaderClicksCycleTheSortOrder) {
    list_add_column(list, "Name", 80);
    list_add_column(list, "Size", 80);
    const char* rows[][2] = {{"b", "2"}, {"a", "3"}, {"c", "1"}};
    for (auto& r : rows)
        list_add_cell(add(r[0]), r[1]);
    LIST* l = list_of(list);
    // Half the header's height, so the clicks land on the header and not on a row.
    int header_y = list_header_height(list) / 2;
    // The columns span x 0 to 80 and 80 to 160, so 20 hits "Name" and 100 hits "Size". The LIST
    // starts ascending by column 0, which is why the first click already turns to descending. By
    // size the rows are c 1, b 2, a 3, hence c, b, a when ascending. The steps build on each other
    // and cannot be reordered.
    struct Step {
        int x;
        int column, descending;
        std::vector<std::string> order;
    } steps[] = {
        {20, 0, 1, {"c", "b", "a"}},   // the sort column again: descending
        {20, 0, 0, {"a", "b", "c"}},   // and back
        {100, 1, 0, {"c", "b", "a"}},  // another column: ascending by it
        {100, 1, 1, {"a", "b", "c"}},
    };
    for (const Step& s : steps) {
        input::click(s.x, header_y);
        EXPECT_EQ(l->sort_column, s.column);
        EXPECT_EQ(l->descending, s.descending);
        EXPECT_EQ(texts(), s.order);
    }
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(ListTest, FirstRowBecomesTheSelectionQuietly) {
    ListRow* a = add("a");
    add("b");
    EXPECT_EQ(list_get_selected_row(list), a);
    // Selecting the first row on insertion must not notify the parent, which has not asked for a
    // change.
    EXPECT_TRUE(trace.lines().empty());
}

struct RemoveCase {
    const char* name;
    int selected;  // index, -1 none
    int removed;
    int expected;  // index after removal, -1 none
    bool notified;
};

TEST_F(ListTest, RemovingARowMovesTheSelection) {
    // Indexes count the rows after the removal: with b removed from a, b, c, index 1 is c. A
    // removal notifies whenever a row is selected, even if the selection stays on the same row, as
    // in the third case; with no selection it stays silent.
    const RemoveCase cases[] = {
        {"selected middle goes to next", 1, 1, 1, true},
        {"selected last goes to new last", 2, 2, 1, true},
        {"other row keeps the selection", 0, 2, 0, true},
        {"no selection stays none", -1, 1, -1, false},
    };
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        list_clear(list);
        add("a", 10);
        add("b", 11);
        add("c", 12);
        // Adding "a" has selected it, so the case without a selection must clear it explicitly.
        if (c.selected < 0)
            list_clear_selection(list);
        else
            list_select_row(row_at(c.selected));
        // Drops what the selecting above has sent, so that the count below covers the removal
        // alone.
        trace.clear();
        EXPECT_EQ(list_remove_row(row_at(c.removed)), 0);
        EXPECT_EQ(index_of(list_get_selected_row(list)), c.expected);
        if (c.notified) {
            ListRow* sel = list_get_selected_row(list);
            ASSERT_EQ(notes().size(), 1u);
            EXPECT_EQ(notes()[0].message, NOTIFY_SELECT);
            // p2 is the newly selected row and p3 its data; for the first case that is row c and
            // 12.
            EXPECT_EQ(notes()[0].p2, reinterpret_cast<intptr_t>(sel));
            EXPECT_EQ(notes()[0].p3, intptr_t(list_row_get_pointer(sel)));
        } else {
            EXPECT_TRUE(notes().empty());
        }
    }
    // The last case leaves a and c. Removing c and then a empties the LIST, and the selection must
    // end as null and not point to a removed row.
    ListRow* only = row_at(0);
    list_remove_row(row_at(1));
    list_remove_row(only);
    EXPECT_EQ(list_get_selected_row(list), nullptr);
}

TEST_F(ListTest, KeysMoveTheSelectionWithinTheRows) {
    for (int i = 0; i < 30; i++) {
        char name[16];
        // The zero padding makes text order and number order agree, so the index of a row equals
        // the number in its name.
        std::snprintf(name, sizeof name, "r%02d", i);
        add(name);
    }
    list_clear_selection(list);
    window_set_focus(list);
    // The division drops a partly visible row. The steps below also need 2 * page to be at most
    // 29, or the second KEY_NEXT would stop at the last row.
    int page = (window_get_view_height(list) - base() - 6) / (base() + 3);
    ASSERT_EQ(list_page_rows(list), page);
    struct Step {
        int key;
        int expected;
    } steps[] = {
        {KEY_DOWN, 0},  // no selection: the first row
        {KEY_NEXT, page}, {KEY_NEXT, 2 * page}, {KEY_PREVIOUS, page},
        {KEY_END, 29},    {KEY_RIGHT, 29},  // stops at the last row
        {KEY_NEXT, 29},   {KEY_UP, 28},         {KEY_BEGIN, 0},
        {KEY_LEFT, 0},    {KEY_PREVIOUS, 0},
    };
    int notifications = 0, previous = -1;
    // A notification is due just when the index changes: KEY_RIGHT at row 29 and KEY_LEFT at row 0
    // leave the selection alone and must send nothing. The -1 in previous stands for the cleared
    // selection, so the first KEY_DOWN counts as a change.
    for (const Step& s : steps) {
        trace.clear();
        input::key(s.key);
        EXPECT_EQ(index_of(list_get_selected_row(list)), s.expected) << "key " << s.key;
        if (s.expected != previous)
            notifications++;
        EXPECT_EQ(notes().size(), s.expected != previous ? 1u : 0u) << "key " << s.key;
        previous = s.expected;
    }
    // The selection is always scrolled fully into view below the header.
    list_select_row(row_at(29));
    ListRow* last = row_at(29);
    // In list view a row's y counts from below the header, so its place in the window is the
    // header height plus y less the scroll offset. The keys ended at row 0, so reaching row 29
    // needs a scroll.
    int top = list_header_height(list) + last->y - list->scroll_y;
    EXPECT_GE(top, list_header_height(list));
    EXPECT_LE(top + list_row_pitch(list), window_get_view_height(list));
    EXPECT_GT(notifications, 0);
}

TEST_F(ListTest, EmptyListIgnoresMovementKeys) {
    window_set_focus(list);
    // Sent straight to the LIST to read the return value: 0 means the key was not taken.
    for (int key : {KEY_DOWN, KEY_END, KEY_NEXT, KEY_RETURN, KEY_DELETE})
        EXPECT_EQ(window_send_message(list, MSG_KEYDOWN, key), 0) << key;
    EXPECT_TRUE(notes().empty());
}

// ---------------------------------------------------------------------------
// Pointer and notifications

TEST_F(ListTest, PointerAndKeyNotifications) {
    list_add_column(list, "Name", 100);
    ListRow* a = add("a", 5);
    ListRow* b = add("b", 6);
    list_set_style(list, LIST_STYLE_DRAG);
    // Two pixels into row b, since row positions start below the header.
    int y_b = list_header_height(list) + b->y + 2;
    // Takes the focus away so that the check after the click shows the click itself brought it.
    window_set_focus(nullptr);

    input::click(20, y_b);
    EXPECT_EQ(list_get_selected_row(list), b);
    EXPECT_EQ(window_get_focus(), list);
    // The selection is on b, so the double click gives a SELECT for a and then an ACTIVATE.
    // KEY_RETURN adds the second ACTIVATE. KEY_DELETE merely notifies: a stays in the LIST and is
    // still the row named by the menu notification at the end.
    input::double_click(20, list_header_height(list) + a->y + 2);
    input::key(KEY_RETURN);
    input::key(KEY_DELETE);
    gui_post_event(MSG_SECONDARY_DOWN, 20, 20);
    gui_post_event(MSG_SECONDARY_UP, 20, 20);
    EXPECT_EQ(note_messages(), (std::vector<int>{NOTIFY_SELECT, NOTIFY_SELECT, NOTIFY_ITEM_ACTIVATE,
                                                 NOTIFY_ITEM_ACTIVATE, NOTIFY_ITEM_DELETE, NOTIFY_ITEM_MENU}));
    ASSERT_EQ(notes().size(), 6u);
    EXPECT_EQ(notes()[1].p2, reinterpret_cast<intptr_t>(a));
    EXPECT_EQ(notes()[1].p3, 5);
    EXPECT_EQ(notes()[5].p2, reinterpret_cast<intptr_t>(a));

    // A pressed row that moves is dragged once; a plain move is not.
    trace.clear();
    // The press selects b, the first move sends the one DRAG and the second move adds none. The
    // last move comes after the release and must send nothing.
    input::press(20, y_b);
    input::move(25, y_b + 1);
    input::move(30, y_b + 2);
    input::release(30, y_b + 2);
    input::move(20, y_b);
    EXPECT_EQ(note_messages(), (std::vector<int>{NOTIFY_SELECT, NOTIFY_ITEM_DRAG}));
}

TEST_F(ListTest, ColumnWidthsNeverGoBelowTheFloor) {
    ListItem* name = list_add_column(list, "Name", 60);
    // A width below the floor is raised to it, both here and when it is set later.
    ListItem* size = list_add_column(list, "Size", 5);
    EXPECT_EQ(name->text_width, 60);
    EXPECT_EQ(size->text_width, LIST_COLUMN_MIN_WIDTH);
    list_set_column_width(name, 10);
    EXPECT_EQ(name->text_width, LIST_COLUMN_MIN_WIDTH);
    // Called on a column, this sets its width: 70 ends up in text_width.
    list_set_row_height(name, 70);
    EXPECT_EQ(name->text_width, 70);
    EXPECT_EQ(list_set_column_width(list_row_get_first_cell(add("row")), 50), 0) << "cells have no width";

    // Dragging the border of "Name" (at x 70).
    int y = list_header_height(list) / 2;
    // One pixel left of the border already shows the changed cursor, so the border can be grabbed
    // from a little beside it.
    input::move(69, y);
    EXPECT_EQ(pointer_get_cursor(pointer_get_mouse()), 2);
    // The width grows by the distance dragged, 70 + 30 = 100. Dragging back to x 0 would make it 0
    // and stops at the floor.
    input::drag({{70, y}, {100, y}});
    EXPECT_EQ(name->text_width, 100);
    input::drag({{100, y}, {0, y}});
    EXPECT_EQ(name->text_width, LIST_COLUMN_MIN_WIDTH);
    // Both columns now stand at the floor, so the content is twice that wide.
    EXPECT_EQ(list->content_width, LIST_COLUMN_MIN_WIDTH * 2);
}

// ---------------------------------------------------------------------------
// Grid view

TEST_F(ListTest, GridHitTestsFollowTheCellLayout) {
    list_set_style(list, LIST_VIEW_GRID);
    for (const char* t : {"a", "b", "c", "d"})
        add(t);
    // cell 48, spacing 32, margin 10: x 10 and 90 fit a 200 wide view
    // (90 + 48 + 10 + 10 = 158), a third cell (170) does not.
    int cell_h = list_grid_cell_height(list);
    // The first cell covers x 10 to 57, so 57 on its last line still hits and 58 is already the
    // gap. The second line of cells starts at 10 + cell_h + 32. At x 170 a third cell would begin
    // if the view were wide enough; here there is nothing.
    struct Hit {
        int x, y;
        int row;
    } hits[] = {
        {10, 10, 0},   {57, 10 + cell_h - 1, 0},  {58, 20, -1},  // the gap between cells
        {90, 30, 1},   {10, 10 + cell_h + 32, 2}, {100, 10 + cell_h + 40, 3},
        {5, 5, -1},  // the margin
        {170, 20, -1},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(index_of(list_row_at(list, h.x, h.y)), h.row) << h.x << "," << h.y;

    // A click beside every cell clears the selection and says so.
    list_select_row(row_at(1));
    trace.clear();
    input::click(5, 5);
    EXPECT_EQ(list_get_selected_row(list), nullptr);
    // After the id 7 both values are 0: no row and no data.
    EXPECT_EQ(trace.lines(), std::vector<std::string>{"main SELECT 7 0 0"});
    input::click(20, 20);
    EXPECT_EQ(list_get_selected_row(list), row_at(0));
    // The selected caption sits in a dark box; the content covers both lines.
    renderer->clear();
    frame(0, 1);
    std::vector<COLOR> fills = renderer->fill_colours();
    EXPECT_NE(std::find(fills.begin(), fills.end(), COLOR(0x282828)), fills.end());
    // The second line starts at 10 + cell_h + 32 and is cell_h high; the other 32 is the room
    // below it.
    EXPECT_EQ(list->content_height, 10 + cell_h + 32 + 32 + cell_h);
}

// The first press on a half-shown cell scrolls it into view, away from
// under the pointer: the double click is still on that cell.
TEST_F(ListTest, ADoubleClickIsOnTheCellItsFirstPressWasOn) {
    list_set_style(list, LIST_VIEW_GRID);
    list_set_compare(list, nullptr);  // the rows as added
    for (const char* t : {"a", "b", "c", "d", "e", "f"})
        add(t);
    const int cell_h = list_grid_cell_height(list);
    window_set_size(list, 200, 10 + cell_h + 32 + cell_h / 2);  // the second line of cells half shown
    const int view_h = window_get_view_height(list);
    ListRow* cut = nullptr;
    // Looks for a cell whose top is inside the view and whose bottom is below it. Searching avoids
    // relying on how much of the window height the view really gets.
    for (ListRow* r = list_get_first_row(list); r && !cut; r = list_row_get_next(r))
        if (r->y < view_h && r->y + cell_h > view_h)
            cut = r;
    ASSERT_NE(cut, nullptr) << "no cell is cut by the bottom of the view";
    // Near the left of the cut cell and just above the bottom of the view, where scrolling the
    // cell up moves it away from the pointer.
    const int x = cut->x + 10, y = view_h - 2;
    ASSERT_EQ(list_row_at(list, x, y), cut);
    input::double_click(x, y);
    // The check has a point only if the scroll took place. With another cell or a gap now under
    // the pointer, an ACTIVATE that names cut must come from the first press.
    ASSERT_NE(list_row_at(list, x, y), cut) << "the first press scrolled nothing";
    std::vector<TraceEntry> activated;
    for (const TraceEntry& e : notes())
        if (e.message == NOTIFY_ITEM_ACTIVATE)
            activated.push_back(e);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].p2, reinterpret_cast<intptr_t>(cut));
    EXPECT_EQ(list_get_selected_row(list), cut);
}

// A grid cell too narrow for its caption shows it cut: the whole caption
// is then the tooltip of that cell while the pointer is over it; a cell
// that shows its caption whole keeps the list's own hint.
TEST_F(ListTest, CutGridCaptionsShowWholeAsTooltips) {
    list_set_style(list, LIST_VIEW_GRID);
    list_set_compare(list, nullptr);  // the rows as added
    window_set_hint(list, "own");
    add("a");
    add("ACaptionFarTooLongForItsCell");
    hint_enable(1);
    auto hint = [&] {
        // MSG_GETHINT answers with a pointer to a string; copying it at once keeps the result
        // independent of later messages.
        return std::string(reinterpret_cast<const string*>(window_send_message(list, MSG_GETHINT))->c_str());
    };
    input::move(20, 20);  // the first cell (10..58)
    EXPECT_EQ(hint(), "own");
    input::move(100, 20);  // the second (90..138)
    EXPECT_EQ(hint(), "ACaptionFarTooLongForItsCell");
    // Lets enough time pass for the tooltip window to open, so its text can be checked as well as
    // the answer to the message.
    frame(701);
    ASSERT_NE(window_state().hint_window, nullptr);
    EXPECT_STREQ(window_get_text(window_state().hint_window, nullptr)->c_str(), "ACaptionFarTooLongForItsCell");
    input::move(20, 20);  // back to the first: its own tooltip at once
    ASSERT_NE(window_state().hint_window, nullptr);
    EXPECT_STREQ(window_get_text(window_state().hint_window, nullptr)->c_str(), "own");
    hint_enable(0);
}

// ---------------------------------------------------------------------------
// Painting

TEST_F(ListTest, ListViewPaintsRowsSelectionAndHeader) {
    list_add_column(list, "Name", 100);
    add("a");
    ListRow* b = add("b");
    add("c");
    list_select_row(b);
    list_row_set_background(row_at(2), 0x112233);
    renderer->clear();
    frame(0, 1);
    int header = list_header_height(list), pitch = list_row_pitch(list);
    // A row's background is recognised by its exact height and its left edge at x 1, which keeps
    // header, separator and text fills out. The first match is returned, and 0xFFFFFFFF means that
    // no such fill was drawn.
    auto colour_at_row = [&](int y) {
        for (const DrawCall& c : renderer->of("fill"))
            if (c.y == y && c.h == pitch && c.x == 1)
                return c.colour;
        return COLOR(0xFFFFFFFF);
    };
    EXPECT_EQ(colour_at_row(header), COLOR(0x707070));
    EXPECT_EQ(colour_at_row(header + pitch), theme::kSelection);
    EXPECT_EQ(colour_at_row(header + 2 * pitch), COLOR(0x112233));
    std::vector<COLOR> fills = renderer->fill_colours();
    EXPECT_NE(std::find(fills.begin(), fills.end(), COLOR(0x5C5C5C)), fills.end()) << "header";
    // The content height includes the header as well as the three rows.
    EXPECT_EQ(list->content_height, header + 3 * pitch);
}

// Columns that end short of the view: the last one runs on to the edge, with
// no separator that would mark off an empty, unlabelled column after it. When
// the columns fill the view every column keeps its separator.
TEST_F(ListTest, LastColumnRunsToTheEdgeOfAWiderView) {
    list_add_column(list, "Name", 80);
    ListItem* second = list_add_column(list, "Kind", 60);
    add("a");
    auto separators_at = [&](int x) {
        int n = 0;
        // Counts fills one pixel wide in the separator colour that start at x; each true
        // comparison adds 1.
        for (const DrawCall& c : renderer->of("fill"))
            n += c.x == x && c.w == 1 && c.colour == COLOR(0x242C2C);
        return n;
    };
    renderer->clear();
    frame(0, 1);
    // "Name" ends at 80 and "Kind" at 80 + 60 = 140, short of the 200 wide window. The separator
    // between them must be there, the one at 140 must not.
    EXPECT_GE(separators_at(80), 3) << "header, row and the empty rest";
    EXPECT_EQ(separators_at(140), 0);
    list_set_column_width(second, 150);  // now wider than the view
    renderer->clear();
    frame(0, 1);
    EXPECT_GE(separators_at(80), 3);
    int header = list_header_height(list);
    int at_end = 0;
    // The second column now ends at 80 + 150 = 230, past the view. The renderer still records the
    // call, so the header's separator can be found there by its position and size.
    for (const DrawCall& c : renderer->of("fill"))
        at_end += c.x == 230 && c.w == 1 && c.y == 0 && c.h == header;
    EXPECT_EQ(at_end, 1);
}

// ---------------------------------------------------------------------------
// Handles and callers' forms

TEST_F(ListTest, DeadOrForeignHandlesAreRefused) {
    ListRow* row = add("a");
    ListItem* cell = list_row_get_first_cell(row);
    // From here row and cell are stale handles; the calls below must recognise that and answer
    // null or 0.
    list_remove_row(row);
    WINDOW* plain = child(main, 0, 0, 10, 10);
    EXPECT_EQ(list_add_cell(row, "x"), nullptr);
    EXPECT_EQ(list_row_get_first_cell(row), nullptr);
    EXPECT_EQ(list_item_get_text(cell, nullptr), nullptr);
    EXPECT_EQ(list_item_set_text_str(cell, "y"), 0);
    EXPECT_EQ(list_add_row_str(plain, "x", nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(list_get_first_row(plain), nullptr);
    // A row is not an item and an item is not a row.
    ListRow* live = add("b");
    // Both handles are live but of the wrong kind, so knowing that a pointer is alive is not
    // enough: the functions must also tell rows from items.
    EXPECT_EQ(list_item_get_next(reinterpret_cast<ListItem*>(live)), nullptr);
    EXPECT_EQ(list_row_get_next(reinterpret_cast<ListRow*>(list_row_get_first_cell(live))), nullptr);
}

TEST_F(ListTest, CallersShortForms) {
    // The value and the pointer are separate fields of a row: 42 is read back by one getter and
    // 0x1234 by the other.
    ListRow* row = list_add_row(list, "text", nullptr, intptr_t(42), uintptr_t(0x1234));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(list_row_get_value(row), 42);
    EXPECT_EQ(list_row_get_pointer(row), 0x1234u);
    list_item_set_image(list_row_get_first_cell(row), 0x282828);
    // The image set on a cell is read back through its value getter, so the two calls share one
    // field.
    EXPECT_EQ(list_item_get_value(list_row_get_first_cell(row)), 0x282828);
    ListItem* col = list_add_column(list, "Device", 80);
    EXPECT_EQ(list_find_column_str(list, "Device"), col);
    EXPECT_EQ(list_find_row_str(list, "text", 0), row);
    EXPECT_EQ(list_clear_hover(list), 1);
    cstring<64> out;
    // The text comes back both ways, as the returned string and in the caller's buffer.
    EXPECT_STREQ(list_item_get_text(list_row_get_first_cell(row), &out)->c_str(), "text");
    EXPECT_STREQ(out.c_str(), "text");
}

}  // namespace
