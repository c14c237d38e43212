#pragma once
// Tokens of the script language.

#include <cstdint>

#include "foundation/string.h"

enum ScriptTokenKind : int32_t {
    T_NONE = 0,
    T_COMMENT = 1,
    T_KEYWORD = 2,
    T_IDENTIFIER = 3,
    T_FLOATCONSTANT = 4,
    T_INTCONSTANT = 5,
    T_STRING = 6,
    T_PONCTUATION = 7,
    T_ASSIGNMENT = 8,
    T_OR = 9,
    T_AND = 10,
    T_BOR = 11,
    T_XOR = 12,
    T_BAND = 13,
    T_EQUALITY = 14,
    T_RELATIVE = 15,
    T_SHIFT = 16,
    T_ADD = 17,
    T_MUL = 18,
    T_INC = 19,
    T_UNARY = 20,
    T_KIND_COUNT = 21,
};

// Keyword indexes (token value of a T_KEYWORD).
enum ScriptKeyword : int32_t {
    KW_IF = 0,
    KW_ELSE,
    KW_WHILE,
    KW_FOR,
    KW_DO,
    KW_DECL,
    KW_BREAK,
    KW_CONTINUE,
    KW_RETURN,
};

// Punctuation indexes: the characters of ";,(){}[]?:".
enum ScriptPunct : int32_t {
    P_SEMICOLON = 0,
    P_COMMA,
    P_LPAREN,
    P_RPAREN,
    P_LBRACE,
    P_RBRACE,
    P_LBRACKET,
    P_RBRACKET,
    P_QUESTION,
    P_COLON,
};

inline constexpr int kScriptMaxTokens = 4096;

// The names of the token kinds, as compiler messages print them.
const char* script_token_kind_name(int kind);

// True when the whole text is one identifier token and nothing else, as the
// tokenizer reads it: a letter or '_', then letters, digits and '_', at most
// kScriptNameMax characters in all, not a keyword. Anything else (blanks,
// comments, paths, other bytes) is left for the tokenizer to read.
bool script_is_plain_name(const char* text);
// The same check, answering the name's length (0 when the text is not a
// plain name), for a caller that then copies the name.
int32_t script_plain_name_length(const char* text);

struct ScriptToken {
    int32_t kind = T_NONE;
    cstring<256> text;
    // keyword, punctuation, operator: index in its table; int constant: the
    // value; float constant: the float bits.
    int32_t value = 0;
    int32_t offset = 0;
    ScriptToken* previous = nullptr;
    ScriptToken* next = nullptr;
};

// The shared record pool every tokenization rewrites from its first record.
extern ScriptToken script_token_pool[kScriptMaxTokens];
