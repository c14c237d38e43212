#pragma once
// The compiled code of number literals ("1", "0.9"), kept per runtime and
// copied into each expression of the same text: every control of a kind sets
// the same default expressions, and a literal's code reads neither its scope
// nor its arguments, so a copy is what compiling it again would give.

#include <cstdint>

#include "script/code.h"

class ScriptEngine;
class SCOPE;

class LiteralCodes {
public:
    static constexpr int kSlots = 16;
    static constexpr int kTextMax = 15;

    // False: every literal is compiled (tests compare the two ways).
    bool reuse = true;

    // CompileExpression of `text` into `code`; a number literal compiled once
    // before is copied instead.
    bool Compile(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner);
    // Frees every kept code.
    void Clear();

private:
    struct Slot {
        char text[kTextMax + 1] = {};
        ScriptCode code;
    };
    Slot slots_[kSlots];
    int32_t used_ = 0;
};
