// LiteralCodes: number literals compiled once per runtime, then copied.

#include "runtime/literal_code.h"

#include <cstring>

#include "script/engine.h"

namespace {

// Digits and points only, short enough to keep: no name can be read.
bool number_literal(const char* text, size_t* length) {
    size_t n = 0;
    for (; text[n]; n++)
        if (n >= size_t(LiteralCodes::kTextMax) || !((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
            return false;
    *length = n;
    return n > 0;
}

}  // namespace

bool LiteralCodes::Compile(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner) {
    size_t n = 0;
    if (!reuse || !text || !number_literal(text, &n))
        return engine->CompileExpression(scope, code, text, owner);
    for (int i = 0; i < used_; i++)
        if (std::memcmp(slots_[i].text, text, n + 1) == 0)
            return engine->CopyCompiled(code, slots_[i].code, owner) ||
                   engine->CompileExpression(scope, code, text, owner);
    if (!engine->CompileExpression(scope, code, text, owner))
        return false;
    if (used_ < kSlots) {
        Slot& s = slots_[used_];
        // The kept copy belongs to no symbol; copying it leaves the engine as
        // the compilation just did.
        if (engine->CopyCompiled(&s.code, *code, nullptr)) {
            std::memcpy(s.text, text, n + 1);
            used_++;
        }
    }
    return true;
}

void LiteralCodes::Clear() {
    for (int i = 0; i < used_; i++) {
        slots_[i].code.Clear();
        slots_[i].text[0] = 0;
    }
    used_ = 0;
}
