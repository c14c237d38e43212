// The fast form of compiled code: the loop that runs it, the plain loop it
// hands over to, and the frames of script calls both run in (the fast
// loop's own calls enter them in line). fast.h explains the contract: same
// slots, same ranges, same steps.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "script/engine.h"
#include "script/fast.h"

namespace {

// BinaryOp code of the assignment operators 1 to 12.
constexpr int kAssignCodes[13] = {-1,      SOP_MUL,  SOP_DIV, SOP_MOD, SOP_ADD, SOP_SUB, SOP_SHL,
                                  SOP_SHR, SOP_LAND, SOP_XOR, SOP_LOR, SOP_ADD, SOP_SUB};

// The slot holds nothing that writing over it would have to release.
inline bool free_slot(const ScriptValue& v) {
    // A number never has a custom type: its type alone answers.
    return v.type == SV_INT || v.type == SV_FLOAT || (!v.custom && v.type != SV_STRING);
}

// A slot given a number (type and data) as the plain code's push gives it.
inline void set_number(ScriptValue& v, int32_t type, uintptr_t data) {
    if (!free_slot(v))
        v.Release();
    v.type = type;
    v.data = data;
}

// The one number a symbol holds, as vm_load_symbol would push it: false for
// none, several, or a value that is not a number.
inline bool sym_number(const SymbolRef* ref, int32_t* type, uintptr_t* data) {
    const SYMBOL* const sym = ref->owner ? ref->owner->symbol : nullptr;
    if (!sym || !sym->values || (sym->count < sym->capacity ? sym->count : sym->capacity) != 1)
        return false;
    if (const float* f = sym->Floats()) {
        *type = SV_FLOAT;
        *data = script_float_to_bits(f[0]);
        return true;
    }
    const ScriptValue* v = sym->Values();
    if (!v || v->custom || (v->type != SV_INT && v->type != SV_FLOAT))
        return false;
    *type = v->type;
    *data = v->data;
    return true;
}

// script_local_cap(recorded, local) >= 1, without working out the cap: a
// local with a recorded capacity holds slots, so they lie below the limit
// (a declared local reserves its slots; an argument's capacity is its count).
inline bool local_has_room(int32_t recorded, const ValueRange&) {
    static_assert(kScriptLocalSlots >= 1, "a local holds a value");
    return recorded >= 1;
}

inline uintptr_t int_word(int32_t v) { return uintptr_t(intptr_t(v)); }

// ScriptValue::BinaryOp (not swapped), with the common number cases in line.
inline void bin1(ScriptValue& a, const ScriptValue& b, int code) {
    if (a.type == SV_INT && b.type == SV_INT) {
        const int32_t x = a.Int(), y = b.Int();
        switch (code) {
            case SOP_ADD: a.data = int_word(int32_t(uint32_t(x) + uint32_t(y))); return;
            case SOP_SUB: a.data = int_word(int32_t(uint32_t(x) - uint32_t(y))); return;
            case SOP_MUL: a.data = int_word(int32_t(uint32_t(x) * uint32_t(y))); return;
            case SOP_EQ: a.data = x == y; return;
            case SOP_NE: a.data = x != y; return;
            case SOP_GE: a.data = x >= y; return;
            case SOP_GT: a.data = x > y; return;
            case SOP_LE: a.data = x <= y; return;
            case SOP_LT: a.data = x < y; return;
            case SOP_MOD: a.data = int_word(y == 0 || y == -1 ? 0 : x % y); return;
            default: break;
        }
    } else if ((a.type == SV_FLOAT || a.type == SV_INT) && (b.type == SV_FLOAT || b.type == SV_INT) && !a.custom) {
        const float x = a.AsFloat(), y = b.AsFloat();
        float f;
        switch (code) {
            case SOP_ADD: f = x + y; break;
            case SOP_SUB: f = x - y; break;
            case SOP_MUL: f = x * y; break;
            case SOP_DIV: f = x / y; break;
            case SOP_MOD: f = y == 0.0f ? 0.0f : x - std::trunc(x / y) * y; break;
            case SOP_GE:
                a.type = SV_INT;
                a.data = x >= y;
                return;
            case SOP_GT:
                a.type = SV_INT;
                a.data = x > y;
                return;
            case SOP_LE:
                a.type = SV_INT;
                a.data = x <= y;
                return;
            case SOP_LT:
                a.type = SV_INT;
                a.data = x < y;
                return;
            default: a.BinaryOp(code, b, false); return;
        }
        a.type = SV_FLOAT;
        a.data = script_float_to_bits(f);
        return;
    }
    a.BinaryOp(code, b, false);
}

// The range of a local that holds one value, written whole: writing only
// its count would make the next read of the whole record (the very next
// statement, in a loop) wait for the store to retire.
inline ValueRange one_value(ValueRange& local) {
    static_assert(sizeof(ValueRange) == sizeof(uint64_t) && offsetof(ValueRange, first) == 4);
    const ValueRange r = {0, local.first};
    const uint64_t word = uint64_t(uint32_t(r.first)) << 32;
    std::memcpy(&local, &word, sizeof word);
    return r;
}

// A number held outside the value stack.
struct Num {
    int32_t type;
    uintptr_t data;
};

// A number stored with "=" at position g of a local (its range record and
// recorded capacity) as assign_local stores it: in place, or past the
// local's end within its slots, the local then growing to g + 1 values (its
// record written whole, as one_value does) and the slots between starting
// as int 0. Its record after the store in *stored. False, with nothing
// written, for a position outside its slots, or a local holding more values
// than its slots (the plain code cuts it down to them).
inline bool store_number_at(ScriptValue* V, ValueRange& local, int32_t recorded, uint32_t g, const Num& x,
                            ValueRange* stored) {
    ValueRange l = local;
    const int32_t cap = script_local_cap(recorded, l);
    ScriptValue* const lv = V + l.first;
    // Inside the local first: the store a loop over an array makes.
    if (g > uint32_t(l.last) || l.last < 0) [[unlikely]] {
        if (cap <= 0 || l.last >= cap || g >= uint32_t(cap))
            return false;
        for (int32_t i = l.last + 1; i < int32_t(g); i++)
            lv[i].SetInt(0);
        l.last = int32_t(g);
        static_assert(sizeof(ValueRange) == sizeof(uint64_t));
        std::memcpy(&local, &l, sizeof l);
    } else if (l.last >= cap) [[unlikely]] {
        return false;
    }
    ScriptValue& e = lv[g];
    if (!free_slot(e))
        e.Release();
    e.type = x.type;
    e.data = x.data;
    *stored = l;
    return true;
}

inline float num_float(const Num& n) {
    return n.type == SV_INT ? float(int32_t(intptr_t(n.data))) : script_bits_to_float(uint32_t(n.data));
}

// ScriptValue::BinaryOp on two numbers, for the operations the run loop
// does not do in line; kept out of it so that it stays small.
[[gnu::noinline, gnu::cold]] bool num_bin_general(Num& a, const Num& b, int code) {
    ScriptValue x, y;
    x.type = a.type;
    x.data = a.data;
    y.type = b.type;
    y.data = b.data;
    x.BinaryOp(code, y, false);
    y.data = 0;
    if (x.custom || (x.type != SV_INT && x.type != SV_FLOAT))
        return false;  // x releases whatever it made
    a.type = x.type;
    a.data = x.data;
    x.data = 0;
    return true;
}

// bin1 on two numbers; false when the result would not be a number (the
// operation is then left to the plain code).
inline bool num_bin(Num& a, const Num& b, int code) {
    if (a.type == SV_INT && b.type == SV_INT) {
        const int32_t x = int32_t(intptr_t(a.data)), y = int32_t(intptr_t(b.data));
        switch (code) {
            case SOP_ADD: a.data = int_word(int32_t(uint32_t(x) + uint32_t(y))); return true;
            case SOP_SUB: a.data = int_word(int32_t(uint32_t(x) - uint32_t(y))); return true;
            case SOP_MUL: a.data = int_word(int32_t(uint32_t(x) * uint32_t(y))); return true;
            case SOP_EQ: a.data = x == y; return true;
            case SOP_NE: a.data = x != y; return true;
            case SOP_GE: a.data = x >= y; return true;
            case SOP_GT: a.data = x > y; return true;
            case SOP_LE: a.data = x <= y; return true;
            case SOP_LT: a.data = x < y; return true;
            // A remainder by 0 is 0, and INT_MIN % -1 (which overflows in
            // C++) too, as in ScriptValue::BinaryOp.
            case SOP_MOD: a.data = int_word(y == 0 || y == -1 ? 0 : x % y); return true;
            case SOP_DIV:
                a.type = SV_FLOAT;
                a.data = script_float_to_bits(float(x) / float(y));
                return true;
            default: break;
        }
    } else {
        const float x = a.type == SV_INT ? float(int32_t(intptr_t(a.data))) : script_bits_to_float(uint32_t(a.data));
        const float y = b.type == SV_INT ? float(int32_t(intptr_t(b.data))) : script_bits_to_float(uint32_t(b.data));
        float f;
        switch (code) {
            case SOP_ADD: f = x + y; break;
            case SOP_SUB: f = x - y; break;
            case SOP_MUL: f = x * y; break;
            case SOP_DIV: f = x / y; break;
            case SOP_MOD: f = y == 0.0f ? 0.0f : x - std::trunc(x / y) * y; break;
            case SOP_GE:
                a.type = SV_INT;
                a.data = x >= y;
                return true;
            case SOP_GT:
                a.type = SV_INT;
                a.data = x > y;
                return true;
            case SOP_LE:
                a.type = SV_INT;
                a.data = x <= y;
                return true;
            case SOP_LT:
                a.type = SV_INT;
                a.data = x < y;
                return true;
            default: goto general;
        }
        a.type = SV_FLOAT;
        a.data = script_float_to_bits(f);
        return true;
    }
general:
    return num_bin_general(a, b, code);
}

// The element-wise binary operation of the machine on two ranges; returns
// the range it pushes.
// Ranges of more than one value. Kept out of line (a call is nothing next
// to the loop over the values): the run loop stays small enough for the
// compiler to hold more of its state in registers.
[[gnu::noinline, gnu::cold]] ValueRange bin_ranges_wide(ScriptValue* V, ValueRange L, ValueRange R, int code) {
    const int lc = L.Count(), rc = R.Count();
    if (lc <= 0 || rc <= 0)
        return lc > 0 ? L : (rc > 0 ? R : L);
    const bool swapped = lc < rc;
    const ValueRange t = swapped ? R : L;
    const ValueRange s = swapped ? L : R;
    ScriptValue* tv = V + t.first;
    const ScriptValue* sv = V + s.first;
    const int tc = t.Count(), sc = s.Count();
    if (sc == 1) {
        for (int i = 0; i < tc; i++)
            tv[i].BinaryOp(code, *sv, swapped);
    } else {
        for (int i = 0; i < sc; i++)
            tv[i].BinaryOp(code, sv[i], swapped);
    }
    return t;
}

inline ValueRange bin_ranges(ScriptValue* V, ValueRange L, ValueRange R, int code) {
    if (L.last == 0 && R.last == 0) {
        bin1(V[L.first], V[R.first], code);
        return L;
    }
    return bin_ranges_wide(V, L, R, code);
}

// The data word of every value is 0 (vm_jump_if_false) / of every value
// is non-zero and there is one (vm_jump_if_true).
inline bool all_zero(const ScriptValue* v, int n) {
    for (int i = 0; i < n; i++)
        if (v[i].data != 0)
            return false;
    return true;
}
inline bool all_set(const ScriptValue* v, int n) {
    if (n <= 0)
        return false;
    for (int i = 0; i < n; i++)
        if (v[i].data == 0)
            return false;
    return true;
}

// A word read on its own. The machine loops have just stored one of two
// neighbouring counters (range_count beside range_base, mark_count beside
// mark_base); a read of both as one wide word would wait for that store to
// retire, so each is read by itself.
inline int32_t apart(int32_t v) {
    asm("" : "+r"(v));
    return v;
}

constexpr int kValueLimit = kScriptValueSlots + kScriptValueSpare;
constexpr int kRangeLimit = kScriptRangeSlots + kScriptRangeSpare;

// After a handler, as the plain loop checks it: a stack at its end stops
// the run.
inline bool stacks_full(const ScriptEngine& e) {
    return e.value_top >= kScriptValueSlots || e.range_base + e.range_count >= kScriptRangeSlots;
}

}  // namespace

int ScriptEngine::RunPlain(intptr_t** pip, int count, bool stop_at_jump) {
    intptr_t* ip = *pip;
    for (; count != 0; count--) {
        const intptr_t h = ip[0];
        if (!h) {
            *pip = ip;
            return kPlainDone;
        }
        const int n = int(ip[1]);
        jump = 0;
        reinterpret_cast<ScriptHandler>(h)(this, ip + 2, n);
        if (returning) {
            returning = false;
            *pip = ip;
            return faulted ? kPlainAbort : kPlainDone;
        }
        ip += 2 + n + jump;
        if (--step_budget <= 0 || stacks_full(*this)) {
            *pip = ip;
            return kPlainAbort;
        }
        if (stop_at_jump && jump != 0)
            break;
    }
    *pip = ip;
    return kPlainNext;
}

// --- frames ----------------------------------------------------------------

bool ScriptEngine::ExecuteFrame(intptr_t* ip) { return RunPlain(&ip, -1) == kPlainDone; }

int32_t ScriptEngine::FinishFrame(bool ok, int32_t saved_top) {
    ok = ok && !faulted;
    if (ok && range_count == 0) {
        PushInt(0);
        ok = !faulted;
    }
    if (value_top > high_water)
        high_water = value_top;
    if (!ok)
        return -1;
    const ValueRange res = ranges[range_base + range_count - 1];
    int32_t n = res.Count();
    if (n < 0)
        n = 0;
    if (res.first != saved_top && n > 0) {
        if (n == 1) {
            values[saved_top].MoveFrom(values[res.first]);
        } else if (res.first > saved_top) {
            for (int32_t i = 0; i < n; i++)
                values[saved_top + i].MoveFrom(values[res.first + i]);
        } else {
            for (int32_t i = n - 1; i >= 0; i--)
                values[saved_top + i].MoveFrom(values[res.first + i]);
        }
    }
    return n;
}

void ScriptEngine::AbandonFrame(int32_t saved_count, int32_t saved_top) {
    range_count = saved_count;
    value_top = saved_top;
    const bool was_faulted = faulted;
    faulted = false;
    PushInt(0);
    faulted = faulted || was_faulted;
}

// The fast loop's calls take a shorter way for the commonest call (see
// L_CALL in ExecuteFast); both must leave the same frames, results and
// state, which the fast/plain differential tests compare.
[[gnu::always_inline]] inline void ScriptEngine::EnterFunction(SYMBOL* fn, const intptr_t* arg_ops, int argc) {
    intptr_t* code = fn ? fn->body.code : nullptr;
    if (!fn || !fn->IsFunction() || !code || !code[0] || fn->body.active_calls >= kScriptMaxActivations ||
        call_depth >= kScriptMaxCallDepth || argc < 0) {
        PushInt(0);
        return;
    }
    // The frame gets exactly the arguments the body was compiled with:
    // missing ones read as int 0, extra ones are left out.
    const int want = fn->body.arg_count > 0 ? fn->body.arg_count : 0;
    const int32_t saved_base = apart(range_base), saved_count = apart(range_count), saved_top = value_top;
    const int32_t frame = saved_base + saved_count;
    if (frame + want >= kRangeLimit || value_top + want > kValueLimit) {
        Fault();
        PushInt(0);
        return;
    }
    const int32_t saved_mark_base = apart(mark_base), saved_mark_count = apart(mark_count);
    const int32_t saved_frame_top = frame_top;
    const SYMBOL* saved_context = context_owner;

    // The arguments become the new frame's first ranges (values shared).
    const int given = argc < want ? argc : want;
    if (given == want && want == 1) {
        // One argument, given: the commonest call.
        const ValueRange r = ranges[saved_base + int32_t(arg_ops[0])];
        ranges[frame] = r;
        local_caps[frame] = r.Count();
    } else {
        for (int i = 0; i < given; i++) {
            const ValueRange r = ranges[saved_base + int32_t(arg_ops[i])];
            ranges[frame + i] = r;
            local_caps[frame + i] = r.Count();
        }
    }
    for (int i = given; i < want; i++) {
        values[value_top].SetInt(0);
        ranges[frame + i] = {0, value_top++};
        local_caps[frame + i] = 1;
    }
    if (fn->Scope())
        context_owner = fn;
    fn->body.active_calls++;
    call_depth++;
    range_base = frame;
    range_count = want;
    frame_top = value_top;
    mark_base = saved_mark_base + saved_mark_count;
    mark_count = 0;
    returning = false;

    RunFrame(code, use_fast_code ? fn->body.fast : nullptr, saved_base, saved_count, saved_top);
    mark_base = saved_mark_base;
    mark_count = saved_mark_count;
    frame_top = saved_frame_top;
    context_owner = saved_context;
    fn->body.active_calls--;
    call_depth--;
}

void ScriptEngine::CallFunction(SYMBOL* fn, const intptr_t* arg_ops, int argc) { EnterFunction(fn, arg_ops, argc); }

namespace {

// The operation that begins at a code position (a block, a generic
// operation or the end), or null.
const FastOp* fast_entry(const FastCode* f, const intptr_t* code, const intptr_t* ip) {
    const intptr_t off = ip - code;
    int32_t lo = 0, hi = f->entries - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (f->entry_offsets[mid] == off)
            return f->ops + f->entry_ops[mid];
        if (f->entry_offsets[mid] < off)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

}  // namespace

int32_t ScriptEngine::ExecuteFast(intptr_t* code_words, const FastCode* fast_code, int32_t top_at_entry) {
    static const void* const kLabels[FK_KIND_COUNT] = {
        &&L_END,          &&L_RETURN,       &&L_GENERIC,      &&L_BLOCK,        &&L_COPY1,        &&L_CONST1,
        &&L_FLOAT1,       &&L_BIN,          &&L_XK_BIN,       &&L_XL_BIN,       &&L_EXPR,         &&L_MARK,
        &&L_ASSIGN_W,     &&L_POSTFIX,      &&L_JUMP,         &&L_JUMP_IF,      &&L_REF,          &&L_CALL,
        &&L_STORE_ADD_K,  &&L_STORE_SUB_K,  &&L_STORE_MUL_K,  &&L_STORE_ADD_L,  &&L_STORE_SUB_L,  &&L_STORE_MUL_L,
        &&L_VALUE_ADD_K,  &&L_VALUE_SUB_K,  &&L_VALUE_MUL_K,  &&L_VALUE_ADD_L,  &&L_VALUE_SUB_L,  &&L_VALUE_MUL_L,
        &&L_TEST_LT_K,    &&L_TEST_LE_K,    &&L_TEST_GT_K,    &&L_TEST_GE_K,    &&L_TEST_LT_L,    &&L_TEST_LE_L,
        &&L_TEST_GT_L,    &&L_TEST_GE_L,    &&L_SELF_ADD_K,   &&L_SELF_SUB_K,   &&L_SELF_MUL_K,   &&L_SELF_ADD_L,
        &&L_SELF_SUB_L,   &&L_SELF_MUL_L,   &&L_BRANCH_LT_K,  &&L_BRANCH_LE_K,  &&L_BRANCH_GT_K,  &&L_BRANCH_GE_K,
        &&L_BRANCH_LT_L,  &&L_BRANCH_LE_L,  &&L_BRANCH_GT_L,  &&L_BRANCH_GE_L,  &&L_FOR_NEXT,     &&L_FOR_LT_K,
        &&L_FOR_LE_K,     &&L_FOR_GT_K,     &&L_FOR_GE_K,     &&L_FOR_LT_L,     &&L_FOR_LE_L,     &&L_FOR_GT_L,
        &&L_FOR_GE_L,     &&L_ACC_ADD_ADD,  &&L_ACC_ADD_SUB,  &&L_ACC_ADD_MUL,  &&L_ACC_SUB_ADD,  &&L_ACC_SUB_SUB,
        &&L_ACC_SUB_MUL,  &&L_ACC_MUL_ADD,  &&L_ACC_MUL_SUB,  &&L_ACC_MUL_MUL,  &&L_LOAD_SYM,     &&L_STORE_SYM,
        &&L_SET_AT_L,     &&L_SET_AT_K,     &&L_SET_AT_ADD_K, &&L_SET_AT_SUB_K, &&L_SET_AT_MUL_K, &&L_SET_AT_ADD_L,
        &&L_SET_AT_SUB_L, &&L_SET_AT_MUL_L, &&L_CALL_ARGS,    &&L_SYM_XK_BIN,   &&L_SYM_COPY,
    };
    static_assert(FK_KIND_COUNT == 83, "an operation kind without its label");
    static const void* const kTails[5] = {&&T_NONE, &&assign, &&T_JIF, &&T_JIT, &&T_STORE_AT};
    // What only the slow ways in and out read: kept in memory (its address
    // is taken), so that the loop's registers go to the state it runs on.
    struct {
        intptr_t* code;
        const FastCode* fast;
        int32_t saved_top;
    } frame = {code_words, fast_code, top_at_entry};
    asm("" : : "r"(&frame) : "memory");
    const FastStep* st = fast_code->steps;  // FK_EXPR: the step running
    Num r[kFastExprRegs];                   // ... and its registers
    const FastOp* op = fast_code->ops;
    ValueRange* const R = ranges + range_base;
    const int32_t* const LC = local_caps + range_base;      // the frame's local capacities
    const int32_t rlimit = kScriptRangeSlots - range_base;  // the frame's range count stays below
    ScriptValue* const V = values;
    int32_t rc = range_count, top = value_top;
    ValueRange res;  // the result of a value operation's main part
    intptr_t* ip;
    int from = 0;  // instructions of the block done when the plain loop takes over

#define KORVO_SYNC() (range_count = rc, value_top = top)
// The frame ends (ran to its end or returned: ok) with the state synced.
#define KORVO_LEAVE(ok) return FinishFrame((ok), frame.saved_top)
#define KORVO_LOAD() (rc = range_count, top = value_top)
#define KORVO_DISPATCH() goto* kLabels[op->kind]
#define KORVO_FINISH()    \
    do {                  \
        ++op;             \
        KORVO_DISPATCH(); \
    } while (0)
// A jump taken out of its block: the steps after it are given back.
#define KORVO_EXIT()               \
    do {                           \
        step_budget += op->refund; \
        op = op->to;               \
        KORVO_DISPATCH();          \
    } while (0)
#define KORVO_BAIL(n, at)       \
    do {                        \
        from = (n);             \
        ip = frame.code + (at); \
        goto bail;              \
    } while (0)
#define KORVO_BAIL_MAIN() KORVO_BAIL(op->done + op->reset, op->morig)
#define KORVO_RESET()                                                 \
    do {                                                              \
        if (op->reset && mark_count > 0) {                            \
            if (top > high_water)                                     \
                high_water = top;                                     \
            const ScriptMark& m_ = marks[mark_base + mark_count - 1]; \
            rc = m_.range_count;                                      \
            top = m_.value_top;                                       \
        }                                                             \
    } while (0)

    KORVO_DISPATCH();

// Between instructions the budget is never spent (a spent one ends the frame
// at once) except when a text operation inside a block spent the run's text
// work: the frame is then abandoned, as after that instruction.
L_END:
L_RETURN : {
    if (faulted || step_budget <= 0 || rc == 0) [[unlikely]] {
        KORVO_SYNC();
        KORVO_LEAVE(step_budget > 0);
    }
    // The commonest ending in line: one result value, moved down from the
    // loop's own state (the caller sets the ranges and the value top).
    if (top > high_water)
        high_water = top;
    const ValueRange result = R[rc - 1];
    if (result.last != 0) [[unlikely]] {
        KORVO_SYNC();
        KORVO_LEAVE(true);
    }
    if (result.first != frame.saved_top)
        V[frame.saved_top].MoveFrom(V[result.first]);
    return 1;
}
L_GENERIC : {
    KORVO_SYNC();
    if (step_budget <= 0)
        KORVO_LEAVE(false);
    // An operation's last instruction (an FK_SYM_COPY's assignment, whose
    // pushes are done): for a generic one, its only one.
    ip = frame.code + op->morig;
    const int n = int(ip[1]);
    jump = 0;
    reinterpret_cast<ScriptHandler>(ip[0])(this, ip + 2, n);
    if (returning) {
        returning = false;
        KORVO_LEAVE(true);
    }
    ip += 2 + n + jump;
    if (--step_budget <= 0 || stacks_full(*this))
        KORVO_LEAVE(false);
    KORVO_LOAD();
    if (jump == 0) {
        ++op;
        KORVO_DISPATCH();
    }
    // Only jump instructions jump, and they are never generic; should one
    // do so anyway, execution goes on from where it landed.
    op = fast_entry(frame.fast, frame.code, ip);
    if (!op)
        KORVO_LEAVE(RunPlain(&ip, -1) == kPlainDone);
    KORVO_DISPATCH();
}
L_LOAD_SYM : {
    // vm_load_symbol in line, as a value operation of its block: the block's
    // entry charged its step and made room for one value (an object's
    // variable read by a script, say); a symbol of several values read whole
    // is pushed in line too when the slots after it leave room for them.
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    const SymbolRef* const ref = reinterpret_cast<const SymbolRef*>(frame.code + op->morig + 2);
    const SYMBOL* const sym = ref->owner ? ref->owner->symbol : nullptr;
    if (!sym || !sym->values) [[unlikely]]
        goto load_handler;
    const int32_t n = sym->count < sym->capacity ? sym->count : sym->capacity;
    if (n != 1) [[unlikely]] {
        if (n < 1 || top + n >= op->vroom)
            goto load_handler;
        if (const float* f = sym->Floats()) {
            for (int32_t i = 0; i < n; i++)
                V[top + i].SetFloat(f[i]);
        } else if (const ScriptValue* v = sym->Values()) {
            for (int32_t i = 0; i < n; i++)
                V[top + i].Assign(v[i]);
        } else {
            goto load_handler;
        }
        res = {n - 1, top};
        R[rc++] = res;
        top += n;
        goto tail;
    }
    if (const float* f = sym->Floats())
        V[top].SetFloat(f[0]);
    else if (const ScriptValue* v = sym->Values())
        V[top].Assign(v[0]);
    else
        goto load_handler;
    res = {0, top};
    R[rc++] = res;
    top++;
    goto tail;
}
load_handler : {
    // A load the block has no room for, or of no value at all. As the last
    // operation of its block, with nothing after it, it runs its handler in
    // place, as an operation between blocks does (its step is charged
    // already, the checks after it are the plain loop's); anywhere else it
    // runs plain from its instruction.
    if (op->refund != 0 || op->tail != FT_NONE)
        KORVO_BAIL_MAIN();
    KORVO_SYNC();
    vm_load_symbol(this, frame.code + op->morig + 2, kSymbolRefWords);
    if (step_budget <= 0 || stacks_full(*this))
        KORVO_LEAVE(false);
    KORVO_LOAD();
    KORVO_FINISH();
}
L_STORE_SYM : {
    // vm_assign_symbol in line for one number stored with "=" at an int
    // index inside the symbol (inside its count too when its size is fixed),
    // with L_GENERIC's checks before and after it; any other assignment runs
    // the handler there.
    if (step_budget <= 0)
        goto L_GENERIC;
    const intptr_t* const words = frame.code + op->morig + 2;
    const SymbolRef* const ref = reinterpret_cast<const SymbolRef*>(words);
    SYMBOL* const sym = ref->owner ? ref->owner->symbol : nullptr;
    const intptr_t* const rest = words + kSymbolRefWords;
    if (!sym || (sym->flags & SYMF_READONLY) || !sym->values || rest[2] != 0 || top + 1 > kValueLimit ||
        range_base + rc >= kRangeLimit)
        goto L_GENERIC;
    const ValueRange ir = R[rest[0]], vr = R[rest[1]];
    if (ir.last != 0 || vr.last != 0 || V[ir.first].type != SV_INT)
        goto L_GENERIC;
    const ScriptValue& x = V[vr.first];
    const int32_t g = V[ir.first].Int();
    if ((x.type != SV_INT && x.type != SV_FLOAT) || g < 0 || g >= sym->capacity ||
        ((sym->flags & SYMF_FIXED_SIZE) && g >= sym->count))
        goto L_GENERIC;
    const bool held = sym->Hold(g + 1);
    if (!held) {
        V[top].SetInt(0);
    } else if (float* const f = sym->Floats()) {
        f[g] = x.AsFloat();
        V[top].SetFloat(f[g]);
    } else {
        ScriptValue* const v = sym->Values();
        v[g].Assign(x);
        V[top].Assign(v[g]);
    }
    jump = 0;
    R[rc++] = {0, top};
    top++;
    if (held && sym->on_change) {
        // The hook sees the machine as the handler would leave it.
        KORVO_SYNC();
        sym->on_change(sym, g, 1);
        KORVO_LOAD();
    }
    if (--step_budget <= 0 || top >= kScriptValueSlots || rc >= rlimit) {
        KORVO_SYNC();
        KORVO_LEAVE(false);
    }
    KORVO_FINISH();
}
L_CALL_ARGS : {
    // The pushes (the arguments' and any before them): each number
    // straight into its slot when the budget and the stacks outlast them
    // all (no check after one of them could end the run); a local that is
    // not one number hands them all to the plain loop, which pushes them
    // again over what was written above the top (nothing reads it).
    const int32_t k = op->a;
    if (step_budget <= k || top + k >= kScriptValueSlots || rc + k >= rlimit) [[unlikely]]
        goto call_args_plain;
    {
        const FastStep* const as = op->st;
#define KORVO_ARG(i_)                                                                             \
    do {                                                                                          \
        const FastStep& a_ = as[i_];                                                              \
        int32_t t_ = a_.type;                                                                     \
        uintptr_t d_ = a_.data;                                                                   \
        if (a_.kind == FS_LOCAL) {                                                                \
            const ValueRange l_ = R[a_.local];                                                    \
            t_ = V[l_.first].type;                                                                \
            d_ = V[l_.first].data;                                                                \
            if (l_.last != 0 || uint32_t(t_ - SV_INT) > uint32_t(SV_FLOAT - SV_INT)) [[unlikely]] \
                goto call_args_plain;                                                             \
        }                                                                                         \
        set_number(V[top + (i_)], t_, d_);                                                        \
        R[rc + (i_)] = {0, top + (i_)};                                                           \
    } while (0)
        switch (k) {
            case 4: KORVO_ARG(3); [[fallthrough]];
            case 3: KORVO_ARG(2); [[fallthrough]];
            case 2: KORVO_ARG(1); [[fallthrough]];
            case 1: KORVO_ARG(0); break;
            default:
                for (int32_t i = 0; i < k; i++)
                    KORVO_ARG(i);
        }
#undef KORVO_ARG
    }
    rc += k;
    top += k;
    step_budget -= k;
    goto L_CALL;
call_args_plain : {
    KORVO_SYNC();
    ip = frame.code + op->orig;
    const int r = RunPlain(&ip, op->a);
    if (r != kPlainNext)
        KORVO_LEAVE(r == kPlainDone);
    KORVO_LOAD();
    goto L_CALL;
}
}
L_CALL : {
    // vm_call in line: it never jumps and never returns the frame.
    KORVO_SYNC();
    if (step_budget <= 0)
        KORVO_LEAVE(false);
    const SymbolRef* const ref = reinterpret_cast<const SymbolRef*>(frame.code + op->morig + 2);
    SYMBOL* const fn = ref->owner ? ref->owner->symbol : nullptr;
    const intptr_t* const args = reinterpret_cast<const intptr_t*>(ref) + kSymbolRefWords;
    const int32_t argc = op->b;
    // The commonest call, what EnterFunction does, from the loop's own
    // state: a function with fast code given just the arguments its body was
    // compiled with, within every bound. Any other goes through CallFunction.
    intptr_t* fcode;
    const FastCode* ffast;
    const int32_t base = range_base, at = base + rc;
    if (!fn || !fn->IsFunction() || !(fcode = fn->body.code) || !fcode[0] || !use_fast_code ||
        !(ffast = fn->body.fast) || fn->body.arg_count != argc || fn->body.active_calls >= kScriptMaxActivations ||
        call_depth >= kScriptMaxCallDepth || at + argc >= kRangeLimit || top + argc > kValueLimit) {
        CallFunction(fn, args, argc);
        goto call_done;
    }
    {
        // The arguments become the new frame's first ranges (values shared).
        if (argc == 1) {
            const ValueRange a = R[args[0]];
            ranges[at] = a;
            local_caps[at] = a.Count();
        } else {
            for (int32_t i = 0; i < argc; i++) {
                const ValueRange a = R[args[i]];
                ranges[at + i] = a;
                local_caps[at + i] = a.Count();
            }
        }
        const int32_t saved_mark_base = apart(mark_base), saved_mark_count = apart(mark_count);
        const int32_t saved_frame_top = frame_top;
        const SYMBOL* const saved_context = context_owner;
        if (fn->Scope())
            context_owner = fn;
        fn->body.active_calls++;
        call_depth++;
        range_base = at;
        range_count = argc;
        frame_top = top;
        mark_base = saved_mark_base + saved_mark_count;
        mark_count = 0;
        returning = false;
        const int32_t n = ExecuteFast(fcode, ffast, top);
        jump = 0;
        range_base = base;
        mark_base = saved_mark_base;
        mark_count = saved_mark_count;
        frame_top = saved_frame_top;
        context_owner = saved_context;
        fn->body.active_calls--;
        call_depth--;
        if (n < 0) [[unlikely]] {
            AbandonFrame(rc, top);
            goto call_done;
        }
        R[rc] = {n - 1, top};
        if (--step_budget <= 0 || top + n >= kScriptValueSlots || rc + 1 >= rlimit) {
            rc++;
            top += n;
            KORVO_SYNC();
            KORVO_LEAVE(false);
        }
        rc++;
        top += n;
        KORVO_FINISH();
    }
call_done:
    if (--step_budget <= 0 || stacks_full(*this))
        KORVO_LEAVE(false);
    KORVO_LOAD();
    KORVO_FINISH();
}
L_BLOCK:
    // A block that would spend the last step runs plain: the run ends
    // after its last instruction.
    if (step_budget > op->steps && top < op->vroom && rc + op->nranges < rlimit) {
        step_budget -= op->steps;
        ++op;
        KORVO_DISPATCH();
    }
block_plain:
    from = 0;
    ip = frame.code + op->orig;
    goto plain;

L_COPY1 : {
    KORVO_RESET();
    const ValueRange s = R[op->a];
    if (s.last != 0 || (op->tail && rc != op->expect))
        KORVO_BAIL_MAIN();
    V[top].Assign(V[s.first]);
    res = {0, top};
    R[rc++] = res;
    top++;
    goto tail;
}
L_CONST1:
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    V[top].Assign(*op->k);
    res = {0, top};
    R[rc++] = res;
    top++;
    goto tail;
L_FLOAT1:
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    V[top].SetFloat(script_bits_to_float(op->bits));
    res = {0, top};
    R[rc++] = res;
    top++;
    goto tail;
L_BIN:
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    res = bin_ranges(V, R[op->a], R[op->b], op->code);
    R[rc++] = res;
    goto tail;
L_REF:
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    res = R[op->a];
    R[rc++] = res;
    goto tail;
L_XK_BIN:
L_XL_BIN : {
    KORVO_RESET();
    const int code_ = op->code;
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    if (op->kind == FK_XK_BIN) {
        V[top].Assign(*op->k);
    } else {
        const ValueRange s = R[op->b];
        if (s.last != 0)
            KORVO_BAIL_MAIN();
        V[top].Assign(V[s.first]);
    }
    R[rc] = {0, top};
    res = bin_ranges(V, R[op->a], R[rc], code_);
    R[rc + 1] = res;
    rc += 2;
    top += 1;
    goto tail;
}

L_EXPR : {
    KORVO_RESET();
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    // Nothing is written until the tree is evaluated, so any case it does
    // not handle can still hand the whole of it to the plain loop.
    static const void* const kSteps[FS_KIND_COUNT] = {
        &&S_END,          &&S_LOCAL,
        &&S_CONST,        &&S_BIN,
        &&S_ADD,          &&S_SUB,
        &&S_MUL,          &&S_LT,
        &&S_LE,           &&S_GT,
        &&S_GE,           &&S_MOD,
        &&S_ADD_K,        &&S_SUB_K,
        &&S_MUL_K,        &&S_LT_K,
        &&S_LE_K,         &&S_GT_K,
        &&S_GE_K,         &&S_MOD_K,
        &&S_ADD_L,        &&S_SUB_L,
        &&S_MUL_L,        &&S_LT_L,
        &&S_LE_L,         &&S_GT_L,
        &&S_GE_L,         &&S_MOD_L,
        &&S_ADD_LK,       &&S_SUB_LK,
        &&S_MUL_LK,       &&S_LT_LK,
        &&S_LE_LK,        &&S_GT_LK,
        &&S_GE_LK,        &&S_MOD_LK,
        &&S_ADD_LL,       &&S_SUB_LL,
        &&S_MUL_LL,       &&S_LT_LL,
        &&S_LE_LL,        &&S_GT_LL,
        &&S_GE_LL,        &&S_MOD_LL,
        &&S_ADD_LR,       &&S_SUB_LR,
        &&S_MUL_LR,       &&S_LT_LR,
        &&S_LE_LR,        &&S_GT_LR,
        &&S_GE_LR,        &&S_MOD_LR,
        &&S_INDEX,        &&S_INDEX_K,
        &&S_INDEX_L,      &&S_BIN_K,
        &&S_BIN_L,        &&S_BIN_LK,
        &&S_BIN_LL,       &&S_BIN_LR,
        &&S_END_STORE,    &&S_END_STORE_SELF,
        &&S_END_ASSIGN,   &&S_END_JIF,
        &&S_END_JIT,      &&S_END_TAIL,
        &&S_END_STORE_AT, &&S_ACC_ADD,
        &&S_ACC_SUB,      &&S_ACC_MUL,
        &&S_ADD_KF,       &&S_SUB_KF,
        &&S_MUL_KF,       &&S_ADD_LKF,
        &&S_SUB_LKF,      &&S_MUL_LKF,
        &&S_ADD_LRF,      &&S_SUB_LRF,
        &&S_MUL_LRF,
    };
    static_assert(FS_KIND_COUNT == 79, "a step kind without its label");
    st = op->st;
    goto* kSteps[st->kind];
#define KORVO_STEP()            \
    do {                        \
        ++st;                   \
        goto* kSteps[st->kind]; \
    } while (0)
// The right operand of a step, by where it comes from.
#define KORVO_FROM_REG() const Num b_ = r[st->s]
#define KORVO_FROM_CONST() const Num b_ = { st->type, st->data }
// A value of type int or float never has a custom type (custom types have
// ids from 4 up), so the type alone says it is a number.
#define KORVO_READ_LOCAL(name, l_, v_, at)                        \
    const ValueRange l_ = R[at];                                  \
    if (l_.last != 0)                                             \
        KORVO_BAIL_MAIN();                                        \
    const ScriptValue& v_ = V[l_.first];                          \
    if (uint32_t(v_.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT)) \
        KORVO_BAIL_MAIN();                                        \
    const Num name = {v_.type, v_.data}
#define KORVO_FROM_LOCAL() KORVO_READ_LOCAL(b_, lb_, vb_, st->local)
// The same with the type left to the operation: one that takes the int path
// has seen two ints, and its other path checks for two numbers.
#define KORVO_READ_ANY(name, l_, at) \
    const ValueRange l_ = R[at];     \
    if (l_.last != 0)                \
        KORVO_BAIL_MAIN();           \
    name = { V[l_.first].type, V[l_.first].data }
#define KORVO_FROM_ANY() \
    Num b_;              \
    KORVO_READ_ANY(b_, lb_, st->local)
// The left operand, by where it comes from.
#define KORVO_LEFT_REG() Num a_ = r[st->d]
#define KORVO_LEFT_LOCAL()                       \
    KORVO_READ_LOCAL(la_, lla_, vla_, st->left); \
    Num a_ = la_
#define KORVO_LEFT_ANY() \
    Num a_;              \
    KORVO_READ_ANY(a_, lla_, st->left)
// Both operands are numbers (registers and constants always are).
#define KORVO_NUMBERS()                                             \
    if (uint32_t(a_.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT) || \
        uint32_t(b_.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT))   \
    KORVO_BAIL_MAIN()
#define KORVO_ARITH(label, OP, FROM, LEFT)                                                         \
    label : {                                                                                      \
        LEFT();                                                                                    \
        FROM();                                                                                    \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] {                                   \
            a_.data = int_word(int32_t(uint32_t(int32_t(a_.data)) OP uint32_t(int32_t(b_.data)))); \
        } else {                                                                                   \
            KORVO_NUMBERS();                                                                       \
            a_.data = script_float_to_bits(num_float(a_) OP num_float(b_));                        \
            a_.type = SV_FLOAT;                                                                    \
        }                                                                                          \
        r[st->d] = a_;                                                                             \
        KORVO_STEP();                                                                              \
    }
#define KORVO_COMPARE(label, OP, FROM, LEFT)                     \
    label : {                                                    \
        LEFT();                                                  \
        FROM();                                                  \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] { \
            a_.data = int32_t(a_.data) OP int32_t(b_.data);      \
        } else {                                                 \
            KORVO_NUMBERS();                                     \
            a_.data = num_float(a_) OP num_float(b_);            \
            a_.type = SV_INT;                                    \
        }                                                        \
        r[st->d] = a_;                                           \
        KORVO_STEP();                                            \
    }
// A remainder as ScriptValue::BinaryOp gives it: by 0 (and INT_MIN by -1,
// which overflows in C++) int 0; with a float, L - trunc(L / R) * R, and
// 0.0 by 0.
#define KORVO_MODULO(label, FROM, LEFT)                                                        \
    label : {                                                                                  \
        LEFT();                                                                                \
        FROM();                                                                                \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] {                               \
            const int32_t y_ = int32_t(b_.data);                                               \
            a_.data = int_word(y_ == 0 || y_ == -1 ? 0 : int32_t(a_.data) % y_);               \
        } else {                                                                               \
            KORVO_NUMBERS();                                                                   \
            const float x_ = num_float(a_), y_ = num_float(b_);                                \
            a_.data = script_float_to_bits(y_ == 0.0f ? 0.0f : x_ - std::trunc(x_ / y_) * y_); \
            a_.type = SV_FLOAT;                                                                \
        }                                                                                      \
        r[st->d] = a_;                                                                         \
        KORVO_STEP();                                                                          \
    }
#define KORVO_GROUP(S, FROM, LEFT)         \
    KORVO_ARITH(S_ADD##S, +, FROM, LEFT)   \
    KORVO_ARITH(S_SUB##S, -, FROM, LEFT)   \
    KORVO_ARITH(S_MUL##S, *, FROM, LEFT)   \
    KORVO_COMPARE(S_LT##S, <, FROM, LEFT)  \
    KORVO_COMPARE(S_LE##S, <=, FROM, LEFT) \
    KORVO_COMPARE(S_GT##S, >, FROM, LEFT)  \
    KORVO_COMPARE(S_GE##S, >=, FROM, LEFT) \
    KORVO_MODULO(S_MOD##S, FROM, LEFT)
S_LOCAL : {
    KORVO_FROM_LOCAL();
    r[st->d] = b_;
    KORVO_STEP();
}
S_CONST:
    r[st->d] = {st->type, st->data};
    KORVO_STEP();
// An element of the base local by an int index (a float index, and an
// element that is not a number, go the plain way); outside it, int 0.
#define KORVO_INDEX(label, FROM)                                         \
    label : {                                                            \
        FROM();                                                          \
        if (b_.type != SV_INT)                                           \
            KORVO_BAIL_MAIN();                                           \
        const ValueRange base_ = R[st->left];                            \
        const uint32_t pos_ = uint32_t(int32_t(b_.data));                \
        if (pos_ > uint32_t(base_.last) || base_.last < 0) {             \
            r[st->d] = {SV_INT, 0};                                      \
        } else {                                                         \
            const ScriptValue& v_ = V[base_.first + int32_t(pos_)];      \
            if (v_.custom || (v_.type != SV_INT && v_.type != SV_FLOAT)) \
                KORVO_BAIL_MAIN();                                       \
            r[st->d] = {v_.type, v_.data};                               \
        }                                                                \
        KORVO_STEP();                                                    \
    }
    KORVO_INDEX(S_INDEX, KORVO_FROM_REG)
    KORVO_INDEX(S_INDEX_K, KORVO_FROM_CONST)
    KORVO_INDEX(S_INDEX_L, KORVO_FROM_ANY)
#undef KORVO_INDEX
S_BIN:
    if (!num_bin(r[st->d], r[st->s], st->code))
        KORVO_BAIL_MAIN();
    KORVO_STEP();
#define KORVO_GENERAL(label, FROM, LEFT) \
    label : {                            \
        LEFT();                          \
        FROM();                          \
        if (!num_bin(a_, b_, st->code))  \
            KORVO_BAIL_MAIN();           \
        r[st->d] = a_;                   \
        KORVO_STEP();                    \
    }
    KORVO_GENERAL(S_BIN_K, KORVO_FROM_CONST, KORVO_LEFT_REG)
    KORVO_GENERAL(S_BIN_L, KORVO_FROM_LOCAL, KORVO_LEFT_REG)
    KORVO_GENERAL(S_BIN_LK, KORVO_FROM_CONST, KORVO_LEFT_LOCAL)
    KORVO_GENERAL(S_BIN_LL, KORVO_FROM_LOCAL, KORVO_LEFT_LOCAL)
    KORVO_GENERAL(S_BIN_LR, KORVO_FROM_REG, KORVO_LEFT_LOCAL)
#undef KORVO_GENERAL
    KORVO_GROUP(, KORVO_FROM_REG, KORVO_LEFT_REG)
    KORVO_GROUP(_K, KORVO_FROM_CONST, KORVO_LEFT_REG)
    KORVO_GROUP(_L, KORVO_FROM_ANY, KORVO_LEFT_REG)
    KORVO_GROUP(_LK, KORVO_FROM_CONST, KORVO_LEFT_ANY)
    KORVO_GROUP(_LL, KORVO_FROM_ANY, KORVO_LEFT_ANY)
    KORVO_GROUP(_LR, KORVO_FROM_REG, KORVO_LEFT_ANY)
// The right operand is known to be a float: the left need only be a number.
#define KORVO_ARITH_F(label, OP, FROM, LEFT)                                                      \
    label : {                                                                                     \
        LEFT();                                                                                   \
        FROM();                                                                                   \
        if (uint32_t(a_.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT))                             \
            KORVO_BAIL_MAIN();                                                                    \
        a_.data = script_float_to_bits(num_float(a_) OP script_bits_to_float(uint32_t(b_.data))); \
        a_.type = SV_FLOAT;                                                                       \
        r[st->d] = a_;                                                                            \
        KORVO_STEP();                                                                             \
    }
#define KORVO_GROUP_F(S, FROM, LEFT)       \
    KORVO_ARITH_F(S_ADD##S, +, FROM, LEFT) \
    KORVO_ARITH_F(S_SUB##S, -, FROM, LEFT) \
    KORVO_ARITH_F(S_MUL##S, *, FROM, LEFT)
    KORVO_GROUP_F(_KF, KORVO_FROM_CONST, KORVO_LEFT_REG)
    KORVO_GROUP_F(_LKF, KORVO_FROM_CONST, KORVO_LEFT_ANY)
    KORVO_GROUP_F(_LRF, KORVO_FROM_REG, KORVO_LEFT_ANY)
#undef KORVO_ARITH_F
#undef KORVO_GROUP_F
#undef KORVO_STEP
#undef KORVO_FROM_REG
#undef KORVO_FROM_CONST
#undef KORVO_READ_LOCAL
#undef KORVO_FROM_LOCAL
#undef KORVO_LEFT_REG
#undef KORVO_LEFT_LOCAL
#undef KORVO_READ_ANY
#undef KORVO_FROM_ANY
#undef KORVO_LEFT_ANY
#undef KORVO_ARITH
#undef KORVO_COMPARE
#undef KORVO_MODULO
#undef KORVO_GROUP
// The tree's value, and the ranges and slots of its instructions.
#define KORVO_END()                       \
    const Num result = r[op->rslot];      \
    const int32_t slot = top + op->rslot; \
    rc += op->mranges;                    \
    top += op->mpushes
// Its value where the plain code leaves it, as the result of the tree.
#define KORVO_END_WRITE()       \
    ScriptValue& out = V[slot]; \
    if (!free_slot(out))        \
        out.Release();          \
    out.type = result.type;     \
    out.data = result.data;     \
    res = {0, slot};            \
    R[rc - 1] = res
S_END : {
    KORVO_END();
    KORVO_END_WRITE();
    KORVO_FINISH();
}
S_END_TAIL : {
    KORVO_END();
    KORVO_END_WRITE();
    goto tail;
}
// local = tree: the tree's value and the index -1.0 are read by the
// assignment alone, so only the local and the range it pushes (the local
// itself, or a copy) are written.
S_END_STORE : {
    KORVO_END();
    ValueRange& local = R[op->local];
    if (!local_has_room(LC[op->local], local)) {
        KORVO_END_WRITE();
        goto tail;
    }
    ScriptValue& lv = V[local.first];
    if (!free_slot(lv))
        lv.Release();
    lv.type = result.type;
    lv.data = result.data;
    R[rc + 1] = one_value(local);
    rc += 2;
    top += 1;
    KORVO_FINISH();
}
// The same into a local the tree read as one number: its range record is
// already {0, first} and its slot holds nothing to release.
S_END_STORE_SELF : {
    KORVO_END();
    const ValueRange local = R[op->local];
    if (!local_has_room(LC[op->local], local)) {
        KORVO_END_WRITE();
        goto tail;
    }
    ScriptValue& lv = V[local.first];
    lv.type = result.type;
    lv.data = result.data;
    R[rc + 1] = local;
    rc += 2;
    top += 1;
    KORVO_FINISH();
}
// local = local + - * tree: the local read as one number takes the value in
// place, as S_END_STORE_SELF would write it.
#define KORVO_ACC(label, OP)                                                                       \
    label : {                                                                                      \
        const ValueRange local = R[st->left];                                                      \
        if (local.last != 0)                                                                       \
            KORVO_BAIL_MAIN();                                                                     \
        ScriptValue& lv = V[local.first];                                                          \
        Num a_ = {lv.type, lv.data};                                                               \
        const Num b_ = r[st->s];                                                                   \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] {                                   \
            a_.data = int_word(int32_t(uint32_t(int32_t(a_.data)) OP uint32_t(int32_t(b_.data)))); \
        } else {                                                                                   \
            if (uint32_t(a_.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT))                          \
                KORVO_BAIL_MAIN();                                                                 \
            a_.data = script_float_to_bits(num_float(a_) OP num_float(b_));                        \
            a_.type = SV_FLOAT;                                                                    \
        }                                                                                          \
        if (!local_has_room(LC[op->local], local)) {                                               \
            r[st->d] = a_;                                                                         \
            ++st;                                                                                  \
            goto S_END_STORE_SELF;                                                                 \
        }                                                                                          \
        lv.type = a_.type;                                                                         \
        lv.data = a_.data;                                                                         \
        rc += op->mranges;                                                                         \
        top += op->mpushes;                                                                        \
        R[rc + 1] = local;                                                                         \
        rc += 2;                                                                                   \
        top += 1;                                                                                  \
        KORVO_FINISH();                                                                            \
    }
    KORVO_ACC(S_ACC_ADD, +)
    KORVO_ACC(S_ACC_SUB, -)
    KORVO_ACC(S_ACC_MUL, *)
#undef KORVO_ACC
// One number into an element of a local, as T_STORE_AT stores it: any other
// case writes the value where the plain code leaves it and takes the tail,
// or, when the index is the local itself (tcopy: its copy is not written),
// goes the plain way from that copy (nothing is written yet).
S_END_STORE_AT : {
    const int32_t rc0 = rc, top0 = top;
    KORVO_END();
    const ValueRange ir = R[op->tcopy ? op->a : op->tindex];
    const ScriptValue& iv = V[ir.first];
    ValueRange stored;
    if (ir.last < 0 || (op->tcopy && ir.last != 0) || iv.type != SV_INT ||
        !store_number_at(V, R[op->local], LC[op->local], uint32_t(int32_t(iv.data)), result, &stored)) {
        if (op->tcopy) {
            rc = rc0;
            top = top0;
            KORVO_BAIL_MAIN();
        }
        KORVO_END_WRITE();
        goto tail;
    }
    R[rc++] = stored;
    KORVO_FINISH();
}
S_END_ASSIGN : {
    KORVO_END();
    ValueRange& local = R[op->local];
    if (!local_has_room(LC[op->local], local)) {
        KORVO_END_WRITE();
        goto tail;
    }
    ScriptValue& lv = V[local.first];
    if (!free_slot(lv))
        lv.Release();
    lv.type = result.type;
    lv.data = result.data;
    one_value(local);
    ScriptValue& copy = V[top + 1];
    if (!free_slot(copy))
        copy.Release();
    copy.type = result.type;
    copy.data = result.data;
    R[rc + 1] = {0, top + 1};
    rc += 2;
    top += 2;
    KORVO_FINISH();
}
S_END_JIF : {
    KORVO_END();
    KORVO_END_WRITE();
    if (result.data == 0)
        KORVO_EXIT();
    KORVO_FINISH();
}
S_END_JIT : {
    KORVO_END();
    KORVO_END_WRITE();
    if (result.data != 0)
        KORVO_EXIT();
    KORVO_FINISH();
}
#undef KORVO_END
#undef KORVO_END_WRITE
}

// A tree of one step as an operation of its own: what FK_EXPR and its end
// step do, with the operands in hand rather than in registers.
// The type is left to the operation, as in a tree's steps.
#define KORVO_ONE_READ(name, at)                     \
    Num name;                                        \
    {                                                \
        const ValueRange l_ = R[at];                 \
        if (l_.last != 0)                            \
            KORVO_BAIL_MAIN();                       \
        name = {V[l_.first].type, V[l_.first].data}; \
    }
#define KORVO_ONE_K() const Num b_ = { s1->type, s1->data }
#define KORVO_ONE_L() KORVO_ONE_READ(b_, s1->local)
#define KORVO_ONE_BEGIN(RIGHT)         \
    KORVO_RESET();                     \
    if (rc != op->expect)              \
        KORVO_BAIL_MAIN();             \
    const FastStep* const s1 = op->st; \
    KORVO_ONE_READ(a_, s1->left);      \
    RIGHT()
// local = left op right: the local takes the value, and the range pushed is
// the local itself. A local without room goes the plain way (nothing is
// written yet).
#define KORVO_ONE_ARITH(OP)                                                                    \
    if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] {                                   \
        a_.data = int_word(int32_t(uint32_t(int32_t(a_.data)) OP uint32_t(int32_t(b_.data)))); \
    } else {                                                                                   \
        KORVO_NUMBERS();                                                                       \
        a_.data = script_float_to_bits(num_float(a_) OP num_float(b_));                        \
        a_.type = SV_FLOAT;                                                                    \
    }
#define KORVO_ONE_STORE(label, OP, RIGHT)          \
    label : {                                      \
        KORVO_ONE_BEGIN(RIGHT);                    \
        KORVO_ONE_ARITH(OP)                        \
        ValueRange& local = R[op->local];          \
        if (!local_has_room(LC[op->local], local)) \
            KORVO_BAIL_MAIN();                     \
        ScriptValue& lv = V[local.first];          \
        if (!free_slot(lv))                        \
            lv.Release();                          \
        lv.type = a_.type;                         \
        lv.data = a_.data;                         \
        rc += op->mranges;                         \
        top += op->mpushes;                        \
        R[rc + 1] = one_value(local);              \
        rc += 2;                                   \
        top += 1;                                  \
        KORVO_FINISH();                            \
    }
// local = local op right: the local read as one number is written in place;
// its range record stays {0, first} and is the range pushed.
#define KORVO_SELF_STORE(label, OP, RIGHT)                            \
    label : {                                                         \
        KORVO_RESET();                                                \
        if (rc != op->expect)                                         \
            KORVO_BAIL_MAIN();                                        \
        const FastStep* const s1 = op->st;                            \
        const ValueRange local = R[op->local];                        \
        if (local.last != 0 || !local_has_room(LC[op->local], local)) \
            KORVO_BAIL_MAIN();                                        \
        ScriptValue& lv = V[local.first];                             \
        Num a_ = {lv.type, lv.data};                                  \
        RIGHT();                                                      \
        KORVO_ONE_ARITH(OP)                                           \
        lv.type = a_.type;                                            \
        lv.data = a_.data;                                            \
        rc += op->mranges;                                            \
        top += op->mpushes;                                           \
        R[rc + 1] = local;                                            \
        rc += 2;                                                      \
        top += 1;                                                     \
        KORVO_FINISH();                                               \
    }
// left op right, written where the plain code leaves it.
#define KORVO_ONE_VALUE(label, OP, RIGHT)     \
    label : {                                 \
        KORVO_ONE_BEGIN(RIGHT);               \
        KORVO_ONE_ARITH(OP)                   \
        const int32_t slot = top + op->rslot; \
        rc += op->mranges;                    \
        top += op->mpushes;                   \
        ScriptValue& out = V[slot];           \
        if (!free_slot(out))                  \
            out.Release();                    \
        out.type = a_.type;                   \
        out.data = a_.data;                   \
        R[rc - 1] = {0, slot};                \
        KORVO_FINISH();                       \
    }
// left compared with right, written where the plain code leaves it, then
// the jump.
#define KORVO_ONE_TEST(label, OP, RIGHT)                          \
    label : {                                                     \
        KORVO_ONE_BEGIN(RIGHT);                                   \
        uintptr_t t_;                                             \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] {  \
            t_ = uintptr_t(int32_t(a_.data) OP int32_t(b_.data)); \
        } else {                                                  \
            KORVO_NUMBERS();                                      \
            t_ = uintptr_t(num_float(a_) OP num_float(b_));       \
        }                                                         \
        const int32_t slot = top + op->rslot;                     \
        rc += op->mranges;                                        \
        top += op->mpushes;                                       \
        ScriptValue& out = V[slot];                               \
        if (!free_slot(out))                                      \
            out.Release();                                        \
        out.type = SV_INT;                                        \
        out.data = t_;                                            \
        R[rc - 1] = {0, slot};                                    \
        if ((t_ != 0) == op->jit)                                 \
            KORVO_EXIT();                                         \
        KORVO_FINISH();                                           \
    }
// The same when nothing reads the result: the jump alone.
#define KORVO_ONE_BRANCH(label, OP, RIGHT)                       \
    label : {                                                    \
        KORVO_ONE_BEGIN(RIGHT);                                  \
        bool t_;                                                 \
        if (a_.type == SV_INT && b_.type == SV_INT) [[likely]] { \
            t_ = int32_t(a_.data) OP int32_t(b_.data);           \
        } else {                                                 \
            KORVO_NUMBERS();                                     \
            t_ = num_float(a_) OP num_float(b_);                 \
        }                                                        \
        rc += op->mranges;                                       \
        top += op->mpushes;                                      \
        if (t_ == op->jit)                                       \
            KORVO_EXIT();                                        \
        KORVO_FINISH();                                          \
    }
    KORVO_ONE_STORE(L_STORE_ADD_K, +, KORVO_ONE_K)
    KORVO_ONE_STORE(L_STORE_SUB_K, -, KORVO_ONE_K)
    KORVO_ONE_STORE(L_STORE_MUL_K, *, KORVO_ONE_K)
    KORVO_ONE_STORE(L_STORE_ADD_L, +, KORVO_ONE_L)
    KORVO_ONE_STORE(L_STORE_SUB_L, -, KORVO_ONE_L)
    KORVO_ONE_STORE(L_STORE_MUL_L, *, KORVO_ONE_L)
    KORVO_SELF_STORE(L_SELF_ADD_K, +, KORVO_ONE_K)
    KORVO_SELF_STORE(L_SELF_SUB_K, -, KORVO_ONE_K)
    KORVO_SELF_STORE(L_SELF_MUL_K, *, KORVO_ONE_K)
    KORVO_SELF_STORE(L_SELF_ADD_L, +, KORVO_ONE_L)
    KORVO_SELF_STORE(L_SELF_SUB_L, -, KORVO_ONE_L)
    KORVO_SELF_STORE(L_SELF_MUL_L, *, KORVO_ONE_L)
    KORVO_ONE_VALUE(L_VALUE_ADD_K, +, KORVO_ONE_K)
    KORVO_ONE_VALUE(L_VALUE_SUB_K, -, KORVO_ONE_K)
    KORVO_ONE_VALUE(L_VALUE_MUL_K, *, KORVO_ONE_K)
    KORVO_ONE_VALUE(L_VALUE_ADD_L, +, KORVO_ONE_L)
    KORVO_ONE_VALUE(L_VALUE_SUB_L, -, KORVO_ONE_L)
    KORVO_ONE_VALUE(L_VALUE_MUL_L, *, KORVO_ONE_L)
    KORVO_ONE_TEST(L_TEST_LT_K, <, KORVO_ONE_K)
    KORVO_ONE_TEST(L_TEST_LE_K, <=, KORVO_ONE_K)
    KORVO_ONE_TEST(L_TEST_GT_K, >, KORVO_ONE_K)
    KORVO_ONE_TEST(L_TEST_GE_K, >=, KORVO_ONE_K)
    KORVO_ONE_TEST(L_TEST_LT_L, <, KORVO_ONE_L)
    KORVO_ONE_TEST(L_TEST_LE_L, <=, KORVO_ONE_L)
    KORVO_ONE_TEST(L_TEST_GT_L, >, KORVO_ONE_L)
    KORVO_ONE_TEST(L_TEST_GE_L, >=, KORVO_ONE_L)
    KORVO_ONE_BRANCH(L_BRANCH_LT_K, <, KORVO_ONE_K)
    KORVO_ONE_BRANCH(L_BRANCH_LE_K, <=, KORVO_ONE_K)
    KORVO_ONE_BRANCH(L_BRANCH_GT_K, >, KORVO_ONE_K)
    KORVO_ONE_BRANCH(L_BRANCH_GE_K, >=, KORVO_ONE_K)
    KORVO_ONE_BRANCH(L_BRANCH_LT_L, <, KORVO_ONE_L)
    KORVO_ONE_BRANCH(L_BRANCH_LE_L, <=, KORVO_ONE_L)
    KORVO_ONE_BRANCH(L_BRANCH_GT_L, >, KORVO_ONE_L)
    KORVO_ONE_BRANCH(L_BRANCH_GE_L, >=, KORVO_ONE_L)
// a[i] = left op right (FK_SET_AT_*): the index read from its local, one
// int, and the value stored as store_number_at stores it; the ranges and
// slots of the index's copy and the tree are counted, not written, and the
// store's own range (the local) is pushed. Any other case goes the plain way
// (nothing is written before).
#define KORVO_SET_AT_INDEX()                          \
    const ValueRange li_ = R[op->a];                  \
    if (li_.last != 0 || V[li_.first].type != SV_INT) \
        KORVO_BAIL_MAIN();                            \
    const uint32_t g_ = uint32_t(V[li_.first].Int()); \
    ValueRange stored_
#define KORVO_SET_AT_STORE(value)                                              \
    if (!store_number_at(V, R[op->local], LC[op->local], g_, value, &stored_)) \
        KORVO_BAIL_MAIN();                                                     \
    rc += op->mranges;                                                         \
    top += op->mpushes;                                                        \
    R[rc++] = stored_;                                                         \
    KORVO_FINISH()
#define KORVO_SET_AT(label, OP, RIGHT) \
    label : {                          \
        KORVO_ONE_BEGIN(RIGHT);        \
        KORVO_ONE_ARITH(OP)            \
        KORVO_SET_AT_INDEX();          \
        KORVO_SET_AT_STORE(a_);        \
    }
    KORVO_SET_AT(L_SET_AT_ADD_K, +, KORVO_ONE_K)
    KORVO_SET_AT(L_SET_AT_SUB_K, -, KORVO_ONE_K)
    KORVO_SET_AT(L_SET_AT_MUL_K, *, KORVO_ONE_K)
    KORVO_SET_AT(L_SET_AT_ADD_L, +, KORVO_ONE_L)
    KORVO_SET_AT(L_SET_AT_SUB_L, -, KORVO_ONE_L)
    KORVO_SET_AT(L_SET_AT_MUL_L, *, KORVO_ONE_L)
// a[i] = local or constant: the same with the value in hand.
L_SET_AT_L : {
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    const ValueRange lx = R[op->b];
    if (lx.last != 0)
        KORVO_BAIL_MAIN();
    const Num x = {V[lx.first].type, V[lx.first].data};
    if (uint32_t(x.type - SV_INT) > uint32_t(SV_FLOAT - SV_INT))
        KORVO_BAIL_MAIN();
    KORVO_SET_AT_INDEX();
    KORVO_SET_AT_STORE(x);
}
L_SET_AT_K : {
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    const Num x = {op->k->type, op->k->data};
    KORVO_SET_AT_INDEX();
    KORVO_SET_AT_STORE(x);
}
#undef KORVO_SET_AT
#undef KORVO_SET_AT_INDEX
#undef KORVO_SET_AT_STORE
#undef KORVO_ONE_READ
#undef KORVO_ONE_K
#undef KORVO_ONE_L
#undef KORVO_ONE_BEGIN
#undef KORVO_ONE_ARITH
#undef KORVO_ONE_STORE
#undef KORVO_SELF_STORE
#undef KORVO_NUMBERS
#undef KORVO_ONE_VALUE
#undef KORVO_ONE_TEST
#undef KORVO_ONE_BRANCH

tail:
    goto* kTails[op->tail];
T_NONE:
    KORVO_FINISH();
T_JIF:
    if (all_zero(V + res.first, res.Count()))
        KORVO_EXIT();
    KORVO_FINISH();
T_JIT:
    if (all_set(V + res.first, res.Count()))
        KORVO_EXIT();
    KORVO_FINISH();

L_ASSIGN_W:
    if (rc != op->expect)
        KORVO_BAIL(op->done, op->orig);
    res = R[op->b];
    goto assign;

assign : {
    // The whole of a one-value local takes one value: the other shapes go
    // the plain way. The index -1.0 is pushed first, as the code does.
    const int32_t L = op->local;
    ValueRange& local = R[L];
    // A local holding one value has room for it (its slot lies below the
    // end of the stack): the common case needs no cap worked out.
    const bool one = local.last == 0 && LC[L] >= 1;
    const int32_t cap = one ? 1 : script_local_cap(LC[L], local);
    int32_t c = one ? 1 : script_local_used(local, cap);
    const int opc = op->tcode;
    if (res.last != 0 || cap < 1 || (opc != 0 && c > 1)) {
        if (op->kind == FK_ASSIGN_W)
            KORVO_BAIL(op->done, op->orig);
        KORVO_BAIL(op->done + op->msteps, op->torig);
    }
    // The index -1.0 is read by the assignment alone: its slot and range
    // record are left unwritten.
    ScriptValue* lv = V + local.first;
    if (c < 1)
        lv[0].SetInt(0);
    if (opc == 0)
        lv[0].Assign(V[res.first]);
    else
        bin1(lv[0], V[res.first], kAssignCodes[opc]);
    const ValueRange stored = one_value(local);
    if (op->tstore) {
        R[rc + 1] = stored;
        rc += 2;
        top += 1;
        KORVO_FINISH();
    }
    V[top + 1].Assign(lv[0]);
    R[rc + 1] = {0, top + 1};
    rc += 2;
    top += 2;
    KORVO_FINISH();
}

T_STORE_AT : {
    // One number stored at an int index of the local: with "=" inside it or
    // past its end (store_number_at), with another operator inside it; the
    // other shapes (a float index, texts) go the plain way.
    const ValueRange ir = R[op->tindex];
    if (ir.last < 0 || res.last != 0)
        KORVO_BAIL(op->done + op->msteps, op->torig);
    const ScriptValue& iv = V[ir.first];
    const ScriptValue& src = V[res.first];
    const uint32_t g = uint32_t(int32_t(iv.data));
    if (iv.type != SV_INT || src.custom || (src.type != SV_INT && src.type != SV_FLOAT))
        KORVO_BAIL(op->done + op->msteps, op->torig);
    if (op->tcode == 0) {
        ValueRange stored;
        if (!store_number_at(V, R[op->local], LC[op->local], g, Num{src.type, src.data}, &stored))
            KORVO_BAIL(op->done + op->msteps, op->torig);
        R[rc++] = stored;
        KORVO_FINISH();
    }
    const ValueRange local = R[op->local];
    if (g > uint32_t(local.last) || local.last < 0 || local.last >= script_local_cap(LC[op->local], local))
        KORVO_BAIL(op->done + op->msteps, op->torig);
    ScriptValue& x = V[local.first + int32_t(g)];
    if (x.custom || (x.type != SV_INT && x.type != SV_FLOAT))
        KORVO_BAIL(op->done + op->msteps, op->torig);
    if (op->tcode >= 11) {
        // A postfix step: its result is a copy of the old value.
        V[top].Assign(x);
        bin1(x, src, kAssignCodes[op->tcode]);
        R[rc++] = {0, top};
        top++;
        KORVO_FINISH();
    }
    bin1(x, src, kAssignCodes[op->tcode]);
    R[rc++] = local;
    KORVO_FINISH();
}

L_POSTFIX : {
    // A for loop's step comes after the reset that starts it.
    KORVO_RESET();
    const int32_t L = op->local;
    ValueRange& local = R[L];
    if (rc != op->expect || !local_has_room(LC[L], local) || local.last != 0)
        KORVO_BAIL_MAIN();
    // The step and the index -1.0 are read by the assignment alone: only
    // the copy of the old value it pushes is written.
    ScriptValue& x = V[local.first];
    ScriptValue& old = V[top + 2];
    const ScriptValue& k = *op->k;
    if (x.type == SV_INT && k.type == SV_INT && free_slot(old)) {
        // An int counter stepped by an int: the copy and the step in line.
        old.type = SV_INT;
        old.data = x.data;
        const uint32_t y = uint32_t(k.Int());
        x.data = int_word(int32_t(op->tcode == 11 ? uint32_t(x.Int()) + y : uint32_t(x.Int()) - y));
    } else {
        old.Assign(x);
        bin1(x, k, kAssignCodes[op->tcode]);
    }
    R[rc + 2] = {0, top + 2};
    rc += 3;
    top += 3;
    KORVO_FINISH();
}

// A for loop's step, its jump back and the entry of the loop's block (see
// FK_FOR_NEXT): an int counter stepped in line, from the mark the reset
// restores (the loop's range count is the operation's own). Any other case
// takes the step's own way (nothing is written before), and the jump after
// it. The ranges and slots the step pushes are counted, as the block's entry
// reads them, but not written; the reset at the block's start then gives
// the same range count and value top again.
#define KORVO_FOR_STEP()                                                                                  \
    if (mark_count <= 0)                                                                                  \
        goto L_POSTFIX;                                                                                   \
    const ScriptMark m_ = marks[mark_base + mark_count - 1];                                              \
    const ValueRange local = R[op->local];                                                                \
    if (m_.range_count != op->expect || local.last != 0 || !local_has_room(LC[op->local], local))         \
        goto L_POSTFIX;                                                                                   \
    ScriptValue& x = V[local.first];                                                                      \
    if (x.type != SV_INT)                                                                                 \
        goto L_POSTFIX;                                                                                   \
    if (top > high_water)                                                                                 \
        high_water = top;                                                                                 \
    const int32_t xv = int32_t(uint32_t(x.Int()) + uint32_t(op->a));                                      \
    x.data = int_word(xv);                                                                                \
    rc = op->expect;                                                                                      \
    top = m_.value_top;                                                                                   \
    const FastOp* const block_ = op->to;                                                                  \
    if (step_budget <= block_->steps || top + 3 >= block_->vroom || rc + 3 + block_->nranges >= rlimit) { \
        rc += 3;                                                                                          \
        top += 3;                                                                                         \
        op = block_;                                                                                      \
        goto block_plain;                                                                                 \
    }                                                                                                     \
    step_budget -= block_->steps
L_FOR_NEXT : {
    KORVO_FOR_STEP();
    op = block_ + 1;
    KORVO_DISPATCH();
}
// ... then the loop's test (the block's first operation, after the reset the
// step had done; its value written where the plain code leaves it unless
// only its jump reads it): it leaves the loop, or the body comes next. A
// bound local that is not one int leaves the test to its own operation.
#define KORVO_FOR(label, OP, FROM_LOCAL)                      \
    label : {                                                 \
        KORVO_FOR_STEP();                                     \
        int32_t bound = op->b;                                \
        if (FROM_LOCAL) {                                     \
            const ValueRange lb = R[bound];                   \
            if (lb.last != 0 || V[lb.first].type != SV_INT) { \
                op = block_ + 1;                              \
                KORVO_DISPATCH();                             \
            }                                                 \
            bound = V[lb.first].Int();                        \
        }                                                     \
        const bool t_ = xv OP bound;                          \
        rc += op->mranges;                                    \
        if (op->tstore) {                                     \
            ScriptValue& out = V[top + op->rslot];            \
            if (!free_slot(out))                              \
                out.Release();                                \
            out.type = SV_INT;                                \
            out.data = t_;                                    \
            R[rc - 1] = {0, top + op->rslot};                 \
        }                                                     \
        top += op->mpushes;                                   \
        if (!t_) {                                            \
            op = block_ + 1;                                  \
            KORVO_EXIT();                                     \
        }                                                     \
        op = block_ + 2;                                      \
        KORVO_DISPATCH();                                     \
    }
    KORVO_FOR(L_FOR_LT_K, <, false)
    KORVO_FOR(L_FOR_LE_K, <=, false)
    KORVO_FOR(L_FOR_GT_K, >, false)
    KORVO_FOR(L_FOR_GE_K, >=, false)
    KORVO_FOR(L_FOR_LT_L, <, true)
    KORVO_FOR(L_FOR_LE_L, <=, true)
    KORVO_FOR(L_FOR_GT_L, >, true)
    KORVO_FOR(L_FOR_GE_L, >=, true)
#undef KORVO_FOR
#undef KORVO_FOR_STEP

// local = local OP (left IN right), all ints, as the tree's two steps and
// its end leave it (see FK_ACC_ADD_ADD); anything else runs the tree,
// which starts over (nothing is written before).
#define KORVO_ACC_OP(label, OP, IN)                                                                   \
    label : {                                                                                         \
        KORVO_RESET();                                                                                \
        const FastStep* const s1 = op->st;                                                            \
        const ValueRange la = R[s1->left];                                                            \
        const ValueRange loc = R[op->local];                                                          \
        if (rc != op->expect || la.last != 0 || loc.last != 0 || !local_has_room(LC[op->local], loc)) \
            goto L_EXPR;                                                                              \
        const ScriptValue& va = V[la.first];                                                          \
        ScriptValue& lv = V[loc.first];                                                               \
        uint32_t b_;                                                                                  \
        if (s1->kind <= FS_MOD_LK) {                                                                  \
            b_ = uint32_t(int32_t(s1->data));                                                         \
        } else {                                                                                      \
            const ValueRange lb = R[s1->local];                                                       \
            if (lb.last != 0 || V[lb.first].type != SV_INT)                                           \
                goto L_EXPR;                                                                          \
            b_ = uint32_t(V[lb.first].Int());                                                         \
        }                                                                                             \
        if (va.type != SV_INT || lv.type != SV_INT)                                                   \
            goto L_EXPR;                                                                              \
        const uint32_t in_ = uint32_t(va.Int()) IN b_;                                                \
        lv.data = int_word(int32_t(uint32_t(lv.Int()) OP in_));                                       \
        rc += op->mranges;                                                                            \
        top += op->mpushes;                                                                           \
        R[rc + 1] = loc;                                                                              \
        rc += 2;                                                                                      \
        top += 1;                                                                                     \
        KORVO_FINISH();                                                                               \
    }
    KORVO_ACC_OP(L_ACC_ADD_ADD, +, +)
    KORVO_ACC_OP(L_ACC_ADD_SUB, +, -)
    KORVO_ACC_OP(L_ACC_ADD_MUL, +, *)
    KORVO_ACC_OP(L_ACC_SUB_ADD, -, +)
    KORVO_ACC_OP(L_ACC_SUB_SUB, -, -)
    KORVO_ACC_OP(L_ACC_SUB_MUL, -, *)
    KORVO_ACC_OP(L_ACC_MUL_ADD, *, +)
    KORVO_ACC_OP(L_ACC_MUL_SUB, *, -)
    KORVO_ACC_OP(L_ACC_MUL_MUL, *, *)
#undef KORVO_ACC_OP

L_MARK:
    if (op->code == 1) {
        if (mark_count >= kScriptMarksPerFrame || mark_base + mark_count >= kScriptMarkSlots)
            KORVO_BAIL(op->done, op->orig);
        marks[mark_base + mark_count++] = {rc, top};
    } else if (mark_count > 0) {
        if (top > high_water)
            high_water = top;
        const ScriptMark& m = marks[mark_base + mark_count - 1];
        rc = m.range_count;
        top = m.value_top;
        if (op->code == 2)
            mark_count--;
    }
    KORVO_FINISH();

L_JUMP:
    step_budget += op->refund;
    op = op->to;
    if (op->kind == FK_BLOCK)
        goto L_BLOCK;  // a loop's way back: straight into its block
    KORVO_DISPATCH();
L_JUMP_IF : {
    const ValueRange c = R[op->a];
    if (op->tail == FT_JIF ? all_zero(V + c.first, c.Count()) : all_set(V + c.first, c.Count()))
        KORVO_EXIT();
    KORVO_FINISH();
}

// GCC lays a label marked cold out apart from the hot body; clang takes the
// attribute on functions only.
#if defined(__clang__)
#define KORVO_COLD_LABEL
#else
#define KORVO_COLD_LABEL __attribute__((cold))
#endif
// The frame script's two operations are marked cold so that the compiler
// keeps them out of the body the other operations are laid out in: placed
// among those, they moved the rest onto addresses where a loop that updates
// an array in place ran 2.4 times as long on the same instructions (the
// processor's predictions are by address). One operation each per frame
// script costs little where it lies.
L_SYM_COPY:
    KORVO_COLD_LABEL;
    {
        // The load's number and the index pushed as the plain code pushes them
        // (the value slots' old contents released), then the assignment as
        // FK_STORE_SYM; when the budget and the stacks outlast all three, no
        // check between them could end the run.
        int32_t t;
        uintptr_t d;
        if (step_budget <= 3 || rc != op->expect || top + 3 >= kScriptValueSlots || rc + 3 >= rlimit ||
            !sym_number(reinterpret_cast<const SymbolRef*>(frame.code + op->orig + 2), &t, &d)) [[unlikely]] {
            KORVO_SYNC();
            ip = frame.code + op->orig;
            const int r = RunPlain(&ip, 3);
            if (r != kPlainNext)
                KORVO_LEAVE(r == kPlainDone);
            KORVO_LOAD();
            KORVO_FINISH();
        }
        set_number(V[top], t, d);
        set_number(V[top + 1], op->k->type, op->k->data);
        R[rc] = {0, top};
        R[rc + 1] = {0, top + 1};
        rc += 2;
        top += 2;
        step_budget -= 2;
        goto L_STORE_SYM;
    }
L_SYM_XK_BIN:
    KORVO_COLD_LABEL;
    {
        KORVO_RESET();
        int32_t t;
        uintptr_t d;
        if (rc != op->expect || !sym_number(reinterpret_cast<const SymbolRef*>(frame.code + op->morig + 2), &t, &d))
            KORVO_BAIL_MAIN();
        set_number(V[top], t, d);
        set_number(V[top + 1], op->k->type, op->k->data);
        R[rc] = {0, top};
        R[rc + 1] = {0, top + 1};
        bin1(V[top], V[top + 1], op->code);
        res = {0, top};
        R[rc + 2] = res;
        rc += 3;
        top += 2;
        goto tail;
    }

bail:
    // The instructions of the block before this point are done; the steps
    // of the rest are given back and it runs plain.
    step_budget += op->BlockSteps() - from;
plain : {
    KORVO_SYNC();
    if (step_budget <= 0)
        KORVO_LEAVE(false);
    const int r = RunPlain(&ip, op->BlockSteps() - from, true);
    if (r != kPlainNext)
        KORVO_LEAVE(r == kPlainDone);
    op = fast_entry(frame.fast, frame.code, ip);
    if (!op)
        KORVO_LEAVE(RunPlain(&ip, -1) == kPlainDone);
    KORVO_LOAD();
    KORVO_DISPATCH();
}

#undef KORVO_SYNC
#undef KORVO_LEAVE
#undef KORVO_LOAD
#undef KORVO_DISPATCH
#undef KORVO_FINISH
#undef KORVO_EXIT
#undef KORVO_BAIL
#undef KORVO_BAIL_MAIN
#undef KORVO_RESET
#undef KORVO_COLD_LABEL
}
