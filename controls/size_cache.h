#pragma once
// A per-size, reference-counted cache of images that a kind renders in code:
// every control of one size shares an entry, the last release frees it, and a
// style change renders every entry again. Entry has `next`, `size` and `refs`;
// Render fills an entry for its size, Discard frees what Render made.

#include <new>

template <class Entry, void (*Render)(Entry*), void (*Discard)(Entry*)>
class SizeCache {
public:
    Entry* first() const { return first_; }

    void render_all() {
        for (Entry* e = first_; e; e = e->next)
            Render(e);
    }

    Entry* acquire(int size) {
        for (Entry* e = first_; e; e = e->next)
            if (e->size == size) {
                e->refs++;
                return e;
            }
        Entry* e = new (std::nothrow) Entry;
        if (!e)
            return nullptr;
        e->size = size;
        e->refs = 1;
        Render(e);
        e->next = first_;
        first_ = e;
        return e;
    }

    void release(Entry* entry) {
        if (!entry || --entry->refs > 0)
            return;
        for (Entry** at = &first_; *at; at = &(*at)->next)
            if (*at == entry) {
                *at = entry->next;
                break;
            }
        Discard(entry);
        delete entry;
    }

private:
    Entry* first_ = nullptr;
};
