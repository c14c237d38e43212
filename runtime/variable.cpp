// VARIABLE: storage, change bits, evaluation and resizing.

#include "runtime/variable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/text_sink.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"
#include "runtime/object.h"

namespace {
// Every write that reaches past the slots a variable's block holds comes
// here first (SYMBOL::Hold).
const bool g_grow_installed = (script_set_grow_hook(VARIABLE::OnSymbolGrow), true);

// Whether a result differs from the value held: the type, or the order of
// ScriptValue::Compare (strings by text, numbers by their 32-bit word).
inline bool value_differs(const ScriptValue& now, const ScriptValue& held) {
    if (now.type != held.type)
        return true;
    if (now.type < SV_STRING)
        return uint32_t(now.data) != uint32_t(held.data);
    return now.Compare(held) != 0;
}

// The record as it held its MIDI tables, its expression and its OSC address
// in place: what
// the budget charges for a variable, however the record keeps them.
struct VariableInPlace : element<VariableList, VARIABLE> {
    OBJECT* object;
    uint32_t frame_work;
    int32_t position;
    VARIABLE* evaluate_next;
    VARIABLE* output_next;
    uint32_t flags;
    int32_t produced;
    void* storage;
    int32_t osc_target, effective_osc, osc_trigger;
    float osc_min, osc_max, osc_reciprocal;
    KbMousePart kbmouse;
    uint32_t stamp_low, stamp_high;
    SYMBOL symbol;
    cstring<68> name;
    cstring<256> expression;
    OscAddressInPlace osc_address;
    MidiPartInPlace midi;
    int32_t live_slots;
    uint32_t compiled_epoch;
};

}  // namespace

VARIABLE::VARIABLE() : in_place_charge(sizeof(VariableInPlace) - sizeof(VARIABLE)) {
    symbol.kind = KIND_VARIABLE;
    symbol.user = reinterpret_cast<uintptr_t>(this);
    symbol.on_change = OnSymbolWrite;
    osc_address.kind = OSC_ADDRESS_VARIABLE;
    osc_address.item = this;
    midi.kind = 0;
    midi.owner = this;
}

VARIABLE::VARIABLE(const VARIABLE& other) : VARIABLE() {
    name.assign(other.name);
    object = other.object;
    flags = other.flags;
    expression.assign(other.expression);
}

void VARIABLE::ReleaseStorage() {
    if (!storage)
        return;
    variable_free_values(storage, symbol.capacity, symbol.held, live_slots, symbol.storage);
    storage = nullptr;
    live_slots = 0;
    symbol.values = nullptr;
    symbol.count = 0;
    symbol.capacity = 0;
    symbol.held = 0;
    produced = 0;
}

VARIABLE::~VARIABLE() {
    midi_listener_drop(&midi);
    DropWork();
    if (object) {
        ReleaseStorage();
        unlink();
        listed = false;
        if (object->runtime)
            object->runtime->TellVariable(this, HOOK_DELETED);
        object = nullptr;
    }
    ReleaseStorage();
    if (midi.listeners) {
        runtime_free(midi.listeners);
        midi.listeners = nullptr;
    }
    osc_address.unlink();
    // The symbol's destructor clears every code that names it.
}

namespace {

// A variable's place in one work list of its object: after every variable
// earlier in the object's list.
VARIABLE** work_place(VARIABLE** head, const VARIABLE* v, VARIABLE* VARIABLE::*link) {
    while (*head && (*head)->position <= v->position)
        head = &((*head)->*link);
    return head;
}

void work_remove(VARIABLE** head, const VARIABLE* v, VARIABLE* VARIABLE::*link) {
    for (; *head; head = &((*head)->*link))
        if (*head == v) {
            *head = v->*link;
            return;
        }
}

}  // namespace

void VARIABLE::AddWork(uint32_t fresh) {
    frame_work |= fresh;
    // Until the variable is in its object's list (a copy never is) the marks
    // wait for AddVariable.
    if (!listed)
        return;
    if (fresh & WORK_EVALUATE) {
        VARIABLE** at = work_place(&object->evaluate_work, this, &VARIABLE::evaluate_next);
        evaluate_next = *at;
        *at = this;
    }
    if (fresh & WORK_OUTPUT) {
        VARIABLE** at = work_place(&object->output_work, this, &VARIABLE::output_next);
        output_next = *at;
        *at = this;
    }
}

void VARIABLE::DropWork() {
    // Searched for even when no longer in the object's list.
    if (object) {
        if (frame_work & WORK_EVALUATE)
            work_remove(&object->evaluate_work, this, &VARIABLE::evaluate_next);
        if (frame_work & WORK_OUTPUT)
            work_remove(&object->output_work, this, &VARIABLE::output_next);
    }
    frame_work = 0;
    evaluate_next = output_next = nullptr;
}

// From a code block to its owner's flags and, where the owner is a
// variable's symbol, to that variable's work marks, where the block is the
// symbol's own body (every expression, script and trigger): a watcher's
// flags and marks are asked for with its code's owner, a line or two away,
// so the misses overlap rather than follow one another (a block kept
// elsewhere, or a script's, makes them wasted hints, never wrong reads).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr ptrdiff_t kBodyToFlags = ptrdiff_t(offsetof(SYMBOL, flags)) - ptrdiff_t(offsetof(SYMBOL, body));
constexpr ptrdiff_t kBodyToWork =
    ptrdiff_t(offsetof(VARIABLE, frame_work)) - ptrdiff_t(offsetof(VARIABLE, symbol) + offsetof(SYMBOL, body));
#pragma GCC diagnostic pop

namespace {

// Flags one watcher (the owner of a code that reads a changed variable)
// and gives it the frame work the flag calls for.
inline void flag_watcher(const ScriptCode* code, uint32_t bit) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(code);
    __builtin_prefetch(reinterpret_cast<const void*>(at + kBodyToFlags));
    __builtin_prefetch(reinterpret_cast<const void*>(at + kBodyToWork));
    SYMBOL* owner = code->owner;
    if (!owner)
        return;
    owner->flags |= bit;
    if (!owner->user)
        return;
    if (owner->kind == KIND_VARIABLE) {
        reinterpret_cast<VARIABLE*>(owner->user)->MarkWork(bit == CHG_DIRTY ? WORK_EVALUATE : WORK_OUTPUT);
    } else if (owner->kind == KIND_SCRIPT) {
        SCRIPT* s = reinterpret_cast<SCRIPT*>(owner->user);
        if (owner == &s->trigger_symbol) {
            s->trigger_flagged = true;
            s->MarkWork();
        }
    }
}

// FlagWatchers, in line in the frame's own paths (a write, an evaluation)
// that flag the watchers of nearly every object.
[[gnu::always_inline]] inline void flag_watchers(const VARIABLE* v, uint32_t bit) {
    const SymbolRef* const last = v->symbol.references.last;
    for (SymbolRef* r = v->symbol.references.first; r; r = r->next) {
        const ScriptCode* code = r->code;
        if (!code)
            continue;
        flag_watcher(code, bit);
        // A code that reads the variable in several places has a reference
        // for each, one after another in the list, and each flags and marks
        // the same owner again. Where the last of the list is one of them,
        // its address says so and it is not read: a reference in a branch
        // (a script's "if") lies on a line that nothing else in the frame
        // reads, far from the rest.
        if (r->next == last && code->HoldsRef(last))
            break;
    }
}

uint32_t watcher_bit(const VARIABLE* v) { return v->IsParam() ? CHG_DIRTY : CHG_INPUT; }

// NoteChange, in line where a caller has just set the flags it tests: the
// tests fold away.
[[gnu::always_inline]] inline void note_change(VARIABLE* v, int state, uint32_t low, uint32_t high) {
    if (state == 1) {
        v->flags |= VARF_CHANGED;
        if (v->IsParam() && (v->symbol.flags & CHG_FROM_INPUT))
            v->symbol.flags = (v->symbol.flags & ~CHG_FROM_INPUT) | CHG_FORCE;
        v->stamp_low = low;
        v->stamp_high = high;
        v->MarkWork(v->PendingWork());
    }
    flag_watchers(v, watcher_bit(v));
}

}  // namespace

void VARIABLE::FlagWatchers() { flag_watchers(this, watcher_bit(this)); }

void VARIABLE::NoteChange(int state, uint32_t low, uint32_t high) { note_change(this, state, low, high); }

int VARIABLE::SetExpression(const char* text) {
    symbol.body.Clear();
    // The compiler only ever marks what it reads; an expression that no
    // longer reads the time must not stay volatile.
    symbol.flags &= ~uint32_t(SYMF_VOLATILE);
    expression.assign_cstr(text ? text : "");
    DeviceRuntime* rt = object ? object->runtime : nullptr;
    if (!expression.empty() && object) {
        DeviceRuntime* engine = rt ? rt : runtime_current();
        if (!engine)
            return 0;
        // The prototype's argument names serve the compilation.
        runtime_parse_prototype(engine, name.c_str());
        if (!engine->literal_codes.Compile(engine, &object->scope, &symbol.body, expression.c_str(), &symbol)) {
            if (rt)
                rt->TellVariable(this, HOOK_CHANGED);
            return 0;
        }
        compiled_epoch = engine->name_epoch;
        EvaluateFresh();
    }
    if (rt)
        rt->TellVariable(this, HOOK_CHANGED);
    return 1;
}

int VARIABLE::ReadExpression(const char* text) {
    DeviceRuntime* rt = object ? object->runtime : nullptr;
    if (!rt || !text || !*text || expression.compare_cstr(text) != 0 ||
        runtime_needs_compile(symbol.body, compiled_epoch, rt->name_epoch))
        return SetExpression(text);
    EvaluateFresh();
    rt->TellVariable(this, HOOK_CHANGED);
    return 1;
}

void VARIABLE::EvaluateFresh() {
    symbol.flags |= CHG_DIRTY;
    Evaluate();
    symbol.flags |= CHG_DIRTY;
    MarkWork(WORK_EVALUATE);
}

void VARIABLE::Evaluate() {
    bool changed = false;
    DeviceRuntime* rt = object ? object->runtime : nullptr;
    if (rt && symbol.body.state == SCS_COMPILED &&
        (symbol.flags & (CHG_DIRTY | CHG_REEVAL | uint32_t(SYMF_VOLATILE))) && !symbol.IsFunction()) {
        int n = 0;
        ScriptValue* r = rt->RunDue(&symbol.body, &n);
        if (n > symbol.capacity)
            n = symbol.capacity;
        if (n < 0)
            n = 0;
        if (!Hold(n))
            n = Capacity();
        changed = n != symbol.count;
        produced = n;
        if (storage && n > 0)
            b_written = true;
        if (storage) {
            if (!ValueStorage()) {
                float* a = FloatsA();
                float* b = FloatsB();
                for (int i = 0; i < n; i++) {
                    b[i] = r[i].AsFloat();
                    uint32_t x, y;
                    std::memcpy(&x, &b[i], 4);
                    std::memcpy(&y, &a[i], 4);
                    if (x != y)
                        changed = true;
                }
            } else {
                ScriptValue* a = ValuesA();
                ScriptValue* b = ValuesB();
                NoteWritten(n);
                for (int i = 0; i < n; i++) {
                    if (value_differs(r[i], a[i]))
                        changed = true;
                    b[i].Assign(r[i]);
                }
            }
        }
        if (changed)
            note_change(this, 1, 0, 0);
        if (symbol.body.IsConstant())
            symbol.flags &= ~CHG_DIRTY;
    }
    if (symbol.flags & CHG_ASSIGNED) {
        symbol.flags &= ~CHG_ASSIGNED;
        if (!changed)
            flag_watchers(this, watcher_bit(this));
    }
    if (changed && (symbol.flags & CHG_FROM_INPUT) && (symbol.flags & (CHG_DIRTY | uint32_t(SYMF_VOLATILE))))
        symbol.flags = (symbol.flags & ~CHG_FROM_INPUT) | CHG_FORCE;
    symbol.flags &= ~(CHG_REEVAL | CHG_DIRTY);
}

void VARIABLE::Publish() {
    if (!storage || !(flags & VARF_CHANGED))
        return;
    // The count (beside the flags the output reads) is asked first: the
    // code's state lies a line further, and where the count is what the
    // expression produced there is nothing to set.
    if (!IsParam() && produced >= 1 && produced != symbol.count && symbol.body.state == SCS_COMPILED)
        symbol.count = produced;
    bool to_a = !IsParam();
    // A non-PARAM's halves differ only where an evaluation wrote B: without
    // one its values need not be read again (what a script assigned is in
    // both halves already).
    if (to_a) {
        if (!b_written)
            return;
        b_written = false;
    }
    int n = Size();
    if (ValueStorage()) {
        NoteWritten(n);
        ScriptValue* dst = to_a ? ValuesA() : ValuesB();
        const ScriptValue* src = to_a ? ValuesB() : ValuesA();
        for (int i = 0; i < n; i++)
            dst[i].Assign(src[i]);
    } else {
        float* dst = to_a ? FloatsA() : FloatsB();
        const float* src = to_a ? FloatsB() : FloatsA();
        std::memcpy(dst, src, size_t(n) * sizeof(float));
    }
}

int VARIABLE::SetSize(int n) {
    if (n < 1)
        n = 1;
    if (n > symbol.capacity)
        n = symbol.capacity;
    if (!Hold(n))
        n = Capacity();
    if (n == symbol.count)
        return symbol.count;
    symbol.count = n;
    FlagWatchers();
    return n;
}

int VARIABLE::SetCapacity(int n, int mark) {
    if (n < 1)
        n = 1;
    if (n > 256)
        n = 256;
    if (n == symbol.capacity && storage)
        return symbol.capacity;
    int kind = symbol.storage;
    // Only the held slots can be other than int 0: those are kept.
    int old = symbol.held;
    int keep = old < n ? old : n;
    int held = variable_held_slots(n, kind);
    if (keep > held)
        held = variable_grown_slots(held, keep, n);
    void* fresh = variable_alloc_values(n, held, kind);
    if (!fresh)
        return 0;  // the old values stay, untouched
    if (storage) {
        if (kind == SYMS_VALUES) {
            variable_move_values(fresh, held, storage, old, keep);
        } else {
            float* src = static_cast<float*>(storage);
            float* dst = static_cast<float*>(fresh);
            std::memcpy(dst, src, size_t(keep) * sizeof(float));
            std::memcpy(dst + held, src + old, size_t(keep) * sizeof(float));
        }
        variable_free_values(storage, symbol.capacity, old, live_slots, kind);
    }
    if (live_slots > keep)
        live_slots = keep;
    storage = fresh;
    symbol.values = fresh;
    symbol.capacity = n;
    symbol.held = held;
    if (symbol.count > n)
        symbol.count = n;
    if (produced > n)
        produced = n;
    SetChanged(mark ? 1 : 2, 0, 0);
    if (object && object->runtime)
        object->runtime->TellVariable(this, HOOK_CHANGED);
    return n;
}

bool VARIABLE::OnSymbolGrow(SYMBOL* sym, int end) {
    if (!sym || sym->kind != KIND_VARIABLE || !sym->user)
        return false;
    VARIABLE* v = reinterpret_cast<VARIABLE*>(sym->user);
    if (end <= sym->held)
        return true;
    if (!v->storage || !v->ValueStorage() || end > sym->capacity)
        return false;
    // Doubling: a variable that grows a slot at a time moves a few times, and
    // one of a few values never holds many more.
    int to_held = variable_grown_slots(sym->held, end, sym->capacity);
    void* grown = variable_grow_values(v->storage, sym->held, to_held);
    if (!grown)
        return false;
    v->storage = grown;
    sym->values = grown;
    sym->held = to_held;
    return true;
}

void VARIABLE::OnSymbolWrite(SYMBOL* sym, int first, int count) {
    if (!sym || sym->kind != KIND_VARIABLE || !sym->user)
        return;
    VARIABLE* v = reinterpret_cast<VARIABLE*>(sym->user);
    if (!v->storage)
        return;
    // The commonest write of all, a frame script's element store into a
    // plain variable inside its size: nothing to cut, resize or clamp, the
    // written values copied to B and the change noted.
    if (!((sym->flags & SYMF_FIXED_SIZE) | (v->flags & VARF_PARAM)) && first >= 0 && count > 0 &&
        first + count <= sym->count) {
        v->NoteWritten(first + count);
        v->produced = sym->count;
        if (v->ValueStorage()) {
            const ScriptValue* a = v->ValuesA();
            ScriptValue* b = v->ValuesB();
            for (int i = first; i < first + count; i++)
                b[i].Assign(a[i]);
        } else {
            const float* a = v->FloatsA();
            float* b = v->FloatsB();
            for (int i = first; i < first + count; i++)
                b[i] = a[i];
        }
        v->symbol.flags |= v->symbol.body.IsConstant() ? uint32_t(CHG_ASSIGNED) : 0x1A0u;
        note_change(v, 1, 0, 0);
        return;
    }
    // The engine has written these slots already, whatever is kept below.
    v->NoteWritten((first < 0 ? 0 : first) + count);
    if (sym->flags & SYMF_FIXED_SIZE) {
        if (first < 0)
            first = 0;
        if (first + count > sym->count)
            count = sym->count - first;
        if (count <= 0)
            return;
    } else {
        if (first < 0) {
            if (count > sym->capacity)
                count = sym->capacity;
            v->SetSize(count);
            first = 0;
        } else {
            if (count > sym->capacity - first)
                count = sym->capacity - first;
            if (sym->count < first + count)
                v->SetSize(first + count);
        }
        v->produced = sym->count;
        if (count <= 0)
            return;
    }
    bool clamp = v->IsParam() && !(v->flags & VARF_UNBOUNDED);
    if (!v->ValueStorage()) {
        float* a = v->FloatsA();
        float* b = v->FloatsB();
        for (int i = first; i < first + count; i++) {
            if (clamp)
                a[i] = a[i] < 0.0f ? 0.0f : (a[i] > 1.0f ? 1.0f : a[i]);
            b[i] = a[i];
        }
    } else {
        ScriptValue* a = v->ValuesA();
        ScriptValue* b = v->ValuesB();
        for (int i = first; i < first + count; i++) {
            if (clamp && a[i].type == SV_FLOAT) {
                float f = a[i].Float();
                a[i].SetFloat(f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f));
            }
            b[i].Assign(a[i]);
        }
    }
    if (v->IsParam()) {
        if (v->object)
            v->object->object_flags |= OBJF_EXTERNAL;
        sym->flags |= 0xA0;
    } else {
        sym->flags |= CHG_ASSIGNED;
        if (!sym->body.IsConstant())
            sym->flags |= 0x1A0;
    }
    v->SetChanged(1, 0, 0);
}

void object_scope_path(OBJECT* object, const char* name, string& out) {
    out.clear();
    const SCOPE* chain[64];
    int n = 0;
    OBJECT* root = object && object->runtime ? object->runtime->RootObject() : nullptr;
    for (const SCOPE* s = object ? &object->scope : nullptr; s && n < 64; s = s->Parent()) {
        if (root && s == &root->scope)
            break;
        if (!s->Parent())
            break;  // the engine's root scope
        chain[n++] = s;
    }
    {
        // Every variable a control makes passes here: the pieces go through
        // a sink (one append of the string for the whole path, cut where its
        // capacity cuts the same appends made one by one).
        TextSink sink(out);
        for (int i = n - 1; i >= 0; i--) {
            sink.append_char('/');
            sink.append(*chain[i]);
        }
        if (name) {
            sink.append_char('/');
            sink.append_cstr(name);
        }
    }
    if (out.empty())
        out.append_char('/');
}

void VARIABLE::ResetOscAddress() {
    osc_address.unlink();
    // Written straight into the address: every variable a control makes
    // passes here. Its text ends where a cstring<256> would cut the path.
    object_scope_path(object, symbol.Name(), osc_address.text);
}
