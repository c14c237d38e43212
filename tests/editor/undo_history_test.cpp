/*
 * Drives the undo history by itself, with plain strings for the commands, so that no editor window
 * is needed. A push leaves an entry pending and a commit puts it on the undo list; undo and redo
 * then move entries between two lists and can hand back the text to run. The history is shared by
 * the whole process, so the fixture clears it and sets the limit around each test. The tests cover
 * the limit, the modified state, merging and the fate of a pending entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/undo_history.h"

namespace {

class UndoHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        undo_clear(0);
        undo_set_limit(100);
    }
    void TearDown() override {
        undo_clear(0);
        undo_set_limit(1);
    }
    static void commit(const std::string& label) {
        ASSERT_EQ(undo_push(label.c_str(), ("do " + label).c_str(), ("undo " + label).c_str()), 1);
        ASSERT_EQ(undo_commit(), 1);
    }
};

TEST_F(UndoHistoryTest, KeepsTheNewestHundred) {
    // Commits c0 to c100, one more than the limit, so c0 is dropped at the oldest end, where first
    // points.
    for (int i = 0; i < 101; i++)
        commit("c" + std::to_string(i));
    EXPECT_EQ(undo_history().undo.count, 100);
    EXPECT_STREQ(undo_history().undo.first->label(), "c1");
    EXPECT_STREQ(undo_undo_head()->label(), "c100");
    EXPECT_STREQ(undo_undo_head()->do_text(), "do c100");
    EXPECT_STREQ(undo_undo_head()->undo_text(), "undo c100");
}

TEST_F(UndoHistoryTest, UndoThenNewCommandDropsRedo) {
    commit("a");
    commit("b");
    dstring out;
    ASSERT_EQ(undo_undo(&out), 1);
    EXPECT_STREQ(out.c_str(), "undo b");
    EXPECT_EQ(undo_history().redo.count, 1);
    EXPECT_STREQ(undo_redo_head()->label(), "b");
    commit("c");
    EXPECT_EQ(undo_history().redo.count, 0);
    EXPECT_EQ(undo_redo(nullptr), 0);
}

TEST_F(UndoHistoryTest, SavedMarkAndModifiedState) {
    EXPECT_FALSE(undo_is_modified());
    commit("a");
    EXPECT_TRUE(undo_is_modified());
    ASSERT_EQ(undo_undo(nullptr), 1);
    EXPECT_FALSE(undo_is_modified());  // back where it was saved
    ASSERT_EQ(undo_redo(nullptr), 1);
    commit("b");
    ASSERT_EQ(undo_undo(nullptr), 1);
    undo_mark_saved();
    EXPECT_FALSE(undo_is_modified());
    // Saving after the undo also drops "b" from the redo list; undoing "a" then leads away from
    // the saved state.
    EXPECT_EQ(undo_history().redo.count, 0);
    ASSERT_EQ(undo_undo(nullptr), 1);
    EXPECT_TRUE(undo_is_modified());
    EXPECT_EQ(undo_undo(nullptr), 0);  // empty list: not handled
}

// A change no entry takes back: no undo or redo reaches the saved state
// again, only a save or a clear does.
TEST_F(UndoHistoryTest, ChangeFromOutsideStaysModifiedUntilSaved) {
    commit("a");
    undo_mark_saved();
    undo_mark_changed_outside();
    EXPECT_TRUE(undo_is_modified());
    ASSERT_EQ(undo_undo(nullptr), 1);
    ASSERT_EQ(undo_redo(nullptr), 1);
    EXPECT_TRUE(undo_is_modified());
    undo_mark_saved();
    EXPECT_FALSE(undo_is_modified());
    undo_mark_changed_outside();
    undo_clear(0);
    EXPECT_FALSE(undo_is_modified());
}

TEST_F(UndoHistoryTest, LimitZeroKeepsOnlyTheNewest) {
    undo_set_limit(0);
    commit("a");
    commit("b");
    EXPECT_EQ(undo_history().undo.count, 1);
    EXPECT_STREQ(undo_undo_head()->label(), "b");
    undo_set_limit(-5);
    EXPECT_EQ(undo_history().limit, 0);
}

TEST_F(UndoHistoryTest, MergeJoinsTheNewestEntries) {
    commit("a");
    commit("b");
    // Three entries are asked for and two exist: the merge is refused and the list stays as it
    // was.
    EXPECT_EQ(undo_merge(3), 0);
    EXPECT_EQ(undo_history().undo.count, 2);
    commit("c");
    int changes = undo_history().change_counter;
    ASSERT_EQ(undo_merge(3), 1);
    ASSERT_EQ(undo_history().undo.count, 1);
    UndoEntry* e = undo_undo_head();
    EXPECT_STREQ(e->label(), "a");
    EXPECT_STREQ(e->do_text(), "do ado bdo c");
    EXPECT_STREQ(e->undo_text(), "undo cundo bundo a");  // newest change undone first
    // A merge regroups entries without changing the document, so the change counter must not move.
    EXPECT_EQ(undo_history().change_counter, changes);
    EXPECT_EQ(undo_merge(1), 0);
}

TEST_F(UndoHistoryTest, PushReplacesPendingAndUndoDropsIt) {
    ASSERT_EQ(undo_push("x", "1", "2"), 1);
    ASSERT_EQ(undo_push("y", "3", "4"), 1);
    EXPECT_STREQ(undo_history().pending->label(), "y");
    commit("a");
    ASSERT_EQ(undo_push("z", "5", "6"), 1);
    // The undo discards the pending "z" and takes back "a", so nothing is left for the commit that
    // follows.
    ASSERT_EQ(undo_undo(nullptr), 1);
    EXPECT_EQ(undo_history().pending, nullptr);
    EXPECT_EQ(undo_commit(), 0);
}

}  // namespace
