// The virtual machine: stacks, frames and the instruction handlers.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "script/engine.h"
#include "script/fast.h"

namespace {

// Hard ends of the two stacks, spare slots included. The pushes test against these before they
// write, so a handler may run into the spare part before it faults.
constexpr int kValueLimit = kScriptValueSlots + kScriptValueSpare;
constexpr int kRangeLimit = kScriptRangeSlots + kScriptRangeSpare;

// BinaryOp code of each assignment operator on ScriptValue storage.
constexpr int kAssignCode[13] = {-1,      SOP_MUL,  SOP_DIV, SOP_MOD, SOP_ADD, SOP_SUB, SOP_SHL,
                                 SOP_SHR, SOP_LAND, SOP_XOR, SOP_LOR, SOP_ADD, SOP_SUB};

// These two give back the value from before the write; for the arithmetic they act like operators
// 4 and 5, add and subtract.
bool is_postfix(int op) { return op == 11 || op == 12; }

// Combines x with s under an assignment operator.
void combine(ScriptValue& x, const ScriptValue& s, int op) {
    // Operator 0 is handled here because its table entry is -1, which is no BinaryOp code. An
    // operator outside 0 to 12 leaves x as it is.
    if (op == 0)
        x.Assign(s);
    else if (op > 0 && op < 13)
        x.BinaryOp(kAssignCode[op], s, false);
}

// The counterpart of combine for symbols that store plain floats. Operators without a case here, 6
// to 10, leave x unchanged.
float combine_float(float x, const ScriptValue& s, int op) {
    float v = s.AsFloat();
    switch (op) {
        case 0: return v;
        case 1: return x * v;
        case 2: return x / v;
        // The quotient is cut towards zero, so the remainder takes the sign of x: -7 with 3 gives
        // trunc(-2.33) = -2, and -7 + 6 = -1.
        case 3: return x - std::trunc(x / v) * v;
        case 4:
        case 11: return x + v;
        case 5:
        case 12: return x - v;
        default: return x;
    }
}

// The position an index value selects, or false when it selects nothing
// (an empty range or a NaN).
bool read_index(const ScriptValue* v, int count, int32_t* g) {
    if (count <= 0)
        return false;
    if (v->type == SV_FLOAT && std::isnan(v->Float()))
        return false;
    *g = v->AsInt();
    // A negative position still counts as a selection. Both assignment handlers read g < 0 as a
    // write that starts at 0 instead of at one chosen position.
    return true;
}

}  // namespace

// --- engine life -----------------------------------------------------------

ScriptEngine::ScriptEngine() {
    std::memset(ranges, 0, sizeof ranges);
    std::memset(marks, 0, sizeof marks);
    std::memset(local_caps, 0, sizeof local_caps);
}

ScriptEngine::~ScriptEngine() {
    FreeLocalNames();
    ClearSymbols();
}

// Stores the message only. Stopping a run is the work of Fault, which in turn sets no text.
void ScriptEngine::SetError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    error_text.vformat(fmt, ap);
    va_end(ap);
}

// Nothing is unwound here: the flag is set and the budget emptied, and control goes back to the
// handler. That is why handlers test the pointer from PushNew and return on null.
void ScriptEngine::Fault() {
    faulted = true;
    step_budget = 0;
}

// --- stack helpers ---------------------------------------------------------

ScriptValue* ScriptEngine::PushNew(int n) {
    if (n < 0)
        n = 0;
    // Both stacks are tested before either changes, so a failed push leaves them as they were.
    if (value_top + n > kValueLimit || range_base + range_count >= kRangeLimit) {
        Fault();
        return nullptr;
    }
    ScriptValue* v = values + value_top;
    // A range is kept as its last index and its first slot. With value_top 10, PushNew(3) stores
    // {2, 10} and moves the top to 13, while PushNew(0) stores {-1, 10}, an empty range. The slots
    // still hold what earlier use left, so the caller has to write them.
    ranges[range_base + range_count++] = {n - 1, value_top};
    value_top += n;
    return v;
}

// Describes slots that exist already: value_top does not move and no value is copied, so two
// ranges may cover the same slots. A caller that wants new slots reserved must raise value_top
// itself, as vm_declare_local does.
void ScriptEngine::PushRange(int32_t first, int32_t count) {
    if (range_base + range_count >= kRangeLimit) {
        Fault();
        return;
    }
    ranges[range_base + range_count++] = {count - 1, first};
}

void ScriptEngine::PushInt(int32_t v) {
    if (ScriptValue* s = PushNew(1))
        s->SetInt(v);
}

void ScriptEngine::PushFloat(float f) {
    if (ScriptValue* s = PushNew(1))
        s->SetFloat(f);
}

// The index counts from the current frame's range_base, not from the bottom of the stack, and must
// name a range that frame has pushed.
ScriptValue* ScriptEngine::RangeValues(int index, int* count) {
    ValueRange& r = ranges[range_base + index];
    if (count)
        *count = r.Count();
    return values + r.first;
}

void ScriptEngine::RegisterType(Parser_DataCustomType* type) {
    if (!type)
        return;
    // Ids follow the order of registration: the first type gets SV_FIRST_CUSTOM, the next one
    // more. Registering a type a second time would replace its id.
    type->id = SV_FIRST_CUSTOM + custom_type_count;
    custom_type_count++;
}

float ScriptEngine::NextRandom() {
    // Unsigned arithmetic, so the product wraps modulo 2^32 as the generator needs.
    rand_state = rand_state * 214013u + 2531011u;
    // 0x3F000000 is the bit pattern of 0.5f. Adding the low 24 bits of the state reaches at most
    // 0x3FFFFFFF, just below 2.0, so f lies in 0.5 to 2. Taking off 0.5 and scaling by two thirds
    // brings the result to 0 up to just under 1.
    float f = script_bits_to_float(0x3F000000u + (rand_state & 0x00FFFFFFu));
    return (f - 0.5f) * 0.6666667f;
}

// --- frames ----------------------------------------------------------------

// The body of a run, entered as CallFunction would enter a function of no
// scope of its own that holds it, given the `given` ranges at the bottom of
// the stack as its arguments, but without making that function: what a call
// saves and puts back is known here (Run has just set it), so only what the
// body's frame needs is written. The same checks, frame, result and state
// after it as that call, nested runs included (each counts as an activation
// of the one run function: a run inside eleven others gives int 0).
[[gnu::always_inline]] inline void ScriptEngine::RunBody(const ScriptCode* code, int given) {
    // Nesting too deep is not a fault: an int 0 is pushed on top, where FinishRun looks for the
    // result.
    if (run_activations_ >= kScriptMaxActivations) {
        PushInt(0);
        return;
    }
    // The frame gets exactly the arguments the body was compiled with:
    // missing ones read as int 0, extra ones are left out.
    const int want = code->arg_count > 0 ? code->arg_count : 0;
    const int32_t saved_count = range_count, saved_top = value_top;
    const int32_t frame = saved_count;  // the run's ranges begin at 0
    // Room for `want` more ranges is needed because the arguments are described again above the
    // given ones. The value test takes the worst case, where no argument came and each one needs a
    // slot.
    if (frame + want >= kRangeLimit || value_top + want > kValueLimit) {
        Fault();
        PushInt(0);
        return;
    }
    const int32_t saved_frame_top = frame_top;
    const SYMBOL* const saved_context = context_owner;
    if (given > want)
        given = want;
    // Only the descriptions are copied; the body's parameters use the very slots Run filled. With
    // 2 given and 3 wanted, the frame starts at range 2, ranges 2 and 3 repeat 0 and 1, and range
    // 4 becomes a fresh int 0.
    for (int i = 0; i < given; i++) {
        ranges[frame + i] = ranges[i];
        local_caps[frame + i] = ranges[i].Count();
    }
    for (int i = given; i < want; i++) {
        values[value_top].SetInt(0);
        ranges[frame + i] = {0, value_top++};
        local_caps[frame + i] = 1;
    }
    run_activations_++;
    call_depth++;
    range_base = frame;
    range_count = want;
    // Taken after the missing arguments were added, so that vm_release, which falls back to
    // frame_top, does not give their slots away.
    frame_top = value_top;
    mark_base = 0;
    mark_count = 0;
    returning = false;

    RunFrame(code->code, use_fast_code ? code->fast : nullptr, 0, saved_count, saved_top);
    mark_base = 0;
    mark_count = 0;
    frame_top = saved_frame_top;
    context_owner = saved_context;
    run_activations_--;
    call_depth--;
}

// The returned values belong to the engine's stack or, for constant code, to the code block
// itself. The caller has to read them before the next run, which starts again at slot 0.
ScriptValue* ScriptEngine::Run(ScriptCode* code, int* out_count, const ScriptValue* const* args, const int* arg_counts,
                               int arg_count) {
    context_owner = code ? code->owner : nullptr;
    step_budget = kScriptStepBudget;
    faulted = false;
    returning = false;
    // Without code the answer is a single int 0. This return and the one for constant code come
    // before the text meter is replaced, so neither has to put it back.
    if (!code || !code->code || !code->code[0]) {
        values[0].SetInt(0);
        if (out_count)
            *out_count = 1;
        return values;
    }
    range_base = 0;
    range_count = 0;
    value_top = 0;
    high_water = 0;
    mark_base = 0;
    mark_count = 0;
    call_depth = 0;

    // Nothing is executed: the second word gives the payload's length in words, and the values are
    // handed out where they lie, from the third word on.
    if (code->constant) {
        if (out_count)
            *out_count = int(code->code[1]) / kValueWords;
        return reinterpret_cast<ScriptValue*>(code->code + 2);
    }

    // The text work this run may do; the meter of a run that came before
    // (another engine's) is put back at the end.
    const ScriptTextMeter outer_meter = script_text_meter;
    script_text_meter = {kScriptTextWork, &step_budget, false};

    if (arg_count < 0)
        arg_count = 0;
    if (arg_count > kScriptMaxArgs)
        arg_count = kScriptMaxArgs;
    // Each pass pushes one range, an int 0 standing in for an argument that is missing or empty.
    // So argument i is range i, which RunBody counts on.
    for (int i = 0; i < arg_count; i++) {
        int n = arg_counts ? arg_counts[i] : 0;
        const ScriptValue* src = args ? args[i] : nullptr;
        if (n > 0 && src) {
            // This bounds one argument only. Several long ones can still fill the stack together;
            // PushNew then faults and the body is not entered.
            if (n > kScriptValueSlots)
                n = kScriptValueSlots;
            if (ScriptValue* dst = PushNew(n))
                for (int k = 0; k < n; k++)
                    dst[k].Assign(src[k]);
        } else {
            PushInt(0);
        }
    }
    if (!faulted)
        RunBody(code, arg_count);
    return FinishRun(out_count, outer_meter);
}

// The shared ending of Run and RunDue. It expects the result to be the topmost range, and it must
// be reached once the meter was replaced, or the outer run would go on with this run's meter.
inline ScriptValue* ScriptEngine::FinishRun(int* out_count, const ScriptTextMeter& outer_meter) {
    if (script_text_meter.spent)
        step_budget = 0;  // the run ended as at the end of its budget
    // The spent flag has to be read before this line, which overwrites it.
    script_text_meter = outer_meter;

    // Slots used above the result are emptied now rather than at their next
    // write, so the payloads they held go at once.
    const int32_t hw = high_water < kValueLimit ? high_water : kValueLimit;
    // high_water is noted by the handlers that lower value_top. With value_top 4 and a high water
    // of 9, slots 4 to 8 are emptied; the result lies below and keeps its values.
    for (int32_t i = value_top; i < hw; i++)
        values[i].Clear();

    if (range_count == 0) [[unlikely]] {
        values[0].SetInt(0);
        if (out_count)
            *out_count = 1;
        return values;
    }
    const ValueRange res = ranges[range_count - 1];
    if (out_count)
        *out_count = res.Count();
    return values + res.first;
}

// Run(code, out_count) with no arguments, where nothing of its generality is
// needed: fast code taking no arguments, not constant, entered from outside
// any run. What Run and RunBody write is written once, in the same values:
// the run's ranges and values start at 0, the frame is the bottom one, and
// the context and frame top are put back to what they were, as RunBody
// does. Anything else goes through Run.
ScriptValue* ScriptEngine::RunDue(ScriptCode* code, int* out_count) {
    intptr_t* words;
    const FastCode* fast;
    // The order of the tests matters: code is checked before it is read, and words and fast are
    // set on the way, so they are valid only when the whole condition is false.
    if (!code || run_activations_ != 0 || !use_fast_code || code->constant || code->arg_count > 0 ||
        !(words = code->code) || !words[0] || !(fast = code->fast)) [[unlikely]]
        return Run(code, out_count);
    const SYMBOL* const context = code->owner;
    const int32_t saved_frame_top = frame_top;
    context_owner = context;
    step_budget = kScriptStepBudget;
    faulted = false;
    returning = false;
    range_base = 0;
    range_count = 0;
    value_top = 0;
    high_water = 0;
    mark_base = 0;
    mark_count = 0;
    frame_top = 0;
    // Stands for the 0 that Run writes and the one RunBody adds to it.
    call_depth = 1;
    run_activations_ = 1;
    const ScriptTextMeter outer_meter = script_text_meter;
    script_text_meter = {kScriptTextWork, &step_budget, false};

    // A count of zero or more means that many result values, starting at slot 0; they are
    // described as range 0 below. A negative count means there is no such result.
    const int32_t n = ExecuteFast(words, fast, 0);
    jump = 0;
    range_base = 0;
    if (n < 0) [[unlikely]] {
        AbandonFrame(0, 0);
    } else {
        range_count = 1;
        ranges[0] = {n - 1, 0};
        value_top = n;
    }
    mark_base = 0;
    mark_count = 0;
    frame_top = saved_frame_top;
    context_owner = context;
    // Counted down as RunBody does: a run nested inside leaves the depth
    // where its own entry set it, not where this one found it.
    run_activations_--;
    call_depth--;
    return FinishRun(out_count, outer_meter);
}

// --- instruction handlers --------------------------------------------------

void vm_load_constant(ScriptEngine* e, intptr_t* ops, int n) {
    // The operand length is in words, while the stack counts whole values.
    int k = n / kValueWords;
    if (k <= 0)
        return;
    const ScriptValue* src = reinterpret_cast<const ScriptValue*>(ops);
    // The constants are copied because operators write their result over an operand; the words in
    // the code must read the same at the next pass.
    if (ScriptValue* dst = e->PushNew(k))
        for (int i = 0; i < k; i++)
            dst[i].Assign(src[i]);
}

void vm_push_floats(ScriptEngine* e, intptr_t* ops, int n) {
    if (ScriptValue* dst = e->PushNew(n))
        for (int i = 0; i < n; i++)
            dst[i].SetFloat(script_bits_to_float(uint32_t(ops[i])));
}

// The text lies in the instruction's own words, ended by a zero byte; the operand is not a pointer
// to it.
void vm_push_string(ScriptEngine* e, intptr_t* ops, int) {
    if (ScriptValue* dst = e->PushNew(1))
        dst->SetText(reinterpret_cast<const char*>(ops));
}

void vm_load_symbol(ScriptEngine* e, intptr_t* ops, int) {
    SymbolRef* ref = reinterpret_cast<SymbolRef*>(ops);
    SYMBOL* sym = ref->owner ? ref->owner->symbol : nullptr;
    // A symbol that is gone or has no storage reads as int 0, so the instruction still leaves one
    // range for those that follow.
    if (!sym || !sym->values) {
        e->PushInt(0);
        return;
    }
    // The count is held to 0 up to the capacity before it is used as a length for the copy.
    int n = sym->count;
    if (n > sym->capacity)
        n = sym->capacity;
    if (n < 0)
        n = 0;
    ScriptValue* dst = e->PushNew(n);
    if (!dst)
        return;
    if (const float* f = sym->Floats()) {
        for (int i = 0; i < n; i++)
            dst[i].SetFloat(f[i]);
    } else if (const ScriptValue* v = sym->Values()) {
        for (int i = 0; i < n; i++)
            dst[i].Assign(v[i]);
    }
}

// Gives each operand range fresh slots of its own, so that later work in place does not reach the
// originals. If a push fails part way, the copies made before it stay on the stack.
void vm_copy_ranges(ScriptEngine* e, intptr_t* ops, int n) {
    for (int k = 0; k < n; k++) {
        ValueRange r = e->Arg(ops, k);
        int c = r.Count();
        ScriptValue* dst = e->PushNew(c);
        if (!dst)
            return;
        const ScriptValue* src = e->values + r.first;
        for (int i = 0; i < c; i++)
            dst[i].Assign(src[i]);
    }
}

// The local shows one value, int 0, but owns kScriptLocalSlots slots. It can therefore grow in
// place under assign_local without moving, and later values are stacked above its full room.
void vm_declare_local(ScriptEngine* e, intptr_t*, int) {
    if (e->value_top + kScriptLocalSlots > kValueLimit) {
        e->Fault();
        return;
    }
    int32_t first = e->value_top;
    // Must be taken before PushRange, which raises range_count; afterwards it would point one past
    // the new local.
    int32_t index = e->range_base + e->range_count;
    e->PushRange(first, 1);
    if (e->faulted)
        return;
    e->values[first].SetInt(0);
    e->local_caps[index] = kScriptLocalSlots;
    e->value_top += kScriptLocalSlots;
}

void vm_assign_symbol(ScriptEngine* e, intptr_t* ops, int) {
    SymbolRef* ref = reinterpret_cast<SymbolRef*>(ops);
    SYMBOL* sym = ref->owner ? ref->owner->symbol : nullptr;
    // After the symbol reference come the range of the index, the range of the values and the
    // operator.
    const intptr_t* rest = ops + kSymbolRefWords;
    int op = int(rest[2]);
    if (!sym || (sym->flags & SYMF_READONLY) || !sym->values) {
        e->PushInt(0);
        return;
    }
    ValueRange ir = e->Arg(rest, 0);
    ValueRange vr = e->Arg(rest, 1);
    int32_t g = -1;
    if (!read_index(e->values + ir.first, ir.Count(), &g)) {
        e->PushInt(0);
        return;
    }
    const int k = vr.Count();
    int32_t p, n;
    // A fixed symbol never goes past its count, any other may grow to its capacity. Four fixed
    // values assigned (1, 2) without a position become 1, 2, 1, 2, since the source repeats; at
    // position 3 only the 1 fits. With capacity 8, three values at position 6 are cut to two.
    if (sym->flags & SYMF_FIXED_SIZE) {
        if (g < 0) {
            p = 0;
            n = sym->count;
        } else {
            p = g;
            n = k < sym->count - g ? k : sym->count - g;
        }
    } else {
        if (g < 0) {
            p = 0;
            n = k < sym->capacity ? k : sym->capacity;
        } else {
            p = g;
            n = k < sym->capacity - g ? k : sym->capacity - g;
        }
    }
    if (p + n > sym->capacity)
        n = sym->capacity - p;
    // Covers a position past the end, where n comes out zero or negative, an empty source, and
    // storage that could not be had. The symbol's values are not written in these cases.
    if (n <= 0 || k <= 0 || !sym->Hold(p + n)) {
        e->PushInt(0);
        return;
    }
    ScriptValue* out = e->PushNew(n);
    if (!out)
        return;
    const ScriptValue* src = e->values + vr.first;
    bool post = is_postfix(op);
    bool write = !(post && n > sym->count);
    // The order of the loops decides the result. A postfix operator copies the old values out
    // before the write, the others copy after it: with x at 5, adding 1 leaves 6 in x either way,
    // but postfix pushes 5.
    if (float* f = sym->Floats()) {
        if (post)
            for (int i = 0; i < n; i++)
                out[i].SetFloat(f[p + i]);
        if (write)
            for (int i = 0; i < n; i++)
                f[p + i] = combine_float(f[p + i], src[i % k], op);
        if (!post)
            for (int i = 0; i < n; i++)
                out[i].SetFloat(f[p + i]);
    } else {
        ScriptValue* v = sym->Values();
        if (post)
            for (int i = 0; i < n; i++)
                out[i].Assign(v[p + i]);
        if (write)
            for (int i = 0; i < n; i++)
                combine(v[p + i], src[i % k], op);
        if (!post)
            for (int i = 0; i < n; i++)
                out[i].Assign(v[p + i]);
    }
    // Called after the write with the index as it was given, so a negative g means the window
    // began at 0.
    if (sym->on_change)
        sym->on_change(sym, g, n);
}

namespace {

// Assignment to a local; `alias` pushes the local's own range as the result
// in place of a copy (the compiler asks for it only where nothing reads that
// range after the local changes again).
void assign_local(ScriptEngine* e, const intptr_t* ops, bool alias) {
    // The operands are the local's range number in the frame, the index, the values and the
    // operator.
    const int32_t li = e->range_base + int32_t(ops[0]);
    ValueRange& local = e->ranges[li];
    ValueRange ir = e->Arg(ops, 1);
    ValueRange vr = e->Arg(ops, 2);
    const int op = int(ops[3]);
    const int32_t cap = script_local_cap(e->local_caps[li], local);
    int32_t c = script_local_used(local, cap);
    const int k = vr.Count();
    int32_t g = -1;
    bool has_index = read_index(e->values + ir.first, ir.Count(), &g);

    // The window written: positions p .. p + n - 1.
    int32_t p = 0, n = 0, new_count = c;
    if (has_index && k > 0) {
        // Plain assignment replaces the contents, so a local of 5 values given 2 shrinks to 2. The
        // other operators keep the longer length: the same two values are applied to all 5 by
        // repeating them.
        if (g < 0) {
            int32_t m = k < cap ? k : cap;
            n = op == 0 ? m : (c > m ? c : m);
            new_count = n;
        } else if (g < cap) {
            // Writing past the end stretches the local. With 2 values in use and one written at
            // position 4, new_count becomes 5; slots 2 to 4 are set to int 0 first and then slot 4
            // is combined. A position at or past the capacity writes nothing.
            p = g;
            n = k < cap - g ? k : cap - g;
            if (p + n > new_count)
                new_count = p + n;
        }
    }
    ScriptValue* lv = e->values + local.first;
    const ScriptValue* src = e->values + vr.first;
    const bool post = is_postfix(op);
    ScriptValue* saved = nullptr;
    if (post) {
        saved = e->PushNew(n);
        if (!saved)
            return;
        for (int i = 0; i < n; i++)
            saved[i].Assign(lv[p + i]);
    }
    // Slots that join the local start as int 0.
    for (int32_t i = c; i < new_count; i++)
        lv[i].SetInt(0);
    for (int i = 0; i < n; i++)
        combine(lv[p + i], src[i % k], op);
    local.last = new_count - 1;
    if (post)
        return;
    if (alias) {
        e->PushRange(local.first, new_count);
        return;
    }
    // The result is a copy, so that operators applied to it in place leave
    // the local alone.
    if (ScriptValue* out = e->PushNew(new_count))
        for (int32_t i = 0; i < new_count; i++)
            out[i].Assign(lv[i]);
}

}  // namespace

void vm_assign_local(ScriptEngine* e, intptr_t* ops, int) { assign_local(e, ops, false); }

void vm_store_local(ScriptEngine* e, intptr_t* ops, int) { assign_local(e, ops, true); }

// The pushed range covers the local's own slots, so an operator that works in place on it would
// change the local.
void vm_local_ref(ScriptEngine* e, intptr_t* ops, int) {
    const ValueRange r = e->Arg(ops, 0);
    e->PushRange(r.first, r.Count());
}

// Drops the ranges from ops[0] up except the topmost, whose values slide down to the start of the
// freed slots. Long runs of statements thus do not fill the stacks.
void vm_release(ScriptEngine* e, intptr_t* ops, int) {
    // Costs no step: the statements it follows are charged already.
    e->step_budget++;
    const int32_t from = e->range_base + int32_t(ops[0]);
    const int32_t last = e->range_base + e->range_count - 1;
    // With no range above `from` there is nothing to drop.
    if (last <= from)
        return;
    // Where the released statements' values begin: the value top when the
    // run of statements began, after the frame's arguments, the slots of the
    // local declared just before, or at the innermost mark.
    int32_t base;
    switch (int(ops[1])) {
        case kReleaseAfterLocal: base = e->ranges[from - 1].first + kScriptLocalSlots; break;
        case kReleaseAtMark:
            if (e->mark_count <= 0)
                return;
            base = e->marks[e->mark_base + e->mark_count - 1].value_top;
            break;
        default: base = e->frame_top; break;
    }
    if (base > e->value_top)
        return;
    // Noted before value_top goes down, otherwise FinishRun would not know that the slots above
    // were used.
    if (e->value_top > e->high_water)
        e->high_water = e->value_top;
    ValueRange res = e->ranges[last];
    const int32_t n = res.Count() > 0 ? res.Count() : 0;
    if (res.first >= base) {
        // Moving upwards from the lowest slot is right even when the two places overlap, as the
        // target is the lower one. With base 20 and three values at 26, they land in 20 to 22 and
        // the top becomes 23.
        if (res.first != base)
            for (int32_t i = 0; i < n; i++)
                e->values[base + i].MoveFrom(e->values[res.first + i]);
        res.first = base;
        e->value_top = base + n;
    } else {
        e->value_top = base;  // a range over older slots is kept as it is
    }
    e->ranges[from] = res;
    e->range_count = int32_t(ops[0]) + 1;
}

// The result is written over the longer operand and pushed as a second range on the same slots, so
// that operand's old values are gone afterwards.
void vm_binary_op(ScriptEngine* e, const intptr_t* ops, int code) {
    ValueRange L = e->ranges[e->range_base + int32_t(ops[0])];
    ValueRange R = e->ranges[e->range_base + int32_t(ops[1])];
    int lc = L.Count(), rc = R.Count();
    // An empty operand does not take part: the other one is passed on unchanged, and two empty
    // ones give an empty range.
    if (lc <= 0 || rc <= 0) {
        ValueRange t = lc > 0 ? L : (rc > 0 ? R : L);
        e->PushRange(t.first, t.Count());
        return;
    }
    // When the right side is the longer one it becomes the target, and the flag tells BinaryOp
    // that the sides are exchanged. For 10 - (1, 2, 3) the three values are the target, yet 10
    // must stay on the left: 9, 8, 7.
    bool swapped = lc < rc;
    ValueRange t = swapped ? R : L;
    ValueRange s = swapped ? L : R;
    ScriptValue* tv = e->values + t.first;
    const ScriptValue* sv = e->values + s.first;
    int tc = t.Count(), sc = s.Count();
    // A single value is applied to the whole target. Otherwise values pair up by position: with 5
    // and 2 values the first two are combined and the other three stay as they were.
    if (sc == 1) {
        for (int i = 0; i < tc; i++)
            tv[i].BinaryOp(code, *sv, swapped);
    } else {
        for (int i = 0; i < sc; i++)
            tv[i].BinaryOp(code, sv[i], swapped);
    }
    e->PushRange(t.first, tc);
}

// Works in place as vm_binary_op does; the operand and the result share their slots.
void vm_unary_op(ScriptEngine* e, const intptr_t* ops, int code) {
    ValueRange r = e->ranges[e->range_base + int32_t(ops[0])];
    ScriptValue* v = e->values + r.first;
    for (int i = 0; i < r.Count(); i++)
        v[i].UnaryOp(code);
    e->PushRange(r.first, r.Count());
}

namespace {

template <int Code>
void binary_handler(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange& L = e->ranges[e->range_base + int32_t(ops[0])];
    ValueRange& R = e->ranges[e->range_base + int32_t(ops[1])];
    // Two single ints: the common case of loops and counters.
    if (L.last == 0 && R.last == 0) {
        ScriptValue& a = e->values[L.first];
        const ScriptValue& b = e->values[R.first];
        // Both types must match, because only a's data is replaced below and its type stays SV_INT
        // for the result.
        if (a.type == SV_INT && b.type == SV_INT) {
            int32_t x = a.Int(), y = b.Int();
            bool done = true;
            switch (Code) {
                // Adding as unsigned makes an overflow wrap instead of being undefined: 2147483647
                // + 1 gives -2147483648. The result is then sign-extended to the width of data.
                case SOP_ADD: a.data = uintptr_t(intptr_t(int32_t(uint32_t(x) + uint32_t(y)))); break;
                case SOP_SUB: a.data = uintptr_t(intptr_t(int32_t(uint32_t(x) - uint32_t(y)))); break;
                case SOP_MUL: a.data = uintptr_t(intptr_t(int32_t(uint32_t(x) * uint32_t(y)))); break;
                case SOP_EQ: a.data = x == y; break;
                case SOP_NE: a.data = x != y; break;
                case SOP_GE: a.data = x >= y; break;
                case SOP_GT: a.data = x > y; break;
                case SOP_LE: a.data = x <= y; break;
                case SOP_LT: a.data = x < y; break;
                // Codes without a short form have changed nothing so far and go on to
                // vm_binary_op.
                default: done = false; break;
            }
            if (done) {
                e->PushRange(L.first, 1);
                return;
            }
        }
    }
    vm_binary_op(e, ops, Code);
}

template <int Code>
void unary_handler(ScriptEngine* e, intptr_t* ops, int) {
    vm_unary_op(e, ops, Code);
}

// Makes one handler for each code in order, so a handler's place in the table is its operator
// code.
template <int... I>
constexpr auto make_binary(std::integer_sequence<int, I...>) {
    return std::array<ScriptHandler, sizeof...(I)>{&binary_handler<I>...};
}
template <int... I>
constexpr auto make_unary(std::integer_sequence<int, I...>) {
    return std::array<ScriptHandler, sizeof...(I)>{&unary_handler<I>...};
}

constexpr auto kBinary = make_binary(std::make_integer_sequence<int, SOP_BINARY_COUNT>{});
constexpr auto kUnary = make_unary(std::make_integer_sequence<int, UOP_UNARY_COUNT>{});

}  // namespace

// The entries are written out by hand. If SOP_BINARY_COUNT grows, a matching entry is needed here,
// since places left out would hold null pointers.
const ScriptHandler vm_binary_handlers[SOP_BINARY_COUNT] = {
    kBinary[0],  kBinary[1],  kBinary[2],  kBinary[3],  kBinary[4],  kBinary[5],  kBinary[6],  kBinary[7],
    kBinary[8],  kBinary[9],  kBinary[10], kBinary[11], kBinary[12], kBinary[13], kBinary[14], kBinary[15],
    kBinary[16], kBinary[17], kBinary[18], kBinary[19], kBinary[20], kBinary[21], kBinary[22],
};

const ScriptHandler vm_unary_handlers[UOP_UNARY_COUNT] = {
    kUnary[0], kUnary[1],  kUnary[2],  kUnary[3],  kUnary[4],  kUnary[5],  kUnary[6],  kUnary[7],  kUnary[8],
    kUnary[9], kUnary[10], kUnary[11], kUnary[12], kUnary[13], kUnary[14], kUnary[15], kUnary[16],
};

void vm_call(ScriptEngine* e, intptr_t* ops, int n) {
    SymbolRef* ref = reinterpret_cast<SymbolRef*>(ops);
    SYMBOL* sym = ref->owner ? ref->owner->symbol : nullptr;
    e->CallFunction(sym, ops + kSymbolRefWords, n - kSymbolRefWords);
}

// The first operand is the list, the others are indexes. One value comes out for each index, taken
// from the first value of its range; an empty index or list gives int 0.
void vm_index(ScriptEngine* e, intptr_t* ops, int n) {
    ValueRange base = e->Arg(ops, 0);
    int k = n - 1;
    ScriptValue* out = e->PushNew(k);
    if (!out)
        return;
    const ScriptValue* bv = e->values + base.first;
    const int bc = base.Count();
    for (int i = 0; i < k; i++) {
        ValueRange ir = e->Arg(ops, i + 1);
        ScriptValue& dst = out[i];
        if (ir.Count() <= 0 || bc <= 0) {
            dst.SetInt(0);
            continue;
        }
        const ScriptValue& idx = e->values[ir.first];
        // Float and int indexes differ at the ends. In (10, 20, 30) a float 1.5 mixes half of 20
        // with half of 30, and a float 9 is held to the last place and gives 30, while an int 9 is
        // outside and gives 0.
        if (idx.type == SV_FLOAT) {
            float x = idx.Float();
            // A NaN would pass both comparisons below untouched and then be converted to an int,
            // which is undefined.
            if (std::isnan(x)) {
                dst.SetInt(0);
                continue;
            }
            float last = float(bc - 1);
            if (x < 0.0f)
                x = 0.0f;
            if (x > last)
                x = last;
            int32_t pos = int32_t(x);
            float t = x - float(pos);
            dst.Assign(bv[pos]);
            if (t != 0.0f && pos + 1 < bc)
                dst.MixWith(1.0f - t, bv[pos + 1], t);
        } else {
            int32_t pos = idx.AsInt();
            if (pos < 0 || pos >= bc)
                dst.SetInt(0);
            else
                dst.Assign(bv[pos]);
        }
    }
}

void vm_list(ScriptEngine* e, intptr_t* ops, int n) {
    int total = 0;
    for (int k = 0; k < n; k++) {
        int c = e->ArgCount(ops, k);
        total += c > 0 ? c : 0;
    }
    // Values beyond the maximum are dropped from the end; the loops below stop once the list is
    // full.
    if (total > kScriptListMax)
        total = kScriptListMax;
    ScriptValue* out = e->PushNew(total);
    if (!out)
        return;
    int w = 0;
    for (int k = 0; k < n && w < total; k++) {
        ValueRange r = e->Arg(ops, k);
        // The values are moved, not copied, so the operand ranges must not be read for their old
        // contents after this.
        for (int i = 0; i < r.Count() && w < total; i++)
            out[w++].MoveFrom(e->values[r.first + i]);
    }
}

// Both choices are already on the stack; this pushes the chosen range again without copying it.
// Only the first value of the condition is tested, unlike in the conditional jumps, and an empty
// condition takes the last operand.
void vm_select(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange c = e->Arg(ops, 0);
    bool truth = c.Count() > 0 && e->values[c.first].data != 0;
    ValueRange r = e->Arg(ops, truth ? 1 : 2);
    e->PushRange(r.first, r.Count());
}

void vm_jump(ScriptEngine* e, intptr_t* ops, int) { e->jump = int32_t(ops[0]); }

// Jumps only when no value is non-zero, so an empty condition jumps too.
void vm_jump_if_false(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange c = e->Arg(ops, 0);
    const ScriptValue* v = e->values + c.first;
    for (int i = 0; i < c.Count(); i++)
        if (v[i].data != 0)
            return;
    e->jump = int32_t(ops[1]);
}

// Jumps only when all values are non-zero, and not on an empty condition. A mixed range such as
// (1, 0) therefore makes neither of the two jumps.
void vm_jump_if_true(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange c = e->Arg(ops, 0);
    if (c.Count() <= 0)
        return;
    const ScriptValue* v = e->values + c.first;
    for (int i = 0; i < c.Count(); i++)
        if (v[i].data == 0)
            return;
    e->jump = int32_t(ops[1]);
}

void vm_push_mark(ScriptEngine* e, intptr_t*, int) {
    // Two limits apply: the marks of this frame, and the slots that all frames share.
    if (e->mark_count >= kScriptMarksPerFrame || e->mark_base + e->mark_count >= kScriptMarkSlots) {
        e->Fault();
        return;
    }
    // The range count is relative to the frame, the value top is absolute; vm_pop_mark and
    // vm_reset_mark put them back in the same sense.
    e->marks[e->mark_base + e->mark_count++] = {e->range_count, e->value_top};
}

void vm_pop_mark(ScriptEngine* e, intptr_t*, int) {
    if (e->mark_count <= 0)
        return;
    if (e->value_top > e->high_water)
        e->high_water = e->value_top;
    // The entry stays in the array after the count goes down, so the reference can still be read.
    // Everything pushed since the mark is dropped by lowering the two tops; the slots themselves
    // are not emptied here.
    const ScriptMark& m = e->marks[e->mark_base + --e->mark_count];
    e->range_count = m.range_count;
    e->value_top = m.value_top;
}

// Goes back to the innermost mark like vm_pop_mark but keeps it, so the same mark can be returned
// to repeatedly.
void vm_reset_mark(ScriptEngine* e, intptr_t*, int) {
    if (e->mark_count <= 0)
        return;
    if (e->value_top > e->high_water)
        e->high_water = e->value_top;
    const ScriptMark& m = e->marks[e->mark_base + e->mark_count - 1];
    e->range_count = m.range_count;
    e->value_top = m.value_top;
}

void vm_return(ScriptEngine* e, intptr_t*, int) { e->returning = true; }

// Names the handlers whose operands begin with a SymbolRef. A new handler that reads its operands
// that way has to be added here.
bool vm_has_symbol_ref(ScriptHandler h) { return h == vm_load_symbol || h == vm_assign_symbol || h == vm_call; }
