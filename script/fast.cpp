// The fast form of compiled code: building it, and the loop that runs it.
// fast.h explains the contract: same slots, same ranges, same steps.

#include "script/fast.h"

#include <algorithm>
#include <new>
#include <vector>

#include "script/engine.h"

namespace {

// Turns threaded code words into a list of operations that can each do the work of several
// instructions, then runs that list. fast_build has a Builder decode the words, find the jump
// targets and fold straight-line instructions into blocks. ExecuteFast walks the blocks with the
// range count and value top in local variables, written back before a handler or the plain loop
// runs. A block's steps and stack room are checked once, at its head. When an operation meets
// values or range indexes it was not built for, the unused steps are returned, RunPlain finishes
// the block, and fast_entry finds where to go on.
constexpr int kValueLimit = kScriptValueSlots + kScriptValueSpare;

// BinaryOp code of the assignment operators 1 to 12.
constexpr int kAssignCodes[13] = {-1, SOP_MUL, SOP_DIV, SOP_MOD, SOP_ADD, SOP_SUB, SOP_SHL,
                                  SOP_SHR, SOP_LAND, SOP_XOR, SOP_LOR, SOP_ADD, SOP_SUB};

constexpr uint32_t kMinusOneBits = 0xBF800000u;  // the float -1.0: "no index written"
// Also the number of registers ExecuteFast keeps for a tree. An expression that would push a 17th
// value is cut back to the longest complete tree before that push, and the instructions after it
// become operations of their own.
constexpr int kExprRegs = 16;  // value slots an FK_EXPR pushes at most

// --- building ----------------------------------------------------------------

enum InsClass {
    // What classify leaves for an instruction it has no pattern for. Build makes it an FK_GENERIC
    // operation, which calls the instruction's own handler.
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
};

// One decoded instruction. The operands are not copied: ops points two words past the handler
// word, into the code itself, and so does any constant pointer later taken from it.
struct Ins {
    int32_t off;
    int32_t n;
    intptr_t* ops;
    InsClass cls;
    int code;  // C_BIN: the operation
};

// Tells which instructions may stand inside a block. An assign_local is not one of them: it gets
// into a block only as the end of a longer pattern, behind the -1.0 that MatchAssign or MatchStore
// looks for. Left over alone, it ends the block and runs as a generic operation.
bool is_micro(InsClass c) { return c != C_OTHER && c != C_RETURN && c != C_ASSIGN_LOCAL; }
bool is_jump(InsClass c) { return c == C_JUMP || c == C_JIF || c == C_JIT; }

// Compares the handler word with the known handlers and checks operand count and sign too. An
// instruction with an unusual shape, such as a copy of two ranges, stays C_OTHER, so the pattern
// code can read operands without checking their number again.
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
        // The constant is read in place, its operand words viewed as a ScriptValue. Strings and
        // custom values stay C_OTHER, because a step of an expression carries just a type and a
        // data word.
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

// Works on instruction indexes, not word offsets. Decode fills ins, leader and jump_to; Build then
// appends to out and steps and notes in op_of which operation begins at an instruction. Jump
// targets stay instruction indexes until the last pass of Build turns them into operation indexes.
struct Builder {
    intptr_t* code = nullptr;
    std::vector<Ins> ins;
    std::vector<char> leader;
    std::vector<int32_t> jump_to;  // instruction index of each jump's target
    std::vector<FastOp> out;
    std::vector<int32_t> op_of;    // operation starting at each leader instruction
    std::vector<FastStep> steps;   // of every FK_EXPR
    int32_t end_off = 0;

    int32_t N() const { return int32_t(ins.size()); }
    // Instruction j continues the straight line (it exists and nothing jumps to it).
    bool Plain(int32_t j) const { return j < N() && !leader[size_t(j)]; }
    // The Plain test keeps patterns from swallowing a jump target: control arriving there needs an
    // operation that starts exactly at that instruction.
    bool Is(int32_t j, InsClass c) const { return Plain(j) && ins[size_t(j)].cls == c; }
    const intptr_t* Ops(int32_t j) const { return ins[size_t(j)].ops; }

    // Splits the words into instructions and marks the leaders: the first instruction, whatever
    // follows a jump or a return, and each jump target. An untaken conditional jump does not start
    // a leader, so a block can run on past it. False means the code gets no fast form.
    bool Decode() {
        int32_t off = 0;
        while (code[off]) {
            const intptr_t n = code[off + 1];
            // A negative operand count, or an instruction that would reach the capacity of the
            // code buffer, ends the decoding before its operands are looked at.
            if (n < 0 || off + 2 + n >= kScriptCodeWords)
                return false;
            ins.push_back(classify(code, off));
            off += 2 + int32_t(n);
        }
        end_off = off;
        // Maps a word offset to the instruction that begins there, with -1 for words inside an
        // instruction. The end offset maps to N(), so a jump to the end of the body is a valid
        // target.
        std::vector<int32_t> at(size_t(end_off) + 1, -1);
        for (int32_t j = 0; j < N(); j++)
            at[size_t(ins[size_t(j)].off)] = j;
        at[size_t(end_off)] = N();
        // One entry more than there are instructions: a jump or return in last place marks the
        // entry after it, and the end itself can be a target.
        leader.assign(size_t(N()) + 1, 0);
        jump_to.assign(size_t(N()), -1);
        leader[0] = 1;
        for (int32_t j = 0; j < N(); j++) {
            const Ins& in = ins[size_t(j)];
            if (in.cls == C_JUMP || in.cls == C_RETURN)
                leader[size_t(j) + 1] = 1;
            if (!is_jump(in.cls))
                continue;
            // The displacement counts from the end of the jump instruction. A conditional jump at
            // offset 10 with two operands and displacement 6 lands at 10 + 2 + 2 + 6 = 20.
            const intptr_t disp = in.cls == C_JUMP ? in.ops[0] : in.ops[1];
            const intptr_t target = intptr_t(in.off) + 2 + in.n + disp;
            // A target outside the code or in the middle of an instruction makes the whole build
            // fail, so jump_to holds a real instruction or the end for every jump.
            if (target < 0 || target > end_off || at[size_t(target)] < 0)
                return false;
            jump_to[size_t(j)] = at[size_t(target)];
            leader[size_t(at[size_t(target)])] = 1;
        }
        return true;
    }

    // The main part of a value operation at instruction j: its length.
    int MatchMain(int32_t j, FastOp* m) {
        const Ins& i0 = ins[size_t(j)];
        // A one-range copy followed by an operation that uses the copy as its right operand. The
        // operation names its operands by range index, so the pair is right only if the copy's
        // range really lands at index e. That is unknown here; it is kept in expect and tested
        // when the operation runs.
        if (i0.cls == C_COPY1 && Plain(j + 1)) {
            const intptr_t a = i0.ops[0];
            if (Is(j + 1, C_BIN)) {
                const intptr_t* b = Ops(j + 1);
                const intptr_t e = b[1];
                // Both the copied range and the left operand must lie below e, so that they
                // existed before this pair pushed anything.
                if (a < e && b[0] < e) {
                    m->kind = FK_XL_BIN;
                    m->code = uint8_t(ins[size_t(j) + 1].code);
                    m->a = int32_t(b[0]);
                    m->b = int32_t(a);
                    m->expect = int32_t(e);
                    m->pushes = 1;
                    // Two ranges but one value: the copy takes a slot and a range, while the
                    // result reuses the left operand's slots and adds just a range. With e = 6 the
                    // copy is range 6 and the result range 7.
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
        case C_BIN:
            m->kind = FK_BIN;
            m->code = uint8_t(i0.code);
            m->a = int32_t(i0.ops[0]);
            m->b = int32_t(i0.ops[1]);
            m->pushes = 0;
            return 1;
        default:
            return 0;
        }
    }

    // From instruction j, the longest run of one-value local copies, number
    // constants and binary operations that forms one tree with at least one
    // operation: each operation takes the two values pushed last, as the
    // compiler emits expressions. Its length (0: none).
    int MatchExpr(int32_t j, FastOp* m) {
        // The build keeps a model of the stack instead of values. For locals 0 and 1 and first
        // range 5, a * b + 2 pushes ranges 5 and 6, the product as 7, the constant as 8 and the
        // sum as 9. That is five ranges and three value slots, and the sum ends in register 0.
        struct Entry {
            int32_t rel;  // range pushed, relative to the first
            int reg;      // value slot, relative to the value top at entry
        };
        Entry st[kExprRegs];
        std::vector<FastStep> prog;
        int depth = 0, pushes = 0, nranges = 0, bins = 0;
        int32_t e = -1, max_local = -1;
        int best = 0, best_pushes = 0, best_ranges = 0, best_reg = 0;
        std::vector<FastStep> best_prog;
        // The scan goes on after a complete tree, since a longer one may follow, and keeps the
        // best so far. It stops at a jump target or at the first instruction that does not fit.
        for (int32_t k = j; k < N() && (k == j || Plain(k)); k++) {
            const Ins& in = ins[size_t(k)];
            FastStep st1;
            if (in.cls == C_COPY1 || in.cls == C_CONST1 || in.cls == C_FLOAT1) {
                if (depth >= kExprRegs || pushes >= kExprRegs)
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
            } else if (in.cls == C_BIN && depth >= 2) {
                const Entry l = st[depth - 2], r = st[depth - 1];
                // The first operation fixes e, the frame index of the tree's first range: its left
                // operand index less that operand's place in the model. Later operations must
                // agree with it, otherwise they name ranges outside the tree and the scan ends.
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
                default: st1.kind = FS_BIN; break;
                }
                st1.code = uint8_t(in.code);
                // The result takes the left operand's register, as the machine leaves a one-value
                // result in the left operand's slot.
                st1.d = uint8_t(l.reg);
                st1.s = uint8_t(r.reg);
                // A leaf pushed just before is read by the operation itself.
                if (st1.kind != FS_BIN && !prog.empty() && prog.back().d == r.reg &&
                    (prog.back().kind == FS_CONST || prog.back().kind == FS_LOCAL)) {
                    // Folding the leaf drops one step. The kind is moved by the distance between
                    // two families of step kinds, which works only while each family lists its
                    // seven operations in the same order. FS_BIN has no such families and keeps
                    // both operands in registers.
                    const FastStep leaf = prog.back();
                    prog.pop_back();
                    st1.kind = uint8_t(st1.kind + (leaf.kind == FS_CONST ? FS_ADD_K - FS_ADD : FS_ADD_L - FS_ADD));
                    st1.local = leaf.local;
                    st1.type = leaf.type;
                    st1.data = leaf.data;
                }
                // A left operand that is a local is read by the operation
                // too. Nothing is written while a tree runs, so reading it
                // later reads the same value. Only the right operand's steps
                // lie between, and they write higher registers: the last
                // step that wrote the left register loaded it.
                if (st1.kind != FS_BIN) {
                    for (size_t q = prog.size(); q-- > 0;) {
                        if (prog[q].d != l.reg)
                            continue;
                        if (prog[q].kind == FS_LOCAL) {
                            // With both leaves folded, a copy of local 0, a copy of local 1 and a
                            // multiplication become the single step FS_MUL_LL. Adding the constant
                            // 2 then gives FS_ADD_K, so the five instructions of a * b + 2 run as
                            // two steps.
                            st1.left = prog[q].local;
                            prog.erase(prog.begin() + long(q));
                            st1.kind = uint8_t(st1.kind >= FS_ADD_L   ? st1.kind + (FS_ADD_LL - FS_ADD_L)
                                               : st1.kind >= FS_ADD_K ? st1.kind + (FS_ADD_LK - FS_ADD_K)
                                                                      : st1.kind + (FS_ADD_LR - FS_ADD));
                        }
                        break;
                    }
                }
                depth -= 2;
                st[depth++] = {nranges, l.reg};
                nranges++;
                bins++;
            } else {
                break;
            }
            prog.push_back(st1);
            // Only a point where one value is left counts as a complete tree. The locals read must
            // lie below e; one at or above it would name a range that the tree itself pushes, and
            // the step would read a range not yet written.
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
        // Kept as an index because the steps vector may move while it grows. fast_build turns it
        // into a pointer once the final array exists.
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
    };
    bool MatchAssign(int32_t j, Assign* a) const {
        if (!Is(j, C_FLOAT1) || uint32_t(Ops(j)[0]) != kMinusOneBits || !Is(j + 1, C_ASSIGN_LOCAL))
            return false;
        const intptr_t* as = Ops(j + 1);
        // The operands of assign_local are the local, the index range, the value range and the
        // operator. The range pushed by the -1.0 must be the index, and local and value must be
        // older than it. Operators 11 and 12 are left to the postfix pattern.
        const intptr_t e = as[1];
        if (as[0] < 0 || as[0] >= e || as[2] < 0 || as[2] >= e || as[3] < 0 || as[3] > 10)
            return false;
        *a = {int32_t(as[0]), int32_t(as[2]), int32_t(e), uint8_t(as[3])};
        return true;
    }

    // A whole-local assignment or a postfix step of a local at instruction j.
    int MatchStore(int32_t j, FastOp* m) {
        // Tried before the value patterns, because the constant or the -1.0 that begins a store
        // would otherwise be taken as a value operation of its own.
        const Ins& i0 = ins[size_t(j)];
        *m = FastOp{};
        m->orig = m->morig = i0.off;
        m->steps = m->msteps = 1;
        if (i0.cls == C_CONST1 && Is(j + 1, C_FLOAT1) && uint32_t(Ops(j + 1)[0]) == kMinusOneBits &&
            Is(j + 2, C_ASSIGN_LOCAL)) {
            const intptr_t* as = Ops(j + 2);
            const intptr_t e = as[2];
            // For a postfix step the constant is range e, the -1.0 is range e + 1 and the local
            // lies below both. Three values are counted: the constant, the -1.0 and the old value
            // that the assignment leaves as its result.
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
            m->local = as.local;
            m->b = as.value;
            m->tcode = as.op;
            m->expect = m->texpect = as.index;
            m->pushes = m->nranges = 2;
            m->steps = m->msteps = 2;
            return 2;
        }
        return 0;
    }

    // The operation that starts at instruction j: its length.
    int Match(int32_t j, FastOp* m) {
        // Builds the longest operation it knows from here: a store, or an optional mark reset, a
        // main part and an optional tail that uses its result. What is left becomes a mark or jump
        // operation. The length returned equals the steps charged, one for each instruction.
        if (const int n = MatchStore(j, m))
            return n;
        *m = FastOp{};
        m->orig = ins[size_t(j)].off;
        int32_t pos = j;
        if (ins[size_t(j)].cls == C_RESET) {
            FastOp probe;
            // The reset is folded in only when a value operation follows at once. A reset with
            // anything else behind it becomes an FK_MARK.
            if (Plain(j + 1) && MatchMain(j + 1, &probe) > 0) {
                m->reset = 1;
                pos++;
            }
        }
        int main = MatchExpr(pos, m);
        if (main == 0)
            main = MatchMain(pos, m);
        if (main > 0) {
            // morig and msteps record where the main part begins and how many instructions are
            // done when it ends, the reset included. ExecuteFast uses them to leave between reset,
            // main part and tail without repeating or skipping any.
            m->morig = ins[size_t(pos)].off;
            m->msteps = m->reset + main;
            const int32_t t = pos + main;
            // The range the main part leaves its result in; a single
            // instruction's is known from what follows.
            const intptr_t res = m->expect >= 0 ? m->expect + m->nranges - 1 : -1;
            Assign as;
            // The assignment must take the main part's result as its value, and its local must be
            // older than any range the main part pushes. For a main part with two ranges and a
            // result at 7, the local has to be below 6.
            if (Plain(t) && MatchAssign(t, &as) && as.index == as.value + 1 && (res < 0 || as.value == res) &&
                as.local < as.value - (m->nranges - 1)) {
                // A single instruction learns its range index here: its result must be the range
                // the assignment names. Without a tail expect stays -1, as the result may then
                // land anywhere.
                if (m->expect < 0)
                    m->expect = as.value;
                m->local = as.local;
                m->tcode = as.op;
                m->texpect = as.index;
                m->tail = FT_ASSIGN;
                m->torig = ins[size_t(t)].off;
                m->pushes += 2;
                m->nranges += 2;
                m->steps = m->msteps + 2;
                return m->steps;
            }
            // The jump is folded in only when it tests the result just made. A condition that
            // names another range becomes an FK_JUMP_IF, which reads the range by its index.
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
        *m = FastOp{};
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
        default:
            return 0;
        }
    }

    // Groups the instructions into blocks, each a header followed by its operations, with generic
    // operations and returns standing alone between them. Operations are put out in code order,
    // which the search in fast_entry depends on.
    bool Build() {
        if (!Decode())
            return false;
        op_of.assign(size_t(N()) + 1, -1);
        int32_t j = 0;
        while (j < N()) {
            const Ins& in = ins[size_t(j)];
            if (!is_micro(in.cls)) {
                FastOp o;
                o.kind = in.cls == C_RETURN ? FK_RETURN : FK_GENERIC;
                o.orig = o.morig = in.off;
                o.steps = 1;
                op_of[size_t(j)] = int32_t(out.size());
                out.push_back(o);
                j++;
                continue;
            }
            // The header is filled in after its operations, when the totals are known. It is
            // reached through its index, since out may move while operations are added.
            const size_t header = out.size();
            op_of[size_t(j)] = int32_t(header);
            FastOp h;
            h.kind = FK_BLOCK;
            h.orig = in.off;
            out.push_back(h);
            int32_t steps = 0, pushes = 0, nranges = 0;
            for (;;) {
                FastOp m;
                const int len = Match(j, &m);
                if (len <= 0 || len != m.steps)
                    return false;
                // done counts the block's steps before this operation. For operations of 3, 2 and
                // 1 steps it is 0, 3 and 5.
                m.done = steps;
                steps += len;
                pushes += m.pushes;
                nranges += m.nranges;
                out.push_back(m);
                j += len;
                // A block also ends before a jump target, so that control can enter there through
                // a header of its own.
                if (m.kind == FK_JUMP || !Plain(j) || !is_micro(ins[size_t(j)].cls))
                    break;
            }
            // refund is what a taken jump gives back, as the header charged the whole block. In
            // the block of 3, 2 and 1 steps it is 3, 1 and 0.
            for (size_t i = header + 1; i < out.size(); i++)
                out[i].refund = steps - (out[i].done + out[i].steps);
            FastOp& hd = out[header];
            hd.steps = steps;
            hd.pushes = pushes;
            hd.nranges = nranges;
            hd.next = int32_t(out.size());
        }
        FastOp end;
        end.kind = FK_END;
        end.orig = end_off;
        op_of[size_t(N())] = int32_t(out.size());
        // The end has an operation too, so a body without a return stops cleanly and a jump to the
        // end has somewhere to go.
        out.push_back(end);
        // Jump targets are leaders, and every leader starts an operation.
        for (FastOp& o : out) {
            if (o.target < 0)
                continue;
            const int32_t t = op_of[size_t(o.target)];
            if (t < 0)
                return false;
            o.target = t;
        }
        return true;
    }
};

// --- running -----------------------------------------------------------------

// The slot holds nothing that writing over it would have to release.
inline bool free_slot(const ScriptValue& v) { return !v.custom && v.type != SV_STRING; }

// script_local_cap(recorded, local) >= 1, without working out the cap.
inline bool local_has_room(int32_t recorded, const ValueRange& local) {
    static_assert(kScriptLocalSlots >= 1, "a local holds a value");
    // The cap is the least of the recorded capacity, kScriptLocalSlots and the slots left in the
    // value array. It is at least 1 exactly when both of these tests hold.
    return recorded >= 1 && local.first < kValueLimit;
}

// ScriptValue::Assign, with numbers copied in line.
inline void copy_value(ScriptValue& d, const ScriptValue& s) {
    // A string or custom value on either side takes the slow way, so the destination's old payload
    // is never just overwritten.
    if (!s.custom && s.type != SV_STRING && free_slot(d)) {
        d.type = s.type;
        d.data = s.data;
    } else {
        d.Assign(s);
    }
}

// Widens with the sign, so the full data word is zero just when the int is zero. The condition
// tests compare the whole word.
inline uintptr_t int_word(int32_t v) { return uintptr_t(intptr_t(v)); }

// ScriptValue::BinaryOp (not swapped), with the common number cases in line.
inline void bin1(ScriptValue& a, const ScriptValue& b, int code) {
    // Changes a in place. Int arithmetic goes through unsigned so that it wraps: 2147483647 + 1
    // gives -2147483648 instead of undefined behaviour. Int division and the bit operations are
    // not in line and reach BinaryOp at the end.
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
        default: break;
        }
    } else if ((a.type == SV_FLOAT || a.type == SV_INT) && (b.type == SV_FLOAT || b.type == SV_INT) && !a.custom) {
        // One float is enough to make the operation a float one: int 7 divided by float 2.0 is
        // stored as float 3.5. Comparisons store an int 0 or 1, so the type has to change along
        // with the data.
        const float x = a.AsFloat(), y = b.AsFloat();
        float f;
        switch (code) {
        case SOP_ADD: f = x + y; break;
        case SOP_SUB: f = x - y; break;
        case SOP_MUL: f = x * y; break;
        case SOP_DIV: f = x / y; break;
        case SOP_GE: a.type = SV_INT; a.data = x >= y; return;
        case SOP_GT: a.type = SV_INT; a.data = x > y; return;
        case SOP_LE: a.type = SV_INT; a.data = x <= y; return;
        case SOP_LT: a.type = SV_INT; a.data = x < y; return;
        default: a.BinaryOp(code, b, false); return;
        }
        a.type = SV_FLOAT;
        a.data = script_float_to_bits(f);
        return;
    }
    a.BinaryOp(code, b, false);
}

// A number held outside the value stack.
struct Num {
    int32_t type;
    uintptr_t data;
};

inline float num_float(const Num& n) {
    return n.type == SV_INT ? float(int32_t(intptr_t(n.data))) : script_bits_to_float(uint32_t(n.data));
}

// ScriptValue::BinaryOp on two numbers, for the operations the run loop
// does not do in line; kept out of it so that it stays small.
[[gnu::noinline, gnu::cold]] bool num_bin_general(Num& a, const Num& b, int code) {
    // Works on temporary values, so a is unchanged when the result is not a number. The caller can
    // then drop the whole expression and let the plain loop do it.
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
    // Must give the same results as bin1, since the same code can run either way, depending on the
    // values it meets.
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
        case SOP_GE: a.type = SV_INT; a.data = x >= y; return true;
        case SOP_GT: a.type = SV_INT; a.data = x > y; return true;
        case SOP_LE: a.type = SV_INT; a.data = x <= y; return true;
        case SOP_LT: a.type = SV_INT; a.data = x < y; return true;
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
    // With one side empty the other is the result, unchanged. With both empty the left range is
    // returned, so the result is empty too.
    if (lc <= 0 || rc <= 0)
        return lc > 0 ? L : (rc > 0 ? R : L);
    // The longer range is changed in place, the left one when they are equally long. If that is
    // the right operand, swapped tells BinaryOp that the operands are exchanged, which matters for
    // operations such as subtraction.
    const bool swapped = lc < rc;
    const ValueRange t = swapped ? R : L;
    const ValueRange s = swapped ? L : R;
    ScriptValue* tv = V + t.first;
    const ScriptValue* sv = V + s.first;
    const int tc = t.Count(), sc = s.Count();
    // A single value is applied to every element of the longer range. Otherwise elements are
    // paired up, and the rest stays as it was: with four values and two, the last two are
    // unchanged.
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
        // The result stays in the left operand's slot and no slot is added, so the callers push
        // just a range for it.
        bin1(V[L.first], V[R.first], code);
        return L;
    }
    return bin_ranges_wide(V, L, R, code);
}

// The data word of every value is 0 (vm_jump_if_false) / of every value
// is non-zero and there is one (vm_jump_if_true).
inline bool all_zero(const ScriptValue* v, int n) {
    // An empty range gives true here and false in all_set, so an empty condition counts as false
    // for both kinds of jump.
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

}  // namespace

// Returns null when there is no code, when Builder refuses it or when memory runs out; a frame
// without a fast form runs through ExecuteFrame. Number constants are not copied into FK_CONST1,
// FK_XK_BIN and FK_POSTFIX operations but pointed to, so the code words must stay where they are
// while the form is in use.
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
        // Counts the operations at which control may enter from outside: headers, generic
        // operations, returns and the end. Operations inside a block are left out, because
        // entering there would skip the header's charge and bounds check.
        int32_t entries = 0;
        for (const FastOp& o : b.out)
            entries += o.kind == FK_BLOCK || o.kind == FK_GENERIC || o.kind == FK_RETURN || o.kind == FK_END;
        f->ops = new (std::nothrow) FastOp[b.out.size()];
        f->entry_offsets = new (std::nothrow) int32_t[size_t(entries)];
        f->entry_ops = new (std::nothrow) int32_t[size_t(entries)];
        if (!b.steps.empty()) {
            f->steps = new (std::nothrow) FastStep[b.steps.size()];
            if (f->steps)
                std::copy(b.steps.begin(), b.steps.end(), f->steps);
        }
        if (!f->ops || !f->entry_offsets || !f->entry_ops || (!b.steps.empty() && !f->steps)) {
            fast_free(f);
            return nullptr;
        }
        f->count = int32_t(b.out.size());
        for (size_t i = 0; i < b.out.size(); i++) {
            const FastOp& o = b.out[i];
            f->ops[i] = o;
            if (o.kind == FK_EXPR)
                f->ops[i].st = f->steps + o.first_step;
            if (o.kind == FK_BLOCK || o.kind == FK_GENERIC || o.kind == FK_RETURN || o.kind == FK_END) {
                // Offsets are added in rising order, since the operations are in code order. A
                // block is listed under its header's offset alone.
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

void fast_free(FastCode* fast) {
    // fast_build also calls this for a form with some arrays missing, which works because delete[]
    // of null does nothing.
    if (!fast)
        return;
    delete[] fast->ops;
    delete[] fast->entry_offsets;
    delete[] fast->entry_ops;
    delete[] fast->steps;
    delete fast;
}

int ScriptEngine::RunPlain(intptr_t** pip, int count, bool stop_at_jump) {
    intptr_t* ip = *pip;
    // A negative count does not stop the loop, so the frame runs to its end. Otherwise count is
    // the number of instructions to run, jumps included.
    for (; count != 0; count--) {
        const intptr_t h = ip[0];
        if (!h) {
            *pip = ip;
            return kPlainDone;
        }
        const int n = int(ip[1]);
        // Cleared before each handler, because the distance is added to ip whether or not the
        // instruction was a jump.
        jump = 0;
        reinterpret_cast<ScriptHandler>(h)(this, ip + 2, n);
        // A return is not charged a step and leaves ip at the return itself. With faulted set it
        // counts as an abort, not as a normal end.
        if (returning) {
            returning = false;
            *pip = ip;
            return faulted ? kPlainAbort : kPlainDone;
        }
        ip += 2 + n + jump;
        // Limits are tested after the instruction, so the one that spends the last step still
        // takes effect before the frame is given up. It may also have pushed past the value or
        // range limit, which is what the spare slots are for.
        if (--step_budget <= 0 || value_top >= kScriptValueSlots || range_base + range_count >= kScriptRangeSlots) {
            *pip = ip;
            return kPlainAbort;
        }
        // Lets the caller look for a fast operation where the jump landed. A jump of distance 0
        // goes on like any other instruction.
        if (stop_at_jump && jump != 0)
            break;
    }
    *pip = ip;
    return kPlainNext;
}

namespace {

// The operation that begins at a code position (a block, a generic
// operation or the end), or null.
const FastOp* fast_entry(const FastCode* f, const intptr_t* code, const intptr_t* ip) {
    // A binary search over the rising entry offsets. A position inside a block gives null, and the
    // caller then has to finish the frame in the plain loop.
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

bool ScriptEngine::ExecuteFast(intptr_t* code, const FastCode* fast) {
    // Both tables are indexed by the number of a kind, here and in kTails, so their order must
    // follow the enumerations. A label out of place would run the wrong operation with no error.
    static const void* const kLabels[FK_KIND_COUNT] = {
        &&L_END,  &&L_RETURN,  &&L_GENERIC, &&L_BLOCK, &&L_COPY1,   &&L_CONST1, &&L_FLOAT1, &&L_BIN,
        &&L_XK_BIN, &&L_XL_BIN, &&L_EXPR,    &&L_MARK,  &&L_ASSIGN_W, &&L_POSTFIX, &&L_JUMP,   &&L_JUMP_IF,
    };
    static const void* const kTails[4] = {&&T_NONE, &&assign, &&T_JIF, &&T_JIT};
    const FastOp* const ops = fast->ops;
    const FastStep* st = nullptr;  // FK_EXPR: the step running
    Num r[kExprRegs];              // ... and its registers
    const FastOp* op = ops;
    const FastOp* blk = ops;
    // Operands are indexes relative to the frame, so R starts at the frame's range base. This
    // stays right across a call only because the callee's frame puts range_base back when it ends.
    ValueRange* const R = ranges + range_base;
    // Testing rc against this is the same as testing range_base + rc against kScriptRangeSlots,
    // with one addition fewer.
    const int32_t rlimit = kScriptRangeSlots - range_base;  // the frame's range count stays below
    ScriptValue* const V = values;
    int32_t rc = range_count, top = value_top;
    ValueRange res = {0, 0};  // the result of a value operation's main part
    intptr_t* ip = code;
    int from = 0;  // instructions of the block done when the plain loop takes over

// The members are stale while fast operations run. They must be written before any handler,
// RunPlain or return, and read again after a handler or RunPlain, which may have moved both tops.
#define KORVO_SYNC() (range_count = rc, value_top = top)
#define KORVO_LOAD() (rc = range_count, top = value_top)
#define KORVO_DISPATCH() goto* kLabels[op->kind]
#define KORVO_FINISH() \
    do {               \
        ++op;          \
        KORVO_DISPATCH(); \
    } while (0)
// A jump taken out of its block: the steps after it are given back.
#define KORVO_EXIT()                \
    do {                            \
        step_budget += op->refund;       \
        op = ops + op->target;      \
        KORVO_DISPATCH();           \
    } while (0)
// Hands the rest of the block to the plain loop. n is the number of the block's instructions
// already done and at the offset of the next one; the two must agree, or an instruction would run
// twice or be left out.
#define KORVO_BAIL(n, at) \
    do {                  \
        from = (n);       \
        ip = code + (at); \
        goto bail;        \
    } while (0)
// Leaves before the main part but after a folded reset. The reset has already taken effect, so it
// counts as done and the plain loop starts at morig.
#define KORVO_BAIL_MAIN() KORVO_BAIL(op->done + op->reset, op->morig)
// The high-water mark is raised before the top drops, or the peak of the statement just ended
// would be lost. Without a mark the reset does nothing.
#define KORVO_RESET()                                                \
    do {                                                             \
        if (op->reset && mark_count > 0) {                           \
            if (top > high_water)                                    \
                high_water = top;                                    \
            const ScriptMark& m_ = marks[mark_base + mark_count - 1]; \
            rc = m_.range_count;                                     \
            top = m_.value_top;                                      \
        }                                                            \
    } while (0)

    KORVO_DISPATCH();

L_END:
    KORVO_SYNC();
    return true;
// Ends the frame without calling the return handler, so returning is never set here. As in
// RunPlain, no step is charged.
L_RETURN:
    KORVO_SYNC();
    return !faulted;
L_GENERIC: {
    // The handler works on the members and may run whole frames, as a call does. The tops are
    // therefore written first and loaded again afterwards, once the limits have been tested as in
    // RunPlain.
    KORVO_SYNC();
    ip = code + op->orig;
    const int n = int(ip[1]);
    jump = 0;
    reinterpret_cast<ScriptHandler>(ip[0])(this, ip + 2, n);
    if (returning) {
        returning = false;
        return !faulted;
    }
    ip += 2 + n + jump;
    if (--step_budget <= 0 || value_top >= kScriptValueSlots || range_base + range_count >= kScriptRangeSlots)
        return false;
    KORVO_LOAD();
    if (jump == 0) {
        ++op;
        KORVO_DISPATCH();
    }
    // Only jump instructions jump, and they are never generic; should one
    // do so anyway, execution goes on from where it landed.
    op = fast_entry(fast, code, ip);
    // No operation begins where it landed, so the rest of the frame runs plain.
    if (!op)
        return RunPlain(&ip, -1) == kPlainDone;
    KORVO_DISPATCH();
}
L_BLOCK:
    blk = op;
    // A block that would spend the last step runs plain: the run ends
    // after its last instruction.
    if (step_budget > op->steps && top + op->pushes < kScriptValueSlots && rc + op->nranges < rlimit) {
        // All the block's steps are charged at once. Operations that leave early, by a jump or by
        // falling back to the plain loop, must return what they did not use.
        step_budget -= op->steps;
        ++op;
        KORVO_DISPATCH();
    }
    // Nothing has been charged yet, so this goes to plain, past the refund at bail.
    from = 0;
    ip = code + op->orig;
    goto plain;

L_COPY1: {
    KORVO_RESET();
    const ValueRange s = R[op->a];
    // Only a copy of exactly one value is done here. The range index matters just when a tail
    // follows, as the tail was built for a result at that index.
    if (s.last != 0 || (op->tail && rc != op->expect))
        KORVO_BAIL_MAIN();
    copy_value(V[top], V[s.first]);
    res = {0, top};
    R[rc++] = res;
    top++;
    goto tail;
}
L_CONST1:
    KORVO_RESET();
    if (op->tail && rc != op->expect)
        KORVO_BAIL_MAIN();
    copy_value(V[top], *op->k);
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
    // Pushes a range but no value, since the result lies in the slots of one of the operands.
    // Either operand may have any number of values.
    res = bin_ranges(V, R[op->a], R[op->b], op->code);
    R[rc++] = res;
    goto tail;
L_XK_BIN:
L_XL_BIN: {
    KORVO_RESET();
    const int code_ = op->code;
    // Tested before anything is written, so the plain loop can still do both instructions from the
    // start.
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    if (op->kind == FK_XK_BIN) {
        copy_value(V[top], *op->k);
    } else {
        const ValueRange s = R[op->b];
        if (s.last != 0)
            KORVO_BAIL_MAIN();
        copy_value(V[top], V[s.first]);
    }
    // The copied operand keeps its own range, just before the result's, so later instructions that
    // name ranges by index find both where the plain code would put them.
    R[rc] = {0, top};
    res = bin_ranges(V, R[op->a], R[rc], code_);
    R[rc + 1] = res;
    rc += 2;
    top += 1;
    goto tail;
}

L_EXPR: {
    KORVO_RESET();
    if (rc != op->expect)
        KORVO_BAIL_MAIN();
    // Nothing is written until the tree is evaluated, so any case it does
    // not handle can still hand the whole of it to the plain loop.
    static const void* const kSteps[FS_KIND_COUNT] = {
        &&S_END,   &&S_LOCAL, &&S_CONST, &&S_BIN,   &&S_ADD,   &&S_SUB,   &&S_MUL,   &&S_LT,
        &&S_LE,    &&S_GT,    &&S_GE,    &&S_ADD_K, &&S_SUB_K, &&S_MUL_K, &&S_LT_K,  &&S_LE_K,
        &&S_GT_K,  &&S_GE_K,  &&S_ADD_L, &&S_SUB_L, &&S_MUL_L, &&S_LT_L,  &&S_LE_L,  &&S_GT_L,
        &&S_GE_L,  &&S_ADD_LK, &&S_SUB_LK, &&S_MUL_LK, &&S_LT_LK, &&S_LE_LK, &&S_GT_LK, &&S_GE_LK,
        &&S_ADD_LL, &&S_SUB_LL, &&S_MUL_LL, &&S_LT_LL, &&S_LE_LL, &&S_GT_LL, &&S_GE_LL,
        &&S_ADD_LR, &&S_SUB_LR, &&S_MUL_LR, &&S_LT_LR, &&S_LE_LR, &&S_GT_LR, &&S_GE_LR,
    };
    static_assert(FS_KIND_COUNT == 46, "a step kind without its label");
    // The steps work on registers numbered as the value slots would be. A step writes its register
    // before a later one reads it, so r needs no clearing.
    st = op->st;
    goto* kSteps[st->kind];
#define KORVO_STEP()            \
    do {                        \
        ++st;                   \
        goto* kSteps[st->kind]; \
    } while (0)
// The right operand of a step, by where it comes from.
#define KORVO_FROM_REG() const Num b_ = r[st->s]
#define KORVO_FROM_CONST() const Num b_ = {st->type, st->data}
// Accepts a local that holds exactly one int or float. A string, a custom value, an empty local or
// one with several values sends the whole tree to the plain loop.
#define KORVO_READ_LOCAL(name, l_, v_, at)                       \
    const ValueRange l_ = R[at];                                 \
    if (l_.last != 0)                                            \
        KORVO_BAIL_MAIN();                                       \
    const ScriptValue& v_ = V[l_.first];                         \
    if (v_.custom || (v_.type != SV_INT && v_.type != SV_FLOAT)) \
        KORVO_BAIL_MAIN();                                       \
    const Num name = {v_.type, v_.data}
#define KORVO_FROM_LOCAL() KORVO_READ_LOCAL(b_, lb_, vb_, st->local)
// The left operand, by where it comes from.
#define KORVO_LEFT_REG() Num a_ = r[st->d]
#define KORVO_LEFT_LOCAL()                          \
    KORVO_READ_LOCAL(la_, lla_, vla_, st->left);    \
    Num a_ = la_
// Two ints wrap as in bin1. Any other pair is computed as floats: int 3 plus float 0.5 gives float
// 3.5. The data is worked out before the type is changed, because num_float reads the type.
#define KORVO_ARITH(label, OP, FROM, LEFT)                                                        \
    label : {                                                                                     \
        LEFT();                                                                                   \
        FROM();                                                                                   \
        if (a_.type == SV_INT && b_.type == SV_INT) {                                             \
            a_.data = int_word(int32_t(uint32_t(int32_t(a_.data)) OP uint32_t(int32_t(b_.data)))); \
        } else {                                                                                  \
            a_.data = script_float_to_bits(num_float(a_) OP num_float(b_));                       \
            a_.type = SV_FLOAT;                                                                   \
        }                                                                                         \
        r[st->d] = a_;                                                                            \
        KORVO_STEP();                                                                             \
    }
// The result is an int 0 or 1 also for floats, as in bin1, so a folded jump can test the data word
// directly.
#define KORVO_COMPARE(label, OP, FROM, LEFT)                  \
    label : {                                                 \
        LEFT();                                               \
        FROM();                                               \
        if (a_.type == SV_INT && b_.type == SV_INT) {         \
            a_.data = int32_t(a_.data) OP int32_t(b_.data);   \
        } else {                                              \
            a_.data = num_float(a_) OP num_float(b_);         \
            a_.type = SV_INT;                                 \
        }                                                     \
        r[st->d] = a_;                                        \
        KORVO_STEP();                                         \
    }
// Pastes the suffix onto seven label names. Its six uses give 42 labels, which with S_END,
// S_LOCAL, S_CONST and S_BIN make the 46 entries of kSteps.
#define KORVO_SEVEN(S, FROM, LEFT)            \
    KORVO_ARITH(S_ADD##S, +, FROM, LEFT)      \
    KORVO_ARITH(S_SUB##S, -, FROM, LEFT)      \
    KORVO_ARITH(S_MUL##S, *, FROM, LEFT)      \
    KORVO_COMPARE(S_LT##S, <, FROM, LEFT)     \
    KORVO_COMPARE(S_LE##S, <=, FROM, LEFT)    \
    KORVO_COMPARE(S_GT##S, >, FROM, LEFT)     \
    KORVO_COMPARE(S_GE##S, >=, FROM, LEFT)
S_LOCAL: {
    KORVO_FROM_LOCAL();
    r[st->d] = b_;
    KORVO_STEP();
}
S_CONST:
    r[st->d] = {st->type, st->data};
    KORVO_STEP();
S_BIN:
    // Here for the operations without a step kind of their own. A result that is not a number
    // leaves the registers behind and has the plain loop do the whole tree.
    if (!num_bin(r[st->d], r[st->s], st->code))
        KORVO_BAIL_MAIN();
    KORVO_STEP();
    KORVO_SEVEN(, KORVO_FROM_REG, KORVO_LEFT_REG)
    KORVO_SEVEN(_K, KORVO_FROM_CONST, KORVO_LEFT_REG)
    KORVO_SEVEN(_L, KORVO_FROM_LOCAL, KORVO_LEFT_REG)
    KORVO_SEVEN(_LK, KORVO_FROM_CONST, KORVO_LEFT_LOCAL)
    KORVO_SEVEN(_LL, KORVO_FROM_LOCAL, KORVO_LEFT_LOCAL)
    KORVO_SEVEN(_LR, KORVO_FROM_REG, KORVO_LEFT_LOCAL)
#undef KORVO_STEP
#undef KORVO_FROM_REG
#undef KORVO_FROM_CONST
#undef KORVO_READ_LOCAL
#undef KORVO_FROM_LOCAL
#undef KORVO_LEFT_REG
#undef KORVO_LEFT_LOCAL
#undef KORVO_ARITH
#undef KORVO_COMPARE
#undef KORVO_SEVEN
S_END:
    const Num result = r[op->rslot];
    const int32_t slot = top + op->rslot;
    // Both tops move as if every leaf and intermediate result had been pushed. Those slots and
    // range records stay unwritten, because only operations inside the tree name them; the indexes
    // after it still come out right.
    rc += op->mranges;
    top += op->mpushes;
    if (op->tail == FT_ASSIGN && op->tcode == 0) {
        // local = tree: the tree's value and the index -1.0 are read by
        // the assignment alone, so only the local and the copy it pushes
        // are written.
        ValueRange& local = R[op->local];
        // Without room for a value this falls through: the result is written to its slot, and the
        // assign tail then leaves for the plain loop with the main part done.
        if (local_has_room(local_caps[range_base + op->local], local)) {
            ScriptValue& lv = V[local.first];
            if (!free_slot(lv))
                lv.Release();
            lv.type = result.type;
            lv.data = result.data;
            // Assigning to the whole local leaves it with one value, however many it had before.
            local.last = 0;
            ScriptValue& copy = V[top + 1];
            if (!free_slot(copy))
                copy.Release();
            copy.type = result.type;
            copy.data = result.data;
            // The range at rc would be that of the index -1.0, so the pushed copy belongs one
            // further, at rc + 1 and slot top + 1.
            R[rc + 1] = {0, top + 1};
            rc += 2;
            top += 2;
            KORVO_FINISH();
        }
    }
    ScriptValue& out = V[slot];
    if (!free_slot(out))
        out.Release();
    out.type = result.type;
    out.data = result.data;
    res = {0, slot};
    // The result is the last range the tree pushes. rc has already been moved, so it lies at rc -
    // 1.
    R[rc - 1] = res;
    if (op->tail == FT_JIF) {
        // The result is a single value still at hand in result, so its data word is tested without
        // going through all_zero.
        if (result.data == 0)
            KORVO_EXIT();
        KORVO_FINISH();
    }
    if (op->tail == FT_JIT) {
        if (result.data != 0)
            KORVO_EXIT();
        KORVO_FINISH();
    }
    goto tail;
}

tail:
    // Reached with res set to the result and with rc and top already past the main part. The tails
    // count on both.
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
    // The -1.0 would be pushed at this index. If the count differs, the operands name other
    // ranges, and nothing has been written yet.
    if (rc != op->expect)
        KORVO_BAIL(op->done, op->orig);
    res = R[op->b];
    goto assign;

assign: {
    // The whole of a one-value local takes one value: the other shapes go
    // the plain way. The index -1.0 is pushed first, as the code does.
    const int32_t L = op->local;
    ValueRange& local = R[L];
    const int32_t cap = script_local_cap(local_caps[range_base + L], local);
    int32_t c = script_local_used(local, cap);
    const int opc = op->tcode;
    // Several values to assign, a local without room, or a compound operator on a local of several
    // values are left to the plain loop. A simple assignment may still shrink such a local to one
    // value.
    if (res.last != 0 || cap < 1 || (opc != 0 && c > 1)) {
        // A standalone assignment goes back to its own start. As a tail, the main part has already
        // been done, so the plain loop begins at the -1.0 behind it.
        if (op->kind == FK_ASSIGN_W)
            KORVO_BAIL(op->done, op->orig);
        KORVO_BAIL(op->done + op->msteps, op->torig);
    }
    // The index -1.0 is read by the assignment alone: its slot and range
    // record are left unwritten.
    ScriptValue* lv = V + local.first;
    // An empty local counts as int 0, so += 5 on it gives 5. It also makes sure that the slot
    // holds a value before an operator reads it.
    if (c < 1)
        lv[0].SetInt(0);
    if (opc == 0)
        copy_value(lv[0], V[res.first]);
    else
        bin1(lv[0], V[res.first], kAssignCodes[opc]);
    local.last = 0;
    // The assignment's result is a copy, so a later change of the local does not change a value
    // already pushed.
    copy_value(V[top + 1], lv[0]);
    R[rc + 1] = {0, top + 1};
    rc += 2;
    top += 2;
    KORVO_FINISH();
}

L_POSTFIX: {
    const int32_t L = op->local;
    ValueRange& local = R[L];
    // An empty local or one with several values goes the plain way as well, not just a wrong range
    // index or a local without room.
    if (rc != op->expect || !local_has_room(local_caps[range_base + L], local) || local.last != 0)
        KORVO_BAIL(op->done, op->orig);
    // The step and the index -1.0 are read by the assignment alone: only
    // the copy of the old value it pushes is written.
    ScriptValue* lv = V + local.first;
    // The old value is copied before the step. With a local of 5 and step 1, operator 11 pushes 5
    // and leaves 6 in the local.
    copy_value(V[top + 2], lv[0]);
    R[rc + 2] = {0, top + 2};
    bin1(lv[0], *op->k, kAssignCodes[op->tcode]);
    rc += 3;
    top += 3;
    KORVO_FINISH();
}

L_MARK:
    // Code 0 is a reset, 1 a push and 2 a pop. A push that finds no free mark is left to its own
    // handler in the plain loop; that test comes before the mark is stored.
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
        // A pop unwinds exactly as a reset does and then drops the mark, which a reset keeps for
        // the next round of the loop.
        if (op->code == 2)
            mark_count--;
    }
    KORVO_FINISH();

L_JUMP:
    // An unconditional jump is the last operation of its block, so its refund is 0.
    step_budget += op->refund;
    op = ops + op->target;
    if (op->kind == FK_BLOCK)
        goto L_BLOCK;  // a loop's way back: straight into its block
    KORVO_DISPATCH();
L_JUMP_IF: {
    // Reads a range by its index and pushes nothing. The condition may have several values: one
    // jump needs all of them zero, the other all of them non-zero.
    const ValueRange c = R[op->a];
    if (op->tail == FT_JIF ? all_zero(V + c.first, c.Count()) : all_set(V + c.first, c.Count()))
        KORVO_EXIT();
    KORVO_FINISH();
}

bail:
    // The instructions of the block before this point are done; the steps
    // of the rest are given back and it runs plain.
    step_budget += blk->steps - from;
plain: {
    KORVO_SYNC();
    // The difference is the number of instructions left in the block, as each costs one step
    // there. Stopping at a jump matters because the count no longer holds once control has left
    // the block.
    const int r = RunPlain(&ip, blk->steps - from, true);
    if (r != kPlainNext)
        return r == kPlainDone;
    // After the last instruction of the block, or a jump, the position should begin a new entry,
    // and fast running resumes there. Without one the frame is finished in the plain loop.
    op = fast_entry(fast, code, ip);
    if (!op)
        return RunPlain(&ip, -1) == kPlainDone;
    KORVO_LOAD();
    KORVO_DISPATCH();
}

#undef KORVO_SYNC
#undef KORVO_LOAD
#undef KORVO_DISPATCH
#undef KORVO_FINISH
#undef KORVO_EXIT
#undef KORVO_BAIL
#undef KORVO_BAIL_MAIN
#undef KORVO_RESET
}
