// Forgiving value parsers for attribute texts, and the consuming getters of
// XML_ATTRIBUTE_LIST built on them.
//
// Integers accumulate in unsigned 32-bit arithmetic so that long digit runs
// wrap instead of overflowing a signed type; the sign is applied the same way.

#include "foundation/xml.h"

#include <climits>

namespace {

// Only space and tab are blanks. A line break stops skip_blanks and looks to the parsers like any
// other character that is not part of a value.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        p++;
    return p;
}
// Takes at most one quote and never checks for its partner, so a value with an opening quote, a
// closing quote, both or neither reads the same.
inline const char* skip_quote(const char* p) { return *p == '"' ? p + 1 : p; }

// The terminating zero also gives -1, which is what ends the digit loops at the end of the text.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits ("0x"/"0X" hexadecimal or decimal) at p. Returns the position
// after them; *any is false when no digit was read. Always in line: each
// integer of every attribute read passes here, and the call with its two
// results through memory cost more than the digits of a short value.
[[gnu::always_inline]] inline const char* read_digits(const char* p, uint32_t* value, bool* any) {
    uint32_t v = 0;
    bool got = false;
    // p[1] is read only after p[0] proved to be '0', so the test cannot pass the terminator. The
    // prefix is consumed even when no hexadecimal digit follows; "0x" alone then reports no
    // digits.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (int d; (d = hex_digit(*p)) >= 0; p++) {
            v = v * 16u + static_cast<uint32_t>(d);
            got = true;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; p++) {
            v = v * 10u + static_cast<uint32_t>(*p - '0');
            got = true;
        }
    }
    *value = v;
    *any = got;
    return p;
}

// One signed integer without the trailing quote and blank skip.
const char* int_core(const char* p, int32_t* out, int32_t min, int32_t max, int32_t def) {
    p = skip_quote(p);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint32_t v;
    bool any;
    p = read_digits(p, &v, &any);
    // The default goes through the same sign and range steps as a read value: "-" with a default
    // of 5 gives -5, and a default outside min..max is clamped.
    if (!any)
        v = static_cast<uint32_t>(def);
    if (negative)
        v = 0u - v;
    // Values from 2147483648 up turn negative here, before the range test: "4294967295" becomes
    // -1, so with the range 0..100 the result is 0, not 100.
    int32_t r = static_cast<int32_t>(v);
    if (r < min)
        r = min;
    else if (r > max)
        r = max;
    if (out)
        *out = r;
    return p;
}

// No sign is accepted. At "-5" nothing is read, the default is used and the returned position
// still points at the minus.
const char* uint_core(const char* p, uint32_t* out, uint32_t min, uint32_t max, uint32_t def) {
    p = skip_quote(p);
    uint32_t v;
    bool any;
    p = read_digits(p, &v, &any);
    if (!any)
        v = def;
    if (v < min)
        v = min;
    else if (v > max)
        v = max;
    if (out)
        *out = v;
    return p;
}

float clamp_float(float v, float min, float max) {
    // Both tests are false for a NaN, which therefore passes through unchanged. When min exceeds
    // max, a value below min yields min.
    if (min > v)
        return min;
    return max < v ? max : v;
}

// Decimal digits and an optional fraction, in single precision.
const char* float_digits(const char* p, float* value, bool* any) {
    float v = 0.0f;
    bool got = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10.0f + static_cast<float>(*p - '0');
        got = true;
    }
    // The point is consumed even without digits around it. "5." and ".5" are numbers, while "."
    // alone leaves got false so that the caller takes its default. Exponents are not read: "1e5"
    // stops at the 'e' with 1.
    if (*p == '.') {
        p++;
        float f = 0.1f;
        for (; *p >= '0' && *p <= '9'; p++) {
            // f is the weight of the current decimal place: "2.25" adds 2 * 0.1, then 5 * 0.01, to
            // 2.
            v += static_cast<float>(*p - '0') * f;
            f *= 0.1f;
            got = true;
        }
    }
    *value = v;
    *any = got;
    return p;
}

const char* float_core(const char* p, float* out, float min, float max, float def) {
    p = skip_quote(p);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    float v;
    bool any;
    p = float_digits(p, &v, &any);
    if (!any)
        v = def;
    if (negative)
        v = -v;
    v = clamp_float(v, min, max);
    if (out)
        *out = v;
    return p;
}

// The shared list walk: values separated by commas, blanks or both; an empty
// field ends the list (its slot has received the default).
template <typename T, typename Core>
const char* parse_list(const char* text, T* out, int32_t* count, int32_t n, Core core) {
    // Cleared before the early returns, so a null or empty text reports zero values. Those returns
    // leave the slots of out untouched.
    if (count)
        *count = 0;
    if (!text)
        return nullptr;
    if (n <= 0 || !*text)
        return text;
    const char* p = text;
    for (int32_t i = 0; i < n; i++) {
        const char* start = p;
        p = core(p, out);
        if (out)
            out++;
        p = skip_blanks(skip_quote(p));
        // No movement means the field held nothing readable. "1,,3" stores 1, then the default in
        // the second slot, and stops with a count of 1 and the position at ",3".
        if (p == start)
            break;
        if (count)
            (*count)++;
        // Only one comma is taken per value, so a second one is met as an empty field on the next
        // pass. After a trailing comma the text ends and no further slot is written.
        if (*p == ',')
            p++;
        p = skip_blanks(p);
        if (!*p)
            break;
    }
    return p;
}

}  // namespace

// Leading blanks are not skipped: " 5" yields the default. Null text still stores the clamped
// default, and null is returned.
const char* parse_int(const char* text, int32_t* out, int32_t min, int32_t max, int32_t def) {
    if (!text) {
        int_core("", out, min, max, def);
        return nullptr;
    }
    return skip_blanks(skip_quote(int_core(text, out, min, max, def)));
}

const char* parse_uint(const char* text, uint32_t* out, uint32_t min, uint32_t max, uint32_t def) {
    if (!text) {
        uint_core("", out, min, max, def);
        return nullptr;
    }
    return skip_blanks(skip_quote(uint_core(text, out, min, max, def)));
}

const char* parse_float(const char* text, float* out, float min, float max, float def) {
    if (!text) {
        float_core("", out, min, max, def);
        return nullptr;
    }
    return skip_blanks(skip_quote(float_core(text, out, min, max, def)));
}

const char* parse_int_list(const char* text, int32_t* out, int32_t* count, int32_t n, int32_t min, int32_t max,
                           int32_t def) {
    // The lambda may capture by reference because parse_list finishes with it before returning.
    return parse_list(text, out, count, n, [&](const char* p, int32_t* o) { return int_core(p, o, min, max, def); });
}

const char* parse_uint_list(const char* text, uint32_t* out, int32_t* count, int32_t n, uint32_t min, uint32_t max,
                            uint32_t def) {
    return parse_list(text, out, count, n, [&](const char* p, uint32_t* o) { return uint_core(p, o, min, max, def); });
}

const char* parse_float_list(const char* text, float* out, int32_t* count, int32_t n, float min, float max, float def) {
    return parse_list(text, out, count, n, [&](const char* p, float* o) { return float_core(p, o, min, max, def); });
}

// The text itself picks the type: "5" is an integer, "5." a float, and a text without digits gives
// the default as a float. Hexadecimal is not recognised, so "0x10" reads 0 and stops at the 'x'.
const char* parse_int_or_float(const char* text, int32_t* int_out, float* float_out, bool* is_float, float min,
                               float max, float def) {
    if (!text) {
        if (float_out)
            *float_out = clamp_float(def, min, max);
        if (is_float)
            *is_float = true;
        return nullptr;
    }
    const char* p = skip_quote(text);
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    uint32_t iv = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; p++) {
        iv = iv * 10u + static_cast<uint32_t>(*p - '0');
        any = true;
    }
    bool flt = false;
    float fv = 0.0f;
    if (*p == '.') {
        flt = true;
        // The whole part was gathered in 32 bits and has already wrapped if it was longer:
        // "4294967296.5" gives 0.5.
        fv = static_cast<float>(iv);
        p++;
        float f = 0.1f;
        for (; *p >= '0' && *p <= '9'; p++) {
            fv += static_cast<float>(*p - '0') * f;
            f *= 0.1f;
            any = true;
        }
    }
    if (!any) {
        flt = true;
        fv = def;
    }
    if (flt) {
        if (negative)
            fv = -fv;
        fv = clamp_float(fv, min, max);
        if (float_out)
            *float_out = fv;
    } else {
        if (negative)
            iv = 0u - iv;
        int32_t r = static_cast<int32_t>(iv);
        // The float copy serves only the comparison with the bounds; a value within them keeps its
        // exact integer, such as 16777217, which a float cannot hold.
        float rf = static_cast<float>(r);
        // Bounds outside the 32-bit range saturate rather than overflow the cast.
        auto to_int = [](float f) -> int32_t {
            if (!(f > -2147483648.0f))
                return INT32_MIN;
            // 2147483648 is the first float past the integer range, since INT32_MAX itself has no
            // exact float.
            if (!(f < 2147483648.0f))
                return INT32_MAX;
            // Truncates toward zero, so a max of 7.5 limits the integer to 7.
            return static_cast<int32_t>(f);
        };
        if (rf < min)
            r = to_int(min);
        else if (rf > max)
            r = to_int(max);
        iv = static_cast<uint32_t>(r);
    }
    // Written for floats too, then holding the whole part without sign or clamping: "-2.5" stores
    // 2. float_out, in contrast, is left alone for an integer, so is_float must be consulted
    // before reading it.
    if (int_out)
        *int_out = static_cast<int32_t>(iv);
    if (is_float)
        *is_float = flt;
    return skip_blanks(skip_quote(p));
}

const char* parse_ipv4(const char* text, uint32_t* out) {
    if (!text) {
        if (out)
            *out = 0;
        return nullptr;
    }
    const char* p = skip_quote(skip_blanks(text));
    uint32_t address = 0;
    for (int part = 0; part < 4; part++) {
        int32_t v;
        // parse_int also skips blanks after the number, accepts hexadecimal parts and gives 0 for
        // a missing one. The full range is passed so that the clamping to 0..255 happens below.
        p = parse_int(p, &v, INT32_MIN, INT32_MAX, 0);
        if (v < 0)
            v = 0;
        if (v > 255)
            v = 255;
        address |= static_cast<uint32_t>(v) << (24 - 8 * part);
        if (part == 3 || *p != '.')
            break;
        p++;
    }
    if (out)
        *out = address;
    return skip_quote(p);
}

uint32_t parse_ipv4(const char* text) {
    uint32_t address = 0;
    parse_ipv4(text, &address);
    return address;
}

const char* parse_mac(const char* text, uint32_t* high, uint16_t* low) {
    if (high)
        *high = 0;
    if (low)
        *low = 0;
    if (!text)
        return nullptr;
    const char* p = skip_quote(skip_blanks(text));
    uint32_t h = 0, l = 0;
    for (int group = 0; group < 6; group++) {
        uint32_t v = 0;
        // A group runs until the first character that is not a hexadecimal digit, whatever its
        // length, so digits written without separators form a single group.
        for (int d; (d = hex_digit(*p)) >= 0; p++)
            v = v * 16u + static_cast<uint32_t>(d);
        if (v > 255)
            v = 255;
        // Four groups fill high and two fill low: 00:11:22:33:44:55 gives 0x00112233 and 0x4455.
        // Groups absent from the text stay zero.
        if (group < 4)
            h |= v << (24 - 8 * group);
        else
            l |= v << (8 * (5 - group));
        // Separators between groups are whatever is not a hex digit; the text
        // after the last group is left for the caller.
        if (group < 5)
            while (*p && hex_digit(*p) < 0)
                p++;
    }
    if (high)
        *high = h;
    if (low)
        *low = static_cast<uint16_t>(l);
    return skip_quote(p);
}

const char* parse_token(const char* text, char* buffer, int32_t size, const char* delimiters) {
    int32_t n = 0;
    auto put = [&](char c) {
        // Keeps one byte for the terminator. Characters that do not fit are dropped while the scan
        // goes on, so the returned position is past the whole token even when the copy is cut
        // short.
        if (buffer && n < size - 1)
            buffer[n++] = c;
    };
    const char* p = text;
    if (p) {
        // Inside quotes the delimiters have no effect and there are no escapes; an unclosed quote
        // runs to the end of the text.
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            while (*p && *p != quote)
                put(*p++);
            if (*p == quote)
                p++;
        } else {
            const char* set = delimiters ? delimiters : "";
            for (; *p; p++) {
                bool stop = false;
                for (const char* d = set; *d; d++)
                    if (*d == *p) {
                        stop = true;
                        break;
                    }
                if (stop)
                    break;
                put(*p);
            }
        }
        // The delimiter that ended the token is not consumed unless it is a blank, so the caller
        // can see which one it was.
        p = skip_blanks(p);
    }
    // Null text leaves n at 0 and thus an empty token in the buffer.
    if (buffer && size > 0)
        buffer[n] = 0;
    return p;
}

int32_t string_to_int(const string* s, int32_t* out, int32_t min, int32_t max, int32_t def) {
    // Needs no initial value, because parse_int stores through a non-null out on each of its
    // paths.
    int32_t v;
    parse_int(s && s->buffer ? s->buffer : "", &v, min, max, def);
    if (out)
        *out = v;
    return v;
}

float string_to_float(const string* s, float* out, float min, float max, float def) {
    float v;
    parse_float(s && s->buffer ? s->buffer : "", &v, min, max, def);
    if (out)
        *out = v;
    return v;
}
