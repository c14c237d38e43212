// LiteralCodes: shared texts compiled once per runtime, then copied.

#include "runtime/literal_code.h"

#include <cstring>
#include <new>

namespace {

// FNV-1a of the text, told apart by kind; never 0 (an empty seen entry).
uint32_t text_hash(const char* text, size_t n, bool script) {
    uint32_t h = script ? 0x9e3779b9u : 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ uint8_t(text[i])) * 16777619u;
    return h ? h : 1;
}

}  // namespace

bool LiteralCodes::Compile(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner) {
    return Run(engine, scope, code, text, owner, false, nullptr, nullptr);
}

bool LiteralCodes::CompileScript(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner,
                                 ScriptTokenCallback callback, void* callback_data) {
    return Run(engine, scope, code, text, owner, true, callback, callback_data);
}

// Tries a kept copy first, then decides whether this compilation is worth keeping. A text is
// compiled plainly the first time, kept the second time and copied from the third on.
bool LiteralCodes::Run(ScriptEngine* engine, SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner,
                       bool script, ScriptTokenCallback callback, void* callback_data) {
    auto compile = [&] {
        return script ? engine->CompileScript(scope, code, text, owner, callback, callback_data)
                      : engine->CompileExpression(scope, code, text, owner);
    };
    const size_t n = text ? std::strlen(text) : 0;
    if (!reuse || !code || n == 0 || n > size_t(kTextMax))
        return compile();
    const uint32_t hash = text_hash(text, n, script);
    for (int32_t i = 0; i < used_; i++) {
        const Slot& s = slots_[size_t(i)];
        // An equal hash doesn't prove an equal text, so CopyKept gets the text and may refuse. The
        // search then goes on, as several slots can share a hash, for instance one text kept for
        // scopes whose names answer differently.
        if (s.hash == hash && s.code.Script() == script &&
            engine->CopyKept(scope, code, text, s.code, owner, callback, callback_data))
            return true;
    }
    KeptCode* keep = nullptr;
    if (!seen_)
        seen_.reset(new (std::nothrow) uint32_t[kSeen]());
    uint32_t* seen = seen_ ? &seen_[hash % kSeen] : nullptr;
    // Texts whose hashes agree modulo kSeen overwrite each other here, which only delays keeping
    // them.
    if (seen && *seen != hash) {
        *seen = hash;  // the first time: compiled as it is
    } else if (seen && used_ < kSlots) {
        if (!slots_)
            slots_.reset(new (std::nothrow) Slot[kSlots]);
        if (slots_)
            keep = &slots_[size_t(used_)].code;
    }
    if (!keep)
        return compile();
    const bool ok = engine->CompileKeeping(scope, code, text, owner, script, callback, callback_data, keep);
    // The slot counts only once its code is ready; otherwise used_ stays and the next candidate
    // takes the same slot.
    if (keep->Ready())
        slots_[size_t(used_++)].hash = hash;
    return ok;
}

void LiteralCodes::Clear() {
    for (int32_t i = 0; i < used_; i++)
        slots_[size_t(i)].code.Clear();
    // The arrays stay allocated for reuse. With seen_ zeroed, a text must come twice again before
    // it is kept.
    used_ = 0;
    if (seen_)
        std::memset(seen_.get(), 0, sizeof(uint32_t) * kSeen);
}
