/*
 * Exercises the fixed, borrowed and growing string kinds and TextSink, mostly through tables of
 * operations with their expected text. One table of writers is crossed with a table of string
 * kinds and then run again on read-only views, which must stay unchanged. Further tables cover
 * edits, tokens, number formatting, comparison and the growth of the buffer. A shared check of
 * length, terminator and zero fill follows many of the writes. TextSink has no expected texts of
 * its own: each piece is written once through the sink and once by the string's own writers, and
 * the two results are compared.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "foundation/text_sink.h"

namespace {

// Every writer must keep: length <= capacity - 1, NUL at length, and zeros up
// to the next 4-byte boundary; the string kinds' own buffers also come in
// whole words (a sink may write into buffers that do not).
::testing::AssertionResult well_formed(const string& s, bool whole_words = true) {
    // A string without a buffer has nothing to check and passes.
    if (!s.buffer)
        return ::testing::AssertionSuccess();
    if (s.length < 0 || s.length > s.capacity - 1)
        return ::testing::AssertionFailure() << "length " << s.length << " capacity " << s.capacity;
    if (whole_words && s.capacity % 4 != 0)
        return ::testing::AssertionFailure() << "capacity " << s.capacity;
    // This catches a NUL inside the text as well as a length that was not updated.
    if (std::strlen(s.buffer) != size_t(s.length))
        return ::testing::AssertionFailure() << "strlen differs from length " << s.length;
    // The bound is the next multiple of 4 above length, so at least the terminator is looked at.
    // Length 5 checks bytes 5 to 7, and length 4 checks bytes 4 to 7.
    for (int32_t i = s.length; i < ((s.length + 4) & ~3); i++)
        if (s.buffer[i] != 0)
            return ::testing::AssertionFailure() << "byte " << i << " not zero";
    return ::testing::AssertionSuccess();
}

// The string kinds a writer is tried on; a fixed kind cuts at capacity - 1.
struct Kind {
    const char* name;
    std::function<std::unique_ptr<string>()> make;
    int32_t cut;  // characters kept; -1 for no limit
};

// Storage for the mstring kind, which does not own its buffer. Strings made from it share these
// bytes, so two of them must not be in use at once.
char g_mbuf[13];
// Capacities that are no multiple of 4 are rounded down, and one place goes to the terminator. So
// 33 becomes 32 and keeps 31 characters, and 13 becomes 12 and keeps 11.
const Kind kKinds[] = {
    {"cstring<8>", [] { return std::make_unique<cstring<8>>(); }, 7},
    {"cstring<33>", [] { return std::make_unique<cstring<33>>(); }, 31},
    {"mstring(buf,13)", [] { return std::make_unique<mstring>(g_mbuf, 13); }, 11},
    {"dstring(4)", [] { return std::make_unique<dstring>(4); }, -1},
    {"dstring()", [] { return std::make_unique<dstring>(); }, -1},
};

// The expected text for a fixed kind is full cut to its length. A new entry therefore has to be a
// writer whose cut result is simply the start of its uncut result.
struct Writer {
    const char* name;
    std::function<void(string&)> apply;  // starts from the text "ab"
    std::string full;                    // result without any cut
};

// With 46 characters it is longer than the fixed kinds can hold and forces a small dstring to
// grow. It has to stay above the writer table, whose entries read it during initialisation.
const std::string kLong = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";

const Writer kWriters[] = {
    {"assign_cstr", [](string& s) { s.assign_cstr(kLong.c_str()); }, kLong},
    {"assign_cstr_n", [](string& s) { s.assign_cstr_n(kLong.c_str(), 40); }, kLong.substr(0, 40)},
    {"assign", [](string& s) { s.assign(mstring(kLong.c_str())); }, kLong},
    {"assign_prefix", [](string& s) { s.assign_prefix(mstring(kLong.c_str()), 35); }, kLong.substr(0, 35)},
    {"assign_substring", [](string& s) { s.assign_substring(mstring(kLong.c_str()), 3, -1); }, kLong.substr(3)},
    {"format", [](string& s) { s.format("%s-%d", kLong.c_str(), 42); }, kLong + "-42"},
    {"append_cstr", [](string& s) { s.append_cstr(kLong.c_str()); }, "ab" + kLong},
    {"append_n", [](string& s) { s.append_n(kLong.c_str(), 20); }, "ab" + kLong.substr(0, 20)},
    {"append", [](string& s) { s.append(mstring(kLong.c_str())); }, "ab" + kLong},
    {"append_format", [](string& s) { s.append_format("<%s>", kLong.c_str()); }, "ab<" + kLong + ">"},
    {"append_char x40",
     [](string& s) {
         // 40 characters run once through the alphabet and then from A to N.
         for (int i = 0; i < 40; i++)
             s.append_char(char('A' + i % 26));
     },
     "ab" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN")},
    {"insert at end", [](string& s) { s.insert(2, kLong.c_str()); }, "ab" + kLong},
    {"insert beyond end", [](string& s) { s.insert(99, kLong.c_str(), 10); }, "ab" + kLong.substr(0, 10)},
    {"set_extension", [](string& s) { s.set_extension(".extension-of-some-length"); }, "ab.extension-of-some-length"},
    {"replace_at", [](string& s) { s.replace_at(kLong.c_str(), "__", 5, 2); },
     kLong.substr(0, 5) + "__" + kLong.substr(7)},
    {"read_token", [](string& s) { s.read_token(kLong.c_str()); }, kLong},
    {"append_float_list",
     [](string& s) {
         const float v[] = {1.5f, -2.0f, 0.25f};
         s.append_float_list(v, 3);
     },
     "ab1.500000,-2.000000,0.250000"},
    {"make_unique_name", [](string& s) { s.make_unique_name(true); }, "ab 2"},
    {"append_int",
     [](string& s) {
         // INT64_MIN is included because its magnitude does not fit in a positive int64_t, so
         // negating it first would overflow.
         for (int64_t v : {int64_t(0), int64_t(-7), int64_t(INT32_MAX), int64_t(INT64_MIN), int64_t(UINT32_MAX)}) {
             s.append_int(v);
             s.append_char(',');
         }
     },
     "ab0,-7,2147483647,-9223372036854775808,4294967295,"},
};

// Writers x kinds: the result is the uncut result cut at the kind's capacity,
// and the bytes after the text are zero even where a longer text stood before.
TEST(StringWriters, CutAtCapacityAndZeroFilled) {
    for (const Kind& k : kKinds) {
        for (const Writer& w : kWriters) {
            auto s = k.make();
            // Thirty characters, or as many as fit, are written first. A writer that leaves out
            // the zero fill would then expose an X behind its text.
            s->assign_cstr("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");  // leave stale bytes behind
            s->assign_cstr("ab");
            w.apply(*s);
            // A fixed kind is expected to hold the first characters of the uncut text. For
            // cstring<8> and assign_cstr that is 0123456.
            std::string want = k.cut < 0 ? w.full : w.full.substr(0, size_t(k.cut));
            EXPECT_EQ(std::string(s->c_str()), want) << k.name << " / " << w.name;
            EXPECT_TRUE(well_formed(*s)) << k.name << " / " << w.name;
        }
    }
}

// A constant is a view over read-only memory: no writer may touch it.
TEST(StringWriters, ConstantsAreImmutable) {
    // A new constant for each writer, so that one writer's damage cannot be blamed on the next.
    for (const Writer& w : kWriters) {
        mstring constant("constant");
        w.apply(constant);
        EXPECT_STREQ(constant.c_str(), "constant") << w.name;
        EXPECT_EQ(constant.length, 8) << w.name;
    }
    mstring constant("constant");
    constant.clear();
    constant.erase(0, 3);
    constant.set_length(2);
    constant.trim_right();
    // On a read-only string pop_back answers 0, the same as on an empty one.
    EXPECT_EQ(constant.pop_back(), 0);
    EXPECT_STREQ(constant.c_str(), "constant");
}

// A source view holds no zero fill: copying must stop at its end.
TEST(StringWriters, SourceIsNotReadPastItsEnd) {
    // The block is exactly as long as the text, so a memory checker would report a read of a sixth
    // byte.
    char* exact = static_cast<char*>(std::malloc(5));
    std::memcpy(exact, "abcde", 5);  // no terminator, no padding
    // The view states a capacity of 8 over a block of 5 bytes. A copy that relied on the capacity
    // instead of the length would run over the end.
    mstring view(static_cast<const char*>(exact), 8, 5);
    cstring<16> a;
    dstring b;
    a.assign(view);
    b.append(view);
    // The set holds only c, so abcde is added as ab\cde.
    b.append_escaped(view, "c");
    EXPECT_STREQ(a.c_str(), "abcde");
    EXPECT_STREQ(b.c_str(), "abcdeab\\cde");
    EXPECT_EQ(a.compare(view), 0);
    // The view dangles from here on. The two strings hold copies of their own.
    std::free(exact);
}

// Writing a string's own text into itself while it grows must not read the
// freed old block.
TEST(StringWriters, SelfSourcedWritesSurviveGrowth) {
    // Capacity 4 is filled by abc and its terminator, so the first append of the string to itself
    // has to move the buffer it is reading from.
    dstring s(4);
    s.assign_cstr("abc");
    s.append(s);
    s.append_cstr(s.c_str());
    EXPECT_STREQ(s.c_str(), "abcabcabcabc");
    // The source lies behind the insertion point and is itself shifted when the gap is opened.
    // Reading it after the shift could pick up other characters.
    s.insert(3, s.c_str() + 6, 3);
    EXPECT_STREQ(s.c_str(), "abcabcabcabcabc");
    // Characters 2 to 5 of the own text, cabc, move down to the start of the same buffer.
    s.assign_substring(s, 2, 4);
    EXPECT_STREQ(s.c_str(), "cabc");
    s.read_token(s.c_str());
    EXPECT_STREQ(s.c_str(), "cabc");
    // The text has no dot, so nothing is removed, and the old text is added to itself as the
    // extension.
    s.set_extension(s.c_str());
    EXPECT_STREQ(s.c_str(), "cabccabc");
}

TEST(StringConstruction, Capacities) {
    char buf[16];
    struct {
        int32_t cap_in, cap_out;
    } mcases[] = {{3, 0}, {4, 4}, {10, 8}, {16, 16}};
    // A borrowed buffer is rounded down to whole words, so 10 gives 8, and 3 bytes give no
    // capacity at all. Rounding up would allow writes past the caller's memory.
    for (auto c : mcases) {
        std::memset(buf, 'x', sizeof buf);
        mstring m(buf, c.cap_in);
        EXPECT_EQ(m.capacity, c.cap_out) << c.cap_in;
        EXPECT_EQ(m.length, 0);
    }
    EXPECT_EQ(cstring<33>().capacity, 32);
    // A dstring allocates its own buffer and rounds up instead: 5 becomes 8, and even 0 gives one
    // word of 4.
    EXPECT_EQ(dstring(0).capacity, 4);
    EXPECT_EQ(dstring(5).capacity, 8);
    // The rounded starting capacity is also kept as the minimum, which the growth and shrink rules
    // use.
    EXPECT_EQ(dstring(5).minimum, 8);
    EXPECT_EQ(dstring().capacity, 256);
    mstring lit("hello");
    EXPECT_EQ(lit.length, 5);
    // Five characters and the terminator need 6 bytes, rounded up to 8.
    EXPECT_EQ(lit.capacity, 8);
    EXPECT_TRUE(lit.is_read_only());
}

// Views over text stored elsewhere (names after a record) are writable within
// the capacity the view gives; set_buffer re-terminates.
TEST(StringConstruction, AttachAndSetBuffer) {
    char record[16] = "name\0\0\0tail";
    string s;
    // Four characters and a terminator round up to a view of 8 bytes, which includes the t of tail
    // at index 7.
    s.attach(record, 4);
    EXPECT_EQ(s.capacity, 8);
    EXPECT_FALSE(s.is_read_only());
    // Seven characters fit, so W is dropped and the terminator lands on index 7.
    s.append_cstr("XYZW");
    EXPECT_STREQ(record, "nameXYZ");
    EXPECT_EQ(record[8], 'a');  // nothing written past the view ("tail" starts at 7)

    char buf[12];
    std::memset(buf, 'x', sizeof buf);
    string b;
    // The terminator goes to index 5, and the zeros run to the end of that word at index 7. Byte 8
    // keeps its old value because it belongs to the next word.
    b.set_buffer(buf, 12, 5);
    EXPECT_EQ(b.length, 5);
    EXPECT_EQ(buf[5], 0);
    EXPECT_EQ(buf[7], 0);
    EXPECT_EQ(buf[8], 'x');
}

// The dstring growth rule: needed + minimum on growth (at least half again when
// the text is kept), small shrinks ignored.
TEST(DString, CapacitySequence) {
    struct Step {
        const char* op;
        int32_t arg;
        int32_t capacity;
    };
    // The steps act on one string in order, so each capacity depends on the row before. After the
    // first clear_to_minimum, assigning 300 characters needs 301 bytes, rounded to 304, and 304 +
    // 256 gives 560. Assigning 10 then keeps 560, as the shrink is too small. 255 characters with
    // the terminator fill 256 exactly, while 256 need 260 and so give 516.
    const Step steps[] = {
        {"reserve", 700, 960},    // 704 + 256
        {"clear", 0, 960},        // 960 - 256 = 704 <= 768: kept
        {"reserve", 300, 960},    // shrink by 656: ignored
        {"reserve", 771, 960},    // 772 < 960: kept
        {"reserve", 1000, 1440},  // growth keeping the text: 960 * 1.5 beats 1004 + 256
        {"clear", 0, 512},        // 1440 - 256 > 768: shrinks to 256 + 256
        {"assign", 300, 512},    {"clear_to_minimum", 0, 256}, {"assign", 300, 560},
        {"assign", 10, 560},     {"clear_to_minimum", 0, 256}, {"assign", 255, 256},
        {"assign", 256, 516},
    };
    dstring s;
    for (const Step& st : steps) {
        std::string op = st.op;
        if (op == "reserve")
            s.reserve(st.arg, true);
        else if (op == "clear")
            s.clear();
        else if (op == "clear_to_minimum")
            s.clear_to_minimum();
        else
            s.assign_cstr(std::string(size_t(st.arg), 'q').c_str());
        EXPECT_EQ(s.capacity, st.capacity) << op << " " << st.arg;
        EXPECT_TRUE(well_formed(s)) << op << " " << st.arg;
    }
    // The capacities were reached with the text intact: the last assignment left 256 characters.
    EXPECT_EQ(s.length, 256);

    // The minimum is the capacity the string was made with, so a string that starts large does not
    // fall back to 256.
    dstring big(131072);
    big.assign_cstr("x");
    big.clear_to_minimum();
    EXPECT_EQ(big.capacity, 131072);

    dstring copy(s);
    EXPECT_EQ(copy.compare(s), 0);
    // The copy has a buffer of its own, so a change to one string cannot show in the other.
    EXPECT_NE(copy.buffer, s.buffer);
}

// A text built by many small appends is copied a logarithmic number of times,
// and an append into a buffer with room never gives the room back (either
// made building a device upload of a large project quadratic).
TEST(DString, AppendsAreAmortised) {
    dstring s;
    int moves = 0;
    const char* last = s.buffer;
    for (int i = 0; i < 100000; i++) {
        s.append_cstr("0123456789");
        // A new buffer address counts as one move of the text. A block that is enlarged in place
        // is not counted.
        if (s.buffer != last) {
            moves++;
            last = s.buffer;
        }
    }
    EXPECT_EQ(s.length, 1000000);
    // Growing by half each time from 256 bytes to a million takes about 21 steps. Adding a fixed
    // 256 bytes each time would take thousands.
    EXPECT_LE(moves, 30);
    EXPECT_TRUE(well_formed(s));

    dstring kept(1 << 20);
    kept.reserve(8 << 20, true);
    const int32_t big = kept.capacity;
    // Sets the length to 0 but keeps the reserved room, so the append that follows has no reason
    // to change the capacity.
    kept.empty_keeping_buffer();
    EXPECT_EQ(kept.length, 0);
    EXPECT_TRUE(well_formed(kept));
    kept.append_cstr("x");
    EXPECT_EQ(kept.capacity, big);
    EXPECT_STREQ(kept.c_str(), "x");
    kept.clear();  // clearing still gives the room back
    EXPECT_LT(kept.capacity, big);
}

// For make_unique_name a trailing number is counted up, and without one a 2 is added, with a space
// before it if the flag is set. x007 becomes x8, so leading zeros are lost. set_extension looks
// for a dot only in the last path part, which is why my.dir stays whole, while .hidden counts as
// extension from its first character.
TEST(StringEdits, Table) {
    struct Case {
        const char* start;
        std::function<void(string&)> op;
        const char* want;
    };
    // Positions may lie outside the text. erase(-2, 5) covers -2 to 2, of which 0 to 2 exist, so
    // def remains. insert(-2) loses the two characters that would land before the start, and
    // insert(-5) loses all three. replace_at builds its result from the text passed in: a count of
    // 9 at position 3 stops at the end and gives help, and a position beyond the end leaves hello
    // as it is.
    const Case cases[] = {
        {"abcdef", [](string& s) { s.erase(-2, 5); }, "def"},
        {"abcdef", [](string& s) { s.erase(4, 10); }, "abcd"},
        {"abcdef", [](string& s) { s.erase(1, 0); }, "abcdef"},
        {"abcdef", [](string& s) { s.erase(7, 2); }, "abcdef"},
        {"abcdef", [](string& s) { s.erase(1, 2); }, "adef"},
        {"xy", [](string& s) { s.insert(-2, "abcd"); }, "cdxy"},
        {"xy", [](string& s) { s.insert(10, "z"); }, "xyz"},
        {"xy", [](string& s) { s.insert(1, "123", 2); }, "x12y"},
        {"xy", [](string& s) { s.insert(-5, "abc"); }, "xy"},
        {"C:\\my.dir\\name", [](string& s) { s.set_extension(".zrml"); }, "C:\\my.dir\\name.zrml"},
        {"song.old", [](string& s) { s.set_extension(".zrml"); }, "song.zrml"},
        {"song.zrml", [](string& s) { s.set_extension(nullptr); }, "song"},
        {".hidden", [](string& s) { s.set_extension(".x"); }, ".x"},
        {"a/b.c/d", [](string& s) { s.set_extension(".e"); }, "a/b.c/d.e"},
        {"Fader", [](string& s) { s.make_unique_name(true); }, "Fader 2"},
        {"Fader", [](string& s) { s.make_unique_name(false); }, "Fader2"},
        {"Fader 2", [](string& s) { s.make_unique_name(true); }, "Fader 3"},
        {"Pad9", [](string& s) { s.make_unique_name(true); }, "Pad10"},
        {"x007", [](string& s) { s.make_unique_name(true); }, "x8"},
        {"", [](string& s) { s.make_unique_name(false); }, "2"},
        {"trail   ", [](string& s) { s.trim_right(); }, "trail"},
        {"tab\t ", [](string& s) { s.trim_right(); }, "tab\t"},
        {"", [](string& s) { s.assign_without_extension("dir.v2/song.zrml"); }, "dir.v2/song"},
        {"old", [](string& s) { s.assign_without_extension("noext"); }, "noext"},
        {"old", [](string& s) { s.assign_without_extension(""); }, "old"},
        {"", [](string& s) { s.replace_at("hello", "J", 0, 1); }, "Jello"},
        {"", [](string& s) { s.replace_at("hello", "!", 5, 0); }, "hello!"},
        {"", [](string& s) { s.replace_at("hello", "!", 6, 0); }, "hello"},
        {"", [](string& s) { s.replace_at("hello", "p", 3, 9); }, "help"},
        {"abc", [](string& s) { s.assign_substring(mstring("hello"), 1, 3); }, "ell"},
        {"abc", [](string& s) { s.assign_substring(mstring("hello"), 9, 3); }, ""},
        {"abc", [](string& s) { s.assign_substring(mstring("hello"), -1, 3); }, ""},
        {"abc", [](string& s) { s.assign(static_cast<const string*>(nullptr)); }, ""},
        {"abc", [](string& s) { s.set_length(1); }, "a"},
        {"ab", [](string& s) { s.append_escaped_cstr("say \"hi\" \\", "\"\\"); }, "absay \\\"hi\\\" \\\\"},
        {"ab", [](string& s) { s.append_escaped_cstr("x\"y", nullptr); }, "abx\"y"},
        {"", [](string& s) { s.format_ipv4(0xC0A80A01u); }, "192.168.10.1"},
        {"ip ", [](string& s) { s.append_ipv4(0x7F000001u); }, "ip 127.0.0.1"},
        {"", [](string& s) { s.format_mac(0x0011AABBu, 0xCCDDu); }, "00:11:AA:BB:CC:DD"},
    };
    // The IPv4 rows take their octets from the highest byte down. The MAC row prints the four
    // bytes of the first number and then the low two of the second.
    for (const Case& c : cases) {
        dstring s;
        s.assign_cstr(c.start);
        c.op(s);
        EXPECT_STREQ(s.c_str(), c.want) << "start '" << c.start << "'";
        EXPECT_TRUE(well_formed(s)) << c.start;
    }

    dstring p;
    p.assign_cstr("ab");
    EXPECT_EQ(p.pop_back(), 'b');
    EXPECT_EQ(p.pop_back(), 'a');
    // Popping an empty string answers 0 and does not move the length below zero.
    EXPECT_EQ(p.pop_back(), 0);

    cstring<8> full;
    full.assign_cstr("1234567");
    // The returned value is the length. It stays 7 because the string is full and the character is
    // dropped.
    EXPECT_EQ(full.append_char('8'), 7);
    // Escapes that do not fit are dropped whole, never half a pair.
    cstring<8> esc;
    esc.assign_cstr("abc");
    esc.append_escaped_cstr("\"\"\"", "\"");
    EXPECT_TRUE(well_formed(esc));
    // Three characters plus pairs of two always make an odd length. Two pairs fill the seven
    // places, and half a pair would have made the length even.
    EXPECT_EQ(esc.length % 2, 1);
}

TEST(StringReadToken, Cases) {
    struct Case {
        const char* text;
        const char* delims;
        bool escapes;
        const char* token;
        const char* rest;
    };
    // A token ends at a space or tab, which is skipped, or at a newline or listed delimiter, which
    // stays at the front of the rest. Leading spaces give an empty token. Either quote character
    // can enclose a token, and the other one may then stand inside. With escapes on, a backslash
    // is removed and the next character is taken as it is. With escapes off, the backslash is
    // ordinary text, so the quote after it closes the token.
    const Case cases[] = {
        {"", nullptr, false, "", ""},
        {"   abc", nullptr, false, "", "abc"},
        {"abc,def ghi", nullptr, false, "abc,def", "ghi"},
        {"abc,def ghi", ",", false, "abc", ",def ghi"},
        {"\"say \\\"hi\\\" now\" next", nullptr, true, "say \"hi\" now", "next"},
        {"\"a\\\\b\\c\"", nullptr, true, "a\\bc", ""},
        {"\"a\\\"b\" c", nullptr, false, "a\\", "b\" c"},
        {"'single \"inner\"'\tx", nullptr, false, "single \"inner\"", "x"},
        {"\"unterminated", nullptr, false, "unterminated", ""},
        {"\"ends in backslash\\", nullptr, true, "ends in backslash", ""},
        {"line\nnext", nullptr, false, "line", "\nnext"},
        {"a\tb", nullptr, false, "a", "b"},
    };
    for (const Case& c : cases) {
        // The small capacity makes longer tokens grow the buffer, and the old text must be gone
        // even when the token is empty.
        dstring s(4);
        s.assign_cstr("stale");
        const char* rest = s.read_token(c.text, c.delims, c.escapes);
        EXPECT_STREQ(s.c_str(), c.token) << c.text;
        EXPECT_STREQ(rest, c.rest) << c.text;
        EXPECT_TRUE(well_formed(s)) << c.text;
    }

    // A fixed string keeps the start of a long token and still skips it all.
    cstring<8> small;
    // The returned pointer depends on the whole token and not on the seven characters that fit, so
    // a caller can go on parsing.
    const char* rest = small.read_token("\"abcdefghijkl\" tail", nullptr, false);
    EXPECT_STREQ(small.c_str(), "abcdefg");
    EXPECT_STREQ(rest, "tail");

    dstring s;
    EXPECT_EQ(s.read_token(nullptr), nullptr);
    string bare;
    const char* text = "abc";
    // Without a buffer there is nowhere to put a token, so the text is returned at the same
    // position and nothing is consumed.
    EXPECT_EQ(bare.read_token(text), text);
}

TEST(StringFloat, FormatAndAppend) {
    struct Case {
        float v;
        const char* want;
    };
    // The zeros at the end of the fraction are removed, and so is the point if no digit is left
    // behind it: 2.000000 becomes 2. The zeros of 100 come before the point and have to stay.
    const Case cases[] = {
        {2.0f, "2"}, {1.5f, "1.5"},           {-0.25f, "-0.25"},      {-0.5f, "-0.5"},     {100.0f, "100"},
        {0.0f, "0"}, {0.000001f, "0.000001"}, {1e10f, "10000000000"}, {-3.125f, "-3.125"},
    };
    for (const Case& c : cases) {
        dstring s;
        s.assign_cstr("junk");
        s.format_float(c.v);
        EXPECT_STREQ(s.c_str(), c.want) << c.v;
    }
    dstring s;
    s.assign_cstr("x=1.0");
    // Trimming must stay within the number just added, so the text x=1.0 before it keeps its own
    // point and zero.
    s.append_float(2.0f);
    EXPECT_STREQ(s.c_str(), "x=1.02");
    s.assign_cstr("inf:");
    // Infinity is printed as a word, which has no fraction to trim.
    s.append_float(1.0f / 0.0f);
    EXPECT_STREQ(s.c_str(), "inf:inf");

    // Cut inside the digits before the point: the kept part is not trimmed.
    cstring<8> small;
    // The value is below 2 to the power 24, so a float holds it exactly. Zeros at the end of a
    // number cut before its point are part of its value, so trimming them would change it.
    small.format_float(12345678.0f);
    EXPECT_STREQ(small.c_str(), "1234567");
}

// Float lists are written without printf; every float must read exactly as
// "%f" prints it (rounding ties to even, signed zeros, huge and tiny values).
TEST(StringFloat, ListMatchesPrintf) {
    std::vector<float> values = {
        0.0f,    -0.0f,        0.5f,          -0.0000005f,    0.0000005f,       0.0000015f,       0.0000025f,  1e-45f,
        -1e-45f, 1.17549e-38f, 3.4028235e38f, -3.4028235e38f, 1099511627776.0f, 1099511500000.0f, 16777217.0f, 0.1f,
        0.3f,    2.5e-7f,      7.5e-7f,       1.0f / 0.0f,    -1.0f / 0.0f,     std::nanf("")};
    // A fixed seed makes the values, and therefore a failure, repeatable.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1664525u + 1013904223u;
        float f;
        // Odd rounds use all 32 bits, which includes infinities and NaNs. Even rounds keep the
        // sign and fraction but set the exponent field to 100 to 159, which is 2 to the power -27
        // up to 32. There the six printed decimals are exercised far more often than with random
        // exponents.
        uint32_t bits = (i & 1) ? seed : (seed & 0x807FFFFFu) | ((100u + seed % 60u) << 23);  // often near 1
        std::memcpy(&f, &bits, sizeof f);
        values.push_back(f);
    }
    for (float v : values) {
        char want[512];
        std::snprintf(want, sizeof want, "%f", double(v));
        dstring s;
        s.append_float_list(&v, 1);
        // The first mismatch ends the test, so thousands of failures are not printed. The
        // hexadecimal form shows the exact value of the float.
        ASSERT_STREQ(s.c_str(), want) << std::hexfloat << v;
    }
    const float three[] = {1.0f, -2.5f, 0.125f};
    dstring s;
    s.append_float_list(three, 3);
    EXPECT_STREQ(s.c_str(), "1.000000,-2.500000,0.125000");
}

TEST(StringFormat, LongResults) {
    // The text is far longer than the default capacity of 256, so both format calls have to
    // enlarge the buffer. The lengths add up as 3000 + 2 and then 3002 + 3000.
    std::string big(3000, 'z');
    dstring d;
    d.format("[%s]", big.c_str());
    EXPECT_EQ(d.length, 3002);
    d.append_format("%s", big.c_str());
    EXPECT_EQ(d.length, 6002);
    cstring<16> c;
    c.format("[%s]", big.c_str());
    // Fifteen characters fit: the bracket and fourteen letters.
    EXPECT_STREQ(c.c_str(), "[zzzzzzzzzzzzzz");
    EXPECT_TRUE(well_formed(c));
}

TEST(StringReaders, CompareAndFind) {
    struct Cmp {
        const char* a;
        const char* b;
        int want;
        int nocase;
    };
    // Bytes are compared as unsigned values, so 0xE9 ranks above z although it would be negative
    // as a signed char. B comes before a by byte value but after it when case is ignored.
    const Cmp cmps[] = {
        {"abc", "abcd", -1, -1}, {"B", "a", -1, 1},     {"\xE9", "z", 1, 1},  {"abc", "abc", 0, 0},
        {"", "", 0, 0},          {"ABC", "abc", -1, 0}, {"abd", "abc", 1, 1}, {"", "a", -1, -1},
    };
    for (const Cmp& c : cmps) {
        mstring a(c.a), b(c.b);
        EXPECT_EQ(a.compare(b), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(a.compare_cstr(c.b), c.want) << c.a << " vs " << c.b;
        // Without case only the sign of the result is checked, while the case-sensitive calls must
        // return exactly -1, 0 or 1.
        EXPECT_EQ((a.compare_nocase(b) > 0) - (a.compare_nocase(b) < 0), c.nocase) << c.a;
        EXPECT_EQ((a.compare_nocase_cstr(c.b) > 0) - (a.compare_nocase_cstr(c.b) < 0), c.nocase);
    }
    // A null text compares like an empty one.
    EXPECT_EQ(mstring("").compare_cstr(nullptr), 0);
    EXPECT_EQ(mstring("a").compare_cstr(nullptr), 1);

    mstring t("abcabc");
    EXPECT_EQ(t.find("b"), 1);
    EXPECT_EQ(t.find("b", 2), 4);
    EXPECT_EQ(t.find("b", 5), -1);
    EXPECT_EQ(mstring("abc").find("b", 5), -1);
    // A negative start is treated as 0. A start past the end finds nothing and gives -1.
    EXPECT_EQ(t.find("cab", -3), 2);
    EXPECT_EQ(t.find("abcabcd"), -1);
    // An empty text matches at the start, whereas an empty or null character set below matches
    // nothing.
    EXPECT_EQ(t.find(""), 0);
    EXPECT_EQ(t.find_char('c', 3), 5);
    EXPECT_EQ(t.find_char('c', 6), -1);
    EXPECT_EQ(t.find_char('c', -4), 2);
    EXPECT_EQ(t.find_first_of("xc"), 2);
    EXPECT_EQ(t.find_first_of(""), -1);
    EXPECT_EQ(t.find_first_of(nullptr), -1);
    EXPECT_EQ(t.find_last_char('a'), 3);
    EXPECT_EQ(t.find_last_char('a', 2), 0);  // index 0 is not looked at
    // Without a match the answer is 0, the same as for the first position, so 0 alone does not
    // prove that the character is there. A negative start gives -1.
    EXPECT_EQ(t.find_last_char('z'), 0);
    EXPECT_EQ(t.find_last_char('a', -7), -1);
    string bare;
    EXPECT_EQ(bare.find("a"), -1);
    // A string without a buffer still yields an empty C string instead of null, and an append to
    // it answers length 0.
    EXPECT_STREQ(bare.c_str(), "");
    EXPECT_EQ(bare.append_cstr("x"), 0);
}

}  // namespace

// TextSink against the string's own writers: the same pieces written both
// ways give the same bytes on every kind of string (a growing one written in
// place, fixed ones cut at their capacity, a read-only view left alone).
namespace {

// No cut length is needed here, because the expected text comes from a second string of the same
// kind.
struct SinkKind {
    const char* name;
    std::function<std::unique_ptr<string>()> make;
};

const char kReadOnly[] = "constant";
// The sizes range from one that is full after a few characters to one with room for several long
// pieces, so the end of the buffer is met at many points in a run.
const SinkKind kSinkKinds[] = {
    {"dstring()", [] { return std::make_unique<dstring>(); }},
    {"dstring(4)", [] { return std::make_unique<dstring>(4); }},
    {"cstring<8>", [] { return std::make_unique<cstring<8>>(); }},
    {"cstring<300>", [] { return std::make_unique<cstring<300>>(); }},
    {"cstring<5000>", [] { return std::make_unique<cstring<5000>>(); }},
    {"cstring<41>", [] { return std::make_unique<cstring<41>>(); }},
    {"read-only view", [] { return std::make_unique<mstring>(kReadOnly); }},
};

// One piece: written through the sink, and the plain way through the
// string's own writers (printf where the string has no writer of its own).
struct Piece {
    std::string name;
    std::function<void(TextSink&)> sink;
    std::function<void(string&)> plain;
};

std::string printed(const char* fmt, ...) KORVO_PRINTF(1, 2);
std::string printed(const char* fmt, ...) {
    // Output beyond 511 characters would be cut. Callers stay below that by printing one number at
    // a time: even the largest float takes fewer than 50 characters with %f.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// The lambdas run long after the loops that create them, so they capture values, lists and texts
// by copy. A reference would dangle.
std::vector<Piece> pieces() {
    std::vector<Piece> all;
    // Neighbours such as 9 and 10 or 99 and 100 test the change in digit count, and the limits of
    // the integer types test the widest results.
    const int64_t ints[] = {0,       9,         10,        -1,        -9,        -10,        99,      100,      16383,
                            1596013, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, UINT32_MAX, 1000000, -1234567, 42};
    for (int64_t v : ints) {
        all.push_back(
            {"int " + std::to_string(v), [v](TextSink& s) { s.append_int(v); }, [v](string& s) { s.append_int(v); }});
        all.push_back({"int attribute " + std::to_string(v),
                       [v](TextSink& s) { s.append_int_attribute("midi_scale", v); },
                       [v](string& s) { s.append_cstr(printed(" midi_scale=\"%" PRId64 "\"", v).c_str()); }});
    }
    // 0xF and 0x10 sit on either side of a new digit. The expected form has capital digits and no
    // leading zeros, and zero itself prints as 0x0.
    const uint32_t hexes[] = {0, 1, 0xF, 0x10, 0x90, 0xB0, 0xFFF, 0x1000, 0x80000000u, 0xFFFFFFFFu, 0x12345678};
    for (uint32_t v : hexes)
        all.push_back({"hex " + std::to_string(v), [v](TextSink& s) { s.append_hex(v); },
                       [v](string& s) { s.append_cstr(printed("0x%X", v).c_str()); }});
    const std::vector<std::vector<float>> lists = {
        {0.0f},
        {-0.0f, 1.0f},
        {0.5f, -2.25f, 0.1f},
        {3.4028235e38f, -1e-45f, 1099511627776.0f, 1099511500000.0f},
        {1.0f / 0.0f, -1.0f / 0.0f, std::nanf("")},
        std::vector<float>(200, 0.333333f),
    };
    // The list of 200 values gives 1799 characters: 200 times 8 and 199 commas. It runs over the
    // end of the smaller fixed strings.
    for (const auto& list : lists) {
        all.push_back({"floats x" + std::to_string(list.size()),
                       [list](TextSink& s) { s.append_float_list(list.data(), int32_t(list.size())); },
                       [list](string& s) {
                           for (size_t i = 0; i < list.size(); i++)
                               s.append_cstr(printed(i ? ",%f" : "%f", double(list[i])).c_str());
                       }});
    }
    // The two long runs around a single quote test plain copying on both sides of an escape. The
    // 3000 quotes double to 6000 characters when quotes are escaped, which is more than the
    // largest fixed string holds.
    const std::string texts[] = {"",
                                 "plain",
                                 "say \"hi\"",
                                 "back\\slash and \"quote\"",
                                 "\"",
                                 "\\\\",
                                 std::string(700, 'x') + "\"" + std::string(900, 'y'),
                                 std::string(3000, '"')};
    for (const std::string& t : texts) {
        // None of the texts contains a character of the set <&>, so with that set they must come
        // through unchanged.
        for (const char* set : {"\"\\", "<&>", "\""}) {
            std::string label = "escaped " + std::to_string(t.size()) + " by " + set;
            all.push_back({label, [t, set](TextSink& s) { s.append_escaped_n(t.data(), int32_t(t.size()), set); },
                           [t, set](string& s) { s.append_escaped_n(t.data(), int32_t(t.size()), set); }});
        }
        all.push_back({"text " + std::to_string(t.size()), [t](TextSink& s) { s.append_n(t.data(), t.size()); },
                       [t](string& s) { s.append_n(t.data(), int32_t(t.size())); }});
    }
    all.push_back({"char", [](TextSink& s) { s.append_char('>'); }, [](string& s) { s.append_char('>'); }});
    all.push_back({"literal", [](TextSink& s) { s.append("<WINDOW class=\""); },
                   [](string& s) { s.append_cstr("<WINDOW class=\""); }});
    // Writes the leading space, the name, the equals sign and the opening quote. The closing quote
    // is left to the caller.
    all.push_back({"attribute open", [](TextSink& s) { s.append_attribute_open("osc_message"); },
                   [](string& s) { s.append_cstr(" osc_message=\""); }});
    // Another writer in between: the sink hands the string over whole and
    // goes on after what that writer added.
    all.push_back({"string's own writer", [](TextSink& s) { s.text().append_format("[%d]", 7); },
                   [](string& s) { s.append_format("[%d]", 7); }});
    // A piece of the string's own text: its buffer may move meanwhile.
    all.push_back({"own text",
                   [](TextSink& s) {
                       // Asking for the string comes first, since its buffer and length are read
                       // directly afterwards and must include what the sink has written so far.
                       string& t = s.text();
                       s.append_n(t.buffer, size_t(t.length > 20 ? 20 : t.length));
                   },
                   [](string& s) { s.append_n(s.buffer, s.length > 20 ? 20 : s.length); }});
    return all;
}

TEST(TextSink, WritesWhatTheStringsOwnWritersWrite) {
    const std::vector<Piece> all = pieces();
    // Each piece alone, then long runs of them in a shuffled order so that
    // the growth steps and the local buffer's flushes fall anywhere.
    std::vector<std::vector<size_t>> runs;
    // Runs of one piece come first, so a fault in a single writer is reported by name before the
    // mixed runs.
    for (size_t i = 0; i < all.size(); i++)
        runs.push_back({i});
    uint32_t seed = 2026;
    for (int r = 0; r < 20; r++) {
        std::vector<size_t> run;
        for (int k = 0; k < 300; k++) {
            seed = seed * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few steps, so they are shifted
            // out before the index is taken.
            run.push_back((seed >> 8) % all.size());
        }
        runs.push_back(run);
    }
    for (const SinkKind& kind : kSinkKinds) {
        for (const auto& run : runs) {
            // Two separate strings of one kind start from the same text, so any difference comes
            // from the way the pieces were written.
            auto via_sink = kind.make();
            auto plain = kind.make();
            for (string* s : {via_sink.get(), plain.get()})
                s->append_cstr("ab");
            {
                // The inner block ends the sink's life before the strings are compared, so text it
                // still holds has reached the string by then.
                TextSink sink(*via_sink);
                for (size_t i : run)
                    all[i].sink(sink);
            }
            // The same pieces in the same order. This matters because some of them depend on the
            // text already there.
            for (size_t i : run)
                all[i].plain(*plain);
            // The comparison uses the stored lengths, so a length that differs from the other
            // string's is seen even if the visible text agrees.
            ASSERT_EQ(std::string(via_sink->c_str(), size_t(via_sink->length)),
                      std::string(plain->c_str(), size_t(plain->length)))
                << kind.name << ", first piece " << all[run[0]].name << ", " << run.size() << " pieces";
            // A read-only view is not written to, so the zero fill that writers owe is not asked
            // of it.
            if (!via_sink->is_read_only()) {
                EXPECT_TRUE(well_formed(*via_sink, false)) << kind.name;
            }
        }
    }
}

}  // namespace
