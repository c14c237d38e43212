/*
 * Keeps one process-wide history as two linked lists, undo and redo, plus a single pending entry
 * that belongs to neither. A push fills the pending slot and a commit moves it to the end of the
 * undo list, clearing redo. Undo and redo then move the same entry between the lists without
 * copying it, stepping the change counter down or up. Whichever list or slot holds an entry owns
 * it, so code that unlinks one must relink or free it.
 */
#include "editor/undo_history.h"

#include <cstring>

#include "foundation/alloc.h"

namespace {

UndoHistory g_history;
int g_refused_pushes = 0;

// Room for the text and its NUL, rounded up to a multiple of 4: length 3 takes 4 bytes, length 4
// takes 8.
int32_t padded(int32_t length) { return (length + 1 + 3) & ~3; }

UndoEntry* make_entry(const char* label, int32_t label_length, const char* do_text, int32_t do_length,
                      const char* undo_text, int32_t undo_length) {
    size_t size =
        sizeof(UndoEntry) + size_t(padded(do_length)) + size_t(padded(undo_length)) + size_t(padded(label_length));
    // The zeroed block supplies each text's NUL and padding, since the copies below write only the
    // characters themselves.
    void* block = mem_calloc(1, size);
    if (!block)
        return nullptr;
    UndoEntry* e = new (block) UndoEntry();
    e->do_length = do_length;
    e->undo_length = undo_length;
    e->label_length = label_length;
    char* p = reinterpret_cast<char*>(e + 1);
    std::memcpy(p, do_text, size_t(do_length));
    p += padded(do_length);
    std::memcpy(p, undo_text, size_t(undo_length));
    p += padded(undo_length);
    std::memcpy(p, label, size_t(label_length));
    return e;
}

void free_entry(UndoEntry* e) { mem_free(e); }

// The entry must be in this very list: at either end, the list's own first or last pointer is
// rewritten. It is not freed.
void unlink(UndoList& list, UndoEntry* e) {
    (e->prev ? e->prev->next : list.first) = e->next;
    (e->next ? e->next->prev : list.last) = e->prev;
    e->prev = e->next = nullptr;
    list.count--;
}

void append(UndoList& list, UndoEntry* e) {
    e->prev = list.last;
    e->next = nullptr;
    (list.last ? list.last->next : list.first) = e;
    list.last = e;
    list.count++;
}

void prepend(UndoList& list, UndoEntry* e) {
    e->next = list.first;
    e->prev = nullptr;
    (list.first ? list.first->prev : list.last) = e;
    list.first = e;
    list.count++;
}

void delete_all(UndoList& list) {
    while (UndoEntry* e = list.first) {
        unlink(list, e);
        free_entry(e);
    }
}

int32_t length_of(const char* text) { return text ? int32_t(std::strlen(text)) : 0; }

}  // namespace

const char* UndoEntry::do_text() const { return reinterpret_cast<const char*>(this + 1); }
// The texts are found by adding padded lengths, so the order and padding must match make_entry,
// and the lengths must not change afterwards.
const char* UndoEntry::undo_text() const { return do_text() + padded(do_length); }
const char* UndoEntry::label() const { return undo_text() + padded(undo_length); }

UndoHistory::~UndoHistory() {
    delete_all(undo);
    delete_all(redo);
    if (pending)
        free_entry(pending);
    pending = nullptr;
}

UndoHistory& undo_history() { return g_history; }

void undo_refuse_pushes(int count) { g_refused_pushes = count > 0 ? count : 0; }

int undo_push(const char* label, const char* do_text, const char* undo_text) {
    // The old pending entry goes first, so a push that fails leaves nothing to commit.
    undo_drop_pending();
    if (g_refused_pushes > 0) {
        g_refused_pushes--;
        return 0;
    }
    UndoEntry* e = make_entry(label ? label : "", length_of(label), do_text ? do_text : "", length_of(do_text),
                              undo_text ? undo_text : "", length_of(undo_text));
    if (!e)
        return 0;
    g_history.pending = e;
    return 1;
}

int undo_commit() {
    UndoHistory& h = g_history;
    if (!h.pending)
        return 0;
    delete_all(h.redo);
    // Makes room before appending: with a limit of 3 and three entries, the oldest is freed and
    // the count ends at 3 again.
    while (h.undo.count >= h.limit && h.undo.first) {
        UndoEntry* e = h.undo.first;
        unlink(h.undo, e);
        free_entry(e);
    }
    append(h.undo, h.pending);
    h.pending = nullptr;
    h.change_counter++;
    return 1;
}

void undo_drop_pending() {
    if (g_history.pending)
        free_entry(g_history.pending);
    g_history.pending = nullptr;
}

UndoEntry* undo_undo_head() { return g_history.undo.last; }
UndoEntry* undo_redo_head() { return g_history.redo.first; }

int undo_undo(string* out) {
    UndoHistory& h = g_history;
    UndoEntry* e = h.undo.last;
    if (!e)
        return 0;
    if (out)
        out->assign_cstr(e->undo_text());
    unlink(h.undo, e);
    undo_drop_pending();
    h.change_counter--;
    // Goes to the front, so redo runs in reverse order of undo: after undoing C and then B, the
    // redo list reads B, C.
    prepend(h.redo, e);
    return 1;
}

int undo_redo(string* out) {
    UndoHistory& h = g_history;
    UndoEntry* e = h.redo.first;
    if (!e)
        return 0;
    if (out)
        out->assign_cstr(e->do_text());
    unlink(h.redo, e);
    undo_drop_pending();
    h.change_counter++;
    append(h.undo, e);
    return 1;
}

bool undo_is_modified() { return g_history.changed_outside || g_history.change_counter != g_history.saved_counter; }

void undo_mark_changed_outside() { g_history.changed_outside = true; }

void undo_clear(int32_t value) {
    delete_all(g_history.undo);
    delete_all(g_history.redo);
    undo_drop_pending();
    g_history.change_counter = g_history.saved_counter = value;
    g_history.changed_outside = false;
}

void undo_mark_saved() {
    delete_all(g_history.redo);
    g_history.saved_counter = g_history.change_counter;
    g_history.changed_outside = false;
}

void undo_set_limit(int32_t limit) {
    UndoHistory& h = g_history;
    h.limit = limit < 0 ? 0 : limit;
    while (h.undo.count >= h.limit && h.undo.first) {
        UndoEntry* e = h.undo.first;
        unlink(h.undo, e);
        free_entry(e);
    }
}

int undo_merge(int n) {
    UndoHistory& h = g_history;
    if (n < 2 || !h.undo.last)
        return 0;
    int64_t do_total = 0, undo_total = 0;
    UndoEntry* oldest = h.undo.last;
    // Walks back to the nth newest entry while summing lengths. With fewer than n entries it
    // returns before anything has changed.
    for (int i = 0; i < n; i++) {
        if (!oldest)
            return 0;
        do_total += oldest->do_length;
        undo_total += oldest->undo_length;
        if (i + 1 < n)
            oldest = oldest->prev;
    }
    if (do_total > INT32_MAX / 2 || undo_total > INT32_MAX / 2)
        return 0;
    dstring d, u;
    for (UndoEntry* e = oldest; e; e = e->next)
        d.append_n(e->do_text(), e->do_length);
    // Newest first, the reverse of the loop above: merging A then B does A, B and undoes B, A.
    for (UndoEntry* e = h.undo.last;; e = e->prev) {
        u.append_n(e->undo_text(), e->undo_length);
        if (e == oldest)
            break;
    }
    // Built before the old entries are freed, so a failed allocation leaves the history as it was.
    // The oldest entry's label is kept.
    UndoEntry* merged = make_entry(oldest->label(), oldest->label_length, d.c_str(), d.length, u.c_str(), u.length);
    if (!merged)
        return 0;
    for (int i = 0; i < n; i++) {
        UndoEntry* e = h.undo.last;
        unlink(h.undo, e);
        free_entry(e);
    }
    append(h.undo, merged);
    delete_all(h.redo);
    return 1;
}
