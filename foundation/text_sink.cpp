#include "foundation/text_sink.h"

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The longest "%f" of a float: 39 digits, a sign, the point and six places.
constexpr size_t kFloatRoom = 64;

bool is_quote_set(const char* set) { return set && set[0] == '"' && set[1] == '\\' && set[2] == 0; }

}  // namespace

TextSink::TextSink(string& out) : out_(out), direct_(out.can_grow() && out.writable()) {}

void TextSink::flush() {
    if (!w_)
        return;
    if (direct_) {
        out_.length = int32_t(w_ - out_.buffer);
        out_.terminate(out_.length);
        // The next write starts again from the string, which another
        // writer may lengthen (or move) in between.
        w_ = end_ = nullptr;
    } else {
        if (w_ > local_)
            out_.append_n(local_, int32_t(w_ - local_));
        w_ = local_;
    }
}

void TextSink::make_room(size_t n) {
    flush();
    if (direct_) {
        int64_t want = int64_t(out_.length) + int64_t(n);
        if (want <= INT32_MAX - 8 && out_.capacity - 1 - out_.length < int64_t(n))
            out_.reserve(int32_t(want), true);
        if (out_.writable() && out_.capacity - 1 - out_.length >= int64_t(n)) {
            w_ = out_.buffer + out_.length;
            end_ = out_.buffer + out_.capacity - 1;
            return;
        }
        // The string could not grow: from here on it cuts, through its own
        // appends.
        direct_ = false;
    }
    w_ = local_;
    end_ = local_ + sizeof local_;
}

void TextSink::append_long(const char* s, size_t n) {
    if (!s || !n)
        return;
    // A piece of the string itself would move with its buffer.
    std::string copy;
    if (out_.buffer && s >= out_.buffer && s < out_.buffer + out_.capacity) {
        copy.assign(s, n);
        s = copy.data();
    }
    if (direct_) {
        make_room(n);
        if (direct_) {
            std::memcpy(w_, s, n);
            w_ += n;
            return;
        }
    }
    if (n > sizeof local_) {
        flush();
        out_.append_n(s, n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n));
        return;
    }
    make_room(n);
    std::memcpy(w_, s, n);
    w_ += n;
}

void TextSink::append_escaped_n(const char* chars, int32_t n, const char* set) {
    if (!chars || n <= 0)
        return;
    if (!direct_) {
        // The string's own escaping, cut as it cuts.
        flush();
        out_.append_escaped_n(chars, n, set);
        return;
    }
    const bool own = out_.buffer && chars >= out_.buffer && chars < out_.buffer + out_.capacity;
    const bool quotes = is_quote_set(set);
    if (quotes && !own && size_t(n) <= kMaxRoom / 2) {
        // The common case (a name, an address, a short script): one pass.
        char* w = room(size_t(n) * 2);
        if (direct_) {
            for (int32_t i = 0; i < n; i++) {
                const char c = chars[i];
                if (c == '"' || c == '\\')
                    *w++ = '\\';
                *w++ = c;
            }
            w_ = w;
            return;
        }
        // The string could not grow: it escapes and cuts the rest itself.
        flush();
        out_.append_escaped_n(chars, n, set);
        return;
    }
    std::string copy;
    if (own) {
        copy.assign(chars, size_t(n));
        chars = copy.data();
    }
    auto escaped = [quotes, set](char c) { return quotes ? c == '"' || c == '\\' : c && set && std::strchr(set, c); };
    // Most texts (names, addresses) hold nothing to escape: copied whole.
    int32_t first = 0;
    while (first < n && !escaped(chars[first]))
        first++;
    append_n(chars, size_t(first));
    chars += first;
    n -= first;
    while (n > 0) {
        const int32_t k = n < int32_t(kMaxRoom / 2) ? n : int32_t(kMaxRoom / 2);
        char* w = room(size_t(k) * 2);
        if (!direct_) {
            flush();
            out_.append_escaped_n(chars, n, set);
            return;
        }
        for (int32_t i = 0; i < k; i++) {
            const char c = chars[i];
            if (escaped(c))
                *w++ = '\\';
            *w++ = c;
        }
        w_ = w;
        chars += k;
        n -= k;
    }
}

void TextSink::append_hex(uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    char* w = room(10);
    *w++ = '0';
    *w++ = 'x';
    for (int shift = (31 - __builtin_clz(value | 1)) & ~3; shift >= 0; shift -= 4)
        *w++ = kDigits[(value >> shift) & 15];
    w_ = w;
}

void TextSink::append_float_list(const float* values, int32_t n) {
    if (!values)
        return;
    for (int32_t i = 0; i < n; i++) {
        char* w = room(kFloatRoom + 1);
        if (i)
            *w++ = ',';
        int k = float_to_fixed6(values[i], w);
        if (!k)
            k = std::snprintf(w, kFloatRoom, "%f", double(values[i]));
        w_ = w + (k > 0 ? k : 0);
    }
}
