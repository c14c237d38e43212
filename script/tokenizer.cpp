/*
 * Cuts script text into a doubly linked list of token records, and tells whether a text is one
 * lone name. ScriptEngine::Tokenize skips blanks, takes the next record of the shared pool, links
 * it and hands it to TokenizerState, whose readers try in turn to recognise the text at the
 * position. The reader that does so fills the record and moves the position on; one that fails
 * leaves its message in the engine and ends the scan. Since the pool is reused, a list holds good
 * only until the next Tokenize call, and two scans must not overlap.
 */
#include <cstring>

#include "script/engine.h"

ScriptToken script_token_pool[kScriptMaxTokens];

namespace {

// Indexed by ScriptTokenKind, so the order must follow the enum. A name left out at the end still
// compiles and gives a null entry.
const char* const kKindNames[T_KIND_COUNT] = {
    "T_NONE",        "T_COMMENT",    "T_KEYWORD", "T_IDENTIFIER", "T_FLOATCONSTANT", "T_INTCONSTANT", "T_STRING",
    "T_PONCTUATION", "T_ASSIGNMENT", "T_OR",      "T_AND",        "T_BOR",           "T_XOR",         "T_BAND",
    "T_EQUALITY",    "T_RELATIVE",   "T_SHIFT",   "T_ADD",        "T_MUL",           "T_INC",         "T_UNARY",
};

// The index found here becomes the token's value, so the order must follow ScriptKeyword: "while"
// is entry 2, which is KW_WHILE.
const char* const kKeywords[] = {"if", "else", "while", "for", "do", "decl", "break", "continue", "return"};
// The same rule with ScriptPunct: '{' stands at 4, which is P_LBRACE.
const char kPunctuation[] = ";,(){}[]?:";

// One token kind with its spellings. The index of the matching spelling becomes the token's value,
// so reordering a list changes the values that users of the tokens see.
struct OperatorTable {
    int32_t kind;
    const char* const* ops;
    // Written by hand in kOperators: raise it together with the list, or the added spelling is not
    // tried.
    int count;
};

const char* const kEquality[] = {"==", "!="};
const char* const kAssignment[] = {"=", "*=", "/=", "%=", "+=", "-=", "<<=", ">>=", "&=", "^=", "|="};
const char* const kOr[] = {"||"};
const char* const kAnd[] = {"&&"};
const char* const kShift[] = {"<<", ">>"};
// The longer spellings come first; with "<" ahead of it, "<=" would be read as "<" and then "=".
const char* const kRelative[] = {"<=", ">=", "<", ">"};
const char* const kIncrement[] = {"++", "--"};
const char* const kAdditive[] = {"+", "-"};
// A lone '^' belongs here, so it is read as T_MUL with value 3; none of the tables gives T_XOR.
const char* const kMultiplicative[] = {"*", "/", "%", "^"};
const char* const kNot[] = {"!"};
const char* const kBor[] = {"|"};
const char* const kBand[] = {"&"};

// Tried in this order; the first match wins.
const OperatorTable kOperators[] = {
    {T_EQUALITY, kEquality, 2},
    {T_ASSIGNMENT, kAssignment, 11},
    {T_OR, kOr, 1},
    {T_AND, kAnd, 1},
    {T_SHIFT, kShift, 2},
    {T_RELATIVE, kRelative, 4},
    {T_INC, kIncrement, 2},
    {T_ADD, kAdditive, 2},
    {T_MUL, kMultiplicative, 4},
    {T_UNARY, kNot, 1},
    {T_BOR, kBor, 1},
    {T_BAND, kBand, 1},
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The -1 also answers the closing NUL, which is what ends the digit loop in Hexadecimal().
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
bool is_skipped(char c) {
    // Through signed char, bytes from 128 up are negative on every platform and count as blanks
    // between tokens. 0 is not skipped, because it ends the text.
    signed char s = static_cast<signed char>(c);
    return (s >= 1 && s <= 10) || s == 13 || s == ' ' || s < 0;
}

}  // namespace

const char* script_token_kind_name(int kind) { return kind >= 0 && kind < T_KIND_COUNT ? kKindNames[kind] : "T_NONE"; }

int32_t script_plain_name_length(const char* text) {
    if (!text || !(is_letter(*text) || *text == '_'))
        return 0;
    int32_t n = 1;
    for (; text[n]; n++) {
        // Reached only when a character follows the first kScriptNameMax ones, so a name of
        // exactly that length passes, as it does in TokenizerState::Name().
        if (n == kScriptNameMax)
            return 0;
        const char c = text[n];
        if (!is_letter(c) && !is_digit(c) && c != '_')
            return 0;
    }
    // Every variable of every control passes here: compare the whole text
    // only with the keywords that begin as it does.
    for (const char* keyword : kKeywords)
        if (keyword[0] == text[0] && std::strcmp(text, keyword) == 0)
            return 0;
    return n;
}

bool script_is_plain_name(const char* text) { return script_plain_name_length(text) > 0; }

// One scan of a text: the position, the token being read, and one reader
// per kind of token. A reader that does not recognise the text at the
// position answers kNone and leaves everything as it was; one that fails
// has written the engine's error text (and position, where there is one).
struct TokenizerState {
    enum ReadResult { kNone, kRead, kFailed };

    ScriptEngine& e;
    const char* text;
    // Start of the unread text. A reader moves it only when it succeeds, so after a failure it
    // still points at the start of the token.
    const char* p;
    // The record being filled; Tokenize sets it before each call of Token().
    ScriptToken* t = nullptr;

    int32_t Offset(const char* at) const { return int32_t(at - text); }

    // Tried before the operators, otherwise "//" would come out as two "/" tokens.
    ReadResult Comment() {
        if (p[0] != '/' || (p[1] != '*' && p[1] != '/'))
            return kNone;
        if (p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if (!end) {
                e.SetError("Expected '*/'");
                return kFailed;
            }
            p = end + 2;
        } else {
            // The newline belongs to the comment.
            while (*p && *p != '\n')
                p++;
            if (*p)
                p++;
        }
        t->kind = T_COMMENT;
        return kRead;
    }

    ReadResult Operator() {
        // Table order stands in for a longest match: "==" is tried before "=", "<<=" before "<<",
        // "<<" before "<", "++" before "+". For "a<<=2" the assignment table answers with value 6
        // before the shift table is reached.
        for (const OperatorTable& table : kOperators) {
            for (int i = 0; i < table.count; i++) {
                const size_t len = std::strlen(table.ops[i]);
                if (std::strncmp(p, table.ops[i], len) != 0)
                    continue;
                t->kind = table.kind;
                t->value = i;
                t->text.assign_cstr(table.ops[i]);
                p += len;
                return kRead;
            }
        }
        return kNone;
    }

    // A text in single quotes; a backslash makes the next character literal.
    ReadResult String() {
        if (*p != '\'')
            return kNone;
        const char* q = p + 1;
        char buf[256];
        int n = 0;
        for (;;) {
            char ch = *q;
            if (ch == '\'')
                break;
            // The closing quote is looked at before this test, so 255 characters are accepted and
            // one more fails. That keeps the last byte of buf for the NUL.
            if (ch == 0 || n == 255) {
                // A NUL (the text ended) prints as nothing.
                if (ch)
                    e.SetError("Error: Unexpected character %c", ch);
                else
                    e.SetError("Error: Unexpected character ");
                e.error_pos = Offset(q) + (ch ? 1 : 0);
                return kFailed;
            }
            // The next character is taken as it stands: \' gives a quote, and \n gives the letter
            // n, not a newline.
            if (ch == '\\') {
                q++;
                ch = *q;
                if (ch == 0) {
                    e.SetError("Error: Unexpected character ");
                    e.error_pos = Offset(q);
                    return kFailed;
                }
            }
            buf[n++] = ch;
            q++;
        }
        buf[n] = 0;
        t->kind = T_STRING;
        t->text.assign_cstr(buf);
        p = q + 1;
        return kRead;
    }

    // A name (dots included: a path) or a keyword.
    ReadResult Name() {
        if (!is_letter(*p) && *p != '_')
            return kNone;
        const char* q = p;
        int n = 0;
        // Dots count toward kScriptNameMax, so the limit is for the whole path, not for each of
        // its parts.
        while (n < kScriptNameMax && (is_letter(*q) || is_digit(*q) || *q == '_' || *q == '.')) {
            q++;
            n++;
        }
        if (n == kScriptNameMax && (is_letter(*q) || is_digit(*q) || *q == '_')) {
            cstring<68> name;
            name.assign_cstr_n(p, n);
            e.SetError("Error: Name '%s' is too long, %d characters maximum", name.c_str(), kScriptNameMax);
            e.error_pos = Offset(q) + 1;
            return kFailed;
        }
        if (*q == 0 && q[-1] == '.') {
            e.SetError("Error: Name cannot be ended by '.'");
            e.error_pos = Offset(q);
            return kFailed;
        }
        t->text.assign_cstr_n(p, n);
        t->kind = T_IDENTIFIER;
        // The whole name is compared, so "iffy" and "if.x" stay identifiers.
        for (int k = 0; k < int(sizeof kKeywords / sizeof kKeywords[0]); k++) {
            if (std::strcmp(t->text.c_str(), kKeywords[k]) == 0) {
                t->kind = T_KEYWORD;
                t->value = k;
                break;
            }
        }
        p = q;
        return kRead;
    }

    ReadResult Number() {
        if (!is_digit(*p) && *p != '.')
            return kNone;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            return Hexadecimal();
        // No sign is read here: "-5" gives a T_ADD token and then the constant 5.
        const char* q = p;
        uint32_t whole = 0;
        bool digits_before = false;
        while (is_digit(*q)) {
            // Unsigned, so that too many digits wrap instead of overflowing: 4294967295 is stored
            // as -1.
            whole = whole * 10u + uint32_t(*q - '0');
            q++;
            digits_before = true;
        }
        bool is_float = false;
        float f = 0.0f;
        if (*q == '.') {
            // A dot needs a digit on at least one side: ".5" and "5." are floats, "." alone fails.
            if (!digits_before && !is_digit(q[1])) {
                e.SetError("Error: Unexpected character '.'");
                e.error_pos = t->offset;
                return kFailed;
            }
            is_float = true;
            q++;
            f = float(whole);
            // The weight of the next decimal: "2.25" adds 2 * 0.1 and then 5 * 0.01 to 2, in
            // single precision.
            float m = 0.1f;
            while (is_digit(*q)) {
                f += float(*q - '0') * m;
                m *= 0.1f;
                q++;
            }
        }
        // The suffix is enough to make a float: "3f" is 3.0.
        if (*q == 'f') {
            if (!is_float)
                f = float(whole);
            is_float = true;
            q++;
        }
        if (is_float) {
            t->kind = T_FLOATCONSTANT;
            t->value = int32_t(script_float_to_bits(f));
            // The text is the value printed again, not the source: "1.5f" becomes "1.500000", as
            // 0x10 becomes "16" in Hexadecimal().
            t->text.format("%f", double(f));
        } else {
            t->kind = T_INTCONSTANT;
            t->value = int32_t(whole);
            t->text.format("%d", t->value);
        }
        p = q;
        return kRead;
    }

    // "0x" or "0X" and its digits, accumulated in 32 bits.
    ReadResult Hexadecimal() {
        if (hex_digit(p[2]) < 0) {
            e.SetError("Error: Expected hexadecimal number");
            e.error_pos = t->offset;
            return kFailed;
        }
        const char* q = p + 2;
        uint32_t v = 0;
        // Bits shifted above the 32nd are lost: 0xFFFFFFFF gives -1, and 0x123456789 keeps
        // 0x23456789.
        while (hex_digit(*q) >= 0)
            v = (v << 4) | uint32_t(hex_digit(*q++));
        t->kind = T_INTCONSTANT;
        t->value = int32_t(v);
        t->text.format("%d", t->value);
        p = q;
        return kRead;
    }

    ReadResult Punctuation() {
        // strchr also finds the NUL that closes the table, so a 0 must not be looked up.
        const char* pc = *p ? std::strchr(kPunctuation, *p) : nullptr;
        if (!pc)
            return kNone;
        t->kind = T_PONCTUATION;
        t->value = int32_t(pc - kPunctuation);
        t->text.assign_cstr_n(p, 1);
        p++;
        return kRead;
    }

    // The readers in the order they are tried.
    ReadResult Token() {
        using Reader = ReadResult (TokenizerState::*)();
        static constexpr Reader kReaders[] = {&TokenizerState::Comment, &TokenizerState::Operator,
                                              &TokenizerState::String,  &TokenizerState::Name,
                                              &TokenizerState::Number,  &TokenizerState::Punctuation};
        // The first answer other than kNone decides, so no later reader runs after an error.
        for (Reader r : kReaders)
            if (const ReadResult res = (this->*r)(); res != kNone)
                return res;
        e.SetError("Error: Unexpected character '%c'", *p);
        return kFailed;
    }
};

// A null or blank text is no error: the answer is true and *first stays null. When a reader fails,
// the list already ends in the record it was working on, so count on a complete list only after
// true.
bool ScriptEngine::Tokenize(const char* text, ScriptToken** first) {
    if (first)
        *first = nullptr;
    if (!text)
        return true;
    TokenizerState s{*this, text, text};
    int made = 0;
    ScriptToken* prev = nullptr;
    for (;;) {
        while (is_skipped(*s.p))
            s.p++;
        if (!*s.p)
            return true;
        // Tested once the blanks are skipped, so a text of exactly kScriptMaxTokens tokens passes
        // even with blanks behind them.
        if (made >= kScriptMaxTokens) {
            SetError("Script has more than %d tokens", kScriptMaxTokens);
            return false;
        }
        ScriptToken* t = &script_token_pool[made++];
        t->previous = prev;
        t->next = nullptr;
        if (prev)
            prev->next = t;
        else if (first)
            *first = t;
        prev = t;
        // Set before the readers run, because some of them report it as the error position.
        t->offset = s.Offset(s.p);
        // The record may still hold a token of an earlier scan, and Name() writes the value only
        // for a keyword.
        t->value = 0;
        s.t = t;
        if (s.Token() == TokenizerState::kFailed)
            return false;
    }
}
