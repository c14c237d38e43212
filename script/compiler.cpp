// The compiler: one recursive-descent pass with backtracking over the token
// list, folding constant sub-expressions by running the machine's own
// handlers on compile-time values.
//
// Compile-time constants live on the engine's value stack in a frame of
// their own (above whatever a run left there); an operand is either such a
// constant or the index of a range the machine will have pushed at run time.

#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "script/engine.h"
#include "script/fast.h"
#include "script/kept_code.h"

// A declared name with the index, counted from the start of the machine's frame, of the range that
// holds its value. With two arguments, those are ranges 0 and 1 and the first range pushed by the
// code is 2.
struct LocalEntry {
    cstring<68> name;
    int32_t range = 0;
};

// Open levels form a stack through outer, innermost first, and the same link chains spent levels
// on the engine's spare list. Entries stand in order of declaration, so their ranges rise.
struct LocalNameLevel {
    LocalNameLevel* outer = nullptr;
    int32_t count = 0;
    LocalEntry entries[kScriptLocalsPerLevel];
};

// A break or continue whose target is not known yet. AddPatch allocates it at the head of the
// innermost loop's list, and ClosePatches or DropPatches must free it.
struct LoopPatch {
    LoopPatch* next;
    int32_t kind;  // 0 exit, 1 continue
    int32_t word;  // the displacement word to patch
};

// Lives on the native stack of While, Do or For and is linked to the enclosing loop while LoopBody
// compiles the body.
struct LoopRecord {
    LoopRecord* outer = nullptr;
    LoopPatch* patches = nullptr;
    int32_t marks = 0;  // marks opened by "if" branches inside the loop
};

namespace {

// Code is written here and copied into a block of its own size at the end of Run. There is one
// buffer for all compilers while the cursor belongs to the engine, so two compilations must not
// overlap.
intptr_t script_code_buffer[kScriptCodeWords];

// The two kinds of index count in different frames. A constant's index must not be put into an
// instruction; Materialize first turns it into a run-time range.
struct Opnd {
    bool is_const = false;
    int32_t index = -1;  // constant: const-frame range; otherwise run-time range
};

// What a failed attempt has to put back. These are positions and counts only: code, constants and
// names past them are abandoned by moving the counters back, not by copying anything.
struct Saved {
    ScriptToken* token;
    int32_t cursor;
    int32_t ranges;
    int32_t const_ranges;
    int32_t const_top;
    LocalNameLevel* level;
    int32_t level_count;
    int32_t release_from;
    int32_t release_base;
};

// Null is accepted, so looking at the token after the last one just answers false.
bool is_punct(const ScriptToken* t, int index) { return t && t->kind == T_PONCTUATION && t->value == index; }
bool is_keyword(const ScriptToken* t, int index) { return t && t->kind == T_KEYWORD && t->value == index; }

// These tables are indexed by the token's value, so their order has to follow the values the
// tokenizer assigns: a T_ADD token with value 1 picks SOP_SUB.
const int kEqualityCodes[] = {SOP_EQ, SOP_NE};
const int kRelativeCodes[] = {SOP_LE, SOP_GE, SOP_LT, SOP_GT};
const int kShiftCodes[] = {SOP_SHL, SOP_SHR};
const int kAddCodes[] = {SOP_ADD, SOP_SUB};
const int kMulCodes[] = {SOP_MUL, SOP_DIV, SOP_MOD, SOP_POW};
const int kOrCodes[] = {SOP_LOR};
const int kAndCodes[] = {SOP_LAND};
const int kBorCodes[] = {SOP_BOR};
const int kXorCodes[] = {SOP_XOR};
const int kBandCodes[] = {SOP_BAND};

// One level of precedence: the token kind it handles and the operation for each token value.
// Binary takes the operands of a level from the next one in kLevels.
struct BinaryLevel {
    int32_t kind;
    const int* codes;
    int count;
};

// Loosest first.
const BinaryLevel kLevels[] = {
    {T_OR, kOrCodes, 1},
    {T_AND, kAndCodes, 1},
    {T_BOR, kBorCodes, 1},
    {T_XOR, kXorCodes, 1},
    {T_BAND, kBandCodes, 1},
    {T_EQUALITY, kEqualityCodes, 2},
    {T_RELATIVE, kRelativeCodes, 4},
    {T_SHIFT, kShiftCodes, 2},
    {T_ADD, kAddCodes, 2},
    {T_MUL, kMulCodes, 4},
};
constexpr int kLevelCount = int(sizeof kLevels / sizeof kLevels[0]);

}  // namespace

// Parsing and emission are a single step, so the methods write code while they read tokens and
// undo it when a reading does not fit. The cursors and counters live on the engine; an object of
// this type holds the rest and serves one compilation. A method that returns false either restores
// the state itself or leaves that to a caller holding a Saved.
struct ScriptCompiler {
    ScriptEngine& e;
    bool overflow = false;  // the code buffer or a stack ran out: the compilation fails
    int depth = 0;          // nesting of expressions, bounded to keep the native stack small
    int32_t saved_base = 0, saved_count = 0, saved_top = 0;
    int32_t last_ins = -1;  // word of the last instruction written
    // The first range a vm_release may take back: ranges below it are named
    // again later (locals, arguments) or belong to an enclosing mark.
    int32_t release_from = 0;
    int32_t release_base = kReleaseAtFrame;  // where the values from there begin
    // By range index: the word of the vm_store_local that pushed the range
    // (its result is the local itself), or -1.
    std::vector<int32_t> store_at;
    // Where the names looked up go, when the compilation is to be kept.
    KeptCode* keep = nullptr;

    explicit ScriptCompiler(ScriptEngine& engine) : e(engine) {}

    // --- state -------------------------------------------------------------

    Saved Save() const {
        return {e.token,
                e.code_cursor,
                e.compile_ranges,
                e.range_count,
                e.value_top,
                e.locals,
                e.locals ? e.locals->count : 0,
                release_from,
                release_base};
    }
    // Drops the code, ranges, constants and names added since s was taken. The error text, the
    // overflow flag, the owner's flags and the names noted for keeping are not undone, so they
    // outlast a discarded attempt.
    void Restore(const Saved& s) {
        e.token = s.token;
        e.code_cursor = s.cursor;
        e.compile_ranges = s.ranges;
        e.range_count = s.const_ranges;
        e.value_top = s.const_top;
        // The count belongs to the level that was current at Save, so it is put back only when
        // that level is current again.
        if (e.locals == s.level && e.locals)
            e.locals->count = s.level_count;
        release_from = s.release_from;
        release_base = s.release_base;
    }
    void Advance() {
        if (e.token)
            e.token = e.token->next;
    }

    // --- messages ----------------------------------------------------------

    void Error(const char* fmt, const char* arg = nullptr) {
        if (arg)
            e.error_text.format(fmt, arg);
        else
            e.error_text.assign_cstr(fmt);
    }
    // True when the current token has this kind (and index, when >= 0);
    // otherwise writes the expected-token message.
    bool Expect(int kind, int index = -1) {
        const ScriptToken* t = e.token;
        if (t && t->kind == kind && (index < 0 || t->value == index))
            return true;
        if (!t)
            e.error_text.format("Expected token of type : %s", script_token_kind_name(kind));
        else if (t->kind != kind)
            e.error_text.format("Expected token of type : %s\tFound : %s", script_token_kind_name(kind),
                                script_token_kind_name(t->kind));
        else
            e.error_text.format("Expected token of id : %d", index);
        return false;
    }
    bool Accept(int kind, int index) {
        if (!Expect(kind, index))
            return false;
        Advance();
        return true;
    }
    // Fills in a message only where a deeper parse left none, which is why callers clear
    // error_text before the part it describes.
    void Generic(const char* message) {
        if (e.error_text.length == 0)
            e.error_text.assign_cstr(message);
    }

    // --- emission ----------------------------------------------------------

    // Writes one instruction; the operand words are filled by the caller
    // through the returned pointer. Null when the buffer is full.
    intptr_t* Emit(ScriptHandler h, int n) {
        // After an overflow nothing more is written, and callers pass the null on as a failure. An
        // instruction with 4 operands needs 7 free words: 2 for the header, 4 for the operands and
        // 1 for the final 0.
        if (overflow)
            return nullptr;
        // Room for the instruction and the final 0 word.
        if (n < 0 || e.code_cursor + 2 + n + 1 > kScriptCodeWords) {
            overflow = true;
            Error("Script is too long");
            return nullptr;
        }
        intptr_t* w = script_code_buffer + e.code_cursor;
        last_ins = e.code_cursor;
        w[0] = reinterpret_cast<intptr_t>(h);
        w[1] = n;
        for (int i = 0; i < n; i++)
            w[2 + i] = 0;
        e.code_cursor += 2 + n;
        return w + 2;
    }
    // The run-time index of the range the instruction just written pushes.
    int32_t NewRange() {
        // compile_ranges mirrors the number of ranges in the machine's frame, so each pushing
        // instruction must call this exactly once. A number can be used again after a Restore, a
        // release or the end of a branch, so an old store_at entry is cleared.
        const int32_t r = e.compile_ranges++;
        if (size_t(r) < store_at.size())
            store_at[size_t(r)] = -1;
        return r;
    }
    ScriptHandler HandlerAt(int32_t word) const { return reinterpret_cast<ScriptHandler>(script_code_buffer[word]); }
    void SetHandler(int32_t word, ScriptHandler h) { script_code_buffer[word] = reinterpret_cast<intptr_t>(h); }
    // Range r is about to be read where the frame may end (its result): a
    // store there becomes an assignment again, so the result is the value
    // the local had at that point.
    void KeepValueOf(int32_t r) {
        // r is -1 when nothing has been pushed yet, and a range that no vm_store_local produced
        // has no entry; neither needs a change.
        if (r < 0 || size_t(r) >= store_at.size() || store_at[size_t(r)] < 0)
            return;
        SetHandler(store_at[size_t(r)], vm_assign_local);
        store_at[size_t(r)] = -1;
    }
    // An instruction that pushes one range: its run-time index, or -1.
    int32_t EmitValue(ScriptHandler h, const intptr_t* ops, int n) {
        // ops is read n times only, so null is fine with n = 0, as for an empty load or a
        // declaration.
        intptr_t* w = Emit(h, n);
        if (!w)
            return -1;
        for (int i = 0; i < n; i++)
            w[i] = ops[i];
        return NewRange();
    }
    // Loads one float, kept in the operand word as its bit pattern.
    int32_t EmitFloats(float f) {
        intptr_t op = intptr_t(script_float_to_bits(f));
        return EmitValue(vm_push_floats, &op, 1);
    }
    bool EmitPlain(ScriptHandler h) { return Emit(h, 0) != nullptr; }
    // A symbol reference operand block (the symbol in its first word).
    void PutSymbol(intptr_t* w, SYMBOL* sym) {
        // Until LinkSymbolRefs runs, the first word is a bare symbol pointer and the other three
        // are 0. It then builds the SymbolRef over these same words.
        w[0] = reinterpret_cast<intptr_t>(sym);
        w[1] = w[2] = w[3] = 0;
    }

    // --- constants ---------------------------------------------------------

    bool Faulted() {
        // Folding runs real handlers, which report trouble through e.faulted. The flag is cleared
        // here and turned into overflow, so the whole compilation ends instead of trying another
        // reading.
        if (e.faulted) {
            e.faulted = false;
            overflow = true;
            Error("Script is too complex");
            return true;
        }
        return false;
    }
    // For SV_INT the first argument is the integer itself; for any other type it is the bit
    // pattern of a float. The index handed out counts from range_base, as the handlers expect.
    bool NewConst(int32_t bits_or_int, int type, Opnd* out) {
        ScriptValue* v = e.PushNew(1);
        if (!v || Faulted())
            return false;
        if (type == SV_INT)
            v->SetInt(bits_or_int);
        else
            v->SetFloat(script_bits_to_float(uint32_t(bits_or_int)));
        out->is_const = true;
        out->index = e.range_count - 1;
        return true;
    }
    // Runs a handler on constant operands; the result is the range it pushed.
    bool Fold(ScriptHandler h, intptr_t* ops, int n, Opnd* out) {
        // Constants are addressed as ranges are in a run, so the operands are plain range indexes.
        // Folding 2 + 3 in an empty frame reads ranges 0 and 1 and leaves the result in range 2;
        // the operands stay below it until the statement ends or a Restore drops them.
        int32_t before = e.range_count;
        h(&e, ops, n);
        if (Faulted())
            return false;
        // out names the last range, so a handler that pushed none or several would make it refer
        // to the wrong value.
        if (e.range_count != before + 1) {
            Error("Script is too complex");
            overflow = true;
            return false;
        }
        out->is_const = true;
        out->index = e.range_count - 1;
        return true;
    }
    // A constant becomes a constant load just before it is needed.
    int32_t Materialize(const Opnd& o) {
        // A value that is already pushed keeps its index. A constant gets a new load at every
        // call, so an operand should be materialized once and the returned index used from then
        // on.
        if (!o.is_const)
            return o.index;
        ValueRange r = e.ranges[e.range_base + o.index];
        int k = r.Count();
        // An empty constant still has to take a range number, so it becomes a load of no floats.
        if (k <= 0)
            return EmitValue(vm_push_floats, nullptr, 0);
        intptr_t* w = Emit(vm_load_constant, k * kValueWords);
        if (!w)
            return -1;
        for (int i = 0; i < k; i++) {
            const ScriptValue& src = e.values[r.first + i];
            // The value is built inside the code words themselves, kValueWords for each, so a
            // constant of 3 values takes 3 * kValueWords operand words.
            ScriptValue* dst = new (w + i * kValueWords) ScriptValue();
            dst->type = src.type;
            dst->data = src.data;
        }
        return NewRange();
    }
    // True when every value of a constant is a plain number (texts and custom
    // values cannot live inside code).
    bool PlainConst(const Opnd& o) {
        // o must be a constant, since its index is looked up in the constant frame.
        ValueRange r = e.ranges[e.range_base + o.index];
        for (int i = 0; i < r.Count(); i++)
            if (e.values[r.first + i].type > SV_FLOAT)
                return false;
        return true;
    }

    // --- names -------------------------------------------------------------

    bool FindLocal(const string& name, int32_t* range) {
        // The innermost level comes first, so a declaration in a block hides an outer one of the
        // same name.
        for (LocalNameLevel* l = e.locals; l; l = l->outer)
            for (int i = 0; i < l->count; i++)
                if (l->entries[i].name.compare(name) == 0) {
                    *range = l->entries[i].range;
                    return true;
                }
        return false;
    }
    // The compile scope is asked first and the root is the fallback. Failed lookups are noted as
    // well, because a name that finds a symbol later must stop the kept code from being used.
    SYMBOL* FindName(const ScriptToken* t) {
        SYMBOL* s = e.compile_scope ? e.compile_scope->FindSymbol(t->text.c_str()) : nullptr;
        if (!s)
            s = e.root.FindSymbol(t->text.c_str());
        if (keep)
            NoteName(t, s);
        return s;
    }
    // The answer a name gave, once per name.
    void NoteName(const ScriptToken* t, const SYMBOL* s) {
        const char* name = t->text.c_str();
        const int32_t length = t->text.length;
        // Names are compared as slices of the kept text, which is why an entry holds an offset and
        // a length rather than a string.
        for (int i = 0; i < keep->name_count; i++) {
            const KeptCode::Name& n = keep->names[i];
            if (n.length == length && std::memcmp(keep->text.data() + n.offset, name, size_t(length)) == 0)
                return;
        }
        // The owner's own flags change as it compiles: a text that names
        // its owner is compiled every time.
        if (keep->name_count >= KeptCode::kMaxNames || (s && s == e.compile_owner) ||
            size_t(t->offset) + size_t(length) > keep->text.size() ||
            std::memcmp(keep->text.data() + t->offset, name, size_t(length)) != 0) {
            // This gives up only the record: FinishKeep refuses it, while the compilation itself
            // goes on.
            keep->overflow = true;
            return;
        }
        KeptCode::Name& n = keep->names[keep->name_count++];
        n.offset = t->offset;
        n.length = length;
        n.symbol = s;
        n.found = s != nullptr;
        // first is the lowest index of a name with the same symbol, or the entry's own index. If
        // names 0 and 2 gave the same symbol, entry 2 gets first = 0. FinishKeep also takes the
        // lowest match, so the words and this field agree.
        n.first = keep->name_count - 1;
        for (int i = 0; s && i < keep->name_count - 1; i++)
            if (keep->names[i].symbol == s) {
                n.first = i;
                break;
            }
        n.flags = s ? s->flags & kKeptFlags : 0;
        n.arg_count = s ? s->arg_count : 0;
        n.handler = s ? s->handler : nullptr;
    }
    // The record needs the mark as well as the owner, because CopyKept sets it on another owner
    // without parsing anything.
    void MarkVolatile() {
        if (keep)
            keep->marks_volatile = true;
        if (e.compile_owner)
            e.compile_owner->flags |= SYMF_VOLATILE;
    }
    bool PushLevel() {
        // A level is large (its names live inside it); every compilation
        // opens one, so spent levels are kept for the next.
        LocalNameLevel* l = e.spare_locals;
        if (l) {
            e.spare_locals = l->outer;
            // Old entries can stay in place, since every search stops at count.
            l->count = 0;
        } else {
            l = new (std::nothrow) LocalNameLevel();
        }
        if (!l) {
            Error("Out of memory");
            overflow = true;
            return false;
        }
        l->outer = e.locals;
        e.locals = l;
        return true;
    }
    // The level goes to the spare list instead of being freed; FreeLocalNames deletes the levels
    // of both lists.
    void PopLevel() {
        LocalNameLevel* l = e.locals;
        if (l) {
            e.locals = l->outer;
            l->outer = e.spare_locals;
            e.spare_locals = l;
        }
    }
    // Only the current level is searched, so an inner block may declare an outer name again. A
    // level must be open, which Compile sees to before anything is parsed.
    bool AddLocal(const string& name, int32_t range) {
        LocalNameLevel* l = e.locals;
        for (int i = 0; i < l->count; i++)
            if (l->entries[i].name.compare(name) == 0) {
                Error("Local variable '%s' already declared", name.c_str());
                return false;
            }
        if (l->count >= kScriptLocalsPerLevel) {
            Error("Too many local variables");
            return false;
        }
        l->entries[l->count].name.assign(name);
        l->entries[l->count].range = range;
        l->count++;
        return true;
    }
    // Names declared inside a branch or loop body that had no block of its
    // own go out of scope with the ranges the machine drops there.
    void ForgetLocalsFrom(int32_t range) {
        // Ranges rise within a level, so cutting from the end is enough: with entries at ranges 2,
        // 5 and 7, a call with 5 leaves only the first.
        LocalNameLevel* l = e.locals;
        while (l && l->count > 0 && l->entries[l->count - 1].range >= range)
            l->count--;
    }

    // --- lvalues and assignment -------------------------------------------

    struct Lvalue {
        // When local is set, range names the target; otherwise symbol does. index has a meaning
        // only when indexed is set.
        bool local = false;
        int32_t range = -1;
        SYMBOL* symbol = nullptr;
        bool indexed = false;
        Opnd index;
    };

    // Reads a name with at most one index. On failure the token and any code of the index stay
    // where they got to, so a caller has to Save before and Restore after.
    bool ParseLvalue(Lvalue* lv) {
        if (!Expect(T_IDENTIFIER))
            return false;
        const ScriptToken* t = e.token;
        int32_t r;
        if (FindLocal(t->text, &r)) {
            lv->local = true;
            lv->range = r;
        } else {
            SYMBOL* s = FindName(t);
            if (!s) {
                Error("Unknown symbol '%s'", t->text.c_str());
                return false;
            }
            // Functions and read-only symbols are refused here, so an assignment to one never
            // reaches the emission step.
            if (s->flags & (SYMF_FUNCTION | SYMF_READONLY)) {
                Error("'%s' cannot be assigned", t->text.c_str());
                return false;
            }
            lv->symbol = s;
        }
        Advance();
        if (is_punct(e.token, P_LBRACKET)) {
            Advance();
            // The index of a target is a single conditional expression, while Index accepts a
            // whole list when a value is read.
            if (!Conditional(&lv->index))
                return false;
            if (!Accept(T_PONCTUATION, P_RBRACKET))
                return false;
            lv->indexed = true;
        }
        return true;
    }

    // Emits the assignment of a value to an lvalue; the value's code (and the
    // index's) is already out.
    bool EmitAssign(const Lvalue& lv, int32_t value, int op, Opnd* out) {
        // A failed load arrives here as -1, so callers can pass the result of Materialize or
        // EmitFloats straight in.
        if (value < 0)
            return false;
        // An assignment without an index carries a load of -1.0 in that operand, so the
        // instruction has the same layout either way.
        int32_t idx = lv.indexed ? Materialize(lv.index) : EmitFloats(-1.0f);
        if (idx < 0)
            return false;
        int32_t r;
        if (lv.local) {
            intptr_t ops[4] = {lv.range, idx, value, op};
            r = EmitValue(vm_assign_local, ops, 4);
        } else {
            intptr_t* w = Emit(vm_assign_symbol, kSymbolRefWords + 3);
            if (!w)
                return false;
            PutSymbol(w, lv.symbol);
            // The symbol reference takes the first four operand words, so index, value and
            // operator follow at 4, 5 and 6. For a local they are at 1, 2 and 3, behind its range.
            w[4] = idx;
            w[5] = value;
            w[6] = op;
            r = NewRange();
        }
        if (r < 0)
            return false;
        out->is_const = false;
        out->index = r;
        return true;
    }

    // --- expressions -------------------------------------------------------

    struct DepthGuard {
        ScriptCompiler& c;
        bool ok;
        // The depth goes up even when the limit is passed, because the destructor always takes it
        // down again. Assignment and Unary each hold a guard, so every pair of parentheses costs
        // two of the 200 levels. An earlier overflow keeps its message.
        explicit DepthGuard(ScriptCompiler& cc) : c(cc), ok(++cc.depth <= kMaxDepth) {
            if (!ok && !c.overflow) {
                c.overflow = true;
                c.Error("Script is too complex");
            }
        }
        ~DepthGuard() { c.depth--; }
    };
    static constexpr int kMaxDepth = 200;

    // Tries a target, an assignment operator and a value first, then starts again as a plain
    // conditional expression. For a[i] + 2 the first attempt already emits code for i before it
    // finds no operator, and Restore discards it. The value is a Conditional, so an assignment
    // inside another needs parentheses, as in a = (b = 1).
    bool Assignment(Opnd* out) {
        DepthGuard guard(*this);
        if (!guard.ok)
            return false;
        Saved s = Save();
        Lvalue lv;
        if (ParseLvalue(&lv) && e.token && e.token->kind == T_ASSIGNMENT) {
            int op = e.token->value;
            Advance();
            Opnd v;
            if (Conditional(&v) && EmitAssign(lv, Materialize(v), op, out))
                return true;
        }
        // Running out of room is not a mismatch, so a second reading would be pointless.
        if (overflow)
            return false;
        Restore(s);
        return Conditional(out);
    }

    // No jump is emitted around the arms, so the code of both runs before vm_select gets the
    // condition and the two values. The last arm is again a Conditional, so c ? a : d ? e : f
    // groups as c ? a : (d ? e : f).
    bool Conditional(Opnd* out) {
        Saved s = Save();
        Opnd c;
        if (!Binary(0, &c))
            return Fail(s);
        if (!is_punct(e.token, P_QUESTION)) {
            *out = c;
            return true;
        }
        Advance();
        Opnd a, b;
        if (!Assignment(&a) || !Accept(T_PONCTUATION, P_COLON) || !Conditional(&b))
            return Fail(s);
        if (c.is_const && a.is_const && b.is_const) {
            intptr_t ops[3] = {c.index, a.index, b.index};
            return Fold(vm_select, ops, 3, out) || Fail(s);
        }
        // Braced initialisers are evaluated from left to right, so loads come out in operand
        // order. With the condition in range 4 and the constant arms 1 and 2, the loads become
        // ranges 5 and 6 and the result range 7.
        intptr_t ops[3] = {Materialize(c), Materialize(a), Materialize(b)};
        if (ops[0] < 0 || ops[1] < 0 || ops[2] < 0)
            return Fail(s);
        out->is_const = false;
        out->index = EmitValue(vm_select, ops, 3);
        return out->index >= 0 || Fail(s);
    }

    // Lets a parse method undo its work and report failure in one return expression.
    bool Fail(const Saved& s) {
        Restore(s);
        return false;
    }

    // Two constants are folded with no code. Otherwise a constant side is loaded first: for x + 1
    // with x in range 3 the load becomes range 4 and the sum range 5. Binary passes the same
    // object as l and out, so the operands are read before out is written.
    bool Combine(int code, const Opnd& l, const Opnd& r, Opnd* out) {
        if (l.is_const && r.is_const) {
            intptr_t ops[2] = {l.index, r.index};
            return Fold(vm_binary_handlers[code], ops, 2, out);
        }
        intptr_t ops[2] = {Materialize(l), Materialize(r)};
        if (ops[0] < 0 || ops[1] < 0)
            return false;
        out->is_const = false;
        out->index = EmitValue(vm_binary_handlers[code], ops, 2);
        return out->index >= 0;
    }

    // Each level parses its operands one level tighter and combines them in a loop, so operators
    // of a level group to the left: 10 - 4 - 3 is (10 - 4) - 3 = 3. T_OR and T_AND get no jump
    // either, so the code of both their operands runs.
    bool Binary(int level, Opnd* out) {
        // The table has ten levels, so level 10 is the step from the operators to their operands.
        if (level >= kLevelCount)
            return Unary(out);
        Saved s = Save();
        const BinaryLevel& L = kLevels[level];
        Opnd l;
        if (!Binary(level + 1, &l))
            return Fail(s);
        while (e.token && e.token->kind == L.kind) {
            int v = e.token->value;
            // A value outside the level's table takes the first code, so the table is not read
            // past its end.
            int code = v >= 0 && v < L.count ? L.codes[v] : L.codes[0];
            Advance();
            Opnd r;
            if (!Binary(level + 1, &r) || !Combine(code, l, r, &l))
                return Fail(s);
        }
        *out = l;
        return true;
    }

    bool Unary(Opnd* out) {
        DepthGuard guard(*this);
        if (!guard.ok)
            return false;
        Saved s = Save();
        const ScriptToken* t = e.token;
        if (t && t->kind == T_INC) {
            Advance();
            Lvalue lv;
            if (!ParseLvalue(&lv))
                return Fail(s);
            // A leading T_INC becomes an assignment of 1.0, with operator 4 for token value 0 and
            // 5 otherwise. The result is the ordinary result of that assignment.
            return EmitAssign(lv, EmitFloats(1.0f), t->value == 0 ? 4 : 5, out) || Fail(s);
        }
        if (t && (t->kind == T_UNARY || (t->kind == T_ADD))) {
            Advance();
            Opnd o;
            if (!Unary(&o))
                return Fail(s);
            // A leading sign with value 0 is SOP_ADD's token and leaves the operand as it is,
            // without an instruction.
            if (t->kind == T_ADD && t->value == 0) {
                *out = o;
                return true;
            }
            int code = t->kind == T_UNARY ? UOP_NOT : UOP_NEG;
            if (o.is_const) {
                intptr_t op = o.index;
                return Fold(vm_unary_handlers[code], &op, 1, out) || Fail(s);
            }
            intptr_t op = o.index;
            out->is_const = false;
            out->index = EmitValue(vm_unary_handlers[code], &op, 1);
            return out->index >= 0 || Fail(s);
        }
        return Postfix(out);
    }

    // First tries a target followed by T_INC, then restores and reads a primary with an optional
    // index list. The trial comes first because the operator is only seen after the whole target,
    // index included, has been parsed.
    bool Postfix(Opnd* out) {
        Saved s = Save();
        {
            Lvalue lv;
            if (ParseLvalue(&lv) && e.token && e.token->kind == T_INC) {
                // The trailing form has operators of its own, 11 and 12, which StoreInPlace
                // recognises by their being above 10.
                int op = e.token->value == 0 ? 11 : 12;
                Advance();
                Opnd one;
                if (NewConst(1, SV_INT, &one) && EmitAssign(lv, Materialize(one), op, out))
                    return true;
            }
            if (overflow)
                return false;
            Restore(s);
        }
        bool is_string = false;
        Opnd p;
        const int32_t at = e.code_cursor;
        const bool name = e.token && e.token->kind == T_IDENTIFIER && !is_punct(e.token->next, P_LPAREN);
        if (!Primary(&p, &is_string))
            return Fail(s);
        // A local name that is followed by an index writes its vm_local_ref as the first
        // instruction, at word at, so that word is the one to change if the reference has to
        // become a copy.
        const bool ref = name && e.code_cursor > at && HandlerAt(at) == vm_local_ref;
        if (!is_punct(e.token, P_LBRACKET) || is_string) {
            if (ref)
                SetHandler(at, vm_copy_ranges);
            *out = p;
            return true;
        }
        if (!Index(p, out))
            return Fail(s);
        // In a[a = 2] the index assigns the local after the base was pushed. The base must then be
        // a copy made before the assignment, not a reference. Word at + 2 is the instruction's
        // first operand, the local's range.
        if (ref && WritesLocal(at, script_code_buffer[at + 2]))
            SetHandler(at, vm_copy_ranges);
        return true;
    }

    // True when an instruction from word `from` on assigns the local.
    bool WritesLocal(int32_t from, intptr_t local) const {
        // Goes from one instruction header to the next and stops at the cursor, because the final
        // 0 is not written until Run ends.
        for (int32_t w = from; w < e.code_cursor; w += 2 + int32_t(script_code_buffer[w + 1])) {
            const ScriptHandler h = HandlerAt(w);
            if ((h == vm_assign_local || h == vm_store_local) && script_code_buffer[w + 2] == local)
                return true;
        }
        return false;
    }

    // base "[" expression-list "]", the "[" being the current token.
    bool Index(const Opnd& base, Opnd* out) {
        Advance();
        // Slot 0 is the base, hence one slot more than the list limit. ExpressionList starts
        // counting at n = 1 but fills from items + 1, so n ends as the total with the base.
        Opnd items[kScriptListMax + 1];
        int n = 1;
        items[0] = base;
        if (!ExpressionList(items + 1, &n, kScriptListMax) || !Accept(T_PONCTUATION, P_RBRACKET))
            return false;
        return EmitList(vm_index, items, n, out);
    }

    // Folds or emits an instruction over n operand ranges.
    bool EmitList(ScriptHandler h, const Opnd* items, int n, Opnd* out, bool allow_fold = true) {
        // Call passes false for allow_fold, having already decided whether the function may run at
        // compile time.
        bool all_const = allow_fold;
        for (int i = 0; i < n; i++)
            all_const = all_const && items[i].is_const;
        intptr_t ops[kScriptListMax + 1];
        if (all_const) {
            for (int i = 0; i < n; i++)
                ops[i] = items[i].index;
            return Fold(h, ops, n, out);
        }
        // Operands are named by range, so constants can be loaded after the other items. For {1,
        // x} in an empty frame, x is range 0, the load of 1 is range 1, and the list is built from
        // ranges 1 and 0 into range 2.
        for (int i = 0; i < n; i++) {
            ops[i] = Materialize(items[i]);
            if (ops[i] < 0)
                return false;
        }
        out->is_const = false;
        out->index = EmitValue(h, ops, n);
        return out->index >= 0;
    }

    // assignment-expression {"," assignment-expression}; *n counts up from
    // its value, at most max items.
    bool ExpressionList(Opnd* items, int* n, int max) {
        int start = *n;
        for (;;) {
            // Tested before each item is parsed, so no item is written past the caller's array.
            if (*n - start >= max) {
                Error("Too many values in a list");
                return false;
            }
            if (!Assignment(&items[*n - start]))
                return false;
            (*n)++;
            if (!is_punct(e.token, P_COMMA))
                return true;
            Advance();
        }
    }

    // Reads a name, number, text, parenthesised assignment or braced list. A text is always
    // emitted, never held as a constant, and is_string tells Postfix not to take a following
    // bracket as its index.
    bool Primary(Opnd* out, bool* is_string) {
        Saved s = Save();
        const ScriptToken* t = e.token;
        if (!t) {
            // At the end of the text Expect cannot succeed; it is called for the message it
            // writes.
            Expect(T_PONCTUATION, P_LBRACE);
            return false;
        }
        switch (t->kind) {
            case T_IDENTIFIER: return Name(out) || Fail(s);
            case T_INTCONSTANT:
            case T_FLOATCONSTANT:
                if (!NewConst(t->value, t->kind == T_INTCONSTANT ? SV_INT : SV_FLOAT, out))
                    return false;
                Advance();
                return true;
            case T_STRING: {
                size_t len = size_t(t->text.length);
                // Leaves room for at least one 0 byte after the text: with 8-byte words, 7
                // characters take 1 word and 8 take 2. Emit has zeroed the words, so the copy
                // needs no terminator of its own.
                int words = int((len + sizeof(intptr_t)) / sizeof(intptr_t));
                intptr_t* w = Emit(vm_push_string, words);
                if (!w)
                    return false;
                std::memcpy(w, t->text.c_str(), len);
                *is_string = true;
                out->is_const = false;
                out->index = NewRange();
                Advance();
                return true;
            }
            default: break;
        }
        if (is_punct(t, P_LPAREN)) {
            Advance();
            if (Assignment(out) && Accept(T_PONCTUATION, P_RPAREN))
                return true;
            return Fail(s);
        }
        if (!Accept(T_PONCTUATION, P_LBRACE))
            return false;
        return List(out) || Fail(s);
    }

    // expression-list "}" after a "{".
    bool List(Opnd* out) {
        Opnd items[kScriptListMax];
        int n = 0;
        if (!ExpressionList(items, &n, kScriptListMax) || !Accept(T_PONCTUATION, P_RBRACE))
            return false;
        return EmitList(vm_list, items, n, out);
    }

    // A local hides a symbol of the same name when it is read, but not in a call, where Call looks
    // among symbols only.
    bool Name(Opnd* out) {
        const ScriptToken* t = e.token;
        if (is_punct(t->next, P_LPAREN))
            return Call(out);
        int32_t r;
        if (FindLocal(t->text, &r)) {
            intptr_t op = r;
            Advance();
            out->is_const = false;
            // The base of an index is read in place; Postfix turns it back
            // into a copy when the index writes the local.
            out->index = EmitValue(is_punct(e.token, P_LBRACKET) ? vm_local_ref : vm_copy_ranges, &op, 1);
            return out->index >= 0;
        }
        SYMBOL* sym = FindName(t);
        if (!sym) {
            Error("Unknown symbol '%s'", t->text.c_str());
            return false;
        }
        if (sym->IsFunction()) {
            Error("Expected '(' after function '%s'", t->text.c_str());
            return false;
        }
        intptr_t* w = Emit(vm_load_symbol, kSymbolRefWords);
        if (!w)
            return false;
        PutSymbol(w, sym);
        // Volatility spreads: code that reads a volatile symbol marks its own owner volatile. The
        // mark stays even if this reading of the text is discarded.
        if (sym->flags & SYMF_VOLATILE)
            MarkVolatile();
        Advance();
        out->is_const = false;
        out->index = NewRange();
        return true;
    }

    // A pure function with constant arguments is run now, any other function with a handler is
    // emitted as an instruction of its own, and one without a handler goes through vm_call.
    bool Call(Opnd* out) {
        const ScriptToken* t = e.token;
        SYMBOL* sym = FindName(t);
        if (!sym || !sym->IsFunction()) {
            Error("Unknown function '%s'", t->text.c_str());
            return false;
        }
        Advance();  // name
        Advance();  // "("
        Opnd args[kScriptListMax];
        int n = 0;
        if (!is_punct(e.token, P_RPAREN) && !ExpressionList(args, &n, kScriptListMax))
            return false;
        if (!Accept(T_PONCTUATION, P_RPAREN))
            return false;
        // The count has to match exactly at compile time, which is also why CopyKept compares
        // arg_count before it reuses code.
        if (n != sym->arg_count) {
            e.error_text.format("Function '%s' takes %d arguments", sym->Name(), sym->arg_count);
            return false;
        }
        if (sym->handler) {
            bool all_const = true;
            for (int i = 0; i < n; i++)
                all_const = all_const && args[i].is_const;
            if ((sym->flags & SYMF_PURE) && all_const) {
                // Saved after the arguments were parsed, so the later Restore drops only the
                // folded result and leaves the argument constants valid for EmitList.
                Saved before = Save();
                intptr_t ops[kScriptListMax];
                for (int i = 0; i < n; i++)
                    ops[i] = args[i].index;
                if (!Fold(sym->handler, ops, n, out))
                    return false;
                if (PlainConst(*out))
                    return true;
                // A result that cannot be stored in code is computed at run
                // time instead.
                Restore(before);
            }
            if (sym->flags & SYMF_VOLATILE)
                MarkVolatile();
            // Folding stays off here; otherwise constant arguments would make a function that is
            // not marked pure run at compile time.
            return EmitList(sym->handler, args, n, out, false);
        }
        intptr_t ops[kScriptListMax];
        for (int i = 0; i < n; i++) {
            ops[i] = Materialize(args[i]);
            if (ops[i] < 0)
                return false;
        }
        // The operands are the symbol reference followed by one range per argument. Whether the
        // call makes the owner volatile is settled in LinkSymbolRefs.
        intptr_t* w = Emit(vm_call, kSymbolRefWords + n);
        if (!w)
            return false;
        PutSymbol(w, sym);
        for (int i = 0; i < n; i++)
            w[kSymbolRefWords + i] = ops[i];
        out->is_const = false;
        out->index = NewRange();
        return true;
    }

    // --- statements --------------------------------------------------------

    // The words of a jump instruction: returns the index of its displacement
    // word (patched later), or -1.
    int32_t EmitJump(ScriptHandler h, int32_t cond) {
        // vm_jump has the displacement as its only operand. The conditional jumps hold the
        // condition's range first and the displacement second.
        if (h == vm_jump) {
            intptr_t* w = Emit(h, 1);
            return w ? int32_t(w - script_code_buffer) : -1;
        }
        intptr_t* w = Emit(h, 2);
        if (!w)
            return -1;
        w[0] = cond;
        return int32_t(w + 1 - script_code_buffer);
    }
    // The displacement counts words from the end of the jump instruction,
    // which is the word after the displacement.
    void Patch(int32_t word, int32_t target) {
        // A jump with its displacement at word 10 and its target at 25 gets 25 - 11 = 14; one at
        // word 30 going back to 12 gets 12 - 31 = -19. A word of -1 means there is no jump, as in
        // a for without a condition.
        if (word >= 0)
            script_code_buffer[word] = target - (word + 1);
    }
    bool AddPatch(int kind, int32_t word) {
        // e.loop must be set, which BreakContinue checks before it emits the jump.
        LoopPatch* p = static_cast<LoopPatch*>(mem_alloc(sizeof(LoopPatch)));
        if (!p) {
            Error("Out of memory");
            overflow = true;
            return false;
        }
        p->next = e.loop->patches;
        p->kind = kind;
        p->word = word;
        e.loop->patches = p;
        return true;
    }
    // Each node is unlinked before it is patched and freed, so rec ends with an empty list.
    void ClosePatches(LoopRecord& rec, int32_t exit, int32_t next) {
        while (LoopPatch* p = rec.patches) {
            rec.patches = p->next;
            Patch(p->word, p->kind == 0 ? exit : next);
            mem_free(p);
        }
    }
    // The nodes are on the heap while rec is a local of the loop's method, so every failing path
    // after the body has to come through here or CloseLoop.
    void DropPatches(LoopRecord& rec) {
        while (LoopPatch* p = rec.patches) {
            rec.patches = p->next;
            mem_free(p);
        }
    }

    // A loop's own mark, then its top: the reset that starts every round.
    bool OpenLoop(int32_t* top) {
        // The mark is pushed once and the reset runs at the start of every round. That drops the
        // ranges of the round before, so the indexes fixed at compile time fit each round again.
        if (!EmitPlain(vm_push_mark))
            return false;
        // Inside the loop a release may only take ranges above the new mark. On success the loop's
        // method puts the outer values back itself; on failure Statement's Restore does.
        release_from = e.compile_ranges;
        release_base = kReleaseAtMark;
        *top = e.code_cursor;
        return EmitPlain(vm_reset_mark);
    }
    // Compiles a loop's body with `rec` as the innermost loop; on failure the
    // body's pending jumps are dropped and `what` is reported.
    bool LoopBody(LoopRecord& rec, const char* what) {
        // e.loop is put back before the result is examined, so it does not go on pointing at rec
        // once the loop's method has returned.
        rec.outer = e.loop;
        e.loop = &rec;
        e.error_text.clear();
        bool ok = Statement();
        e.loop = rec.outer;
        if (!ok) {
            DropPatches(rec);
            Generic(what);
        }
        return ok;
    }
    // Ends a loop: the jump back to `top` (handler `h` testing `cond`), the
    // pop of the loop's mark, then the exit jump `to_exit` (or -1) and every
    // pending break (to the exit) and continue (to `next`).
    bool CloseLoop(LoopRecord& rec, ScriptHandler h, int32_t cond, int32_t top, int32_t to_exit, int32_t next) {
        int32_t back = EmitJump(h, cond);
        // The exit is the vm_pop_mark right after the jump back. A failed condition, a break and a
        // jump back that is not taken all pass through it, so the loop's mark is dropped on each
        // way out.
        const int32_t exit = e.code_cursor;
        if (back < 0 || !EmitPlain(vm_pop_mark)) {
            DropPatches(rec);
            return false;
        }
        Patch(back, top);
        Patch(to_exit, exit);
        ClosePatches(rec, exit, next);
        return true;
    }

    // "(" assignment-expression ")" with silent punctuation: the caller's
    // message stands when the parentheses are missing.
    bool Condition(int32_t* range) {
        // On success range is the run-time index of the condition, with a constant loaded if need
        // be, so that a jump can test it.
        if (!is_punct(e.token, P_LPAREN))
            return false;
        Advance();
        Opnd c;
        if (!Assignment(&c) || !is_punct(e.token, P_RPAREN))
            return false;
        Advance();
        *range = Materialize(c);
        return *range >= 0;
    }

    // Compiles one statement or puts back everything it had read and written. If, the loops and
    // Decl rely on this: they return early without undoing code, ranges or the release limits
    // themselves. On success the statement's code stays and only its compile-time constants are
    // dropped.
    bool Statement() {
        if (overflow || !e.token)
            return false;
        DepthGuard guard(*this);
        if (!guard.ok)
            return false;
        Saved s = Save();
        const ScriptToken* t = e.token;
        bool ok;
        if (is_punct(t, P_LBRACE)) {
            // For {1, 2}; Block fails at the comma, because a statement needs its semicolon, and
            // the second reading as a list expression succeeds.
            ok = Block();
            if (!ok && !overflow) {
                // Not a block: perhaps a list expression; when that fails too
                // the block's message is the useful one.
                cstring<256> block_error(e.error_text.c_str());
                Restore(s);
                ok = ExpressionStatement();
                if (!ok && !overflow)
                    e.error_text.assign(block_error);
            }
        } else if (t->kind == T_KEYWORD) {
            e.error_text.clear();
            switch (t->value) {
                case KW_IF: ok = If(); break;
                case KW_WHILE: ok = While(); break;
                case KW_DO: ok = Do(); break;
                case KW_FOR: ok = For(); break;
                case KW_DECL: ok = Decl(); break;
                case KW_BREAK:
                case KW_CONTINUE: ok = BreakContinue(t->value == KW_BREAK ? 0 : 1); break;
                case KW_RETURN: ok = Return(); break;
                default:
                    // Reached by a keyword that starts no statement, such as an else without its
                    // if; the call is made for its message.
                    Expect(T_KEYWORD, KW_RETURN);
                    ok = false;
                    break;
            }
        } else if (is_punct(t, P_SEMICOLON)) {
            Advance();
            ok = true;
        } else {
            ok = ExpressionStatement();
        }
        if (ok)
            ok = Release(kReleaseSpan);
        if (!ok) {
            Restore(s);
        } else {
            // Every constant of the statement has been emitted by now.
            e.range_count = s.const_ranges;
            e.value_top = s.const_top;
        }
        return ok;
    }

    // Statements are compiled until one fails or the closing brace comes. The level is popped
    // either way, so the names end with the block, but no mark is emitted: the ranges of the block
    // stay in the frame and keep their numbers.
    bool Block() {
        Advance();  // "{"
        if (!PushLevel())
            return false;
        while (e.token && !is_punct(e.token, P_RBRACE) && Statement()) {}
        // A statement that failed inside keeps its own message.
        bool ok = !overflow && (!e.token || is_punct(e.token, P_RBRACE)) && Accept(T_PONCTUATION, P_RBRACE);
        PopLevel();
        return ok;
    }

    bool ExpressionStatement() {
        Saved s = Save();
        Opnd v;
        if (!Assignment(&v) || !Accept(T_PONCTUATION, P_SEMICOLON))
            return Fail(s);
        if (v.is_const) {
            // Nothing to run; the constant's range is dropped.
            e.range_count = s.const_ranges;
            e.value_top = s.const_top;
        } else {
            // A value that was pushed stays in the frame, as it may be the script's result. If it
            // came from an assignment to a local, the copy can often be saved.
            StoreInPlace(v.index);
        }
        return true;
    }

    // The value of an assignment to a local that nothing but the end of the
    // frame can read: the local's own range serves as it, no copy is made.
    // Returns true when the last instruction became a store.
    bool StoreInPlace(int32_t value) {
        // The last instruction must be the one that pushed value. Behind the two header words lie
        // range, index, value and operator, so the operator is at last_ins + 5. Operators 11 and
        // 12, the trailing T_INC, are above 10 and stay assignments with a value of their own.
        if (last_ins < 0 || value != e.compile_ranges - 1 || HandlerAt(last_ins) != vm_assign_local ||
            script_code_buffer[last_ins + 1] != 4 || script_code_buffer[last_ins + 5] > 10)
            return false;
        SetHandler(last_ins, vm_store_local);
        // The table grows with some entries to spare, all -1, since NewRange clears only entries
        // that already exist.
        if (store_at.size() <= size_t(value))
            store_at.resize(size_t(value) + 64, -1);
        store_at[size_t(value)] = last_ins;
        return true;
    }

    // Puts one statement between a mark and its pop, so the ranges it leaves do not outlast it.
    // While it compiles, the loop's marks count is one higher, which tells a break how many marks
    // to pop before it jumps.
    bool Branch() {
        if (e.loop)
            e.loop->marks++;
        const int32_t outer = release_from, outer_base = release_base;
        release_from = e.compile_ranges;
        release_base = kReleaseAtMark;
        bool ok = EmitPlain(vm_push_mark) && Statement() && EmitPlain(vm_pop_mark);
        release_from = outer;
        release_base = outer_base;
        if (e.loop)
            e.loop->marks--;
        return ok;
    }

    // Statements leave their ranges on the stack (a script's result is the
    // last one); once enough have gathered since the last range something
    // names again, they are released, keeping the last one, so that a long
    // script does not run out of ranges. Loops and branches start afresh
    // at every mark, so short bodies never need it.
    static constexpr int32_t kReleaseSpan = 32;
    static constexpr int32_t kReleaseBeforeDecl = 8;
    bool Release(int32_t span) {
        // With release_from = 3, compile_ranges = 36 and a span of 32, 33 ranges have gathered.
        // The release keeps the last one, which becomes range 3, and compile_ranges goes on from
        // 4.
        if (e.compile_ranges - release_from <= span)
            return true;
        KeepValueOf(e.compile_ranges - 1);
        intptr_t* w = Emit(vm_release, 2);
        if (!w)
            return false;
        w[0] = release_from;
        w[1] = release_base;
        e.compile_ranges = release_from;
        NewRange();
        return true;
    }

    // The code is the condition, a jump to the else part if it is false, the first branch, a jump
    // to the end, and then the else part if there is one. The second jump is emitted even without
    // an else and then skips nothing.
    bool If() {
        Advance();
        const int32_t rc0 = e.compile_ranges;
        int32_t cond;
        e.error_text.clear();
        if (!Condition(&cond)) {
            Generic("Expected condition after if");
            return false;
        }
        // The condition's ranges stay on the machine's stack after the
        // statement; the ranges of the branches go with their marks.
        const int32_t rc1 = e.compile_ranges;
        int32_t to_else = EmitJump(vm_jump_if_false, cond);
        if (to_else < 0)
            return false;
        e.error_text.clear();
        if (!Branch()) {
            Generic("Expected statement after if");
            return false;
        }
        int32_t to_end = EmitJump(vm_jump, 0);
        if (to_end < 0)
            return false;
        Patch(to_else, e.code_cursor);
        // When the else part is reached the first branch has not run, so numbering starts again
        // from the ranges that were there after the condition.
        e.compile_ranges = rc1;
        if (is_keyword(e.token, KW_ELSE)) {
            Saved before_else = Save();
            Advance();
            if (!Branch()) {
                if (overflow)
                    return false;
                // The else is left for the next statement.
                Restore(before_else);
            }
            e.compile_ranges = rc1;
        }
        Patch(to_end, e.code_cursor);
        ForgetLocalsFrom(rc0);
        e.compile_ranges = rc1;
        return true;
    }

    // The code is a mark, the reset at top, the condition, a jump to the exit if it is false, the
    // body, and a jump back to top. The condition lies above the mark, so it is evaluated into the
    // same range numbers in each round.
    bool While() {
        Advance();
        const int32_t rc0 = e.compile_ranges;
        const int32_t outer = release_from, outer_base = release_base;
        int32_t top;
        if (!OpenLoop(&top))
            return false;
        int32_t cond;
        e.error_text.clear();
        if (!Condition(&cond)) {
            Generic("Expected condition after while");
            return false;
        }
        int32_t to_exit = EmitJump(vm_jump_if_false, cond);
        if (to_exit < 0)
            return false;
        LoopRecord rec;
        if (!LoopBody(rec, "Expected statement after while"))
            return false;
        // continue goes to top, where the reset clears the round before the condition is tested
        // again.
        if (!CloseLoop(rec, vm_jump, 0, top, to_exit, top))
            return false;
        ForgetLocalsFrom(rc0);
        e.compile_ranges = rc0;
        release_from = outer;
        release_base = outer_base;
        return true;
    }

    // The body comes first, then a second reset, the condition, and a jump back to top if it is
    // true. The loop has no separate exit jump, because an untaken jump back runs into the pop of
    // the mark.
    bool Do() {
        Advance();
        const int32_t rc0 = e.compile_ranges;
        const int32_t outer = release_from, outer_base = release_base;
        int32_t top;
        if (!OpenLoop(&top))
            return false;
        LoopRecord rec;
        if (!LoopBody(rec, "Expected statement after do"))
            return false;
        // continue lands on the reset before the condition, so the condition finds the same stack
        // whether the body ended normally or was cut short.
        const int32_t next = e.code_cursor;
        if (!EmitPlain(vm_reset_mark)) {
            DropPatches(rec);
            return false;
        }
        // The reset has dropped the body's ranges, so the condition may neither name its locals
        // nor continue its numbering.
        ForgetLocalsFrom(rc0);
        e.compile_ranges = rc0;
        if (is_keyword(e.token, KW_WHILE))
            Advance();
        int32_t cond;
        e.error_text.clear();
        bool cond_ok = Condition(&cond);
        if (!cond_ok || !is_punct(e.token, P_SEMICOLON)) {
            if (cond_ok)
                e.error_text.clear();  // what the condition tried on its way is no news
            DropPatches(rec);
            Generic("Expected while after do statement");
            return false;
        }
        Advance();
        // The -1 says that there is no exit jump to patch.
        if (!CloseLoop(rec, vm_jump_if_true, cond, top, -1, next))
            return false;
        e.compile_ranges = rc0;
        release_from = outer;
        release_base = outer_base;
        return true;
    }

    // The initialiser runs once, below the mark. Each round then has the reset, the condition, the
    // body, a reset, the step and a jump back to top. A missing condition leaves out the exit
    // jump, and a missing step leaves out the second reset.
    bool For() {
        Advance();
        if (!Accept(T_PONCTUATION, P_LPAREN))
            return false;
        Opnd v;
        if (!is_punct(e.token, P_SEMICOLON)) {
            if (!Assignment(&v))
                return false;
        }
        if (!Accept(T_PONCTUATION, P_SEMICOLON))
            return false;
        // The initialiser's ranges stay below the loop's mark.
        const int32_t rc1 = e.compile_ranges;
        const int32_t outer = release_from, outer_base = release_base;
        int32_t top;
        if (!OpenLoop(&top))
            return false;
        int32_t to_exit = -1;
        if (!is_punct(e.token, P_SEMICOLON)) {
            Opnd c;
            if (!Assignment(&c))
                return false;
            int32_t cond = Materialize(c);
            if (cond < 0)
                return false;
            to_exit = EmitJump(vm_jump_if_false, cond);
            if (to_exit < 0)
                return false;
        }
        if (!Accept(T_PONCTUATION, P_SEMICOLON))
            return false;
        // The step is checked now and compiled after the body.
        ScriptToken* step = nullptr;
        if (!is_punct(e.token, P_RPAREN)) {
            step = e.token;
            Saved s = Save();
            Opnd st;
            if (!Assignment(&st))
                return false;
            // Restore also moves the token back, so the place after the step is remembered and set
            // again by hand.
            ScriptToken* after_step = e.token;
            Restore(s);
            e.token = after_step;
        }
        if (!Accept(T_PONCTUATION, P_RPAREN))
            return false;
        LoopRecord rec;
        if (!LoopBody(rec, "Expected statement after for"))
            return false;
        ScriptToken* after_body = e.token;
        // With a step, continue goes to the reset in front of it, so the step still runs. Without
        // one it goes to the jump back to top.
        const int32_t next = e.code_cursor;
        if (step) {
            if (!EmitPlain(vm_reset_mark)) {
                DropPatches(rec);
                return false;
            }
            // The reset has emptied the stack down to the loop's mark, so the step's ranges are
            // numbered from rc1, as the condition's were.
            e.compile_ranges = rc1;
            e.token = step;
            Opnd st;
            if (!Assignment(&st)) {
                DropPatches(rec);
                return false;
            }
            e.token = after_body;
        }
        if (!CloseLoop(rec, vm_jump, 0, top, to_exit, next))
            return false;
        ForgetLocalsFrom(rc1);
        e.compile_ranges = rc1;
        release_from = outer;
        release_base = outer_base;
        return true;
    }

    // Each name gets a range of its own that serves as the variable for the rest of its scope; an
    // initial value is an ordinary assignment to it. Several names may be separated by commas.
    bool Decl() {
        Advance();
        for (;;) {
            if (!Expect(T_IDENTIFIER))
                return false;
            const ScriptToken* name = e.token;
            // The local is named again later, so nothing below it can be
            // released any more: what gathered before goes first.
            if (!Release(kReleaseBeforeDecl))
                return false;
            // The name is added before its initial value is parsed, so in x = x the right-hand x
            // already means the new local.
            int32_t r = EmitValue(vm_declare_local, nullptr, 0);
            if (r < 0 || !AddLocal(name->text, r))
                return false;
            // The local's range must survive, so later releases begin one past it: with the local
            // in range 6, release_from becomes 7.
            release_from = r + 1;
            release_base = kReleaseAfterLocal;
            Advance();
            if (e.token && e.token->kind == T_ASSIGNMENT && e.token->value == 0) {
                Advance();
                Opnd v;
                // The initial value is a Conditional, which stops at a comma, so the comma is left
                // to introduce the next name.
                if (!Conditional(&v))
                    return false;
                Lvalue lv;
                lv.local = true;
                lv.range = r;
                Opnd res;
                if (!EmitAssign(lv, Materialize(v), 0, &res))
                    return false;
            }
            if (is_punct(e.token, P_COMMA)) {
                Advance();
                continue;
            }
            return Accept(T_PONCTUATION, P_SEMICOLON);
        }
    }

    // Emits a jump with an open target and leaves it on the loop's list; kind 0 goes to the exit
    // and 1 to the next round.
    bool BreakContinue(int kind) {
        Advance();
        if (!e.loop) {
            Error(kind == 0 ? "'break' outside a loop" : "'continue' outside a loop");
            return false;
        }
        if (!Accept(T_PONCTUATION, P_SEMICOLON))
            return false;
        // Only marks of branches inside this loop are popped here: a break within one if in a
        // while pops one. The loop's own mark is left to the code at the target, which pops or
        // resets it.
        for (int i = 0; i < e.loop->marks; i++)
            if (!EmitPlain(vm_pop_mark))
                return false;
        int32_t w = EmitJump(vm_jump, 0);
        return w >= 0 && AddPatch(kind, w);
    }

    bool Return() {
        Advance();
        if (!is_punct(e.token, P_SEMICOLON)) {
            Opnd v;
            if (!Assignment(&v) || Materialize(v) < 0)
                return false;
        } else {
            // A return without a value gives back the last range, so a store there must become a
            // value again.
            KeepValueOf(e.compile_ranges - 1);
        }
        return Accept(T_PONCTUATION, P_SEMICOLON) && EmitPlain(vm_return);
    }

    // --- whole texts -------------------------------------------------------

    // Mode 0: one conditional expression; mode 1: statements.
    bool Compile(ScriptToken* first, int mode, bool* constant) {
        e.token = first;
        e.loop = nullptr;
        // The outermost level holds the arguments and the names declared outside any block.
        if (!PushLevel())
            return false;
        for (int i = 0; i < e.proto_count && i < kScriptMaxArgs; i++) {
            // The arguments are the first ranges of the frame, so no instruction is emitted for
            // them, but their numbers have to be taken.
            AddLocal(e.proto_names[i], e.compile_ranges);
            e.compile_ranges++;
        }
        bool ok;
        if (mode == 1) {
            release_from = e.compile_ranges;
            release_base = kReleaseAtFrame;
            while (e.token && Statement()) {}
            // The loop also stops at a statement that failed, so success means that no token is
            // left over.
            ok = !overflow && !e.token;
            // The last range is the script's result when the code runs off its end.
            KeepValueOf(e.compile_ranges - 1);
        } else {
            const int32_t start = e.compile_ranges;
            Opnd r;
            ok = Conditional(&r) && !overflow;
            if (ok && e.token) {
                Error("Unexpected token '%s'", e.token->text.c_str());
                ok = false;
            }
            if (ok && r.is_const) {
                // A fully constant expression has emitted nothing so far. Its whole code becomes
                // one load, and constant reports that.
                e.compile_ranges = start;
                ok = Materialize(r) >= 0;
                *constant = ok;
            }
        }
        if (!ok && !overflow && e.token && e.error_text.length == 0)
            Error("Unexpected token '%s'", e.token->text.c_str());
        if (overflow && e.error_text.length == 0)
            Error("Script is too long");
        // Empties the stack of levels whether or not compiling succeeded, so the next compilation
        // starts with none open.
        while (e.locals)
            PopLevel();
        return ok;
    }

    // Runs a whole compilation into code; mode as above.
    bool Run(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner, int mode, ScriptTokenCallback cb,
             void* cb_data) {
        if (!code)
            return false;
        // The old code goes before anything is parsed, so after a failure code holds no words and
        // its state tells an error from an empty text.
        code->Clear();
        code->constant = 0;
        e.error_text.clear();
        e.error_pos = 0;
        e.code_cursor = 0;
        e.compile_ranges = 0;
        e.compile_scope = scope ? scope : &e.root;
        e.compile_owner = owner;
        e.faulted = false;
        if (!text) {
            code->state = SCS_ERROR;
            return false;
        }
        ScriptToken* first = nullptr;
        // The value -1 shows afterwards whether Tokenize has set a position of its own.
        e.error_pos = -1;
        if (!e.Tokenize(text, &first)) {
            // Some refusals say what but not where: then where the token
            // being read began.
            if (e.error_pos < 0) {
                const ScriptToken* last = first;
                while (last && last->next)
                    last = last->next;
                e.error_pos = last ? last->offset : 0;
            }
            code->state = SCS_ERROR;
            return false;
        }
        e.error_pos = 0;
        if (mode == 1) {
            if (cb)
                for (ScriptToken* t = first; t; t = t->next)
                    cb(t->offset, t->kind, cb_data);
            // The list is recorded before comments are taken out and also when there is no
            // callback, since a later CopyKept may have one to serve.
            if (keep)
                for (ScriptToken* t = first; t; t = t->next)
                    keep->tokens.push_back({t->offset, t->kind});
            // Comments leave the list.
            ScriptToken* prev = nullptr;
            for (ScriptToken* t = first; t; t = t->next) {
                if (t->kind == T_COMMENT) {
                    if (prev)
                        prev->next = t->next;
                    else
                        first = t->next;
                    if (t->next)
                        t->next->previous = prev;
                } else {
                    prev = t;
                }
            }
        }
        if (!first) {
            code->state = SCS_EMPTY;
            return false;
        }

        // Constants get a frame of their own above whatever a run left.
        saved_base = e.range_base;
        // The frame of constants starts past the ranges in use: with a base of 5 and a count of 3
        // it begins at 8 and its first constant has index 0. The saved values are put back before
        // the result is looked at, so a failure leaves the value stack as it was.
        saved_count = e.range_count;
        saved_top = e.value_top;
        e.range_base = saved_base + saved_count;
        e.range_count = 0;

        bool constant = false;
        // The argument names of the last parsed prototype serve this one
        // compilation.
        const int args = e.proto_count < kScriptMaxArgs ? e.proto_count : kScriptMaxArgs;
        bool ok = Compile(first, mode, &constant);
        e.proto_count = 0;

        e.range_base = saved_base;
        e.range_count = saved_count;
        e.value_top = saved_top;
        e.faulted = false;
        // Where compiling stopped (the text's end when it ran out), for the
        // message shown to whoever wrote the text.
        const int32_t stopped = e.token ? e.token->offset : int32_t(std::strlen(text));
        e.token = nullptr;

        if (!ok) {
            code->state = SCS_ERROR;
            // A failed statement has put the token back to its own start, so for a script this is
            // the beginning of the outermost statement that failed.
            e.error_pos = stopped;
            return false;
        }
        // A text such as 5; is valid but emits nothing, since a constant on its own is dropped. It
        // ends as SCS_EMPTY with no message.
        if (e.code_cursor == 0) {
            code->state = SCS_EMPTY;
            e.error_text.clear();
            e.error_pos = 0;
            return false;
        }
        // The final 0 is what every walk over the code stops at; Emit has always left room for it.
        script_code_buffer[e.code_cursor++] = 0;
        size_t bytes = size_t(e.code_cursor) * sizeof(intptr_t);
        intptr_t* block = static_cast<intptr_t*>(mem_alloc_untagged(bytes));
        if (!block) {
            code->state = SCS_ERROR;
            const char* le = last_error();
            e.error_text.assign_cstr(le ? le : "Out of memory");
            return false;
        }
        std::memcpy(block, script_code_buffer, bytes);
        code->code = block;
        // The code belongs to its owner: runs resolve names from the owner's
        // scope, and calls of script bodies mark the owner volatile.
        if (owner)
            code->owner = owner;
        if (mode == 0)
            code->constant = constant ? 1 : 0;
        code->arg_count = args;
        // Must come after the owner is set, because it may mark that owner volatile, and before
        // the state becomes SCS_COMPILED, because it returns at once on compiled code.
        code->LinkSymbolRefs();
        if (!code->constant)
            code->fast = e.fast_forms.Build(code->code);
        code->state = SCS_COMPILED;
        e.error_text.clear();
        return true;
    }
};

bool ScriptEngine::CompileExpression(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner) {
    ScriptCompiler c(*this);
    return c.Run(scope, code, text, owner, 0, nullptr, nullptr);
}

bool ScriptEngine::CompileScript(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner,
                                 ScriptTokenCallback callback, void* callback_data) {
    ScriptCompiler c(*this);
    return c.Run(scope, code, text, owner, 1, callback, callback_data);
}

// Compiles as usual while noting in keep what the result depends on: the text, the argument names
// and the answer of each symbol lookup. A failed or unsuitable compilation leaves keep empty, but
// the return value speaks only of the compilation.
bool ScriptEngine::CompileKeeping(SCOPE* scope, ScriptCode* code, const char* text, SYMBOL* owner, bool script,
                                  ScriptTokenCallback callback, void* callback_data, KeptCode* keep) {
    ScriptCompiler c(*this);
    if (keep) {
        keep->Clear();
        if (text) {
            keep->text.assign(text);
            keep->script = script;
            // Run resets proto_count, so the prototype has to be copied before it starts.
            keep->proto_count = proto_count < kScriptMaxArgs ? proto_count : kScriptMaxArgs;
            for (int i = 0; i < keep->proto_count; i++) {
                if (i)
                    keep->proto_names += ',';
                keep->proto_names += proto_names[i].c_str();
            }
            c.keep = keep;
        }
    }
    const bool ok = c.Run(scope, code, text, owner, script ? 1 : 0, callback, callback_data);
    if (c.keep && !(ok && FinishKeep(keep, *code)))
        keep->Clear();
    return ok;
}

// Both lists are chained through outer, so one loop empties each of them.
void ScriptEngine::FreeLocalNames() {
    for (LocalNameLevel** head : {&locals, &spare_locals})
        while (LocalNameLevel* l = *head) {
            *head = l->outer;
            delete l;
        }
}

// --- ScriptCode ------------------------------------------------------------

void ScriptCode::Clear() {
    // The SymbolRefs live inside the code words, so they must leave their symbols' lists before
    // the block is released. The owner, the constant flag and the argument count are not reset
    // here.
    script_each_ref(code, [](ScriptHandler, intptr_t* ops) { reinterpret_cast<SymbolRef*>(ops)->unlink(); });
    fast_free(fast);
    fast = nullptr;
    if (code && shared)
        script_release_words(code);
    else if (code)
        mem_free_untagged(code);
    code = nullptr;
    shared = 0;
    ref_end = 0;
    state = SCS_NONE;
}

intptr_t* script_share_words(const intptr_t* words, size_t count) {
    // The block has one word more than the code, and the pointer returned skips it. With 7 code
    // words the block has 8, the first holding the number of users.
    intptr_t* block = static_cast<intptr_t*>(mem_alloc_untagged((count + 1) * sizeof(intptr_t)));
    if (!block)
        return nullptr;
    block[0] = 1;
    std::memcpy(block + 1, words, count * sizeof(intptr_t));
    return block + 1;
}

void script_release_words(intptr_t* words) {
    // Null is accepted. The count sits just before the words, so the block to free starts at words
    // - 1, and only the last user frees it.
    if (words && --words[-1] <= 0)
        mem_free_untagged(words - 1);
}

bool ScriptCode::HasSymbolRefs() const {
    bool any = false;
    script_each_ref(code, [&](ScriptHandler, intptr_t*) { any = true; });
    return any;
}

void ScriptCode::LinkSymbolRefs() {
    if (state == SCS_COMPILED)
        return;  // already linked
    ref_end = 0;
    script_each_ref(code, [this](ScriptHandler h, intptr_t* ops) {
        // The symbol has to be read first, because building the SymbolRef overwrites the word that
        // holds it.
        SYMBOL* sym = reinterpret_cast<SYMBOL*>(ops[0]);
        SymbolRef* ref = new (ops) SymbolRef();
        ref->code = this;
        if (!sym)
            return;
        sym->references.append(ref);
        // One past the last linked reference: a reference at word 8 that takes 4 words gives 12.
        ref_end = int32_t(ops - code) + int32_t(sizeof(SymbolRef) / sizeof(intptr_t));
        // A script body that is not constant may give another value on each call, so whoever calls
        // it has to be volatile too.
        if (h == vm_call && owner && !sym->handler && !sym->body.IsConstant())
            owner->flags |= SYMF_VOLATILE;
    });
}

int32_t ScriptCode::WordCount() const {
    if (!code)
        return 0;
    // The size comes from the allocation. A shared block starts one word before code and includes
    // the count, so 8 words there mean 7 of code.
    const int32_t words = int32_t(mem_tagged_size(shared ? code - 1 : code, 0) / int32_t(sizeof(intptr_t)));
    return shared ? words - 1 : words;
}
