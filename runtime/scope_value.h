#pragma once
// Object references as script values: the value of every object's symbol,
// so that scripts can name objects. A reference lets go by itself when the
// object's scope goes away.

#include "script/custom.h"
#include "script/symbol.h"
#include "script/value.h"

class Korvo_ScopeParserType : public Parser_DataCustomType {
public:
    void Release(ScriptValue& value) override;
    void ToText(string* out, const ScriptValue& value) override;
    void Assign(ScriptValue& destination, const ScriptValue& source) override;
};

Korvo_ScopeParserType* scope_value_type();
// The value refers to the scope (a new reference).
void scope_value_set(ScriptValue& value, SCOPE* scope);
// The scope a value refers to; null for another type or a scope that went.
SCOPE* scope_value_get(const ScriptValue& value);
