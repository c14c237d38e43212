#pragma once
// The string family: one record layout shared by four classes.
//
//   string       base; no buffer of its own
//   mstring      a string over a buffer it does not own (fixed capacity)
//   cstring<N>   an mstring whose N-byte buffer lives inside the object
//   dstring      a string with its own heap buffer that grows
//
// Every writer keeps the text NUL-terminated and zero-filled up to the next
// 4-byte boundary, and silently cuts at capacity - 1 characters. Only a
// dstring grows. Nothing here throws or reports failure.
//
// A view built over constant text (mstring(const char*, ...)) is read-only:
// every writer leaves it untouched, so literals are never written through.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define KORVO_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KORVO_PRINTF(fmt, args)
#endif

class string {
public:
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;

    string() = default;
    string(const string&) = delete;
    string& operator=(const string& other) {
        assign(other);
        return *this;
    }
    virtual ~string();

    // --- the four virtual operations ---
    virtual bool can_grow() const;
    virtual void compact();
    virtual void reserve(int32_t size, bool keep);
    // Gives back heap memory beyond the minimum capacity after clearing the
    // text; the same as clear() for strings that cannot grow.
    virtual void clear_to_minimum();

    // --- views and buffers ---
    // A writable view of text stored elsewhere (for example right after a
    // record). Capacity is (length + 4) rounded down to a multiple of 4; the
    // memory must really hold that many bytes.
    void attach(char* text, int32_t len);
    // A read-only view of constant text.
    void attach_const(const char* text, int32_t len);
    void set_buffer(char* buf, int32_t cap, int32_t len);

    // --- writers (each returns the resulting length unless noted) ---
    int32_t assign_cstr(const char* text);
    int32_t assign_cstr_n(const char* text, int32_t n);
    int32_t assign(const string& other);
    int32_t assign(const string* other);
    int32_t assign_prefix(const string& other, int32_t n);
    int32_t assign_substring(const string& other, int32_t start, int32_t count);
    // Returns the '.' of the extension inside `text`, or null.
    const char* assign_without_extension(const char* text);
    int32_t format(const char* fmt, ...) KORVO_PRINTF(2, 3);
    int32_t vformat(const char* fmt, va_list ap);
    int32_t format_ipv4(uint32_t address);
    int32_t format_mac(uint32_t high, uint32_t low16);
    int32_t format_float(float value);

    int32_t append_n(const char* chars, int32_t n);
    int32_t append_cstr(const char* text);
    int32_t append_cstr_n(const char* text, int32_t n);
    int32_t append(const string& other);
    int32_t append_prefix(const string& other, int32_t n);
    int32_t append_char(char c);
    int32_t append_format(const char* fmt, ...) KORVO_PRINTF(2, 3);
    int32_t append_vformat(const char* fmt, va_list ap);
    int32_t append_ipv4(uint32_t address);
    int32_t append_mac(uint32_t high, uint32_t low16);
    int32_t append_float(float value);
    // Decimal, as "%lld" writes it, without printf (writers of whole projects).
    int32_t append_int(int64_t value);
    int32_t append_float_list(const float* values, int32_t n);
    int32_t append_escaped_n(const char* chars, int32_t n, const char* set);
    int32_t append_escaped_cstr(const char* text, const char* set);
    int32_t append_escaped(const string& other, const char* set);

    int32_t insert(int32_t position, const char* text, int32_t n = -1);
    int32_t erase(int32_t position, int32_t count);
    int32_t replace_at(const char* source, const char* text, int32_t index, int32_t count);
    int32_t set_length(int32_t len);
    int32_t set_extension(const char* extension);
    int32_t clear();
    int32_t trim_right();
    // Removes and returns the last character; 0 when empty.
    char pop_back();
    // Reads one token; returns where reading stopped.
    const char* read_token(const char* text, const char* delimiters = nullptr, bool escapes = false);
    int32_t make_unique_name(bool add_space);

    // --- readers ---
    // Byte-wise order (in line: every name tree's look-up and insert walks
    // with them, and names mostly part at their first byte).
    int compare(const string& other) const;
    int compare_cstr(const char* text) const;
    int compare_nocase(const string& other) const;
    int compare_nocase_cstr(const char* text) const;
    int32_t find(const char* needle, int32_t start = 0) const;
    int32_t find_char(char c, int32_t start = 0) const;
    int32_t find_first_of(const char* set) const;
    int32_t find_last_char(char c, int32_t start = -1) const;

    // Never null: "" for a string without a buffer.
    const char* c_str() const { return buffer ? buffer : ""; }
    bool empty() const { return length == 0; }
    bool is_read_only() const { return read_only_; }

protected:
    // Writes in place into a growing string's buffer.
    friend class TextSink;
    // Writers act only when this holds.
    bool writable() const { return buffer != nullptr && capacity > 0 && !read_only_; }
    // Writes NUL from index `len` up to the next 4-byte boundary (at least one).
    void terminate(int32_t len);
    bool read_only_ = false;
};

class mstring : public string {
public:
    mstring() = default;
    // A string over `buf` (may be null); capacity is max(cap, 4) rounded down
    // to a multiple of 4; the first 4 bytes of the buffer are zeroed. In line:
    // every cstring and every record with a text starts here, and with a
    // constant capacity this is a few stores.
    mstring(char* buf, int32_t cap) {
        // A buffer below 4 bytes cannot hold the zero-filled word the writers
        // keep, so such a string takes no text rather than write past it.
        buffer = buf;
        capacity = cap < 4 ? 0 : (cap & ~3);
        length = 0;
        if (buf)
            for (int32_t i = 0; i < cap && i < 4; i++)
                buf[i] = 0;
    }
    // A writable view of text already in `text`: no minimum, buffer untouched.
    mstring(char* text, int32_t cap, int32_t len);
    // A read-only view of constant text.
    mstring(const char* text, int32_t cap, int32_t len);
    // A read-only view of a NUL-terminated constant (capacity length + 4).
    explicit mstring(const char* literal);
    mstring(const mstring&) = delete;
    using string::operator=;
    ~mstring() override;
};

template <int N>
class cstring : public mstring {
    static_assert(N >= 4, "cstring needs room for at least 3 characters");

public:
    cstring() : mstring(inline_, N) {}
    explicit cstring(const char* text) : mstring(inline_, N) { assign_cstr(text); }
    cstring(const cstring& other) : mstring(inline_, N) { assign(other); }
    cstring& operator=(const cstring& other) {
        assign(other);
        return *this;
    }
    cstring& operator=(const string& other) {
        assign(other);
        return *this;
    }
    cstring& operator=(const char* text) {
        assign_cstr(text);
        return *this;
    }
    // The longest text it takes: its room, where writers cut and typing stops.
    static constexpr int32_t MaxLength() { return (N & ~3) - 1; }

private:
    char inline_[N];
};

class dstring : public string {
public:
    int32_t minimum = 0;
    char* heap = nullptr;

    dstring();
    explicit dstring(int32_t cap);
    dstring(const dstring& other);
    dstring& operator=(const dstring& other) {
        assign(other);
        return *this;
    }
    dstring& operator=(const string& other) {
        assign(other);
        return *this;
    }
    dstring& operator=(const char* text) {
        assign_cstr(text);
        return *this;
    }
    ~dstring() override;

    bool can_grow() const override;
    void compact() override;
    void reserve(int32_t size, bool keep) override;
    void clear_to_minimum() override;
    // Empties the text but keeps the whole buffer, for a buffer reused for
    // large texts of about the same size (clear would give most of it back).
    void empty_keeping_buffer();

private:
    void resize(int32_t size, bool keep);
};

inline int string::compare(const string& other) const {
    const int32_t la = buffer ? length : 0, lb = other.buffer ? other.length : 0;
    const int32_t n = la < lb ? la : lb;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(buffer);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other.buffer);
    for (int32_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

inline int string::compare_cstr(const char* text) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(buffer);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
    const int32_t la = buffer ? length : 0;
    for (int32_t i = 0;; i++) {
        const int ca = i < la ? a[i] : 0;
        const int cb = b[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// "%f" of a float without printf: the exact decimal value rounded to six
// places, ties to even, as the C library prints it. NaN, infinities and
// magnitudes of 2^40 and more are left to printf (0 returned). Returns the
// number of characters written to `out`, which takes at least 24 bytes.
int float_to_fixed6(float value, char* out);

// The decimal digits of `v` at `w` (at most 20); returns their end.
char* write_decimal(char* w, uint64_t v);
// The same for a signed value, a minus first (at most 20 in all).
char* write_signed_decimal(char* w, int64_t v);
