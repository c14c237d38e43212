#pragma once
// RecordText<N>: a text of a record that takes what a cstring<N> takes (at
// most N - 1 characters, longer texts cut by every writer as a cstring<N>
// cuts them) but holds it at its length: a short text in the record, a
// longer one in a block of its own that grows as far as N bytes. A record
// with a 4 KB script body thus costs its memory a few bytes when the body is
// short, and the bytes of the text when it is long.
//
// Used from one thread at a time, as every string.

#include <cstdlib>
#include <cstring>

#include "foundation/string.h"

template <int N>
class RecordText : public string {
    static_assert(N >= 4, "a text needs room for at least 3 characters");

public:
    RecordText() { set_inline(); }
    explicit RecordText(const char* text) : RecordText() { assign_cstr(text); }
    RecordText(const RecordText& other) : RecordText() { assign(other); }
    RecordText& operator=(const RecordText& other) {
        assign(other);
        return *this;
    }
    RecordText& operator=(const string& other) {
        assign(other);
        return *this;
    }
    RecordText& operator=(const char* text) {
        assign_cstr(text);
        return *this;
    }
    ~RecordText() override { drop_heap(); }

    bool can_grow() const override { return capacity < kMax; }

    // Room for `size` characters and the terminator (as far as N bytes). A
    // writer that replaces the text (keep false) and fits the record gets the
    // record's room back; otherwise the text is kept.
    void reserve(int32_t size, bool keep) override {
        if (size < 0)
            size = 0;
        int64_t needed = (int64_t(size) + 1 + 3) & ~int64_t(3);
        if (!keep && heap_ && needed <= kInline) {
            drop_heap();
            set_inline();
            return;
        }
        if (needed <= capacity)
            return;
        int64_t cap = needed;
        // Appends grow by half at least, so building a long text costs linear time.
        if (keep) {
            int64_t geometric = (int64_t(capacity) + capacity / 2 + 3) & ~int64_t(3);
            if (geometric > cap)
                cap = geometric;
        }
        if (cap > kMax)
            cap = kMax;
        if (cap <= capacity)
            return;
        char* block = static_cast<char*>(std::malloc(size_t(cap)));
        if (!block)
            return;
        std::memcpy(block, buffer, size_t(length) + 1);
        drop_heap();
        buffer = block;
        heap_ = true;
        capacity = int32_t(cap);
        terminate(length);
    }

    // A text that fits the record again goes back into it.
    void compact() override {
        if (!heap_ || length >= kInline)
            return;
        char* block = buffer;
        std::memcpy(inline_, block, size_t(length) + 1);
        std::free(block);
        heap_ = false;
        buffer = inline_;
        capacity = kInline;
        terminate(length);
    }

    void clear_to_minimum() override {
        drop_heap();
        set_inline();
    }

    // Whether the text lives in a block of its own.
    bool OnHeap() const { return heap_; }
    // The longest text it takes, whatever it holds now (its capacity is only
    // the room of the moment).
    static constexpr int32_t MaxLength() { return kMax - 1; }

private:
    static constexpr int32_t kMax = N & ~3;
    static constexpr int32_t kInline = kMax < 16 ? kMax : 16;

    void set_inline() {
        buffer = inline_;
        capacity = kInline;
        length = 0;
        std::memset(inline_, 0, 4);
    }
    void drop_heap() {
        if (heap_)
            std::free(buffer);
        heap_ = false;
    }

    bool heap_ = false;
    char inline_[kInline];
};
