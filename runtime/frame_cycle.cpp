// One frame of the surface: time values, OSC input, the device link, clocks,
// evaluation of every object, MIDI output of what changed, and the OSC
// bundles the frame filled.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"
#include "script/fast.h"

namespace {

template <class T>
bool element_triggers(int mode, T now, T before) {
    switch (mode) {
        case 1: return now != before;
        case 2: return now != 0 && before == 0;
        case 3: return now == 0 && before != 0;
        case 4: return (now == 0) != (before == 0);
        case 5: return now > before;
        case 6: return now < before;
        default: return false;
    }
}

template <class T>
bool change_test(const T* now, const T* before, int n, uint8_t* flags, int mode) {
    bool any = false;
    for (int i = 0; i < n; i++) {
        flags[i] = element_triggers(mode, now[i], before[i]) ? 1 : 0;
        any |= flags[i] != 0;
    }
    return any;
}

void check_script(DeviceRuntime* rt, SCRIPT* s) {
    if (s->trigger_type == TRIGGER_MIDI)
        midi_listener_refresh(rt, &s->midi);
    else if (s->midi.listeners)
        midi_listener_drop(&s->midi);
    s->CheckTrigger();
}

void output_variable(DeviceRuntime* rt, OBJECT* o, VARIABLE* v) {
    if (v->flags & VARF_CHANGED) {
        if (v->storage) {
            v->Publish();
            if ((o->object_flags & OBJF_OUTPUT) && (v->flags & VARF_OUTPUT)) {
                int t = v->midi.effective;
                if (t >= 0 && t < kRuntimeTargets)
                    rt->midi_targets[t].SendVariable(v, (v->symbol.flags & CHG_FORCE) != 0);
            }
            v->symbol.flags &= ~CHG_FORCE;
        }
        v->SetChanged(0, 0, 0);
    }
    if (v->symbol.flags & CHG_INPUT) {
        v->symbol.flags = (v->symbol.flags & ~CHG_INPUT) | CHG_DIRTY;
        v->MarkWork(WORK_EVALUATE);
    }
}

// The full walk: every variable and script of every object.
int frame_evaluate(OBJECT* o, intptr_t) {
    if (ObjectClass* c = o->Class())
        if (c->step)
            c->step(o);
    // Elements register their listeners when applied; the table is checked
    // against each mapping's message and target here as well, so a mapping
    // changed by any other path is heard from the next frame on.
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        v->Evaluate();
        midi_listener_refresh(rt, &v->midi);
    }
    for (SCRIPT* s = o->scripts.first; s;) {
        SCRIPT* next = s->next;
        check_script(rt, s);
        s = next;
    }
    return 1;
}

int frame_output(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        output_variable(rt, o, v);
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->Output();
    return 1;
}

// The work-list walk: the same objects in the same order, but inside each
// only the variables in its work lists and its scripts when marked. A mark
// made during the walk ahead of it is met in this frame and one behind it
// in the next, as the full walk meets the change bits, so both walks
// evaluate, publish and send the same things in the same order.

// Takes the first variable of a work list that comes after `passed` in the
// object's variable list (those before it wait for the next frame).
VARIABLE* take_work(VARIABLE** head, VARIABLE* VARIABLE::*link, int32_t passed) {
    while (*head && (*head)->position <= passed)
        head = &((*head)->*link);
    VARIABLE* v = *head;
    if (v) {
        *head = v->*link;
        v->*link = nullptr;
    }
    return v;
}

// A frame over a large project waits on memory: nearly every line it
// reads of an object is a miss, and each is found only through the one
// before it (object, script, code). So the walk asks for them ahead, in
// stages: the object's own lines a few objects ahead, the lines they point
// at (its first script, its work lists) once those have arrived, and what
// those point at (the script's code) one stage later. Hints only: nothing
// is read here that the walk would not read anyway, and every pointer
// followed was brought in by the stage before. The helpers are always put
// in line: one left out of line holds nothing but hints and reads, which
// the optimiser takes for a call without effect and drops.
#define KORVO_HINT [[gnu::always_inline]] inline
KORVO_HINT void prefetch_lines(const void* p, size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (size_t i = 0; i < bytes; i += 64)
        __builtin_prefetch(c + i);
}

// Every line of [p, p + bytes), wherever it falls.
KORVO_HINT void prefetch_span(const void* p, size_t bytes) {
    prefetch_lines(p, bytes);
    __builtin_prefetch(static_cast<const char*>(p) + bytes - 1);
}

// What a load or an assignment reads of a symbol lies from its reference
// list to its end; a run of its own code reads it from its code on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kSymbolNamed = sizeof(SYMBOL) - offsetof(SYMBOL, references);
constexpr size_t kSymbolRead = sizeof(SYMBOL) - offsetof(SYMBOL, body);
#pragma GCC diagnostic pop
static_assert(kSymbolRead <= 128, "what a frame reads of a symbol spans more than two lines");

// An object's fields each pass reads (side by side, from its custom MIDI
// items to its scripts; its class the walk keeps in
// DeviceRuntime::frame_classes): its work marks, the head of the pass's work
// list and the list the pass walks besides (its scripts, its custom MIDI
// items).
KORVO_HINT void prefetch_object_evaluation(const OBJECT* p) {
    __builtin_prefetch(&p->runtime);
    __builtin_prefetch(&p->evaluate_work);
    __builtin_prefetch(&p->scripts.first);
}

KORVO_HINT void prefetch_object_output(const OBJECT* p) {
    __builtin_prefetch(&p->runtime);
    __builtin_prefetch(&p->output_work);
    __builtin_prefetch(&p->custom_midi.first);
}

// The head of a variable (its fields after the symbol): its work marks and
// links, flags, storage pointer, object and the head of its MIDI part.
KORVO_HINT void prefetch_variable_head(const VARIABLE* v) {
    __builtin_prefetch(&v->frame_work);
    __builtin_prefetch(&v->object);
    __builtin_prefetch(&v->midi.listeners);
}

// The symbol of a variable: code, references, owner's words, values with the
// held slots and flags.
KORVO_HINT void prefetch_variable_symbol(const VARIABLE* v) { prefetch_span(&v->symbol.body, kSymbolRead); }

// The bytes of one of a symbol's slots.
KORVO_HINT size_t slot_bytes(const SYMBOL& s) { return s.storage == SYMS_VALUES ? sizeof(ScriptValue) : sizeof(float); }

// Where a symbol's B half begins in its values (after the held slots).
KORVO_HINT size_t b_half_offset(const SYMBOL& s) { return size_t(s.held) * slot_bytes(s); }

// The first lines of the A half, of the B half (found through the held
// slots), or both.
KORVO_HINT void prefetch_values(const VARIABLE* v, bool a, bool b) {
    const char* values = static_cast<const char*>(v->storage);
    if (!values)
        return;
    if (a) {
        __builtin_prefetch(values);
        __builtin_prefetch(values + 64);
    }
    if (b) {
        const size_t half = b_half_offset(v->symbol);
        __builtin_prefetch(values + half);
        __builtin_prefetch(values + half + 64);
    }
}

// The rest of what evaluating or assigning a variable reads: its symbol and
// the first values of its A half.
// Before the B half is asked for, the symbol's held slots (which say
// where it begins) have to arrive: a stage later.
KORVO_HINT void prefetch_variable_body(const VARIABLE* v) {
    prefetch_variable_symbol(v);
    prefetch_values(v, true, false);
}

// What the output reads beyond the head: the symbol's change bits and
// count, and its values only to publish them (where they can differ: a
// PARAM, or a B half an evaluation wrote) or to send them (A, after the
// publish). Not its code state, a line further: the publish reads it only
// when the count becomes what an evaluation produced, which an expression
// of a steady length does once.
KORVO_HINT bool output_publishes(const VARIABLE* v) { return v->IsParam() || v->b_written; }

KORVO_HINT void prefetch_output_body(const VARIABLE* v) {
    __builtin_prefetch(&v->symbol.flags);
    if (output_publishes(v) || (v->flags & VARF_OUTPUT)) {
        __builtin_prefetch(&v->symbol.held);
        prefetch_values(v, true, false);
    }
}

// A script of `p`: its list link only when another script follows (the
// walk does not read the last one's), its trigger test's fields and the
// body's symbol from its code on.
KORVO_HINT void prefetch_script(const OBJECT* p, const SCRIPT* s) {
    if (s != p->scripts.last)
        __builtin_prefetch(&s->next);
    __builtin_prefetch(&s->flag);
    prefetch_span(&s->script_symbol.body, kSymbolRead);
    __builtin_prefetch(&s->midi.listeners);
}

// The trigger symbol's flags, when the check will read them: a stage after
// prefetch_script, whose lines say so.
KORVO_HINT void prefetch_script_trigger(const SCRIPT* s) {
    if (s->trigger_flagged || s->trigger_type == TRIGGER_EXPRESSION)
        __builtin_prefetch(&s->trigger_symbol.flags);
}

// What an evaluation reads past the symbol: the first two lines of its code
// (all of most expressions), the engine's record of their pre-decoded form
// and the MIDI listeners' block its check compares with.
KORVO_HINT void prefetch_evaluation_code(const VARIABLE* v) {
    if (const intptr_t* code = v->symbol.body.code)
        prefetch_lines(code, 128);
    if (const FastCode* fast = v->symbol.body.fast)
        __builtin_prefetch(fast);
    if (v->midi.listeners)
        __builtin_prefetch(v->midi.listeners);
}

// The words of a code block a run reads: the first line, where it starts,
// and every line of the chunks of instructions that name symbols, which its
// fast form marks (its operations and constants live in that form). The
// form's record is read here: it is shared by every copy of the code and
// mostly in cache.
KORVO_HINT void prefetch_code_words(const ScriptCode& body) {
    const intptr_t* code = body.code;
    if (!code)
        return;
    __builtin_prefetch(code);
    if (const FastCode* fast = body.fast)
        for (uint32_t chunks = fast->ref_chunks; chunks; chunks &= chunks - 1)
            prefetch_span(code + __builtin_ctz(chunks) * kFastChunkWords, kFastChunkWords * sizeof(intptr_t));
}

// The pre-decoded form's operations, steps and first constants, which the
// engine runs (a form is cold where no code of its shape ran lately). Not
// when `warm` is that form: the object before ran it (code of one shape
// shares its form), so it is in cache, and asking again for every line of a
// long form costs more instructions than the hints save.
KORVO_HINT void prefetch_fast_ops(const ScriptCode& body, size_t most, const FastCode* warm = nullptr) {
    if (const FastCode* fast = body.fast; fast && fast != warm) {
        size_t ops = size_t(fast->count > 0 ? fast->count : 0) * sizeof(FastOp);
        if (fast->ops)
            prefetch_lines(fast->ops, ops < most ? ops : most);
        if (fast->steps)
            prefetch_lines(fast->steps, 128);
        if (fast->consts)
            __builtin_prefetch(fast->consts);
    }
}

// The variables a script or an expression loads and assigns, found
// through its code words once they have arrived: first the lines of each
// symbol from its reference list to its values, held slots and owner
// (kNamedSymbols), then, a stage later, the first values a load reads
// (kNamedLoads: an expression only loads), or those, the first values of
// the B half and the variable's head, which an assignment writes
// (kNamedWrites).
enum NamedStage { kNamedSymbols, kNamedLoads, kNamedWrites };

KORVO_HINT void prefetch_named_symbols(const ScriptCode& body, NamedStage stage) {
    const SymbolRefList* lists[kFastNamed];
    const int n = fast_named_lists(body.fast, body.code, lists);
    for (int k = 0; k < n; k++) {
        if (stage == kNamedSymbols) {
            prefetch_span(lists[k], kSymbolNamed);
            continue;
        }
        const SYMBOL* sym = lists[k]->symbol;
        if (!sym || sym->kind != KIND_VARIABLE || !sym->values)
            continue;
        // The whole first slot: a script value can straddle two lines.
        const char* first = static_cast<const char*>(sym->values);
        const size_t slot = slot_bytes(*sym);
        prefetch_span(first, slot);
        if (stage == kNamedLoads)
            continue;
        prefetch_span(first + b_half_offset(*sym), slot);
        if (sym->user)
            prefetch_variable_head(reinterpret_cast<const VARIABLE*>(sym->user));
    }
}

// The variables and scripts watching a variable, which its change flags
// (VARIABLE::FlagWatchers): each reference to it lies in a watcher's code,
// which points at its body, whose owner symbol takes the flag and whose
// variable the work mark. A watcher is often another object's variable, far
// from anything the walk asks for; the first two references are followed a
// stage at a time: the first reference (kWatchRefs), its code's record and
// the next reference (kWatchCodes), then the first watcher's symbol and
// head and the second one's code record (kWatchOwners).
enum WatchStage { kWatchRefs, kWatchCodes, kWatchOwners };

KORVO_HINT void prefetch_watchers(const VARIABLE* v, WatchStage stage) {
    const SymbolRef* r = v->symbol.references.first;
    if (!r)
        return;
    if (stage == kWatchRefs) {
        __builtin_prefetch(r);
        return;
    }
    const ScriptCode* code = r->code;
    const SymbolRef* next = r->next;
    if (stage == kWatchCodes) {
        if (code)
            __builtin_prefetch(&code->owner);
        if (next)
            __builtin_prefetch(next);
        return;
    }
    if (next && next->code)
        __builtin_prefetch(&next->code->owner);
    if (const SYMBOL* owner = code ? code->owner : nullptr) {
        __builtin_prefetch(&owner->flags);
        if (owner->kind == KIND_VARIABLE && owner->user)
            prefetch_variable_head(reinterpret_cast<const VARIABLE*>(owner->user));
    }
}

// Evaluation, in stages, each a step nearer: the object's own lines
// (kEvaluateAhead ahead); the head of the first variable waiting in its
// evaluation list and its first script; the first one's reference list,
// the next one's head and the script's code words (and its trigger's flags,
// when its check reads them); then the first one's first watcher
// reference, which its change follows (VARIABLE::FlagWatchers), and the
// operations and steps of the script code's pre-decoded form, which the
// engine runs. Only the variables with work are followed: the others are
// not read this frame.
constexpr size_t kEvaluateAhead = 4;
// From this many objects on, a frame's lines no longer stay in the caches
// from one frame to the next, and the walk asks for much more, a step
// earlier (prefetch_large_evaluation); below it, asking for more costs more
// than the few misses it would hide (bench/runtime_frame, 500 and 1,000
// against 10,000).
constexpr size_t kLargeFrame = 2048;

// The form of an object's first script (null: none).
KORVO_HINT const FastCode* script_form(const OBJECT* p) {
    const SCRIPT* s = p->scripts.first;
    return s ? s->script_symbol.body.fast : nullptr;
}

// The stage after an object's own lines: the head of the first variable
// waiting in its evaluation list and its first script's record.
KORVO_HINT void prefetch_evaluation_heads(const OBJECT* p) {
    if (const VARIABLE* v = p->evaluate_work)
        prefetch_variable_head(v);
    if (const SCRIPT* s = p->scripts.first)
        prefetch_script(p, s);
}

// A large frame's evaluation: the object (kEvaluateAhead + 1 ahead); the
// first waiting variable's head and symbol (found through the object alone)
// and the script's record; the first one's A half, code and first watcher's
// reference, the next one's head and the script's code words and trigger
// flags; the first
// one's B half, watchers' code, the lines of the symbols its expression
// names and its operations, the next one's symbol, the lines of the symbols
// the script names and all of its operations; then the values the first
// one's expression loads and its watchers' symbols, the next one's B half
// and code, and the values and heads of the script's variables.
// In line as every helper here: today only its call of fast_named_lists,
// out of line, keeps the optimiser from taking it for a call without effect;
// without that call it drops the whole look-ahead, and a frame of 10,000
// objects takes 1.3 to 2.3 times as long.
KORVO_HINT void prefetch_large_evaluation(OBJECT* const* order, size_t i, size_t n) {
    if (i + kEvaluateAhead + 1 < n)
        prefetch_object_evaluation(order[i + kEvaluateAhead + 1]);
    if (i + 4 < n) {
        const OBJECT* p = order[i + 4];
        prefetch_evaluation_heads(p);
        if (const VARIABLE* v = p->evaluate_work)
            prefetch_variable_symbol(v);
    }
    if (i + 3 < n) {
        const OBJECT* p = order[i + 3];
        if (const VARIABLE* v = p->evaluate_work) {
            prefetch_values(v, true, false);
            prefetch_evaluation_code(v);
            prefetch_watchers(v, kWatchRefs);
            if (const VARIABLE* w = v->evaluate_next)
                prefetch_variable_head(w);
        }
        if (const SCRIPT* s = p->scripts.first) {
            prefetch_code_words(s->script_symbol.body);
            prefetch_script_trigger(s);
        }
    }
    if (i + 2 < n) {
        const OBJECT* p = order[i + 2];
        if (const VARIABLE* v = p->evaluate_work) {
            prefetch_values(v, false, true);
            prefetch_watchers(v, kWatchCodes);
            prefetch_named_symbols(v->symbol.body, kNamedSymbols);
            prefetch_fast_ops(v->symbol.body, 128);
            if (const VARIABLE* w = v->evaluate_next)
                prefetch_variable_body(w);
        }
        if (const SCRIPT* s = p->scripts.first) {
            prefetch_named_symbols(s->script_symbol.body, kNamedSymbols);
            prefetch_fast_ops(s->script_symbol.body, 4096, script_form(order[i + 1]));
        }
    }
    if (i + 1 < n) {
        const OBJECT* p = order[i + 1];
        if (const VARIABLE* v = p->evaluate_work) {
            prefetch_watchers(v, kWatchOwners);
            prefetch_named_symbols(v->symbol.body, kNamedLoads);
            if (const VARIABLE* w = v->evaluate_next) {
                prefetch_values(w, false, true);
                prefetch_evaluation_code(w);
            }
        }
        if (const SCRIPT* s = p->scripts.first)
            prefetch_named_symbols(s->script_symbol.body, kNamedWrites);
    }
}

void prefetch_evaluation(OBJECT* const* order, size_t i, size_t n) {
    if (n >= kLargeFrame) {
        prefetch_large_evaluation(order, i, n);
        return;
    }
    if (i + kEvaluateAhead < n)
        prefetch_object_evaluation(order[i + kEvaluateAhead]);
    if (i + 3 < n)
        prefetch_evaluation_heads(order[i + 3]);
    if (i + 2 < n) {
        const OBJECT* p = order[i + 2];
        if (const VARIABLE* v = p->evaluate_work) {
            __builtin_prefetch(&v->symbol.references.first);
            if (const VARIABLE* w = v->evaluate_next)
                prefetch_variable_head(w);
        }
        if (const SCRIPT* s = p->scripts.first) {
            prefetch_code_words(s->script_symbol.body);
            prefetch_script_trigger(s);
        }
    }
    if (i + 1 < n) {
        const OBJECT* p = order[i + 1];
        if (const VARIABLE* v = p->evaluate_work)
            if (const SymbolRef* r = v->symbol.references.first)
                __builtin_prefetch(r);
        if (const SCRIPT* s = p->scripts.first)
            prefetch_fast_ops(s->script_symbol.body, 512, script_form(order[i]));
    }
}

// Output: the object's lines, then the head of its first waiting variable,
// then that one's body and the next one's head, then the first one's B half
// (when published) and the next one's body (the bodies only in a large
// frame, as in the evaluation).
constexpr size_t kOutputAhead = 4;

void prefetch_output(OBJECT* const* order, size_t i, size_t n) {
    const bool large = n >= kLargeFrame;
    // In a large frame the stages are two steps apart: an object's output is
    // short work, and one step of it does not cover a miss.
    const size_t step = large ? 2 : 1;
    if (i + kOutputAhead * step < n)
        prefetch_object_output(order[i + kOutputAhead * step]);
    if (i + 3 * step < n)
        if (const VARIABLE* v = order[i + 3 * step]->output_work)
            prefetch_variable_head(v);
    if (i + 2 * step < n)
        if (const VARIABLE* v = order[i + 2 * step]->output_work) {
            if (large)
                prefetch_output_body(v);
            if (const VARIABLE* w = v->output_next)
                prefetch_variable_head(w);
        }
    if (i + step < n && large)
        if (const VARIABLE* v = order[i + step]->output_work) {
            if (output_publishes(v))
                prefetch_values(v, false, true);
            if (const VARIABLE* w = v->output_next)
                prefetch_output_body(w);
        }
}

// `user` is the object's class when the walk knows it (0: look it up).
int work_evaluate(OBJECT* o, intptr_t user) {
    ObjectClass* c = user ? reinterpret_cast<ObjectClass*>(user) : o->Class();
    if (c && c->step)
        c->step(o);
    DeviceRuntime* rt = o->runtime;
    int32_t passed = INT32_MIN;
    while (VARIABLE* v = take_work(&o->evaluate_work, &VARIABLE::evaluate_next, passed)) {
        // The mark stays on while the variable is evaluated (what it marks
        // on itself meanwhile is judged by its bits afterwards).
        passed = v->position;
        v->Evaluate();
        midi_listener_refresh(rt, &v->midi);
        v->frame_work &= ~WORK_EVALUATE;
        // A volatile expression runs again next frame.
        v->MarkWork(v->PendingWork() & WORK_EVALUATE);
    }
    if (o->frame_work & WORK_SCRIPTS) {
        o->frame_work &= ~WORK_SCRIPTS;
        for (SCRIPT* s = o->scripts.first; s;) {
            // The last script's link is not read: it is null, and it lies
            // on a line of the record that nothing else here reads.
            SCRIPT* next = s == o->scripts.last ? nullptr : s->next;
            check_script(rt, s);
            if (s->FrameWork())
                o->frame_work |= WORK_SCRIPTS;
            s = next;
        }
    }
    return 1;
}

int work_output(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    int32_t passed = INT32_MIN;
    while (VARIABLE* v = take_work(&o->output_work, &VARIABLE::output_next, passed)) {
        passed = v->position;
        output_variable(rt, o, v);
        v->frame_work &= ~WORK_OUTPUT;
        v->MarkWork(v->PendingWork() & WORK_OUTPUT);
    }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->Output();
    return 1;
}

int collect_object(OBJECT* o, intptr_t user) {
    reinterpret_cast<std::vector<OBJECT*>*>(user)->push_back(o);
    return 1;
}

using Prefetcher = void (*)(OBJECT* const* order, size_t i, size_t n);

// for_each_window (root, visit) over the objects as frame_order holds them.
// Should the tree move during the walk (no step or script moves it today),
// the rest of the walk is for_each_window's over the tree as it then
// stands, leaving out the objects already visited. The pass's visitor and
// hints are the walk's own (template arguments), so that they are put in
// line in its loop rather than called for every object.
template <ObjectVisitor visit, Prefetcher prefetch>
void walk_objects(DeviceRuntime* rt) {
    OBJECT* root = rt->hooks.root_object;
    if (!root)
        return;
    if (rt->frame_order_walks > 0) {
        // A walk inside a walk (a frame run from inside one) keeps its hands
        // off the order the outer walk is reading.
        for_each_window(root, visit, 0);
        return;
    }
    if (rt->frame_order_root != root || rt->frame_order_epoch != rt->object_tree_epoch) {
        rt->frame_order.clear();
        for_each_window(root, collect_object, reinterpret_cast<intptr_t>(&rt->frame_order));
        rt->frame_classes.clear();
        for (OBJECT* o : rt->frame_order)
            rt->frame_classes.push_back(o->Class());
        rt->frame_order_root = root;
        rt->frame_order_epoch = rt->object_tree_epoch;
    }
    const uint32_t epoch = rt->object_tree_epoch;
    OBJECT* const* order = rt->frame_order.data();
    ObjectClass* const* classes = rt->frame_classes.data();
    const size_t n = rt->frame_order.size();
    struct Walking {
        DeviceRuntime* rt;
        explicit Walking(DeviceRuntime* r) : rt(r) { rt->frame_order_walks++; }
        ~Walking() { rt->frame_order_walks--; }
    } walking(rt);
    for (size_t i = 0; i < n; i++) {
        if (rt->object_tree_epoch != epoch) {
            std::vector<OBJECT*> done(order, order + i);
            std::sort(done.begin(), done.end());
            for_each_window(
                rt->hooks.root_object,
                [](OBJECT* o, intptr_t user) {
                    const std::vector<OBJECT*>* d = reinterpret_cast<const std::vector<OBJECT*>*>(user);
                    if (!std::binary_search(d->begin(), d->end(), o))
                        visit(o, 0);
                    return 1;
                },
                reinterpret_cast<intptr_t>(&done));
            return;
        }
        prefetch(order, i, n);
        visit(order[i], reinterpret_cast<intptr_t>(classes[i]));
    }
}

}  // namespace

bool change_test_u8(const uint8_t* now, const uint8_t* before, int n, uint8_t* flags, int mode) {
    return change_test(now, before, n, flags, mode);
}

bool change_test_u16(const uint16_t* now, const uint16_t* before, int n, uint8_t* flags, int mode) {
    return change_test(now, before, n, flags, mode);
}

bool change_test_value(const ScriptValue* now, const ScriptValue* before, int n, uint8_t* flags, int mode) {
    bool any = false;
    for (int i = 0; i < n; i++) {
        flags[i] = script_trigger_fires(mode, before[i], now[i]) ? 1 : 0;
        any |= flags[i] != 0;
    }
    return any;
}

int runtime_frame_evaluate(OBJECT* object, intptr_t user) { return frame_evaluate(object, user); }
int runtime_frame_output(OBJECT* object, intptr_t user) { return frame_output(object, user); }

void DeviceRuntime::Tick() {
    if (!started)
        return;
    if (!link.tcp) {
        float now = time_seconds();
        frame_value.SetFloat(now - time_value.AsFloat());
        time_value.SetFloat(now);
    }
    battery.SetFloat(1.0f);
    // MIDI that other programs wrote into "Korvo In %d" since the last frame.
    ServeMidiInbox();

    if (link.udp) {
        uint8_t packet[kOscPacketMax];
        for (;;) {
            uint32_t from = 0;
            int port = 0;
            int n = os_socket_receive_from(link.udp, &from, &port, packet, sizeof packet);
            if (n <= 0)
                break;
            ReadPacket(packet, n);
        }
    }

    ServeUpload();
    PushLink();

    for (int i = 0; i < kRuntimeTargets; i++) {
        Clock& c = clocks[i];
        if (c.running)
            c.beats = c.GetBeatsNow();
        midi_clocks[i].SetInt(c.GetTicks());
    }
    // Answers of the targets' look-ups that finished since the last frame
    // (the workers woke the loop), then the names still without an address
    // asked again.
    os_async_query_serve();
    for (OscTarget& t : osc_targets)
        if (!t.ip && !t.hostname.empty() && !t.lookup)
            t.Lookup(false);

    if (frame_full_walk) {
        for_each_window(hooks.root_object, frame_evaluate, 0);
        for_each_window(hooks.root_object, frame_output, 0);
    } else {
        walk_objects<work_evaluate, prefetch_evaluation>(this);
        walk_objects<work_output, prefetch_output>(this);
    }

    for (OscTarget& t : osc_targets)
        t.Flush();
    synchro_mode &= ~1;
}
