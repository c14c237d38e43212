#pragma once
// The window classes a project is made of: INTERFACE (a page), OBJECT (the
// base of every control object) and OBJECTALIAS (a window that shows another
// object and passes touches on to it), the typed attributes of object
// classes, and the class-init registry through which control kinds plug in.
//
// Objects form a second tree besides the window tree: each OBJECT owns a
// SCOPE named after it, a child of the scope of its nearest enclosing object
// (or of the root OBJECT's scope). Script names resolve through it.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "foundation/list.h"
#include "foundation/string.h"
#include "runtime/custom_midi.h"
#include "runtime/object_event.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "script/engine.h"
#include "toolkit/window.h"

class DeviceRuntime;
class XML_TAG;
class XML_ATTRIBUTE_LIST;
struct OBJECT;
struct OBJECTALIAS;

constexpr uint32_t TAG_OBJECT = make_tag("zro ");
constexpr uint32_t TAG_INTERFACE = make_tag("zri ");
constexpr uint32_t TAG_ALIAS = make_tag("zra ");
constexpr uint32_t TAG_TAB = make_tag("zrt ");
constexpr uint32_t KIND_OBJECT = make_tag("obsy");

// OBJECT::object_flags.
enum : uint32_t {
    OBJF_OUTPUT = 0x1,
    OBJF_SEND_BIT7 = 0x80,
    OBJF_TOUCHED = 0x1000,
    OBJF_EXTERNAL = 0x2000,
};

// Target codes shared by objects, variables, scripts and custom MIDI outputs.
enum : int32_t { TARGET_NONE = -1, TARGET_INHERIT = -2, TARGET_PROJECT = -3 };

// ---------------------------------------------------------------------------
// Attributes

enum : uint16_t { ATTR_TEXT = 0, ATTR_INT = 1, ATTR_FLOAT = 2, ATTR_CALLBACK = 5 };
enum : uint32_t { ATTRF_NO_XML = 0x1 };

// Where an attribute's member is inside an object of its class.
using AttributeLocator = void* (*)(OBJECT* object);
// get 1 reads into values (count in: room, out: values given); get 0 writes.
using AttributeAccessor = int (*)(OBJECT* object, ScriptValue* values, int* count, int get);

class ATTRIBUTE_LIST;

class ATTRIBUTE : public bs_cstring<64, ATTRIBUTE_LIST, ATTRIBUTE> {
public:
    uint32_t flags = 0;
    uint16_t count = 1;
    uint16_t type = ATTR_TEXT;
    AttributeLocator locate = nullptr;
    AttributeAccessor accessor = nullptr;
    int32_t int_min = 0, int_max = 0;
    float float_min = 0.0f, float_max = 0.0f;
    // ATTR_TEXT: the longest text its member takes (what a field editing it
    // lets the user type); 0 for a text that grows.
    int32_t max_length = 0;
    // The next attribute in declaration order (the list itself is in name order).
    ATTRIBUTE* declared_next = nullptr;

    string* Text(OBJECT* o) const { return static_cast<string*>(locate(o)); }
    int32_t* Ints(OBJECT* o) const { return static_cast<int32_t*>(locate(o)); }
    float* Floats(OBJECT* o) const { return static_cast<float*>(locate(o)); }
};

// What OBJECT::LoadCommon looks for in a kind's elements (project_xml.cpp).
struct AttributeXmlNames;
void attribute_xml_names_drop(AttributeXmlNames*& names);

// A kind's attributes: the tree finds a name, and the declaration chain
// (declared_first .. declared_next) is the order they are read, written and
// listed in, so a kind decides its own XML attribute order.
class ATTRIBUTE_LIST : public bs_stringlist<ATTRIBUTE_LIST, ATTRIBUTE> {
public:
    ATTRIBUTE* declared_first = nullptr;
    ATTRIBUTE* declared_last = nullptr;
    // The names of the XML attributes, made at the first element read and
    // dropped when the attributes change.
    AttributeXmlNames* xml_names = nullptr;

    ATTRIBUTE_LIST() = default;
    ATTRIBUTE_LIST(const ATTRIBUTE_LIST&) = delete;
    ~ATTRIBUTE_LIST() { delete_all(); }

    // Adds an attribute under a new name at the end of the declaration order.
    bool declare(ATTRIBUTE* a) {
        if (!insert(a))
            return false;
        attribute_xml_names_drop(xml_names);
        a->declared_next = nullptr;
        (declared_last ? declared_last->declared_next : declared_first) = a;
        declared_last = a;
        return true;
    }
    void delete_all() {
        attribute_xml_names_drop(xml_names);
        declared_first = declared_last = nullptr;
        bs_stringlist<ATTRIBUTE_LIST, ATTRIBUTE>::delete_all();
    }
};

namespace attribute_detail {
template <class C, class M>
C class_of(M C::*);
}

// The locator of a data member of a kind's record: object_attribute<&Fader::colour>.
template <auto Member>
void* object_attribute(OBJECT* object) {
    using K = decltype(attribute_detail::class_of(Member));
    return &(static_cast<K*>(object)->*Member);
}

// The room of a text member of a kind's record: the longest text it takes
// (a cstring's or a RecordText's), 0 for a text that grows.
template <auto Member>
constexpr int32_t member_text_room() {
    using K = decltype(attribute_detail::class_of(Member));
    using T = std::remove_cvref_t<decltype(std::declval<K&>().*Member)>;
    if constexpr (requires { T::MaxLength(); })
        return T::MaxLength();
    else
        return 0;
}

// ---------------------------------------------------------------------------
// Classes

using ObjectStep = void (*)(OBJECT* object);
// True when the kind's step would change nothing this frame (no value,
// field, output or redraw) unless input arrives first.
using ObjectAtRest = bool (*)(OBJECT* object);

// The prototype of an object class: the toolkit's class record plus the
// class's attributes, its per-frame step and, optionally, when that step
// rests (without it, a kind with a step of its own counts as moving).
struct ObjectClass : WindowClass {
    ATTRIBUTE_LIST attributes;
    ObjectStep step = nullptr;
    ObjectAtRest at_rest = nullptr;
};

// Registers a kind's prototype under "zro " with its five callbacks.
int object_register_class(ObjectClass* prototype, const char* class_name, WindowFactory factory, WindowDestroy destroy,
                          WindowProc proc, WindowPaint paint, ObjectStep step);

// The control kinds' class inits, run by DeviceRuntime::Start in this order.
using KindClassInit = void (*)(DeviceRuntime* runtime);
constexpr int kKindCount = 24;
extern const char* const kKindOrder[kKindCount];
// Installs the class init of a kind named in kKindOrder; false for another name.
bool runtime_set_kind_init(const char* kind, KindClassInit init);
void runtime_run_kind_inits(DeviceRuntime* runtime);

// ---------------------------------------------------------------------------
// Aliases bound to an object

class AliasBindingList;
class AliasBinding : public element<AliasBindingList, AliasBinding> {
public:
    DeviceRuntime* runtime = nullptr;
    OBJECTALIAS* alias = nullptr;
};
class AliasBindingList : public list<AliasBindingList, AliasBinding> {
public:
    OBJECT* object = nullptr;
};

// ---------------------------------------------------------------------------
// OBJECT

struct OBJECT : WINDOW {
    // What the frame's walks read of every object lies together, each
    // pass's part in as few lines as it can: the output's (custom MIDI
    // items, runtime, flags, output work) and the evaluation's (runtime,
    // work marks, evaluation work, scripts) overlap in the middle.
    CUSTOMMIDI_LIST custom_midi;
    DeviceRuntime* runtime = nullptr;
    uint32_t object_flags = OBJF_OUTPUT;
    // The frame's work: WORK_SCRIPTS, and the variables waiting for
    // evaluation and for output, each list in variable order.
    uint32_t frame_work = 0;
    VARIABLE* output_work = nullptr;
    VARIABLE* evaluate_work = nullptr;
    SCRIPT_LIST scripts;
    VariableList variables;
    SCOPE scope;
    AliasBindingList aliases;
    SYMBOL object_symbol;
    ScriptValue object_value;
    ObjectEventList events;
    int32_t osc_target = TARGET_INHERIT, effective_osc = TARGET_NONE;
    int32_t midi_target = TARGET_INHERIT, effective_midi = TARGET_NONE;
    int32_t kbmouse_target = TARGET_INHERIT, effective_kbmouse = TARGET_NONE;

    OBJECT();
    OBJECT(const OBJECT&) = delete;
    OBJECT& operator=(const OBJECT&) = delete;
    ~OBJECT() override;
    void invalidate() override;

    const char* Name() const { return scope.Name(); }
    ObjectClass* Class() const;
    // The enclosing object (owner of the parent scope); null at the top.
    OBJECT* Parent() const;

    // --- kinds call these ---
    static int Attach(WINDOW* window, const WindowCreateInfo* info);
    static int AddVariable(OBJECT* object, VARIABLE* variable, const char* name, int count, uint32_t flags,
                           int storage);
    static VARIABLE* CreateVariable(OBJECT* object, const char* name, int capacity, uint32_t flags, int storage);
    static void DestroyVariable(VARIABLE* variable);
    static CUSTOMMIDI* CreateCustomMidi(OBJECT* object, const char* name);
    static SCRIPT* CreateScript(OBJECT* object, const char* prototype);
    static int NotifyCreated(WINDOW* window);

    // `max_length`: the longest text the storage takes, 0 for one that grows.
    static int AddTextAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, uint32_t flags,
                                int32_t max_length = 0);
    // A text attribute on a member of the kind's record, its room with it.
    template <auto Member>
    static int AddTextAttribute(ObjectClass* prototype, const char* name, uint32_t flags) {
        return AddTextAttribute(prototype, name, object_attribute<Member>, flags, member_text_room<Member>());
    }
    static int AddIntAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, int32_t minimum,
                               int32_t maximum, int count, uint32_t flags);
    static int AddFloatAttribute(ObjectClass* prototype, const char* name, AttributeLocator storage, float minimum,
                                 float maximum, int count, uint32_t flags);
    static int AddCallbackAttribute(ObjectClass* prototype, const char* name, AttributeAccessor accessor,
                                    uint32_t flags);
    static void AddCommonAttributes(ObjectClass* prototype, int with_name, int with_rect, int with_transparent);
    static int GetAttribute(OBJECT* object, const char* name, ScriptValue* values, int* count);
    static int SetAttribute(OBJECT* object, const char* name, ScriptValue* values, int count);

    static XML_ATTRIBUTE_LIST* LoadCommon(WINDOW* window, XML_TAG* element, int with_attributes);
    static void SaveCommon(OBJECT* object, string& out);

    static ObjectEvent* AddEvent(OBJECT* object, const char* name, const char* description, const char* arguments);
    static void ResetEvents(OBJECT* object);
    static intptr_t Message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
    // An object's name: the text made an identifier, at most kNameMaxLength
    // characters, the room of the window text that files and devices carry
    // it in, whether it is made, renamed or numbered to stay unique.
    static int Rename(WINDOW* window, const char* text);
    static constexpr int32_t kNameMaxLength = decltype(WINDOW::text)::MaxLength();
    static int ResolveOscTarget(OBJECT* object);
    static int ResolveMidiTarget(OBJECT* object);
    static int ResolveKbMouseTarget(OBJECT* object);
    // Resolves the three targets of this object and everything inside it,
    // variables and outputs included.
    static void ResolveTargetsBelow(OBJECT* object);

    // Deletes the user variables, every output and every script.
    void DestroyItems(bool user_variables_only);
    // Items the XML reader looks up by name.
    VARIABLE* FindVariable(const char* name) const;
    SCRIPT* FindScript(const char* name) const;
};

// Factory, destroy, procedure, paint and step of the base class.
WINDOW* object_create();
void object_delete(WINDOW* window);
void object_draw(WINDOW* window, int width, int height);
void object_step(OBJECT* object);

// ---------------------------------------------------------------------------
// INTERFACE

struct INTERFACE : WINDOW {
    DeviceRuntime* runtime = nullptr;
    // The page's name; the window text follows it (the toolkit overwrites the
    // text before a rename is judged).
    cstring<32> name;
    static void SortIntoPlace(WINDOW* page);
};

WINDOW* interface_create();
void interface_delete(WINDOW* window);
intptr_t interface_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void interface_draw(WINDOW* window, int width, int height);

// ---------------------------------------------------------------------------
// OBJECTALIAS

class ForwardedPointerList;
class ForwardedPointer : public element<ForwardedPointerList, ForwardedPointer> {
public:
    PointerRecord* alias_pointer = nullptr;
    PointerRecord* forwarded = nullptr;
};
class ForwardedPointerList : public list<ForwardedPointerList, ForwardedPointer> {};

struct OBJECTALIAS : WINDOW {
    cstring<256> path;
    AliasBinding binding;
    int32_t capture = 1;
    ForwardedPointerList forwarded;

    OBJECT* Target() const;
    static int Bind(OBJECTALIAS* alias);
    // Takes the alias off its object: the pointers it forwarded are given
    // up (the target told of their release when it still lives).
    void Unbind(bool tell_target);
};

WINDOW* objectalias_create();
void objectalias_delete(WINDOW* window);
intptr_t objectalias_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void objectalias_draw(WINDOW* window, int width, int height);

// Registers INTERFACE, OBJECT and OBJECTALIAS with the toolkit.
void runtime_register_window_classes();
ObjectClass* object_base_class();

// Gives a name the next number: trailing digits n become n + 1, otherwise
// (" ")"2" is appended; a number that does not fit the name's room (the
// string's, or `room` bytes when that is less) overwrites the end.
void make_unique_name(string& name, bool with_space, int32_t room = INT32_MAX);

// Whether a holder already holds a name.
using NameTaken = std::function<bool(const string&)>;
// The most numbers make_free_name tries: far more than a holder holds names.
constexpr uint64_t kFreeNameTries = 1000000;
// Makes `name` free in its holder: kept when `taken` says it is free, else
// numbered as make_unique_name numbers it, with the first number free. The
// number after the one last handed out in the holder for the same base is
// tried first, so that the thousandth copy of a name finds its number at
// once. False ("Name already exist") only when no number is free.
bool make_free_name(string& name, const void* holder, const NameTaken& taken, bool with_space = false,
                    int32_t room = INT32_MAX);

// The name a script takes when its trigger becomes `type` (event: its
// arguments), as the reader makes it: its own while the prototype fits the
// record, else cut to what leaves the argument list whole and numbered when
// another item of its object holds that. False when no name fits.
bool script_name_for_trigger(const SCRIPT* s, int type, const ObjectEvent* event, string& out);

// A control's name from the text it is made or renamed with: the text made
// an identifier (letters, digits and '_', no leading digit) in the room of
// `out`. A text that is no identifier is told as a name changed, one over
// the room as a cut, to the read applying (nothing outside one).
void make_object_name(string& out, const char* klass, const char* text);

// A page's or a Tab's name from the text it is made or renamed with: no
// leading blanks, tabs and commas, no trailing blanks, kept in the room of
// `out` (every byte one character: the program's text is Windows-1252), and
// no blank at the end of what was kept either. Answers the bytes of the text
// so trimmed, which exceed the name's when it was cut.
int32_t holder_name(string& out, const char* text);

// The item elements of an object (VARIABLE, PARAM, FUNCTION, SCRIPT,
// MIDIOUT, RESOURCE) and their writer.
intptr_t object_read_item(OBJECT* object, XML_TAG* element, uint32_t flags, string* undo);
void object_write_items(OBJECT* object, string& out);
// An item element inside a window that holds no items of its own (a page, a
// tab, an alias) belongs to the nearest object that holds that window, the
// project for a page: the scope its names resolve in. It is saved with that
// object, so nothing in such a window is lost on open and save.
intptr_t holder_read_item(WINDOW* window, XML_TAG* element, uint32_t flags, string* undo);
// "/" and the names of the scope chain below the root OBJECT's scope down to
// the object, then the item's name, joined by "/" (null name: the object's path).
void object_scope_path(OBJECT* object, const char* name, string& out);
