// ScriptEngine::CopyCompiled: compiled code given again without compiling.

#include <cstring>

#include "foundation/alloc.h"
#include "script/engine.h"
#include "script/fast.h"

bool ScriptEngine::CopyCompiled(ScriptCode* code, const ScriptCode& from, SYMBOL* owner) {
    if (!code || code == &from || from.state != SCS_COMPILED || !from.code)
        return false;
    // One walk finds the end and any symbol named: the words run to the 0
    // that ends the last instruction.
    const intptr_t* w = from.code;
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
    code->arg_count = proto_count < kScriptMaxArgs ? proto_count : kScriptMaxArgs;
    proto_count = 0;
    if (!code->constant)
        code->fast = fast_build(code->code);
    code->state = SCS_COMPILED;
    error_text.clear();
    error_pos = 0;
    faulted = false;
    return true;
}
