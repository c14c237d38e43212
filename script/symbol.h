#pragma once
// Symbols and scopes: everything a script can name.
//
// Scopes form a tree (the engine's root scope holds the built-ins); each scope
// keeps its child scopes and its symbols in name-ordered trees. Neither owns
// what it links: whoever declared a symbol or made a scope deletes it.

#include <cstddef>
#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "script/code.h"
#include "script/value.h"

class SCOPE;
class SYMBOL;
class ScriptEngine;

// Flag bits the engine interprets (the others belong to the owner).
enum SymbolFlags : uint32_t {
    SYMF_FUNCTION = 0x1,
    SYMF_PURE = 0x4,
    SYMF_VOLATILE = 0x8,
    SYMF_READONLY = 0x200,
    SYMF_FIXED_SIZE = 0x400,
};

enum SymbolStorage : int32_t {
    SYMS_FLOATS = 0,  // values is float[capacity]
    SYMS_VALUES = 1,  // values is ScriptValue[capacity]
};

inline constexpr int kScriptNameMax = 67;  // characters of a name

class ScriptEngine;
typedef void (*ScriptHandler)(ScriptEngine* engine, intptr_t* operands, int count);
typedef void (*SymbolChangeProc)(SYMBOL* symbol, int first, int count);
typedef bool (*SymbolGrowProc)(SYMBOL* symbol, int end);
// The owner of symbols that keep fewer slots in memory than their capacity
// (the surface runtime's variables) installs how they grow; see SYMBOL::Hold.
void script_set_grow_hook(SymbolGrowProc grow);
bool script_symbol_grow(SYMBOL* symbol, int end);

// The SymbolRef nodes of compiled code that names one symbol.
class SymbolRefList : public list<SymbolRefList, SymbolRef> {
public:
    SYMBOL* symbol = nullptr;
};

// The symbols of one scope, in byte-wise name order.
class SYMBOL_LIST : public bs_stringlist<SYMBOL_LIST, SYMBOL> {
public:
    SCOPE* scope = nullptr;

    // bs_list::insert on the scope's symbols: false for a name already there
    // when duplicates are not allowed (an allowed duplicate stays out of the
    // tree, right after its namesake).
    bool Insert(SYMBOL* symbol, bool allow_duplicate = false);
    // Takes a symbol out of its scope's tree and list.
    static void Remove(SYMBOL* symbol);
};

// The child scopes of one scope, in byte-wise name order.
class SCOPE_LIST : public bs_stringlist<SCOPE_LIST, SCOPE> {
public:
    SCOPE* scope = nullptr;
    bool Insert(SCOPE* child, bool allow_duplicate = false);
};

// A reference from a value to a scope (the surface runtime's object-reference
// values keep one as their payload). A scope that goes away unlinks them.
class ScopeRefList;
class ScopeRef : public element<ScopeRefList, ScopeRef> {
public:
    SCOPE* Get() const;
};
class ScopeRefList : public list<ScopeRefList, ScopeRef> {
public:
    SCOPE* scope = nullptr;
};

class SCOPE : public bs_cstring<68, SCOPE_LIST, SCOPE> {
public:
    SCOPE_LIST children;
    SYMBOL_LIST symbols;
    ScopeRefList references;
    uintptr_t user = 0;  // free for the owner

    SCOPE();
    explicit SCOPE(const char* name);
    SCOPE(const SCOPE&) = delete;
    SCOPE& operator=(const SCOPE&) = delete;
    // Unlinks its references, its symbols and its children (all live on) and
    // leaves its parent.
    ~SCOPE() override;

    const char* Name() const { return c_str(); }
    SCOPE* Parent() const { return owner ? owner->scope : nullptr; }
    // Adds a child scope (false for a name already there).
    bool AddChild(SCOPE* child) { return children.Insert(child); }
    // Takes this scope out of its parent's children.
    void RemoveFromParent();

    SCOPE* FindScope(const char* path) const;
    SYMBOL* FindSymbol(const char* path, SCOPE** out_scope = nullptr) const;
    // [leading] outer.names.below.the.root<sep>this<sep>name (the last
    // separator only with a name), at most 8191 characters.
    void BuildPath(const char* name, string& out, char separator, char leading) const;
    void BuildPath(const SYMBOL* symbol, string& out, char separator, char leading) const;
};

class SYMBOL : public bs_cstring<68, SYMBOL_LIST, SYMBOL> {
public:
    // What only declaring a symbol or calling it as a function reads comes
    // first. Every load, assignment and run of it reads the fields after it,
    // which then lie together at the record's end: a record that embeds a
    // symbol puts its own most-read fields right behind it. The code comes
    // first among them (a run of it reads on to the flags), then what a
    // load or an assignment reads, from the reference list to the flags and
    // count, which end the record: a frame's output of a variable reads
    // those and the variable's own fields behind them, in one run.
    int32_t arg_count = 0;
    ScriptHandler handler = nullptr;
    const char* prototype = nullptr;
    const char* category = nullptr;
    uint32_t last_word = 0;
    ScriptCode body;
    SymbolRefList references;
    uintptr_t user = 0;  // free for the owner
    SymbolChangeProc on_change = nullptr;
    void* values = nullptr;  // owned by whoever declared the symbol
    uint32_t kind = 0;       // four-character code, free for the owner
    int32_t capacity = 0;
    int32_t storage = SYMS_FLOATS;
    // The slots of each half the owner keeps in memory (0: all of them).
    // Slots past them read as int 0; every write that reaches them passes
    // Hold, which asks the installed grow hook for room first. Beside the
    // values, as every read and write of them reads it.
    int32_t held = 0;
    uint32_t flags = 0;
    int32_t count = 0;

    SYMBOL();
    SYMBOL(const SYMBOL&) = delete;
    SYMBOL& operator=(const SYMBOL&) = delete;
    // Clears every code that names it (they return to state none), clears its
    // own body and leaves its scope.
    ~SYMBOL() override;

    // Symbols are tracked blocks; deleting one that was not made by new only
    // runs its destructor.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

    const char* Name() const { return c_str(); }
    SCOPE* Scope() const { return owner ? owner->scope : nullptr; }
    bool IsFunction() const { return (flags & SYMF_FUNCTION) != 0; }
    float* Floats() const { return storage == SYMS_FLOATS ? static_cast<float*>(values) : nullptr; }
    ScriptValue* Values() const { return storage == SYMS_VALUES ? static_cast<ScriptValue*>(values) : nullptr; }
    // Room to write slots [0, end) (end within the capacity); the values may
    // move. False when the owner cannot make it: write nothing then.
    bool Hold(int end) { return held == 0 || end <= held || script_symbol_grow(this, end); }

    // Reads values ("1, 2.5 'hi' 7") into a ScriptValue-storage symbol;
    // returns where reading stopped, or null.
    const char* SetValuesFromText(const char* text, int* out_count = nullptr, float minimum = -3.4e38f,
                                  float maximum = 3.4e38f, float fallback = 0.0f);
    // Appends the values separated by ","; decimals 0..9 fix the float format.
    void ToText(string& out, int decimals = -1) const;
};

// The text without leading blanks and tabs and without any other tab.
void text_strip_blanks(string& out, const char* text);
// Keeps letters, digits and "_"; a leading digit gets a "_" before it.
void script_make_identifier(string& out, const char* text);
bool script_is_identifier(const char* text);
