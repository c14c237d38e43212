#pragma once
// The fast forms one engine has built, by the shape of their code. A form
// reads its code's words only relative to where they lie and its symbols only
// through them, so code that differs only in the symbols it names runs one
// form, as a word-for-word copy does: every control whose expression names
// its own object's variable ("Obj7.a*2" beside "Obj8.a*2") shares one, and a
// frame over a large project reads that form's lines once for them all
// instead of a form apiece.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

struct FastCode;

class FastForms {
public:
    FastForms() = default;
    FastForms(const FastForms&) = delete;
    FastForms& operator=(const FastForms&) = delete;
    ~FastForms();

    // The fast form of `code` (linked words, ending at a 0 handler): the one
    // built for code of the same shape, one user more, or a new one (null
    // where none can be built, as fast_build).
    FastCode* Build(intptr_t* code);
    // Forms held, live or waiting to be dropped.
    size_t Size() const { return forms_.size(); }

private:
    void DropUnused();

    // By shape; each entry holds one user of its form.
    std::unordered_map<std::string, FastCode*> forms_;
    // Forms no code uses any more are dropped when the table reaches this.
    size_t drop_at_ = 64;
};
