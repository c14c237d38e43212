#pragma once
// TextSink: a writer for texts made of thousands of small pieces (a saved
// project, an upload). The string's own writers check room, look for
// aliasing and terminate the text at every call; the sink does that once
// per large step.
//
// A string that can grow is written in place: the sink takes room in its
// buffer and the string's length and terminator are set when the sink is
// flushed (text(), flush(), or the end of the sink). Any other string gets
// the pieces through a small local buffer and its own appends, so its
// capacity cuts the text exactly as those appends would.
//
// Between two flushes the string is not to be read or written by anything
// else; text() hands it over whole and the sink goes on after what the
// other writer appended.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/string.h"

class TextSink {
public:
    explicit TextSink(string& out);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink() { flush(); }

    // The largest room one call may ask for.
    static constexpr size_t kMaxRoom = 1024;

    // Room for `n` (at most kMaxRoom) bytes: write them at the pointer
    // returned, then hand the end of what was written to commit().
    char* room(size_t n) {
        if (size_t(end_ - w_) < n)
            make_room(n);
        return w_;
    }
    void commit(char* end) { w_ = end; }

    void append_n(const char* s, size_t n) {
        if (!n)
            return;
        if (n <= size_t(end_ - w_)) {
            std::memcpy(w_, s, n);
            w_ += n;
            return;
        }
        append_long(s, n);
    }
    template <size_t N>
    void append(const char (&literal)[N]) {
        append_n(literal, N - 1);
    }
    void append_cstr(const char* s) {
        if (s)
            append_n(s, std::strlen(s));
    }
    void append(const string& s) { append_n(s.buffer, size_t(s.length > 0 ? s.length : 0)); }
    void append_char(char c) {
        if (w_ == end_)
            make_room(1);
        *w_++ = c;
    }
    // A backslash before each character of `set` (never before a NUL), as
    // string::append_escaped_n writes it.
    void append_escaped_n(const char* chars, int32_t n, const char* set);
    void append_escaped(const string& text, const char* set) { append_escaped_n(text.buffer, text.length, set); }
    void append_escaped_cstr(const char* text, const char* set) {
        if (text)
            append_escaped_n(text, int32_t(std::strlen(text)), set);
    }
    // ' name="': every attribute of a saved element starts so.
    void append_attribute_open(const char* name, size_t n) {
        char* w = room(n + 3);
        *w++ = ' ';
        std::memcpy(w, name, n);
        w += n;
        *w++ = '=';
        *w++ = '"';
        w_ = w;
    }
    template <size_t N>
    void append_attribute_open(const char (&name)[N]) {
        append_attribute_open(name, N - 1);
    }
    // Decimal, as "%lld" writes it.
    void append_int(int64_t value) { w_ = write_int(room(kIntRoom), value); }
    // "0x" and upper-case hexadecimal digits, as "0x%X" writes them.
    void append_hex(uint32_t value);
    // Each value as "%f" writes it, a comma between two.
    void append_float_list(const float* values, int32_t n);
    // ' name="value"' of a whole number.
    template <size_t N>
    void append_int_attribute(const char (&name)[N], int64_t value) {
        append_int_attribute(name, N - 1, value);
    }
    void append_int_attribute(const char* name, size_t n, int64_t value) {
        char* w = room(n + 4 + kIntRoom);
        *w++ = ' ';
        std::memcpy(w, name, n);
        w += n;
        *w++ = '=';
        *w++ = '"';
        w = write_int(w, value);
        *w++ = '"';
        w_ = w;
    }

    // The string with everything written so far in it.
    string& text() {
        flush();
        return out_;
    }
    void flush();

    // Decimal digits of `value` at `w` (at most kIntRoom bytes); the end.
    static constexpr size_t kIntRoom = 20;
    static char* write_int(char* w, int64_t value) {
        // Most numbers of a project are single digits.
        if (uint64_t(value) < 10) {
            *w = char('0' + value);
            return w + 1;
        }
        return write_signed_decimal(w, value);
    }

private:
    void make_room(size_t n);
    void append_long(const char* s, size_t n);

    string& out_;
    bool direct_;  // writing in place in out_'s buffer
    char* w_ = nullptr;
    char* end_ = nullptr;
    char local_[2048];
};
