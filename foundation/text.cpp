/*
 * Works on NUL-terminated char text: copying, searching, comparing, editing, printing, splitting
 * paths, reading UTF-8 and coding Base64, with a last group that applies the same work to the
 * string family. The char functions keep no state and check the main pointers for null, while
 * those that write without a size argument rely on the caller for room. The string functions build
 * on them: word replacement lets the char version fill the string's own buffer and then restores
 * the length and zero fill, and the Base64 pair goes through temporary heap blocks. The size
 * functions for Base64 must be asked first, since encoder and decoder write without a limit.
 */
#include "foundation/text.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/string.h"

namespace {

// The colon counts as a separator, so in "C:x" the name starts after the drive.
bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }
bool is_word_char(char c) { return char_is_letter(c) || char_is_digit(c) || c == '_'; }
// Goes through signed char, so bytes from 0x80 up are negative and order before ASCII in the
// comparisons that use it. cstr_compare, resting on strcmp, orders the same bytes after ASCII.
int upper_signed(char c) { return static_cast<signed char>(char_to_upper(static_cast<signed char>(c))); }

}  // namespace

// --- copies, lengths, searches -------------------------------------------

void cstr_append(char* dst, const char* text) {
    if (dst && text)
        std::strcat(dst, text);
}

void cstr_copy(char* dst, const char* text) {
    // memmove lets dst and text overlap, for instance to shift a text within its own buffer; the +
    // 1 takes the NUL along.
    if (dst && text)
        std::memmove(dst, text, std::strlen(text) + 1);
}

// Fills exactly n bytes: a shorter text is padded with zeros, while one of n or more characters
// gets no NUL. "abcdef" with n = 4 leaves 'a', 'b', 'c', 'd' and nothing after them.
char* cstr_copy_n(char* dst, const char* text, int n) {
    if (!dst || !text || n <= 0)
        return dst;
    int i = 0;
    for (; i < n && text[i]; ++i)
        dst[i] = text[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

int cstr_length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int cstr_find_char(const char* text, int c) {
    if (!text)
        return -1;
    // strchr also matches the terminator, so c = 0 gives the length of the text rather than -1.
    const char* p = std::strchr(text, c);
    return p ? static_cast<int>(p - text) : -1;
}

int cstr_find(const char* text, const char* word, int start) {
    if (!text || !word)
        return -1;
    if (start < 0)
        start = 0;
    // Keeps the search from starting behind the NUL. A start equal to the length is still allowed,
    // and an empty word is found there.
    if (start > cstr_length(text))
        return -1;
    const char* p = std::strstr(text + start, word);
    // The position counts from the beginning of text, not from start.
    return p ? static_cast<int>(p - text) : -1;
}

// --- compares --------------------------------------------------------------

int cstr_compare(const char* a, const char* b) {
    // A null on either side compares as equal, so 0 does not prove that both texts exist.
    if (!a || !b)
        return 0;
    int r = std::strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int cstr_compare_n(const char* a, const char* b, int n) {
    if (!a || !b || n <= 0)
        return 0;
    int r = std::strncmp(a, b, static_cast<size_t>(n));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

// Returns the difference of the first unequal pair, not just -1 or 1, so callers may rely on its
// sign only. Both public case-blind compares end up here, the unbounded one with a limit no text
// reaches.
int compare_nocase_bounded(const char* a, const char* b, long n) {
    for (long i = 0; i < n; ++i) {
        char ca = a[i], cb = b[i];
        // The end of a text has to be handled before the subtraction: a high byte is negative
        // here, so "a" against "a" plus byte 0x80 would otherwise give 0 - (-128) and put the
        // shorter text last.
        if (!ca || !cb) {
            if (ca)
                return 1;
            if (cb)
                return -1;
            return 0;
        }
        int d = upper_signed(ca) - upper_signed(cb);
        if (d)
            return d;
    }
    return 0;
}

}  // namespace

int cstr_compare_nocase(const char* a, const char* b) {
    if (!a || !b)
        return 0;
    return compare_nocase_bounded(a, b, __LONG_MAX__);
}

int cstr_compare_nocase_n(const char* a, const char* b, int n) {
    if (!a || !b || n <= 0)
        return 0;
    return compare_nocase_bounded(a, b, n);
}

// Orders digit runs by value, so "a2" comes before "a10". Null counts as an empty text, and a text
// that ends first comes first.
int cstr_natural_compare(const char* a, const char* b) {
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (;;) {
        if (!*a)
            return *b ? -1 : 0;
        if (!*b)
            return 1;
        if (char_is_digit(*a) && char_is_digit(*b)) {
            // Digit runs wrap in 32 bits (unsigned, so no overflow UB).
            uint32_t va = 0, vb = 0;
            const char* sa = a;
            const char* sb = b;
            while (char_is_digit(*a))
                va = va * 10u + static_cast<uint32_t>(*a++ - '0');
            while (char_is_digit(*b))
                vb = vb * 10u + static_cast<uint32_t>(*b++ - '0');
            if (va != vb)
                return va < vb ? -1 : 1;
            // Equal values with different run lengths differ in leading zeros; the shorter run
            // goes first, so "a2" precedes "a02". Only runs of equal value and length let the scan
            // go on.
            long la = a - sa, lb = b - sb;
            if (la != lb)
                return la < lb ? -1 : 1;
            continue;
        }
        int ua = upper_signed(*a), ub = upper_signed(*b);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        // Letters equal but for case are decided here at once, before the rest is looked at: "Ab"
        // comes before "aa" because 'A' is below 'a'. A result of 0 therefore means the same bytes
        // throughout, apart from digit runs that wrap to one value.
        int ra = static_cast<signed char>(*a), rb = static_cast<signed char>(*b);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        ++a;
        ++b;
    }
}

// --- scanning and editing in place ----------------------------------------

const char* cstr_skip_blanks(const char* text) {
    if (!text)
        return nullptr;
    while (*text == ' ' || *text == '\t')
        ++text;
    return text;
}

const char* cstr_skip_separators(const char* text) {
    if (!text)
        return nullptr;
    while (*text == ' ' || *text == '\t' || *text == ',')
        ++text;
    return text;
}

const char* cstr_skip_line(const char* text) {
    if (!text)
        return nullptr;
    while (*text && *text != '\n')
        ++text;
    return text;
}

const char* cstr_next_line(const char* text) {
    if (!text)
        return nullptr;
    text = cstr_skip_line(text);
    // At the end of the text the pointer stays on the NUL, so a loop over lines can stop there.
    // With "\r\n" the '\r' has already been passed as part of the line; the check below handles
    // "\n\r".
    if (*text == '\n') {
        ++text;
        if (*text == '\r')
            ++text;
    }
    return text;
}

void cstr_trim_right(char* text) {
    if (!text)
        return;
    size_t n = std::strlen(text);
    // Only blanks and tabs go; a line break at the end stops the trimming.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = 0;
}

// Replaces everything from the last dot of the file name, so ext must bring its own dot: "a/b.txt"
// with ".cfg" becomes "a/b.cfg". Without a dot ext is appended, and a null ext strips the
// extension. The buffer must have room for the longer result.
void cstr_set_extension(char* path, const char* ext) {
    if (!path)
        return;
    size_t len = std::strlen(path);
    size_t cut = len;
    for (size_t i = len; i-- > 0;) {
        if (path[i] == '.') {
            cut = i;
            break;
        }
        // A dot before the last separator belongs to a directory: "dir.d/file" keeps its length as
        // the cut and gets the extension at its end.
        if (is_separator(path[i]))
            break;
    }
    if (ext)
        std::memmove(path + cut, ext, std::strlen(ext) + 1);
    else
        path[cut] = 0;
}

// Copies src to out with count characters at index exchanged for text: "abcdef" with "XY", index 2
// and count 3 gives "abXYf". The result is cut at out_size - 1 characters and its length returned.
int cstr_replace_at(char* out, const char* src, const char* text, int index, int count, int out_size) {
    if (!out || out_size <= 0)
        return 0;
    if (!src)
        src = "";
    if (!text)
        text = "";
    int o = 0;
    const int room = out_size - 1;
    auto put = [&](char c) {
        if (o < room)
            out[o++] = c;
    };
    // The index may name the end of the source (the text is appended there);
    // beyond the end the text is not written.
    bool written = false;
    for (int i = 0;;) {
        // The flag is needed because a count of 0 leaves i at index, and the next pass would
        // insert the text again without end.
        if (i == index && !written) {
            written = true;
            for (const char* t = text; *t; ++t)
                put(*t);
            // The test on src[i] stops a count that is larger than the rest of the source at its
            // NUL.
            for (int skip = count; skip > 0 && src[i]; --skip)
                ++i;
            continue;
        }
        if (!src[i])
            break;
        put(src[i++]);
    }
    out[o] = 0;
    return o;
}

int cstr_replace_words(char* out, const char* src, const char* word, const char* replacement, int out_size) {
    if (!out || out_size <= 0)
        return 0;
    if (!src)
        src = "";
    if (!replacement)
        replacement = "";
    const size_t wlen = word ? std::strlen(word) : 0;
    int o = 0;
    const int room = out_size - 1;
    for (const char* p = src; *p;) {
        // Only the start of a word is checked, not its end: "cat" is replaced in "category" but
        // not in "concat". The character before is read from the source, so in "catcat" the second
        // one stays. An empty or null word never matches and the source is copied as it is.
        if (wlen && std::strncmp(p, word, wlen) == 0 && (p == src || !is_word_char(p[-1]))) {
            for (const char* r = replacement; *r && o < room; ++r)
                out[o++] = *r;
            p += wlen;
        } else {
            if (o < room)
                out[o++] = *p;
            ++p;
        }
        if (o >= room)
            break;
    }
    out[o] = 0;
    return o;
}

// The sum does not depend on order, "ab" and "ba" both giving 195, and it wraps at 32 bits. The
// unsigned cast makes high bytes add 128 to 255 whether or not char is signed.
uint32_t cstr_byte_sum(const char* text) {
    uint32_t sum = 0;
    if (text)
        for (; *text; ++text)
            sum += static_cast<unsigned char>(*text);
    return sum;
}

// --- characters -------------------------------------------------------------

bool char_is_digit(int c) { return c >= '0' && c <= '9'; }
bool char_is_hex_digit(int c) { return char_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool char_is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Gives 0 for characters that are no hex digit too; char_is_hex_digit tells those from a real '0'.
int char_hex_value(int c) {
    if (char_is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

int char_to_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// --- printing ---------------------------------------------------------------

int cstr_vformat_count(char* buf, const char* fmt, va_list args) {
    // Answers -1 for a missing buffer or format, otherwise the count without the NUL. The buffer's
    // size is not known here, so it must hold the whole output.
    if (!buf || !fmt)
        return -1;
    return std::vsprintf(buf, fmt, args);
}

void cstr_format(char* buf, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    cstr_vformat_count(buf, fmt, args);
    va_end(args);
}

int cstr_format_count(char* buf, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = cstr_vformat_count(buf, fmt, args);
    va_end(args);
    return n < 0 ? -1 : n;
}

char* cstr_format_int(char* buf, int value) {
    if (buf)
        std::sprintf(buf, "%d", value);
    return buf;
}

// Returns the address of the NUL just written, so the next piece of text can be put there without
// measuring.
char* cstr_print_int_end(char* buf, int value) {
    if (!buf)
        return nullptr;
    return buf + std::sprintf(buf, "%d", value);
}

char* cstr_format_float(char* buf, float value) {
    if (buf)
        std::sprintf(buf, "%f", static_cast<double>(value));
    return buf;
}

char* cstr_format_ipv4(char* buf, uint32_t a) {
    if (buf)
        std::sprintf(buf, "%d.%d.%d.%d", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    return buf;
}

// high holds the first four bytes and low the last two, each printed from its highest byte down.
char* cstr_format_mac(char* buf, uint32_t high, uint16_t low) {
    if (buf)
        std::sprintf(buf, "%02X:%02X:%02X:%02X:%02X:%02X", (high >> 24) & 0xFF, (high >> 16) & 0xFF, (high >> 8) & 0xFF,
                     high & 0xFF, (low >> 8) & 0xFF, low & 0xFF);
    return buf;
}

// --- paths ------------------------------------------------------------------

const char* cstr_file_name(const char* path) {
    if (!path)
        return nullptr;
    size_t len = std::strlen(path);
    // A separator in the last position does not count: "a/b/" names "b/".
    for (size_t i = len > 0 ? len - 1 : 0; i-- > 0;)
        if (is_separator(path[i]))
            return path + i + 1;
    return path;
}

// Splits the last path part at its last dot, which goes to ext: "a/x.tar.gz" gives "x.tar" and
// ".gz". Either output may be null; both are emptied first, so a null path leaves empty texts.
void path_split(const char* path, char* name, char* ext) {
    if (name)
        *name = 0;
    if (ext)
        *ext = 0;
    if (!path)
        return;
    const char* start = cstr_file_name(path);
    const char* end = path + std::strlen(path);
    const char* dot = end;
    // A path ending in a separator is not split, so "a/b.c/" gives the name "b.c/" and an empty
    // extension.
    if (end > path && !is_separator(end[-1])) {
        for (const char* p = end; p-- > start;)
            if (*p == '.') {
                dot = p;
                break;
            }
    }
    if (name) {
        std::memcpy(name, start, static_cast<size_t>(dot - start));
        name[dot - start] = 0;
    }
    // With no dot found, dot equals end and just the NUL is copied.
    if (ext)
        std::memcpy(ext, dot, static_cast<size_t>(end - dot) + 1);
}

// --- UTF-8 -------------------------------------------------------------------

namespace {

// Walks the text; calls visit(index, code) for each character and stops when
// it answers true. Returns false when the text is malformed.
template <typename Visit>
bool utf8_walk(const char* text, int byte_count, Visit visit) {
    if (!text)
        return true;
    // A negative count means up to the NUL. With a count given, a zero byte inside it is visited
    // like another character.
    if (byte_count < 0)
        byte_count = static_cast<int>(std::strlen(text));
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int index = 0;
    for (int i = 0; i < byte_count;) {
        unsigned b = s[i];
        int code;
        if (b < 0x80) {
            code = static_cast<int>(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            // The bounds test comes first, so a sequence cut off by byte_count is malformed and
            // its missing bytes are not read. As an example, C3 A9 gives (3 << 6) | 0x29 = 233.
            if (i + 1 >= byte_count || (s[i + 1] & 0xC0) != 0x80)
                return false;
            code = static_cast<int>(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= byte_count || (s[i + 1] & 0xC0) != 0x80 || (s[i + 2] & 0xC0) != 0x80)
                return false;
            code = static_cast<int>(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            // The three bytes after a four-byte lead come through here one by one as well, so such
            // a character takes up no index.
            i += 1;  // stray continuation or four-byte lead: skipped, not counted
            continue;
        }
        if (visit(index++, code))
            return true;
    }
    return true;
}

}  // namespace

// Gives 0 for an index outside the text. The walk stops at the wanted character, so malformed
// bytes behind it do not matter, whereas utf8_length answers 0 for a fault anywhere.
int utf8_char_at(const char* text, int index, int byte_count) {
    if (index < 0)
        return 0;
    int found = 0;
    bool ok = utf8_walk(text, byte_count, [&](int i, int code) {
        if (i != index)
            return false;
        found = code;
        return true;
    });
    return ok ? found : 0;
}

int utf8_length(const char* text, int byte_count) {
    int count = 0;
    bool ok = utf8_walk(text, byte_count, [&](int, int) {
        ++count;
        return false;
    });
    return ok ? count : 0;
}

// --- Base64 -------------------------------------------------------------------

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

int base64_alphabet_run(const char* text) {
    int n = 0;
    if (text)
        while (base64_value(text[n]) >= 0)
            ++n;
    return n;
}

}  // namespace

// Each started group of three bytes takes four characters, plus one for the NUL: 4 bytes need 2 *
// 4 + 1 = 9.
int base64_encoded_size(int n) { return n < 0 ? 1 : (n + 2) / 3 * 4 + 1; }

int base64_encode(char* out, const void* bytes, int n) {
    if (!out)
        return 0;
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (!b || n < 0)
        n = 0;
    int o = 0;
    for (int i = 0; i < n; i += 3) {
        uint32_t v = static_cast<uint32_t>(b[i]) << 16;
        if (i + 1 < n)
            v |= static_cast<uint32_t>(b[i + 1]) << 8;
        if (i + 2 < n)
            v |= b[i + 2];
        // Missing bytes of the last group stay zero in v, so one leftover byte gives two letters
        // and "==", and two give three letters and "=".
        out[o++] = kBase64Alphabet[(v >> 18) & 63];
        out[o++] = kBase64Alphabet[(v >> 12) & 63];
        out[o++] = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? kBase64Alphabet[v & 63] : '=';
    }
    out[o] = 0;
    // The returned count includes the NUL and so matches base64_encoded_size.
    return o + 1;
}

// An upper bound, rounded up to whole groups and with one byte for the NUL: a run of 6 letters
// gives 7, though only 4 bytes and the NUL are written.
int base64_decoded_size(const char* text) { return (base64_alphabet_run(text) + 3) / 4 * 3 + 1; }

int base64_decode(void* out, const char* text) {
    if (!out)
        return 0;
    auto* o = static_cast<unsigned char*>(out);
    int n = 0;
    uint32_t acc = 0;
    int bits = 0;
    // Decoding ends at the first character outside the alphabet, be it '=', a line break or the
    // NUL.
    for (int v; text && (v = base64_value(*text)) >= 0; ++text) {
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // acc keeps the bits not yet written. For "TWE=" the values 19, 22 and 4 give 1238 >> 4 =
        // 77, then, with 6 left over, 388 >> 2 = 97; the last two bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            o[n++] = static_cast<unsigned char>(acc >> bits);
            acc &= (1u << bits) - 1;
        }
    }
    o[n] = 0;
    return n;
}

// --- functions on the string family ----------------------------------------

namespace {

// Repeats the test of string::writable, which is protected and out of reach for free functions.
bool string_writable(const string& s) { return s.buffer && s.capacity > 0 && !s.is_read_only(); }

// Zero-fill from the length to the next word boundary, as every writer does.
void string_finish(string& s, int32_t len) {
    s.length = len;
    // Adds at least one NUL: length 5 is filled up to 8, and length 4 also up to 8. len must be
    // below the capacity.
    int32_t end = (len + 4) & ~3;
    if (end > s.capacity)
        end = s.capacity;
    std::memset(s.buffer + len, 0, static_cast<size_t>(end - len));
}

}  // namespace

int32_t string_replace_words(string& s, const char* source, const char* word, const char* replacement) {
    if (!string_writable(s))
        return s.length;
    if (!source)
        source = "";
    if (!replacement)
        replacement = "";
    const size_t slen = std::strlen(source), wlen = word ? std::strlen(word) : 0, rlen = std::strlen(replacement);

    // The output may be built over its own source: work from a copy then.
    char* copy = nullptr;
    // Both reserve and the writing below could destroy a source inside the buffer. Only source is
    // copied, so word and replacement must lie outside s.
    if (source >= s.buffer && source < s.buffer + s.capacity) {
        copy = static_cast<char*>(mem_alloc(slen + 1));
        if (!copy)
            return s.length;
        std::memcpy(copy, source, slen + 1);
        source = copy;
    }

    // Upper bound of the result; an empty word copies the source unchanged.
    uint64_t need = slen;
    // The worst case is a source made of nothing but matches. "ab ab" with "ab" turned into "xyz"
    // gives 5 * 3 / 2 = 7, just the length of "xyz xyz". A replacement no longer than the word
    // cannot lengthen the text.
    if (wlen && rlen > wlen)
        need = static_cast<uint64_t>(slen) * rlen / wlen;
    if (need > static_cast<uint64_t>(INT32_MAX - 8))
        need = INT32_MAX - 8;
    if (static_cast<int64_t>(need) > s.length)
        s.reserve(static_cast<int32_t>(need), false);

    // Buffer and capacity are read after reserve, which may have changed them. A string that could
    // not grow gets the text cut to its capacity.
    int32_t len = cstr_replace_words(s.buffer, source, word, replacement, s.capacity);
    string_finish(s, len);
    s.compact();
    mem_free(copy);
    return s.length;
}

int32_t format_byte_size(string& s, int64_t n, const char* unit) {
    if (!unit)
        unit = "";
    if (n < 0)
        n = 0;
    const float k = static_cast<float>(n) / 1024.0f;
    const float m = static_cast<float>(n) / 1048576.0f;
    const float g = static_cast<float>(n) / 1073741824.0f;
    // The limits keep about three digits and change unit at 1000 rather than 1024, so "1000 K"
    // does not appear: with unit "B", 1536 gives "1.50 KB", 102400 gives "100 KB" and 1024000
    // gives "0.98 MB". Negative sizes have become 0 by now.
    if (n < 1000)
        return s.format("%d %s", static_cast<int>(n), unit);
    if (n < 10240)
        return s.format("%1.2f K%s", static_cast<double>(k), unit);
    if (n < 102400)
        return s.format("%2.1f K%s", static_cast<double>(k), unit);
    if (n < 1024000)
        return s.format("%3.0f K%s", static_cast<double>(k), unit);
    if (n < 10485760)
        return s.format("%1.2f M%s", static_cast<double>(m), unit);
    if (n < 104857600)
        return s.format("%2.1f M%s", static_cast<double>(m), unit);
    if (n < 1048576000)
        return s.format("%3.0f M%s", static_cast<double>(m), unit);
    return s.format("%1.2f G%s", static_cast<double>(g), unit);
}

void string_assign_directory(const char* path, string& s) {
    // Clearing comes before path is read, so path must not point into s.
    s.clear();
    if (!path)
        return;
    int last = -1;
    for (int i = 0; path[i]; ++i)
        if (is_separator(path[i]))
            last = i;
    // The last separator is left out: "a/b/c.txt" gives "a/b". One at position 0, as in "/x",
    // leaves s empty, like a path with none.
    if (last > 0)
        s.append_cstr_n(path, last);
}

bool string_append_base64(string& s, const void* bytes, int n) {
    if (!bytes)
        return false;
    if (n < 0)
        n = 0;
    // Keeps the encoded size within an int: at the limit, 1610612730 bytes need 2147483641
    // characters with the NUL.
    if (n > (INT_MAX / 4 - 1) * 3)
        return false;
    char* text = static_cast<char*>(mem_alloc(static_cast<size_t>(base64_encoded_size(n))));
    if (!text)
        return false;
    base64_encode(text, bytes, n);
    s.append_cstr(text);
    mem_free(text);
    // True means the text was encoded and handed to append; a string that cannot grow may still
    // have cut it.
    return true;
}

// On success the caller owns the block, which came from mem_alloc and carries a NUL that out_size
// does not count. On failure the outputs that were passed stay null and 0.
bool string_decode_base64(const string& s, void** out, int* out_size) {
    if (out)
        *out = nullptr;
    if (out_size)
        *out_size = 0;
    if (!out)
        return false;
    const char* text = s.c_str();
    const size_t len = static_cast<size_t>(s.length > 0 ? s.length : 0);

    // Line breaks end a decode, so wrapped text is joined first. CR goes too:
    // files written with CR LF line ends must load the same as LF ones.
    char* joined = static_cast<char*>(mem_alloc(len + 1));
    if (!joined)
        return false;
    size_t j = 0;
    for (size_t i = 0; i < len && text[i]; ++i)
        if (text[i] != '\n' && text[i] != '\r')
            joined[j++] = text[i];
    joined[j] = 0;

    void* block = mem_alloc(static_cast<size_t>(base64_decoded_size(joined)));
    int n = block ? base64_decode(block, joined) : 0;
    mem_free(joined);
    // A failed allocation and a text without a single decoded byte both end here, so an empty
    // result counts as failure.
    if (n <= 0) {
        mem_free(block);
        return false;
    }
    *out = block;
    if (out_size)
        *out_size = n;
    return true;
}

void* string_decode_base64(const string& s, int* out_size) {
    void* block = nullptr;
    string_decode_base64(s, &block, out_size);
    return block;
}

void* string_decode_base64(const char* text, int* out_size) {
    // The view only borrows text and is read-only; it is needed just for the length of the call.
    mstring view(text ? text : "");
    return string_decode_base64(view, out_size);
}
