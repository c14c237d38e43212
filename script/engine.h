#pragma once
// ScriptEngine: tokenizer, compiler and virtual machine of the script
// language, with its root scope of built-ins.
//
// The machine works over two stacks: ScriptValue slots and ValueRange entries
// that name runs of those slots, so every operation is element-wise. Compiled
// code is threaded: {handler word, n, n operand words}..., ended by a 0 word.
// Operand words are range indexes relative to the frame's range base, inline
// values or SymbolRefs.
//
// Handler contract (instructions, built-ins and the surface runtime's own
// libraries): read argument i as Arg(ops, i); push exactly one result range,
// either fresh slots from PushNew or an argument's range again (PushRange)
// after changing its values in place. Handlers never fail and never start
// another Run or compilation.
//
// Everything here runs on the GUI thread; nothing is locked.

#include <cstdint>

#include "foundation/string.h"
#include "script/code.h"
#include "script/custom.h"
#include "script/fast_forms.h"
#include "script/symbol.h"
#include "script/token.h"
#include "script/value.h"

struct ValueRange {
    int32_t last;   // count - 1 (-1: no value)
    int32_t first;  // first slot
    int32_t Count() const { return last + 1; }
};

struct ScriptMark {
    int32_t range_count;
    int32_t value_top;
};

struct LocalNameLevel;
struct LoopRecord;
class KeptCode;

typedef void (*ScriptTokenCallback)(int offset, int kind, void* data);

inline constexpr int kScriptValueSlots = 16384;  // run aborts when the top reaches it
inline constexpr int kScriptValueSpare = 1024;   // room an instruction may overshoot into
inline constexpr int kScriptRangeSlots = 1024;
inline constexpr int kScriptRangeSpare = 64;
inline constexpr int kScriptMarksPerFrame = 128;
inline constexpr int kScriptMarkSlots = 4096;  // all frames together
inline constexpr int kScriptStepBudget = 100000;
inline constexpr int kScriptMaxActivations = 11;  // running activations of one function
inline constexpr int kScriptMaxCallDepth = 128;   // nested calls of a run, all functions together
inline constexpr int kScriptLocalSlots = 256;
inline constexpr int kScriptListMax = 256;
inline constexpr int kScriptLocalsPerLevel = 128;
inline constexpr int kScriptMaxArgs = 8;
inline constexpr int kScriptCodeWords = 131072 / 4;  // capacity of the code buffer, in words

// The slots a local may use: its recorded capacity, bounded by the slots a
// local has at most and by the end of the value stack (spare included).
inline int32_t script_local_cap(int32_t recorded, const ValueRange& local) {
    const int32_t room = kScriptValueSlots + kScriptValueSpare - local.first;
    const int32_t cap = recorded < kScriptLocalSlots ? recorded : kScriptLocalSlots;
    return cap < room ? cap : room;
}
// The values a local holds, within its usable slots.
inline int32_t script_local_used(const ValueRange& local, int32_t cap) {
    const int32_t c = local.Count() < cap ? local.Count() : cap;
    return c < 0 ? 0 : c;
}

class ScriptEngine {
public:
    // --- machine state (fields the runtime's handlers may read) ---
    int32_t custom_type_count = 0;
    // The symbol whose code runs (a called function's during the call). Its
    // scope, the run's context, is looked up only when a library function
    // asks for it: most runs never do, and it lies in lines of the records
    // that nothing else a frame does reads.
    const SYMBOL* context_owner = nullptr;
    SCOPE* ContextScope() const { return context_owner ? context_owner->Scope() : nullptr; }
    int32_t step_budget = 0;
    int32_t mark_count = 0;
    int32_t mark_base = 0;
    int32_t jump = 0;
    SCOPE root;
    int32_t range_base = 0;
    int32_t range_count = 0;
    int32_t value_top = 0;
    int32_t high_water = 0;
    int32_t frame_top = 0;  // the value top when the current frame began
    int32_t call_depth = 0;
    int32_t proto_count = 0;
    cstring<68> proto_names[kScriptMaxArgs];
    int32_t error_pos = 0;
    cstring<256> error_text;
    uint32_t rand_state = 0;
    // The clock that seeds "rand()" at registration; null: the millisecond
    // clock. Tests put a fixed source here (or call SeedRandom).
    uint32_t (*seed_clock)() = nullptr;

    // --- compiler state ---
    SCOPE* compile_scope = nullptr;
    SYMBOL* compile_owner = nullptr;
    int32_t code_cursor = 0;
    int32_t compile_ranges = 0;  // ranges the machine will have pushed at this point
    ScriptToken* token = nullptr;
    LoopRecord* loop = nullptr;
    LocalNameLevel* locals = nullptr;        // innermost level
    LocalNameLevel* spare_locals = nullptr;  // levels kept for the next compilations
    bool faulted = false;                    // a stack bound was hit (run or fold)
    bool returning = false;
    // Runs use the pre-decoded fast form of compiled code when it has one.
    // Both paths give the same results, side effects and step counts; tests
    // switch this off to compare them.
    bool use_fast_code = true;
    // A prototype that is one plain name is read without the tokenizer. Both
    // paths give the same symbol and result; tests switch this off to compare
    // them.
    bool use_plain_names = true;
    // The fast forms of what it compiles, one for each shape of code.
    FastForms fast_forms;

    ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    virtual ~ScriptEngine();

    // --- tokenizer ---
    bool Tokenize(const char* text, ScriptToken** first);

    // --- symbols ---
    SYMBOL* AddFunction(const char* name, int arg_count, ScriptHandler handler, uint32_t flags, const char* prototype,
                        const char* category);
    SYMBOL* AddVariable(const char* name, void* values, int count, uint32_t flags, int storage, const char* prototype,
                        const char* category);
    SYMBOL* DeclareVariable(SCOPE* scope, SYMBOL* symbol, const char* name, void* values, int count, uint32_t flags,
                            int storage);
    bool DeclareFunction(SCOPE* scope, SYMBOL* symbol, const char* prototype, uint32_t flags);
    SYMBOL* DeclareSymbol(SCOPE* scope, SYMBOL* symbol, const char* name, int arg_count, ScriptHandler handler,
                          uint32_t flags);
    bool ParsePrototype(const char* text, SYMBOL* symbol);
    void ClearSymbols();

    // --- compiler ---
    bool CompileExpression(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner);
    bool CompileScript(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner, ScriptTokenCallback callback,
                       void* callback_data);
    void FreeLocalNames();
    // Gives `code` what CompileExpression of `from`'s text would give it
    // again, by copying `from`: for compiled code that names no symbol and
    // whose result reads neither a scope nor the arguments (a number
    // literal's), which the caller vouches for. The engine is left as a
    // successful compilation leaves it (no error text, the last parsed
    // prototype's argument count taken by the code). False, with nothing
    // changed, when `from` is not compiled, names a symbol or cannot be copied.
    bool CopyCompiled(ScriptCode* code, const ScriptCode& from, SYMBOL* owner);
    // CompileExpression (`script` false) or CompileScript, which also keeps
    // what the compilation did in `keep` (emptied when it failed or cannot be
    // kept: it named its owner or too many names).
    bool CompileKeeping(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner, bool script,
                        ScriptTokenCallback callback, void* callback_data, KeptCode* keep);
    // Gives `code` what compiling `text` (as `kept` was: expression or script)
    // from `scope` for `owner` would give now, with the last parsed prototype,
    // by copying `kept`: when its text and prototype are the same and every
    // name it looked up answers as it did then (KeptCode). The token callback
    // hears the text's tokens as a compilation's does. False, with nothing
    // changed, when the copy would differ from a compilation.
    bool CopyKept(SCOPE* scope, ScriptCode* code, const char* text, const KeptCode& kept, SYMBOL* owner,
                  ScriptTokenCallback callback, void* callback_data);

    // --- machine ---
    // Runs the code; returns its result values (valid until the next run) and
    // their number in *out_count. Never fails: a code that cannot run gives
    // one int 0.
    ScriptValue* Run(ScriptCode* code, int* out_count, const ScriptValue* const* args = nullptr,
                     const int* arg_counts = nullptr, int arg_count = 0);

    // Run of code given no arguments from outside any run, as a frame runs
    // its due scripts and expressions: the same result, variables, budget
    // and engine state after it as Run(code, out_count), without the steps
    // of Run's entry that only arguments, constant code, nesting or the
    // plain loop need (any of those goes through Run itself).
    ScriptValue* RunDue(ScriptCode* code, int* out_count);

    // --- libraries and types ---
    void RegisterBuiltins();
    void RegisterType(Parser_DataCustomType* type);
    void SeedRandom(uint32_t seed) { rand_state = seed; }
    // Advances "rand()" and gives its next value in [0, 1).
    float NextRandom();

    // --- handler helpers ---
    ValueRange& Arg(const intptr_t* ops, int i) { return ranges[range_base + int32_t(ops[i])]; }
    ScriptValue* ArgValues(const intptr_t* ops, int i) { return values + Arg(ops, i).first; }
    int ArgCount(const intptr_t* ops, int i) { return Arg(ops, i).last + 1; }
    // n fresh slots at the value top, pushed as one range; null (and the run
    // aborts) when the stacks are full.
    ScriptValue* PushNew(int n);
    // Pushes a range over existing slots (an argument's own range, in place).
    void PushRange(int32_t first, int32_t count);
    void PushInt(int32_t v);
    void PushFloat(float f);
    // The range at a frame index, as a result count and first value.
    ScriptValue* RangeValues(int index, int* count);
    // A stack bound was hit: the run stops with int 0 (or the fold fails).
    void Fault();

    ScriptValue values[kScriptValueSlots + kScriptValueSpare];
    ValueRange ranges[kScriptRangeSlots + kScriptRangeSpare];
    ScriptMark marks[kScriptMarkSlots];
    // Slots a local may hold, by absolute range index: 256 for a declared
    // local, its own count for an argument (writes beyond are dropped).
    int32_t local_caps[kScriptRangeSlots + kScriptRangeSpare];

    // Runs a function's body with the given frame ranges as its arguments
    // (the call instruction and Run use it).
    void CallFunction(SYMBOL* function, const intptr_t* arg_ops, int arg_count);

private:
    // Runs in progress on this engine (a run started from inside another
    // nests); bounded as a function's activations are.
    int32_t run_activations_ = 0;
    // Runs one frame; false when it was abandoned (budget or stack bound).
    bool ExecuteFrame(intptr_t* code);
    // Runs one frame in its fast form and ends it as FinishFrame does (the
    // common ending, one result value, in line with the loop's own state).
    int32_t ExecuteFast(intptr_t* code, const FastCode* fast, int32_t saved_top);
    // The end of a frame that ran (`ok`) or was abandoned: a body without a
    // result gives int 0, the high-water mark takes the value top, and the
    // result values are moved down to `saved_top`, where the frame began.
    // Their number, or -1 when the frame was abandoned (or faulted).
    int32_t FinishFrame(bool ok, int32_t saved_top);
    // After a frame was abandoned, with the caller's range base put back:
    // its ranges (`saved_count`) and value top (`saved_top`) too, and int 0
    // pushed as the frame's result (a fault stays set).
    void AbandonFrame(int32_t saved_count, int32_t saved_top);
    // Run's call of the code's body with the arguments it pushed.
    void RunBody(const ScriptCode* code, int given);
    // The end of a run from outside (Run and RunDue): the text meter of the
    // run before put back (a spent one ends the budget), the slots above the
    // result emptied, and the result with its count.
    ScriptValue* FinishRun(int* out_count, const ScriptTextMeter& outer_meter);
    // Fills `keep` from the code its compilation just gave (code_copy.cpp).
    bool FinishKeep(KeptCode* keep, const ScriptCode& code);
    // CallFunction's body (fast_run.cpp).
    void EnterFunction(SYMBOL* function, const intptr_t* arg_ops, int arg_count);
    // Runs the body of a frame set up at range_base (its fast code when it
    // has and the engine uses it), then puts the caller's ranges back
    // (`saved_count` from `saved_base`) with one more: the body's result,
    // moved down to `saved_top` where the frame began, or int 0 when the frame
    // was abandoned (a fault stays set). Calls and runs share it.
    [[gnu::always_inline]] void RunFrame(intptr_t* code, const FastCode* fast, int32_t saved_base, int32_t saved_count,
                                         int32_t saved_top) {
        const int32_t n = fast ? ExecuteFast(code, fast, saved_top) : FinishFrame(ExecuteFrame(code), saved_top);
        // The body's last jump (a branch that ends at the end of the body) is
        // not the caller's: a call or a run never jumps.
        jump = 0;
        range_base = saved_base;
        if (n < 0) [[unlikely]] {
            AbandonFrame(saved_count, saved_top);
            return;
        }
        range_count = saved_count + 1;
        ranges[saved_base + saved_count] = {n - 1, saved_top};
        value_top = saved_top + n;
    }
    // The plain loop over `count` instructions from *ip (count < 0: to the
    // end of the frame), stopping early after a jump when asked; fast.cpp.
    int RunPlain(intptr_t** ip, int count, bool stop_at_jump = false);
    void SetError(const char* fmt, ...) KORVO_PRINTF(2, 3);
    friend struct ScriptCompiler;
    friend struct TokenizerState;
};

// --- instruction handlers (the compiler emits exactly these) ---
void vm_load_constant(ScriptEngine* e, intptr_t* ops, int n);
void vm_push_floats(ScriptEngine* e, intptr_t* ops, int n);
void vm_push_string(ScriptEngine* e, intptr_t* ops, int n);
void vm_load_symbol(ScriptEngine* e, intptr_t* ops, int n);
void vm_copy_ranges(ScriptEngine* e, intptr_t* ops, int n);
void vm_declare_local(ScriptEngine* e, intptr_t* ops, int n);
void vm_assign_symbol(ScriptEngine* e, intptr_t* ops, int n);
void vm_assign_local(ScriptEngine* e, intptr_t* ops, int n);
// vm_assign_local whose result is the local's own range, not a copy: for an
// assignment whose value nothing reads once the local changes again.
void vm_store_local(ScriptEngine* e, intptr_t* ops, int n);
// Pushes a local's own range again (no copy): the base of an index read
// whose index does not write that local.
void vm_local_ref(ScriptEngine* e, intptr_t* ops, int n);
// Keeps the last range of the frame as the one range at ops[0] and drops
// the ranges and values from there up: ends statements whose ranges nothing
// names any more. ops[1] says where their values begin (below). Costs no
// step.
void vm_release(ScriptEngine* e, intptr_t* ops, int n);
enum ScriptReleaseBase : int {
    kReleaseAtFrame = 0,     // the value top when the frame began
    kReleaseAfterLocal = 1,  // after the slots of the local at range ops[0] - 1
    kReleaseAtMark = 2,      // the value top of the innermost mark
};
void vm_call(ScriptEngine* e, intptr_t* ops, int n);
void vm_index(ScriptEngine* e, intptr_t* ops, int n);
void vm_list(ScriptEngine* e, intptr_t* ops, int n);
void vm_select(ScriptEngine* e, intptr_t* ops, int n);
void vm_jump(ScriptEngine* e, intptr_t* ops, int n);
void vm_jump_if_false(ScriptEngine* e, intptr_t* ops, int n);
void vm_jump_if_true(ScriptEngine* e, intptr_t* ops, int n);
void vm_push_mark(ScriptEngine* e, intptr_t* ops, int n);
void vm_pop_mark(ScriptEngine* e, intptr_t* ops, int n);
void vm_reset_mark(ScriptEngine* e, intptr_t* ops, int n);
void vm_return(ScriptEngine* e, intptr_t* ops, int n);
// Element-wise BinaryOp of two ranges (ops[0] left, ops[1] right) and
// UnaryOp of one range in place; each pushes its result range.
void vm_binary_op(ScriptEngine* e, const intptr_t* ops, int code);
void vm_unary_op(ScriptEngine* e, const intptr_t* ops, int code);
// One handler per operation code.
extern const ScriptHandler vm_binary_handlers[SOP_BINARY_COUNT];
extern const ScriptHandler vm_unary_handlers[UOP_UNARY_COUNT];

// Words a SymbolRef occupies in an instruction.
inline constexpr int kSymbolRefWords = 4;
// Words one value occupies in vm_load_constant.
inline constexpr int kValueWords = 3;

// True for the handlers whose first operands are a SymbolRef.
bool vm_has_symbol_ref(ScriptHandler handler);
// f(handler, operands) for every instruction of the code words whose
// operands begin with a SymbolRef, in order (the words end at a 0 handler).
template <class F>
void script_each_ref(intptr_t* w, F f) {
    if (!w)
        return;
    while (w[0]) {
        const int n = int(w[1]);
        const auto h = reinterpret_cast<ScriptHandler>(w[0]);
        if (vm_has_symbol_ref(h))
            f(h, w + 2);
        w += 2 + n;
    }
}
