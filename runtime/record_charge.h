#pragma once
// What the budget charges for a record that keeps part of itself outside its
// block. A VARIABLE or a SCRIPT holds its long texts at their length and its
// big tables (a MIDI part's two 256-entry tables, a script's 256 trigger
// values) in blocks made when first used, yet a project costs the budget what
// it did when every record held them in place, so that a project that fits
// one runtime fits another however its records are laid out. Such a record
// has a RecordCharge member for the bytes it no longer holds; the budget is
// charged for them, beside the block, when the record is built by
// runtime_new_charged or runtime_new_window_charged (inside those blocks only:
// a record elsewhere, on the stack or inside a plain allocation, costs nothing,
// as before), and they are given back when the record is destroyed. A record
// whose block and extra bytes together do not fit is refused as a whole, as
// one block of that size would be.
//
// GUI thread only (the building record is kept per thread).

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "runtime/budget.h"

class RecordCharge {
public:
    // `bytes` beyond the record's own: charged when this member lies inside a
    // block being built by the functions below.
    explicit RecordCharge(size_t bytes);
    ~RecordCharge();
    RecordCharge(const RecordCharge&) = delete;
    RecordCharge& operator=(const RecordCharge&) = delete;

    // What this record was charged beyond its block (0 outside a build).
    uint32_t Charged() const { return bytes_; }

private:
    uint32_t bytes_ = 0;
};

// The block being built on this thread; the RecordCharge members constructed
// inside it add up what they stand for.
class RecordBuild {
public:
    RecordBuild(const void* block, size_t size);
    ~RecordBuild();
    RecordBuild(const RecordBuild&) = delete;
    RecordBuild& operator=(const RecordBuild&) = delete;
    // Charges what the record's members stand for; false when the budget has
    // no room for it: nothing is charged then, and the record, destroyed
    // before the build ends, gives nothing back.
    bool Settle();

private:
    friend class RecordCharge;
    bool Covers(const void* member) const;
    uintptr_t begin_ = 0, end_ = 0;
    uint64_t pending_ = 0;
    RecordBuild* outer_ = nullptr;
    bool open_ = false;
    bool refused_ = false;
};

// A T built in a block of the budget's (null: refused) together with the
// bytes its RecordCharge members stand for; when those do not fit, the
// record is undone and the block given back through `release`.
template <class T, class... A>
T* build_charged(void* block, void (*release)(void*), A&&... args) {
    if (!block)
        return nullptr;
    RecordBuild build(block, sizeof(T));
    T* record = new (block) T(std::forward<A>(args)...);
    if (build.Settle())
        return record;
    record->~T();
    release(block);
    return nullptr;
}

// runtime_new for records with RecordCharge members: null when the block and
// the bytes its members stand for do not fit together.
template <class T, class... A>
T* runtime_new_charged(A&&... args) {
    return build_charged<T>(runtime_alloc(sizeof(T)), runtime_free, std::forward<A>(args)...);
}

// The same for a window's record (runtime_alloc_window: tagged, zero-filled):
// the control kinds whose records hold VARIABLEs.
template <class T, class... A>
T* runtime_new_window_charged(A&&... args) {
    return build_charged<T>(runtime_alloc_window(sizeof(T)), runtime_free_window, std::forward<A>(args)...);
}
