// The "Math", "Vector" and "Text" libraries.
//
// Every built-in works on whole arrays: its arguments are ranges, and the
// result is one pushed range, either an argument changed in place or fresh
// slots at the value top.

#include <chrono>
#include <cmath>

#include "script/engine.h"

namespace {

// Cap on the slots an interlace result takes. It limits the output only: the arguments may hold
// more values together, and those past the cap are not copied out.
constexpr int kInterlaceMax = 257;

// The first value of an argument, or an int 0 for an empty range.
const ScriptValue& scalar(ScriptEngine* e, const intptr_t* ops, int i) {
    // Static, so that the reference stays valid after the return. Empty arguments of one call
    // share this slot, which works because callers only read it and it is set to int 0 each time.
    static ScriptValue zero;
    zero.type = SV_INT;
    zero.data = 0;
    const ValueRange& r = e->Arg(ops, i);
    return r.Count() > 0 ? e->values[r.first] : zero;
}

// Strings and custom values fail this test. Most callers then skip the value or return a plain 0
// instead of converting it.
bool is_number(const ScriptValue& v) { return v.type == SV_INT || v.type == SV_FLOAT; }

// Keeps a requested size within 1 to kScriptListMax, so a size of 0 or -3 yields one slot and a
// result sized here is never empty.
int clamp_size(int32_t n) { return n < 1 ? 1 : (n > kScriptListMax ? kScriptListMax : n); }

// The operator code is a template argument, so each table row gets its own plain function with the
// handler signature, and the work stays in the one vm_unary_op.
template <int Code>
void unary(ScriptEngine* e, intptr_t* ops, int) {
    vm_unary_op(e, ops, Code);
}

template <int Code>
void binary(ScriptEngine* e, intptr_t* ops, int) {
    vm_binary_op(e, ops, Code);
}

// Bounds read as floats, put in order.
void bounds(ScriptEngine* e, const intptr_t* ops, float* lo, float* hi) {
    *lo = scalar(e, ops, 1).AsFloat();
    *hi = scalar(e, ops, 2).AsFloat();
    // Reversed bounds are accepted: 10 and 0 act as 0 and 10 for both clamp and range.
    if (*lo > *hi) {
        float t = *lo;
        *lo = *hi;
        *hi = t;
    }
}

// --- Math ------------------------------------------------------------------

void bi_clamp(ScriptEngine* e, intptr_t* ops, int) {
    float lo, hi;
    bounds(e, ops, &lo, &hi);
    ValueRange x = e->Arg(ops, 0);
    for (int i = 0; i < x.Count(); i++) {
        ScriptValue& v = e->values[x.first + i];
        // A value that is not a number stays in its slot untouched, so the result keeps the length
        // and positions of x.
        if (!is_number(v))
            continue;
        // Only a value outside the bounds is rewritten, and then as a float. With bounds 0 and 10,
        // int 5 stays int 5 while int 12 becomes float 10.
        float f = v.AsFloat();
        if (f < lo)
            v.SetFloat(lo);
        else if (f > hi)
            v.SetFloat(hi);
    }
    e->PushRange(x.first, x.Count());
}

void bi_range(ScriptEngine* e, intptr_t* ops, int) {
    float lo, hi;
    bounds(e, ops, &lo, &hi);
    ValueRange x = e->Arg(ops, 0);
    for (int i = 0; i < x.Count(); i++) {
        ScriptValue& v = e->values[x.first + i];
        if (!is_number(v))
            continue;
        float t = v.AsFloat();
        // The input is a 0 to 1 position, saturated before it is scaled, so the result cannot
        // leave the bounds. With bounds 10 and 20, 0.25 gives 12.5 and 3 gives 20.
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        v.SetFloat(lo + (hi - lo) * t);
    }
    e->PushRange(x.first, x.Count());
}

void bi_rand(ScriptEngine* e, intptr_t*, int) { e->PushFloat(e->NextRandom()); }

// --- Vector ----------------------------------------------------------------

void bi_sizeof(ScriptEngine* e, intptr_t* ops, int) { e->PushInt(e->ArgCount(ops, 0)); }

void bi_sumof(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    // Integers are summed unsigned so that an overflow wraps around instead of being undefined
    // behaviour; the sum is turned back to signed when it is used.
    uint32_t isum = 0;
    float fsum = 0.0f;
    bool floats = false;
    for (int i = x.Count() - 1; i >= 0; i--) {
        const ScriptValue& v = e->values[x.first + i];
        if (v.type == SV_FLOAT) {
            // The first float met moves the integer sum so far into fsum, and everything after is
            // added there. For [1, 2.5, 3], walked from the end, isum is 3, then fsum goes 3, 5.5,
            // 6.5. Without a float the result stays an int, and an empty array gives int 0.
            if (!floats) {
                fsum = float(int32_t(isum));
                floats = true;
            }
            fsum += v.Float();
        } else if (v.type == SV_INT) {
            if (floats)
                fsum += float(v.Int());
            else
                isum += uint32_t(v.Int());
        }
    }
    if (floats)
        e->PushFloat(fsum);
    else
        e->PushInt(int32_t(isum));
}

void bi_firstof(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    int i = 0;
    // Compares the raw data word, whatever the type. When no value is nonzero the loop stops at
    // the count, so the result is then the array's length, one past the last index.
    while (i < x.Count() && e->values[x.first + i].data == 0)
        i++;
    e->PushInt(i);
}

void bi_stretch(ScriptEngine* e, intptr_t* ops, int) {
    const ScriptValue& size = scalar(e, ops, 1);
    // Checked before any slot is made, so this path pushes only the single 0.
    if (!is_number(size)) {
        e->PushInt(0);
        return;
    }
    const int n = clamp_size(size.AsInt());
    ValueRange x = e->Arg(ops, 0);
    const int m = x.Count() > 0 ? x.Count() : 0;
    // On null the handler leaves without a result; the other handlers that make fresh slots do the
    // same.
    ScriptValue* out = e->PushNew(n);
    if (!out)
        return;
    const ScriptValue* xv = e->values + x.first;
    // Growing, or keeping the size, interpolates linearly with both end values kept: [0, 10]
    // stretched to 3 reads positions 0, 0.5 and 1 and gives 0, 5, 10.
    if (m <= n) {
        for (int i = 0; i < n; i++) {
            if (m == 0) {
                out[i].SetFloat(0.0f);
                continue;
            }
            // A single output slot takes position 0, as n - 1 would otherwise divide by zero.
            float p = n == 1 ? 0.0f : float(i) * float(m - 1) / float(n - 1);
            int k = int(p);
            // At the last source value there is no right neighbour, so it is taken as it is;
            // interpolating would read xv[m], past the argument.
            if (k >= m - 1) {
                out[i].SetFloat(xv[m - 1].AsFloat());
                continue;
            }
            float t = p - float(k);
            out[i].SetFloat(xv[k].AsFloat() * (1.0f - t) + xv[k + 1].AsFloat() * t);
        }
    } else {
        // The slots are accumulators in the loop below, which reads them back with Float(), so
        // they must be float zeros first.
        for (int j = 0; j < n; j++)
            out[j].SetFloat(0.0f);
        // Shrinking adds each source value, weighted by n / m, to the slot its index falls in. [1,
        // 2, 3, 4] to 2 has weight 0.5 and slots 0, 0, 1, 1, giving 1.5 and 3.5.
        const float scale = float(n) / float(m);
        for (int i = 0; i < m; i++) {
            int j = int((int64_t(i) * n) / m);
            out[j].SetFloat(out[j].Float() + xv[i].AsFloat() * scale);
        }
    }
}

void bi_set(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    const ScriptValue& val = scalar(e, ops, 1);
    ValueRange pos = e->Arg(ops, 2);
    for (int i = 0; i < pos.Count(); i++) {
        const ScriptValue& p = e->values[pos.first + i];
        if (!is_number(p))
            continue;
        int32_t k = p.AsInt();
        // Positions outside x are skipped, so x never grows. With three values, positions [0, 2,
        // 9] write slots 0 and 2. An empty val writes int 0.
        if (k >= 0 && k < x.Count())
            e->values[x.first + k].Assign(val);
    }
    e->PushRange(x.first, x.Count());
}

void bi_replace(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    ValueRange val = e->Arg(ops, 1);
    const ScriptValue& pos = scalar(e, ops, 2);
    if (is_number(pos)) {
        int32_t p = pos.AsInt();
        if (p >= 0)
            for (int i = 0; i < val.Count() && int64_t(p) + i < x.Count(); i++)
                e->values[x.first + p + i].Assign(e->values[val.first + i]);
    }
    e->PushRange(x.first, x.Count());
}

void bi_fill(ScriptEngine* e, intptr_t* ops, int) {
    const ScriptValue& threshold = scalar(e, ops, 0);
    const ScriptValue& size = scalar(e, ops, 2);
    if (!is_number(threshold) || !is_number(size)) {
        e->PushInt(0);
        return;
    }
    const int n = clamp_size(size.AsInt());
    float t = threshold.AsFloat();
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // Truncated, so a partly covered slot stays 0: a threshold of 0.5 over 5 slots fills 2 and
    // leaves 3 at int 0.
    const int filled = int(t * float(n));
    // The value may live in an argument slot below the new range.
    const ValueRange vr = e->Arg(ops, 1);
    ScriptValue* out = e->PushNew(n);
    if (!out)
        return;
    for (int i = 0; i < n; i++) {
        if (i < filled && vr.Count() > 0)
            out[i].Assign(e->values[vr.first]);
        else
            out[i].SetInt(0);
    }
}

void bi_diff(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    // Walks down so that each slot is combined with its neighbour's original value. For [1, 4, 9],
    // slot 2 uses 4 before slot 1 is changed; walking up would hand it the changed one. Slot 0 is
    // kept as it is.
    for (int i = x.Count() - 1; i >= 1; i--)
        e->values[x.first + i].BinaryOp(SOP_SUB, e->values[x.first + i - 1], false);
    e->PushRange(x.first, x.Count());
}

// Round-robin over the argument ranges, moving their values out.
void interlace(ScriptEngine* e, const intptr_t* ops, int k) {
    // Room for three arguments, so k must not exceed 3 without enlarging this.
    ValueRange r[3];
    int total = 0;
    for (int a = 0; a < k; a++) {
        r[a] = e->Arg(ops, a);
        total += r[a].Count() > 0 ? r[a].Count() : 0;
    }
    if (total > kInterlaceMax)
        total = kInterlaceMax;
    ScriptValue* out = e->PushNew(total);
    if (!out)
        return;
    int w = 0;
    // The round index needs no limit of its own: total never exceeds the values available, so w
    // reaches it. A range that runs out is passed over: [1, 2, 3] with [9] gives 1, 9, 2, 3.
    for (int i = 0; w < total; i++)
        for (int a = 0; a < k && w < total; a++)
            if (i < r[a].Count())
                out[w++].MoveFrom(e->values[r[a].first + i]);
}

void bi_interlace(ScriptEngine* e, intptr_t* ops, int) { interlace(e, ops, 2); }
void bi_interlace3(ScriptEngine* e, intptr_t* ops, int) { interlace(e, ops, 3); }

void bi_wrap(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    const int n = clamp_size(scalar(e, ops, 1).AsInt());
    ScriptValue* out = e->PushNew(n);
    if (!out)
        return;
    for (int i = 0; i < n; i++) {
        // Assigned rather than moved, because a source slot may be used several times: [1, 2, 3]
        // wrapped to 5 gives 1, 2, 3, 1, 2.
        if (x.Count() > 0)
            out[i].Assign(e->values[x.first + i % x.Count()]);
        else
            out[i].SetInt(0);
    }
}

void bi_nonnull(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    int n = 0;
    // A first pass counts the matches, as the result's size must be known before PushNew. Both
    // passes must use the same test, or w would not match the slots made.
    for (int i = 0; i < x.Count(); i++)
        n += e->values[x.first + i].data != 0;
    ScriptValue* out = e->PushNew(n > 0 ? n : 1);
    if (!out)
        return;
    // With no match the result is a single int 0, not an empty array.
    if (n == 0) {
        out[0].SetInt(0);
        return;
    }
    int w = 0;
    // Writes indices, not values: [0, 7, 0, 3] gives 1, 3.
    for (int i = 0; i < x.Count(); i++)
        if (e->values[x.first + i].data != 0)
            out[w++].SetInt(i);
}

void bi_subarray(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange x = e->Arg(ops, 0);
    const int32_t count = x.Count();
    if (count <= 0) {
        e->PushRange(x.first, 0);
        return;
    }
    const int32_t last = count - 1;
    int64_t s = scalar(e, ops, 1).AsInt();
    if (s < 0)
        s += last;
    if (s > last)
        s = last;
    if (s < 0)
        s = 0;  // still before the start: begin at the first value
    // In 64 bits, so that s + d cannot overflow with a huge length.
    int64_t d = scalar(e, ops, 2).AsInt();
    int64_t n;
    // A length of 0, or one reaching past the end, means everything from the start on. A negative
    // length drops that many values from the end: with 5 values, start 1 and length -1, n is 4 - 1
    // = 3.
    if (d == 0 || s + d > last)
        n = last + 1 - s;
    else if (d > 0)
        n = d;
    else
        n = (last + 1 - s) + d;
    // At least one value is returned, even when a negative length removes more than is there.
    if (n < 1)
        n = 1;
    // The result is a window onto x's own slots; nothing is copied.
    e->PushRange(int32_t(x.first + s), int32_t(n));
}

// --- Text ------------------------------------------------------------------

void bi_arraytostring(ScriptEngine* e, intptr_t* ops, int) {
    ValueRange c = e->Arg(ops, 0);
    char buf[kScriptListMax * 4 + 1];
    int n = 0;
    for (int i = 0; i < c.Count() && n < int(sizeof buf) - 1; i++) {
        // Only the low byte of each value counts, so 321 gives the same character as 65. A zero
        // byte ends the text, and later values are ignored.
        char ch = char(e->values[c.first + i].AsInt() & 0xff);
        if (ch == 0)
            break;
        buf[n++] = ch;
    }
    buf[n] = 0;
    if (ScriptValue* out = e->PushNew(1))
        out->SetText(buf);
}

struct Builtin {
    const char* name;
    // Handlers read their arguments by fixed index, so this must cover the highest index the
    // handler uses.
    int args;
    ScriptHandler handler;
    uint32_t flags;
    const char* prototype;
    const char* category;
};

// For functions whose result depends on their arguments alone; rand cannot carry it, as it draws
// from the engine's random state.
constexpr uint32_t P = SYMF_PURE;
constexpr uint32_t V = SYMF_VOLATILE;

// RegisterBuiltins walks this table, so a new built-in needs only its handler and a row here.
const Builtin kBuiltins[] = {
    {"sqrt", 1, unary<UOP_SQRT>, P, "sqrt(x)", "Math"},
    {"abs", 1, unary<UOP_ABS>, P, "abs(x)", "Math"},
    {"min", 2, binary<SOP_MIN>, P, "min(x, y)", "Math"},
    {"max", 2, binary<SOP_MAX>, P, "max(x, y)", "Math"},
    {"ceil", 1, unary<UOP_CEIL>, P, "ceil(x)", "Math"},
    {"floor", 1, unary<UOP_FLOOR>, P, "floor(x)", "Math"},
    {"round", 1, unary<UOP_ROUND>, P, "round(x)", "Math"},
    {"sign", 1, unary<UOP_SIGN>, P, "sign(x)", "Math"},
    {"pow", 2, binary<SOP_POW>, P, "pow(x, p)", "Math"},
    {"cos", 1, unary<UOP_COS>, P, "cos(x)", "Math"},
    {"sin", 1, unary<UOP_SIN>, P, "sin(x)", "Math"},
    {"tan", 1, unary<UOP_TAN>, P, "tan(x)", "Math"},
    {"acos", 1, unary<UOP_ACOS>, P, "acos(x)", "Math"},
    {"asin", 1, unary<UOP_ASIN>, P, "asin(x)", "Math"},
    {"atan", 1, unary<UOP_ATAN>, P, "atan(x)", "Math"},
    {"log", 1, unary<UOP_LOG>, P, "log(x)", "Math"},
    {"log10", 1, unary<UOP_LOG10>, P, "log10(x)", "Math"},
    {"exp", 1, unary<UOP_EXP>, P, "exp(x)", "Math"},
    {"norm", 2, binary<SOP_NORM>, P, "norm(x, y)", "Math"},
    {"angle", 2, binary<SOP_ANGLE>, P, "angle(x, y)", "Math"},
    {"clamp", 3, bi_clamp, P, "clamp(x, min, max)", "Math"},
    {"range", 3, bi_range, P, "range(x, min, max)", "Math"},
    {"rand", 0, bi_rand, V, "rand()", "Math"},
    {"sizeof", 1, bi_sizeof, P, "sizeof(x[])", "Vector"},
    {"sumof", 1, bi_sumof, P, "sumof(x[])", "Vector"},
    {"firstof", 1, bi_firstof, P, "firstof(x[])", "Vector"},
    {"stretch", 2, bi_stretch, P, "stretch(x[], size)", "Vector"},
    {"set", 3, bi_set, P, "set(x[], val, pos)", "Vector"},
    {"replace", 3, bi_replace, P, "replace(x[], val[], pos)", "Vector"},
    {"fill", 3, bi_fill, P, "fill(threshold, val, size)", "Vector"},
    {"diff", 1, bi_diff, P, "diff(x[])", "Vector"},
    {"interlace", 2, bi_interlace, P, "interlace(x[], y[])", "Vector"},
    {"interlace3", 3, bi_interlace3, P, "interlace3(x[y], y[], z[])", "Vector"},
    {"wrap", 2, bi_wrap, P, "wrap(x[], size)", "Vector"},
    {"nonnull", 1, bi_nonnull, P, "nonnull(x[])", "Vector"},
    {"subarray", 3, bi_subarray, P, "subarray(x[], start, length)", "Vector"},
    {"arraytostring", 1, bi_arraytostring, V, "arraytostring(c[])", "Text"},
};

uint32_t millisecond_clock() {
    using namespace std::chrono;
    // Cut to 32 bits, so it wraps after about 49.7 days, which does not matter for a seed.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

void ScriptEngine::RegisterBuiltins() {
    custom_type_count = 0;
    for (const Builtin& b : kBuiltins)
        AddFunction(b.name, b.args, b.handler, b.flags, b.prototype, b.category);
    // Cleared after the functions are added, so no text left from before or during registration
    // remains.
    error_text.clear();
    // A seed_clock, when set, replaces the real clock, so one that returns a fixed value gives the
    // same starting random state each time.
    rand_state = seed_clock ? seed_clock() : millisecond_clock();
}
