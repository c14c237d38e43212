// The "Object" library: finding, inspecting and changing objects and pages
// from scripts. Objects come and go as weak references: a function given a
// reference to an object that went away does nothing and gives 0.

#include <cstring>

#include "runtime/device_runtime.h"
#include "runtime/scope_value.h"
#include "runtime/script_libraries.h"
#include "toolkit/layout_xml.h"

namespace {

DeviceRuntime* rt_of(ScriptEngine* e) { return static_cast<DeviceRuntime*>(e); }

const ScriptValue* first_value(ScriptEngine* e, intptr_t* ops, int i) {
    return e->ArgCount(ops, i) > 0 ? e->ArgValues(ops, i) : nullptr;
}

// The user word of a scope holds the address of its object; zero there gives null, as a null scope
// does.
OBJECT* object_of_scope(SCOPE* s) { return s ? reinterpret_cast<OBJECT*>(s->user) : nullptr; }

// A reference to a living object with a window.
OBJECT* object_arg(ScriptEngine* e, intptr_t* ops, int i) {
    const ScriptValue* v = first_value(e, ops, i);
    OBJECT* o = v ? object_of_scope(scope_value_get(*v)) : nullptr;
    // An object whose window is no longer live becomes null here, so callers need only a null
    // test.
    return o && window_is_live(o) ? o : nullptr;
}

const char* text_arg(ScriptEngine* e, intptr_t* ops, int i) {
    const ScriptValue* v = first_value(e, ops, i);
    return v && v->type == SV_STRING ? v->Text() : nullptr;
}

// The reverse of object_arg: the reference pushed names the object's own scope, from which
// object_of_scope gets back to the object. Null becomes the integer 0.
void push_object(ScriptEngine* e, OBJECT* o) {
    if (!o)
        return e->PushInt(0);
    if (ScriptValue* out = e->PushNew(1))
        scope_value_set(*out, &o->scope);
}

void push_argument(ScriptEngine* e, intptr_t* ops, int i) { e->PushRange(e->Arg(ops, i).first, e->ArgCount(ops, i)); }

// The first object among a scope and its followers.
OBJECT* first_object_from(SCOPE* s) {
    // Scopes without an object are passed over, so they do not end a walk.
    for (; s; s = s->next)
        if (OBJECT* o = object_of_scope(s))
            return o;
    return nullptr;
}

// The scope a running script belongs to (the root object's outside a run).
SCOPE* current_scope(ScriptEngine* e) {
    if (SCOPE* s = e->ContextScope())
        return s;
    OBJECT* ro = rt_of(e)->RootObject();
    return ro ? &ro->scope : nullptr;
}

SYMBOL* value_symbol(OBJECT* o, const char* name) {
    SYMBOL* s = o && name ? o->scope.symbols.find(name) : nullptr;
    return s && !s->IsFunction() ? s : nullptr;
}

void f_getobjectrect(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    if (!o)
        return e->PushInt(0);
    ScriptValue* out = e->PushNew(4);
    if (!out)
        return;
    out[0].SetInt(o->rect.x);
    out[1].SetInt(o->rect.y);
    out[2].SetInt(o->rect.width);
    out[3].SetInt(o->rect.height);
}

void f_setobjectrect(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const ScriptValue* r = e->ArgValues(ops, 1);
    int n = e->ArgCount(ops, 1);
    // With fewer than four values r is never indexed; a single non-number among the first four
    // leaves the object where it was. Further values are ignored.
    bool numbers = n >= 4;
    for (int i = 0; i < 4 && numbers; i++)
        numbers = r[i].IsNumber();
    if (o && numbers) {
        // Any number a script computes (or passes on from a datagram) is held
        // as the layout reader holds a file's: a NaN or a float beyond int
        // would otherwise put the object at the end of the int range.
        int32_t v[4];
        for (int i = 0; i < 4; i++)
            v[i] = layout_coordinate_held(r[i].AsFloat());
        window_set_layout(o, v[0], v[1], v[2], v[3], 0);
        if (o->owner)
            window_invalidate(o->owner);
    }
    // The rect comes back as the script gave it, not as held, and also when nothing was moved.
    push_argument(e, ops, 1);
}

void f_getattribute(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const char* name = text_arg(e, ops, 1);
    ScriptValue got[256];
    // n goes in as the room in got and comes back as the number of values filled in, which sizes
    // the result.
    int n = 256;
    if (!o || !name || !OBJECT::GetAttribute(o, name, got, &n) || n <= 0)
        return e->PushInt(0);
    ScriptValue* out = e->PushNew(n);
    for (int i = 0; out && i < n; i++)
        out[i].Assign(got[i]);
}

void f_setattribute(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const char* name = text_arg(e, ops, 1);
    if (o && name)
        OBJECT::SetAttribute(o, name, e->ArgValues(ops, 2), e->ArgCount(ops, 2));
    push_argument(e, ops, 2);
}

// A script visits the objects directly under another with getfirst on the parent, then getnext on
// each result until it gets 0.
void f_getfirst(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    push_object(e, o ? first_object_from(o->scope.children.first) : nullptr);
}

void f_getnext(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    push_object(e, o ? first_object_from(o->scope.next) : nullptr);
}

void f_getparent(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    OBJECT* p = o ? o->Parent() : nullptr;
    push_object(e, p && window_is_live(p) ? p : nullptr);
}

void f_selecttab(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const ScriptValue* v = first_value(e, ops, 1);
    if (!o || !v || !v->IsNumber() || !DeviceRuntime::IsTabbedContainer(o))
        return e->PushInt(0);
    int index = v->AsInt();
    // index counts the container's child windows from 0: 2 follows next twice from first. A
    // negative index, or one past the last child, ends with tab null and gives 0.
    WINDOW* tab = index >= 0 ? o->first : nullptr;
    for (; tab && index > 0; index--)
        tab = tab->next;
    if (!tab)
        return e->PushInt(0);
    window_send_message(o, NOTIFY_SELECT, reinterpret_cast<intptr_t>(tab));
    e->PushInt(1);
}

void f_findobject(ScriptEngine* e, intptr_t* ops, int) {
    const char* name = text_arg(e, ops, 0);
    OBJECT* found = nullptr;
    // Climbs from the running script's scope towards the root, so the nearest match wins. A match
    // without an object lets the climb go on, while one whose window is not live ends it and gives
    // 0.
    for (SCOPE* s = name && *name ? current_scope(e) : nullptr; s && !found; s = s->Parent())
        found = object_of_scope(s->FindScope(name));
    push_object(e, found && window_is_live(found) ? found : nullptr);
}

void f_findchild(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const char* name = text_arg(e, ops, 1);
    // Looks among the object's own children and, unlike findobject, does not climb.
    OBJECT* c = o && name ? object_of_scope(o->scope.children.find(name)) : nullptr;
    push_object(e, c && window_is_live(c) ? c : nullptr);
}

// There is no fallback to the root object here, unlike findobject: without a context scope the
// result is 0.
void f_getobject(ScriptEngine* e, intptr_t*, int) {
    SCOPE* s = e->ContextScope();
    OBJECT* o = s ? object_of_scope(s) : nullptr;
    push_object(e, o && window_is_live(o) ? o : nullptr);
}

void f_setexpression(ScriptEngine* e, intptr_t* ops, int) {
    SYMBOL* s = value_symbol(object_arg(e, ops, 0), text_arg(e, ops, 1));
    const ScriptValue* v = e->ArgValues(ops, 2);
    int n = e->ArgCount(ops, 2);
    if (!s || (s->flags & SYMF_READONLY) || n <= 0 || !s->values)
        return e->PushInt(0);
    bool fixed = (s->flags & SYMF_FIXED_SIZE) != 0;
    // A fixed-size symbol is filled to its present count; another takes as many values as were
    // given, cut at its capacity.
    int count = fixed ? s->count : (n < s->capacity ? n : s->capacity);
    // Growing may put the values in a new block, so Hold comes before any slot's address is taken.
    if (!s->Hold(count))
        return e->PushInt(0);
    for (int i = 0; i < count; i++) {
        // Values repeat when a fixed-size symbol has more slots than were given: 1, 2 into four
        // slots stores 1, 2, 1, 2.
        const ScriptValue& x = v[i % n];
        if (ScriptValue* values = s->Values())
            values[i].Assign(x);
        else
            s->Floats()[i] = x.AsFloat();
    }
    // For a variable this is OnSymbolWrite, where a first slot of -1 means the whole value was
    // replaced: it resizes to count, so five values overwritten with two become two. Passing 0
    // leaves a fixed size alone. Without a handler the count is set here.
    if (s->on_change)
        s->on_change(s, fixed ? 0 : -1, count);
    else if (!fixed)
        s->count = count;
    push_argument(e, ops, 2);
}

// Reads the values held at the moment; the expression itself is neither evaluated nor returned as
// text.
void f_getexpression(ScriptEngine* e, intptr_t* ops, int) {
    SYMBOL* s = value_symbol(object_arg(e, ops, 0), text_arg(e, ops, 1));
    if (!s || !s->values || s->count <= 0)
        return e->PushInt(0);
    int n = s->count;
    ScriptValue* out = e->PushNew(n);
    for (int i = 0; out && i < n; i++) {
        if (const ScriptValue* values = s->Values())
            out[i].Assign(values[i]);
        else
            out[i].SetFloat(s->Floats()[i]);
    }
}

void f_show(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    const ScriptValue* v = first_value(e, ops, 1);
    if (!o)
        return e->PushInt(0);
    bool on = v && v->data != 0;
    window_show(o, on ? 1 : 0);
    // Showing also enables the window; hiding makes no matching call to disable it.
    if (on)
        window_enable(o, 1);
    e->PushInt(1);
}

void f_selectinterface(ScriptEngine* e, intptr_t* ops, int) {
    DeviceRuntime* rt = rt_of(e);
    const ScriptValue* v = first_value(e, ops, 0);
    WINDOW* root = rt->hooks.root;
    WINDOW* page = nullptr;
    if (v && v->type == SV_STRING) {
        page = interface_by_name(root, v->Text(), nullptr);
    } else if (v && v->IsNumber()) {
        int windows = 0;
        for (WINDOW* c = root ? root->first : nullptr; c; c = c->next)
            windows++;
        if (windows > 0) {
            int n = v->AsInt();
            // Indexes wrap round the number of windows: with 3 of them, 5 selects index 2.
            // Negative ones are held at 0 instead.
            page = interface_by_index(root, n < 0 ? 0 : n % windows);
        }
    }
    if (!page)
        return e->PushInt(0);
    if (rt->hooks.interface_selected)
        rt->hooks.interface_selected(page);
    else
        rt->SelectInterface(page, true);
    e->PushInt(1);
}

void f_getattributelist(ScriptEngine* e, intptr_t* ops, int) {
    OBJECT* o = object_arg(e, ops, 0);
    ObjectClass* k = o ? o->Class() : nullptr;
    int n = 0;
    for (ATTRIBUTE* a = k ? k->attributes.declared_first : nullptr; a; a = a->declared_next)
        n++;
    if (n == 0)
        return e->PushInt(0);
    ScriptValue* out = e->PushNew(n);
    int i = 0;
    for (ATTRIBUTE* a = k->attributes.declared_first; out && a; a = a->declared_next)
        out[i++].SetText(a->c_str());
}

constexpr uint32_t V = SYMF_VOLATILE;

// Handlers read their operands by index and ignore the count passed to them, so args in each row
// must cover the highest index its handler uses: setattribute reads operands 0 to 2 and declares
// 3.
const RuntimeLibraryFunction kObjectFunctions[] = {
    {"getobjectrect", 1, f_getobjectrect, V, "getobjectrect(object)", "Object"},
    {"setobjectrect", 2, f_setobjectrect, V, "setobjectrect(object, rect[])", "Object"},
    {"getattribute", 2, f_getattribute, V, "getattribute(object, name)", "Object"},
    {"setattribute", 3, f_setattribute, V, "setattribute(object, name, value)", "Object"},
    {"getfirst", 1, f_getfirst, V, "getfirst(object)", "Object"},
    {"getnext", 1, f_getnext, V, "getnext(object)", "Object"},
    {"getparent", 1, f_getparent, V, "getparent(object)", "Object"},
    {"selecttab", 2, f_selecttab, V, "selecttab(object, index)", "Object"},
    {"findobject", 1, f_findobject, V, "findobject(name)", "Object"},
    {"findchild", 2, f_findchild, V, "findchild(object, name)", "Object"},
    {"getobject", 0, f_getobject, V, "getobject()", "Object"},
    {"setexpression", 3, f_setexpression, V, "setexpression(object, name, value)", "Object"},
    {"getexpression", 2, f_getexpression, V, "getexpression(object, name)", "Object"},
    {"show", 2, f_show, V, "show(object, visible)", "Object"},
    {"selectinterface", 1, f_selectinterface, V, "selectinterface(interface)", "Object"},
    {"getattributelist", 1, f_getattributelist, V, "getattributelist(objet)", "Object"},
};

}  // namespace

// count must not be null. The table is static, so the caller does not free it, and the count
// follows its size when rows are added.
const RuntimeLibraryFunction* runtime_object_functions(int* count) {
    *count = int(sizeof kObjectFunctions / sizeof kObjectFunctions[0]);
    return kObjectFunctions;
}
