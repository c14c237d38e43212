// OBJECT: placing and naming objects, their items, events, targets and the
// base window procedure.

#include "runtime/object.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"
#include "runtime/record_charge.h"
#include "runtime/scope_value.h"
#include "toolkit/layout_xml.h"

namespace {

bool name_taken(const SCOPE& scope, const string& name) {
    return scope.children.find(name) || scope.symbols.find(name);
}

// A name read as a base and the number it ends in: "Fader12" is "Fader" and
// 12; a name without one numbers from 2, after a blank when asked (none
// after an empty base: the name would start with it).
struct NumberedName {
    cstring<128> base;
    uint64_t next = 2;  // the number its first copy takes
};

NumberedName read_number(const string& name, bool with_space) {
    NumberedName out;
    int32_t k = name.length;
    while (k > 0 && name.buffer[k - 1] >= '0' && name.buffer[k - 1] <= '9')
        k--;
    const bool digits = k < name.length;
    if (digits) {
        uint64_t v = 0;
        for (int32_t i = k; i < name.length && v < 1000000000000ull; i++)
            v = v * 10u + uint64_t(name.buffer[i] - '0');
        out.next = v + 1;
    }
    out.base.assign_prefix(name, k);
    if (!digits && with_space && k > 0)
        out.base.append_char(' ');
    return out;
}

// The base with the number, within `room` bytes: the number overwrites the
// end of the base when needed. False when the number itself does not fit.
bool write_number(string& name, const string& base, uint64_t number, int32_t room) {
    char num[24];
    const int n = std::snprintf(num, sizeof num, "%llu", static_cast<unsigned long long>(number));
    if (room > name.capacity - 1)
        room = name.capacity - 1;
    if (n > room)
        return false;
    const int32_t keep = base.length + n <= room ? base.length : room - n;
    cstring<160> out;
    out.assign_prefix(base, keep);
    out.append_cstr(num);
    name.assign(out);
    return true;
}

// The number each holder last handed out for a base: a copy of a name its
// holder holds many of starts there, not at 2. Only a hint: a number is
// taken only when it is free, and one whose name is no longer held is not
// trusted (its holder may be gone and another one made at its place).
class HandedOut {
public:
    uint64_t* Find(const std::string& key) {
        auto found = numbers_.find(key);
        return found == numbers_.end() ? nullptr : &found->second;
    }
    void Keep(const std::string& key, uint64_t number) {
        // Bounded: a long session makes a hint for every base it numbered.
        if (numbers_.size() >= kMost && !numbers_.count(key))
            numbers_.clear();
        numbers_[key] = number;
    }

private:
    static constexpr size_t kMost = 4096;
    std::unordered_map<std::string, uint64_t> numbers_;
};

thread_local HandedOut t_handed_out;

}  // namespace

void make_unique_name(string& name, bool with_space, int32_t room) {
    const NumberedName read = read_number(name, with_space);
    write_number(name, read.base, read.next, room);
}

bool make_free_name(string& name, const void* holder, const NameTaken& taken, bool with_space, int32_t room) {
    if (!taken(name))
        return true;
    if (room > name.capacity - 1)
        room = name.capacity - 1;
    const NumberedName read = read_number(name, with_space);
    std::string key(reinterpret_cast<const char*>(&holder), sizeof holder);
    key.append(reinterpret_cast<const char*>(&room), sizeof room);
    key.append(read.base.c_str(), size_t(read.base.length));
    uint64_t number = read.next;
    cstring<160> candidate;
    if (const uint64_t* last = t_handed_out.Find(key);
        last && *last >= number && write_number(candidate, read.base, *last, room) && taken(candidate))
        number = *last + 1;
    // Each number gives another name (but where a shorter base meets a
    // longer number), so a holder of n names has a free one within n + 1.
    for (uint64_t tries = 0; tries < kFreeNameTries; tries++, number++) {
        if (!write_number(candidate, read.base, number, room))
            break;
        if (!taken(candidate)) {
            name.assign(candidate);
            t_handed_out.Keep(key, number);
            return true;
        }
    }
    set_last_error("Name already exist");
    return false;
}

void make_object_name(string& out, const char* klass, const char* text) {
    dstring whole;
    script_make_identifier(whole, text);
    out.assign(whole);
    if (whole.compare_cstr(text) != 0)
        layout_note_renamed({klass, out.c_str(), nullptr, "text"}, text);
    else if (out.length < whole.length)
        layout_note_cut({klass, out.c_str(), nullptr, "text"}, out.length, whole.length);
}

int32_t holder_name(string& out, const char* text) {
    const char* from = cstr_skip_separators(text ? text : "");
    int32_t n = int32_t(std::strlen(from));
    while (n > 0 && from[n - 1] == ' ')
        n--;
    // Every byte is one character (the program's text is Windows-1252): the
    // room's bytes are kept, then the blanks a cut leaves at the end go too,
    // as a name read again would lose them.
    int32_t kept = n < out.capacity - 1 ? n : out.capacity - 1;
    while (kept > 0 && from[kept - 1] == ' ')
        kept--;
    out.assign_cstr_n(from, kept);
    return n;
}

// --- construction ---------------------------------------------------------

OBJECT::OBJECT() {
    scope.user = reinterpret_cast<uintptr_t>(this);
    variables.count = 0;
    aliases.object = this;
    object_symbol.kind = KIND_OBJECT;
    object_symbol.user = reinterpret_cast<uintptr_t>(this);
    object_symbol.flags = SYMF_READONLY;
    object_symbol.storage = SYMS_VALUES;
    object_symbol.values = &object_value;
    object_symbol.count = 1;
    object_symbol.capacity = 1;
}

OBJECT::~OBJECT() {
    if (runtime)
        runtime->object_tree_epoch++;
    while (ObjectEvent* e = events.first)
        delete e;
    object_value.Clear();
    while (AliasBinding* b = aliases.first)
        b->alias->Unbind(false);
    DestroyItems(false);
    // object_symbol and scope leave their lists in their own destructors.
}

ObjectClass* OBJECT::Class() const {
    if (!klass || klass->flags != TAG_OBJECT)
        return nullptr;
    return static_cast<ObjectClass*>(klass);
}

OBJECT* OBJECT::Parent() const {
    SCOPE* p = scope.Parent();
    return p ? reinterpret_cast<OBJECT*>(p->user) : nullptr;
}

void OBJECT::invalidate() {
    WINDOW::invalidate();
    for (AliasBinding* b = aliases.first; b; b = b->next)
        window_invalidate(b->alias);
}

void OBJECT::DestroyItems(bool user_variables_only) {
    for (VARIABLE* v = variables.first; v;) {
        VARIABLE* next = v->next;
        if (!user_variables_only || (v->flags & VARF_USER))
            DestroyVariable(v);
        v = next;
    }
    while (CUSTOMMIDI* m = custom_midi.first)
        runtime_delete(m);
    while (SCRIPT* s = scripts.first)
        runtime_delete(s);
}

VARIABLE* OBJECT::FindVariable(const char* name) const {
    SYMBOL* s = scope.symbols.find(name);
    return s && s->kind == KIND_VARIABLE ? reinterpret_cast<VARIABLE*>(s->user) : nullptr;
}

SCRIPT* OBJECT::FindScript(const char* name) const {
    SYMBOL* s = scope.symbols.find(name);
    return s && s->kind == KIND_SCRIPT ? reinterpret_cast<SCRIPT*>(s->user) : nullptr;
}

WINDOW* object_create() {
    void* block = runtime_alloc_window(sizeof(OBJECT));
    return block ? new (block) OBJECT() : nullptr;
}

void object_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    window_free_members(window);
    window->~WINDOW();
    runtime_free_window(window);
}

void object_draw(WINDOW* window, int width, int height) { window_fill_background(window, 0, 0, width, height, 0); }

void object_step(OBJECT*) {}

// --- placing and naming ------------------------------------------------------

int OBJECT::Attach(WINDOW* window, const WindowCreateInfo* info) {
    OBJECT* o = static_cast<OBJECT*>(window);
    DeviceRuntime* rt = runtime_of_window(window->owner);
    if (!rt) {
        set_last_error("No device runtime");
        return 0;
    }
    WINDOW* root = rt->hooks.root;
    WINDOW* parent = window->owner;
    WINDOW* container = nullptr;
    if (DeviceRuntime::IsTabbedContainer(parent)) {
        for (WINDOW* c = parent->first; c; c = c->next)
            if (c != window && window_is_class(c, TAG_TAB) && (c->flags & WF_VISIBLE)) {
                container = c;
                break;
            }
    }
    if (!container)
        for (WINDOW* p = parent; p && p != root; p = p->owner)
            if (p != window && DeviceRuntime::IsContainerWindow(p)) {
                container = p;
                break;
            }
    if (!container) {
        for (WINDOW* c = root->first; c; c = c->next)
            if (c != window && DeviceRuntime::IsContainerWindow(c)) {
                container = c;
                break;
            }
    }
    if (!container) {
        container = window_create("ZARNINTERFACE", "Default", 0, 0, rt->hooks.width, rt->hooks.height, 0, 0, LAYOUT_MAX,
                                  LAYOUT_MAX, 0, root, 0);
        if (!container)
            return 0;
    }
    OBJECT* po = object_of_window(container);
    if (!po)
        return 0;
    if (window->owner != container)
        window_set_parent(window, container);
    else if (container->last != window) {
        element_unlink(window);
        container->append(window);
    }

    // Held in the name's room, so that numbering it stays there too.
    cstring<kNameMaxLength + 1> name;
    make_object_name(name, window->klass->text.c_str(), info && info->text ? info->text->c_str() : "");
    if (name.empty())
        name.assign_cstr("Object");
    const SCOPE& scope = po->scope;
    if (make_free_name(name, &scope, [&scope](const string& n) { return name_taken(scope, n); })) {
        o->scope.assign(name);
        if (!po->scope.AddChild(&o->scope)) {
            set_last_error("Name already exist");
            return 0;
        }
        rt->object_tree_epoch++;
        rt->NoteName(&po->scope, name);
        o->object_symbol.assign(name);
        scope_value_set(o->object_value, &o->scope);
        po->scope.symbols.Insert(&o->object_symbol);
        o->text.assign(name);
        o->runtime = rt;
        if (ResourceRecord* font = resource_get_font(nullptr, 10, 0)) {
            window_set_font(o, font);
            resource_release(font);
        }
        o->effective_osc = ResolveOscTarget(o);
        o->effective_midi = ResolveMidiTarget(o);
        o->effective_kbmouse = ResolveKbMouseTarget(o);
        return 1;
    }
    return 0;
}

namespace {

int refresh_addresses(OBJECT* o, intptr_t) {
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        if (!(v->flags & VARF_CUSTOM_OSC) && !v->symbol.IsFunction())
            v->ResetOscAddress();
        if (o->runtime)
            o->runtime->TellVariable(v, HOOK_CHANGED);
    }
    for (SCRIPT* s = o->scripts.first; s; s = s->next) {
        if (!(s->flag & SCRIPTF_CUSTOM_OSC)) {
            dstring path;
            object_scope_path(o, s->script_symbol.Name(), path);
            s->osc_address.text.assign(path);
        }
        if (o->runtime)
            o->runtime->TellScript(s, HOOK_CHANGED);
    }
    return 1;
}

}  // namespace

int OBJECT::Rename(WINDOW* window, const char* text) {
    OBJECT* o = static_cast<OBJECT*>(window);
    if (!o->runtime)
        return 1;
    cstring<kNameMaxLength + 1> name;
    make_object_name(name, window->klass->text.c_str(), text ? text : "");
    if (name.empty() || name.compare(o->scope) == 0)
        return 0;
    SCOPE* parent = o->scope.Parent();
    if (!parent)
        return 0;
    if (make_free_name(name, parent, [parent](const string& n) { return name_taken(*parent, n); })) {
        o->runtime->name_epoch++;
        o->runtime->object_tree_epoch++;
        o->scope.RemoveFromParent();
        o->scope.assign(name);
        parent->AddChild(&o->scope);
        o->text.assign(name);
        SYMBOL_LIST::Remove(&o->object_symbol);
        o->object_symbol.assign(name);
        parent->symbols.Insert(&o->object_symbol);
        if (OBJECT* root = o->runtime->RootObject())
            for_each_window(root, refresh_addresses, 0);
        o->runtime->TellObject(o, HOOK_CHANGED);
        return 1;
    }
    return 0;
}

// --- targets -------------------------------------------------------------------

namespace {

int resolve(OBJECT* o, int32_t OBJECT::*target) {
    int32_t t = o->*target;
    OBJECT* cur = o;
    while (t == TARGET_INHERIT) {
        cur = cur->Parent();
        if (!cur)
            return TARGET_NONE;
        t = cur->*target;
    }
    if (t == TARGET_PROJECT) {
        OBJECT* root = o->runtime ? o->runtime->RootObject() : nullptr;
        t = root ? root->*target : TARGET_NONE;
    }
    return t < TARGET_NONE ? TARGET_NONE : t;
}

}  // namespace

int OBJECT::ResolveOscTarget(OBJECT* o) { return resolve(o, &OBJECT::osc_target); }
int OBJECT::ResolveMidiTarget(OBJECT* o) { return resolve(o, &OBJECT::midi_target); }
int OBJECT::ResolveKbMouseTarget(OBJECT* o) { return resolve(o, &OBJECT::kbmouse_target); }

namespace {

int item_target(int32_t stored, int32_t object_effective, OBJECT* root, int32_t project) {
    int32_t t = stored;
    if (t == TARGET_INHERIT)
        t = object_effective;
    else if (t == TARGET_PROJECT)
        t = root ? project : TARGET_NONE;
    return t < TARGET_NONE ? TARGET_NONE : t;
}

int resolve_one(OBJECT* o, intptr_t) {
    o->effective_osc = OBJECT::ResolveOscTarget(o);
    o->effective_midi = OBJECT::ResolveMidiTarget(o);
    o->effective_kbmouse = OBJECT::ResolveKbMouseTarget(o);
    OBJECT* root = o->runtime ? o->runtime->RootObject() : nullptr;
    int32_t po = root ? root->osc_target : -1, pm = root ? root->midi_target : -1,
            pk = root ? root->kbmouse_target : -1;
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        v->effective_osc = item_target(v->osc_target, o->effective_osc, root, po);
        v->midi.effective = item_target(v->midi.target, o->effective_midi, root, pm);
        v->kbmouse.effective = item_target(v->kbmouse.target, o->effective_kbmouse, root, pk);
    }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->effective = item_target(m->target, o->effective_midi, root, pm);
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        s->midi.effective = item_target(s->midi.target, o->effective_midi, root, pm);
    // The listeners follow the new targets at once.
    if (o->runtime)
        runtime_resolve_midi_targets(o, 0);
    return 1;
}

}  // namespace

void OBJECT::ResolveTargetsBelow(OBJECT* object) {
    if (object)
        for_each_window(object, resolve_one, 0);
}

// --- items -----------------------------------------------------------------------

namespace {

// The variables the XML reader makes hold 256 script values a half, and most
// use one or a few (a position, a colour): their blocks start with kHeldSlots
// a half, which is all a fresh block's memory holds (faulting in 12 KB for
// every variable of a big project made its first load many times slower than
// a reload), and double as writes reach past them. Such fresh blocks are kept
// for reuse when their variables go, and so are the one-slot blocks every
// control makes for its own variables (six a Fader).
constexpr int kHeldSlots = 4;
constexpr int kKeptCapacity = 256;
constexpr size_t kKeptValueBytes = 2 * kHeldSlots * sizeof(ScriptValue);

size_t value_bytes(int count, int storage_kind) {
    return 2 * size_t(count) * (storage_kind == SYMS_VALUES ? sizeof(ScriptValue) : sizeof(float));
}

bool kept_for_reuse(int capacity, int held, int storage_kind) {
    return (storage_kind == SYMS_VALUES && capacity == kKeptCapacity &&
            value_bytes(held, storage_kind) == kKeptValueBytes) ||
           (capacity == 1 && held == 1);
}

void set_int_zero(ScriptValue* v) {
    std::memset(static_cast<void*>(v), 0, sizeof(ScriptValue));
    new (v) ScriptValue();
    v->SetInt(0);
}

// Every slot an int 0: one slot made, then copied over the rest by doubling
// (a single pass over the block).
void fill_int_zero(void* block, size_t bytes) {
    set_int_zero(static_cast<ScriptValue*>(block));
    size_t done = sizeof(ScriptValue);
    char* base = static_cast<char*>(block);
    while (done < bytes) {
        size_t n = done < bytes - done ? done : bytes - done;
        std::memcpy(base + done, base, n);
        done += n;
    }
}

// The budget is charged for the whole capacity: the block's own bytes as a
// tracked block, the slots it does not hold beside it.
bool charge_unheld(size_t bytes) {
    DeviceRuntime* rt = runtime_current();
    return !rt || bytes == 0 || rt->budget.ChargeRecord(bytes);
}

void release_unheld(size_t bytes) {
    if (DeviceRuntime* rt = runtime_current())
        rt->budget.Release(bytes);
}

}  // namespace

int variable_held_slots(int capacity, int storage_kind) {
    return storage_kind == SYMS_VALUES && capacity > kHeldSlots ? kHeldSlots : capacity;
}

int variable_grown_slots(int held, int end, int capacity) {
    int grown = held < 1 ? 1 : held;
    while (grown < end && grown < capacity)
        grown *= 2;
    return grown < capacity ? grown : capacity;
}

void* variable_alloc_values(int capacity, int held, int storage_kind) {
    if (capacity <= 0 || held <= 0 || held > capacity)
        return nullptr;
    size_t bytes = value_bytes(held, storage_kind);
    size_t unheld = value_bytes(capacity, storage_kind) - bytes;
    if (kept_for_reuse(capacity, held, storage_kind))
        if (DeviceRuntime* rt = runtime_current())
            if (void* kept = rt->budget.Reuse(bytes)) {
                if (!charge_unheld(unheld)) {
                    rt->budget.Keep(kept, bytes);
                    return nullptr;
                }
                // Every slot is an int 0 but the first (the list ran through
                // it); floats are cleared whole.
                if (storage_kind == SYMS_VALUES)
                    set_int_zero(static_cast<ScriptValue*>(kept));
                else
                    std::memset(kept, 0, bytes);
                return kept;
            }
    void* block = runtime_alloc(bytes);
    if (!block)
        return nullptr;
    if (!charge_unheld(unheld)) {
        runtime_free(block);
        return nullptr;
    }
    if (storage_kind != SYMS_VALUES)
        std::memset(block, 0, bytes);
    else
        fill_int_zero(block, bytes);
    return block;
}

void variable_move_values(void* to, int to_held, void* from, int from_held, int count) {
    ScriptValue* src = static_cast<ScriptValue*>(from);
    ScriptValue* dst = static_cast<ScriptValue*>(to);
    for (int i = 0; i < count; i++) {
        dst[i].Clear();
        dst[i].MoveFrom(src[i]);
        dst[to_held + i].Clear();
        dst[to_held + i].MoveFrom(src[from_held + i]);
    }
}

void* variable_grow_values(void* block, int held, int to_held) {
    size_t bytes = value_bytes(to_held, SYMS_VALUES);
    // Outside the budget: the whole capacity is charged already, and this
    // block's recorded size is what freeing it gives back.
    void* fresh = mem_alloc_tagged(bytes, 0);
    if (!fresh)
        return nullptr;
    fill_int_zero(fresh, bytes);
    variable_move_values(fresh, to_held, block, held, held);
    // The moved-from slots hold nothing. Freed outside the budget too: what
    // it was charged (its bytes and the unheld slots') is now the new block's.
    mem_free_tagged(block, 0);
    return fresh;
}

void variable_free_values(void* block, int capacity, int held, int live, int storage_kind) {
    if (!block)
        return;
    size_t unheld = value_bytes(capacity, storage_kind) - value_bytes(held, storage_kind);
    release_unheld(unheld);
    DeviceRuntime* rt = runtime_current();
    size_t bytes = value_bytes(held, storage_kind);
    bool keep = rt && kept_for_reuse(capacity, held, storage_kind) && rt->budget.CanKeep(bytes);
    if (storage_kind != SYMS_VALUES) {
        if (!keep || !rt->budget.Keep(block, bytes))
            runtime_free(block);
        return;
    }
    if (live > held)
        live = held;
    ScriptValue* v = static_cast<ScriptValue*>(block);
    // A kept block is left as a fresh one is made: every slot an int 0.
    for (int i = 0; i < live; i++) {
        if (keep) {
            v[i].SetInt(0);
            v[held + i].SetInt(0);
        } else {
            v[i].~ScriptValue();
            v[held + i].~ScriptValue();
        }
    }
    if (!keep || !rt->budget.Keep(block, bytes)) {
        for (int i = 0; i < live && keep; i++) {
            v[i].~ScriptValue();
            v[held + i].~ScriptValue();
        }
        runtime_free(block);
    }
}

int OBJECT::AddVariable(OBJECT* object, VARIABLE* v, const char* name, int count, uint32_t flags, int storage) {
    if (!object || !v)
        return 0;
    // A block that holds fewer slots than its capacity starts at the size it
    // holds (the XML reader sizes its variables at once).
    int held = variable_held_slots(count, storage);
    void* block = variable_alloc_values(count, held, storage);
    if (!block)
        return 0;
    v->storage = block;
    v->symbol.storage = storage;
    v->symbol.values = block;
    v->symbol.count = held;
    v->symbol.capacity = count;
    v->symbol.held = held;
    v->produced = held;
    v->live_slots = 0;
    v->flags = flags;
    if (flags & VARF_PARAM) {
        v->flags |= VARF_OUTPUT;
        if (!(flags & VARF_UNBOUNDED))
            v->flags |= VARF_MIDI_SCALE;
    }
    v->name.assign_cstr(name);
    DeviceRuntime* rt = object->runtime ? object->runtime : runtime_current();
    // The declaration names the symbol from the prototype; keep the values.
    uint32_t keep = v->symbol.flags & ~(SYMF_FUNCTION);
    uint32_t fixed = (flags & VARF_PARAM) ? uint32_t(SYMF_FIXED_SIZE) : 0u;
    bool ok = rt && rt->DeclareFunction(&object->scope, &v->symbol, name, fixed);
    if (!ok) {
        if (rt)
            set_last_error("%s", rt->error_text.c_str());
        v->ReleaseStorage();
        return 0;
    }
    v->symbol.flags |= keep;
    rt->NoteName(&object->scope, v->symbol);
    if (!(v->symbol.flags & SYMF_FUNCTION)) {
        v->symbol.arg_count = 0;
    }
    v->symbol.storage = storage;
    v->symbol.values = block;
    v->symbol.count = held;
    v->symbol.capacity = count;
    v->symbol.held = held;
    v->symbol.user = reinterpret_cast<uintptr_t>(v);
    v->symbol.kind = KIND_VARIABLE;
    v->symbol.on_change = VARIABLE::OnSymbolWrite;
    v->position = object->variables.last ? object->variables.last->position + 1 : 0;
    v->object = object;
    object->variables.append(v);
    v->listed = true;
    // Work marked before the variable had its object.
    uint32_t work = v->frame_work | v->PendingWork();
    v->frame_work = 0;
    v->MarkWork(work);
    if (!v->symbol.IsFunction())
        v->ResetOscAddress();
    if ((flags & VARF_USER) && object->runtime)
        object->runtime->TellVariable(v, HOOK_CHANGED);
    return 1;
}

VARIABLE* OBJECT::CreateVariable(OBJECT* object, const char* name, int capacity, uint32_t flags, int storage) {
    VARIABLE* v = runtime_new_charged<VARIABLE>();
    if (!v)
        return nullptr;
    if (!AddVariable(object, v, name, capacity, flags, storage)) {
        runtime_delete(v);
        return nullptr;
    }
    return v;
}

void OBJECT::DestroyVariable(VARIABLE* v) {
    if (!v)
        return;
    if (mem_is_tagged(v, 0))
        runtime_delete(v);
    else
        v->~VARIABLE();
}

CUSTOMMIDI* OBJECT::CreateCustomMidi(OBJECT* object, const char* name) {
    if (!object || !name || object->custom_midi.find(name))
        return nullptr;
    CUSTOMMIDI* m = runtime_new<CUSTOMMIDI>();
    if (!m)
        return nullptr;
    m->assign_cstr(name);
    m->object = object;
    m->flag = 1;
    if (!object->custom_midi.insert(m)) {
        m->object = nullptr;
        runtime_delete(m);
        return nullptr;
    }
    if (object->runtime)
        object->runtime->TellCustomMidi(m, HOOK_CHANGED);
    return m;
}

SCRIPT* OBJECT::CreateScript(OBJECT* object, const char* prototype) {
    if (!object || !prototype || object->scripts.find(prototype))
        return nullptr;
    DeviceRuntime* rt = object->runtime ? object->runtime : runtime_current();
    if (!rt)
        return nullptr;
    SCRIPT* s = runtime_new_charged<SCRIPT>();
    if (!s)
        return nullptr;
    s->assign_cstr(prototype);
    if (!rt->DeclareFunction(&object->scope, &s->script_symbol, prototype, 0)) {
        set_last_error("%s", rt->error_text.c_str());
        runtime_delete(s);
        return nullptr;
    }
    rt->NoteName(&object->scope, s->script_symbol);
    s->script_symbol.kind = KIND_SCRIPT;
    s->script_symbol.user = reinterpret_cast<uintptr_t>(s);
    s->trigger_list.scope = &object->scope;
    s->object = object;
    dstring path;
    object_scope_path(object, s->script_symbol.Name(), path);
    s->osc_address.text.assign(path);
    if (!object->scripts.insert(s)) {
        s->object = nullptr;
        runtime_delete(s);
        return nullptr;
    }
    s->MarkWork();
    rt->TellScript(s, HOOK_CHANGED);
    return s;
}

int OBJECT::NotifyCreated(WINDOW* window) {
    OBJECT* o = static_cast<OBJECT*>(window);
    DeviceRuntime* rt = o->runtime;
    if (!rt)
        return 1;
    OBJECT* outer = rt->hooks.telling_created;
    rt->hooks.telling_created = o;
    rt->TellObject(o, HOOK_CHANGED);
    rt->hooks.telling_created = outer;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        rt->TellVariable(v, HOOK_CHANGED);
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        rt->TellCustomMidi(m, HOOK_CHANGED);
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        rt->TellScript(s, HOOK_CHANGED);
    return 1;
}

// --- events -------------------------------------------------------------------------

ObjectEvent* OBJECT::AddEvent(OBJECT* object, const char* name, const char* description, const char* arguments) {
    if (!object)
        return nullptr;
    ObjectEvent* e = new ObjectEvent();
    e->name = name ? name : "";
    e->description = description ? description : "";
    e->arguments = arguments ? arguments : "";
    object->events.append(e);
    return e;
}

void ObjectEvent::Fire(const ScriptValue* const* args, const int* counts, int number) {
    fired = 1;
    for (NotificationSubscriber* s = subscribers.first; s;) {
        NotificationSubscriber* next = s->next;
        s->Notify(args, counts, number);
        s = next;
    }
}

void OBJECT::ResetEvents(OBJECT* object) {
    if (object)
        for (ObjectEvent* e = object->events.first; e; e = e->next)
            e->fired = 0;
}

// --- the base procedure ------------------------------------------------------------------

intptr_t OBJECT::Message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    OBJECT* o = static_cast<OBJECT*>(window);
    switch (message) {
        case MSG_CREATE: {
            const WindowCreateInfo* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            if (!Attach(window, info))
                return 0;
            return NotifyCreated(window);
        }
        case MSG_DESTROY: {
            if (o->runtime)
                o->runtime->object_tree_epoch++;
            o->DestroyItems(true);
            while (AliasBinding* b = o->aliases.first) {
                OBJECTALIAS* a = b->alias;
                a->Unbind(false);
                if (o->runtime)
                    o->runtime->TellAlias(a, HOOK_CHANGED);
            }
            if (o->runtime)
                o->runtime->TellObject(o, HOOK_DELETED);
            return 1;
        }
        case MSG_SIZE:
            for (AliasBinding* b = o->aliases.first; b; b = b->next)
                window_set_size(b->alias, o->rect.width, o->rect.height, 1);
            return 1;
        case MSG_SETTEXT: {
            const string* text = reinterpret_cast<const string*>(p1);
            int r = Rename(window, text ? text->c_str() : "");
            if (o->runtime)
                o->text.assign(o->scope);
            return r;
        }
        case MSG_GETTEXT:
            if (!o->runtime)
                return 0;
            if (p1)
                reinterpret_cast<string*>(p1)->assign(o->scope);
            return reinterpret_cast<intptr_t>(p1 ? reinterpret_cast<string*>(p1) : static_cast<string*>(&o->scope));
        case MSG_XML_READ:
            o->invalidate();
            if (o->runtime)
                o->runtime->TellObject(o, HOOK_CHANGED);
            return 1;
        case MSG_XML_CHILD:
            return object_read_item(o, reinterpret_cast<XML_TAG*>(p1), uint32_t(p2), reinterpret_cast<string*>(p3));
        case MSG_XML_WRITE_CHILDREN:
            if (p1)
                object_write_items(o, *reinterpret_cast<string*>(p1));
            return 1;
        default: return 0;
    }
}
