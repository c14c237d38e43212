/*
 * Edits length-counted text held in a char buffer, and converts numbers, floats and addresses to
 * text. A typical writer in the base class copies a source that lies in its own buffer, asks
 * reserve for room, cuts the text to capacity - 1, stores it and calls terminate. The base reserve
 * does nothing, so a fixed buffer truncates; dstring overrides it to move to a larger heap block.
 * Because reserve may fail or do nothing, capacity has to be read again after it. A call that
 * reserves or compacts can replace the block, which voids pointers into the old text.
 */
#include "foundation/string.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/alloc.h"

namespace {

// Results of up to 1023 characters are printed once on the stack; longer ones need a second pass
// into a heap string.
constexpr int32_t kFormatBuffer = 1024;

// "00" "01" .. "99": decimal digits two at a step.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
// A single formatted result larger than this is cut.
constexpr int32_t kFormatLimit = 64 * 1024 * 1024;

// Lengths are int32_t throughout; a larger size saturates here instead of turning negative.
int32_t clamp_len(size_t n) { return n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n); }

// Stops at n, so the text needs no terminator when n characters are readable. Null or a
// non-positive n counts as empty.
int32_t bounded_strlen(const char* text, int32_t n) {
    if (!text || n <= 0)
        return 0;
    return int32_t(strnlen(text, size_t(n)));
}

// True when `p` points into the string's own buffer: a growing reserve would
// free that memory before the writer has read it.
bool aliases(const string& s, const char* p) {
    if (!s.buffer || !p)
        return false;
    // Compared as integers, since ordering pointers to unrelated objects is unspecified. The range
    // runs to capacity, not length, because the whole block goes away when it is replaced.
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(s.buffer);
    return a >= b && a < b + uintptr_t(s.capacity);
}

// Independent of the locale; bytes outside 'A'..'Z', including those of UTF-8 sequences, pass
// through unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Prints into `small` when it fits, else into `big`; returns the text and its
// length (cut at kFormatLimit).
const char* print(char (&small)[kFormatBuffer], std::string& big, const char* fmt, va_list ap, int32_t* out_len) {
    *out_len = 0;
    if (!fmt) {
        small[0] = 0;
        return small;
    }
    va_list copy;
    // The first vsnprintf uses up ap, so the second pass needs its own copy. Each return below has
    // to end that copy.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(copy);
        small[0] = 0;
        return small;
    }
    // n leaves out the NUL: 1023 characters fit in the small buffer, 1024 do not.
    if (n < kFormatBuffer) {
        va_end(copy);
        *out_len = n;
        return small;
    }
    int32_t want = n > kFormatLimit ? kFormatLimit : n;
    // The extra byte takes the NUL that vsnprintf writes; out_len does not count it.
    big.resize(size_t(want) + 1);
    vsnprintf(big.data(), size_t(want) + 1, fmt, copy);
    va_end(copy);
    *out_len = want;
    return big.data();
}

}  // namespace

// The float's bits read as |value| = mantissa x 2^(exponent - 150) (a
// subnormal's exponent field is 0 and stands for 1), with no library call;
// the rest is exact integer arithmetic on that.
int float_to_fixed6(float value, char* out) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = int((bits >> 23) & 0xFF);
    // Returning 0 means nothing was written; the appenders then fall back to "%f".
    if (field >= 127 + 40)  // 2^40 and more, infinities, NaN
        return 0;
    // A normal number has an implied leading 1 bit that is not stored; a subnormal has none.
    const uint64_t mantissa = field ? (bits & 0x7FFFFFu) | 0x800000u : bits & 0x7FFFFFu;
    const uint64_t scaled = mantissa * 1000000u;  // below 2^44
    // For 1.5f the field is 127 and the mantissa 12582912, so shift is 23 and 12582912000000 >> 23
    // gives 1500000 millionths, printed as "1.500000".
    const int shift = 150 - (field ? field : 1);
    uint64_t units;
    if (shift <= 0) {
        units = scaled << -shift;  // |value| below 2^40: below 2^60
    } else if (shift >= 64) {
        // Kept apart because shifting a 64-bit value by 64 or more is undefined.
        units = 0;  // below half a unit
    } else {
        units = scaled >> shift;
        // Rounds to nearest with ties to even. 0.0078125 is 7812.5 millionths and stays at 7812,
        // while 0.0234375 is 23437.5 and goes up to 23438.
        const uint64_t rest = scaled & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (units & 1)))
            units++;
    }
    char* w = out;
    // Tests the sign bit rather than the value, so negative zero prints as "-0.000000". The
    // longest result is 21 characters (sign, 13 digits, point, six places), and no NUL is written.
    if (bits >> 31)
        *w++ = '-';
    w = write_decimal(w, units / 1000000u);
    *w++ = '.';
    // The six places, two at a time.
    uint32_t part = uint32_t(units % 1000000u);
    // A part of 123456 is written as the pairs 12, 34 and 56; small parts keep their leading
    // zeros, as 5 gives 00, 00, 05.
    std::memcpy(w, kPairs + 2 * (part / 10000), 2);
    std::memcpy(w + 2, kPairs + 2 * (part / 100 % 100), 2);
    std::memcpy(w + 4, kPairs + 2 * (part % 100), 2);
    return int(w + 6 - out);
}

// Returns the position after the last digit and writes no NUL, so callers take the length from the
// pointer difference.
char* write_decimal(char* w, uint64_t v) {
    if (v < 10) {
        *w = char('0' + v);
        return w + 1;
    }
    // Twenty digits hold the largest uint64_t. They are filled from the right: 12345 stores 45,
    // then 23, then the single 1.
    char digits[20];
    char* p = digits + sizeof digits;
    while (v >= 100) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * v, 2);
    } else {
        *--p = char('0' + v);
    }
    const size_t n = size_t(digits + sizeof digits - p);
    std::memcpy(w, p, n);
    return w + n;
}

char* write_signed_decimal(char* w, int64_t v) {
    if (v < 0)
        *w++ = '-';
    // Negating in unsigned arithmetic keeps INT64_MIN correct; negating it as a signed value would
    // overflow.
    return write_decimal(w, v < 0 ? 0u - uint64_t(v) : uint64_t(v));
}

// ---------------------------------------------------------------------------
// string

string::~string() = default;

// These defaults serve buffers of fixed size: nothing grows or shrinks, and writers cut their text
// to what is there.
bool string::can_grow() const { return false; }
void string::compact() {}
void string::reserve(int32_t, bool) {}
void string::clear_to_minimum() { clear(); }

void string::terminate(int32_t len) {
    if (!buffer || len < 0 || len >= capacity)
        return;
    // Zeroes up to the next multiple of four, at least one byte: length 5 clears bytes 5 to 7,
    // length 8 clears 8 to 11. A length that leaves no room for the NUL writes nothing.
    int32_t end = (len + 4) & ~3;
    if (end > capacity)
        end = capacity;
    // One to four bytes: stored here rather than through a call to memset,
    // which costs more than the stores on every short text written.
    for (int32_t i = len; i < end; i++)
        buffer[i] = 0;
}

// Borrows the text without copying it or writing to it, so the memory must outlive its use here.
void string::attach(char* text, int32_t len) {
    buffer = text;
    length = len < 0 ? 0 : len;
    // Capacity is the length plus a NUL, rounded up to four: lengths 4 and 5 both give 8. Writable
    // text must really own those bytes, because terminate may store into them.
    capacity = text ? ((length + 4) & ~3) : 0;
    read_only_ = false;
}

void string::attach_const(const char* text, int32_t len) {
    attach(const_cast<char*>(text), len);
    // Has to follow attach, which resets the flag. The flag is what makes casting away const
    // acceptable.
    read_only_ = true;
}

// Unlike attach, takes the capacity from the caller and writes the terminator at once.
void string::set_buffer(char* buf, int32_t cap, int32_t len) {
    buffer = buf;
    capacity = cap < 0 ? 0 : cap;
    length = len < 0 ? 0 : len;
    read_only_ = false;
    terminate(length);
}

int32_t string::assign_cstr(const char* text) { return assign_cstr_n(text, INT32_MAX); }

int32_t string::assign_cstr_n(const char* text, int32_t n) {
    if (!writable())
        return length;
    int32_t len = bounded_strlen(text, n);
    std::string copy;
    // The source may be part of this very string, and reserve with keep false may free it before
    // the copy is made.
    if (aliases(*this, text)) {
        copy.assign(text, size_t(len));
        text = copy.data();
    }
    reserve(len, false);
    // reserve may have granted less than asked, so the text is cut, leaving one byte for the NUL.
    if (len > capacity - 1)
        len = capacity - 1;
    if (len > 0)
        memcpy(buffer, text, size_t(len));
    length = len;
    terminate(len);
    return length;
}

int32_t string::assign(const string& other) {
    if (&other == this)
        return length;
    if (!other.buffer)
        return clear();
    return assign_cstr_n(other.buffer, other.length);
}

int32_t string::assign(const string* other) {
    if (!other)
        return clear();
    return assign(*other);
}

int32_t string::assign_prefix(const string& other, int32_t n) {
    if (!other.buffer)
        return clear();
    if (n > other.length)
        n = other.length;
    if (&other == this) {
        // Taking a prefix of itself only drops the tail, so no copy is needed.
        if (n < 0)
            n = 0;
        return n < length ? erase(n, length - n) : length;
    }
    return assign_cstr_n(other.buffer, n < 0 ? 0 : n);
}

int32_t string::assign_substring(const string& other, int32_t start, int32_t count) {
    if (!writable())
        return length;
    std::string copy;
    const char* src = other.buffer;
    int32_t src_len = other.length;
    // The copy must come before the memset below, which wipes the first bytes of this buffer.
    if (src && aliases(*this, src)) {
        copy.assign(src, size_t(src_len));
        src = copy.data();
    }
    memset(buffer, 0, size_t(capacity < 4 ? capacity : 4));
    length = 0;
    int32_t copied = 0;
    // A start outside the source leaves the string empty, and a negative count means up to the
    // end: "hello world" from 6 with -1 gives "world". Comparing with src_len - start avoids
    // overflowing start + count.
    if (src && start >= 0 && start <= src_len) {
        if (count < 0 || count > src_len - start)
            count = src_len - start;
        if (count > 0) {
            reserve(count, false);
            copied = count > capacity - 1 ? capacity - 1 : count;
            memcpy(buffer, src + start, size_t(copied));
        }
    }
    length = copied;
    terminate(copied);
    if (copied == 0)
        compact();
    return length;
}

// Assigns the text up to its last dot and returns a pointer to that dot in the caller's text. Null
// comes back when there is no dot, in which case all the text is assigned, or when nothing could
// be done.
const char* string::assign_without_extension(const char* text) {
    if (!writable() || !text || !*text)
        return nullptr;
    const char* dot = strrchr(text, '.');
    int32_t n = dot ? int32_t(dot - text) : clamp_len(strlen(text));
    assign_cstr_n(text, n);
    return dot;
}

int32_t string::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = vformat(fmt, ap);
    va_end(ap);
    return r;
}

int32_t string::vformat(const char* fmt, va_list ap) {
    if (!writable())
        return length;
    char small[kFormatBuffer];
    std::string big;
    int32_t n;
    // The whole result is printed outside this buffer before anything is assigned, so arguments
    // may point into this string.
    const char* text = print(small, big, fmt, ap, &n);
    return assign_cstr_n(text, n);
}

int32_t string::format_ipv4(uint32_t a) {
    return format("%u.%u.%u.%u", (a >> 24) & 255u, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
}

// high holds the first four bytes and low16 the last two: 0x0A1B2C3D with 0x4E5F gives
// "0A:1B:2C:3D:4E:5F".
int32_t string::format_mac(uint32_t high, uint32_t low16) {
    return format("%02X:%02X:%02X:%02X:%02X:%02X", (high >> 24) & 255u, (high >> 16) & 255u, (high >> 8) & 255u,
                  high & 255u, (low16 >> 8) & 255u, low16 & 255u);
}

int32_t string::format_float(float value) {
    if (!writable())
        return length;
    // Emptied by hand rather than with clear, which could shrink a block that is about to be
    // filled again.
    length = 0;
    terminate(0);
    return append_float(value);
}

int32_t string::append_n(const char* chars, int32_t n) {
    if (!writable() || !chars || n <= 0)
        return length;
    // Keeps length + n from overflowing and within the largest capacity that dstring::resize
    // accepts.
    if (n > INT32_MAX - 8 - length)
        n = INT32_MAX - 8 - length;
    std::string copy;
    if (aliases(*this, chars)) {
        copy.assign(chars, size_t(n));
        chars = copy.data();
    }
    reserve(length + n, true);
    // With a fixed buffer or after a failed growth only the part that fits is appended; a full
    // buffer leaves the text as it was.
    if (n > capacity - 1 - length)
        n = capacity - 1 - length;
    if (n <= 0)
        return length;
    memcpy(buffer + length, chars, size_t(n));
    length += n;
    terminate(length);
    return length;
}

int32_t string::append_cstr(const char* text) {
    if (!text)
        return length;
    return append_n(text, clamp_len(strlen(text)));
}

int32_t string::append_cstr_n(const char* text, int32_t n) { return append_n(text, bounded_strlen(text, n)); }

int32_t string::append(const string& other) {
    if (!other.buffer)
        return length;
    return append_n(other.buffer, other.length);
}

int32_t string::append_prefix(const string& other, int32_t n) {
    if (!other.buffer)
        return length;
    return append_n(other.buffer, n > other.length ? other.length : n);
}

// A NUL is refused, and a character that finds no room is dropped.
int32_t string::append_char(char c) {
    if (!writable() || c == 0)
        return length;
    reserve(length + 1, true);
    if (length + 1 < capacity) {
        buffer[length++] = c;
        terminate(length);
    }
    return length;
}

int32_t string::append_format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int32_t r = append_vformat(fmt, ap);
    va_end(ap);
    return r;
}

int32_t string::append_vformat(const char* fmt, va_list ap) {
    if (!writable())
        return length;
    char small[kFormatBuffer];
    std::string big;
    int32_t n;
    const char* text = print(small, big, fmt, ap, &n);
    return append_n(text, n);
}

int32_t string::append_ipv4(uint32_t a) {
    return append_format("%u.%u.%u.%u", (a >> 24) & 255u, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
}

int32_t string::append_mac(uint32_t high, uint32_t low16) {
    return append_format("%02X:%02X:%02X:%02X:%02X:%02X", (high >> 24) & 255u, (high >> 16) & 255u, (high >> 8) & 255u,
                         high & 255u, (low16 >> 8) & 255u, low16 & 255u);
}

int32_t string::append_int(int64_t value) {
    char digits[24];
    return append_n(digits, int32_t(write_signed_decimal(digits, value) - digits));
}

int32_t string::append_float(float value) {
    if (!writable())
        return length;
    int32_t start = length;
    char fixed[24];
    if (int n = float_to_fixed6(value, fixed))
        append_n(fixed, n);
    else
        append_format("%f", double(value));
    if (length <= start)
        return length;
    // Trim trailing zeros and a bare point, only within what was printed;
    // without a point (a cut or non-finite value) nothing is removed.
    int32_t end = length;
    // At least one printed character stays. "1.500000" becomes "1.5"; "2.000000" is trimmed back
    // to "2." and loses the point below. For "100" with no point the shortened end is discarded,
    // so its zeros survive.
    while (end > start + 1 && buffer[end - 1] == '0')
        end--;
    int32_t dot = -1;
    for (int32_t i = end - 1; i >= start; i--) {
        if (buffer[i] == '.') {
            dot = i;
            break;
        }
    }
    if (dot < 0)
        return length;
    length = dot == end - 1 ? dot : end;
    terminate(length);
    return length;
}

// Values are separated by commas and keep all six places, unlike append_float: 1 and 2.5 give
// "1.000000,2.500000".
int32_t string::append_float_list(const float* values, int32_t n) {
    if (!values || n <= 0)
        return length;
    char fixed[24];
    for (int32_t i = 0; i < n; i++) {
        if (int k = float_to_fixed6(values[i], fixed))
            append_n(fixed, k);
        else
            append_format("%f", double(values[i]));
        if (i + 1 < n)
            append_char(',');
    }
    return length;
}

int32_t string::append_escaped_n(const char* chars, int32_t n, const char* set) {
    if (!writable() || !chars || n <= 0)
        return length;
    // strchr also matches the terminator of the set, so a NUL has to be ruled out first.
    auto escaped = [set](char c) { return set && c != 0 && strchr(set, c) != nullptr; };
    // Counting the escapes first lets one reserve cover everything: a"b with the quote in the set
    // needs 3 + 1 characters. When the total would pass the limit, nothing is appended.
    int32_t e = 0;
    for (int32_t i = 0; i < n; i++)
        e += escaped(chars[i]) ? 1 : 0;
    if (int64_t(length) + e + n > INT32_MAX - 8)
        return length;
    std::string copy;
    if (aliases(*this, chars)) {
        copy.assign(chars, size_t(n));
        chars = copy.data();
    }
    reserve(length + e + n, true);
    if (length + e + n >= capacity) {
        // e still counts the escapes of the whole input, so the shortened text fits however many
        // of them it contains.
        n = capacity - length - e - 1;
        if (n <= 0)
            return length;
    }
    for (int32_t i = 0; i < n; i++) {
        if (escaped(chars[i]))
            buffer[length++] = '\\';
        buffer[length++] = chars[i];
    }
    terminate(length);
    return length;
}

int32_t string::append_escaped_cstr(const char* text, const char* set) {
    if (!text)
        return length;
    return append_escaped_n(text, clamp_len(strlen(text)), set);
}

int32_t string::append_escaped(const string& other, const char* set) {
    if (!other.buffer)
        return length;
    return append_escaped_n(other.buffer, other.length, set);
}

// A negative n takes the whole text. A negative position drops that many leading characters:
// "abcd" at -2 inserts "cd" at the front.
int32_t string::insert(int32_t position, const char* text, int32_t n) {
    if (!writable() || !text)
        return length;
    n = n < 0 ? clamp_len(strlen(text)) : bounded_strlen(text, n);
    if (position < 0) {
        int64_t drop = -int64_t(position);
        if (drop >= n)
            return length;
        text += drop;
        n -= int32_t(drop);
        position = 0;
    }
    // A position beyond the end appends.
    if (position > length)
        position = length;
    if (n > INT32_MAX - 8 - length)
        n = INT32_MAX - 8 - length;
    std::string copy;
    if (aliases(*this, text)) {
        copy.assign(text, size_t(n));
        text = copy.data();
    }
    reserve(length + n, true);
    // Only the inserted text is cut when room is short; the existing text is kept whole.
    if (n > capacity - 1 - length)
        n = capacity - 1 - length;
    if (n <= 0)
        return length;
    // The tail moves first, with memmove because its old and new places can overlap.
    if (position < length)
        memmove(buffer + position + n, buffer + position, size_t(length - position));
    memcpy(buffer + position, text, size_t(n));
    length += n;
    terminate(length);
    return length;
}

int32_t string::erase(int32_t position, int32_t count) {
    if (!writable())
        return length;
    // 64-bit arithmetic keeps position + count from overflowing. The range is clipped to the text:
    // position -2 with count 5 removes the first three characters.
    int64_t start = position;
    int64_t end = int64_t(position) + count;
    if (start < 0)
        start = 0;
    if (end > length)
        end = length;
    if (start >= end)
        return length;
    // Cutting off the tail needs no move and leaves the buffer at its size; only a removal from
    // the middle compacts.
    if (end >= length) {
        length = int32_t(start);
        terminate(length);
        return length;
    }
    memmove(buffer + start, buffer + end, size_t(length - end));
    length -= int32_t(end - start);
    terminate(length);
    compact();
    return length;
}

// Replaces the content with source, in which count characters at index give way to text. "abcdef"
// with "XY", index 2, count 3 becomes "abXYf". An index outside the source copies it unchanged.
int32_t string::replace_at(const char* source, const char* text, int32_t index, int32_t count) {
    if (!writable())
        return length;
    // Both inputs are copied because either may lie in this buffer, which is overwritten from the
    // start.
    std::string src_copy(source ? source : "");
    std::string txt_copy(text ? text : "");
    int32_t src_len = clamp_len(src_copy.size());
    int32_t txt_len = clamp_len(txt_copy.size());
    if (count < 0)
        count = 0;
    bool write = index >= 0 && index <= src_len;
    int64_t needed = src_len;
    if (write) {
        int32_t skip = count > src_len - index ? src_len - index : count;
        needed = int64_t(src_len) - skip + txt_len;
    }
    if (needed > INT32_MAX - 8)
        needed = INT32_MAX - 8;
    if (length < needed)
        reserve(int32_t(needed), false);
    int32_t out = 0;
    auto put = [&](char c) {
        if (out < capacity - 1)
            buffer[out++] = c;
    };
    // Runs one step past the last character so that an index equal to the source length appends
    // the text.
    for (int32_t i = 0; i <= src_len; i++) {
        if (write && i == index) {
            for (int32_t k = 0; k < txt_len; k++)
                put(txt_copy[size_t(k)]);
            i += count;
            if (i > src_len)
                break;
        }
        if (i < src_len)
            put(src_copy[size_t(i)]);
    }
    length = out;
    terminate(length);
    compact();
    return length;
}

// When this lengthens the text, the bytes between the old and the new end are not set here; the
// caller has to fill them.
int32_t string::set_length(int32_t len) {
    if (!writable())
        return length;
    if (len < 0)
        len = 0;
    reserve(len, true);
    length = len > capacity - 1 ? capacity - 1 : len;
    terminate(length);
    return length;
}

// The extension brings its own dot: "a/b.txt" with ".bak" becomes "a/b.bak". Null or an empty one
// just removes the old extension.
int32_t string::set_extension(const char* extension) {
    if (!writable())
        return length;
    std::string copy;
    if (aliases(*this, extension)) {
        copy.assign(extension);
        extension = copy.c_str();
    }
    int32_t cut = length;
    for (int32_t i = length - 1; i >= 0; i--) {
        char c = buffer[i];
        if (c == '.') {
            cut = i;
            break;
        }
        // A dot before the last separator belongs to a directory or volume name, so the search
        // stops here and the extension goes at the end.
        if (c == '/' || c == ':' || c == '\\')
            break;
    }
    length = cut;
    terminate(length);
    if (extension && *extension)
        append_cstr(extension);
    return length;
}

int32_t string::clear() {
    if (read_only_)
        return length;
    if (buffer && capacity >= 4) {
        // The whole zeroed word in one store (nearly every string clears here).
        const uint32_t zero = 0;
        memcpy(buffer, &zero, sizeof zero);
    } else if (buffer) {
        for (int32_t i = 0; i < capacity; i++)
            buffer[i] = 0;
    }
    length = 0;
    // May give a large block back; empty_keeping_buffer avoids that when the text will be
    // refilled.
    compact();
    return length;
}

// Removes spaces only; tabs and line ends stay.
int32_t string::trim_right() {
    if (!writable())
        return length;
    int32_t n = length;
    while (n > 0 && buffer[n - 1] == ' ')
        n--;
    if (n != length) {
        length = n;
        terminate(n);
    }
    compact();
    return length;
}

char string::pop_back() {
    if (!writable() || length <= 0)
        return 0;
    // Read before terminate overwrites it and compact possibly replaces the block. A return of 0
    // means there was nothing to take.
    char c = buffer[length - 1];
    length--;
    terminate(length);
    compact();
    return c;
}

// Stores the next token and returns where to go on in the caller's text. For "a b" in double
// quotes followed by c, the token is a b and the result points at c. Null text gives an empty
// token and a null result.
const char* string::read_token(const char* text, const char* delimiters, bool escapes) {
    if (!writable())
        return text;
    std::string copy;
    const char* base = text;
    if (aliases(*this, text)) {
        copy.assign(text);
        text = copy.c_str();
    }
    length = 0;
    terminate(0);
    if (!text)
        return nullptr;
    if (!delimiters)
        delimiters = " \t\n";
    auto put = [this](char c) {
        // Room is requested only once the buffer is full. A fixed buffer drops the excess, but
        // scanning goes on, so the returned position is still past the whole token.
        if (length + 1 >= capacity && can_grow())
            reserve(length + 1, true);
        if (length + 1 < capacity)
            buffer[length++] = c;
    };
    const char* p = text;
    if (*p == '"' || *p == '\'') {
        char quote = *p++;
        while (*p && *p != quote) {
            // With escapes on, a backslash inside quotes makes the next character literal, even
            // the closing quote. A quote that is not closed ends with the text.
            if (escapes && *p == '\\') {
                p++;
                if (!*p)
                    break;
            }
            put(*p++);
        }
        if (*p == quote)
            p++;
    } else {
        while (*p && !strchr(delimiters, *p))
            put(*p++);
    }
    // Only spaces and tabs are skipped. Another delimiter is left for the caller: "a,b" split at
    // "," yields "a" and a pointer to ",b".
    while (*p == ' ' || *p == '\t')
        p++;
    terminate(length);
    compact();
    // p may run through the private copy, so its offset is carried over to the caller's pointer.
    return base + (p - text);
}

// Raises a trailing number or adds a 2: "File9" becomes "File10", and "File" becomes "File2", or
// "File 2" with add_space. Leading zeros are lost, so "img007" gives "img8". The result is not
// checked against existing names.
int32_t string::make_unique_name(bool add_space) {
    if (!writable())
        return length;
    uint32_t number = 2;
    if (length > 0 && buffer[length - 1] >= '0' && buffer[length - 1] <= '9') {
        int32_t k = length;
        while (k > 0 && buffer[k - 1] >= '0' && buffer[k - 1] <= '9')
            k--;
        // Unsigned, so a very long run of digits wraps around instead of overflowing a signed
        // integer.
        uint32_t v = 0;
        for (int32_t i = k; i < length; i++)
            v = v * 10u + uint32_t(buffer[i] - '0');
        number = v + 1u;
        length = k;
        terminate(k);
    } else if (add_space) {
        append_char(' ');
    }
    return append_format("%d", int32_t(number));
}

// --- readers ---

int string::compare_nocase(const string& other) const {
    // A missing buffer compares as empty, and the end of a text counts as 0, so a prefix sorts
    // before the longer text. Bytes are compared unsigned, which puts those from 0x80 up after
    // ASCII.
    int32_t la = buffer ? length : 0;
    int32_t lb = other.buffer ? other.length : 0;
    for (int32_t i = 0;; i++) {
        int ca = i < la ? (unsigned char)ascii_lower(buffer[i]) : 0;
        int cb = i < lb ? (unsigned char)ascii_lower(other.buffer[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

int string::compare_nocase_cstr(const char* text) const {
    // Only wraps the caller's text for the comparison; nothing is copied.
    mstring other(text ? text : "");
    return compare_nocase(other);
}

int32_t string::find(const char* needle, int32_t start) const {
    if (!buffer || !needle)
        return -1;
    if (start < 0)
        start = 0;
    if (start > length)
        return -1;
    size_t n = strlen(needle);
    // An empty needle matches at start, after a negative start has been raised to 0.
    if (n == 0)
        return start;
    for (int32_t i = start; int64_t(i) + int64_t(n) <= length; i++)
        if (buffer[i] == needle[0] && memcmp(buffer + i, needle, n) == 0)
            return i;
    return -1;
}

int32_t string::find_char(char c, int32_t start) const {
    if (!buffer)
        return -1;
    if (start < 0)
        start = 0;
    for (int32_t i = start; i < length; i++)
        if (buffer[i] == c)
            return i;
    return -1;
}

int32_t string::find_first_of(const char* set) const {
    if (!buffer || !set || !*set)
        return -1;
    // NULs inside the text are skipped, since strchr would find them at the end of any set.
    for (int32_t i = 0; i < length; i++)
        if (buffer[i] && strchr(set, buffer[i]))
            return i;
    return -1;
}

// Searches backwards from start, itself included; -1 or a start past the end means from the end.
// Other negative values return -1.
int32_t string::find_last_char(char c, int32_t start) const {
    if (start == -1 || start > length)
        start = length;
    if (start < 0)
        return -1;
    if (!buffer)
        return 0;
    // Index 0 is not looked at: 0 also means "not found".
    for (int32_t i = start; i > 0; i--)
        if (i < length && buffer[i] == c)
            return i;
    return 0;
}

// ---------------------------------------------------------------------------
// mstring

mstring::mstring(char* text, int32_t cap, int32_t len) {
    buffer = text;
    // Rounded down to a multiple of four, so a buffer of 10 bytes is used as 8. No terminator is
    // written here.
    capacity = cap < 0 ? 0 : (cap & ~3);
    length = len < 0 ? 0 : len;
}

mstring::mstring(const char* text, int32_t cap, int32_t len) {
    buffer = const_cast<char*>(text);
    capacity = cap < 0 ? 0 : (cap & ~3);
    length = len < 0 ? 0 : len;
    read_only_ = true;
}

mstring::mstring(const char* literal) { attach_const(literal, literal ? clamp_len(strlen(literal)) : 0); }

mstring::~mstring() = default;

// ---------------------------------------------------------------------------
// dstring

dstring::dstring() : dstring(256) {}

dstring::dstring(int32_t cap) {
    if (cap <= 0)
        cap = 1;
    if (cap > INT32_MAX - 8)
        cap = INT32_MAX - 8;
    cap = (cap + 3) & ~3;
    // The rounded first size (5 gives 8) is also the floor for later shrinking and the slack added
    // to each new block.
    minimum = cap;
    heap = static_cast<char*>(mem_alloc(size_t(cap)));
    if (heap) {
        buffer = heap;
        capacity = cap;
        memset(heap, 0, 4);
    }
}

// Starts from the other string's minimum rather than its capacity and lets assign grow as needed,
// so a copy does not inherit spare room.
dstring::dstring(const dstring& other) : dstring(other.minimum) { assign(other); }

dstring::~dstring() {
    mem_free(heap);
    heap = nullptr;
    buffer = nullptr;
}

bool dstring::can_grow() const { return true; }

void dstring::compact() { resize((length + 3) & ~3, true); }

void dstring::reserve(int32_t size, bool keep) {
    // A writer about to lengthen a text that already fits never gives room
    // back: shrinking here would copy a large text again on every later
    // append. compact, clear and assign still shrink by the rule below.
    if (keep && size > length && int64_t(size) < capacity)
        return;
    resize(size, keep);
}

void dstring::resize(int32_t size, bool keep) {
    if (size < 0)
        size = 0;
    // One byte for the NUL, then rounded up to four: size 300 needs 304.
    int64_t needed = (int64_t(size) + 1 + 3) & ~int64_t(3);
    if (needed < minimum)
        needed = minimum;
    if (needed == capacity)
        return;
    // Small shrinks are ignored, so a buffer does not bounce between sizes.
    if (needed < capacity && capacity - needed <= 3 * int64_t(minimum))
        return;
    int64_t new_cap = needed + minimum;
    // Appending grows by half the capacity at least, so a text built by many
    // small appends costs linear time rather than a copy of itself per append.
    if (keep && needed > capacity) {
        // From capacity 4000 and a need of 4004, the plain rule gives 4260 and this one 6000,
        // which wins. Near the size limit the plain amount is used if it still fits.
        int64_t geometric = (int64_t(capacity) + capacity / 2 + 3) & ~int64_t(3);
        if (geometric > new_cap)
            new_cap = geometric;
        if (new_cap > INT32_MAX - 8 && needed + minimum <= INT32_MAX - 8)
            new_cap = needed + minimum;
    }
    if (new_cap > INT32_MAX - 8)
        return;
    // If no block can be had, the string keeps its old one with the text intact; writers notice
    // through the unchanged capacity.
    char* block = static_cast<char*>(mem_alloc(size_t(new_cap)));
    if (!block)
        return;
    int32_t keep_len = 0;
    if (keep && buffer) {
        // Without keep the length becomes 0 and the caller sets it again. The old text has to be
        // copied before its block is freed.
        keep_len = length < new_cap - 1 ? length : int32_t(new_cap - 1);
        if (keep_len > 0)
            memcpy(block, buffer, size_t(keep_len));
    }
    // Frees heap, the owned block, and not buffer, which attach can point at foreign memory.
    mem_free(heap);
    heap = buffer = block;
    capacity = int32_t(new_cap);
    length = keep_len;
    terminate(length);
}

void dstring::empty_keeping_buffer() {
    length = 0;
    terminate(0);
}

void dstring::clear_to_minimum() {
    if (heap && capacity != minimum) {
        // The new block is obtained before the old one is freed, so on failure the string is still
        // emptied in its larger buffer. Nothing is copied because the text is being discarded.
        if (char* block = static_cast<char*>(mem_alloc(size_t(minimum)))) {
            mem_free(heap);
            heap = buffer = block;
            capacity = minimum;
        }
    }
    length = 0;
    terminate(0);
}
