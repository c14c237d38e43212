#include "script/fast_forms.h"

#include <algorithm>
#include <vector>

#include "script/engine.h"
#include "script/fast.h"

namespace {

// The words, with each SymbolRef's words replaced by which of the symbols the
// code names it names (by first naming; a reference to no symbol is apart).
// The form notes the symbols named where every run reaches them, each once,
// so code naming one symbol twice and code naming two differ in shape.
std::string shape_of(intptr_t* code) {
    const intptr_t* end = code;
    while (end[0])
        end += 2 + end[1];
    std::string key(reinterpret_cast<const char*>(code), size_t(end - code + 1) * sizeof(intptr_t));
    intptr_t* words = reinterpret_cast<intptr_t*>(key.data());
    std::vector<const SymbolRefList*> named;
    script_each_ref(code, [&](ScriptHandler, intptr_t* ops) {
        const SymbolRefList* list = reinterpret_cast<const SymbolRef*>(ops)->owner;
        intptr_t which = -1;
        if (list) {
            which = std::find(named.begin(), named.end(), list) - named.begin();
            if (size_t(which) == named.size())
                named.push_back(list);
        }
        intptr_t* ref = words + (ops - code);
        ref[0] = which;
        std::fill(ref + 1, ref + kSymbolRefWords, 0);
    });
    return key;
}

}  // namespace

FastForms::~FastForms() {
    for (auto& [shape, fast] : forms_)
        fast_free(fast);
}

FastCode* FastForms::Build(intptr_t* code) {
    if (!code || !code[0])
        return nullptr;
    // Out of memory for the table, code gets a form of its own, as it did
    // before forms were shared (and fast_build itself gives up quietly).
    std::string shape;
    try {
        shape = shape_of(code);
        if (auto it = forms_.find(shape); it != forms_.end())
            return fast_share(it->second);
    } catch (...) {
        return fast_build(code);
    }
    FastCode* fast = fast_build(code);
    if (!fast)
        return nullptr;
    try {
        if (forms_.size() >= drop_at_)
            DropUnused();
        forms_.emplace(std::move(shape), fast);
        fast_share(fast);  // the table's user
    } catch (...) {
        // Not kept (an insert that throws leaves the table as it was).
    }
    return fast;
}

// Amortised: the table at most doubles between two sweeps.
void FastForms::DropUnused() {
    for (auto it = forms_.begin(); it != forms_.end();) {
        if (it->second->users == 1) {
            fast_free(it->second);
            it = forms_.erase(it);
        } else {
            ++it;
        }
    }
    drop_at_ = std::max<size_t>(64, 2 * forms_.size());
}
