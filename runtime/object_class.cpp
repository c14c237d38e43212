// Class registration, the control kinds' class-init registry and the
// attribute declarations of object classes.

#include <cstring>

#include "foundation/error.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"

// A name's index here is also its slot in g_kind_inits, so this order is the order in which the
// kinds are initialised. The table must fill all kKindCount places: a missing entry would be null
// and reach strcmp in runtime_set_kind_init.
const char* const kKindOrder[kKindCount] = {
    "Fader",      "Multiball",  "Pads",       "Switches", "Leds",         "MultiSlider", "RingArea",  "SignalScope",
    "Container",  "Tab",        "SurfaceLCD", "Knob",     "CustomButton", "Range",       "Image",     "Breakpoint",
    "StepSwitch", "StepSlider", "StepNote",   "Monitor",  "Text",         "Gesture",     "KorvoMenu", "Canvas",
};

namespace {

// Runs parallel to kKindOrder. A null slot means that no init was set for that kind, and the run
// skips it.
KindClassInit g_kind_inits[kKindCount] = {};

ObjectClass g_object_class;
WindowClass g_interface_class;
WindowClass g_alias_class;

// The base class on its own reads and writes the common attributes; kinds
// call LoadCommon and SaveCommon from their own procedures.
intptr_t object_base_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // There is no return after the load, so OBJECT::Message sees the read message as well.
    if (message == MSG_XML_READ)
        OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1);
    // A write with a string to fill ends here. One with a null p1 goes on to OBJECT::Message.
    if (message == MSG_XML_WRITE && p1) {
        OBJECT::SaveCommon(static_cast<OBJECT*>(window), *reinterpret_cast<string*>(p1));
        return 1;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

}  // namespace

// The match is exact, case included. Setting a kind twice keeps the later init, and a null init
// empties the slot again. An unknown or null kind changes nothing and gives false.
bool runtime_set_kind_init(const char* kind, KindClassInit init) {
    for (int i = 0; i < kKindCount; i++) {
        if (kind && std::strcmp(kKindOrder[i], kind) == 0) {
            g_kind_inits[i] = init;
            return true;
        }
    }
    return false;
}

// Calls follow the table, whatever the order in which the inits were set, so they must all be set
// before this runs.
void runtime_run_kind_inits(DeviceRuntime* runtime) {
    for (KindClassInit init : g_kind_inits)
        if (init)
            init(runtime);
}

int object_register_class(ObjectClass* prototype, const char* class_name, WindowFactory factory, WindowDestroy destroy,
                          WindowProc proc, WindowPaint paint, ObjectStep step) {
    if (!prototype)
        return 0;
    // The prototype is registered by address rather than copied by this function, so the caller
    // must keep it alive as long as the class is in use.
    window_class_init(prototype, class_name, factory, destroy, proc, paint);
    // A class without its own step gets object_step, which leaves no null step pointer behind.
    prototype->step = step ? step : object_step;
    return window_register_class(prototype, TAG_OBJECT);
}

ObjectClass* object_base_class() { return &g_object_class; }

void runtime_register_window_classes() {
    window_class_init(&g_interface_class, "ZARNINTERFACE", interface_create, interface_delete, interface_message,
                      interface_draw);
    window_register_class(&g_interface_class, TAG_INTERFACE);
    object_register_class(&g_object_class, "KORVO", object_create, object_delete, object_base_message, object_draw,
                          object_step);
    window_class_init(&g_alias_class, "ALIAS", objectalias_create, objectalias_delete, objectalias_message,
                      objectalias_draw);
    window_register_class(&g_alias_class, TAG_ALIAS);
}

// --- attribute declarations ---------------------------------------------------

namespace {

// Gives null for a missing prototype or name, for a name already declared, and when the list
// refuses the entry. The first declaration of a name therefore stands, and later ones leave it
// untouched.
ATTRIBUTE* new_attribute(ObjectClass* prototype, const char* name, uint16_t type, uint32_t flags) {
    if (!prototype || !name)
        return nullptr;
    if (prototype->attributes.find(name))
        return nullptr;
    ATTRIBUTE* a = new ATTRIBUTE();
    a->assign_cstr(name);
    a->type = type;
    a->flags = flags;
    // A refused entry belongs to no list, so it has to be freed here.
    if (!prototype->attributes.declare(a)) {
        delete a;
        return nullptr;
    }
    return a;
}

// Holds an element count to what the uint16_t field can carry: 0 becomes 1 and 70000 becomes
// 65535. Without the upper bound, 65536 would be cast to 0.
int count_of(int n) { return n < 1 ? 1 : (n > 65535 ? 65535 : n); }

}  // namespace

int OBJECT::AddTextAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, uint32_t flags,
                             int32_t max_length) {
    ATTRIBUTE* a = new_attribute(prototype, name, ATTR_TEXT, flags);
    // With a prototype present, a null result still returns 1, so declaring a name again is not an
    // error to the caller. The other Add methods answer in the same way.
    if (!a)
        return prototype ? 1 : 0;
    a->locate = storage;
    a->max_length = max_length > 0 ? max_length : 0;
    return 1;
}

// The range is not checked against stored data here. SetAttribute applies it to each element it
// writes, and count bounds how many elements are read or written.
int OBJECT::AddIntAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, int32_t minimum,
                            int32_t maximum, int count, uint32_t flags) {
    ATTRIBUTE* a = new_attribute(prototype, name, ATTR_INT, flags);
    if (!a)
        return prototype ? 1 : 0;
    a->locate = storage;
    a->int_min = minimum;
    a->int_max = maximum;
    a->count = uint16_t(count_of(count));
    return 1;
}

int OBJECT::AddFloatAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, float minimum,
                              float maximum, int count, uint32_t flags) {
    ATTRIBUTE* a = new_attribute(prototype, name, ATTR_FLOAT, flags);
    if (!a)
        return prototype ? 1 : 0;
    a->locate = storage;
    a->float_min = minimum;
    a->float_max = maximum;
    a->count = uint16_t(count_of(count));
    return 1;
}

// Has no storage, range or count of its own. GetAttribute and SetAttribute pass the values
// straight to the accessor, which must check them itself.
int OBJECT::AddCallbackAttribute(ObjectClass* prototype, const char* name, AttributeAccessor accessor, uint32_t flags) {
    ATTRIBUTE* a = new_attribute(prototype, name, ATTR_CALLBACK, flags);
    if (!a)
        return prototype ? 1 : 0;
    a->accessor = accessor;
    return 1;
}

namespace {

int access_name(OBJECT* o, ScriptValue* values, int* count, int get) {
    // The name can be read but not set: the 0 comes back through SetAttribute as a refusal.
    if (!get)
        return 0;
    values[0].SetText(o->Name());
    *count = 1;
    return 1;
}

int access_rect(OBJECT* o, ScriptValue* values, int* count, int get) {
    // On a read, count is the room offered, and on a write, the number of values given. Both need
    // four, so a partial rect is never applied.
    if (*count < 4)
        return 0;
    if (get) {
        values[0].SetInt(o->rect.x);
        values[1].SetInt(o->rect.y);
        values[2].SetInt(o->rect.width);
        values[3].SetInt(o->rect.height);
        *count = 4;
        return 1;
    }
    // Written by scripts and by OSC from anyone on the network: every number
    // is held as the layout reader holds a file's, and sizes within the
    // project's page as well, so that no write makes a kind render beyond
    // what the project itself calls for.
    DeviceRuntime* rt = o->runtime;
    // The page size bounds the width and height only when the hooks give a positive one. Otherwise
    // kProjectSizeMax is the limit.
    int32_t page_w = rt && rt->hooks.width > 0 ? rt->hooks.width : kProjectSizeMax;
    int32_t page_h = rt && rt->hooks.height > 0 ? rt->hooks.height : kProjectSizeMax;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
    int32_t v[4];
    for (int i = 0; i < 4; i++)
        v[i] = layout_coordinate_held(values[i].AsFloat());
    // On a page 1024 wide, a held width of 5000 becomes 1024 and one of -5 becomes 0. The position
    // is not tied to the page, only held by layout_coordinate_held.
    window_set_layout(o, v[0], v[1], clamp(v[2], 0, page_w), clamp(v[3], 0, page_h), 0);
    // The object may have left an area outside its new rect, so the parent is invalidated too.
    if (WINDOW* parent = window_get_parent(o))
        window_invalidate(parent);
    return 1;
}

int access_transparent(OBJECT* o, ScriptValue* values, int* count, int get) {
    if (get) {
        values[0].SetInt(window_is_transparent(o) ? 1 : 0);
        *count = 1;
        return 1;
    }
    // Any nonzero number counts as 1. Reading values[0] is allowed because SetAttribute refuses an
    // empty list.
    window_set_transparent(o, values[0].AsInt() ? 1 : 0);
    return 1;
}

}  // namespace

// A kind that has already declared one of these names keeps its own version, since the second
// declaration is dropped.
void OBJECT::AddCommonAttributes(ObjectClass* prototype, int with_name, int with_rect, int with_transparent) {
    if (with_name)
        AddCallbackAttribute(prototype, "name", access_name, ATTRF_NO_XML);
    if (with_rect)
        AddCallbackAttribute(prototype, "rect", access_rect, ATTRF_NO_XML);
    if (with_transparent)
        AddCallbackAttribute(prototype, "transparent", access_transparent, ATTRF_NO_XML);
}

// On entry count holds the room in values, and on success the number filled in. An unknown name or
// a lack of room returns 0 and leaves it as it was.
int OBJECT::GetAttribute(OBJECT* object, const char* name, ScriptValue* values, int* count) {
    ObjectClass* k = object ? object->Class() : nullptr;
    ATTRIBUTE* a = k ? k->attributes.find(name ? name : "") : nullptr;
    if (!a || !values || !count || *count <= 0)
        return 0;
    switch (a->type) {
        case ATTR_TEXT:
            values[0].SetString(*a->Text(object));
            *count = 1;
            return 1;
        case ATTR_INT: {
            // Takes the smaller of the two: with room for 2 and an attribute of 4 elements, the
            // first 2 are given.
            int n = *count < a->count ? *count : a->count;
            for (int i = 0; i < n; i++)
                values[i].SetInt(a->Ints(object)[i]);
            *count = n;
            return 1;
        }
        case ATTR_FLOAT: {
            int n = *count < a->count ? *count : a->count;
            for (int i = 0; i < n; i++)
                values[i].SetFloat(a->Floats(object)[i]);
            *count = n;
            return 1;
        }
        case ATTR_CALLBACK: return a->accessor ? a->accessor(object, values, count, 1) : 0;
        default: *count = 0; return 0;
    }
}

int OBJECT::SetAttribute(OBJECT* object, const char* name, ScriptValue* values, int count) {
    ObjectClass* k = object ? object->Class() : nullptr;
    ATTRIBUTE* a = k ? k->attributes.find(name ? name : "") : nullptr;
    if (!a || !values || count <= 0)
        return 0;
    switch (a->type) {
        case ATTR_TEXT:
            // A number is refused here, not turned into text.
            if (values[0].type != SV_STRING)
                return 0;
            a->Text(object)->assign_cstr(values[0].Text());
            break;
        case ATTR_INT: {
            // Surplus values are ignored, and elements without a value keep theirs: 2 values for a
            // count of 4 change only the first 2.
            int n = count < a->count ? count : a->count;
            for (int i = 0; i < n; i++) {
                int32_t v = values[i].AsInt();
                // With a range of 0 to 10, a 25 is stored as 10 and the call still succeeds.
                a->Ints(object)[i] = v < a->int_min ? a->int_min : (v > a->int_max ? a->int_max : v);
            }
            break;
        }
        case ATTR_FLOAT: {
            int n = count < a->count ? count : a->count;
            for (int i = 0; i < n; i++) {
                float v = values[i].AsFloat();
                a->Floats(object)[i] = v < a->float_min ? a->float_min : (v > a->float_max ? a->float_max : v);
            }
            break;
        }
        case ATTR_CALLBACK: {
            // The accessor wants a pointer to the count, so it gets a local copy. This path
            // returns before the change notice below, which leaves any notice or redraw to the
            // accessor.
            int n = count;
            return a->accessor ? a->accessor(object, values, &n, 0) : 0;
        }
        default: return 0;
    }
    // Sent even when the stored value came out the same. Its handlers may end the object's life,
    // hence the check before invalidating.
    window_send_message(object, NOTIFY_OBJECT_CHANGED);
    if (window_is_live(object))
        object->invalidate();
    return 1;
}
