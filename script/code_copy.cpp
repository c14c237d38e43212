// Compiled code given again without compiling: ScriptEngine::CopyCompiled
// (code that names no symbol) and the kept compilations (KeptCode).

#include <cstring>

#include "foundation/alloc.h"
#include "script/engine.h"
#include "script/fast.h"
#include "script/kept_code.h"

// Gives code its own block with the words of from. Each refusal comes before code or the engine is
// changed, so the old code and the pending prototype are still there for a normal compilation.
// Passing from itself as code is refused because Clear would free the words being read.
bool ScriptEngine::CopyCompiled(ScriptCode* code, const ScriptCode& from, SYMBOL* owner) {
    if (!code || code == &from || from.state != SCS_COMPILED || !from.code)
        return false;
    // One walk finds the end and any symbol named: the words run to the 0
    // that ends the last instruction.
    const intptr_t* w = from.code;
    // w[1] is the operand count, so a step is the two header words plus the operands. A single
    // instruction with 4 operands ends at w - from.code = 6, and the block gets 7 words with the
    // final 0.
    for (; w[0]; w += 2 + w[1])
        if (vm_has_symbol_ref(reinterpret_cast<ScriptHandler>(w[0])))
            return false;
    const size_t bytes = size_t(w - from.code + 1) * sizeof(intptr_t);
    intptr_t* block = static_cast<intptr_t*>(mem_alloc_untagged(bytes));
    if (!block)
        return false;
    std::memcpy(block, from.code, bytes);
    // What a compilation does to the code and the engine, in its order.
    code->Clear();
    code->constant = from.constant;
    code->code = block;
    if (owner)
        code->owner = owner;
    // The count comes from the prototype parsed last, not from the source code; resetting
    // proto_count uses that prototype up.
    code->arg_count = proto_count < kScriptMaxArgs ? proto_count : kScriptMaxArgs;
    proto_count = 0;
    if (!code->constant)
        code->fast = fast_forms.Build(code->code);
    code->state = SCS_COMPILED;
    error_text.clear();
    error_pos = 0;
    faulted = false;
    return true;
}

// --- kept compilations -------------------------------------------------------

void KeptCode::Clear() {
    // Releasing shared drops one count, so code that still uses the block keeps it. The names
    // array is left as it is, because the loops over it stop at name_count.
    fast_free(fast);
    fast = nullptr;
    script_release_words(shared);
    shared = nullptr;
    text.clear();
    script = false;
    words.clear();
    refs.clear();
    constant = 0;
    proto_count = 0;
    proto_names.clear();
    marks_volatile = false;
    name_count = 0;
    overflow = false;
    tokens.clear();
}

// The first pass only checks that every symbol reference matches a noted name. The words are
// copied after that, and each reference becomes the name's index followed by zeros, so no address
// stays in the record.
bool ScriptEngine::FinishKeep(KeptCode* keep, const ScriptCode& code) {
    if (keep->overflow || code.state != SCS_COMPILED || !code.code)
        return false;
    const intptr_t* w = code.code;
    for (; w[0]; w += 2 + w[1]) {
        if (!vm_has_symbol_ref(reinterpret_cast<ScriptHandler>(w[0])))
            continue;
        // The reference names the symbol a lookup answered; it becomes that
        // lookup's index.
        const SymbolRef* ref = reinterpret_cast<const SymbolRef*>(w + 2);
        const SYMBOL* symbol = ref->owner ? ref->owner->symbol : nullptr;
        int i = 0;
        while (i < keep->name_count && !(symbol && keep->names[i].symbol == symbol))
            i++;
        if (i == keep->name_count)
            return false;
        keep->refs.push_back(int32_t(w + 2 - code.code));
    }
    keep->words.assign(static_cast<const intptr_t*>(code.code), w + 1);
    for (int32_t r : keep->refs) {
        const SYMBOL* symbol = reinterpret_cast<const SymbolRef*>(code.code + r)->owner->symbol;
        int i = 0;
        while (keep->names[i].symbol != symbol)
            i++;
        keep->words[size_t(r)] = i;
        for (int k = 1; k < kSymbolRefWords; k++)
            keep->words[size_t(r) + size_t(k)] = 0;
    }
    // Only the answers stay: the symbols may go away.
    for (int i = 0; i < keep->name_count; i++)
        keep->names[i].symbol = nullptr;
    // Without references the words are the same for every copy, so one counted block can serve
    // them all. With references each copy needs its own block, since its SymbolRefs live inside
    // the words.
    if (keep->refs.empty() && !(keep->shared = script_share_words(keep->words.data(), keep->words.size())))
        return false;
    keep->constant = code.constant;
    keep->fast = fast_share(code.fast);
    return true;
}

// Looks every noted name up again and reuses the words only if the answers are equivalent to those
// of the kept compilation. Up to the last check neither code nor the pending prototype is changed,
// so a refusal can be followed by a real compilation.
bool ScriptEngine::CopyKept(SCOPE* scope, ScriptCode* code, const char* text, const KeptCode& kept, SYMBOL* owner,
                            ScriptTokenCallback callback, void* callback_data) {
    if (!code || !text || !kept.Ready() || kept.text != text)
        return false;
    const int32_t args = proto_count < kScriptMaxArgs ? proto_count : kScriptMaxArgs;
    // The arguments take the first ranges: every code but one constant load
    // depends on them.
    if (!kept.constant) {
        if (args != kept.proto_count)
            return false;
        size_t at = 0;
        for (int i = 0; i < args; i++) {
            const size_t n = size_t(proto_names[i].length);
            if ((i && kept.proto_names.compare(at++, 1, ",") != 0) ||
                kept.proto_names.compare(at, n, proto_names[i].c_str()) != 0)
                return false;
            at += n;
        }
        if (at != kept.proto_names.size())
            return false;
    }
    SCOPE* const from = scope ? scope : &root;
    SYMBOL* found[KeptCode::kMaxNames];
    for (int i = 0; i < kept.name_count; i++) {
        const KeptCode::Name& n = kept.names[i];
        char name[kScriptNameMax + 1];
        std::memcpy(name, kept.text.data() + n.offset, size_t(n.length));
        name[n.length] = 0;
        SYMBOL* s = from->FindSymbol(name);
        if (!s)
            s = root.FindSymbol(name);
        found[i] = s;
        // A name that gave nothing must still give nothing, and names that shared a symbol must
        // still share it, because the words refer to a symbol through its first name's index.
        if ((s != nullptr) != n.found || found[n.first] != s)
            return false;
        if (s && (s == owner || (s->flags & kKeptFlags) != n.flags || s->arg_count != n.arg_count ||
                  s->handler != n.handler))
            return false;
    }
    intptr_t* block = kept.shared;
    if (!block) {
        const size_t bytes = kept.words.size() * sizeof(intptr_t);
        block = static_cast<intptr_t*>(mem_alloc_untagged(bytes));
        if (!block)
            return false;
        std::memcpy(block, kept.words.data(), bytes);
        for (int32_t r : kept.refs)
            block[r] = reinterpret_cast<intptr_t>(found[block[r]]);
    }
    // What a compilation does to the code, the owner and the engine, in its
    // order.
    code->Clear();
    code->constant = 0;
    error_text.clear();
    error_pos = 0;
    // The kept words include the final 0, so this is the cursor Run leaves behind.
    code_cursor = int32_t(kept.words.size());
    compile_scope = from;
    compile_owner = owner;
    faulted = false;
    token = nullptr;
    if (callback)
        for (const KeptCode::Token& t : kept.tokens)
            callback(t.offset, t.kind, callback_data);
    if (kept.marks_volatile && owner)
        owner->flags |= SYMF_VOLATILE;
    proto_count = 0;
    code->code = kept.shared ? script_reuse_words(block) : block;
    code->shared = kept.shared ? 1 : 0;
    if (owner)
        code->owner = owner;
    code->constant = kept.constant;
    code->arg_count = args;
    // The owner must be set before this call, which may mark it volatile, and the state only after
    // it, since LinkSymbolRefs does nothing on compiled code.
    code->LinkSymbolRefs();
    if (!code->constant)
        code->fast = fast_share(kept.fast);
    code->state = SCS_COMPILED;
    return true;
}
