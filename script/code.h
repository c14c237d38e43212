#pragma once
// ScriptCode: one compiled expression or script.

#include <cstdint>

#include "foundation/list.h"

class SYMBOL;
class ScriptCode;
class SymbolRefList;
struct FastCode;

enum ScriptCodeState : int32_t {
    SCS_NONE = 0,  // never compiled, or cleared
    SCS_ERROR = 1,
    SCS_EMPTY = 2,  // the text produced no code
    SCS_COMPILED = 3,
};

// The four words every load, assign and call instruction carries first: its
// place in the named symbol's reference list and the code that holds it.
// While code is being compiled `owner` holds the SYMBOL itself.
struct SymbolRef : public element<SymbolRefList, SymbolRef> {
    ScriptCode* code = nullptr;
};
static_assert(sizeof(SymbolRef) == 4 * sizeof(intptr_t), "a SymbolRef is four code words");

class ScriptCode {
public:
    int32_t state = SCS_NONE;
    // The word offset just past the last reference LinkSymbolRefs linked
    // into a symbol's list (0: none): a linked reference lies in these
    // words exactly when its address falls in [code, code + ref_end), and
    // then it is one of this code's own.
    int32_t ref_end = 0;
    intptr_t* code = nullptr;  // owned tracked block of instruction words
    int32_t constant = 0;
    int32_t active_calls = 0;
    SYMBOL* owner = nullptr;
    int32_t arg_count = 0;  // prototype arguments the code was compiled with
    // The words are shared (code that names no symbol is never written):
    // they follow a count of their users, and the last one frees them.
    int32_t shared = 0;
    // The same code pre-decoded for the machine's fast path (fused common
    // sequences); owned, built with the code, null when not built. The words
    // above stay the reference: the fast form falls back to them.
    FastCode* fast = nullptr;

    ScriptCode() = default;
    ScriptCode(const ScriptCode&) = delete;
    ScriptCode& operator=(const ScriptCode&) = delete;
    ~ScriptCode() { Clear(); }

    // Unlinks every symbol reference, frees the code, state none.
    void Clear();
    bool IsOk() const { return state != SCS_ERROR; }
    bool IsConstant() const { return constant != 0; }
    bool HasSymbolRefs() const;
    // Replaces the SYMBOL in the first word of every load, assign and call by
    // a reference linked into that symbol's list.
    void LinkSymbolRefs();
    // The reference, linked into some symbol's list, lies in these words:
    // told by its address alone, without reading it.
    bool HoldsRef(const SymbolRef* r) const {
        const intptr_t* at = reinterpret_cast<const intptr_t*>(r);
        return code && at >= code && at < code + ref_end;
    }
    // Number of instruction words, the final 0 included (0 without code).
    int32_t WordCount() const;
};
static_assert(sizeof(void*) != 8 || sizeof(ScriptCode) == 48, "ScriptCode keeps its size (a SYMBOL holds one)");

// Words that several codes share: a tracked block of the users' count and
// then the words. Null when the block cannot be made.
intptr_t* script_share_words(const intptr_t* words, size_t count);
// One more user of shared words.
inline intptr_t* script_reuse_words(intptr_t* words) {
    words[-1]++;
    return words;
}
// One user fewer; the last frees them.
void script_release_words(intptr_t* words);
