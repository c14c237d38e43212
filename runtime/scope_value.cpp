/*
 * Wraps a scope in a script value: scope_value_set stores a heap ScopeRef hooked on the scope's
 * reference list, scope_value_get checks the type tag before reading it back, and Release unhooks
 * and deletes it.
 */
#include "runtime/scope_value.h"

#include <new>

namespace {
Korvo_ScopeParserType g_type;
}

Korvo_ScopeParserType* scope_value_type() { return &g_type; }

void Korvo_ScopeParserType::Release(ScriptValue& value) {
    ScopeRef* ref = reinterpret_cast<ScopeRef*>(value.data);
    if (ref) {
        ref->unlink();
        delete ref;
    }
}

void Korvo_ScopeParserType::ToText(string* out, const ScriptValue& value) {
    if (!out)
        return;
    SCOPE* s = scope_value_get(value);
    out->append_cstr(s ? s->Name() : "nil");
}

// Each copy gets a ScopeRef of its own, because Release deletes the one it is given and a shared
// one would be freed twice.
void Korvo_ScopeParserType::Assign(ScriptValue& destination, const ScriptValue& source) {
    SCOPE* s = scope_value_get(source);
    scope_value_set(destination, s);
}

void scope_value_set(ScriptValue& value, SCOPE* scope) {
    ScopeRef* ref = new ScopeRef();
    if (scope)
        scope->references.append(ref);
    value.SetCustom(reinterpret_cast<uintptr_t>(ref), &g_type);
}

SCOPE* scope_value_get(const ScriptValue& value) {
    if (value.custom != &g_type || !value.data)
        return nullptr;
    return reinterpret_cast<ScopeRef*>(value.data)->Get();
}
