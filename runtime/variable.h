#pragma once
// VARIABLE: a named array of values that belongs to an object. It is a
// script symbol (expressions and scripts read it by name) and a published
// output. Three flavours share the record: a control's built-in parameter
// (PARAM), a variable defined by an expression, and a function with
// arguments.
//
// Values are double-buffered: A is what scripts read and the project saves,
// B the other half. A PARAM's kind and scripts write A; an expression's
// evaluation writes B; the frame output copies the changed half over the
// other. The change bits in the symbol's flags drive re-evaluation.
//
// GUI thread only.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "runtime/midi_part.h"
#include "runtime/osc_address.h"
#include "runtime/record_charge.h"
#include "runtime/record_text.h"
#include "script/engine.h"

struct OBJECT;
class TextSink;
class VariableList;

constexpr uint32_t KIND_VARIABLE = make_tag("kvsy");

// VARIABLE::flags; the low byte is the XML "send" attribute.
enum : uint32_t {
    VARF_OUTPUT = 0x01,
    VARF_KBMOUSE_SCALE = 0x02,
    VARF_OSC_SCALE = 0x04,
    VARF_CUSTOM_OSC = 0x08,
    VARF_MIDI_SCALE = 0x10,
    VARF_PARAM = 0x100,
    VARF_USER = 0x200,
    VARF_CHANGED = 0x400,
    VARF_UNBOUNDED = 0x4000,
};

// Change bits kept in the flags of variable and script symbols.
enum : uint32_t {
    CHG_INPUT = 0x10,       // an input changed; becomes CHG_DIRTY after the frame output
    CHG_ASSIGNED = 0x20,    // values were assigned: tell the watchers at the next evaluation
    CHG_FORCE = 0x40,       // the next output sends every value
    CHG_FROM_INPUT = 0x80,  // the values came from an assignment or input
    CHG_REEVAL = 0x100,     // evaluate the expression again
    CHG_DIRTY = 0x800,      // evaluate again
};

// What the next frame has to do with a variable (VARIABLE::frame_work) or
// with the scripts of an object (OBJECT::frame_work). The frame visits only
// what is marked: a marked variable waits in its object's work list for
// that kind of work, in the order of the object's variable list. A mark is
// a hint (visiting an item with nothing to do changes nothing), so every
// path that gives an item work marks it, and a mark may outlive the work.
enum : uint32_t {
    WORK_EVALUATE = 0x1,  // Evaluate and the MIDI listener check
    WORK_OUTPUT = 0x2,    // publish, send, and CHG_INPUT becoming CHG_DIRTY
    WORK_SCRIPTS = 0x4,   // the object's scripts' trigger checks
};

class VARIABLE : public element<VariableList, VARIABLE> {
public:
    // What a frame leaves alone comes first: the OSC and keyboard/mouse
    // parts, the texts and tables. The expression, the OSC address and the
    // MIDI part's tables are held at the size used (see RecordCharge).
    // OSC part
    int32_t osc_target = 0;
    int32_t effective_osc = 0;
    int32_t osc_trigger = 1;
    float osc_min = 0.0f, osc_max = 1.0f, osc_reciprocal = 1.0f;
    KbMousePart kbmouse;
    cstring<68> name;
    RecordText<256> expression;
    OSC_ADDRESS osc_address;
    uint32_t compiled_epoch = 0;  // DeviceRuntime::name_epoch at the last compile
    // The bytes of the MIDI tables, the expression and the OSC address it
    // does not hold in place, charged to the budget with the record.
    RecordCharge in_place_charge;
    // Then the symbol, whose most-read fields end it, and the scalars the
    // frame reads after them, so that what a pass over many variables reads
    // of each ends the record: the block of its values, made right after
    // the record when a project is read, follows it in memory, and the
    // machine brings the lines of both in one run. What the frame output
    // reads comes first (after the symbol's flags and count, which end it).
    SYMBOL symbol;
    // The frame's work: which of the object's work lists hold the variable,
    // its place in the object's variable list (rising along it) and the
    // next variable in each work list.
    uint32_t frame_work = 0;
    int32_t position = 0;
    VARIABLE* output_next = nullptr;
    uint32_t flags = 0;
    int32_t produced = 0;
    void* storage = nullptr;  // 2 x Capacity() values: A then B
    uint32_t stamp_low = 0, stamp_high = 0;
    // An evaluation wrote B since a non-PARAM's last publish: only then can
    // B hold values A lacks (every other write of a non-PARAM's values goes
    // to both halves), so only then does its publish copy them.
    bool b_written = false;
    // In its object's variable list (a copy never is): the frame's marks
    // ask it here, beside the work links, rather than of the list link at
    // the record's head.
    bool listed = false;
    // Script-value storage: slots [0, live_slots) of each half may hold a
    // string or custom payload; the others are int 0 (releasing a variable
    // then only walks what was ever written). Near the storage, as every
    // write of the values reads it.
    int32_t live_slots = 0;
    VARIABLE* evaluate_next = nullptr;
    OBJECT* object = nullptr;
    // The MIDI part's head (its target and listeners) is read by every
    // evaluation and output of the variable; its tables come last in it.
    MidiPart midi;

    void NoteWritten(int end) {
        if (end > live_slots)
            live_slots = end > symbol.held ? symbol.held : end;
    }

    VARIABLE();
    // A copy of name, object, flags and expression with fresh OSC, MIDI and
    // keyboard/mouse parts and no storage.
    VARIABLE(const VARIABLE& other);
    VARIABLE& operator=(const VARIABLE&) = delete;
    ~VARIABLE();

    bool IsParam() const { return (flags & VARF_PARAM) != 0; }
    int32_t Size() const { return symbol.count; }
    // The slots each half holds in memory. A variable of many script values
    // (the XML reader's, 256) starts with a few and doubles them as writes
    // reach past them (Hold), up to its whole symbol.capacity; the slots it
    // does not hold read as int 0, and the budget is charged for the whole
    // capacity from the start. Size() never passes it.
    int32_t Capacity() const { return symbol.held; }
    bool ValueStorage() const { return symbol.storage == SYMS_VALUES; }
    float* FloatsA() const { return static_cast<float*>(storage); }
    float* FloatsB() const { return storage ? static_cast<float*>(storage) + Capacity() : nullptr; }
    ScriptValue* ValuesA() const { return static_cast<ScriptValue*>(storage); }
    ScriptValue* ValuesB() const { return storage ? static_cast<ScriptValue*>(storage) + Capacity() : nullptr; }
    // Room for slots [0, end) of both halves (end within symbol.capacity);
    // every write of slots passes here or symbol.Hold. The values may move.
    bool Hold(int end) { return symbol.Hold(end); }

    int SetExpression(const char* text);
    // SetExpression from a project text read over a variable that may hold
    // the same already (a control's default, an element read again): an
    // equal text whose code still stands is not compiled again, but is
    // evaluated, marked and told as SetExpression does.
    int ReadExpression(const char* text);
    void Evaluate();
    // 1: the values changed (stamped `low`, `high`; the output marked and
    // the watchers flagged); 0: published (the mark of a change and its
    // stamp cleared); anything else: the watchers flagged again. In line
    // for the frame's publish of every changed variable; a change is
    // noted out of line (NoteChange).
    void SetChanged(int state, uint32_t low, uint32_t high) {
        if (state == 0) {
            flags &= ~VARF_CHANGED;
            stamp_low = stamp_high = 0;
        } else {
            NoteChange(state, low, high);
        }
    }
    // SetChanged of a state other than 0.
    void NoteChange(int state, uint32_t low, uint32_t high);
    // The frame output's copy of a changed variable's new values over the
    // other half (a PARAM's from A to B, any other's from B to A, its size
    // becoming what the expression produced); sends nothing.
    void Publish();
    int SetSize(int count);
    int SetCapacity(int count, int mark);
    static void OnSymbolWrite(SYMBOL* symbol, int first, int count);
    static bool OnSymbolGrow(SYMBOL* symbol, int end);
    // The input side (OSC and MIDI): start -1 writes the whole array.
    bool SetValues(int start, const ScriptValue* values, int count, int no_scale);
    void ResetOscAddress();
    void FlagWatchers();
    // The frame work the change bits, the changed mark and the code give.
    // In line, as the frame asks it of every variable it visits.
    uint32_t PendingWork() const {
        uint32_t work = 0;
        if ((symbol.flags & (CHG_DIRTY | CHG_REEVAL | CHG_ASSIGNED)) ||
            ((symbol.flags & SYMF_VOLATILE) && symbol.body.state == SCS_COMPILED && !symbol.IsFunction()))
            work |= WORK_EVALUATE;
        if ((flags & VARF_CHANGED) || (symbol.flags & CHG_INPUT))
            work |= WORK_OUTPUT;
        return work;
    }
    // Puts the variable into its object's work lists for this work (in
    // line up to the test whether any of it is new).
    void MarkWork(uint32_t work) {
        work &= WORK_EVALUATE | WORK_OUTPUT;
        if (work & ~frame_work)
            AddWork(work & ~frame_work);
    }
    // Takes the variable out of its object's work lists.
    void DropWork();
    void WriteXml(string& out, uint32_t mask) const;
    // The same into a sink that writers of many items share.
    void WriteXml(TextSink& out, uint32_t mask) const;
    // Releases the values and gives the storage back to the budget.
    void ReleaseStorage();

private:
    // MarkWork of work the variable does not have yet.
    void AddWork(uint32_t fresh);
    // The evaluation of freshly set code, dirty again after it for the frame.
    void EvaluateFresh();
};

class VariableList : public list<VariableList, VARIABLE> {};

// The slots a fresh block of `capacity` values of a kind holds per half.
int variable_held_slots(int capacity, int storage_kind);
// The storage of `capacity` values of a kind, both halves, holding `held`
// slots of each in memory; charged to the budget for the whole capacity,
// refused as a whole block would be. Zeroed (script values as int 0). Null
// when refused.
void* variable_alloc_values(int capacity, int held, int storage_kind);
// Releases the payloads of the first `live` slots of both halves and gives
// the storage back (the fresh blocks of the XML reader's variables are kept
// for reuse).
void variable_free_values(void* block, int capacity, int held, int live, int storage_kind);
// Moves the first `count` script values of both halves of `from` (holding
// `from_held` a half) into `to` (holding `to_held`); the slots moved from hold
// nothing after.
void variable_move_values(void* to, int to_held, void* from, int from_held, int count);
// The slots a block holding `held` a half grows to for a write up to `end`:
// doubled until they reach it, at most `capacity`.
int variable_grown_slots(int held, int end, int capacity);
// The block holding `to_held` slots a half that replaces a block holding
// `held`: the held slots moved, the rest int 0; charged nothing more (the
// budget was charged for the whole capacity when the block was made). Null
// when memory runs out (the old block stays).
void* variable_grow_values(void* block, int held, int to_held);
