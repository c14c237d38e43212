// Value parsers (value and where reading stops) and the consuming getters.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml.h"

namespace {

// Checks the value parsers by result and by where reading stops, then the getters that take
// attributes out of a tag. The parser tests are tables of text, limits, default and expected
// result; a loop compares the value written through the pointer and the distance from the start of
// the text to the returned pointer. The getter tests share a fixture that parses a small document
// anew for each test, and because a take that hands out a value also removes the attribute, the
// order of calls inside a test matters. The last two tests put the same lookups to a parsed tag
// and to one built by hand.
struct IntCase {
    const char* text;
    int32_t min, max, def;
    int32_t value;
    int stop;  // offset where reading stopped
};

// The stop counts everything consumed, not only digits: a quoted 5 followed by a tab and a comma
// stops at 4, past both quotes and the tab but on the comma. Without digits the default stands in,
// yet a sign or prefix already read stays consumed: "-" turns the default 7 into -7 and stops at
// 1, "0x" gives 3 and stops at 2. Clamping comes last, so "-" within -5 to 5 gives -5.
TEST(ParseInt, ValueAndStop) {
    const IntCase cases[] = {
        {"\"0x1F\"", INT_MIN, INT_MAX, 0, 31, 6},
        {"-12", -10, 10, 0, -10, 3},
        {"abc", INT_MIN, INT_MAX, 7, 7, 0},
        {"-", INT_MIN, INT_MAX, 7, -7, 1},
        {"-", -5, 5, 7, -5, 1},
        {"42  x", INT_MIN, INT_MAX, 0, 42, 4},
        {"\"5\"\t,", INT_MIN, INT_MAX, 0, 5, 4},
        {"0X10", INT_MIN, INT_MAX, 0, 16, 4},
        {"0x", INT_MIN, INT_MAX, 3, 3, 2},
        {"0xffffffff", INT_MIN, INT_MAX, 0, -1, 10},
        {"4294967297", INT_MIN, INT_MAX, 0, 1, 10},  // wraps in 32 bits
        {"-2147483648", INT_MIN, INT_MAX, 0, INT_MIN, 11},
        {"-", INT_MIN, INT_MAX, INT_MIN, INT_MIN, 1},  // negating the most negative default
        {"300", 0, 255, 0, 255, 3},
        {"", 10, 20, 0, 10, 0},  // the default is clamped too
    };
    for (const IntCase& c : cases) {
        // No row expects 12345, so a parser that left v unwritten would fail.
        int32_t v = 12345;
        const char* end = parse_int(c.text, &v, c.min, c.max, c.def);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
    }
    int32_t v = 0;
    // Null text gives a null result, so a caller that goes on from the returned pointer has to
    // test it first.
    EXPECT_EQ(parse_int(nullptr, &v, 0, 10, 3), nullptr);
    // The output pointer may be null; the text is still read, and the result points at the
    // terminator behind the 9.
    EXPECT_EQ(parse_int("9", nullptr, 0, 10, 3)[0], '\0');
}

// Unlike parse_int, a minus sign is not consumed: "-5" gives the default 9 and stops at 0. A
// number that is too large wraps instead of falling back to the default: 4294967296 is 2 to the
// power of 32, so it becomes 0, not 5, and only then is it clamped.
TEST(ParseUint, ValueAndStop) {
    struct Case {
        const char* text;
        uint32_t min, max, def, value;
        int stop;
    };
    const Case cases[] = {
        {"-5", 0, UINT_MAX, 9, 9, 0},
        {"0xFFFFFFFF", 0, UINT_MAX, 0, 0xFFFFFFFFu, 10},
        {"4294967296", 0, UINT_MAX, 5, 0, 10},
        {"3000000000", 0, UINT_MAX, 0, 3000000000u, 10},  // above INT_MAX, compared unsigned
        {"3000000000", 0, 100, 0, 100, 10},
        {"\"7\" ", 10, 20, 0, 10, 4},
    };
    for (const Case& c : cases) {
        uint32_t v = 1;
        const char* end = parse_uint(c.text, &v, c.min, c.max, c.def);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
    }
}

// Only digits and one point are read. "1e3" stops at 1 with the value 1, because the exponent is
// not taken, and "+1" gives the default since a plus sign starts no number. Digits may be missing
// on either side of the point: "5." and ".5" are both numbers, and the bare point at the end of
// "5." is consumed.
TEST(ParseFloat, ValueAndStop) {
    struct Case {
        const char* text;
        float min, max, def, value;
        int stop;
    };
    const Case cases[] = {
        {"1.25", -100, 100, 0, 1.25f, 4}, {"-.5", -100, 100, 0, -0.5f, 3}, {"1e3", -100, 100, 0, 1.0f, 1},
        {"5.", -100, 100, 0, 5.0f, 2},    {".5", -100, 100, 0, 0.5f, 2},   {"\"2.5\" x", -100, 100, 0, 2.5f, 6},
        {"abc", -100, 100, 3, 3.0f, 0},   {"-", -100, 100, 2, -2.0f, 1},   {"7", 0, 1, 0, 1.0f, 1},
        {"-7", 0, 1, 0, 0.0f, 2},         {"+1", -100, 100, 4, 4.0f, 0},
    };
    for (const Case& c : cases) {
        float v = 99;
        const char* end = parse_float(c.text, &v, c.min, c.max, c.def);
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
    }
}

// A value without digits ends the list: the default goes into its slot but is not counted. "1,,2"
// stores 1, meets the second comma at offset 2, stores -1 in slot 1 and returns a count of 1. An
// empty text stores nothing. Reaching n ends the list too, after the separator behind the last
// value: "1 2 3 4 5" with n of 2 stops at 4, on the 3.
TEST(ParseIntList, ValuesCountAndStop) {
    struct Case {
        const char* text;
        int n;
        std::vector<int32_t> stored;  // slots written, including a default that ended the list
        int count;
        int stop;
    };
    // Lies inside the limits of -1000 to 1000 passed below, so clamping could not change it.
    const int32_t D = -1;  // default
    const Case cases[] = {
        {"1, 2,3 4", 3, {1, 2, 3}, 3, 7},
        {"1,,2", 4, {1, D}, 1, 2},
        {"\"1,2\"", 4, {1, 2}, 2, 5},
        {"5", 0, {}, 0, 0},
        {"", 3, {}, 0, 0},
        {"x", 3, {D}, 0, 0},
        {"0x10 , -3", 3, {16, -3}, 2, 9},
        {"1 2 3 4 5", 2, {1, 2}, 2, 4},
    };
    for (const Case& c : cases) {
        int32_t out[8];
        // The marker shows which slots were written. A row stores at most three values, so the
        // check one past them stays inside the eight slots.
        std::fill(std::begin(out), std::end(out), 777);
        int32_t count = 99;
        const char* end = parse_int_list(c.text, out, &count, c.n, -1000, 1000, D);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
        for (size_t i = 0; i < c.stored.size(); i++)
            EXPECT_EQ(out[i], c.stored[i]) << c.text << " slot " << i;
        EXPECT_EQ(out[c.stored.size()], 777) << c.text << ": wrote past the values";
    }
    // Starts at 5 so that the zero below proves the count is written even when there is no text.
    int32_t count = 5;
    EXPECT_EQ(parse_int_list(nullptr, nullptr, &count, 3, 0, 1), nullptr);
    EXPECT_EQ(count, 0);
    // A null array still counts.
    parse_int_list("4,5,6", nullptr, &count, 8, 0, 10);
    EXPECT_EQ(count, 3);
}

// With n of 3 the third value, 2.5, is clamped to 2 and the fourth slot keeps its 9. The blank
// behind the third value is consumed, so a caller can go on reading at "3.5 4.5".
TEST(ParseFloatAndUintList, StayWithinNAndClamp) {
    float f[4] = {9, 9, 9, 9};
    int32_t count = 0;
    const char* text = "0.5 1.5,2.5 3.5 4.5";
    const char* end = parse_float_list(text, f, &count, 3, 0.0f, 2.0f);
    EXPECT_EQ(count, 3);
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], 1.5f);
    EXPECT_FLOAT_EQ(f[2], 2.0f);
    EXPECT_FLOAT_EQ(f[3], 9.0f);
    EXPECT_STREQ(end, "3.5 4.5");

    uint32_t u[3] = {};
    parse_uint_list("1,0x20,-1", u, &count, 3, 0, 100, 42);
    EXPECT_EQ(count, 2);  // '-' is no digit for unsigned: the list ends there
    EXPECT_EQ(u[0], 1u);
    EXPECT_EQ(u[1], 32u);
    // The slot that ended the list holds the default although count is 2, so count, not the array,
    // tells how many values were read.
    EXPECT_EQ(u[2], 42u);
}

// The flag says which output holds the result. A point in the number makes it a float, and so does
// a text without digits, whose default is handed out as a float: "abc" gives 4.0. For an integer
// the float limits are cut to whole numbers: 100 with a maximum of 50.7 gives 50.
TEST(ParseIntOrFloat, Forms) {
    struct Case {
        const char* text;
        float min, max, def;
        bool is_float;
        // Compared only in rows where is_float is false; in the other rows this number has no
        // effect on the test.
        int32_t i;
        float f;
        int stop;
    };
    const Case cases[] = {
        {"12 ", -100, 100, 0, false, 12, 0, 3},     {"1.5", -100, 100, 0, true, 1, 1.5f, 3},
        {"-3", -100, 100, 0, false, -3, 0, 2},      {"abc", -100, 100, 4, true, 0, 4.0f, 0},
        {"100", -100, 50.7f, 0, false, 50, 0, 3},   {"-2.5", -1, 1, 0, true, 2, -1.0f, 4},
        {"\"-.25\"", -1, 1, 0, true, 0, -0.25f, 6}, {"-", -10, 10, 3, true, 0, -3.0f, 1},
    };
    for (const Case& c : cases) {
        int32_t i = 0;
        float f = 0;
        // Starts as the opposite of the expected flag, so a parser that did not write it would
        // fail every row.
        bool flt = !c.is_float;
        const char* end = parse_int_or_float(c.text, &i, &f, &flt, c.min, c.max, c.def);
        EXPECT_EQ(flt, c.is_float) << c.text;
        if (c.is_float)
            EXPECT_FLOAT_EQ(f, c.f) << c.text;
        else
            EXPECT_EQ(i, c.i) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
    }
    float f = 0;
    bool flt = false;
    // Null text counts as a missing number: the default 5 is clamped to 1 and reported as a float,
    // while the null integer pointer goes unused.
    EXPECT_EQ(parse_int_or_float(nullptr, nullptr, &f, &flt, 0, 1, 5), nullptr);
    EXPECT_TRUE(flt);
    EXPECT_FLOAT_EQ(f, 1.0f);
}

// Parts fill the address from the highest byte down, and missing ones are 0: "10.1" becomes
// 0x0A010000, not 10.0.0.1. Each part is limited to 0 to 255 by itself, so 300 gives 0xFF rather
// than its low byte 0x2C, and the -1 at the start gives 0 while the parts after it are still read.
TEST(ParseIpv4, Addresses) {
    struct Case {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"192.168.1.300", 0xC0A801FFu}, {"\"10.1\"", 0x0A010000u}, {"10", 0x0A000000u},
        {" \t1.2.3.4", 0x01020304u},    {"-1.2.3.4", 0x00020304u}, {"abc", 0u},
        {"1.2.3.4.5", 0x01020304u},  // the fifth part is left unread
    };
    for (const Case& c : cases) {
        uint32_t a = 77;
        parse_ipv4(c.text, &a);
        EXPECT_EQ(a, c.address) << c.text;
        // The form without an output pointer returns the address itself instead of the place where
        // reading stopped.
        EXPECT_EQ(parse_ipv4(c.text), c.address) << c.text;
    }
    uint32_t a = 77;
    EXPECT_EQ(parse_ipv4(nullptr, &a), nullptr);
    EXPECT_EQ(a, 0u);
    // The closing quote and the blank behind it are consumed as well, which leaves the result at
    // the next word.
    const char* t = "\"10.0.0.1\" rest";
    EXPECT_STREQ(parse_ipv4(t, &a), "rest");
    EXPECT_EQ(a, 0x0A000001u);
}

TEST(ParseMac, Groups) {
    struct Case {
        const char* text;
        // Takes the first four groups, the first one in the highest byte.
        uint32_t high;
        // Takes the last two groups, so 4D:5E ends up as 0x4D5E.
        uint16_t low;
    };
    // Groups may be parted by colons or hyphens, and a blank or quote in front is passed over.
    // Groups that are missing leave zero bytes: "01:02" gives 0x01020000 and 0.
    const Case cases[] = {
        {"00:1A:2b:3C:4d:5E", 0x001A2B3Cu, 0x4D5E},
        {" \"01-02-03-04-05-06\"", 0x01020304u, 0x0506},
        {"1FF:2:3:4:5:6", 0xFF020304u, 0x0506},
        {"01:02", 0x01020000u, 0},  // ends early without reading past the text
    };
    for (const Case& c : cases) {
        uint32_t h = 1;
        uint16_t l = 1;
        parse_mac(c.text, &h, &l);
        EXPECT_EQ(h, c.high) << c.text;
        EXPECT_EQ(l, c.low) << c.text;
    }
    uint32_t h = 1;
    uint16_t l = 1;
    // Both halves are set to 0 for null text, so neither keeps its starting 1.
    EXPECT_EQ(parse_mac(nullptr, &h, &l), nullptr);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(l, 0);
}

// A comma that ends a token is left for the caller, so "abc,def ghi" stops at 3, while a blank is
// consumed and "abc def" stops at 4. Inside quotes delimiters are plain text, and an open quote
// runs to the end. The size limits only what is stored: with 4, "abcdefgh," keeps "abc" and the
// terminator, but reading goes on to the comma at 8.
TEST(ParseToken, TokensCutsAndStops) {
    struct Case {
        const char* text;
        // Must not exceed the 32 bytes of buf in the loop below, as it is passed on as the
        // buffer's size.
        int size;
        const char* delims;
        const char* token;
        int stop;
    };
    const Case cases[] = {
        {"abc,def ghi", 32, ",", "abc", 3},       {"abc def", 32, " ", "abc", 4},
        {"\"a,b\\\" c", 32, ",", "a,b\\", 7},  // no escapes: the second quote ends it
        {"'x y'\tz", 32, " ", "x y", 6},          {"\"open", 32, ",", "open", 5},
        {"whole text", 32, "", "whole text", 10}, {"whole text", 32, nullptr, "whole text", 10},
        {"abcdefgh,", 4, ",", "abc", 8},
    };
    for (const Case& c : cases) {
        char buf[32];
        // Leaves no zero byte in the buffer, so the comparison also proves that the parser wrote
        // the terminator.
        std::memset(buf, 'Z', sizeof buf);
        const char* end = parse_token(c.text, buf, c.size, c.delims);
        EXPECT_STREQ(buf, c.token) << c.text;
        EXPECT_EQ(end - c.text, c.stop) << c.text;
    }
    char one = 'Z';
    // One byte has room for the terminator only, yet the whole token is passed over. The null
    // buffer of size 0 below works the same way and serves to skip a token.
    EXPECT_STREQ(parse_token("abc def", &one, 1, " "), "def");
    EXPECT_EQ(one, '\0');
    EXPECT_STREQ(parse_token("abc def", nullptr, 0, " "), "def");
    EXPECT_EQ(parse_token(nullptr, &one, 1, " "), nullptr);
}

TEST(StringToNumber, NullAndText) {
    int32_t i = 0;
    // A null string counts as one without a number. The default 20 is clamped to 10, and the
    // result is both returned and written.
    EXPECT_EQ(string_to_int(nullptr, &i, 0, 10, 20), 10);
    EXPECT_EQ(i, 10);
    cstring<16> s("\"0x20\"");
    EXPECT_EQ(string_to_int(&s, nullptr, 0, 100, 0), 32);
    float f = 0;
    cstring<16> g("-1.5");
    EXPECT_FLOAT_EQ(string_to_float(&g, &f, -1, 1, 0), -1.0f);
    EXPECT_FLOAT_EQ(f, -1.0f);
    // A string that was never given text yields the default, like a null one.
    string bare;
    EXPECT_FLOAT_EQ(string_to_float(&bare, nullptr, 0, 1, 0.5f), 0.5f);
}

// --- getters -----------------------------------------------------------------

class Getters : public ::testing::Test {
protected:
    // Each test gets its own document, so what one test takes is there again for the next. A
    // failed ASSERT in here keeps the test body from running, so the body never follows a null
    // tag.
    void SetUp() override {
        ASSERT_EQ(doc.parse("<A n=\"5,500,-500\" s=\"hi\" ip=\"10.1\" f=\"0.5 2\" u=0x10 keep=1 list=\"1,2,,3\"/>",
                            nullptr, nullptr),
                  1);
        tag = doc.first;
        ASSERT_NE(tag, nullptr);
    }
    // Walks the list in its own order, which lets a test check the sorting as well as what is
    // left.
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        for (XML_ATTRIBUTE* a = tag->attributes.first; a; a = a->next)
            names.push_back(a->name().c_str());
        return names;
    }
    XML_DOCUMENT doc;
    XML_TAG* tag = nullptr;
};

TEST_F(Getters, TakeConsumesAndClamps) {
    XML_ATTRIBUTE_LIST& at = tag->attributes;
    int32_t n[3] = {};
    EXPECT_TRUE(at.take_int("n", n, -100, 100, 7, 3));
    EXPECT_EQ(n[0], 5);
    EXPECT_EQ(n[1], 100);
    EXPECT_EQ(n[2], -100);
    // The first call removed the attribute, so the same call now reports false and writes the
    // default, here only checked in the first slot.
    EXPECT_FALSE(at.take_int("n", n, -100, 100, 7, 3));
    EXPECT_EQ(n[0], 7);
    EXPECT_FALSE(at.take_int("absent", n, 0, 10, 99));
    EXPECT_EQ(n[0], 99);  // the default of an absent attribute is not clamped

    uint32_t u = 0;
    // The text 0x10 is 16, which the maximum brings down to 10. Clamping does not make the call
    // fail: true means the attribute was there.
    EXPECT_TRUE(at.take_uint("u", &u, 0, 10, 0));
    EXPECT_EQ(u, 10u);
    float f[2] = {};
    EXPECT_TRUE(at.take_float("f", f, 0, 1, 0, 2));
    EXPECT_FLOAT_EQ(f[0], 0.5f);
    EXPECT_FLOAT_EQ(f[1], 1.0f);
    uint32_t ip = 0;
    EXPECT_TRUE(at.take_ipv4("ip", &ip, 5));
    EXPECT_EQ(ip, 0x0A010000u);
    EXPECT_FALSE(at.take_ipv4("ip", &ip, 5));
    EXPECT_EQ(ip, 5u);
    int32_t list[4] = {}, count = -1;
    EXPECT_TRUE(at.take_int_list("list", list, &count, 4, 0, 9));
    // The empty place in "1,2,,3" ends the list after two values, and the attribute is removed
    // although its text was not read to the end.
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(at.take_int_list("list", list, &count, 4, 0, 9));
    EXPECT_EQ(count, 0);

    // What nobody asked for is what remains, still in name order.
    EXPECT_EQ(remaining(), (std::vector<std::string>{"keep", "s"}));
}

TEST_F(Getters, TakeString) {
    XML_ATTRIBUTE_LIST& at = tag->attributes;
    // Without an output string this is only a look: it returns the list's own value and removes
    // nothing.
    const string* peek = at.take_string("s", nullptr);
    ASSERT_NE(peek, nullptr);
    EXPECT_STREQ(peek->c_str(), "hi");
    EXPECT_EQ(at.take_string("s", nullptr), peek);  // stays
    EXPECT_EQ(at.value("s"), peek);

    cstring<8> out("old");
    // With an output string the text is copied there and the attribute leaves the list. The
    // pointer in peek belonged to that attribute, so it is not used from here on.
    EXPECT_EQ(at.take_string("s", &out), &out);
    EXPECT_STREQ(out.c_str(), "hi");
    // A missing attribute leaves the output as it was, unlike the number getters, which write
    // their default.
    EXPECT_EQ(at.take_string("s", &out), nullptr);
    EXPECT_STREQ(out.c_str(), "hi");
    EXPECT_EQ(at.value("s"), nullptr);

    mstring name("keep");
    EXPECT_NE(at.take_string(name, nullptr), nullptr);
}

// Names alike in their first 8 bytes, names that begin others and names
// past a byte above 0x7F are each found as themselves, in a document's tag
// and among attributes made on their own, and only themselves are taken.
TEST(XmlAttributes, NamesAlikeAtTheStartFindThemselves) {
    const char* names[] = {"kbmouse_trigger",   "kbmouse_target", "kbmouse_",   "kbmouse", "kbmouse_targets", "x", "xy",
                           "\xc3\xa9t\xc3\xa9", "\xc3\xa9",       "midi_target"};
    // Each value is the index of its name, so a lookup that landed on a neighbouring name would
    // show the wrong number.
    std::string text = "<A";
    for (size_t i = 0; i < std::size(names); i++)
        text += std::string(" ") + names[i] + "=" + std::to_string(i);
    text += "/>";
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
    // Belongs to no document, so the test has to delete it at the end.
    XML_TAG* loose = XML_TAG::create(nullptr, "L", nullptr);
    for (size_t i = 0; i < std::size(names); i++)
        loose->attributes.insert(XML_ATTRIBUTE::create(names[i], std::to_string(i).c_str()));
    for (XML_ATTRIBUTE_LIST* at : {&doc.first->attributes, &loose->attributes}) {
        // "kbmouse_t" only begins some of the names and "kbmouse_triggers" only continues one;
        // neither may be taken for a match.
        EXPECT_EQ(at->value("kbmouse_t"), nullptr);
        EXPECT_EQ(at->value("kbmouse_triggers"), nullptr);
        EXPECT_EQ(at->value("xyz"), nullptr);
        for (size_t i = 0; i < std::size(names); i++) {
            ASSERT_NE(at->value(names[i]), nullptr) << names[i];
            EXPECT_EQ(at->value(names[i])->c_str(), std::to_string(i)) << names[i];
        }
        // Taken from the end of the name order back, then from its start.
        for (size_t i : {4, 1, 0, 2, 3, 6, 5, 9, 8, 7}) {
            int32_t v = -1;
            EXPECT_TRUE(at->take_int(names[i], &v, 0, 99, -1)) << names[i];
            EXPECT_EQ(v, int32_t(i)) << names[i];
            EXPECT_EQ(at->value(names[i]), nullptr) << names[i];
        }
        EXPECT_EQ(at->first, nullptr);
    }
    delete loose;
}

// One walk for a table of names finds what value() finds for each, in a
// document's tag and among attributes made on their own: names alike in
// their first 8 bytes, names that begin others, absent names between them.
// Deleting what was found takes exactly the chosen ones; the first of twins
// is the one found, as take_ takes it.
TEST(XmlAttributes, ATableOfNamesFindsEachInOneWalk) {
    const char* in_list[] = {"kbmouse_trigger", "kbmouse_target", "kbmouse", "kbmouse_targets", "x", "xy",
                             "midi_target"};
    const char* wanted[] = {
        "a",           "kbmouse", "kbmouse_t", "kbmouse_target", "kbmouse_targets", "kbmouse_trigger",
        "midi_target", "x",       "xyz",       "\xc3\xa9"};
    // The names must be in ascending byte order without repeats, which is why the one starting
    // with a byte above 0x7F comes last.
    XML_NAME_TABLE table(wanted, int32_t(std::size(wanted)));
    ASSERT_TRUE(table.valid());
    std::string text = "<A";
    for (size_t i = 0; i < std::size(in_list); i++)
        text += std::string(" ") + in_list[i] + "=" + std::to_string(i);
    text += "/>";
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
    XML_TAG* loose = XML_TAG::create(nullptr, "L", nullptr);
    for (size_t i = 0; i < std::size(in_list); i++)
        loose->attributes.insert(XML_ATTRIBUTE::create(in_list[i], std::to_string(i).c_str()));
    // A twin after the first "x": the first stays the one found.
    loose->attributes.insert(XML_ATTRIBUTE::create("x", "twin"), true);
    for (XML_ATTRIBUTE_LIST* at : {&doc.first->attributes, &loose->attributes}) {
        // One slot for each name in the table, in the table's order; a name that is absent leaves
        // a null there, as find() would return.
        XML_ATTRIBUTE* found[std::size(wanted)];
        // Six of the ten wanted names are present. "xy" is in the list too but not in the table,
        // so it does not count.
        EXPECT_EQ(at->find_names(table, found), 6);
        for (size_t i = 0; i < std::size(wanted); i++)
            EXPECT_EQ(found[i], at->find(wanted[i])) << wanted[i];
        // Taken: "kbmouse" and "x"; "xy" and what was not found stay.
        const int32_t before = at->count;
        // Bit i of the mask picks found[i]: bit 1 is "kbmouse" and bit 7 is "x". The other found
        // attributes stay in the list.
        at->delete_found(found, int32_t(std::size(wanted)), (1u << 1) | (1u << 7));
        EXPECT_EQ(at->count, before - 2);
        EXPECT_EQ(at->value("kbmouse"), nullptr);
        ASSERT_NE(at->value("xy"), nullptr);
        ASSERT_NE(at->value("kbmouse_target"), nullptr);
        // Only the tag built by hand was given a second "x", and it comes into view once the first
        // is deleted.
        if (at == &loose->attributes) {
            ASSERT_NE(at->value("x"), nullptr);
            EXPECT_STREQ(at->value("x")->c_str(), "twin");
        } else {
            EXPECT_EQ(at->value("x"), nullptr);
        }
    }
    delete loose;

    // Readers asking the same document's tags with more tables than a name
    // remembers each find what value() finds.
    const char* sets[][3] = {{"kbmouse", "x", "xy"},
                             {"a", "kbmouse_target", "midi_target"},
                             {"kbmouse_t", "kbmouse_targets", "x"},
                             {"kbmouse", "kbmouse_trigger", "xyz"},
                             {"midi_target", "x", "xy"},
                             {"b", "kbmouse_target", "xy"}};
    // Holding each table by pointer keeps its address fixed while the vector grows.
    std::vector<std::unique_ptr<XML_NAME_TABLE>> tables;
    for (const auto& set : sets)
        tables.push_back(std::make_unique<XML_NAME_TABLE>(set, 3));
    XML_DOCUMENT many;
    std::string texts;
    for (int tag = 0; tag < 3; tag++)
        texts += text;
    ASSERT_EQ(many.parse(texts.c_str(), nullptr, nullptr), 1);
    // Asked again soon, and again after others pushed it out.
    const size_t order[] = {0, 1, 0, 1, 2, 3, 4, 5, 4, 5, 0, 2};
    for (XML_TAG* t = many.first; t; t = t->next)
        for (size_t k : order) {
            XML_ATTRIBUTE* found[3];
            int hits = 0;
            // Counts the expected hits through value(), one name at a time, as an independent
            // check on the single walk.
            for (int i = 0; i < 3; i++)
                hits += t->attributes.value(sets[k][i]) != nullptr;
            EXPECT_EQ(t->attributes.find_names(*tables[k], found), hits) << k;
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(found[i], t->attributes.find(sets[k][i])) << k << " " << sets[k][i];
        }

    // A table out of order, or naming a name twice, finds nothing.
    const char* unsorted[] = {"b", "a"};
    const char* twice[] = {"a", "a"};
    EXPECT_FALSE(XML_NAME_TABLE(unsorted, 2).valid());
    EXPECT_FALSE(XML_NAME_TABLE(twice, 2).valid());
}

}  // namespace
