// The fast form of compiled code: building it from the instruction words.
// fast.h explains the contract: same slots, same ranges, same steps.

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "script/engine.h"
#include "script/fast.h"

namespace {

constexpr uint32_t kMinusOneBits = 0xBF800000u;  // the float -1.0: "no index written"

enum InsClass {
    C_OTHER,
    C_RETURN,
    C_RESET,
    C_PUSHM,
    C_POPM,
    C_COPY1,
    C_CONST1,
    C_FLOAT1,
    C_BIN,
    C_JUMP,
    C_JIF,
    C_JIT,
    C_ASSIGN_LOCAL,
    C_STORE_LOCAL,  // vm_store_local: the result is the local's own range
    C_REF,          // vm_local_ref
    C_INDEX1,       // vm_index with one index
    C_CALL,         // vm_call
    C_LOAD_SYM,     // vm_load_symbol
};

// An operation while it is built: what the run loop reads, and the
// builder's own counts and indexes.
struct BuildOp : FastOp {
    int32_t pushes = 0;                  // value slots pushed at most (block: all of it)
    int32_t target = -1;                 // jump: the operation at the target
    int32_t first_step = 0, nsteps = 0;  // FK_EXPR (and the one-step kinds): its steps in FastCode::steps
};

// The operations that read a constant (FastOp::k).
bool reads_const(uint8_t kind) {
    return kind == FK_CONST1 || kind == FK_XK_BIN || kind == FK_POSTFIX || kind == FK_SET_AT_K ||
           (kind >= FK_FOR_NEXT && kind <= FK_FOR_GE_L) || kind == FK_SYM_XK_BIN || kind == FK_SYM_COPY;
}

struct Ins {
    int32_t off;
    int32_t n;
    intptr_t* ops;
    InsClass cls;
    int code;  // C_BIN: the operation
};

bool is_micro(InsClass c) {
    return c != C_OTHER && c != C_RETURN && c != C_ASSIGN_LOCAL && c != C_STORE_LOCAL && c != C_INDEX1 && c != C_CALL;
}
// An operation the plain loop can take over from, or hand back to.
bool is_entry(uint8_t kind) {
    return kind == FK_BLOCK || kind == FK_GENERIC || kind == FK_CALL || kind == FK_CALL_ARGS || kind == FK_STORE_SYM ||
           kind == FK_SYM_COPY || kind == FK_RETURN || kind == FK_END;
}
bool is_assign(InsClass c) { return c == C_ASSIGN_LOCAL || c == C_STORE_LOCAL; }
bool is_jump(InsClass c) { return c == C_JUMP || c == C_JIF || c == C_JIT; }

Ins classify(intptr_t* code, int32_t off) {
    Ins i{off, int32_t(code[off + 1]), code + off + 2, C_OTHER, -1};
    const intptr_t h = code[off];
    const int n = i.n;
    auto is = [h](ScriptHandler f) { return h == reinterpret_cast<intptr_t>(f); };
    if (is(vm_return))
        i.cls = C_RETURN;
    else if (is(vm_reset_mark) && n == 0)
        i.cls = C_RESET;
    else if (is(vm_push_mark) && n == 0)
        i.cls = C_PUSHM;
    else if (is(vm_pop_mark) && n == 0)
        i.cls = C_POPM;
    else if (is(vm_copy_ranges) && n == 1 && i.ops[0] >= 0)
        i.cls = C_COPY1;
    else if (is(vm_load_constant) && n == kValueWords) {
        const ScriptValue* k = reinterpret_cast<const ScriptValue*>(i.ops);
        if (!k->custom && (k->type == SV_INT || k->type == SV_FLOAT))
            i.cls = C_CONST1;
    } else if (is(vm_push_floats) && n == 1)
        i.cls = C_FLOAT1;
    else if (is(vm_jump) && n == 1)
        i.cls = C_JUMP;
    else if (is(vm_jump_if_false) && n == 2 && i.ops[0] >= 0)
        i.cls = C_JIF;
    else if (is(vm_jump_if_true) && n == 2 && i.ops[0] >= 0)
        i.cls = C_JIT;
    else if (is(vm_assign_local) && n == 4)
        i.cls = C_ASSIGN_LOCAL;
    else if (is(vm_store_local) && n == 4)
        i.cls = C_STORE_LOCAL;
    else if (is(vm_local_ref) && n == 1 && i.ops[0] >= 0)
        i.cls = C_REF;
    else if (is(vm_index) && n == 2 && i.ops[0] >= 0 && i.ops[1] >= 0)
        i.cls = C_INDEX1;
    else if (is(vm_call) && n >= kSymbolRefWords)
        i.cls = C_CALL;
    else if (is(vm_load_symbol) && n == kSymbolRefWords)
        i.cls = C_LOAD_SYM;
    else if (n == 2 && i.ops[0] >= 0 && i.ops[1] >= 0) {
        for (int c = 0; c < SOP_BINARY_COUNT; c++)
            if (is(vm_binary_handlers[c])) {
                i.cls = C_BIN;
                i.code = c;
                break;
            }
    }
    return i;
}

struct Builder {
    intptr_t* code = nullptr;
    std::vector<Ins> ins;
    std::vector<char> leader;
    std::vector<int32_t> jump_to;  // instruction index of each jump's target
    std::vector<BuildOp> out;
    std::vector<int32_t> op_of;   // operation starting at each leader instruction
    std::vector<FastStep> steps;  // of every FK_EXPR
    // The instruction right after the last FK_CALL_ARGS built, and the
    // locals its pushes copied, by the range each copy got: a call does not
    // write its caller's locals, so there each such range still holds its
    // local's value.
    int32_t after_call = -1;
    std::vector<std::pair<intptr_t, intptr_t>> call_copies;
    int32_t end_off = 0;

    int32_t N() const { return int32_t(ins.size()); }
    // Instruction j continues the straight line (it exists and nothing jumps to it).
    bool Plain(int32_t j) const { return j < N() && !leader[size_t(j)]; }
    bool Is(int32_t j, InsClass c) const { return Plain(j) && ins[size_t(j)].cls == c; }
    const intptr_t* Ops(int32_t j) const { return ins[size_t(j)].ops; }

    bool Decode() {
        int32_t off = 0;
        while (code[off]) {
            const intptr_t n = code[off + 1];
            if (n < 0 || off + 2 + n >= kScriptCodeWords)
                return false;
            ins.push_back(classify(code, off));
            off += 2 + int32_t(n);
        }
        end_off = off;
        std::vector<int32_t> at(size_t(end_off) + 1, -1);
        for (int32_t j = 0; j < N(); j++)
            at[size_t(ins[size_t(j)].off)] = j;
        at[size_t(end_off)] = N();
        leader.assign(size_t(N()) + 1, 0);
        jump_to.assign(size_t(N()), -1);
        leader[0] = 1;
        for (int32_t j = 0; j < N(); j++) {
            const Ins& in = ins[size_t(j)];
            if (in.cls == C_JUMP || in.cls == C_RETURN)
                leader[size_t(j) + 1] = 1;
            if (!is_jump(in.cls))
                continue;
            const intptr_t disp = in.cls == C_JUMP ? in.ops[0] : in.ops[1];
            const intptr_t target = intptr_t(in.off) + 2 + in.n + disp;
            if (target < 0 || target > end_off || at[size_t(target)] < 0)
                return false;
            jump_to[size_t(j)] = at[size_t(target)];
            leader[size_t(at[size_t(target)])] = 1;
        }
        return true;
    }

    // The main part of a value operation at instruction j: its length.
    int MatchMain(int32_t j, BuildOp* m) {
        const Ins& i0 = ins[size_t(j)];
        if (i0.cls == C_LOAD_SYM && Is(j + 1, C_CONST1) && Is(j + 2, C_BIN)) {
            // The load's range and the constant's, as the operation's two.
            const intptr_t* b = Ops(j + 2);
            if (b[0] == b[1] - 1) {
                m->kind = FK_SYM_XK_BIN;
                m->code = uint8_t(ins[size_t(j) + 2].code);
                m->k = reinterpret_cast<const ScriptValue*>(Ops(j + 1));
                m->expect = int32_t(b[0]);
                m->pushes = 2;
                m->nranges = 3;
                return 3;
            }
        }
        if (i0.cls == C_COPY1 && Plain(j + 1)) {
            const intptr_t a = i0.ops[0];
            if (Is(j + 1, C_BIN)) {
                const intptr_t* b = Ops(j + 1);
                const intptr_t e = b[1];
                if (a < e && b[0] < e) {
                    m->kind = FK_XL_BIN;
                    m->code = uint8_t(ins[size_t(j) + 1].code);
                    m->a = int32_t(b[0]);
                    m->b = int32_t(a);
                    m->expect = int32_t(e);
                    m->pushes = 1;
                    m->nranges = 2;
                    return 2;
                }
            }
        }
        if (i0.cls == C_CONST1 && Is(j + 1, C_BIN)) {
            const intptr_t* b = Ops(j + 1);
            const intptr_t e = b[1];
            if (b[0] < e) {
                m->kind = FK_XK_BIN;
                m->code = uint8_t(ins[size_t(j) + 1].code);
                m->a = int32_t(b[0]);
                m->k = reinterpret_cast<const ScriptValue*>(i0.ops);
                m->expect = int32_t(e);
                m->pushes = 1;
                m->nranges = 2;
                return 2;
            }
        }
        // Single instructions; their range index is known only from a tail.
        m->expect = -1;
        m->nranges = 1;
        switch (i0.cls) {
            case C_COPY1:
                m->kind = FK_COPY1;
                m->a = int32_t(i0.ops[0]);
                m->pushes = 1;
                return 1;
            case C_CONST1:
                m->kind = FK_CONST1;
                m->k = reinterpret_cast<const ScriptValue*>(i0.ops);
                m->pushes = 1;
                return 1;
            case C_FLOAT1:
                m->kind = FK_FLOAT1;
                m->bits = uint32_t(i0.ops[0]);
                m->pushes = 1;
                return 1;
            case C_LOAD_SYM:
                m->kind = FK_LOAD_SYM;
                m->pushes = 1;
                return 1;
            case C_REF:
                m->kind = FK_REF;
                m->a = int32_t(i0.ops[0]);
                m->pushes = 0;
                return 1;
            case C_BIN:
                m->kind = FK_BIN;
                m->code = uint8_t(i0.code);
                m->a = int32_t(i0.ops[0]);
                m->b = int32_t(i0.ops[1]);
                m->pushes = 0;
                return 1;
            default: return 0;
        }
    }

    // From instruction j, the longest run of one-value local copies, number
    // constants and binary operations that forms one tree with at least one
    // operation: each operation takes the two values pushed last, as the
    // compiler emits expressions. Its length (0: none).
    int MatchExpr(int32_t j, BuildOp* m) {
        struct Entry {
            int32_t rel;         // range pushed, relative to the first
            int reg;             // value slot, relative to the value top at entry (-1: a local's own range)
            int32_t local = -1;  // the local a vm_local_ref pushed
        };
        Entry st[kFastExprRegs];
        std::vector<FastStep> prog;
        int depth = 0, pushes = 0, nranges = 0, bins = 0;
        int32_t e = -1, max_local = -1;
        int best = 0, best_pushes = 0, best_ranges = 0, best_reg = 0;
        std::vector<FastStep> best_prog;
        for (int32_t k = j; k < N() && (k == j || Plain(k)); k++) {
            const Ins& in = ins[size_t(k)];
            FastStep st1;
            if (in.cls == C_COPY1 || in.cls == C_CONST1 || in.cls == C_FLOAT1) {
                if (depth >= kFastExprRegs || pushes >= kFastExprRegs)
                    break;
                if (in.cls == C_COPY1) {
                    st1.kind = FS_LOCAL;
                    st1.local = int32_t(in.ops[0]);
                    if (st1.local > max_local)
                        max_local = st1.local;
                } else if (in.cls == C_CONST1) {
                    const ScriptValue* kv = reinterpret_cast<const ScriptValue*>(in.ops);
                    st1.kind = FS_CONST;
                    st1.type = kv->type;
                    st1.data = kv->data;
                } else {
                    st1.kind = FS_CONST;
                    st1.type = SV_FLOAT;
                    st1.data = uint32_t(in.ops[0]);
                }
                st1.d = uint8_t(pushes);
                st[depth++] = {nranges, pushes};
                pushes++;
                nranges++;
            } else if (in.cls == C_REF) {
                // The base of an index: no slot and no step of its own; the
                // index step reads the local (nothing is written meanwhile).
                if (depth >= kFastExprRegs)
                    break;
                const int32_t local = int32_t(in.ops[0]);
                if (local > max_local)
                    max_local = local;
                st[depth++] = {nranges, -1, local};
                nranges++;
                continue;
            } else if (in.cls == C_INDEX1 && depth >= 2 && st[depth - 2].reg < 0 && st[depth - 1].reg >= 0) {
                const Entry b = st[depth - 2], x = st[depth - 1];
                if (e < 0)
                    e = int32_t(in.ops[0]) - b.rel;
                if (e < 0 || in.ops[0] != e + b.rel || in.ops[1] != e + x.rel || pushes >= kFastExprRegs)
                    break;
                st1.kind = FS_INDEX;
                st1.left = b.local;
                st1.s = uint8_t(x.reg);
                st1.d = uint8_t(pushes);
                // An index that is a local or a constant is read by the step.
                if (!prog.empty() && prog.back().d == x.reg &&
                    (prog.back().kind == FS_CONST || prog.back().kind == FS_LOCAL)) {
                    const FastStep leaf = prog.back();
                    prog.pop_back();
                    st1.kind = leaf.kind == FS_CONST ? FS_INDEX_K : FS_INDEX_L;
                    st1.local = leaf.local;
                    st1.type = leaf.type;
                    st1.data = leaf.data;
                }
                depth -= 2;
                st[depth++] = {nranges, pushes};
                pushes++;
                nranges++;
                bins++;
            } else if (in.cls == C_BIN && depth >= 2 && st[depth - 2].reg >= 0 && st[depth - 1].reg >= 0) {
                const Entry l = st[depth - 2], r = st[depth - 1];
                if (e < 0)
                    e = int32_t(in.ops[0]) - l.rel;
                if (e < 0 || in.ops[0] != e + l.rel || in.ops[1] != e + r.rel)
                    break;
                switch (in.code) {
                    case SOP_ADD: st1.kind = FS_ADD; break;
                    case SOP_SUB: st1.kind = FS_SUB; break;
                    case SOP_MUL: st1.kind = FS_MUL; break;
                    case SOP_LT: st1.kind = FS_LT; break;
                    case SOP_LE: st1.kind = FS_LE; break;
                    case SOP_GT: st1.kind = FS_GT; break;
                    case SOP_GE: st1.kind = FS_GE; break;
                    case SOP_MOD: st1.kind = FS_MOD; break;
                    default: st1.kind = FS_BIN; break;
                }
                st1.code = uint8_t(in.code);
                st1.d = uint8_t(l.reg);
                st1.s = uint8_t(r.reg);
                // A leaf pushed just before is read by the operation itself.
                const bool general = st1.kind == FS_BIN;
                if (!prog.empty() && prog.back().d == r.reg &&
                    (prog.back().kind == FS_CONST || prog.back().kind == FS_LOCAL)) {
                    const FastStep leaf = prog.back();
                    const bool k = leaf.kind == FS_CONST;
                    prog.pop_back();
                    st1.kind = general ? uint8_t(k ? FS_BIN_K : FS_BIN_L)
                                       : uint8_t(st1.kind + (k ? FS_ADD_K - FS_ADD : FS_ADD_L - FS_ADD));
                    st1.local = leaf.local;
                    st1.type = leaf.type;
                    st1.data = leaf.data;
                }
                // A left operand that is a local is read by the operation
                // too. Nothing is written while a tree runs, so reading it
                // later reads the same value. Only the right operand's steps
                // lie between, and they write higher registers: the last
                // step that wrote the left register loaded it.
                for (size_t q = prog.size(); q-- > 0;) {
                    if (prog[q].d != l.reg)
                        continue;
                    if (prog[q].kind == FS_LOCAL) {
                        st1.left = prog[q].local;
                        prog.erase(prog.begin() + long(q));
                        if (general)
                            st1.kind = uint8_t(st1.kind == FS_BIN_L   ? FS_BIN_LL
                                               : st1.kind == FS_BIN_K ? FS_BIN_LK
                                                                      : FS_BIN_LR);
                        else
                            st1.kind = uint8_t(st1.kind >= FS_ADD_L   ? st1.kind + (FS_ADD_LL - FS_ADD_L)
                                               : st1.kind >= FS_ADD_K ? st1.kind + (FS_ADD_LK - FS_ADD_K)
                                                                      : st1.kind + (FS_ADD_LR - FS_ADD));
                    }
                    break;
                }
                depth -= 2;
                st[depth++] = {nranges, l.reg};
                nranges++;
                bins++;
            } else {
                break;
            }
            prog.push_back(st1);
            if (depth == 1 && bins >= 1 && max_local < e) {
                best = k - j + 1;
                best_prog = prog;
                best_pushes = pushes;
                best_ranges = nranges;
                best_reg = st[0].reg;
            }
        }
        if (best == 0)
            return 0;
        m->kind = FK_EXPR;
        m->first_step = int32_t(steps.size());
        m->nsteps = int32_t(best_prog.size());
        steps.insert(steps.end(), best_prog.begin(), best_prog.end());
        steps.push_back(FastStep{FS_END});
        m->expect = e;
        m->pushes = best_pushes;
        m->nranges = best_ranges;
        m->rslot = best_reg;
        m->mpushes = best_pushes;
        m->mranges = best_ranges;
        return best;
    }

    // A whole-local assignment at instruction j: [-1.0] [assign_local].
    struct Assign {
        int32_t local, value, index;  // ranges: the local, the value, the pushed -1.0
        uint8_t op;
        uint8_t store;  // vm_store_local: the result is the local itself
    };
    bool MatchAssign(int32_t j, Assign* a) const {
        if (!Is(j, C_FLOAT1) || uint32_t(Ops(j)[0]) != kMinusOneBits || !Plain(j + 1) ||
            !is_assign(ins[size_t(j) + 1].cls))
            return false;
        const intptr_t* as = Ops(j + 1);
        const intptr_t e = as[1];
        if (as[0] < 0 || as[0] >= e || as[2] < 0 || as[2] >= e || as[3] < 0 || as[3] > 10)
            return false;
        *a = {int32_t(as[0]), int32_t(as[2]), int32_t(e), uint8_t(as[3]),
              uint8_t(ins[size_t(j) + 1].cls == C_STORE_LOCAL)};
        return true;
    }

    // A whole-local assignment or a postfix step of a local at instruction j.
    int MatchStore(int32_t j, BuildOp* m) {
        const Ins& i0 = ins[size_t(j)];
        *m = BuildOp{};
        m->orig = m->morig = i0.off;
        m->steps = m->msteps = 1;
        if (i0.cls == C_CONST1 && Is(j + 1, C_FLOAT1) && uint32_t(Ops(j + 1)[0]) == kMinusOneBits &&
            Is(j + 2, C_ASSIGN_LOCAL)) {
            const intptr_t* as = Ops(j + 2);
            const intptr_t e = as[2];
            if (as[1] == e + 1 && as[0] >= 0 && as[0] < e && (as[3] == 11 || as[3] == 12)) {
                m->kind = FK_POSTFIX;
                m->local = int32_t(as[0]);
                m->expect = int32_t(e);
                m->tcode = uint8_t(as[3]);
                m->k = reinterpret_cast<const ScriptValue*>(i0.ops);
                m->pushes = m->nranges = 3;
                m->steps = m->msteps = 3;
                return 3;
            }
        }
        Assign as;
        if (MatchAssign(j, &as)) {
            m->kind = FK_ASSIGN_W;
            m->tstore = as.store;
            m->local = as.local;
            m->b = as.value;
            m->tcode = as.op;
            m->expect = as.index;
            m->pushes = m->nranges = 2;
            m->steps = m->msteps = 2;
            return 2;
        }
        return 0;
    }

    // From instruction j, pushes that end with those of every argument of
    // the call right after them, in order, each a copy of a local (below
    // the first push's range) or a number constant: their number (0: no
    // such call). The pushes before the arguments are values the
    // expression reads after the call (the sum a call's result is added
    // to, say). One push alone stays in the block before the call, where it
    // costs no dispatch of its own.
    int32_t CallArgsAt(int32_t j) const {
        for (int32_t k = 0; j + k < N() && (k == 0 || Plain(j + k)); k++) {
            const Ins& in = ins[size_t(j + k)];
            if (in.cls == C_CALL) {
                const intptr_t* a = in.ops + kSymbolRefWords;
                const intptr_t argc = in.n - kSymbolRefWords;
                if (k < 2 || argc < 1 || argc > k || a[0] < k - argc)
                    return 0;
                const intptr_t first = a[0] - (k - argc);  // the range of the first push
                for (int32_t i = 0; i < k; i++) {
                    const Ins& push = ins[size_t(j + i)];
                    if ((i < argc && a[i] != a[0] + i) || (push.cls == C_COPY1 && push.ops[0] >= first))
                        return 0;
                }
                return k;
            }
            if ((in.cls != C_COPY1 && in.cls != C_CONST1) || k >= kScriptMaxArgs)
                return 0;
        }
        return 0;
    }

    // From instruction j, d[k] = c as the compiler emits it: the load of a
    // symbol, an int constant and vm_assign_symbol with "=", whose value and
    // index are those two pushes.
    bool SymCopyAt(int32_t j) const {
        if (j + 2 >= N() || ins[size_t(j)].cls != C_LOAD_SYM || !Is(j + 1, C_CONST1) || !Plain(j + 2))
            return false;
        const Ins& as = ins[size_t(j) + 2];
        if (code[as.off] != reinterpret_cast<intptr_t>(vm_assign_symbol) || as.n != kSymbolRefWords + 3)
            return false;
        const intptr_t* rest = as.ops + kSymbolRefWords;
        return reinterpret_cast<const ScriptValue*>(Ops(j + 1))->type == SV_INT && rest[2] == 0 && rest[1] >= 0 &&
               rest[0] == rest[1] + 1;
    }

    // The operation that starts at instruction j: its length.
    int Match(int32_t j, BuildOp* m) {
        if (const int n = MatchStore(j, m))
            return n;
        *m = BuildOp{};
        m->orig = ins[size_t(j)].off;
        int32_t pos = j;
        bool lone_reset = false;
        if (ins[size_t(j)].cls == C_RESET && Plain(j + 1)) {
            // A postfix step after the reset (a for loop's step, where a
            // continue lands) is one operation with it; a whole-local store
            // leaves the reset alone. Either way the step is not cut into a
            // constant and generic instructions.
            BuildOp probe;
            const int n = MatchStore(j + 1, &probe);
            if (n && probe.kind == FK_POSTFIX) {
                *m = probe;
                m->reset = 1;
                m->orig = ins[size_t(j)].off;
                m->steps = m->msteps = n + 1;
                return n + 1;
            }
            lone_reset = n > 0;
        }
        if (ins[size_t(j)].cls == C_RESET && !lone_reset) {
            BuildOp probe;
            if (Plain(j + 1) && MatchMain(j + 1, &probe) > 0) {
                m->reset = 1;
                pos++;
            }
        }
        int main = MatchExpr(pos, m);
        if (main == 0)
            main = MatchMain(pos, m);
        if (main > 0) {
            m->morig = ins[size_t(pos)].off;
            m->msteps = m->reset + main;
            const int32_t t = pos + main;
            // The range the main part leaves its result in; a single
            // instruction's is known from what follows.
            const intptr_t res = m->expect >= 0 ? m->expect + m->nranges - 1 : -1;
            Assign as;
            if (Plain(t) && MatchAssign(t, &as) && as.index == as.value + 1 && (res < 0 || as.value == res) &&
                as.local < as.value - (m->nranges - 1)) {
                if (m->expect < 0)
                    m->expect = as.value;
                m->local = as.local;
                m->tcode = as.op;
                m->tstore = as.store;
                m->tail = FT_ASSIGN;
                m->torig = ins[size_t(t)].off;
                m->pushes += 2;
                m->nranges += 2;
                m->steps = m->msteps + 2;
                return m->steps;
            }
            // An element of a local stored, or stepped by a postfix ++ or --
            // (which pushes a copy of the old value): the index was pushed
            // before.
            if (Is(t, C_STORE_LOCAL) || Is(t, C_ASSIGN_LOCAL)) {
                const intptr_t* as = Ops(t);
                const bool post = ins[size_t(t)].cls == C_ASSIGN_LOCAL;
                const intptr_t first = m->expect >= 0 ? m->expect : as[2];
                if ((res < 0 || as[2] == res) && as[0] >= 0 && as[0] < first && as[1] >= 0 && as[1] < first &&
                    (post ? as[3] == 11 || as[3] == 12 : as[3] >= 0 && as[3] <= 10)) {
                    if (m->expect < 0)
                        m->expect = int32_t(as[2]);
                    m->local = int32_t(as[0]);
                    m->tindex = int32_t(as[1]);
                    m->tcode = uint8_t(as[3]);
                    m->tail = FT_STORE_AT;
                    m->torig = ins[size_t(t)].off;
                    m->nranges += 1;
                    m->pushes += post;
                    m->steps = m->msteps + 1;
                    return m->steps;
                }
            }
            if ((Is(t, C_JIF) || Is(t, C_JIT)) && (res < 0 || Ops(t)[0] == res)) {
                if (m->expect < 0)
                    m->expect = int32_t(Ops(t)[0]);
                m->tail = Is(t, C_JIF) ? FT_JIF : FT_JIT;
                m->torig = ins[size_t(t)].off;
                m->target = jump_to[size_t(t)];
                m->steps = m->msteps + 1;
                return m->steps;
            }
            m->steps = m->msteps;
            return m->steps;
        }
        const Ins& i0 = ins[size_t(j)];
        *m = BuildOp{};
        m->orig = m->morig = i0.off;
        m->steps = m->msteps = 1;
        switch (i0.cls) {
            case C_RESET:
            case C_PUSHM:
            case C_POPM:
                m->kind = FK_MARK;
                m->code = uint8_t(i0.cls == C_RESET ? 0 : (i0.cls == C_PUSHM ? 1 : 2));
                return 1;
            case C_JUMP:
                m->kind = FK_JUMP;
                m->target = jump_to[size_t(j)];
                return 1;
            case C_JIF:
            case C_JIT:
                m->kind = FK_JUMP_IF;
                m->tail = i0.cls == C_JIF ? FT_JIF : FT_JIT;
                m->a = int32_t(i0.ops[0]);
                m->target = jump_to[size_t(j)];
                return 1;
            default: return 0;
        }
    }

    // A copy of a local (m, at instruction j) that is the index of the
    // element a tree, a local or a constant right after it stores into with
    // "=" (a[i] = tree): one operation with it, which reads the index from
    // the local itself (nothing between writes it) and so need not write the
    // copy. The length of m.
    int FoldIndexCopy(int32_t j, BuildOp* m) {
        if (!Plain(j + 1) || !is_micro(ins[size_t(j) + 1].cls))
            return 1;
        const size_t kept = steps.size();
        BuildOp e;
        const int n = Match(j + 1, &e);
        const bool tree = e.kind == FK_EXPR, single = e.kind == FK_COPY1 || e.kind == FK_CONST1;
        if (n <= 0 || n != e.steps || !(tree || single) || e.reset || e.tail != FT_STORE_AT || e.tcode != 0 ||
            e.tindex != e.expect - 1 || (tree && e.mpushes >= kFastExprRegs)) {
            steps.resize(kept);
            return 1;
        }
        if (single) {
            // a[i] = local or constant: the copy of the value is not written
            // either (the store alone reads it).
            BuildOp s = e;
            s.kind = e.kind == FK_COPY1 ? FK_SET_AT_L : FK_SET_AT_K;
            s.b = e.a;
            s.a = m->a;
            s.tcopy = 1;
            s.tail = FT_NONE;
            s.orig = s.morig = m->orig;
            s.expect = e.expect - 1;
            s.pushes = s.mpushes = 2;
            s.nranges = 3;
            s.mranges = 2;
            s.msteps = s.steps = n + 1;
            *m = s;
            return n + 1;
        }
        e.tcopy = 1;
        e.a = m->a;
        e.orig = e.morig = m->orig;
        // The copy's range and slot come first: the tree's registers (its
        // slots) move up by one.
        for (int32_t k = 0; k <= e.nsteps; k++) {
            steps[size_t(e.first_step + k)].d++;
            steps[size_t(e.first_step + k)].s++;
        }
        e.expect--;
        e.rslot++;
        e.mpushes++;
        e.mranges++;
        e.pushes++;
        e.nranges++;
        e.msteps++;
        e.steps++;
        *m = e;
        return n + 1;
    }

    // How a tree ends, by its tail.
    static uint8_t EndKind(const BuildOp& m) {
        if (m.tail == FT_ASSIGN && m.tcode == 0)
            return m.tstore ? FS_END_STORE : FS_END_ASSIGN;
        if (m.tail == FT_STORE_AT && m.tcode == 0)
            return FS_END_STORE_AT;
        if (m.tail == FT_JIF)
            return FS_END_JIF;
        if (m.tail == FT_JIT)
            return FS_END_JIT;
        return m.tail == FT_NONE ? FS_END : FS_END_TAIL;
    }

    // Some step of the tree reads the local as one number (a leaf, or an
    // operand read in place; not the base of an index, which may hold many).
    bool ReadsOneValue(const BuildOp& m, int32_t local) const {
        for (int32_t i = 0; i < m.nsteps; i++) {
            const FastStep& s = steps[size_t(m.first_step + i)];
            const bool left = (s.kind >= FS_ADD_LK && s.kind <= FS_MOD_LR) || s.kind == FS_BIN_LK ||
                              s.kind == FS_BIN_LL || s.kind == FS_BIN_LR;
            const bool right = s.kind == FS_LOCAL || (s.kind >= FS_ADD_L && s.kind <= FS_MOD_L) ||
                               (s.kind >= FS_ADD_LL && s.kind <= FS_MOD_LL) || s.kind == FS_INDEX_L ||
                               s.kind == FS_BIN_L || s.kind == FS_BIN_LL;
            if ((left && s.left == local) || (right && s.local == local))
                return true;
        }
        return false;
    }

    // A tree of one step over a local and a constant or two locals, stored
    // into a local (or into an element of one, by a local index), left as a
    // value or tested by a jump: an operation of its own.
    static uint8_t OneStepKind(const FastStep& one, int32_t local, uint8_t end, bool index_local) {
        const uint8_t step = one.kind;
        if (end == FS_END_STORE_AT && index_local) {
            if (step >= FS_ADD_LK && step <= FS_MUL_LK)
                return uint8_t(FK_SET_AT_ADD_K + (step - FS_ADD_LK));
            if (step >= FS_ADD_LL && step <= FS_MUL_LL)
                return uint8_t(FK_SET_AT_ADD_L + (step - FS_ADD_LL));
        }
        if (end == FS_END_STORE && one.left == local) {
            if (step >= FS_ADD_LK && step <= FS_MUL_LK)
                return uint8_t(FK_SELF_ADD_K + (step - FS_ADD_LK));
            if (step >= FS_ADD_LL && step <= FS_MUL_LL)
                return uint8_t(FK_SELF_ADD_L + (step - FS_ADD_LL));
        }
        if (end == FS_END_STORE) {
            if (step >= FS_ADD_LK && step <= FS_MUL_LK)
                return uint8_t(FK_STORE_ADD_K + (step - FS_ADD_LK));
            if (step >= FS_ADD_LL && step <= FS_MUL_LL)
                return uint8_t(FK_STORE_ADD_L + (step - FS_ADD_LL));
        } else if (end == FS_END) {
            if (step >= FS_ADD_LK && step <= FS_MUL_LK)
                return uint8_t(FK_VALUE_ADD_K + (step - FS_ADD_LK));
            if (step >= FS_ADD_LL && step <= FS_MUL_LL)
                return uint8_t(FK_VALUE_ADD_L + (step - FS_ADD_LL));
        } else if (end == FS_END_JIF || end == FS_END_JIT) {
            if (step >= FS_LT_LK && step <= FS_GE_LK)
                return uint8_t(FK_TEST_LT_K + (step - FS_LT_LK));
            if (step >= FS_LT_LL && step <= FS_GE_LL)
                return uint8_t(FK_TEST_LT_L + (step - FS_LT_LL));
        }
        return FK_EXPR;
    }

    // The + - * steps of a tree whose right operand is known to be a float
    // become their float forms: a float constant; an int constant after a
    // left register that holds a float, which the step would turn into the
    // same float; a register that an earlier step leaves a float in (a
    // float constant, a quotient, or + - * with a float operand). Every step
    // writes its left operand's register.
    void FloatSteps(const BuildOp& m) {
        bool fl[kFastExprRegs + 1] = {};
        for (int32_t i = 0; i < m.nsteps; i++) {
            FastStep& s = steps[size_t(m.first_step + i)];
            const bool left = s.d <= kFastExprRegs && fl[s.d];
            const bool right = s.s <= kFastExprRegs && fl[s.s];
            bool known = false;  // a float, whatever number the left operand is
            if (s.kind >= FS_ADD_K && s.kind <= FS_MUL_K && (s.type == SV_FLOAT || (left && s.type == SV_INT))) {
                if (s.type == SV_INT) {
                    s.type = SV_FLOAT;
                    s.data = script_float_to_bits(float(int32_t(intptr_t(s.data))));
                }
                s.kind = uint8_t(FS_ADD_KF + (s.kind - FS_ADD_K));
                known = true;
            } else if (s.kind >= FS_ADD_LK && s.kind <= FS_MUL_LK && s.type == SV_FLOAT) {
                s.kind = uint8_t(FS_ADD_LKF + (s.kind - FS_ADD_LK));
                known = true;
            } else if (s.kind >= FS_ADD_LR && s.kind <= FS_MUL_LR && right) {
                s.kind = uint8_t(FS_ADD_LRF + (s.kind - FS_ADD_LR));
                known = true;
            } else if (s.kind >= FS_ADD && s.kind <= FS_MUL) {
                known = left || right;
            } else if (s.kind >= FS_ADD_L && s.kind <= FS_MUL_L) {
                known = left;
            }
            // What the step leaves in its register.
            const bool quotient = (s.kind == FS_BIN || s.kind == FS_BIN_K || s.kind == FS_BIN_L ||
                                   s.kind == FS_BIN_LK || s.kind == FS_BIN_LL || s.kind == FS_BIN_LR) &&
                                  s.code == SOP_DIV;
            if (s.d <= kFastExprRegs)
                fl[s.d] = known || quotient || (s.kind == FS_CONST && s.type == SV_FLOAT);
        }
    }

    // Nothing after the closing jump t of the operation that starts at
    // instruction j reads the ranges it pushed (lo to hi) or their values.
    // Every path from the jump's two successors is followed: it may come
    // back to j (where the operation pushes them again), or end at a return
    // or the end of the code once a range has been pushed above them since
    // the last mark reset (the frame's result is the last range). No
    // instruction on the way may name one of them, and none may be a
    // vm_release (it keeps the last range, whichever that is). A path too
    // long to follow answers no.
    //
    // With `at_mark` the operation starts at a reset of the innermost mark
    // (lo is that mark's first range): past a later reset of the same mark
    // (a for loop's step, where a continue lands), the ranges from lo up are
    // pushed afresh, and naming those pushed again since reads them, not
    // ours. Pushes are counted only through instructions known to push one
    // range each; any other stops the count.
    bool PushedUnread(int32_t j, int32_t t, int32_t lo, int32_t hi, bool at_mark) const {
        constexpr int kMaxVisits = 4096;
        struct At {
            int32_t k;
            bool covered;   // a range lies above lo..hi
            int32_t depth;  // marks pushed above the operation's own
            int32_t again;  // ranges from lo pushed since a reset of its mark; -1: none
        };
        // An instruction is followed once for each state it is reached in.
        std::unordered_set<uint64_t> seen;
        std::vector<At> work = {{t + 1, false, 0, -1}, {jump_to[size_t(t)], false, 0, -1}};
        int visits = 0;
        while (!work.empty()) {
            At a = work.back();
            work.pop_back();
            for (bool more = true; more;) {
                if (a.k == j)
                    break;
                if (a.k >= N()) {
                    if (!a.covered)
                        return false;
                    break;
                }
                const uint64_t state = uint64_t(uint32_t(a.k)) << 32 | uint64_t(uint32_t(a.again + 1) & 0xFFFF) << 16 |
                                       uint64_t(uint32_t(a.depth) & 0x7FFF) << 1 | uint64_t(a.covered);
                if (!seen.insert(state).second)
                    break;
                if (++visits > kMaxVisits)
                    return false;
                const Ins& in = ins[size_t(a.k)];
                if (code[in.off] == reinterpret_cast<intptr_t>(vm_release))
                    return false;
                // The words that may name a range (more, never fewer).
                int first = 0, last = in.n;
                if (in.cls == C_CONST1 || in.cls == C_FLOAT1 || in.cls == C_LOAD_SYM || in.cls == C_JUMP)
                    last = 0;
                else if (in.cls == C_JIF || in.cls == C_JIT)
                    last = 1;
                else if (in.cls == C_CALL)
                    first = kSymbolRefWords;
                const int32_t fresh = a.depth == 0 && a.again >= 0 ? lo + a.again : lo;
                for (int w = first; w < last; w++)
                    if (in.ops[w] >= fresh && in.ops[w] <= hi)
                        return false;
                switch (in.cls) {
                    case C_RETURN:
                        if (!a.covered)
                            return false;
                        more = false;
                        break;
                    case C_RESET:
                        a.covered = false;
                        if (at_mark && a.depth == 0)
                            a.again = 0;
                        break;
                    case C_POPM:
                        a.covered = false;
                        if (a.depth > 0)
                            a.depth--;
                        else
                            a.again = -1;
                        break;
                    case C_PUSHM: a.depth++; break;
                    case C_COPY1:
                    case C_CONST1:
                    case C_FLOAT1:
                    case C_LOAD_SYM:
                    case C_BIN:
                    case C_REF:
                    case C_CALL: a.covered = true; break;
                    case C_JUMP: a.k = jump_to[size_t(a.k)] - 1; break;
                    case C_JIF:
                    case C_JIT: work.push_back({jump_to[size_t(a.k)], a.covered, a.depth, a.again}); break;
                    default: break;
                }
                // The ranges pushed again from lo, one by each instruction
                // known to push one; an inner mark's pushes lie above them.
                if (a.depth == 0 && a.again >= 0) {
                    switch (in.cls) {
                        case C_COPY1:
                        case C_CONST1:
                        case C_FLOAT1:
                        case C_LOAD_SYM:
                        case C_BIN:
                        case C_REF:
                        case C_ASSIGN_LOCAL:
                        case C_STORE_LOCAL: a.again++; break;
                        case C_RESET:
                        case C_PUSHM:
                        case C_JUMP:
                        case C_JIF:
                        case C_JIT: break;
                        default: a.again = -1; break;
                    }
                }
                a.k++;
            }
        }
        return true;
    }

    bool Build() {
        if (!Decode())
            return false;
        op_of.assign(size_t(N()) + 1, -1);
        int32_t j = 0;
        while (j < N()) {
            const Ins& in = ins[size_t(j)];
            if (const int32_t k = CallArgsAt(j)) {
                BuildOp o;
                o.kind = FK_CALL_ARGS;
                o.orig = in.off;
                o.morig = ins[size_t(j + k)].off;
                o.steps = k + 1;
                o.a = k;
                o.b = int32_t(ins[size_t(j + k)].n - kSymbolRefWords);
                o.first_step = int32_t(steps.size());
                o.nsteps = k;
                for (int32_t i = 0; i < k; i++) {
                    const Ins& push = ins[size_t(j + i)];
                    FastStep st1;
                    if (push.cls == C_COPY1) {
                        st1.kind = FS_LOCAL;
                        st1.local = int32_t(push.ops[0]);
                    } else {
                        const ScriptValue* kv = reinterpret_cast<const ScriptValue*>(push.ops);
                        st1.kind = FS_CONST;
                        st1.type = kv->type;
                        st1.data = kv->data;
                    }
                    steps.push_back(st1);
                }
                const intptr_t first = ins[size_t(j + k)].ops[kSymbolRefWords] - (k - o.b);
                after_call = j + k + 1;
                call_copies.clear();
                for (int32_t i = 0; i < k; i++)
                    if (ins[size_t(j + i)].cls == C_COPY1)
                        call_copies.push_back({first + i, ins[size_t(j + i)].ops[0]});
                op_of[size_t(j)] = int32_t(out.size());
                out.push_back(o);
                j += k + 1;
                continue;
            }
            if (SymCopyAt(j)) {
                BuildOp o;
                o.kind = FK_SYM_COPY;
                o.orig = in.off;
                o.morig = ins[size_t(j) + 2].off;
                o.steps = 3;
                o.k = reinterpret_cast<const ScriptValue*>(Ops(j + 1));
                o.expect = int32_t(Ops(j + 2)[kSymbolRefWords + 1]);
                op_of[size_t(j)] = int32_t(out.size());
                out.push_back(o);
                j += 3;
                continue;
            }
            if (!is_micro(in.cls)) {
                BuildOp o;
                o.kind = in.cls == C_RETURN ? FK_RETURN : (in.cls == C_CALL ? FK_CALL : FK_GENERIC);
                if (o.kind == FK_GENERIC && code[in.off] == reinterpret_cast<intptr_t>(vm_assign_symbol) &&
                    in.n == kSymbolRefWords + 3)
                    o.kind = FK_STORE_SYM;
                o.orig = o.morig = in.off;
                o.steps = 1;
                if (o.kind == FK_CALL)
                    o.b = in.n - kSymbolRefWords;
                op_of[size_t(j)] = int32_t(out.size());
                out.push_back(o);
                j++;
                continue;
            }
            const size_t header = out.size();
            op_of[size_t(j)] = int32_t(header);
            BuildOp h;
            h.kind = FK_BLOCK;
            h.orig = in.off;
            out.push_back(h);
            int32_t steps = 0, pushes = 0, nranges = 0;
            for (;;) {
                BuildOp m;
                int len = Match(j, &m);
                if (len <= 0 || len != m.steps)
                    return false;
                if (m.kind == FK_COPY1 && !m.reset && m.tail == FT_NONE)
                    len = FoldIndexCopy(j, &m);
                if (m.kind == FK_BIN && m.tail == FT_ASSIGN && m.tcode == 0 && m.tstore &&
                    (m.code == SOP_ADD || m.code == SOP_SUB || m.code == SOP_MUL)) {
                    // local = a + - * b over two ranges pushed before (a
                    // sum and a call's result, say): one step on them as if
                    // they were locals, stored (FK_STORE_*_L). Nothing reads
                    // the operation's value but the store.
                    FastStep one;
                    const int op = m.code == SOP_ADD ? 0 : (m.code == SOP_SUB ? 1 : 2);
                    one.kind = uint8_t(FS_ADD_LL + op);
                    one.code = m.code;
                    one.left = m.a;
                    one.local = m.b;
                    // A left operand that is the stored local's copy made
                    // by the pushes of the call just before (s = s + f(i)):
                    // the local is read in place (FK_SELF_*_L).
                    bool self = false;
                    if (j == after_call && Plain(j) && !m.reset)
                        for (const auto& c : call_copies)
                            self = self || (c.first == m.a && c.second == m.local);
                    if (self)
                        one.left = m.local;
                    m.first_step = int32_t(this->steps.size());
                    m.nsteps = 1;
                    this->steps.push_back(one);
                    this->steps.push_back(FastStep{self ? uint8_t(FS_END_STORE_SELF) : uint8_t(FS_END_STORE)});
                    m.kind = uint8_t((self ? FK_SELF_ADD_L : FK_STORE_ADD_L) + op);
                    m.mranges = 1;
                    m.mpushes = 0;
                }
                if (m.kind == FK_EXPR) {
                    const uint8_t end = EndKind(m);
                    const bool self = end == FS_END_STORE && ReadsOneValue(m, m.local);
                    this->steps[size_t(m.first_step + m.nsteps)].kind = self ? uint8_t(FS_END_STORE_SELF) : end;
                    if (m.nsteps == 1)
                        m.kind = OneStepKind(this->steps[size_t(m.first_step)], m.local, end, m.tcopy != 0);
                    FastStep& root = this->steps[size_t(m.first_step + m.nsteps - 1)];
                    if (self && m.nsteps > 1 && root.kind >= FS_ADD_LR && root.kind <= FS_MUL_LR &&
                        root.left == m.local && root.d == m.rslot) {
                        root.kind = uint8_t(FS_ACC_ADD + (root.kind - FS_ADD_LR));
                        // Over one step on locals and an int constant: one operation.
                        const FastStep& in = this->steps[size_t(m.first_step)];
                        const bool k = in.kind >= FS_ADD_LK && in.kind <= FS_MUL_LK && in.type == SV_INT;
                        const bool l = in.kind >= FS_ADD_LL && in.kind <= FS_MUL_LL;
                        if (m.nsteps == 2 && (k || l))
                            m.kind = uint8_t(FK_ACC_ADD_ADD + 3 * (root.kind - FS_ACC_ADD) +
                                             (in.kind - (k ? FS_ADD_LK : FS_ADD_LL)));
                    }
                    if (m.kind == FK_EXPR)
                        FloatSteps(m);
                    if (m.kind >= FK_TEST_LT_K && m.kind <= FK_TEST_GE_L &&
                        PushedUnread(j, j + len - 1, m.expect, m.expect + m.mranges - 1, m.reset != 0))
                        m.kind = uint8_t(m.kind + (FK_BRANCH_LT_K - FK_TEST_LT_K));
                }
                m.done = steps;
                steps += len;
                pushes += m.pushes;
                nranges += m.nranges;
                out.push_back(m);
                j += len;
                if (m.kind == FK_JUMP || !Plain(j) || !is_micro(ins[size_t(j)].cls) || CallArgsAt(j) > 0 ||
                    SymCopyAt(j))
                    break;
            }
            for (size_t i = header + 1; i < out.size(); i++)
                out[i].refund = steps - (out[i].done + out[i].steps);
            // A load's room for a symbol of several values: what the
            // operations after it may push stays free.
            int32_t after = 0;
            for (size_t i = out.size(); i-- > header + 1;) {
                if (out[i].kind == FK_LOAD_SYM)
                    out[i].vroom = kScriptValueSlots - after;
                after += out[i].pushes;
            }
            BuildOp& hd = out[header];
            hd.steps = steps;
            hd.pushes = pushes;
            hd.vroom = kScriptValueSlots - pushes;
            hd.nranges = nranges;
        }
        BuildOp end;
        end.kind = FK_END;
        end.orig = end_off;
        op_of[size_t(N())] = int32_t(out.size());
        out.push_back(end);
        // Jump targets are leaders, and every leader starts an operation.
        for (BuildOp& o : out) {
            if (o.target < 0)
                continue;
            const int32_t t = op_of[size_t(o.target)];
            if (t < 0)
                return false;
            o.target = t;
        }
        for (size_t i = 0; i + 1 < out.size(); i++)
            FuseForStep(i);
        return true;
    }

    // The operation resets the innermost mark first.
    static bool Resets(const BuildOp& o) { return o.reset || (o.kind == FK_MARK && o.code == 0); }

    // A for loop's step (out[i], a postfix step by an int after its reset)
    // and the jump back that ends its block, to a block whose first
    // operation resets the same mark (no mark is pushed or popped between):
    // one FK_FOR_* operation, with the loop's test when that first operation
    // is a comparison of the stepped local with an int constant or a local
    // that jumps when false (out of the loop, for the loop's test), and
    // which expects the same range as the step (both come right after a
    // reset).
    void FuseForStep(size_t i) {
        BuildOp& o = out[i];
        const BuildOp& jump = out[i + 1];
        if (o.kind != FK_POSTFIX || !o.reset || jump.kind != FK_JUMP || jump.refund != 0 || jump.target < 0 ||
            size_t(jump.target) + 1 >= out.size())
            return;
        const BuildOp& block = out[size_t(jump.target)];
        const BuildOp& test = out[size_t(jump.target) + 1];
        if (block.kind != FK_BLOCK || !Resets(test) || o.k->custom || o.k->type != SV_INT)
            return;
        o.kind = FK_FOR_NEXT;
        o.target = jump.target;
        // The step as one int added (wrapping, as ++ and -- do).
        const uint32_t k = uint32_t(int32_t(intptr_t(o.k->data)));
        o.a = int32_t(o.tcode == 11 ? k : 0u - k);
        // The test's comparison, as a branch (0 to 7) or a test whose value
        // is written too.
        const bool branch = test.kind >= FK_BRANCH_LT_K && test.kind <= FK_BRANCH_GE_L;
        const int cmp = branch ? test.kind - FK_BRANCH_LT_K : test.kind - FK_TEST_LT_K;
        if ((!branch && (test.kind < FK_TEST_LT_K || test.kind > FK_TEST_GE_L)) || test.tail != FT_JIF ||
            test.expect != o.expect)
            return;
        const FastStep& s = steps[size_t(test.first_step)];
        if (s.left != o.local || (cmp < 4 && s.type != SV_INT))
            return;
        o.b = cmp < 4 ? int32_t(intptr_t(s.data)) : s.local;
        o.mranges = test.mranges;
        o.mpushes = test.mpushes;
        o.tstore = !branch;
        o.rslot = test.rslot;
        o.kind = uint8_t(FK_FOR_LT_K + cmp);
    }
};

// FastCode::named and ref_chunks: the copies of the words name one symbol
// where these do (code_copy keeps that), so one SymbolRef per symbol serves
// them all, and their instructions lie at the same offsets. Only the
// instructions every run reaches (short of a fault or a return) count: no
// jump before them lands past them, so they lie in no branch of an if and in
// no loop's body; a line a branch may skip is not worth the walk's asking for
// it on every frame.
void note_named(const Builder& b, FastCode* f) {
    const SymbolRefList* seen[kFastNamed];
    int count = 0;
    int32_t reach = 0;  // the furthest a jump met so far lands
    constexpr ptrdiff_t kChunks = ptrdiff_t(sizeof f->ref_chunks) * 8;
    for (int32_t j = 0; j < b.N(); j++) {
        const Ins& in = b.ins[size_t(j)];
        const bool reached = in.off >= reach;
        if (is_jump(in.cls)) {
            const int32_t t = b.jump_to[size_t(j)];
            reach = std::max(reach, t < b.N() ? b.ins[size_t(t)].off : b.end_off);
        }
        const auto h = reinterpret_cast<ScriptHandler>(b.code[in.off]);
        if (!reached || !vm_has_symbol_ref(h))
            continue;
        const ptrdiff_t at = in.off + 2;
        // The instruction's own two words, its SymbolRef and, for an
        // assignment, the operands after it.
        const ptrdiff_t last = std::min((at + kSymbolRefWords + 2) / kFastChunkWords, kChunks - 1);
        for (ptrdiff_t k = (at - 2) / kFastChunkWords; k <= last; k++)
            f->ref_chunks |= uint32_t(1) << k;
        if (count == kFastNamed || at > UINT16_MAX || (h != vm_load_symbol && h != vm_assign_symbol))
            continue;
        const SymbolRefList* list = reinterpret_cast<const SymbolRef*>(in.ops)->owner;
        if (!list || std::find(seen, seen + count, list) != seen + count)
            continue;
        seen[count] = list;
        f->named[count++] = uint16_t(at);
    }
}

}  // namespace

FastCode* fast_build(intptr_t* code) {
    if (!code || !code[0])
        return nullptr;
    try {
        Builder b;
        b.code = code;
        if (!b.Build())
            return nullptr;
        FastCode* f = new (std::nothrow) FastCode();
        if (!f)
            return nullptr;
        int32_t entries = 0, consts = 0;
        for (const BuildOp& o : b.out) {
            entries += is_entry(o.kind);
            consts += reads_const(o.kind);
        }
        f->ops = new (std::nothrow) FastOp[b.out.size()];
        f->entry_offsets = new (std::nothrow) int32_t[size_t(entries)];
        f->entry_ops = new (std::nothrow) int32_t[size_t(entries)];
        if (!b.steps.empty()) {
            f->steps = new (std::nothrow) FastStep[b.steps.size()];
            if (f->steps)
                std::copy(b.steps.begin(), b.steps.end(), f->steps);
        }
        if (consts > 0)
            f->consts = new (std::nothrow) ScriptValue[size_t(consts)];
        if (!f->ops || !f->entry_offsets || !f->entry_ops || (!b.steps.empty() && !f->steps) ||
            (consts > 0 && !f->consts)) {
            fast_free(f);
            return nullptr;
        }
        f->count = int32_t(b.out.size());
        note_named(b, f);
        int32_t c = 0;
        for (size_t i = 0; i < b.out.size(); i++) {
            const BuildOp& o = b.out[i];
            f->ops[i] = o;
            if (reads_const(o.kind)) {
                // A number (texts never live in code): its two words.
                f->consts[c].type = o.k->type;
                f->consts[c].data = o.k->data;
                f->ops[i].k = f->consts + c++;
            }
            if (o.nsteps > 0)
                f->ops[i].st = f->steps + o.first_step;
            if (o.target >= 0)
                f->ops[i].to = f->ops + o.target;
            f->ops[i].jit = o.tail == FT_JIT;
            if (is_entry(o.kind)) {
                f->entry_offsets[f->entries] = o.orig;
                f->entry_ops[f->entries] = int32_t(i);
                f->entries++;
            }
        }
        return f;
    } catch (...) {
        return nullptr;  // out of memory while building: the code runs as it is
    }
}

int fast_named_lists(const FastCode* fast, const intptr_t* code, const SymbolRefList** out) {
    int count = 0;
    if (fast && code)
        for (uint16_t at : fast->named)
            if (at)
                if (const SymbolRefList* list = reinterpret_cast<const SymbolRef*>(code + at)->owner)
                    out[count++] = list;
    return count;
}

FastCode* fast_share(FastCode* fast) {
    if (fast)
        fast->users++;
    return fast;
}

void fast_free(FastCode* fast) {
    if (!fast || --fast->users > 0)
        return;
    delete[] fast->consts;
    delete[] fast->ops;
    delete[] fast->entry_offsets;
    delete[] fast->entry_ops;
    delete[] fast->steps;
    delete fast;
}
