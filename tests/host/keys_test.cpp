// The virtual-key table, typed control characters and the 8-bit text
// conversion at the host border.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/keys.h"
#include "host/native.h"

namespace {

// Each row must agree with both lookups: its usage leads back to its own key code, and that code
// has some keysym.
TEST(HostKeys, TableIsConsistent) {
    int n = 0;
    const HostKeyEntry* t = host_key_table(&n);
    ASSERT_GT(n, 100);
    std::set<int> usages;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(t[i].name);
        EXPECT_NE(t[i].x_keysym, 0u);
        // Usage 0 means no USB key. The lookup gives 0 for it, not the row's code, so such rows
        // skip both checks.
        if (t[i].usb_usage) {
            EXPECT_TRUE(usages.insert(t[i].usb_usage).second) << "usage listed twice";
            // Num Lock matters for the keypad: usage 98 gives HVK_NUMPAD0 with it on and
            // HVK_INSERT with it off.
            EXPECT_EQ(host_vk_from_usb(t[i].usb_usage, true), t[i].vk);
        }
        EXPECT_NE(host_keysym_from_vk(t[i].vk), 0u);
    }
}

TEST(HostKeys, PhysicalKeysAndKeysyms) {
    const struct {
        int usb;
        bool num_lock;
        // Letters run in order from usage 4, but the digits start at '1', so 30 is '1' and 39 is
        // '0'. Left and right modifiers share one code: 225 and 229 both give HVK_SHIFT.
        int vk;
    } keys[] = {
        {4, true, 'A'},          {29, true, 'Z'},          {30, true, '1'},
        {39, true, '0'},         {40, true, HVK_RETURN},   {88, false, HVK_RETURN},
        {98, true, HVK_NUMPAD0}, {98, false, HVK_INSERT},  {89, false, HVK_END},
        {93, false, HVK_CLEAR},  {97, false, HVK_PRIOR},   {99, true, HVK_DECIMAL},
        {99, false, HVK_DELETE}, {84, false, HVK_DIVIDE},  {225, true, HVK_SHIFT},
        {229, true, HVK_SHIFT},  {228, true, HVK_CONTROL}, {230, true, HVK_MENU},
        {58, true, HVK_F1},      {115, true, HVK_F24},     {51, true, HVK_OEM_1},
        {53, true, HVK_OEM_3},   {100, true, HVK_OEM_102}, {0, true, 0},
        {-3, true, 0},           {9999, true, 0},
    };
    for (const auto& k : keys)
        EXPECT_EQ(host_vk_from_usb(k.usb, k.num_lock), k.vk) << k.usb << " " << k.num_lock;

    const struct {
        int vk;
        // Letters give the lower-case keysym. HVK_LSHIFT and HVK_RMENU keep their side here,
        // though the USB lookup gives codes without one.
        uint32_t keysym;
    } syms[] = {{HVK_F1, 0xffbe},
                {HVK_F24, 0xffd5},
                {'A', 'a'},
                {'7', '7'},
                {HVK_RETURN, 0xff0d},
                {HVK_DELETE, 0xffff},
                {HVK_NUMPAD0 + 5, 0xffb5},
                {HVK_LSHIFT, 0xffe1},
                {HVK_RMENU, 0xffea},
                {HVK_OEM_7, '\''},
                {HVK_VOLUME_UP, 0x1008ff13},
                {0x07, 0},
                {0xFF, 0}};
    for (const auto& s : syms)
        EXPECT_EQ(host_keysym_from_vk(s.vk), s.keysym) << s.vk;

    const struct {
        int ch;
        // Either case of a letter finds its key, but '!' gives 0, as do values outside ASCII such
        // as 0xE9 and -1.
        int vk;
    } chars[] = {{'a', 'A'},        {'Q', 'Q'},         {'5', '5'}, {' ', HVK_SPACE}, {';', HVK_OEM_1},
                 {'\\', HVK_OEM_5}, {'<', HVK_OEM_102}, {'!', 0},   {0xE9, 0},        {-1, 0}};
    for (const auto& c : chars)
        EXPECT_EQ(host_vk_from_char(c.ch), c.vk) << c.ch;
}

TEST(HostKeys, ControlCharactersTypedByKeys) {
    const unsigned C = HOST_MOD_CONTROL, A = HOST_MOD_ALT, S = HOST_MOD_SHIFT;
    const struct {
        int vk;
        unsigned mods;
        // 0 means no control character. Control with a letter gives its code minus 64, so 'A' (65)
        // gives 1 and 'Z' (90) gives 26, with or without Shift.
        int ch;
    } rows[] = {
        {'A', C, 1},         {'Z', C, 26},        {'A', C | S, 1},    {'A', 0, 0},
        {'A', S, 0},         {'A', C | A, 0},  // AltGr types text, not a control code
        {'A', A, 0},         {HVK_BACK, 0, 8},    {HVK_BACK, C, 127}, {HVK_RETURN, 0, 13},
        {HVK_RETURN, C, 10}, {HVK_ESCAPE, 0, 27}, {HVK_ESCAPE, A, 0}, {HVK_TAB, 0, 9},
        {HVK_TAB, S, 9},     {HVK_TAB, C, 0},     {HVK_OEM_4, C, 27}, {HVK_OEM_5, C, 28},
        {HVK_OEM_6, C, 29},  {HVK_OEM_4, 0, 0},   {HVK_SPACE, C, 0},  {HVK_F1, 0, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(host_char_from_key(r.vk, r.mods), r.ch) << r.vk << " mods " << r.mods;
}

std::string to_cp1252(const std::string& utf8) {
    char out[64];
    // n is the full length even when the output is cut, so rows must convert to fewer than 64
    // bytes or the string would read past the buffer. Building it from a length keeps zero bytes.
    size_t n = host_utf8_to_cp1252(utf8.data(), utf8.size(), out, sizeof out);
    return std::string(out, n);
}

TEST(HostKeys, Utf8ToWindows1252) {
    // Each sequence that cannot be converted becomes one '?', and the plain byte after a broken
    // one survives: E2 82 z gives "?z".
    const struct {
        std::string utf8, cp1252;
    } rows[] = {
        {"abc", "abc"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC 5", "\x80 5"},  // euro sign
        {"\xE2\x84\xA2", "\x99"},      // trade mark
        {"\xC2\x81", "\x81"},          // an undefined byte maps to itself
        {"\xE6\x97\xA5", "?"},         // no 8-bit form
        {"\xF0\x9F\x8E\xB9x", "?x"},   // 4-byte sequence
        {"a\xFF"
         "b",
         "a?b"},                // invalid lead byte
        {"\xE2\x82", "?"},      // cut short at the end
        {"\xE2\x82z", "?z"},    // cut short before a plain byte
        {"\xC0\xAF", "?"},      // overlong
        {"\xED\xA0\x80", "?"},  // surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& r : rows)
        EXPECT_EQ(to_cp1252(r.utf8), r.cp1252) << r.utf8;
}

TEST(HostKeys, Windows1252RoundTripAndCapacity) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    char utf8[1024];
    size_t n = host_cp1252_to_utf8(all.data(), all.size(), utf8, sizeof utf8);
    // A byte needs at most 3 bytes of UTF-8, 768 in all. A length below the buffer size shows that
    // nothing was cut before the way back.
    ASSERT_LT(n, sizeof utf8);
    char back[300];
    ASSERT_EQ(host_utf8_to_cp1252(utf8, n, back, sizeof back), 256u);
    EXPECT_EQ(std::string(back, 256), all);

    // Cut output: the full length is still reported, the text stays terminated
    // and no sequence is written in part.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(host_utf8_to_cp1252("abcdef", 6, small, 3), 6u);
    EXPECT_STREQ(small, "ab");
    // Three letters of 2 bytes need 6. Beside the terminator, small has room for 3, so one letter
    // fits and the second is left out whole.
    EXPECT_EQ(host_cp1252_to_utf8("\xE9\xE9\xE9", 3, small, 4), 6u);
    EXPECT_STREQ(small, "\xC3\xA9");
    // A null buffer of size 0 only measures: 0x80 is the euro sign, 3 bytes in UTF-8.
    EXPECT_EQ(host_cp1252_to_utf8("\x80", 1, nullptr, 0), 3u);
}

}  // namespace
