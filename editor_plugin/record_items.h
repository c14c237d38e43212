// The PROJECT tree's item of each project record (variable, script, custom
// MIDI output), by the record's address. Open addressing: a look-up reads
// one run of adjacent slots, where a node map reads a bucket and then a node
// elsewhere; a whole project's records are looked up several times each
// while it loads, and at ten thousand objects those reads miss the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TreeItem;

class RecordItems {
public:
    // The item held for a record; null when none.
    TreeItem* find(const void* record) const;
    // Holds (or replaces) a record's item; a null record is not held.
    void set(const void* record, TreeItem* item);
    void erase(const void* record);
    void clear();
    size_t size() const { return count_; }

private:
    struct Slot {
        const void* record = nullptr;
        TreeItem* item = nullptr;
    };
    size_t home(const void* record) const;
    // The slot holding the record, else the empty slot ending its run.
    size_t probe(const void* record) const;
    void grow();

    std::vector<Slot> slots_;  // a power of two long, at most half full
    size_t count_ = 0;
};
