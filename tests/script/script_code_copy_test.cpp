// Compiled code copied instead of compiled again: the copy is what a fresh
// compilation of the same text gives, code, engine state and results alike,
// and it lives on its own.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "script/fast.h"
#include "script/kept_code.h"
#include "script_fixture.h"

namespace {

// The values a run gives, as text (read once the run has counted them).
std::string run(ScriptEngine& e, ScriptCode* code) {
    int n = 0;
    const ScriptValue* v = e.Run(code, &n);
    return describe(v, n);
}

std::string words(const ScriptCode& c) {
    return std::string(reinterpret_cast<const char*>(c.code), size_t(c.WordCount()) * sizeof(intptr_t));
}

// What a copy leaves as a compilation would: the engine's prototype and
// error cleared, and the code's state, constant, arguments, owner and fast
// form as the fresh compilation's.
void expect_copied_as_compiled(const ScriptEngine& e, const ScriptCode& copy, const ScriptCode& fresh,
                               const SYMBOL* owner) {
    EXPECT_EQ(e.proto_count, 0);
    EXPECT_STREQ(e.error_text.c_str(), "");
    EXPECT_EQ(e.error_pos, 0);
    EXPECT_EQ(copy.state, fresh.state);
    EXPECT_EQ(copy.constant, fresh.constant);
    EXPECT_EQ(copy.arg_count, fresh.arg_count);
    EXPECT_EQ(copy.owner, owner);
    EXPECT_EQ(copy.fast != nullptr, fresh.fast != nullptr);
}

TEST(ScriptCodeCopy, LiteralsCopyAsTheyCompile) {
    // Non-literal texts too: code that names no symbol copies whatever it is.
    const char* texts[] = {"1", "0.9", "120.35", "0", "-2", "'ab'", "{1, 2.5}"};
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ScriptCode from, fresh, copy;
        ASSERT_TRUE(e.CompileExpression(&w.scope, &from, text, w.owner)) << e.error_text.c_str();
        // The prototype's arguments go to the code, as a compilation takes them.
        ASSERT_TRUE(e.ParsePrototype("f(a, b)", nullptr));
        ASSERT_TRUE(e.CompileExpression(&w.scope, &fresh, text, w.owner));
        ASSERT_TRUE(e.ParsePrototype("f(a, b)", nullptr));
        e.error_text.assign_cstr("left by an earlier failure");
        e.error_pos = 4;
        ASSERT_TRUE(e.CopyCompiled(&copy, from, w.owner));
        expect_copied_as_compiled(e, copy, fresh, w.owner);
        EXPECT_EQ(copy.arg_count, 2);
        EXPECT_NE(copy.code, from.code);
        EXPECT_EQ(words(copy), words(fresh));
        const std::string want = run(e, &fresh);
        EXPECT_NE(want, "");
        from.Clear();  // the copy owns its words
        EXPECT_EQ(run(e, &copy), want);
    }
}

TEST(ScriptCodeCopy, RefusesWhatItCannotCopyAndChangesNothing) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    ScriptCode named, empty, failed, target;
    ASSERT_TRUE(e.CompileExpression(&w.scope, &named, "i1 + 1", w.owner));
    ASSERT_FALSE(e.CompileExpression(&w.scope, &failed, "1 +", w.owner));
    ASSERT_TRUE(e.CompileExpression(&w.scope, &target, "7", w.owner));
    const std::string before = words(target);
    for (const ScriptCode* from : {&named, &empty, &failed, &target}) {
        e.error_text.assign_cstr("kept");
        e.proto_count = 1;
        EXPECT_FALSE(e.CopyCompiled(&target, *from, w.owner));
        EXPECT_STREQ(e.error_text.c_str(), "kept");
        EXPECT_EQ(e.proto_count, 1);
        EXPECT_EQ(target.state, SCS_COMPILED);
        EXPECT_EQ(words(target), before);
    }
    e.proto_count = 0;
    // The reference of the code that names a symbol is still its own.
    w.i1[0].SetInt(4);
    EXPECT_EQ(run(e, &named), "i:5");
}

}  // namespace

// --- kept compilations, copied into another scope ---------------------------

// A second object scope beside the world's, declaring the same names over its
// own values: an equivalent scope, where a copy must name its own symbols.
struct Twin {
    ScriptEngine& e;
    SCOPE scope{"twin"};
    ScriptValue v[8];
    float fx[4] = {};
    ScriptValue i1[1];
    float fl[1] = {};
    ScriptValue ro[1];
    SYMBOL* owner = nullptr;

    explicit Twin(ScriptWorld& w) : e(*w.engine) {
        e.root.AddChild(&scope);
        e.DeclareVariable(&scope, nullptr, "v", v, 8, 0, SYMS_VALUES)->count = 3;
        e.DeclareVariable(&scope, nullptr, "fx", fx, 4, SYMF_FIXED_SIZE, SYMS_FLOATS);
        e.DeclareVariable(&scope, nullptr, "i1", i1, 1, 0, SYMS_VALUES);
        e.DeclareVariable(&scope, nullptr, "fl", fl, 1, 0, SYMS_FLOATS);
        e.DeclareVariable(&scope, nullptr, "ro", ro, 1, SYMF_READONLY, SYMS_VALUES);
        owner = e.DeclareVariable(&scope, nullptr, "owner", nullptr, 0, 0, SYMS_VALUES);
        Reset();
    }
    ~Twin() {
        while (SYMBOL* s = scope.symbols.first)
            delete s;
    }
    // Values of its own, unlike the world's.
    void Reset() {
        for (int i = 0; i < 8; i++)
            v[i].SetInt(10 * (i + 1));
        for (int i = 0; i < 4; i++)
            fx[i] = float(i) + 0.5f;
        i1[0].SetInt(3);
        fl[0] = 4.0f;
        ro[0].SetInt(7);
        owner->flags &= ~uint32_t(SYMF_VOLATILE);
    }
    std::string Values() { return describe(v, 8) + " " + describe(i1, 1) + " " + describe(ro, 1); }
    std::string Floats() {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%g %g %g %g %g", double(fx[0]), double(fx[1]), double(fx[2]), double(fx[3]),
                      double(fl[0]));
        return buf;
    }
};

// The words with each symbol reference written as the symbol it names (the
// list links differ from code to code).
std::string named_words(const ScriptCode& c) {
    std::string out;
    for (const intptr_t* w = c.code; w && w[0]; w += 2 + w[1]) {
        const bool ref = vm_has_symbol_ref(reinterpret_cast<ScriptHandler>(w[0]));
        for (intptr_t i = 0; i < 2 + w[1]; i++) {
            intptr_t word = w[i];
            if (ref && i == 2) {
                const SymbolRef* r = reinterpret_cast<const SymbolRef*>(w + 2);
                word = reinterpret_cast<intptr_t>(r->owner ? r->owner->symbol : nullptr);
            } else if (ref && i > 2 && i < 2 + kSymbolRefWords) {
                word = 0;
            }
            out.append(reinterpret_cast<const char*>(&word), sizeof word);
        }
    }
    return out;
}

void note_token(int offset, int kind, void* data) {
    *static_cast<std::string*>(data) += std::to_string(offset) + ":" + std::to_string(kind) + " ";
}

struct KeptCase {
    bool script;
    const char* text;
    const char* prototype;  // parsed before each compilation, or null
};

// Compiles `c.text` in the world's scope, keeping it.
bool keep(ScriptWorld& w, const KeptCase& c, ScriptCode* code, KeptCode* kept) {
    ScriptEngine& e = *w.engine;
    if (c.prototype) {
        EXPECT_TRUE(e.ParsePrototype(c.prototype, nullptr));
    }
    return e.CompileKeeping(&w.scope, code, c.text, w.owner, c.script, nullptr, nullptr, kept);
}

// What running the code leaves in the twin: its result and its variables.
std::string run_in(ScriptEngine& e, Twin& t, ScriptCode* code) {
    t.Reset();
    return run(e, code) + " | " + t.Values() + " | " + t.Floats();
}

TEST(ScriptCodeCopy, KeptTextsCopyIntoAnEquivalentScopeAsTheyCompileThere) {
    const KeptCase cases[] = {
        {false, "v", nullptr},
        {false, "fl * 2 + i1", nullptr},
        {false, "sqrt(16) + v[1] + ro", nullptr},  // a pure built-in folded, read-only read
        {false, "rand() < 2", nullptr},            // a volatile built-in marks the owner
        {false, "{fx[0], fl, twin.fl}", nullptr},  // a path naming the twin from both scopes
        {false, "a + fl * b", "f(a, b)"},          // the arguments first
        {false, "0.9", "g(p)"},                    // a constant, whatever the arguments
        {false, "'text'", nullptr},
        {true, "decl a = fl; a = a + 1; fx = a; // all four\n i1 += 2;", nullptr},
        {true, "if (i1 > 0) v[0] = 5; else v[0] = 6; v[1]++;", nullptr},
        {true, "decl i; for (i = 0; i < 3; i++) { fl += i; if (i == 1) continue; } return fl;", nullptr},
        {true, "/* none */", nullptr},
    };
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    Twin t(w);
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptCode first, fresh, copy;
        KeptCode kept;
        const bool compiled = keep(w, c, &first, &kept);
        // Compiled again in the twin: what the copy must give.
        std::string fresh_tokens, copy_tokens;
        t.Reset();
        if (c.prototype) {
            ASSERT_TRUE(e.ParsePrototype(c.prototype, nullptr));
        }
        const bool fresh_ok = c.script ? e.CompileScript(&t.scope, &fresh, c.text, t.owner, note_token, &fresh_tokens)
                                       : e.CompileExpression(&t.scope, &fresh, c.text, t.owner);
        EXPECT_EQ(fresh_ok, compiled);
        const uint32_t fresh_flags = t.owner->flags;
        if (!compiled) {
            // Nothing kept from a text that gives no code.
            EXPECT_FALSE(kept.Ready());
            EXPECT_FALSE(e.CopyKept(&t.scope, &copy, c.text, kept, t.owner, nullptr, nullptr));
            continue;
        }
        ASSERT_TRUE(kept.Ready());
        t.Reset();
        if (c.prototype) {
            ASSERT_TRUE(e.ParsePrototype(c.prototype, nullptr));
        }
        e.error_text.assign_cstr("left by an earlier failure");
        e.error_pos = 4;
        ASSERT_TRUE(e.CopyKept(&t.scope, &copy, c.text, kept, t.owner, note_token, &copy_tokens));
        EXPECT_EQ(t.owner->flags, fresh_flags);
        EXPECT_EQ(copy_tokens, fresh_tokens);
        expect_copied_as_compiled(e, copy, fresh, t.owner);
        EXPECT_EQ(named_words(copy), named_words(fresh));
        EXPECT_EQ(copy.WordCount(), fresh.WordCount());
        // The copy lives on its own: the kept code and the first go first.
        kept.Clear();
        first.Clear();
        for (bool fast : {true, false}) {
            e.use_fast_code = fast;
            EXPECT_EQ(run_in(e, t, &copy), run_in(e, t, &fresh)) << (fast ? "fast" : "plain");
        }
        e.use_fast_code = true;
    }
}

TEST(ScriptCodeCopy, AKeptTextIsCompiledWhereANameAnswersOtherwise) {
    struct Case {
        const char* label;
        KeptCase text;
        void (*change)(ScriptEngine& e, Twin& t);  // what the twin's scope answers otherwise
        const char* prototype;                     // parsed before the copy, or null
    };
    static SYMBOL* local_sqrt = nullptr;
    const Case cases[] = {
        {"name missing",
         {false, "fl + 1", nullptr},
         [](ScriptEngine&, Twin& t) { delete t.scope.FindSymbol("fl"); },
         nullptr},
        {"read-only there",
         {true, "i1 = 2;", nullptr},
         [](ScriptEngine&, Twin& t) { t.scope.FindSymbol("i1")->flags |= SYMF_READONLY; },
         nullptr},
        {"volatile there",
         {false, "fl * 2", nullptr},
         [](ScriptEngine&, Twin& t) { t.scope.FindSymbol("fl")->flags |= SYMF_VOLATILE; },
         nullptr},
        {"a function of its own",
         {false, "sqrt(fl)", nullptr},
         [](ScriptEngine& e, Twin& t) {
             local_sqrt = new SYMBOL();
             EXPECT_TRUE(e.DeclareFunction(&t.scope, local_sqrt, "sqrt(x)", 0));
             EXPECT_TRUE(e.CompileScript(&t.scope, &local_sqrt->body, "return x + 1;", local_sqrt, nullptr, nullptr));
         },
         nullptr},
        // "fl" and "obj.fl" named one symbol; in the twin they name two.
        {"two names apart", {false, "fl + obj.fl", nullptr}, [](ScriptEngine&, Twin&) {}, nullptr},
        {"other arguments", {false, "fl + 1", nullptr}, [](ScriptEngine&, Twin&) {}, "f(a)"},
        {"an argument renamed", {false, "a + fl", "f(a)"}, [](ScriptEngine&, Twin&) {}, "f(b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptWorld w;
        ScriptEngine& e = *w.engine;
        Twin t(w);
        ScriptCode first, target;
        KeptCode kept;
        ASSERT_TRUE(keep(w, c.text, &first, &kept)) << e.error_text.c_str();
        ASSERT_TRUE(kept.Ready());
        c.change(e, t);
        ASSERT_TRUE(e.CompileExpression(&t.scope, &target, "7", nullptr));
        const std::string before = words(target);
        if (c.prototype) {
            ASSERT_TRUE(e.ParsePrototype(c.prototype, nullptr));
        }
        const int32_t proto = e.proto_count;
        e.error_text.assign_cstr("kept");
        const uint32_t owner_flags = t.owner->flags;
        EXPECT_FALSE(e.CopyKept(&t.scope, &target, c.text.text, kept, t.owner, nullptr, nullptr));
        EXPECT_STREQ(e.error_text.c_str(), "kept");
        EXPECT_EQ(e.proto_count, proto);
        EXPECT_EQ(t.owner->flags, owner_flags);
        EXPECT_EQ(target.state, SCS_COMPILED);
        EXPECT_EQ(words(target), before);
        target.Clear();
        delete local_sqrt;
        local_sqrt = nullptr;
    }
}

TEST(ScriptCodeCopy, OnlyItsOwnTextIsCopiedAndATextNamingItsOwnerIsNotKept) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    Twin t(w);
    ScriptCode first, target;
    KeptCode kept;
    ASSERT_TRUE(e.CompileKeeping(&w.scope, &first, "fl + 1", w.owner, false, nullptr, nullptr, &kept));
    EXPECT_FALSE(e.CopyKept(&t.scope, &target, "fl + 2", kept, t.owner, nullptr, nullptr));
    EXPECT_EQ(target.state, SCS_NONE);
    // Its flags change as it compiles.
    ASSERT_TRUE(e.CompileKeeping(&w.scope, &first, "owner + fl", w.owner, false, nullptr, nullptr, &kept));
    EXPECT_FALSE(kept.Ready());
    // A copy whose owner its text names is compiled too.
    ASSERT_TRUE(e.CompileKeeping(&w.scope, &first, "owner + fl", nullptr, false, nullptr, nullptr, &kept));
    ASSERT_TRUE(kept.Ready());
    EXPECT_FALSE(e.CopyKept(&t.scope, &target, "owner + fl", kept, t.owner, nullptr, nullptr));
    EXPECT_TRUE(e.CopyKept(&t.scope, &target, "owner + fl", kept, nullptr, nullptr, nullptr));
}

TEST(ScriptCodeCopy, CopiesShareWhatIsNeverWrittenAndOutliveEachOther) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    Twin t(w);
    for (const char* text : {"0.9", "rand() * 0 + 4", "fl * 2"}) {
        SCOPED_TRACE(text);
        auto kept = std::make_unique<KeptCode>();
        auto first = std::make_unique<ScriptCode>();
        ScriptCode a, b, fresh;
        ASSERT_TRUE(e.CompileExpression(&t.scope, &fresh, text, nullptr));
        ASSERT_TRUE(e.CompileKeeping(&w.scope, first.get(), text, nullptr, false, nullptr, nullptr, kept.get()));
        ASSERT_TRUE(e.CopyKept(&t.scope, &a, text, *kept, nullptr, nullptr, nullptr));
        ASSERT_TRUE(e.CopyKept(&t.scope, &b, text, *kept, nullptr, nullptr, nullptr));
        // Words without a symbol reference are one block; every fast form
        // is one.
        const bool names = std::strchr(text, 'f') != nullptr;
        EXPECT_EQ(a.code == b.code, !names);
        EXPECT_EQ(a.fast, b.fast);
        EXPECT_EQ(a.fast, first->fast);
        const std::string want = run(e, &a);
        kept.reset();
        first.reset();
        EXPECT_EQ(run(e, &b), want);
        a.Clear();
        t.Reset();
        EXPECT_EQ(run(e, &b), want);
        EXPECT_EQ(b.WordCount(), fresh.WordCount());
    }
}

// The symbols a fast form notes its code names, read through each copy
// that shares the form: each copy's own, each once, in the order the code
// names them where every run reaches; calls, namings in a branch or a loop's
// body and symbols past the first four left out.
TEST(ScriptCodeCopy, ASharedFastFormFindsEachCopysOwnSymbols) {
    ScriptWorld w;
    ScriptEngine& e = *w.engine;
    Twin t(w);
    auto lists_in = [](SCOPE& scope, std::initializer_list<const char*> names) {
        std::vector<const SymbolRefList*> out;
        for (const char* name : names)
            out.push_back(&scope.FindSymbol(name)->references);
        return out;
    };
    auto named = [](const ScriptCode& c) {
        const SymbolRefList* out[kFastNamed] = {};
        return std::vector<const SymbolRefList*>(out, out + fast_named_lists(c.fast, c.code, out));
    };
    // `reached`: for each naming in the order of the words, 1 where every
    // run reaches it.
    const struct {
        const char* text;
        std::initializer_list<const char*> names;
        const char* reached;
    } cases[] = {
        {"fl = v[1] + i1; if (v[0] > 2) { fl = min(i1, 4); }", {"v", "i1", "fl"}, "111100"},
        {"i1 = fx[0] + fl + v[2] + ro + i1;", {"fx", "fl", "v", "ro"}, "111111"},
        {"fx[1] = rand() * 0 + 4;", {"fx"}, "1"},
        // Named again far past the first naming of each symbol.
        {"fl = v[1] + i1; if (v[0] > 2) { fl = min(i1, 4); } i1 = fl * 2 + v[3] + fl; v[2] = i1;",
         {"v", "i1", "fl"},
         "111100111111"},
        // Named first in a branch, or only there; a loop's body is a branch.
        {"if (i1 > 0) { fl = v[0] + v[1] + v[2] + v[3] + v[0] + v[1] + v[2] + v[3]; } else { fx[0] = 1; } "
         "while (i1 < 0) { i1 = i1 + fx[2]; } v[1] = 3;",
         {"i1", "v"},
         "1000000000010001"},
    };
    // The chunks the form marks hold every instruction a run always reaches
    // that names a symbol, its SymbolRef and an assignment's operands after
    // it (the words a run and a watcher walk read), and nothing past the
    // code's end; the namings in a branch far from those are not marked.
    auto chunks_cover = [](const ScriptCode& c, const char* reached) {
        uint32_t want = 0, branch = 0;
        const int namings = int(std::strlen(reached));
        int words = 0, k = 0;
        script_each_ref(c.code, [&](ScriptHandler, intptr_t* ops) {
            const ptrdiff_t at = ops - c.code;
            uint32_t& mask = k < namings && reached[k] == '1' ? want : branch;
            k++;
            for (ptrdiff_t i = at - 2; i < at + kSymbolRefWords + 3 && i / kFastChunkWords < 32; i++)
                mask |= uint32_t(1) << (i / kFastChunkWords);
        });
        for (const intptr_t* w = c.code; w[0]; w += 2 + w[1])
            words = int(w + 2 + w[1] - c.code);
        EXPECT_EQ(k, namings);
        const int chunks = (words + kFastChunkWords - 1) / kFastChunkWords;
        return (c.fast->ref_chunks & want) == want && (c.fast->ref_chunks & branch & ~want) == 0 &&
               (chunks >= 32 || c.fast->ref_chunks >> chunks == 0);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KeptCode kept;
        ScriptCode first, copy;
        ASSERT_TRUE(e.CompileKeeping(&w.scope, &first, c.text, nullptr, true, nullptr, nullptr, &kept));
        ASSERT_TRUE(e.CopyKept(&t.scope, &copy, c.text, kept, nullptr, nullptr, nullptr));
        ASSERT_NE(first.fast, nullptr);
        ASSERT_EQ(copy.fast, first.fast);
        EXPECT_EQ(named(first), lists_in(w.scope, c.names));
        EXPECT_EQ(named(copy), lists_in(t.scope, c.names));
        EXPECT_TRUE(chunks_cover(first, c.reached));
    }
    const SymbolRefList* out[kFastNamed];
    EXPECT_EQ(fast_named_lists(nullptr, nullptr, out), 0);
}
