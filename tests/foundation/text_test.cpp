/*
 * Checks the text helpers for comparing, copying, searching, splitting paths, replacing,
 * formatting, walking UTF-8 and base64. The expected values pin exact results, including cut-off,
 * null and malformed input, so they serve as the contract callers rely on. Most tests walk a local
 * table of cases and print the failing input with the assertion. The raw-buffer functions are
 * checked first in their groups, then the forms that write into string objects. Tests share no
 * state, so they can run in any order or alone.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/string.h"

TEST(TextNaturalCompare, OrdersNamesAsPeopleRead) {
    struct Case {
        const char* a;
        const char* b;
        int r;
    };
    const Case cases[] = {
        {"item9", "item10", -1},
        {"file2", "file10", -1},
        {"x1y", "x1z", -1},
        {"x01", "x1", 1},  // equal value: the longer run sorts after
        {"a007", "a7", 1},
        {"same", "same", 0},
        {"Abc", "abc", -1},  // case decides only where the letters agree
        {"B", "a", 1},       // letters compare without case first
        {"", "", 0},
        {"", "a", -1},
        {"a", "", 1},
        {"v2.10", "v2.9", 1},
        {"4294967296", "1", -1},  // digit runs wrap in 32 bits: 2^32 reads as 0
        {"\xE9", "a", -1},        // bytes 0x80 and above sort before ASCII
        {"_", "a", 1},            // letters compare upper-cased: '_' (0x5F) is above 'A'
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cstr_natural_compare(c.a, c.b), c.r) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result exactly, which a sort needs for a
        // consistent order. It also pins the return value to -1, 0 or 1.
        EXPECT_EQ(cstr_natural_compare(c.b, c.a), -c.r) << c.b << " vs " << c.a;
    }
}

TEST(TextCompare, NullTolerantCompares) {
    // A null on either side gives 0, the same answer as equal strings, so a caller that must tell
    // the two apart has to test for null itself.
    EXPECT_EQ(cstr_compare(nullptr, "a"), 0);
    EXPECT_EQ(cstr_compare("a", nullptr), 0);
    EXPECT_EQ(cstr_compare("abc", "abd"), -1);
    // 0xE9 is 233 and 'z' is 122, hence 1. Read as signed char, 0xE9 would be -23 and the order
    // would flip.
    EXPECT_EQ(cstr_compare("\xE9", "z"), 1);  // unsigned bytes
    EXPECT_EQ(cstr_compare_n("abcX", "abcY", 3), 0);
    EXPECT_EQ(cstr_compare_n("abcX", "abcY", 4), -1);
    EXPECT_EQ(cstr_compare_n("a", "b", 0), 0);

    struct Case {
        const char* a;
        const char* b;
        // A negative n selects the unbounded compare in the loop below; zero or more goes to the
        // bounded one.
        int n;
        int r;
    };
    // Two differing characters return the difference of their upper-cased bytes, but a string that
    // merely ends first gives plain -1 or 1: "abcd" against "ABC" is 1, not the value of 'D'.
    const Case nocase[] = {
        {"Hello", "hELLO", -1, 0},      {"abc", "abd", -1, 'C' - 'D'}, {"abcd", "ABC", -1, 1}, {"ab", "ABC", -1, -1},
        {"abcX", "ABCy", 3, 0},  // agree in the first n
        {"abcX", "ABCy", 4, 'X' - 'Y'}, {"ab", "abc", 5, -1},          {"x", "y", 0, 0},       {nullptr, "y", -1, 0},
    };
    for (const Case& c : nocase) {
        int r = c.n < 0 ? cstr_compare_nocase(c.a, c.b) : cstr_compare_nocase_n(c.a, c.b, c.n);
        EXPECT_EQ(r, c.r) << (c.a ? c.a : "(null)") << " vs " << c.b << " n=" << c.n;
    }
}

TEST(TextCopy, CopyNFillsOrLeavesUnterminated) {
    char buf[8];
    // The 'z' fill makes every byte the copy leaves alone visible.
    std::memset(buf, 'z', sizeof buf);
    cstr_copy_n(buf, "abc", 5);
    // Three characters and two zeros fill the count of 5, and the sixth byte stays 'z'. The
    // explicit length keeps the comparison from stopping at the first zero.
    EXPECT_EQ(std::string(buf, 6), std::string("abc\0\0z", 6));
    std::memset(buf, 'z', sizeof buf);
    cstr_copy_n(buf, "abc", 2);
    // With a count of 2 no terminator is written, so the 'z' at index 2 survives. A caller that
    // may cut the text must terminate it.
    EXPECT_EQ(std::string(buf, 3), "abz");
    std::memset(buf, 'z', sizeof buf);
    cstr_copy_n(buf, "abc", 0);
    cstr_copy_n(buf, nullptr, 4);
    // One check covers both calls above: neither a zero count nor a null source may touch the
    // buffer, not even to write a terminator.
    EXPECT_EQ(buf[0], 'z');

    char dst[16] = "ab";
    cstr_append(dst, "cd");
    cstr_append(dst, nullptr);
    EXPECT_STREQ(dst, "abcd");
    cstr_copy(dst, "xyz");
    EXPECT_STREQ(dst, "xyz");
    EXPECT_EQ(cstr_length(nullptr), 0);
    // 255 + 1 = 256 shows that bytes add as unsigned and that the sum is not cut to 8 bits.
    EXPECT_EQ(cstr_byte_sum("\xFF\x01"), 256u);
}

TEST(TextSearch, FindAndScan) {
    EXPECT_EQ(cstr_find_char(nullptr, 'a'), -1);
    EXPECT_EQ(cstr_find_char("abc", 'c'), 2);
    EXPECT_EQ(cstr_find_char("abc", 'x'), -1);
    EXPECT_EQ(cstr_find("abcabc", "bc", 0), 1);
    // The last argument is where the search starts, but the result still counts from the beginning
    // of the string: 4, not 2.
    EXPECT_EQ(cstr_find("abcabc", "bc", 2), 4);
    EXPECT_EQ(cstr_find("abc", "c", 4), -1);
    // An empty needle matches at the start position, even at the terminator, while the start of 4
    // above lies past the end and fails.
    EXPECT_EQ(cstr_find("abc", "", 3), 3);

    const char* text = " \t, x";
    EXPECT_STREQ(cstr_skip_blanks(text), ", x");
    EXPECT_STREQ(cstr_skip_separators(text), "x");
    EXPECT_EQ(cstr_skip_blanks(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_STREQ(cstr_skip_line("ab\ncd"), "\ncd");
    // A two-character line break is stepped over as one in either order, whereas cstr_skip_line
    // stops in front of the break.
    EXPECT_STREQ(cstr_next_line("ab\n\rcd"), "cd");
    EXPECT_STREQ(cstr_next_line("ab\r\ncd"), "cd");
    EXPECT_STREQ(cstr_next_line("ab"), "");

    char t[] = "word \t ";
    cstr_trim_right(t);
    EXPECT_STREQ(t, "word");
}

TEST(TextPaths, SplitFileNameDirectoryAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
        const char* file;
        const char* dir;
    };
    // Backslash, slash and colon all separate, and only a dot after the last separator starts an
    // extension. With a trailing separator the parts overlap: "a/b/" gives the file "b/" but the
    // directory "a/b", so joining them does not restore the path.
    const Case cases[] = {
        {"C:\\dir\\song.take1.zrml", "song.take1", ".zrml", "song.take1.zrml", "C:\\dir"},
        {"README", "README", "", "README", ""},
        {"dir.d/file", "file", "", "file", "dir.d"},
        {"a/b/", "b/", "", "b/", "a/b"},
        {"x", "x", "", "x", ""},
        {"", "", "", "", ""},
        {".hidden", "", ".hidden", ".hidden", ""},
        {"vol:name.txt", "name", ".txt", "name.txt", "vol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char name[64], ext[64];
        path_split(c.path, name, ext);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(ext, c.ext);
        EXPECT_STREQ(cstr_file_name(c.path), c.file);
        cstring<64> dir;
        string_assign_directory(c.path, dir);
        EXPECT_STREQ(dir.c_str(), c.dir);
    }
    char only_ext[8];
    path_split("a.b", nullptr, only_ext);
    EXPECT_STREQ(only_ext, ".b");
}

TEST(TextPaths, SetExtension) {
    struct Case {
        const char* path;
        const char* ext;
        const char* result;
    };
    // The extension is cut at the last dot of the file name, so the dot in "my.dir" is ignored and
    // ".zrml" is appended. A null extension only removes: "a.b.c" becomes "a.b".
    const Case cases[] = {
        {"C:\\my.dir\\name", ".zrml", "C:\\my.dir\\name.zrml"},
        {"song.old", ".zrml", "song.zrml"},
        {"song.zrml", nullptr, "song"},
        {".rc", ".x", ".x"},
        {"a.b.c", nullptr, "a.b"},
    };
    for (const Case& c : cases) {
        char buf[64];
        std::strcpy(buf, c.path);
        cstr_set_extension(buf, c.ext);
        EXPECT_STREQ(buf, c.result) << c.path;
    }
}

TEST(TextReplace, WholeWordsAndAtIndex) {
    struct Case {
        const char* src;
        const char* word;
        const char* rep;
        int size;
        const char* out;
    };
    // Only the character before a match is tested, not the one after it. That is why "x1" turns
    // into "yy1" while "ax" and "_x" stay.
    const Case words[] = {
        {"x + x1 + ax + _x", "x", "yy", 64, "yy + yy1 + ax + _x"},  // after a word char: kept
        {"abc", "", "Q", 64, "abc"},
        {"a b a", "a", "", 64, " b "},
        {"aaaa", "a", "bc", 64, "bcaaa"},  // later a's follow a letter
        {"a a a", "a", "bc", 5, "bc b"},   // cut at size - 1
        {"", "a", "b", 64, ""},
    };
    for (const Case& c : words) {
        char out[64];
        int n = cstr_replace_words(out, c.src, c.word, c.rep, c.size);
        EXPECT_STREQ(out, c.out) << c.src;
        // The return value is the length actually written, not the length the uncut result would
        // have had.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
    }

    struct At {
        const char* src;
        const char* text;
        int index;
        int count;
        int size;
        const char* out;
    };
    // count is how many source characters the text replaces: 0 inserts, and 10 at index 4 of
    // "abcdef" just drops the remaining two. In the last case "XYbc" is cut to three characters to
    // fit size 4 with its terminator.
    const At at[] = {
        {"abcdef", "XY", 2, 1, 64, "abXYdef"}, {"abcdef", "XY", 2, 0, 64, "abXYcdef"},
        {"abcdef", "XY", 4, 10, 64, "abcdXY"}, {"abc", "XY", 3, 0, 64, "abcXY"},  // at the end: appended
        {"abc", "XY", 9, 0, 64, "abc"},                                           // beyond: not written
        {"abc", "XY", 0, 1, 4, "XYb"},
    };
    for (const At& c : at) {
        char out[64];
        int n = cstr_replace_at(out, c.src, c.text, c.index, c.count, c.size);
        EXPECT_STREQ(out, c.out) << c.src << " @" << c.index;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)));
    }
}

TEST(TextReplace, StringFormGrowsCutsAndReadsItsOwnText) {
    dstring d(8);
    std::string src(200, ' ');
    for (size_t i = 0; i < src.size(); i += 2)
        src[i] = 'a';
    // The 200 characters hold 100 a's, so the result has 100 * 4 + 100 = 500 characters and the
    // destination must grow.
    string_replace_words(d, src.c_str(), "a", "long");
    std::string expect;
    for (char c : src)
        expect += c == 'a' ? "long" : " ";
    EXPECT_EQ(std::string(d.c_str()), expect);

    cstring<8> small;
    // Eight bytes hold seven characters and a terminator, so the full "bb bb bb bb" is cut after
    // seven.
    EXPECT_EQ(string_replace_words(small, "a a a a", "a", "bb"), 7);
    EXPECT_STREQ(small.c_str(), "bb bb b");

    dstring self;
    self.assign_cstr("n + n");
    // Source and destination are the same storage here, and the result is longer, so writing
    // straight over the text would destroy input not yet read.
    string_replace_words(self, self.c_str(), "n", "count");
    EXPECT_STREQ(self.c_str(), "count + count");
    string_replace_words(self, self.c_str(), "", "x");
    EXPECT_STREQ(self.c_str(), "count + count");
}

TEST(TextFormat, ByteSizes) {
    struct Case {
        int64_t n;
        const char* text;
    };
    // Units step up at 1000 but divide by 1024, so 1000 gives 1000 / 1024 = 0.98 KB. Decimals
    // shrink as the number grows, two below 10, one below 100, then none, which keeps the text
    // short. Negative sizes print as zero.
    const Case cases[] = {
        {-5, "0 B"},           {999, "999 B"},          {1000, "0.98 KB"},         {1536, "1.50 KB"},
        {10240, "10.0 KB"},    {102400, "100 KB"},      {1024000, "0.98 MB"},      {20000000, "19.1 MB"},
        {104857600, "100 MB"}, {1048576000, "0.98 GB"}, {3221225472LL, "3.00 GB"},
    };
    dstring s;
    for (const Case& c : cases) {
        // The same string is reused for each case, so the function has to replace the old text
        // rather than append.
        format_byte_size(s, c.n, "B");
        EXPECT_STREQ(s.c_str(), c.text) << c.n;
    }
}

TEST(TextFormat, PrintingIntoBuffers) {
    char buf[64];
    EXPECT_STREQ(cstr_format_ipv4(buf, 0xC0A80001u), "192.168.0.1");
    // The first number supplies the four leading bytes and the second the last two, high byte
    // first.
    EXPECT_STREQ(cstr_format_mac(buf, 0x0011A2B3u, 0xC4D5), "00:11:A2:B3:C4:D5");
    EXPECT_STREQ(cstr_format_float(buf, 1.5f), "1.500000");
    char* end = cstr_print_int_end(buf, -42);
    // The returned pointer sits on the terminator, so more text can be written from there without
    // measuring the string.
    EXPECT_EQ(end - buf, 3);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(cstr_format_count(buf, "%s=%d", "k", 7), 3);
    EXPECT_STREQ(buf, "k=7");
    EXPECT_EQ(cstr_format_count(nullptr, "x"), -1);
    EXPECT_EQ(char_hex_value('f'), 15);
    // An invalid digit yields 0, just like '0', so input has to be tested with char_is_hex_digit
    // first.
    EXPECT_EQ(char_hex_value('G'), 0);
    EXPECT_TRUE(char_is_hex_digit('B'));
    EXPECT_EQ(char_to_upper('q'), 'Q');
}

TEST(TextUtf8, WalksOneToThreeByteSequences) {
    struct Case {
        const char* text;
        int bytes;
        int length;
        int at0;
        int at1;
    };
    // A byte count of -1 means up to the terminator, and 0 stands for no character at that index.
    // E2 82 AC gives 0x2000 + 0x80 + 0x2C = 0x20AC. Literals are split after an escape because a
    // following 'a' or 'b' would be read as another hex digit. A stray continuation byte is
    // skipped, but a broken sequence ends the walk, so the 'x' after E2 82 is not counted.
    const Case cases[] = {
        {"\xC3\xA9", -1, 1, 0xE9, 0},
        {"a\xE2\x82\xAC"
         "b",
         -1, 3, 'a', 0x20AC},
        {"\xC3", -1, 0, 0, 0},     // lone lead byte at the end
        {"\xC3\xA9", 1, 0, 0, 0},  // sequence runs past the count
        {"\x80"
         "a",
         -1, 1, 'a', 0},  // stray continuation skipped
        {"\xE2\x82"
         "x",
         -1, 0, 0, 0},  // wrong continuation
        {"ab", 0, 0, 0, 0},
        {"", -1, 0, 0, 0},
        {nullptr, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(utf8_length(c.text, c.bytes), c.length);
        EXPECT_EQ(utf8_char_at(c.text, 0, c.bytes), c.at0);
        EXPECT_EQ(utf8_char_at(c.text, 1, c.bytes), c.at1);
    }
    EXPECT_EQ(utf8_char_at("a\xE2\x82\xAC"
                           "b",
                           2, -1),
              'b');
    EXPECT_EQ(utf8_char_at("ab", 5, -1), 0);
}

TEST(TextBase64, KnownVectorsAndStops) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(std::strlen(c.plain));
        char enc[32];
        // The encoder's result counts the terminator: "foob" encodes to 8 characters and returns
        // 9. The decoder's result leaves its terminator out, yet writes one, so its buffer needs a
        // spare byte.
        EXPECT_EQ(base64_encode(enc, c.plain, n), static_cast<int>(std::strlen(c.encoded)) + 1);
        EXPECT_STREQ(enc, c.encoded);
        EXPECT_EQ(base64_encoded_size(n), static_cast<int>(std::strlen(c.encoded)) + 1);
        char dec[32];
        EXPECT_EQ(base64_decode(dec, enc), n);
        EXPECT_EQ(std::string(dec, static_cast<size_t>(n)), c.plain);
        EXPECT_EQ(dec[n], 0);
    }
    char dec[32];
    EXPECT_EQ(base64_decode(dec, "Zm9v\nYmFy"), 3);  // a line break ends the decode
    EXPECT_EQ(base64_decoded_size("Zm9v\nYmFy"), 4);
    // This is an upper bound for sizing a buffer: "Zg==" decodes to one byte but reports 4.
    EXPECT_EQ(base64_decoded_size("Zg=="), 4);
}

// The embedded-image path: encode, wrap the text, decode. The decoded size
// must be exact, or images would grow on every load and save.
TEST(TextBase64, StringRoundTripWithWrappedTextIsExact) {
    std::mt19937 rng(7);
    // 57 bytes encode to exactly 76 characters, one full line; 58 spill onto a second. Together
    // with 1 to 3 bytes, the sizes cover each padding length.
    for (int n : {1, 2, 3, 4, 5, 57, 58, 59, 60, 1000, 4099}) {
        for (const char* eol : {"\n", "\r\n"}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " eol=" << (eol[0] == '\r' ? "CRLF" : "LF"));
            std::vector<unsigned char> bytes(static_cast<size_t>(n));
            for (auto& b : bytes)
                b = static_cast<unsigned char>(rng());
            dstring enc;
            ASSERT_TRUE(string_append_base64(enc, bytes.data(), n));
            EXPECT_EQ(enc.length, base64_encoded_size(n) - 1);

            dstring wrapped;
            // The final piece is shorter than 76 unless the text divides evenly, and it also gets
            // a line break. The string decoder must therefore pass over breaks, where
            // base64_decode stops at the first.
            for (int i = 0; i < enc.length; i += 76) {
                wrapped.append_cstr_n(enc.c_str() + i, 76);
                wrapped.append_cstr(eol);
            }
            void* block = nullptr;
            int size = -1;
            ASSERT_TRUE(string_decode_base64(wrapped, &block, &size));
            // A wrong size has to end the test here, since the memcmp below reads n bytes from the
            // block.
            ASSERT_EQ(size, n);
            EXPECT_EQ(std::memcmp(block, bytes.data(), static_cast<size_t>(n)), 0);
            // The decoded block belongs to the caller and is released with mem_free, as is the one
            // from the pointer-returning form below.
            mem_free(block);

            block = string_decode_base64(wrapped.c_str(), &size);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(size, n);
            mem_free(block);
        }
    }
}

TEST(TextBase64, StringDecodeFailsOnNothingDecodable) {
    dstring s;
    // Starting from a non-null pointer and a non-zero size proves that a failed decode resets both
    // outputs. The pointer is never dereferenced.
    void* block = reinterpret_cast<void*>(1);
    int size = 5;
    for (const char* text : {"", "=", "!!", "Q"}) {  // "Q" is 6 bits: no whole byte
        s.assign_cstr(text);
        EXPECT_FALSE(string_decode_base64(s, &block, &size)) << text;
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0);
    }
    EXPECT_FALSE(string_append_base64(s, nullptr, 3));
}
