/*
 * Supplies a test fixture that runs a real DeviceRuntime with a small object kind registered in
 * place of "Fader". Each test gets a fresh runtime whose hooks are plain functions; they reach the
 * running fixture through a file-level pointer and append one text line per notification to its
 * list. The remaining helpers apply project XML, look up objects, variables and scripts by path,
 * and turn values into strings or floats that a test can compare directly.
 */
#include "../runtime_fixture.h"

#include <cstdio>

#include "foundation/xml.h"
#include "runtime/record_charge.h"

namespace {

ObjectClass g_test_kind;
// Set in SetUp and cleared in TearDown, because the hook functions receive no fixture pointer of
// their own.
RuntimeTest* g_test = nullptr;

intptr_t test_kind_message(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    TestKind* k = static_cast<TestKind*>(w);
    switch (message) {
        case MSG_CREATE: {
            // Attach must succeed before the variables and event are added; returning 0 here
            // reports the failed creation.
            if (!OBJECT::Attach(w, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            OBJECT::AddVariable(k, &k->x, "x", 1, VARF_PARAM, SYMS_FLOATS);
            OBJECT::AddVariable(k, &k->u, "u", 1, VARF_PARAM | VARF_UNBOUNDED, SYMS_FLOATS);
            OBJECT::AddEvent(k, "onPress", "On press", "cursor,x");
            return OBJECT::NotifyCreated(w);
        }
        // Breaks rather than returns, so the message still goes on to OBJECT::Message after the
        // common part is loaded; the write case ends here with 1.
        case MSG_XML_READ: OBJECT::LoadCommon(w, reinterpret_cast<XML_TAG*>(p1), 1); break;
        case MSG_XML_WRITE: OBJECT::SaveCommon(k, *reinterpret_cast<string*>(p1)); return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_MOVE:
        case MSG_POINTER_UP: {
            PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
            const char* what = message == MSG_POINTER_DOWN ? "down" : (message == MSG_POINTER_UP ? "up" : "move");
            // Leaves a visible trace of pointer input in object-relative coordinates: a press at
            // 110,20 on an object at 100,5 gives "down 10,15".
            k->label.format("%s %d,%d", what, p->x - k->abs_x, p->y - k->abs_y);
            return 1;
        }
        default: break;
    }
    return OBJECT::Message(w, message, p1, p2, p3);
}

WINDOW* test_kind_create() { return runtime_new_window_charged<TestKind>(); }

void test_kind_init(DeviceRuntime*) {
    // The class object outlives each runtime, so its attributes are added once per process, while
    // registration below is repeated on every call.
    static bool declared = false;
    if (!declared) {
        OBJECT::AddIntAttribute(&g_test_kind, "colour", object_attribute<&TestKind::colour>, 0, 255, 2, 0);
        OBJECT::AddFloatAttribute(&g_test_kind, "level", object_attribute<&TestKind::level>, 0.0f, 1.0f, 1, 0);
        OBJECT::AddTextAttribute(&g_test_kind, "label", object_attribute<&TestKind::label>, 0);
        OBJECT::AddCommonAttributes(&g_test_kind, 1, 1, 1);
        declared = true;
    }
    object_register_class(&g_test_kind, "TESTKIND", test_kind_create, object_delete, test_kind_message, object_draw,
                          nullptr);
}

// Notifications that arrive while no fixture is active are dropped.
void push(const std::string& line) {
    if (g_test)
        g_test->hooks.push_back(line);
}

// Produces lines such as "variable x 1": the kind of item, its name, then the event number. The
// other hooks use the same layout.
void on_variable(VARIABLE* v, intptr_t, int e) {
    push("variable " + std::string(v->name.c_str()) + " " + std::to_string(e));
}
void on_script(SCRIPT* s, intptr_t, int e) { push("script " + std::string(s->c_str()) + " " + std::to_string(e)); }
void on_midi(CUSTOMMIDI* m, intptr_t, int e) { push("midiout " + std::string(m->c_str()) + " " + std::to_string(e)); }
void on_resource(ProjectResource* r, intptr_t, int e) {
    push("resource " + std::string(r->name.c_str()) + " " + std::to_string(e));
}
void on_interface(WINDOW* w, intptr_t, int e) {
    push("interface " + std::string(static_cast<INTERFACE*>(w)->name.c_str()) + " " + std::to_string(e));
}

}  // namespace

ObjectClass* test_kind_class() { return &g_test_kind; }

void RuntimeTest::SetUp() {
    ToolkitTest::SetUp();
    g_test = this;
    // Installed before Start, so that the runtime starts with the test kind's initialiser already
    // in place.
    runtime_set_kind_init("Fader", test_kind_init);
    root = top(0, 0, 800, 600);
    rt = std::make_unique<DeviceRuntime>();
    rt->editor_mode = 1;
    rt->apply_project_size = 1;
    rt->hooks.variable_hook = on_variable;
    rt->hooks.script_hook = on_script;
    rt->hooks.custom_midi_hook = on_midi;
    rt->hooks.resource_hook = on_resource;
    rt->hooks.interface_hook = on_interface;
    ASSERT_EQ(rt->Start(root, 800, 600, kRuntimeDefaultBudget), 1);
    // Discards whatever Start reported, so a test sees only the notifications it causes itself.
    hooks.clear();
}

void RuntimeTest::TearDown() {
    // Stop runs while g_test is still set, so hooks fired during shutdown still have a live
    // fixture to write to.
    rt->Stop();
    rt.reset();
    runtime_set_kind_init("Fader", nullptr);
    g_test = nullptr;
    ToolkitTest::TearDown();
}

void RuntimeTest::apply(const std::string& text, std::string* undo, uint32_t flags) {
    dstring u;
    // An undo document is requested only when the caller passes a string to receive it.
    rt->ApplyXml(text.c_str(), undo ? &u : nullptr, flags);
    if (undo)
        *undo = u.c_str();
}

std::string RuntimeTest::project() {
    dstring out;
    rt->WriteProject(out);
    return out.c_str();
}

OBJECT* RuntimeTest::object(const char* path) {
    // A null or empty path means the root object; an unknown path gives null, which variable() and
    // script() pass on.
    if (!path || !*path)
        return rt->RootObject();
    SCOPE* s = rt->RootObject()->scope.FindScope(path);
    return s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
}

VARIABLE* RuntimeTest::variable(const char* path, const char* name) {
    OBJECT* o = object(path);
    return o ? o->FindVariable(name) : nullptr;
}

SCRIPT* RuntimeTest::script(const char* path, const char* name) {
    OBJECT* o = object(path);
    return o ? o->FindScript(name) : nullptr;
}

// Joins the elements with commas, for example "0.5,1". A null variable or one without storage
// gives "none", whereas a size of zero gives an empty string.
std::string RuntimeTest::values(VARIABLE* v) {
    if (!v || !v->storage)
        return "none";
    std::string out;
    char buf[64];
    for (int i = 0; i < v->Size(); i++) {
        if (i)
            out += ",";
        // Storage is either script values, which may hold text, or plain floats, so the accessor
        // has to match.
        if (v->ValueStorage()) {
            const ScriptValue& s = v->ValuesA()[i];
            if (s.type == SV_STRING)
                out += s.Text();
            else {
                std::snprintf(buf, sizeof buf, "%g", double(s.AsFloat()));
                out += buf;
            }
        } else {
            std::snprintf(buf, sizeof buf, "%g", double(v->FloatsA()[i]));
            out += buf;
        }
    }
    return out;
}

float RuntimeTest::eval(const char* expression) {
    ScriptCode code;
    // Failures come back as marker numbers: -999 when the expression does not compile, -998 when
    // it runs but leaves no result. Expressions under test should not evaluate to either.
    if (!rt->CompileExpression(&rt->RootObject()->scope, &code, expression, nullptr))
        return -999.0f;
    int n = 0;
    ScriptValue* r = rt->Run(&code, &n);
    return n > 0 ? r[0].AsFloat() : -998.0f;
}
