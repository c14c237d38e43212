// DeviceRuntime: start, stop, reset, the root window and the window helpers.

#include "runtime/device_runtime.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "platform/resource/resource.h"
#include "ports/kbmouse.h"
#include "ports/midi.h"
#include "runtime/scope_value.h"

DeviceRuntime::DeviceRuntime() {
    time_value.SetFloat(0.0f);
    frame_value.SetFloat(0.0f);
    current_interface.SetInt(0);
    for (ScriptValue& v : accelerometer)
        v.SetFloat(0.0f);
    battery.SetFloat(0.0f);
    for (ScriptValue& v : midi_clocks)
        v.SetInt(0);
    for (int i = 0; i < kRuntimeTargets; i++) {
        osc_targets[i].runtime = this;
        midi_targets[i].runtime = this;
        kbmouse_targets[i].runtime = this;
    }
}

DeviceRuntime::~DeviceRuntime() {
    if (started)
        Stop();
    if (runtime_current() == this)
        runtime_set_current(nullptr);
}

// The root scope holds every top-level object and project item, and a page
// or a group holds its objects the same way; taking them all out of their
// trees at once, where objects hold others, spares a rebalance per
// departing object and symbol. The inner scopes first: their lists are read
// before the outer one lets them go. Scopes nested past 64 levels leave
// their trees one by one as their objects go.
namespace {
void release_scope_trees(SCOPE& scope, int depth) {
    if (depth < 64)
        for (SCOPE* c = scope.children.first; c; c = c->next)
            if (c->children.first)
                release_scope_trees(*c, depth + 1);
    scope.children.clear();
    scope.symbols.clear();
}

void release_root_scope(OBJECT* ro) {
    if (ro)
        release_scope_trees(ro->scope, 0);
}
}  // namespace

// --- ports -----------------------------------------------------------------------

void DeviceRuntime::CreatePorts() {
    for (int i = 0; i < kRuntimeTargets; i++) {
        MidiTarget& m = midi_targets[i];
        m.output_name.format("Korvo Out %d", i);
        m.input_name.format("Korvo In %d", i);
        m.output = MIDI.CreateVirtualPort(PORT_SOURCE, m.output_name.c_str(), nullptr, nullptr, 0);
        m.input = MIDI.CreateVirtualPort(PORT_DESTINATION, m.input_name.c_str(), runtime_midi_receive, &m, 0);
        KbMouseTarget& k = kbmouse_targets[i];
        k.name.format("KbMouse %d", i);
        k.port = KBMOUSE.CreateVirtualPort(PORT_SOURCE, k.name.c_str(), nullptr, nullptr, 0);
    }
    sequencer.Open(this);
}

int DeviceRuntime::SendMidi(int target, const uint8_t* bytes, int length, int64_t time) {
    if (target < 0 || target >= kRuntimeTargets || !bytes || length <= 0)
        return 0;
    int sent = MIDI.Send(midi_targets[target].output, bytes, length, time);
    if (sequencer.Send(target, bytes, length))
        sent = 1;
    return sent;
}

void DeviceRuntime::ClosePorts() {
    sequencer.Close();
    for (MidiTarget& m : midi_targets) {
        MIDI.Close(m.output);
        MIDI.Close(m.input);
        m.output = m.input = nullptr;
    }
    // The keyboard/mouse sources go too: nothing else would ever free them.
    for (KbMouseTarget& k : kbmouse_targets) {
        KBMOUSE.DestroyVirtualPort(k.port);
        k.port = nullptr;
    }
}

// --- start, stop, reset ------------------------------------------------------------

int DeviceRuntime::Start(WINDOW* root, int width, int height, uint32_t budget_limit) {
    if (started || !window_is_live(root))
        return 0;
    resource_add_source(&images);
    runtime_logos_register();
    if (!BindUdp())
        return 0;
    runtime_set_current(this);
    budget.limit = budget_limit;
    budget.used = 0;

    void* block = runtime_alloc_window(sizeof(OBJECT));
    if (!block)
        return 0;
    OBJECT* ro = new (block) OBJECT();
    ro->runtime = this;
    ro->flags |= 1;
    root_scope_attach(ro);
    hooks.root_object = ro;

    midi_inbox.SetOwner(std::this_thread::get_id());
    CreatePorts();
    runtime_register_window_classes();
    runtime_run_kind_inits(this);

    hooks.width = width;
    hooks.height = height;
    hooks.root = root;
    window_set_property(root, "KORVO", reinterpret_cast<uintptr_t>(this));
    hooks.saved_proc = root->proc;
    hooks.saved_paint = root->paint;
    window_set_procs(root, project_window_proc, project_paint, 0);
    label_font = resource_get_font(nullptr, 10, 0);
    runtime_logos_acquire();
    started = true;
    Reset();
    runtime_place_pages(this);
    return 1;
}

void DeviceRuntime::Stop() {
    if (!started)
        return;
    object_tree_epoch++;
    frame_order.clear();
    frame_classes.clear();
    resource_remove_source(&images);
    StopLink();
    changes.exact = false;
    ClosePorts();
    midi_inbox.Clear();
    release_root_scope(hooks.root_object);
    if (window_is_live(hooks.root))
        window_destroy_children(hooks.root);
    OBJECT* ro = hooks.root_object;
    if (ro)
        ro->DestroyItems(false);
    ClearSymbols();
    if (window_is_live(hooks.root)) {
        window_set_procs(hooks.root, hooks.saved_proc, hooks.saved_paint, 0);
        window_set_property(hooks.root, "KORVO", 0);
    }
    if (ro) {
        ro->~OBJECT();
        runtime_free_window(ro);
        hooks.root_object = nullptr;
    }
    images.DeleteAll();
    budget.DropKept();
    resource_release(label_font);
    label_font = nullptr;
    runtime_logos_release();
    literal_codes.Clear();
    started = false;
    if (runtime_current() == this)
        runtime_set_current(nullptr);
}

void DeviceRuntime::RegisterBuiltinValues() {
    time_value.SetFloat(float(time_seconds()));
    pi_value.SetFloat(3.14159265358979f);
    battery.SetFloat(1.0f);
    AddVariable("time", &time_value, 1, 0x208, SYMS_VALUES, "time", "State");
    AddVariable("pi", &pi_value, 1, 0x200, SYMS_VALUES, "pi", "Math");
    AddVariable("current_interface", &current_interface, 1, 0x208, SYMS_VALUES, "current_interface", "State");
    AddVariable("frame", &frame_value, 1, 0x208, SYMS_VALUES, "frame", "State");
    AddVariable("accelerometer", accelerometer, 3, 0x208, SYMS_VALUES, "accelerometer", "Sensors");
    AddVariable("battery", &battery, 1, 0x208, SYMS_VALUES, "battery", "Sensors");
    DeclareVariable(&root, nullptr, "midi_clocks", midi_clocks, 8, 0x208, SYMS_VALUES);
}

void DeviceRuntime::Reset() {
    if (!started)
        return;
    object_tree_epoch++;
    release_root_scope(hooks.root_object);
    resetting = true;
    if (window_is_live(hooks.root))
        window_destroy_children(hooks.root);
    resetting = false;
    hooks.current_page = nullptr;
    changes.exact = false;
    if (OBJECT* ro = hooks.root_object) {
        ro->DestroyItems(false);
        // A project that names no target sends nowhere: "the enclosing
        // object's" at the root resolves to none (a PROJECT element without
        // a target makes it -1). Every load and every new project starts
        // from here, so no target of the project before lingers.
        ro->osc_target = ro->midi_target = ro->kbmouse_target = TARGET_INHERIT;
        ro->effective_osc = ro->effective_midi = ro->effective_kbmouse = TARGET_NONE;
    }
    ClearSymbols();
    RegisterBuiltins();
    RegisterType(scope_value_type());
    RegisterLibraries();
    RegisterBuiltinValues();
    for (ProjectResource* r = images.First(); r; r = r->next)
        TellResource(r, HOOK_DELETED);
    images.DeleteAll();
    resource_remove_source(&images);
    resource_add_source(&images);
}

void root_scope_attach(OBJECT* root_object) {
    DeviceRuntime* rt = root_object->runtime;
    root_object->scope.assign_cstr("");
    if (rt) {
        rt->root.AddChild(&root_object->scope);
        rt->object_tree_epoch++;
    }
}

int DeviceRuntime::SetSize(int width, int height, int rescale) {
    if (!apply_project_size)
        return 0;
    int old_w = hooks.width, old_h = hooks.height;
    hooks.width = width;
    hooks.height = height;
    runtime_place_pages(this);
    for (WINDOW* p = hooks.root ? hooks.root->first : nullptr; p; p = p->next) {
        if (!window_is_class(p, TAG_INTERFACE))
            continue;
        window_set_layout(p, 0, 0, width, height, 0);
        if (rescale && old_w > 0 && old_h > 0) {
            // Depth first, children before their parents.
            struct Walk {
                static void scale(WINDOW* w, int nw, int ow, int nh, int oh) {
                    for (WINDOW* c = w->first; c; c = c->next) {
                        scale(c, nw, ow, nh, oh);
                        // A page made much larger scales its objects past
                        // anything a file gives: held as the reader holds a
                        // file's numbers.
                        auto scaled = [](int v, int n, int o) { return layout_coordinate_held(double(v) * n / o); };
                        int x = scaled(c->rect.x, nw, ow), y = scaled(c->rect.y, nh, oh);
                        int cw = scaled(c->rect.width, nw, ow), ch = scaled(c->rect.height, nh, oh);
                        window_move(c, x, y, 0);
                        window_set_size(c, cw, ch, 0);
                    }
                }
            };
            Walk::scale(p, width, old_w, height, old_h);
        }
    }
    return 1;
}

void DeviceRuntime::NoteName(const SCOPE* scope, const string& name) {
    // A name entering a scope may complete code that did not compile.
    changes.shape++;
    for (const SCOPE* s = scope ? scope->Parent() : nullptr; s; s = s->Parent())
        if (s->symbols.find(name) || s->children.find(name)) {
            name_epoch++;
            return;
        }
}

bool runtime_needs_compile(const ScriptCode& code, uint32_t compiled, uint32_t now) {
    return code.state != SCS_COMPILED || (compiled != now && code.HasSymbolRefs());
}

bool runtime_parse_prototype(ScriptEngine* engine, const char* text) {
    if (!engine || !text)
        return false;
    size_t n = std::strlen(text);
    bool bare = n > 2 && text[n - 2] == '(' && text[n - 1] == ')';
    if (n > 0 && n <= size_t(kScriptNameMax) + 2) {
        char base[kScriptNameMax + 3];
        std::memcpy(base, text, n + 1);
        if (bare)
            base[n - 2] = 0;
        if (script_is_identifier(base)) {
            engine->error_text.clear();
            engine->proto_count = 0;
            return true;
        }
    }
    return engine->ParsePrototype(text, nullptr);
}

void DeviceRuntime::ResolveAllTargets() { OBJECT::ResolveTargetsBelow(hooks.root_object); }

// --- window helpers ----------------------------------------------------------------

DeviceRuntime* runtime_of_window(WINDOW* window) {
    for (WINDOW* w = window; w && window_is_live(w); w = w->owner)
        if (uintptr_t p = window_get_property(w, "KORVO"))
            return reinterpret_cast<DeviceRuntime*>(p);
    return nullptr;
}

OBJECT* object_of_window(WINDOW* window) {
    if (!window)
        return nullptr;
    for (WINDOW* w = window; w && window_is_live(w); w = w->owner)
        if (window_is_class(w, TAG_OBJECT))
            return static_cast<OBJECT*>(w);
    DeviceRuntime* rt = runtime_of_window(window);
    return rt ? rt->RootObject() : nullptr;
}

bool DeviceRuntime::IsContainerWindow(WINDOW* w) {
    if (window_is_class(w, TAG_INTERFACE) || window_is_class(w, TAG_TAB))
        return true;
    return window_is_class(w, TAG_OBJECT) && window_is_id_scope(w) && !window_has_tabbar(w);
}

bool DeviceRuntime::IsTabbedContainer(WINDOW* w) {
    return window_is_class(w, TAG_OBJECT) && window_is_id_scope(w) && window_has_tabbar(w);
}

int for_each_window(OBJECT* object, ObjectVisitor function, intptr_t user) {
    if (!object || !function)
        return 0;
    int result = 0;
    for (SCOPE* c = object->scope.children.first; c;) {
        SCOPE* next = c->next;
        if (OBJECT* o = reinterpret_cast<OBJECT*>(c->user))
            result = for_each_window(o, function, user);
        c = next;
    }
    return function(object, user) | (result & 0);
}

WINDOW* interface_by_index(WINDOW* parent, int index) {
    if (index < 0)
        index = 0;
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next)
        if (window_is_class(c, TAG_INTERFACE) && index-- == 0)
            return c;
    return nullptr;
}

WINDOW* interface_by_name(WINDOW* parent, const char* name, WINDOW* except) {
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next)
        if (c != except && window_is_class(c, TAG_INTERFACE) &&
            static_cast<INTERFACE*>(c)->name.compare_cstr(name) == 0)
            return c;
    return nullptr;
}

// --- the passes after a load ------------------------------------------------------

namespace {

int notify_items(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        rt->TellVariable(v, HOOK_CHANGED);
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        rt->TellCustomMidi(m, HOOK_CHANGED);
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        rt->TellScript(s, HOOK_CHANGED);
    return 1;
}

int compile_window(OBJECT* o, intptr_t) {
    DeviceRuntime* rt = o->runtime;
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (!v->IsParam() && !v->expression.empty() &&
            runtime_needs_compile(v->symbol.body, v->compiled_epoch, rt->name_epoch)) {
            cstring<256> text;
            text.assign(v->expression);
            v->SetExpression(text.c_str());
        }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next) {
        bool any = false;
        for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
            if (!m->texts[i].empty() && runtime_needs_compile(m->codes[i], m->compiled_epoch[i], rt->name_epoch)) {
                cstring<256> text;
                text.assign(m->texts[i]);
                m->SetExpression(i, text.c_str());
                any = true;
            }
        if (any)
            rt->TellCustomMidi(m, HOOK_CHANGED);
    }
    for (SCRIPT* s = o->scripts.first; s; s = s->next) {
        bool any = false;
        if (!s->body.empty() && runtime_needs_compile(s->script_symbol.body, s->body_epoch, rt->name_epoch)) {
            s->CompileBody();
            if (s->trigger_type == TRIGGER_LOAD)
                s->script_symbol.flags |= CHG_DIRTY;
            any = true;
        }
        if (!s->trigger_script.empty() &&
            runtime_needs_compile(s->trigger_symbol.body, s->trigger_epoch, rt->name_epoch)) {
            s->CompileTrigger();
            any = true;
        }
        if (any)
            rt->TellScript(s, HOOK_CHANGED);
    }
    return 1;
}

int run_onload_window(OBJECT* o, intptr_t) {
    for (SCRIPT* s = o->scripts.first; s;) {
        SCRIPT* next = s->next;
        if (s->trigger_type == TRIGGER_LOAD && s->Enabled() && (s->script_symbol.flags & CHG_DIRTY)) {
            s->script_symbol.flags &= ~CHG_DIRTY;
            s->Run(nullptr, nullptr, 0);
        }
        s = next;
    }
    return 1;
}

// False when an alias under the window is left without its object.
bool bind_aliases_under(WINDOW* w) {
    bool bound = true;
    for (WINDOW* c = w ? w->first : nullptr; c; c = c->next) {
        if (window_is_class(c, TAG_ALIAS)) {
            auto* a = static_cast<OBJECTALIAS*>(c);
            if (!a->binding.owner)
                OBJECTALIAS::Bind(a);
            bound = bound && a->binding.owner;
        }
        bound = bind_aliases_under(c) && bound;
    }
    return bound;
}

// How often a pass says how far it is: often enough for a few frames a
// second on a slow machine, seldom enough to cost nothing.
constexpr int kLoadProgressEvery = 32;

// A pass over every object that says how far it is.
struct CountedPass {
    ObjectVisitor visit;
    const RuntimeHooks* hooks;
    int stage, done, total;
};

int count_object(OBJECT*, intptr_t user) {
    ++*reinterpret_cast<int*>(user);
    return 1;
}

int counted_visit(OBJECT* o, intptr_t user) {
    auto* pass = reinterpret_cast<CountedPass*>(user);
    pass->visit(o, 0);
    // The hook reads it before the next object is visited.
    if (++pass->done % kLoadProgressEvery == 0 && pass->hooks->load_progress)
        pass->hooks->load_progress(pass->stage, pass->done, pass->total, pass->hooks->load_progress_user);
    return 1;
}

void run_pass(const RuntimeHooks& hooks, int stage, ObjectVisitor visit) {
    if (!hooks.load_progress) {
        for_each_window(hooks.root_object, visit, 0);
        return;
    }
    CountedPass pass{visit, &hooks, stage, 0, 0};
    for_each_window(hooks.root_object, count_object, reinterpret_cast<intptr_t>(&pass.total));
    hooks.load_progress(stage, 0, pass.total, hooks.load_progress_user);
    for_each_window(hooks.root_object, counted_visit, reinterpret_cast<intptr_t>(&pass));
    if (hooks.load_progress)
        hooks.load_progress(stage, pass.total, pass.total, hooks.load_progress_user);
}

// The reader's per-window callback with the windows counted on the way.
struct CountedRead {
    const RuntimeHooks* hooks;
    int done, total;
};

void counted_read(WINDOW* window, intptr_t user, int op) {
    auto* read = reinterpret_cast<CountedRead*>(user);
    const RuntimeHooks& h = *read->hooks;
    if (h.xml_load)
        h.xml_load(window, h.xml_load_user, op);
    if (op == 0 && ++read->done % kLoadProgressEvery == 0 && h.load_progress)
        h.load_progress(LOAD_READ, read->done, read->total, h.load_progress_user);
}

}  // namespace

int load_text_window_count(const char* text) {
    int n = 0;
    for (const char* p = text; p && (p = std::strstr(p, "<WINDOW")) != nullptr; p += 7)
        n++;
    return n;
}

void DeviceRuntime::NotifyAllItems() { run_pass(hooks, LOAD_NOTIFY, notify_items); }
void DeviceRuntime::CompileAll() { run_pass(hooks, LOAD_COMPILE, compile_window); }
void DeviceRuntime::BindAliases() {
    if (hooks.load_progress)
        hooks.load_progress(LOAD_BIND, 0, 1, hooks.load_progress_user);
    changes.aliases_bound = bind_aliases_under(hooks.root);
    if (hooks.load_progress)
        hooks.load_progress(LOAD_BIND, 1, 1, hooks.load_progress_user);
}
void DeviceRuntime::RunOnLoadScripts() { run_pass(hooks, LOAD_ONLOAD, run_onload_window); }

int DeviceRuntime::ApplyXml(const char* text, string* undo, uint32_t flags) {
    if (!started)
        return 0;
    link.loading++;
    int result;
    if (hooks.load_progress) {
        CountedRead read{&hooks, 0, load_text_window_count(text)};
        hooks.load_progress(LOAD_READ, 0, read.total, hooks.load_progress_user);
        result = window_layout_apply(hooks.root, text, counted_read, reinterpret_cast<intptr_t>(&read), undo, flags);
        if (hooks.load_progress)
            hooks.load_progress(LOAD_READ, read.total, read.total, hooks.load_progress_user);
    } else {
        result = window_layout_apply(hooks.root, text, hooks.xml_load, hooks.xml_load_user, undo, flags);
    }
    EndLoad();
    return result;
}

// --- the passes again after an edit ---------------------------------------------------

namespace {

constexpr int kWalkDepthMax = 32;

// True when the passes would act on the object again though nothing changed:
// code they compile again (it did not compile, or names moved since), or a
// load script (a frame may have marked it to run).
bool acts_again(OBJECT* o, uint32_t now) {
    for (VARIABLE* v = o->variables.first; v; v = v->next)
        if (!v->IsParam() && !v->expression.empty() && runtime_needs_compile(v->symbol.body, v->compiled_epoch, now))
            return true;
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
            if (!m->texts[i].empty() && runtime_needs_compile(m->codes[i], m->compiled_epoch[i], now))
                return true;
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        if (s->trigger_type == TRIGGER_LOAD ||
            (!s->body.empty() && runtime_needs_compile(s->script_symbol.body, s->body_epoch, now)) ||
            (!s->trigger_script.empty() && runtime_needs_compile(s->trigger_symbol.body, s->trigger_epoch, now)))
            return true;
    return false;
}

// An object and the objects enclosing it up to the root object, as the walk
// over every object reaches them; 0 when the walk never reaches it (or it
// sits deeper than the chain holds).
int walk_chain(OBJECT* o, const OBJECT* root, OBJECT** chain) {
    int n = 0;
    for (OBJECT* c = o; c && n < kWalkDepthMax;) {
        chain[n++] = c;
        if (c == root)
            return n;
        SCOPE* p = c->scope.Parent();
        c = p ? reinterpret_cast<OBJECT*>(p->user) : nullptr;
    }
    return 0;
}

struct WalkPlace {
    OBJECT* object;
    int depth;
    OBJECT* chain[kWalkDepthMax];
};

// True when the walk over every object visits a before b: the objects in a
// scope before its owner, sibling scopes in their list's order (that of
// their names).
bool walks_before(const WalkPlace& a, const WalkPlace& b) {
    int i = a.depth - 1, j = b.depth - 1;
    while (i >= 0 && j >= 0 && a.chain[i] == b.chain[j]) {
        i--;
        j--;
    }
    if (i < 0)
        return false;  // a holds b
    if (j < 0)
        return true;  // b holds a
    return a.chain[i]->scope.compare(b.chain[j]->scope) < 0;
}

int keep_if_acts_again(OBJECT* o, intptr_t user) {
    PassChanges& c = *reinterpret_cast<PassChanges*>(user);
    if (!acts_again(o, o->runtime ? o->runtime->name_epoch : 0))
        return 1;
    if (c.kept_count == PassChanges::kMax)
        c.exact = false;
    else
        c.kept[c.kept_count++] = o;
    return 1;
}

// The compile pass that notes, while the object's records are at hand, what
// the passes will act on again.
int compile_and_keep(OBJECT* o, intptr_t) {
    compile_window(o, 0);
    if (o->runtime)
        keep_if_acts_again(o, reinterpret_cast<intptr_t>(&o->runtime->changes));
    return 1;
}

}  // namespace

void DeviceRuntime::Rebaseline() {
    changes.touched_count = 0;
    changes.touched_overflow = false;
    changes.shape_then = changes.shape;
    changes.names_then = name_epoch;
}

// The full passes; notify false when the notify pass already ran. The
// baseline is taken before the load scripts run: what they change is told
// to the hooks and so refreshed after the next edit.
void DeviceRuntime::RunFullPasses(bool notify) {
    if (notify)
        NotifyAllItems();
    changes.kept_count = 0;
    changes.exact = true;
    run_pass(hooks, LOAD_COMPILE, compile_and_keep);
    BindAliases();
    changes.exact = changes.exact && changes.aliases_bound;
    Rebaseline();
    RunOnLoadScripts();
}

// Outside the objects the hooks were told of and those the passes act on
// anyway, the full passes change nothing: every other record is as the tree
// shows it, its code compiled under today's names, no load script waits, and
// every alias is bound. So the same passes over those objects alone, in the
// full passes' order, leave what the full passes would.
void DeviceRuntime::RefreshTouched() {
    changes.local_runs++;
    WalkPlace places[2 * PassChanges::kMax];
    int count = 0;
    auto add = [&](OBJECT* o) {
        for (int i = 0; i < count; i++)
            if (places[i].object == o)
                return;
        WalkPlace& p = places[count];
        p.object = o;
        p.depth = walk_chain(o, hooks.root_object, p.chain);
        // The full passes never visit an object the walk does not reach.
        if (p.depth > 0)
            count++;
    };
    for (int i = 0; i < changes.kept_count; i++)
        add(changes.kept[i]);
    for (int i = 0; i < changes.touched_count; i++)
        add(changes.touched[i]);
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && walks_before(places[j], places[j - 1]); j--)
            std::swap(places[j], places[j - 1]);

    // What a pass runs may change the project's shape (a load script makes
    // or deletes something): the rest then goes the full way, as objects of
    // the list may be gone.
    auto shape_moved = [this, shape = changes.shape, names = name_epoch] {
        return changes.shape != shape || name_epoch != names;
    };
    for (int i = 0; i < count; i++) {
        if (shape_moved())
            return RunFullPasses(true);
        notify_items(places[i].object, 0);
    }
    for (int i = 0; i < count; i++) {
        if (shape_moved())
            return RunFullPasses(false);
        compile_window(places[i].object, 0);
    }
    // No alias is unbound, so binding has nothing to do. What these objects
    // leave for the next time; every other object leaves nothing, as before.
    changes.kept_count = 0;
    for (int i = 0; i < count; i++)
        keep_if_acts_again(places[i].object, reinterpret_cast<intptr_t>(&changes));
    Rebaseline();
    for (int i = 0; i < count; i++) {
        if (changes.shape != changes.shape_then || name_epoch != changes.names_then) {
            RunOnLoadScripts();
            return;
        }
        run_onload_window(places[i].object, 0);
    }
}

bool text_names_only_windows(const char* text) {
    static constexpr char kWindow[] = "WINDOW";
    for (const char* p = text ? std::strchr(text, '<') : nullptr; p; p = std::strchr(p + 1, '<')) {
        const char* name = p[1] == '/' ? p + 2 : p + 1;
        if (std::strncmp(name, kWindow, sizeof kWindow - 1) != 0)
            return false;
        char after = name[sizeof kWindow - 1];
        if (after != ' ' && after != '>' && after != '/' && after != '\t' && after != '\n' && after != '\r')
            return false;
    }
    return text != nullptr;
}

void DeviceRuntime::RefreshAfterEdit(bool local) {
    PassChanges& c = changes;
    if (local && refresh_locally && c.exact && !c.touched_overflow && c.shape == c.shape_then &&
        name_epoch == c.names_then)
        RefreshTouched();
    else
        RunFullPasses(true);
}
