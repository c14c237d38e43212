#pragma once
// KeptCode: one compilation kept apart from every symbol, so that the same
// text compiled in another scope can be copied from it instead.
//
// A compilation is a function of its text, the prototype's arguments and what
// each name it looked up answered: which symbol, and of that symbol only its
// engine flags, argument count and handler (a pure built-in is folded by its
// handler alone). Kept code therefore holds, besides its words, every name
// the compilation looked up with those answers. A copy looks each name up
// again from its own scope and goes ahead only when every answer matches;
// each symbol reference of the words then names what its own lookup found,
// exactly as a compilation there would have written it. The pre-decoded fast
// form of the words does not depend on the symbols and is shared.

#include <cstdint>
#include <string>
#include <vector>

#include "script/code.h"
#include "script/symbol.h"

struct FastCode;

class KeptCode {
public:
    // Distinct names one kept compilation may have looked up.
    static constexpr int kMaxNames = 16;

    KeptCode() = default;
    KeptCode(const KeptCode&) = delete;
    KeptCode& operator=(const KeptCode&) = delete;
    ~KeptCode() { Clear(); }

    bool Ready() const { return !words.empty(); }
    bool Script() const { return script; }
    const char* Text() const { return text.c_str(); }
    void Clear();

private:
    friend class ScriptEngine;
    friend struct ScriptCompiler;

    // One name looked up and what it answered (the symbol itself only while
    // the compilation is kept: it may go away afterwards).
    struct Name {
        int32_t offset = 0;  // in the text
        int32_t length = 0;
        const SYMBOL* symbol = nullptr;
        bool found = false;
        int32_t first = 0;   // the first name that answered the same symbol
        uint32_t flags = 0;  // the engine's bits (kKeptFlags)
        int32_t arg_count = 0;
        ScriptHandler handler = nullptr;
    };
    // Token offsets and kinds, in order, for a script's token callback.
    struct Token {
        int32_t offset;
        int32_t kind;
    };

    std::string text;
    bool script = false;
    std::vector<intptr_t> words;  // every SymbolRef's first word: its name's index
    std::vector<int32_t> refs;    // where the SymbolRefs begin
    // Without SymbolRefs the words are never written: every copy shares
    // them (script_share_words).
    intptr_t* shared = nullptr;
    int32_t constant = 0;
    // The prototype's arguments the words were compiled with; they matter
    // unless the code is one constant.
    int32_t proto_count = 0;
    std::string proto_names;  // "a,b"
    bool marks_volatile = false;
    Name names[kMaxNames];
    int32_t name_count = 0;
    bool overflow = false;  // more names than kept, or the owner looked up
    std::vector<Token> tokens;
    FastCode* fast = nullptr;
};

// The symbol flags a compilation reads.
inline constexpr uint32_t kKeptFlags = SYMF_FUNCTION | SYMF_PURE | SYMF_VOLATILE | SYMF_READONLY;
