#pragma once
// The compiled code of texts that many expressions and scripts share (every
// control of a kind sets the same default expressions, a copied control
// brings its scripts), kept per runtime and copied into each further
// compilation of the same text. A copy is made only when it is what
// compiling again would give: the engine looks every name the kept
// compilation looked up again from the new scope (KeptCode), and a text
// whose names answer otherwise there is compiled. Copies share the kept
// code's pre-decoded fast form.

#include <cstdint>
#include <memory>

#include "script/engine.h"
#include "script/kept_code.h"

class LiteralCodes {
public:
    // Texts kept at most, and how long one may be.
    static constexpr int kSlots = 64;
    static constexpr int kTextMax = 4095;
    // Texts seen once, by hash: a text is kept when it comes again, so that
    // a project of texts that never repeat fills no slot.
    static constexpr int kSeen = 1024;

    // False: every text is compiled (tests compare the two ways).
    bool reuse = true;

    // CompileExpression of `text` into `code`, or a copy of its kept code.
    bool Compile(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner);
    // CompileScript, the same way.
    bool CompileScript(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner,
                       ScriptTokenCallback callback, void* callback_data);
    // Frees every kept code.
    void Clear();

private:
    struct Slot {
        uint32_t hash = 0;
        KeptCode code;
    };
    bool Run(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner, bool script,
             ScriptTokenCallback callback, void* callback_data);
    std::unique_ptr<Slot[]> slots_;
    int32_t used_ = 0;
    std::unique_ptr<uint32_t[]> seen_;
};
