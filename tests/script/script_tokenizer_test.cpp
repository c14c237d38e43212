// Texts to tokens: kinds, table indexes, texts and error messages.

#include <gtest/gtest.h>

#include <string>

#include "script/engine.h"

namespace {

// "kind:text" for names, strings and numbers, "kind/index" for keywords,
// punctuation and operators, "1" for a comment.
std::string describe_tokens(const ScriptToken* t) {
    std::string out;
    // A null list skips the loop and gives an empty string, which is what the row with empty text
    // expects.
    for (; t; t = t->next) {
        if (!out.empty())
            out += " ";
        switch (t->kind) {
            case T_COMMENT: out += "1"; break;
            case T_IDENTIFIER:
            case T_STRING:
            case T_INTCONSTANT:
            // A number's text is its value printed back, not its spelling in the source: 0x10
            // shows as 5:16 and 7f as 4:7.000000.
            case T_FLOATCONSTANT: out += std::to_string(t->kind) + ":" + t->text.c_str(); break;
            default: out += std::to_string(t->kind) + "/" + std::to_string(t->value); break;
        }
    }
    return out;
}

// An error_pos of -2 is the value the loop stores before each call, so such a row expects a
// message but no reported position. An empty want with non-empty text makes the loop count tokens
// instead of comparing them.
struct TokenRow {
    std::string text;
    std::string want;  // tokens, or the error message
    int error_pos;     // -1: success expected; else the error position
};

std::string repeat(const char* s, int n) {
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

TEST(ScriptTokenizer, Table) {
    // 67 characters is the longest name accepted; one more n fails at 68, just past the name.
    // Strings hold up to 255 characters: with the opening quote at 0 and the text at 1 to 255, an
    // extra x sits at 256 and the error is given at 257.
    const std::string name67 = repeat("n", 67);
    const std::string str255 = repeat("s", 255);
    // Operators match the longest spelling first, so <<= is one token. Integers wrap at 32 bits:
    // 4294967297 is 2^32 + 1 and reads as 1, and 0xFFFFFFFF reads as -1. There is no exponent
    // form, so 1e5 splits into 1 and the name e5.
    const TokenRow rows[] = {
        {"a+=b--", "3:a 8/4 3:b 19/1", -1},
        {"x==-1", "3:x 14/0 17/1 5:1", -1},
        {"2^3", "5:2 18/3 5:3", -1},
        {"!a != b", "20/0 3:a 14/1 3:b", -1},
        {"a<<=1>>=2<=3>=4<5>6<<7>>8", "3:a 8/6 5:1 8/7 5:2 15/0 5:3 15/1 5:4 15/2 5:5 15/3 5:6 16/0 5:7 16/1 5:8", -1},
        {"|| && | & *= /= %= -= ^= |= &= = ++ % / *",
         "9/0 10/0 11/0 13/0 8/1 8/2 8/3 8/5 8/9 8/10 8/8 8/0 19/0 18/2 18/1 18/0", -1},
        {"if else while for do decl break continue return iff", "2/0 2/1 2/2 2/3 2/4 2/5 2/6 2/7 2/8 3:iff", -1},
        {";,(){}[]?:", "7/0 7/1 7/2 7/3 7/4 7/5 7/6 7/7 7/8 7/9", -1},
        {"0x10 0X1f 0xFFFFFFFF", "5:16 5:31 5:-1", -1},
        {"1.5f 1.5 7f 07 3. .5", "4:1.500000 4:1.500000 4:7.000000 5:7 4:3.000000 4:0.500000", -1},
        {"4294967297 1e5", "5:1 5:1 3:e5", -1},
        {"'it\\'s' 'a\\\\b' 'a\\nb' ''", "6:it's 6:a\\b 6:anb 6:", -1},
        {"obj. x a.b.c _9", "3:obj. 3:x 3:a.b.c 3:_9", -1},
        {"/* c */ x // d", "1 3:x 1", -1},
        {"x // d\ny", "3:x 1 3:y", -1},
        {"\t\x01\xc8\r x", "3:x", -1},
        {"", "", -1},
        {"  /**/ ", "1", -1},
        {"'" + str255 + "'", "6:" + str255, -1},
        {name67, "3:" + name67, -1},
        // failures
        {"a 0xg", "Error: Expected hexadecimal number", 2},
        {"x /* open", "Expected '*/'", -2},
        {"a obj.", "Error: Name cannot be ended by '.'", 6},
        {"a ~", "Error: Unexpected character '~'", -2},
        {"#", "Error: Unexpected character '#'", -2},
        {"$", "Error: Unexpected character '$'", -2},
        {"@", "Error: Unexpected character '@'", -2},
        {"a . b", "Error: Unexpected character '.'", 2},
        {"'abc", "Error: Unexpected character ", 4},
        {"'" + str255 + "x'", "Error: Unexpected character x", 257},
        {name67 + "n", "Error: Name '" + name67 + "' is too long, 67 characters maximum", 68},
        {repeat("x ", 4096), std::string(), -1},
        {repeat("x ", 4097), "Script has more than 4096 tokens", -2},
    };
    // One engine serves all rows, so a row that succeeds after failing ones also checks that
    // errors do not linger.
    ScriptEngine e;
    for (const TokenRow& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 60));
        e.error_text.clear();
        // Without this reset a position left by an earlier row could pass for the result of this
        // one.
        e.error_pos = -2;
        ScriptToken* first = nullptr;
        bool ok = e.Tokenize(row.text.c_str(), &first);
        if (row.error_pos == -1) {
            ASSERT_TRUE(ok) << e.error_text.c_str();
            // Just the row of 4096 names gets here, the largest script allowed; the row with empty
            // text is compared as usual.
            if (row.want.empty() && !row.text.empty()) {
                int n = 0;
                for (ScriptToken* t = first; t; t = t->next)
                    n++;
                EXPECT_EQ(n, 4096);
            } else {
                EXPECT_EQ(describe_tokens(first), row.want);
            }
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::string(e.error_text.c_str()), row.want);
            EXPECT_EQ(e.error_pos, row.error_pos);  // -2: left unchanged
        }
    }
}

TEST(ScriptTokenizer, OffsetsAndLinks) {
    ScriptEngine e;
    ScriptToken* first = nullptr;
    ASSERT_TRUE(e.Tokenize("ab  +\n'c'", &first));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->offset, 0);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(first->next->offset, 4);
    EXPECT_EQ(first->next->previous, first);
    // A string's offset is that of its opening quote: ab is at 0, + at 4, the line break at 5 and
    // the quote at 6.
    EXPECT_EQ(first->next->next->offset, 6);
    EXPECT_EQ(first->next->next->next, nullptr);
    EXPECT_STREQ(script_token_kind_name(T_PONCTUATION), "T_PONCTUATION");
    // A kind outside the table gets a fallback name.
    EXPECT_STREQ(script_token_kind_name(99), "T_NONE");
}

}  // namespace
