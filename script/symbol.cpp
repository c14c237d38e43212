/*
 * Implements the name tables scripts resolve against, from low-level text parsing up to the
 * engine's calls that declare symbols. Lookups take a dotted or slashed path, search the first
 * component from a scope outward, then walk down only. Declaration gives a symbol its name, then
 * links it into a scope, and a name clash leaves its message in the engine's error_text. Scopes
 * and symbols are linked, not owned, so their destructors untangle both directions: a dying scope
 * releases its members, and a dying symbol clears the code that still names it.
 */
#include "script/symbol.h"

#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "script/engine.h"

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Newlines are not blanks here, so a value list read by SetValuesFromText stops at the end of its
// line.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        p++;
    return p;
}

// One path component ending at '.', '/' or the end, cut at 67 characters.
// Returns the position after the component (at its delimiter).
const char* read_component(const char* p, cstring<68>& out) {
    out.clear();
    const char* start = p;
    while (*p && *p != '.' && *p != '/')
        p++;
    out.assign_cstr_n(start, int32_t(p - start));
    return p;
}

// Reads an int, or a float when a '.' appears; clamps to [lo, hi]. Returns
// the position after the value, one closing double quote and blanks.
const char* parse_number(const char* p, int32_t* iv, float* fv, bool* is_float, float lo, float hi, float def) {
    *is_float = false;
    if (*p == '"')
        p++;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        p++;
    }
    bool digits = false;
    uint32_t acc = 0;
    while (is_digit(*p)) {
        // Unsigned arithmetic, so the sum can pass 2147483647 without undefined behaviour; the
        // sign is applied afterwards.
        acc = acc * 10u + uint32_t(*p - '0');
        digits = true;
        p++;
    }
    float f = 0.0f;
    if (*p == '.') {
        *is_float = true;
        // The integer part read so far becomes the start of the float. "12.25" goes 12, then 12 +
        // 2 * 0.1, then 12.2 + 5 * 0.01.
        f = float(acc);
        p++;
        float m = 0.1f;
        while (is_digit(*p)) {
            f += float(*p - '0') * m;
            m *= 0.1f;
            digits = true;
            p++;
        }
    }
    // Without a digit on either side of the point the fallback is used, still subject to the clamp
    // below. In 1,"",2 the quoted empty item therefore holds its place with the fallback.
    if (!digits) {
        *is_float = true;
        f = def;
    }
    if (*is_float) {
        if (neg)
            f = -f;
        if (f < lo)
            f = lo;
        if (f > hi)
            f = hi;
        *fv = f;
    } else {
        // Negating before the conversion lets the lowest int through: 2147483648 does not fit a
        // positive int32_t, but 0u - 2147483648 converts to -2147483648.
        int32_t v = int32_t(neg ? 0u - acc : acc);
        if (float(v) < lo)
            v = script_float_to_int(lo);
        else if (float(v) > hi)
            v = script_float_to_int(hi);
        *iv = v;
    }
    if (*p == '"')
        p++;
    return skip_blanks(p);
}

// A token quoted with ' or ", or running to one of the delimiters; at most
// cap - 1 characters are kept. Returns the position after it and its blanks.
const char* parse_token(const char* p, char* buf, int cap, const char* delims) {
    int n = 0;
    // Characters past the capacity are dropped while the caller's position still advances, so an
    // overlong token is consumed whole and its tail is not read as the next value.
    auto put = [&](char c) {
        if (n < cap - 1)
            buf[n++] = c;
    };
    if (*p == '\'' || *p == '"') {
        // Only the same quote character closes the token, so the other kind may appear inside it.
        // An unclosed token runs to the end of the text.
        char q = *p++;
        while (*p && *p != q)
            put(*p++);
        if (*p == q)
            p++;
    } else {
        while (*p && !std::strchr(delims, *p))
            put(*p++);
    }
    buf[n] = 0;
    return skip_blanks(p);
}

}  // namespace

// --- containers ------------------------------------------------------------

bool SYMBOL_LIST::Insert(SYMBOL* symbol, bool allow_duplicate) {
    return symbol && insert(symbol, allow_duplicate) != 0;
}

void SYMBOL_LIST::Remove(SYMBOL* symbol) {
    if (symbol)
        symbol->detach();
}

bool SCOPE_LIST::Insert(SCOPE* child, bool allow_duplicate) { return child && insert(child, allow_duplicate) != 0; }

// The owner is the list this reference is linked in, so a reference in no list answers null.
SCOPE* ScopeRef::Get() const { return owner ? owner->scope : nullptr; }

// --- SCOPE -----------------------------------------------------------------

SCOPE::SCOPE() {
    // The lists carry a pointer back to their scope; Parent, Scope and ScopeRef::Get go from an
    // element to its list and from there to the scope.
    children.scope = this;
    symbols.scope = this;
    references.scope = this;
}

SCOPE::SCOPE(const char* name) : SCOPE() { assign_cstr(name); }

SCOPE::~SCOPE() {
    // The three lists are members of this scope and die with it, so everything still linked has to
    // leave first; otherwise its owner pointer would lead into a destroyed list.
    list_unlink_all(references);
    symbols.bs_list::clear();
    children.bs_list::clear();
    detach();
}

void SCOPE::RemoveFromParent() { detach(); }

// The nearest scope, going outward from this one, that has a child named by the first component
// decides the match. If the rest of the path is missing below that child the answer is null; a
// namesake further out is not tried.
SCOPE* SCOPE::FindScope(const char* path) const {
    if (!path || !*path)
        return nullptr;
    cstring<68> comp;
    const char* p = read_component(path, comp);
    SCOPE* cur = nullptr;
    for (const SCOPE* s = this; s && !cur; s = s->Parent())
        cur = s->children.find(comp);
    while (cur && *p) {
        p = read_component(p + 1, comp);
        cur = cur->children.find(comp);
    }
    return cur;
}

// Returns the symbol, or null. A null result also reports through out_scope when the path is empty
// (this scope) or its last component names a scope (the scope that holds it, not the named one).
// In the other cases *out_scope is left untouched, so a caller that reads it should set it
// beforehand.
SYMBOL* SCOPE::FindSymbol(const char* path, SCOPE** out_scope) const {
    if (!path || !*path) {
        if (out_scope)
            *out_scope = const_cast<SCOPE*>(this);
        return nullptr;
    }
    cstring<68> comp;
    const char* p = read_component(path, comp);
    bool last = *p == 0;
    const SCOPE* cur = nullptr;
    // The first component is searched here and then outward.
    for (const SCOPE* s = this; s; s = s->Parent()) {
        // A symbol counts only as the last component. At the same level it wins over a child scope
        // of the same name; for an earlier component it is ignored and the child scope is
        // followed.
        SYMBOL* sym = s->symbols.find(comp);
        if (sym && last)
            return sym;
        // The first child scope found ends the outward search, so it hides symbols and scopes of
        // that name further out.
        if (SCOPE* child = s->children.find(comp)) {
            if (last) {
                if (out_scope)
                    *out_scope = const_cast<SCOPE*>(s);
                return nullptr;
            }
            cur = child;
            break;
        }
    }
    // Later components only go down.
    while (cur) {
        // The previous component was not the last, so p stands on a delimiter and p + 1 is still
        // inside the text.
        p = read_component(p + 1, comp);
        last = *p == 0;
        SYMBOL* sym = cur->symbols.find(comp);
        if (sym && last)
            return sym;
        SCOPE* child = cur->children.find(comp);
        if (!child)
            return nullptr;
        if (last) {
            if (out_scope)
                *out_scope = const_cast<SCOPE*>(cur);
            return nullptr;
        }
        cur = child;
    }
    return nullptr;
}

void SCOPE::BuildPath(const char* name, string& out, char separator, char leading) const {
    constexpr int kMax = 8191;
    // The path is assembled here and assigned to out only at the end, so name may point into out's
    // own text. One byte beyond kMax is kept for the terminator.
    char buf[kMax + 1];
    int n = 0;
    auto put = [&](const char* s) {
        while (*s && n < kMax)
            buf[n++] = *s++;
    };
    auto put_char = [&](char c) {
        if (n < kMax)
            buf[n++] = c;
    };
    if (leading)
        put_char(leading);
    // Scopes below the root, outermost first.
    const SCOPE* chain[256];
    int depth = 0;
    // A scope without a parent is not written, so the root's name never appears. For root > ui >
    // panel, name x, separator '.' and leading '/', the result is "/ui.panel.x".
    for (const SCOPE* s = this; s && s->Parent(); s = s->Parent()) {
        if (depth == 256)
            break;
        chain[depth++] = s;
    }
    for (int i = depth - 1; i >= 0; i--) {
        put(chain[i]->Name());
        put_char(separator);
    }
    if (name && *name) {
        put(name);
    } else if (depth > 0 && n > 0 && buf[n - 1] == separator) {
        // Without a name the trailing separator goes: "/ui.panel." becomes "/ui.panel". The depth
        // test protects a leading character equal to the separator, so the root itself still gives
        // "/".
        n--;
    }
    buf[n] = 0;
    out.assign_cstr(buf);
}

void SCOPE::BuildPath(const SYMBOL* symbol, string& out, char separator, char leading) const {
    BuildPath(symbol ? symbol->Name() : nullptr, out, separator, leading);
}

// --- SYMBOL ----------------------------------------------------------------

SYMBOL::SYMBOL() {
    references.symbol = this;
    body.owner = this;
}

SYMBOL::~SYMBOL() {
    // Clearing a code block can unlink several references at once, so the loop restarts from the
    // head each time instead of keeping a next pointer. A reference still at the head afterwards
    // is unlinked by hand, which guarantees progress.
    while (SymbolRef* r = references.first) {
        if (r->code)
            r->code->Clear();
        if (references.first == r)
            r->unlink();
    }
    body.Clear();
    list_unlink_all(references);
    detach();
}

namespace {
// One hook serves every symbol. While none is installed, growing fails, and so does Hold for any
// slot past a nonzero held.
SymbolGrowProc g_grow = nullptr;
}

void script_set_grow_hook(SymbolGrowProc grow) { g_grow = grow; }

bool script_symbol_grow(SYMBOL* symbol, int end) { return g_grow && g_grow(symbol, end); }

// Being noexcept, it may return null, and the new expression then yields null without running the
// constructor. That is why the declaring methods test the result of new.
void* SYMBOL::operator new(size_t size) noexcept { return mem_alloc_untagged(size); }

void SYMBOL::operator delete(void* p) { mem_free_untagged(p); }

// Returns null for a null text or a symbol without ScriptValue storage. The symbol's own count is
// not changed and on_change is not called; the caller learns the number of values from out_count.
const char* SYMBOL::SetValuesFromText(const char* text, int* out_count, float minimum, float maximum, float fallback) {
    if (out_count)
        *out_count = 0;
    ScriptValue* vals = Values();
    if (!text || !vals)
        return nullptr;
    const char* p = text;
    if (*p == '"')
        p++;
    int n = 0;
    while (n < capacity && *p) {
        // Room is asked for one slot at a time, before the write. Growing may move the array, so
        // the pointer is fetched again right after.
        if (!Hold(n + 1))
            break;
        vals = Values();
        const char* start = p;
        if (*p == '\'') {
            char buf[256];
            p = parse_token(p, buf, sizeof buf, " \t,;\n'\"<>=");
            vals[n].SetText(buf);
        } else {
            int32_t iv = 0;
            float fv = 0.0f;
            bool is_float = false;
            p = parse_number(p, &iv, &fv, &is_float, minimum, maximum, fallback);
            // Nothing was consumed, so this is not a value and no slot is written. "1, x" stores
            // 1, reports a count of 1 and returns a pointer to the x.
            if (p == start)
                break;
            if (is_float)
                vals[n].SetFloat(fv);
            else
                vals[n].SetInt(iv);
        }
        n++;
        // Updated after each value, so the count is right whichever way the loop ends.
        if (out_count)
            *out_count = n;
        // The comma is optional: "1 2" and "1,2" both give two values.
        if (*p == ',')
            p++;
        p = skip_blanks(p);
    }
    return p;
}

void SYMBOL::ToText(string& out, int decimals) const {
    const ScriptValue* vals = Values();
    if (!vals || count <= 0)
        return;
    char fmt[16] = "%f";
    if (decimals >= 0 && decimals <= 9) {
        cstring<16> f;
        // Builds the format for the values below: decimals 2 turns "%%.%df" into "%.2f". Outside
        // 0..9 the plain "%f" stays.
        f.format("%%.%df", decimals);
        std::memcpy(fmt, f.c_str(), size_t(f.length) + 1);
    }
    for (int i = 0; i < count; i++) {
        if (i > 0)
            out.append_char(',');
        const ScriptValue& v = vals[i];
        // Tested before the type, since a custom value writes its own text whatever its type says.
        if (v.custom) {
            v.custom->ToText(&out, v);
        } else if (v.type == SV_FLOAT) {
            out.append_format(fmt, double(v.Float()));
        } else if (v.type == SV_STRING) {
            out.append_format("'%s'", v.Text());
        } else {
            out.append_format("%d", v.Int());
        }
    }
}

// --- name functions --------------------------------------------------------

void text_strip_blanks(string& out, const char* text) {
    // out is emptied before text is read, so text must not point into out. "\t a\tb c" gives "ab
    // c": inner spaces stay.
    out.clear();
    if (!text)
        return;
    text = skip_blanks(text);
    for (; *text; text++)
        if (*text != '\t')
            out.append_char(*text);
}

void script_make_identifier(string& out, const char* text) {
    out.clear();
    if (!text)
        return;
    for (; *text; text++) {
        char c = *text;
        if (is_letter(c) || c == '_' || is_digit(c)) {
            // Looks at what has been kept, not at the position in the text: "-3d view" drops the
            // dash and becomes "_3dview". A text with nothing to keep gives an empty name.
            if (out.length == 0 && is_digit(c))
                out.append_char('_');
            out.append_char(c);
        }
    }
}

bool script_is_identifier(const char* text) {
    // An empty text fails here too, as its terminator is neither a letter nor "_".
    if (!text || !(is_letter(*text) || *text == '_'))
        return false;
    for (text++; *text; text++)
        if (!(is_letter(*text) || is_digit(*text) || *text == '_'))
            return false;
    return true;
}

// --- declaration and registration (ScriptEngine) ---------------------------

namespace {

void duplicate_message(cstring<256>& err, const SYMBOL* sym, const SCOPE* scope) {
    if (scope && scope->length > 0)
        err.format("Symbol '%s' already exist in '%s'", sym->Name(), scope->Name());
    else
        err.format("Symbol '%s' already exist", sym->Name());
}

void rename_symbol(SYMBOL* sym, const char* name) {
    // A node's key must not change while it sits in a tree.
    if (sym->owner)
        sym->detach();
    sym->assign_cstr(name);
}

// Names a symbol that may sit in a scope: it stays there under the new name
// (out of the scope when that name is taken).
void set_symbol_name(SYMBOL* sym, const string& name) {
    // An unchanged name keeps its place in the tree, without a needless detach and insert.
    if (sym->compare(name) == 0)
        return;
    SYMBOL_LIST* list = sym->owner;
    if (list)
        sym->detach();
    sym->assign(name);
    if (list)
        list->Insert(sym);
}

// Puts `sym` into `scope`. A taken name leaves the reason in `err`, and the
// symbol is deleted when the caller handed it over (`owned`).
bool enter_symbol(SCOPE* scope, SYMBOL* sym, bool owned, cstring<256>& err) {
    if (scope->symbols.Insert(sym))
        return true;
    duplicate_message(err, sym, scope);
    if (owned)
        delete sym;
    return false;
}

}  // namespace

// Adds a built-in to the root scope. Null means no memory or a name already taken; in the second
// case the new symbol is already deleted and error_text says why.
SYMBOL* ScriptEngine::AddFunction(const char* name, int arg_count, ScriptHandler handler, uint32_t flags,
                                  const char* prototype, const char* category) {
    SYMBOL* sym = new SYMBOL();
    if (!sym)
        return nullptr;
    sym->assign_cstr(name);
    if (!enter_symbol(&root, sym, true, error_text))
        return nullptr;
    sym->arg_count = arg_count;
    sym->handler = handler;
    sym->flags = flags | SYMF_FUNCTION;
    sym->prototype = prototype;
    sym->category = category;
    return sym;
}

SYMBOL* ScriptEngine::AddVariable(const char* name, void* vals, int count, uint32_t flags, int storage,
                                  const char* prototype, const char* category) {
    SYMBOL* sym = new SYMBOL();
    if (!sym)
        return nullptr;
    sym->assign_cstr(name);
    if (!enter_symbol(&root, sym, true, error_text))
        return nullptr;
    sym->count = count;
    sym->capacity = count;
    sym->flags = flags;
    sym->storage = storage;
    sym->values = vals;
    sym->prototype = prototype;
    sym->category = category;
    return sym;
}

// With a null symbol one is made, and deleted again if the name is taken. A symbol the caller
// passes in survives that failure, but it has already left its former scope and carries the new
// name and values.
SYMBOL* ScriptEngine::DeclareVariable(SCOPE* scope, SYMBOL* symbol, const char* name, void* vals, int count,
                                      uint32_t flags, int storage) {
    if (!scope)
        scope = &root;
    bool created = !symbol;
    SYMBOL* sym = symbol ? symbol : new SYMBOL();
    if (!sym)
        return nullptr;
    rename_symbol(sym, name);
    sym->storage = storage;
    sym->values = vals;
    sym->count = count;
    sym->capacity = count;
    // Added to the flags the symbol already has, whereas DeclareSymbol replaces them.
    sym->flags |= flags;
    if (!enter_symbol(scope, sym, created, error_text))
        return nullptr;
    return sym;
}

SYMBOL* ScriptEngine::DeclareSymbol(SCOPE* scope, SYMBOL* symbol, const char* name, int arg_count, ScriptHandler h,
                                    uint32_t flags) {
    if (!scope)
        scope = &root;
    bool created = !symbol;
    SYMBOL* sym = symbol ? symbol : new SYMBOL();
    if (!sym)
        return nullptr;
    rename_symbol(sym, name);
    sym->arg_count = arg_count;
    sym->handler = h;
    sym->flags = flags | SYMF_FUNCTION;
    if (!enter_symbol(scope, sym, created, error_text))
        return nullptr;
    return sym;
}

// Declares from a text such as "max(a, b)". The symbol is deleted on failure only if it was made
// here; a caller's symbol may be left renamed, as parsing sets the name before it reads the
// arguments.
bool ScriptEngine::DeclareFunction(SCOPE* scope, SYMBOL* symbol, const char* prototype_text, uint32_t flags) {
    if (!scope)
        scope = &root;
    bool created = !symbol;
    SYMBOL* sym = symbol ? symbol : new SYMBOL();
    if (!sym)
        return false;
    bool ok = ParsePrototype(prototype_text, sym);
    if (ok && sym->length == 0) {
        error_text.assign_cstr("Expected identifier");
        ok = false;
    }
    if (ok && !scope->symbols.Insert(sym)) {
        duplicate_message(error_text, sym, scope);
        ok = false;
    }
    if (!ok) {
        if (created)
            delete sym;
        return false;
    }
    // Merged only now because ParsePrototype starts by zeroing the symbol's flags. SYMF_FUNCTION
    // comes from the parentheses in the text or from the caller's flags.
    sym->flags |= flags;
    sym->arg_count = proto_count;
    return true;
}

// Leaves the argument names in proto_names and their number in proto_count, which stays 0 on
// failure. A null symbol means the text is only parsed: "max(a, b)" gives a, b and 2.
bool ScriptEngine::ParsePrototype(const char* text, SYMBOL* symbol) {
    if (symbol) {
        symbol->flags = 0;
        if (!symbol->owner)
            symbol->clear();
    }
    // An empty text already holds its zeroed word: clearing it again is a
    // call for nothing on every variable declared.
    if (!error_text.empty())
        error_text.clear();
    proto_count = 0;
    // Every variable declares itself with its plain name: read such a text
    // without the tokenizer (the same name, flags and count as below). The
    // check comes after the clear above, which may empty a text that is the
    // symbol's own name. The check has measured the name: view it with that
    // length rather than measure it again.
    if (use_plain_names) {
        if (int32_t n = script_plain_name_length(text)) {
            // The capacity is n + 1 rounded up to a multiple of 4, leaving room for the
            // terminator: 3 characters give 4, 4 give 8.
            if (symbol)
                set_symbol_name(symbol, mstring(text, (n + 4) & ~3, n));
            return true;
        }
    }
    ScriptToken* t = nullptr;
    if (!text || !Tokenize(text, &t))
        return false;
    if (!t) {
        error_text.assign_cstr("Expected identifier");
        return false;
    }
    if (t->kind != T_IDENTIFIER) {
        error_text.assign_cstr("Expected identifier");
        return false;
    }
    if (symbol)
        set_symbol_name(symbol, t->text);
    t = t->next;
    if (!t)
        return true;  // a variable prototype
    if (t->kind != T_PONCTUATION || t->value != P_LPAREN) {
        error_text.assign_cstr("Expected '('");
        return false;
    }
    if (symbol)
        symbol->flags |= SYMF_FUNCTION;
    t = t->next;
    int n = 0;
    // An empty argument list is accepted only when ')' directly follows '(' and ends the text.
    if (!(t && t->kind == T_PONCTUATION && t->value == P_RPAREN && !t->next)) {
        for (;;) {
            if (!t || t->kind != T_IDENTIFIER) {
                error_text.assign_cstr("Expected identifier");
                return false;
            }
            // Checked before the store, so proto_names is not written past its kScriptMaxArgs
            // names.
            if (n == kScriptMaxArgs) {
                error_text.assign_cstr("Too many arguments");
                return false;
            }
            proto_names[n++].assign(t->text);
            t = t->next;
            if (t && t->kind == T_PONCTUATION && t->value == P_COMMA) {
                // The next round demands an identifier, so "f(a,)" fails with "Expected
                // identifier".
                t = t->next;
                continue;
            }
            if (t && t->kind == T_PONCTUATION && t->value == P_RPAREN) {
                if (t->next) {
                    error_text.assign_cstr("Expected end of string");
                    return false;
                }
                break;
            }
            error_text.assign_cstr("Expected ')'");
            return false;
        }
    }
    proto_count = n;
    if (symbol)
        symbol->arg_count = n;
    return true;
}

void ScriptEngine::ClearSymbols() {
    // Each delete takes the symbol out of the root's list, so first moves on until it is null.
    // Symbols in child scopes are not touched.
    while (SYMBOL* s = root.symbols.first)
        delete s;
}
