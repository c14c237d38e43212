#pragma once
// An engine with the built-ins and a few variables of each storage kind, and
// a compact text form of result values ("i:7", "f:3.5", "s:ab", "n").

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "script/engine.h"

inline std::string describe_value(const ScriptValue& v) {
    char buf[320];
    switch (v.type) {
        case SV_NONE: return "n";
        case SV_INT: std::snprintf(buf, sizeof buf, "i:%d", v.Int()); return buf;
        case SV_FLOAT:
            if (std::isnan(v.Float()))
                return "f:nan";
            std::snprintf(buf, sizeof buf, "f:%.6g", double(v.Float()));
            return buf;
        case SV_STRING: return std::string("s:") + v.Text();
        default: std::snprintf(buf, sizeof buf, "c%d", v.type); return buf;
    }
}

inline std::string describe(const ScriptValue* v, int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        if (i)
            out += ",";
        out += describe_value(v[i]);
    }
    return out;
}

struct ScriptWorld {
    std::unique_ptr<ScriptEngine> engine = std::make_unique<ScriptEngine>();
    SCOPE scope{"obj"};
    ScriptValue v[8];      // "v": three of eight slots used
    float fx[4] = {};      // "fx": fixed-size floats
    ScriptValue i1[1];     // "i1": one int
    float fl[1] = {1.0f};  // "fl": one float
    ScriptValue ro[1];     // "ro": read-only
    SYMBOL* owner = nullptr;
    bool run_due = false;  // Eval enters the run as a frame does (RunDue)

    ScriptWorld() {
        ScriptEngine& e = *engine;
        e.seed_clock = [] { return 0u; };
        e.RegisterBuiltins();
        e.root.AddChild(&scope);
        v[0].SetInt(1);
        v[1].SetInt(2);
        v[2].SetInt(3);
        SYMBOL* sv = e.DeclareVariable(&scope, nullptr, "v", v, 8, 0, SYMS_VALUES);
        sv->count = 3;
        e.DeclareVariable(&scope, nullptr, "fx", fx, 4, SYMF_FIXED_SIZE, SYMS_FLOATS);
        i1[0].SetInt(1);
        e.DeclareVariable(&scope, nullptr, "i1", i1, 1, 0, SYMS_VALUES);
        e.DeclareVariable(&scope, nullptr, "fl", fl, 1, 0, SYMS_FLOATS);
        ro[0].SetInt(9);
        e.DeclareVariable(&scope, nullptr, "ro", ro, 1, SYMF_READONLY, SYMS_VALUES);
        owner = e.DeclareVariable(&scope, nullptr, "owner", nullptr, 0, 0, SYMS_VALUES);
    }
    ~ScriptWorld() {
        // Symbols made here go before the values they point at.
        while (SYMBOL* s = scope.symbols.first)
            delete s;
    }

    // Compiles (mode 'e' expression, 's' script) and runs; "" plus the error
    // text in *error when the compilation failed.
    std::string Eval(char mode, const char* text, ScriptCode* code, std::string* error = nullptr) {
        ScriptEngine& e = *engine;
        bool ok = mode == 'e' ? e.CompileExpression(&scope, code, text, owner)
                              : e.CompileScript(&scope, code, text, owner, nullptr, nullptr);
        if (error)
            *error = e.error_text.c_str();
        if (!ok)
            return "";
        int n = 0;
        ScriptValue* r = run_due ? e.RunDue(code, &n) : e.Run(code, &n);
        return describe(r, n);
    }
};

// Everything a run can leave behind: its result, the variables it may have
// written, and the steps it had left. With a function body, the function
// (by default "f(x)") is declared first. The fast/plain comparison (tests and
// the fuzz target) compares these.
inline std::string outcome(ScriptWorld& w, const char* script, bool fast, const char* function_body = nullptr,
                           const char* prototype = "f(x)") {
    ScriptEngine& e = *w.engine;
    e.use_fast_code = fast;
    SYMBOL* f = nullptr;
    if (function_body) {
        f = new SYMBOL();
        if (!e.DeclareFunction(&w.scope, f, prototype, 0) ||
            !e.CompileScript(&w.scope, &f->body, function_body, f, nullptr, nullptr)) {
            delete f;
            return std::string("function error: ") + e.error_text.c_str();
        }
    }
    ScriptCode code;
    std::string error;
    std::string r = w.Eval('s', script, &code, &error);
    if (r.empty())
        r = "error: " + error;
    char buf[160];
    std::snprintf(buf, sizeof buf, " | left %d | fx %g %g %g %g | fl %g", e.step_budget, double(w.fx[0]),
                  double(w.fx[1]), double(w.fx[2]), double(w.fx[3]), double(w.fl[0]));
    r += buf;
    r += " | v " + describe(w.v, 8) + " | i1 " + describe(w.i1, 1);
    delete f;
    return r;
}
