#pragma once
// The fast form of compiled code (internal to the engine).
//
// Threaded code names every operand by range index and runs one indirect
// call per instruction. The fast form is the same code cut into blocks of
// straight-line instructions, each block a short list of pre-decoded
// micro-operations; the common sequences (a value combined with a constant
// or a local, a whole local assigned, one element of a local stored, a
// postfix increment) become one micro-operation each, and a whole
// expression tree over one-value locals, elements of locals and number
// constants (with its assignment or test) runs in registers as one FK_EXPR.
//
// A block is entered only when the step budget outlasts all of its
// instructions and the stacks have room for everything it may push, so no
// per-instruction check can fire inside it; its steps are charged on entry,
// and those it did not run are given back where a jump leaves it early.
// Otherwise, and whenever a micro-operation meets a case it does not handle
// (an array, a string, a range index other than expected),
// the rest of the block runs through the original instruction words, one
// step at a time. A micro-operation leaves the machine as its instructions
// would at its end (range count, value top, marks, locals, symbols, and every
// value and range record a later instruction can read), so the two paths can
// take over from each other there; an operation that meets a case it does
// not handle hands over at the last instruction boundary it completed,
// before writing anything past it. Temporaries that
// only the operation's own instructions read (the operands it consumed, the
// index -1.0 of an assignment) are not written: their slots and records are
// never named again, and the run's end clears every slot it used anyway.

#include <cstdint>

#include "script/value.h"

enum FastKind : uint8_t {
    FK_END,      // the 0 word: the frame returns
    FK_RETURN,   // vm_return
    FK_GENERIC,  // any other instruction, run through its handler
    FK_BLOCK,    // header of a block of the micro-operations below
    // Value operations: [reset_mark] main part [tail].
    FK_COPY1,   // copy of a one-value local
    FK_CONST1,  // load of one constant number
    FK_FLOAT1,  // push of one float
    FK_BIN,     // binary operation on two ranges
    FK_XK_BIN,  // range op constant
    FK_XL_BIN,  // range op local
    FK_EXPR,    // a tree of one-value locals, number constants and binary
                // operations, evaluated in registers (see FastStep)
    // Operations without a value of their own.
    FK_MARK,      // reset_mark, push_mark or pop_mark (code 0, 1, 2)
    FK_ASSIGN_W,  // whole-local assignment: index -1.0 pushed, then assigned
    FK_POSTFIX,   // local++ / local--: constant, index -1.0, assignment
    FK_JUMP,
    FK_JUMP_IF,  // tail-less conditional jump (tail says which)
    FK_REF,      // a local's own range pushed again (the base of an index)
    FK_CALL,     // vm_call, run without going through its handler
    // An FK_EXPR of one step on a local and a constant (_K) or two locals
    // (_L), as its own operation: the commonest statements and loop tests.
    // local = left + - * right, stored (FS_END_STORE)
    FK_STORE_ADD_K,
    FK_STORE_SUB_K,
    FK_STORE_MUL_K,
    FK_STORE_ADD_L,
    FK_STORE_SUB_L,
    FK_STORE_MUL_L,
    // left + - * right as a value (FS_END): an argument, an index
    FK_VALUE_ADD_K,
    FK_VALUE_SUB_K,
    FK_VALUE_MUL_K,
    FK_VALUE_ADD_L,
    FK_VALUE_SUB_L,
    FK_VALUE_MUL_L,
    // left < <= > >= right, then a conditional jump (FS_END_JIF, FS_END_JIT)
    FK_TEST_LT_K,
    FK_TEST_LE_K,
    FK_TEST_GT_K,
    FK_TEST_GE_K,
    FK_TEST_LT_L,
    FK_TEST_LE_L,
    FK_TEST_GT_L,
    FK_TEST_GE_L,
    // local = local + - * right, stored: the local is its own left operand
    // (a counter, a sum), so its one number is read and written in place.
    // The _L forms also take a sum whose left operand is the local's copy
    // pushed for a call just before and whose right one is the call's
    // result (s = s + f(i, 2)): the call cannot write the local.
    FK_SELF_ADD_K,
    FK_SELF_SUB_K,
    FK_SELF_MUL_K,
    FK_SELF_ADD_L,
    FK_SELF_SUB_L,
    FK_SELF_MUL_L,
    // FK_TEST_* whose result nothing after the jump reads (fast_build
    // follows every path from the jump to prove it): only the jump is done,
    // the result and the ranges under it are not written.
    FK_BRANCH_LT_K,
    FK_BRANCH_LE_K,
    FK_BRANCH_GT_K,
    FK_BRANCH_GE_K,
    FK_BRANCH_LT_L,
    FK_BRANCH_LE_L,
    FK_BRANCH_GT_L,
    FK_BRANCH_GE_L,
    // A for loop's step (an FK_POSTFIX by an int after its reset) whose jump
    // back lands on a block that resets the same mark first: the step, the
    // jump and the block's entry as one operation (to: the block; a: the int
    // added). The copy of the old value the step pushes is not written (that
    // reset drops it unread). FK_FOR_NEXT then runs the block's first
    // operation; the others do it too: the loop's test of the stepped local
    // against an int constant (b) or another local (b: its range), an
    // FK_TEST_* or FK_BRANCH_* that jumps when false (tstore: its value is
    // written, at rslot, as FK_TEST_* writes it).
    FK_FOR_NEXT,
    FK_FOR_LT_K,
    FK_FOR_LE_K,
    FK_FOR_GT_K,
    FK_FOR_GE_K,
    FK_FOR_LT_L,
    FK_FOR_LE_L,
    FK_FOR_GT_L,
    FK_FOR_GE_L,
    // local = local + - * (left + - * right): a tree of an FS_*_LK or
    // FS_*_LL step and an FS_ACC_* step (a sum of products, say), of ints
    // in line; any other value runs the tree (FK_EXPR). Named by the outer
    // operation, then the inner one.
    FK_ACC_ADD_ADD,
    FK_ACC_ADD_SUB,
    FK_ACC_ADD_MUL,
    FK_ACC_SUB_ADD,
    FK_ACC_SUB_SUB,
    FK_ACC_SUB_MUL,
    FK_ACC_MUL_ADD,
    FK_ACC_MUL_SUB,
    FK_ACC_MUL_MUL,
    // vm_load_symbol as a value operation of a block ([reset_mark] load
    // [tail]), read in line when the symbol holds one value (an object's
    // variable read by a script, say) or several that fit (vroom); any
    // other load runs its handler, or plain from it.
    FK_LOAD_SYM,
    // vm_assign_symbol, run without going through its handler for one
    // number stored with "=" at an int index inside the symbol (d[0] = c);
    // any other assignment runs the handler as FK_GENERIC does.
    FK_STORE_SYM,
    // a[i] = value with "=", the index a local (its copy not written, as
    // with tcopy): the value a local (b), a constant (k), or one step on a
    // local and a constant or two locals (st). The element is written in
    // place, or past the local's end within its slots (an append: the local
    // grows, the slots between start as int 0).
    FK_SET_AT_L,
    FK_SET_AT_K,
    FK_SET_AT_ADD_K,
    FK_SET_AT_SUB_K,
    FK_SET_AT_MUL_K,
    FK_SET_AT_ADD_L,
    FK_SET_AT_SUB_L,
    FK_SET_AT_MUL_L,
    // vm_call after the pushes of all its arguments, in order, each a copy
    // of a local or a number constant (f(i, 2)), with the like pushes right
    // before them (the sum its result is added to: s + f(i)), two or more
    // in all: one operation (a: the pushes; b: the arguments; st: a step
    // for each push, FS_LOCAL or FS_CONST; morig: the call). Each number is
    // written straight into its slot; a local that is not one number, or a
    // budget or stack that could end the run on the way, runs the pushes
    // plain. The call then goes as FK_CALL.
    FK_CALL_ARGS,
    // A symbol's load, a number constant and a binary operation on the two
    // (c > 2.9, c * 0.5) as one value operation of its block, when the
    // symbol holds one number (an object's variable read by a frame script);
    // any other load runs plain from its instruction.
    FK_SYM_XK_BIN,
    // d[k] = c: a symbol's load, an int constant and vm_assign_symbol with
    // "=" storing the one at that index of another symbol, as one operation
    // between blocks (orig: the load; morig: the assignment; k: the index).
    // The load's number and the index are pushed as the plain code pushes
    // them, then the store goes as FK_STORE_SYM; a symbol that is not one
    // number, or a budget or stack that could end the run on the way, runs
    // the three instructions plain.
    FK_SYM_COPY,
    FK_KIND_COUNT,
};

// What follows the main part of a value operation, on its result.
enum FastTail : uint8_t {
    FT_NONE,
    FT_ASSIGN,    // index -1.0 pushed, then the whole of a local assigned
    FT_JIF,       // vm_jump_if_false
    FT_JIT,       // vm_jump_if_true
    FT_STORE_AT,  // vm_store_local of one element, or a postfix step of one element
                  // (vm_assign_local, tcode 11 or 12): the index range was pushed before
};

// One step of an FK_EXPR operation, on registers numbered by the value slot
// (above the value top at entry) the plain code would use. The operation
// writes only what later instructions can read: its result value and range
// record (with an assignment, the local and the copy the assignment pushes);
// the slots and records of the values it consumed are left as they were (no
// instruction names them again).
enum FastStepKind : uint8_t {
    FS_END,  // the tree is done, nothing follows (see also FS_END_*)
    FS_LOCAL,
    FS_CONST,
    FS_BIN,  // any binary operation (ScriptValue::BinaryOp beyond the cases below)
    FS_ADD,  // the common ones, in line for ints and floats
    FS_SUB,
    FS_MUL,
    FS_LT,
    FS_LE,
    FS_GT,
    FS_GE,
    FS_MOD,
    // The same eight with the right operand a constant (type, data) or a
    // local (local) read in place of a register.
    FS_ADD_K,
    FS_SUB_K,
    FS_MUL_K,
    FS_LT_K,
    FS_LE_K,
    FS_GT_K,
    FS_GE_K,
    FS_MOD_K,
    FS_ADD_L,
    FS_SUB_L,
    FS_MUL_L,
    FS_LT_L,
    FS_LE_L,
    FS_GT_L,
    FS_GE_L,
    FS_MOD_L,
    // The _K and _L forms with the left operand a local (left) read in
    // place of a register too: a leaf and the operation over it in one step.
    FS_ADD_LK,
    FS_SUB_LK,
    FS_MUL_LK,
    FS_LT_LK,
    FS_LE_LK,
    FS_GT_LK,
    FS_GE_LK,
    FS_MOD_LK,
    FS_ADD_LL,
    FS_SUB_LL,
    FS_MUL_LL,
    FS_LT_LL,
    FS_LE_LL,
    FS_GT_LL,
    FS_GE_LL,
    FS_MOD_LL,
    // The eight on two registers with the left one's local (left) read in
    // place of the register it was loaded into.
    FS_ADD_LR,
    FS_SUB_LR,
    FS_MUL_LR,
    FS_LT_LR,
    FS_LE_LR,
    FS_GT_LR,
    FS_GE_LR,
    FS_MOD_LR,
    // One element of a local (left) read in place (vm_local_ref, the index,
    // vm_index): the index in a register (s), a constant, or a local (local).
    FS_INDEX,
    FS_INDEX_K,
    FS_INDEX_L,
    // Any other binary operation (a quotient, a shift...) with
    // its right operand a constant or a local, and its left operand a local
    // too, as the _K, _L, _LK, _LL and _LR forms above.
    FS_BIN_K,
    FS_BIN_L,
    FS_BIN_LK,
    FS_BIN_LL,
    FS_BIN_LR,
    // The tree is done, by what follows it: a whole local assigned with "="
    // (its own range as the result, or a copy), a conditional jump, another
    // tail.
    FS_END_STORE,
    FS_END_STORE_SELF,  // FS_END_STORE into a local the tree read as one number
    FS_END_ASSIGN,
    FS_END_JIF,
    FS_END_JIT,
    FS_END_TAIL,
    // One number stored at an int index of a local with "=" (an
    // FT_STORE_AT tail): the tree's value goes straight into the element,
    // inside the local or past its end within its slots, when it can, as
    // the tail would put it there (else FS_END_TAIL).
    FS_END_STORE_AT,
    // An FS_*_LR step of + - * whose left operand is the local the tree is
    // stored into (FS_END_STORE_SELF follows): the sum of a loop, say. The
    // local's one number is read, combined and written in place, and the
    // tree is done (when the local has no room, the end step does it).
    FS_ACC_ADD,
    FS_ACC_SUB,
    FS_ACC_MUL,
    // + - * whose right operand the builder knows is a float: a float
    // constant (_KF, _LKF: the _K and _LK forms above), an int constant
    // after a left register that holds a float (made the same float), or a
    // register an earlier step of the tree leaves a float in (_LRF: the _LR
    // form). With a number on the left the result is a float, so the int
    // path is not tried and the right operand is read as a float at once.
    FS_ADD_KF,
    FS_SUB_KF,
    FS_MUL_KF,
    FS_ADD_LKF,
    FS_SUB_LKF,
    FS_MUL_LKF,
    FS_ADD_LRF,
    FS_SUB_LRF,
    FS_MUL_LRF,
    FS_KIND_COUNT,
};
// Value slots (registers) an FK_EXPR pushes at most.
inline constexpr int kFastExprRegs = 16;

struct FastStep {
    uint8_t kind = FS_CONST;
    uint8_t code = 0;   // binary code of an operation
    uint8_t d = 0;      // register written (an operation: its left operand's)
    uint8_t s = 0;      // the right operand's register (operations on two registers)
    int32_t local = 0;  // FS_LOCAL, FS_*_L, FS_INDEX_L: the local's range
    int32_t type = 0;   // FS_CONST, FS_*_K: the constant
    int32_t left = 0;   // FS_*_LK, FS_*_LL, FS_*_LR: the left operand's local; FS_INDEX*: the base
    uintptr_t data = 0;
};

struct SymbolRef;
class SymbolRefList;

// What the run loop reads of an operation: the builder's own bookkeeping
// stays with it. Kept small, as every run of a short expression reads its
// operations from memory afresh.
struct FastOp {
    uint8_t kind = FK_GENERIC;
    uint8_t code = 0;                  // binary code; FK_MARK: which mark instruction
    uint8_t reset = 0;                 // a reset_mark comes first
    uint8_t tail = FT_NONE;            // what follows the main part
    uint8_t tcode = 0;                 // the tail's assignment operator
    uint8_t tstore = 0;                // FT_ASSIGN, FK_ASSIGN_W: vm_store_local (the result is the local itself)
    bool jit = false;                  // conditional jump: taken on a true test (FT_JIT), not a false one
    uint8_t tcopy = 0;                 // FT_STORE_AT: the index is a copy of local a, pushed first (not written)
    int32_t orig = 0;                  // word offset of its first instruction
    int32_t morig = 0;                 // ... of its main part
    int32_t torig = 0;                 // ... of its tail
    int32_t done = 0;                  // instructions of its block before it
    int32_t msteps = 0;                // instructions of the reset and the main part
    int32_t steps = 0;                 // instructions it stands for (block: the whole block)
    int32_t refund = 0;                // steps of its block after it (charged at entry, given back by a jump)
    int32_t a = 0, b = 0;              // operand ranges (frame-relative); FK_CALL: b arguments; FK_FOR_*: the bound
    int32_t expect = 0;                // the range index its first push must get
    int32_t local = 0;                 // assignment: the local's range
    int32_t tindex = 0;                // FT_STORE_AT: the index's range
    int32_t nranges = 0;               // ranges pushed at most (block: all of it)
    int32_t vroom = 0;                 // block: the value top stays below it (the slots it may push left free);
                                       // FK_LOAD_SYM: the same for the operations after it
    int32_t rslot = 0;                 // FK_EXPR: the result's register
    int32_t mpushes = 0, mranges = 0;  // FK_EXPR: slots and ranges of its main part
    const FastStep* st = nullptr;      // FK_EXPR (and the one-step kinds): its first step
    const FastOp* to = nullptr;        // jump: the operation at the target
    union {
        // FK_CONST1, FK_XK_BIN, FK_POSTFIX, FK_FOR_*: the constant, kept in the fast
        // code (FastCode::consts), so that no operation points into the code
        // words and one fast form serves every copy of the same words.
        const ScriptValue* k = nullptr;
        uint32_t bits;  // FK_FLOAT1
    };
    // The instructions of the block it is in (a block: its own).
    int32_t BlockSteps() const { return done + steps + refund; }
};

// The symbols a fast form notes its code names (FastCode::named).
inline constexpr int kFastNamed = 4;
// The words of a chunk of code FastCode::ref_chunks marks (64 bytes).
inline constexpr int kFastChunkWords = 8;

// Read-only once built, and addressed only relative to the code words it was
// built from (an FK_CALL's symbol reference lies at its instruction's
// operands), so code copied word for word shares it: every ScriptCode that
// holds it counts as one of its users.
struct FastCode {
    int32_t users = 1;
    int32_t count = 0;
    int32_t entries = 0;
    // Word offsets of the SymbolRef of the first load or assignment of each
    // of the first kFastNamed symbols the code loads or assigns where every
    // run reaches (not in a branch or a loop's body), in the order it names
    // them (0: none; offsets past 65,535 are not noted).
    // Every copy of the words names its symbols at the same offsets, so a
    // walk about to run a copy can ask for those symbols' lines ahead
    // without reading the words through (fast_named_lists).
    uint16_t named[kFastNamed] = {};
    // Bit k: words [8k, 8k + 8) of the code (its first 256 words) hold a
    // SymbolRef, or the instruction words around it, that every run reads
    // (as the reference walks of a changed symbol's watchers do too): a walk
    // about to run a copy asks for just those lines of it.
    uint32_t ref_chunks = 0;
    FastOp* ops = nullptr;
    FastStep* steps = nullptr;      // of every FK_EXPR, in order
    ScriptValue* consts = nullptr;  // the constants the operations read
    // Word offset and operation of every block, generic operation and the
    // end, by offset: where the plain loop hands back.
    int32_t* entry_offsets = nullptr;
    int32_t* entry_ops = nullptr;
};

// What ScriptEngine::RunPlain ended with: its count of instructions ran out,
// the frame returned, or the frame was abandoned.
enum ScriptPlainResult { kPlainNext, kPlainDone, kPlainAbort };

// The fast form of a linked code block (null when it cannot be built; the
// code then runs as it is).
FastCode* fast_build(intptr_t* code);
// One more user of a fast form (for a copy of the words it was built from).
FastCode* fast_share(FastCode* fast);
// The reference lists (each SYMBOL's `references`) of the symbols `fast`
// notes as named, read from `code`, a copy of the words it was built from,
// into out[0..kFastNamed); returns how many. Reads only those words.
int fast_named_lists(const FastCode* fast, const intptr_t* code, const SymbolRefList** out);
// One user fewer; the last frees it.
void fast_free(FastCode* fast);
