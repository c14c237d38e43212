// The project's XML vocabulary: the project-level elements of the root
// window, the item elements of objects, their writers, and the common
// attributes of an object's own WINDOW element.
//
// Every text attribute is written escaped (a backslash before '"' and '\'),
// so any text round-trips; a PROJECT element without a version switches
// escapes off for the rest of its document, as stored files expect.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/error.h"
#include "foundation/text.h"
#include "foundation/text_sink.h"
#include "foundation/xml.h"
#include "ports/midi_tables.h"
#include "runtime/device_runtime.h"
#include "runtime/midi_input.h"
#include "runtime/object.h"

namespace {

constexpr const char* kEscapeSet = "\"\\";
constexpr uint32_t kFullMask = 0xFFFFF000u;

// ' name="' of a literal name (its length known here) or of a declared
// attribute's name.
template <size_t N>
void attr_open(TextSink& out, const char (&name)[N]) {
    out.append_attribute_open(name);
}
void attr_open(TextSink& out, const string& name) { out.append_attribute_open(name.buffer, size_t(name.length)); }

template <class Name>
void attr_text(TextSink& out, const Name& name, const string& value) {
    attr_open(out, name);
    out.append_escaped(value, kEscapeSet);
    out.append_char('"');
}

template <size_t N>
void attr_cstr(TextSink& out, const char (&name)[N], const char* value) {
    attr_open(out, name);
    out.append_escaped_cstr(value, kEscapeSet);
    out.append_char('"');
}

template <size_t N>
void attr_int(TextSink& out, const char (&name)[N], int32_t value) {
    out.append_int_attribute(name, value);
}

template <class Name>
void attr_ints(TextSink& out, const Name& name, const int32_t* values, int n) {
    attr_open(out, name);
    for (int i = 0; i < n; i++) {
        char* w = out.room(TextSink::kIntRoom + 1);
        if (i)
            *w++ = ',';
        out.commit(TextSink::write_int(w, values[i]));
    }
    out.append_char('"');
}

// Asks for every cache line of a record that a writer is about to read.
template <class Record>
void prefetch_record(const Record* r) {
    for (size_t at = 0; at < sizeof(Record); at += 64)
        __builtin_prefetch(reinterpret_cast<const char*>(r) + at);
}

bool is_open(uint32_t flags) { return (flags & LAYOUT_XML_OPENED) != 0; }

// All blanks and tabs removed.
void strip_all_blanks(string& out, const char* text) {
    out.clear();
    // A run between blanks at a time: most names hold none.
    for (const char* p = text ? text : ""; *p;) {
        const char* run = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        if (p > run)
            out.append_n(run, int32_t(p - run));
        while (*p == ' ' || *p == '\t')
            p++;
    }
}

// The name of a prototype, before its argument list ("name(a, b)" gives
// "name"). False, with the error the language gives a name too long in
// `why`, when it is longer than a name's room (the language's error names
// the room's bytes of it).
bool prototype_base(cstring<68>& out, const char* prototype, string& why) {
    const char* end = prototype;
    while (*end && *end != '(')
        end++;
    const int32_t n = int32_t(end - prototype);
    if (n > out.MaxLength()) {
        out.assign_cstr_n(prototype, out.MaxLength());
        why.format("Error: Name '%s' is too long, %d characters maximum", out.c_str(), int(out.MaxLength()));
        return false;
    }
    out.assign_cstr_n(prototype, n);
    return true;
}

// Whether the name of a prototype as written held a blank or a tab inside
// it (the reader takes them out; around it and in the argument list they
// mean nothing).
bool script_name_held_blanks(const char* written) {
    const char* p = written;
    while (*p == ' ' || *p == '\t')
        p++;
    bool blank = false;
    for (; *p && *p != '('; p++) {
        if (*p == ' ' || *p == '\t')
            blank = true;
        else if (blank)
            return true;
    }
    return false;
}

// The second of two numbers: after the first, skip to the next digit (or
// minus sign when allowed).
const char* second_number(const char* p, bool allow_minus) {
    while (*p && !(*p >= '0' && *p <= '9') && !(allow_minus && *p == '-'))
        p++;
    return p;
}

// One number as parse_int_list reads a list of one (what take_int reads):
// an empty text leaves it, anything else is read as parse_int reads it.
// Most of a saved file's numbers are single ones; the list walk around
// them is work the answer does not need.
void read_one_int(const char* text, int32_t* out, int32_t min, int32_t max, int32_t def) {
    if (*text)
        parse_int(text, out, min, max, def);
}

bool read_two_ints(const string* v, int32_t* low, int32_t* high, int32_t max) {
    if (!v)
        return false;
    const char* p = parse_int(v->c_str(), low, 0, max, *low);
    if (p) {
        p = second_number(p, false);
        parse_int(p, high, 0, max, *high);
    }
    return true;
}

// The last text one kind of int list was read from, within which bounds,
// and what it gave: a file's variable elements give the same few keyboard
// messages and scales over and over, and the same text within the same
// bounds reads to the same values. Any other text is read as before.
template <int N>
struct KeptIntList {
    dstring text;
    int32_t n = 0, min = 0, max = 0, def = 0;
    int32_t count = -1;  // nothing kept yet
    int32_t values[N];

    // parse_int_list(v, out, got, n, min, max, def) for the *got values a
    // caller uses (the slots past them are not to be read).
    void read(const string& v, int32_t* out, int32_t* got, int32_t n_, int32_t min_, int32_t max_, int32_t def_) {
        static_assert(N > 0);
        if (count >= 0 && n == n_ && min == min_ && max == max_ && def == def_ && text.compare(v) == 0) {
            for (int32_t i = 0; i < count; i++)
                out[i] = values[i];
            *got = count;
            return;
        }
        parse_int_list(v.c_str(), out, got, n_, min_, max_, def_);
        count = -1;
        // A text the copy could not hold whole is not kept.
        if (n_ > N || (text.assign(v), text.compare(v) != 0))
            return;
        n = n_, min = min_, max = max_, def = def_;
        count = *got;
        for (int32_t i = 0; i < count; i++)
            values[i] = out[i];
    }
};

int effective_of(int32_t stored, int32_t object_effective, int32_t project) {
    int32_t t = stored == TARGET_INHERIT ? object_effective : (stored == TARGET_PROJECT ? project : stored);
    return t < TARGET_NONE ? TARGET_NONE : t;
}

bool name_free_in(const OBJECT* o, const string& name) {
    return !o->scope.children.find(name) && !o->scope.symbols.find(name);
}

// The object an item is named "of" in a report: none for the project's own.
const char* owner_name(const OBJECT* o) {
    return o && o->runtime && o != o->runtime->RootObject() ? o->Name() : nullptr;
}

// An item of the text the object could not make (no room left in the
// budget, or no free name, which `why` says): the reader's report hears of
// it.
void note_item_left_out(const OBJECT* o, const XML_TAG* tag, const char* name, const char* why = nullptr) {
    dstring what;
    what.format("%s '%s'", tag->c_str(), name);
    if (const char* owner = owner_name(o))
        what.append_format(" of '%s'", owner);
    layout_note_left_out(what.c_str(), why);
}

// An attribute's text taken into a fixed room, a cut told to the report.
// False when the element has no such attribute.
bool take_text(XML_ATTRIBUTE_LIST& a, const char* attribute, string* room, const LayoutValueName& value) {
    const string* found = a.value(attribute);
    if (!found)
        return false;
    const int32_t read = found->length;
    a.take_string(attribute, room);
    layout_value_kept(*room, read, value);
    return true;
}

// The name numbered, within `room` bytes, until no item of the object holds
// it.
bool make_name_free_in(const OBJECT* o, cstring<68>& base, int32_t room) {
    return make_free_name(
        base, &o->scope, [o](const string& n) { return !name_free_in(o, n); }, false, room);
}

}  // namespace

bool script_name_for_trigger(const SCRIPT* s, int type, const ObjectEvent* event, string& out) {
    const char* name = s->script_symbol.Name();
    out.assign_cstr(name);
    const OBJECT* o = s->object;
    const char* paren = std::strchr(s->c_str(), '(');
    dstring arguments;
    SCRIPT::TriggerArguments(arguments, type, event, paren);
    const int32_t room = SCRIPT::KeyMaxLength() - arguments.length;
    if (!o || out.length <= room)
        return true;
    if (room <= 0)
        return false;
    cstring<68> cut;
    cut.assign_prefix(out, room);
    if (!make_name_free_in(o, cut, room))
        return false;
    out.assign(cut);
    return true;
}

int32_t osc_normalise_address(string& out, const char* text) {
    cstring<256> kept;
    int32_t whole = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; p++)
        if (*p >= 0x21 && *p <= 0x7F) {
            kept.append_char(char(*p));
            whole++;
        }
    out.clear();
    if (kept.empty() || kept.buffer[0] != '/') {
        out.append_char('/');
        whole++;
    }
    out.append(kept);
    return whole;
}

// --- MIDI message settings ------------------------------------------------------------

bool MidiPart::ReadMessage(XML_ATTRIBUTE_LIST& a) { return ReadMessage(a.value("midi_message")); }

namespace {

// The last "midi_message" text read, with the statuses it was read over (a
// text without them keeps them) and what it gave: a file's variable elements
// mostly repeat the message before.
struct KeptMessage {
    dstring text;
    uint16_t first_before = 0, last_before = 0;
    bool kept = false;
    uint16_t first = 0, last = 0;
    int32_t n = 0;
    int32_t values[256];
};

}  // namespace

bool MidiPart::ReadMessage(const string* v) {
    if (!v)
        return false;
    thread_local KeptMessage kept;
    if (!kept.kept || kept.first_before != status_first || kept.last_before != status_last ||
        kept.text.compare(*v) != 0) {
        kept.first_before = status_first;
        kept.last_before = status_last;
        int32_t first = status_first, last = status_last;
        const char* p = parse_int(v->c_str(), &first, 0, 65535, first);
        if (p) {
            p = second_number(p, false);
            p = parse_int(p, &last, 0, 65535, last);
        }
        kept.first = uint16_t(first);
        kept.last = uint16_t(last);
        int32_t max = midi_param1_kind(first & 0xFF) == 2 ? 16383 : 127;
        // Only the n values read are used: the room is not cleared first (a
        // kilobyte for every variable element a file gives).
        kept.n = 0;
        if (const char* rest = p ? cstr_skip_separators(p) : nullptr; rest && *rest)
            parse_int_list(rest, kept.values, &kept.n, 256, 0, max, 0);
        // A text the copy could not hold whole is not kept for the next one.
        kept.text.assign(*v);
        kept.kept = kept.text.compare(*v) == 0;
    }
    status_first = kept.first;
    status_last = kept.last;
    for (int i = 0; i < kept.n; i++)
        data[i] = uint16_t(kept.values[i]);
    extra = kept.n - 2 < 0 ? 0 : kept.n - 2;
    return true;
}

namespace {

void write_midi_message(const MidiPart& m, TextSink& out) {
    out.append_hex(m.status_first);
    out.append_char(',');
    out.append_hex(m.status_last);
    const int count = 2 + (m.extra > 0 ? m.extra : 0);
    for (int i = 0; i < count && i < 256; i++) {
        char* w = out.room(TextSink::kIntRoom + 1);
        *w++ = ',';
        out.commit(TextSink::write_int(w, m.data[i]));
    }
}

}  // namespace

void MidiPart::WriteMessage(string& text) const {
    TextSink out(text);
    write_midi_message(*this, out);
}

// --- writers ----------------------------------------------------------------------

void VARIABLE::WriteXml(string& text, uint32_t mask) const {
    TextSink out(text);
    WriteXml(out, mask);
}

void VARIABLE::WriteXml(TextSink& out, uint32_t mask) const {
    const char* element = "VARIABLE";
    if (IsParam()) {
        element = "PARAM";
    } else if (symbol.IsFunction()) {
        element = "FUNCTION";
        mask &= 0x50000;
    } else {
        mask &= symbol.body.state == SCS_COMPILED ? 0x7BFDF000u : 0x7BFFF000u;
    }
    out.append_char('<');
    out.append_cstr(element);
    attr_open(out, "name");
    out.append_escaped(name, kEscapeSet);
    if (mask & 0x10000) {
        out.append_char('=');
        out.append_escaped(expression, kEscapeSet);
    }
    out.append_char('"');
    if (mask & 0x20000) {
        attr_open(out, "value");
        if (!storage) {
            out.append_char('0');
        } else if (ValueStorage()) {
            bool texts = false;
            for (int i = 0; i < Size() && !texts; i++)
                texts = ValuesA()[i].type == SV_STRING || ValuesA()[i].custom;
            if (!texts) {
                symbol.ToText(out.text());
            } else {
                dstring v;
                symbol.ToText(v);
                out.append_escaped(v, kEscapeSet);
            }
        } else {
            out.append_float_list(FloatsA(), Size());
        }
        out.append_char('"');
    }
    if (mask & 0x40000)
        attr_int(out, "send", int32_t(flags & 0xFF));
    if (mask & 0x80000)
        attr_int(out, "osc_target", osc_target);
    if (mask & 0x100000)
        attr_int(out, "osc_trigger", osc_trigger);
    if (mask & 0x200000)
        attr_text(out, "osc_message", osc_address.text);
    if (mask & 0x400000)
        attr_int(out, "midi_target", midi.target);
    if (mask & 0x800000)
        attr_int(out, "midi_trigger", midi.trigger);
    if (mask & 0x1000000) {
        attr_open(out, "midi_message");
        write_midi_message(midi, out);
        out.append_char('"');
    }
    if (mask & 0x2000000) {
        int32_t scale[2] = {midi.scale_low, midi.scale_high};
        attr_ints(out, "midi_scale", scale, 2);
    }
    if (mask & 0x4000000) {
        attr_open(out, "osc_scale");
        const float scale[2] = {osc_min, osc_max};
        out.append_float_list(scale, 2);
        out.append_char('"');
    }
    if (mask & 0x2000)
        attr_int(out, "kbmouse_target", kbmouse.target);
    if (mask & 0x4000)
        attr_int(out, "kbmouse_trigger", kbmouse.trigger);
    if (mask & 0x8000) {
        int32_t m[3] = {kbmouse.message[0], kbmouse.message[1], kbmouse.message[2]};
        attr_ints(out, "kbmouse_message", m, 3);
    }
    if (mask & 0x1000) {
        int32_t m[4] = {kbmouse.scale[0], kbmouse.scale[1], kbmouse.scale[2], kbmouse.scale[3]};
        attr_ints(out, "kbmouse_scale", m, 4);
    }
    out.append_cstr("/>\n");
}

void SCRIPT::WriteXml(string& text, uint32_t mask) const {
    TextSink out(text);
    out.append_cstr("<SCRIPT");
    attr_cstr(out, "name", c_str());
    if (mask & 0x10000) {
        attr_text(out, "script", body);
        attr_text(out, "trigger_script", trigger_script);
    }
    if (mask & 0x80000000u) {
        attr_int(out, "trigger_type", trigger_type);
        if (trigger_type == TRIGGER_EVENT)
            if (ObjectEvent* e = subscriber.GetWatched())
                attr_cstr(out, "trigger_name", e->name);
        attr_int(out, "trigger", trigger_mode);
        attr_int(out, "clock", clock);
        attr_int(out, "clock_div", clock_div);
    }
    if (mask & 0x200000)
        attr_text(out, "osc_message", osc_address.text);
    if (mask & 0x1000000) {
        attr_open(out, "midi_message");
        write_midi_message(midi, out);
        out.append_char('"');
    }
    if (mask & 0x400000)
        attr_int(out, "midi_target", midi.target);
    if (mask & 0x40000)
        attr_int(out, "flag", flag);
    out.append_cstr("/>\n");
}

void CUSTOMMIDI::WriteXml(string& text, uint32_t mask) const {
    TextSink out(text);
    out.append_cstr("<MIDIOUT");
    attr_cstr(out, "name", c_str());
    if (mask & 0x1000000)
        out.text().append_format(" message=\"0x%02X\"", message);
    if (mask & 0x10000) {
        attr_text(out, "data1", texts[CMIDI_DATA1]);
        attr_text(out, "data2", texts[CMIDI_DATA2]);
        attr_text(out, "channel", texts[CMIDI_CHANNEL]);
        attr_text(out, "trigger_script", texts[CMIDI_TRIGGER]);
    }
    if (mask & 0x400000)
        attr_int(out, "target", target);
    if (mask & 0x800000)
        attr_ints(out, "trigger", modes, 4);
    if (mask & 0x2000000) {
        int32_t scale[2] = {scale_low, scale_high};
        attr_ints(out, "scale", scale, 2);
    }
    if (mask & 0x40000)
        attr_int(out, "flag", flag & 0xFF);
    out.append_cstr("/>\n");
}

void object_write_items(OBJECT* o, string& out) {
    {
        TextSink sink(out);
        for (VARIABLE* v = o->variables.first; v; v = v->next) {
            // The variables lie apart on the heap and the writer reads a few
            // fields across each record: the next one is fetched while this
            // one is written (a save walks thousands of them).
            VARIABLE* next = v->next;
            if (next)
                prefetch_record(next);
            v->WriteXml(sink, kFullMask);
            if (next && next->storage)
                __builtin_prefetch(next->storage);
        }
    }
    for (CUSTOMMIDI* m = o->custom_midi.first; m; m = m->next)
        m->WriteXml(out, 0xFFFFFFFFu);
    for (SCRIPT* s = o->scripts.first; s; s = s->next)
        s->WriteXml(out, 0xFFFFFFFFu);
}

void project_write(DeviceRuntime* rt, string& out, bool head) {
    OBJECT* ro = rt->RootObject();
    if (head) {
        out.append_format("<PROJECT version=\"%d\" width=\"%d\" height=\"%d\"", rt->version, rt->hooks.width,
                          rt->hooks.height);
        out.append_format(" osc_target=\"%d\" midi_target=\"%d\" kbmouse_target=\"%d\"", ro->osc_target,
                          ro->midi_target, ro->kbmouse_target);
        if (!rt->skins.current_name.empty()) {
            TextSink sink(out);
            attr_text(sink, "skin", rt->skins.current_name);
        }
        out.append_cstr("/>\n");
        return;
    }
    object_write_items(ro, out);
    rt->images.WriteXml(out);
}

void DeviceRuntime::OscTargetsText(string& text) const {
    TextSink out(text);
    for (int i = 0; i < kRuntimeTargets; i++) {
        const OscTarget& t = osc_targets[i];
        out.append_cstr("<OSC");
        attr_int(out, "target", i);
        if (!t.hostname.empty()) {
            attr_text(out, "hostname", t.hostname);
        } else {
            attr_open(out, "ip");
            out.text().append_ipv4(t.ip);
            out.append_char('"');
        }
        attr_int(out, "port", t.port);
        out.append_cstr("/>");
    }
}

namespace {

// The PROJECT element with the title, every page and the project items.
void write_whole(DeviceRuntime* rt, string& out, const char* head_end) {
    OBJECT* ro = rt->RootObject();
    {
        TextSink head(out);
        head.append("<PROJECT");
        attr_cstr(head, "title", rt->title.empty() ? "Untitled" : rt->title.c_str());
        attr_int(head, "version", kRuntimeVersion);
        attr_int(head, "width", rt->hooks.width);
        attr_int(head, "height", rt->hooks.height);
        attr_int(head, "osc_target", ro->osc_target);
        attr_int(head, "midi_target", ro->midi_target);
        attr_int(head, "kbmouse_target", ro->kbmouse_target);
        if (!rt->skins.current_name.empty())
            attr_text(head, "skin", rt->skins.current_name);
        head.append_cstr(head_end);
    }
    for (WINDOW* c = rt->hooks.root->first; c; c = c->next)
        window_xml_write(c, &out, LAYOUT_XML_PROJECT);
    project_write(rt, out, false);
}

}  // namespace

void DeviceRuntime::DownloadText(string& out) {
    if (!started)
        return;
    out.append_cstr("<RESET/>");
    write_whole(this, out, "/>");
}

void DeviceRuntime::WriteProject(string& out) {
    if (started)
        write_whole(this, out, "/>\n");
}

// --- common attributes of an object's WINDOW element ------------------------------------

// The names of a kind's XML attributes in name order, in tables of up to
// XML_NAME_TABLE::kMax names (one walk of an element each), and the
// attribute of each; `slots` gives each attribute's place among them in
// declaration order (-1: not read from XML).
struct AttributeXmlNames {
    std::vector<std::unique_ptr<XML_NAME_TABLE>> tables;
    std::vector<ATTRIBUTE*> by_slot;
    std::vector<int32_t> slots;
};

void attribute_xml_names_drop(AttributeXmlNames*& names) {
    delete names;
    names = nullptr;
}

namespace {

// The object's own attributes, read before the kind's: the common ones.
enum CommonAttribute : int { CA_KBMOUSE_TARGET, CA_MIDI_TARGET, CA_OSC_TARGET, CA_SEND, CA_COUNT };
constexpr const char* kCommonNames[CA_COUNT] = {"kbmouse_target", "midi_target", "osc_target", "send"};

const XML_NAME_TABLE& common_names() {
    static const XML_NAME_TABLE table(kCommonNames, CA_COUNT);
    return table;
}

const AttributeXmlNames& xml_names_of(ATTRIBUTE_LIST& list) {
    if (list.xml_names)
        return *list.xml_names;
    auto* names = new AttributeXmlNames;
    // The list is in name order: the tables take its XML attributes as they come.
    std::vector<const char*> chars;
    for (ATTRIBUTE* at = list.first; at; at = at->next)
        if (!(at->flags & ATTRF_NO_XML)) {
            names->by_slot.push_back(at);
            chars.push_back(at->c_str());
        }
    for (size_t at = 0; at < chars.size(); at += XML_NAME_TABLE::kMax) {
        size_t n = std::min(chars.size() - at, size_t(XML_NAME_TABLE::kMax));
        names->tables.push_back(std::make_unique<XML_NAME_TABLE>(chars.data() + at, int32_t(n)));
    }
    for (ATTRIBUTE* at = list.declared_first; at; at = at->declared_next) {
        auto found = std::find(names->by_slot.begin(), names->by_slot.end(), at);
        names->slots.push_back(found == names->by_slot.end() ? -1 : int32_t(found - names->by_slot.begin()));
    }
    list.xml_names = names;
    return *names;
}

// One attribute of the kind from what a walk found, as the take_ getter of
// its type reads it. False when it is not consumed (a callback's).
bool read_declared(OBJECT* o, const ATTRIBUTE* at, const XML_ATTRIBUTE* found) {
    const char* text = found->value.c_str();
    switch (at->type) {
        case ATTR_TEXT:
            at->Text(o)->assign(found->value);
            layout_value_kept(*at->Text(o), found->value.length,
                              {o->klass ? o->klass->text.c_str() : nullptr, o->Name(), nullptr, at->c_str()});
            return true;
        case ATTR_INT: {
            int32_t* m = at->Ints(o);
            if (at->count == 1)
                read_one_int(text, m, at->int_min, at->int_max, m[0]);
            else
                parse_int_list(text, m, nullptr, at->count, at->int_min, at->int_max, m[0]);
            return true;
        }
        case ATTR_FLOAT: {
            float* m = at->Floats(o);
            parse_float_list(text, m, nullptr, at->count, at->float_min, at->float_max, m[0]);
            return true;
        }
        default: return false;
    }
}

}  // namespace

XML_ATTRIBUTE_LIST* OBJECT::LoadCommon(WINDOW* window, XML_TAG* element, int with_attributes) {
    if (!window_is_class(window, TAG_OBJECT) || !element)
        return nullptr;
    OBJECT* o = static_cast<OBJECT*>(window);
    XML_ATTRIBUTE_LIST& a = element->attributes;
    XML_ATTRIBUTE* common[CA_COUNT];
    a.find_names(common_names(), common);
    int32_t send = int32_t(o->object_flags & 0x81);
    if (common[CA_SEND])
        read_one_int(common[CA_SEND]->value.c_str(), &send, 0, INT32_MAX, send);
    o->object_flags = (o->object_flags & ~0x81u) | (uint32_t(send) & 0x81u);
    DeviceRuntime* rt = runtime_of_window(window);
    if (!rt) {
        a.delete_found(common, CA_COUNT, uint64_t(1) << CA_SEND);
        return nullptr;
    }
    bool changed = false;
    int32_t OBJECT::*targets[3] = {&OBJECT::osc_target, &OBJECT::midi_target, &OBJECT::kbmouse_target};
    const int slots[3] = {CA_OSC_TARGET, CA_MIDI_TARGET, CA_KBMOUSE_TARGET};
    for (int i = 0; i < 3; i++) {
        int32_t t = o->*targets[i];
        if (common[slots[i]])
            read_one_int(common[slots[i]]->value.c_str(), &t, -3, 7, t);
        if (t != o->*targets[i]) {
            o->*targets[i] = t;
            changed = true;
        }
    }
    a.delete_found(common, CA_COUNT, ~uint64_t(0));
    if (changed)
        ResolveTargetsBelow(o);
    ObjectClass* k = with_attributes ? o->Class() : nullptr;
    if (!k || !k->attributes.declared_first)
        return &a;
    const AttributeXmlNames& names = xml_names_of(k->attributes);
    // A kind has a few dozen at most: one table, room on the stack.
    const size_t tables = names.tables.size();
    XML_ATTRIBUTE* found_one[XML_NAME_TABLE::kMax];
    uint64_t consumed_one = 0;
    std::vector<XML_ATTRIBUTE*> found_more(tables > 1 ? names.by_slot.size() : 0);
    std::vector<uint64_t> consumed_more(tables > 1 ? tables : 0, 0);
    XML_ATTRIBUTE** found = tables > 1 ? found_more.data() : found_one;
    uint64_t* consumed = tables > 1 ? consumed_more.data() : &consumed_one;
    for (size_t t = 0; t < tables; t++)
        a.find_names(*names.tables[t], found + t * XML_NAME_TABLE::kMax);
    // In declaration order, as the kind decides.
    size_t d = 0;
    for (ATTRIBUTE* at = k->attributes.declared_first; at; at = at->declared_next, d++) {
        const int32_t slot = names.slots[d];
        if (slot >= 0 && found[slot] && read_declared(o, at, found[slot]))
            consumed[size_t(slot) / XML_NAME_TABLE::kMax] |= uint64_t(1) << (slot % XML_NAME_TABLE::kMax);
    }
    for (size_t t = 0; t < tables; t++)
        a.delete_found(found + t * XML_NAME_TABLE::kMax, names.tables[t]->count(), consumed[t]);
    return &a;
}

void OBJECT::SaveCommon(OBJECT* o, string& text) {
    // The object's items are written right after its element: their first
    // record is fetched meanwhile (see object_write_items).
    if (const VARIABLE* v = o->variables.first)
        prefetch_record(v);
    ObjectClass* k = o->Class();
    // A sibling of the same kind is most often written next: the fields its
    // element is made of are fetched while this one is written.
    if (WINDOW* next = o->next; next && next->klass == o->klass) {
        OBJECT* n = static_cast<OBJECT*>(next);
        __builtin_prefetch(&n->object_flags);
        __builtin_prefetch(&n->variables);
        for (ATTRIBUTE* at = k ? k->attributes.declared_first : nullptr; at; at = at->declared_next)
            if (!(at->flags & ATTRF_NO_XML) && at->locate)
                __builtin_prefetch(at->locate(n));
    }
    TextSink out(text);
    attr_int(out, "send", int32_t(o->object_flags & 0x81));
    attr_int(out, "osc_target", o->osc_target);
    attr_int(out, "midi_target", o->midi_target);
    attr_int(out, "kbmouse_target", o->kbmouse_target);
    for (ATTRIBUTE* at = k ? k->attributes.declared_first : nullptr; at; at = at->declared_next) {
        if (at->flags & ATTRF_NO_XML)
            continue;
        switch (at->type) {
            case ATTR_TEXT: attr_text(out, *at, *at->Text(o)); break;
            case ATTR_INT: attr_ints(out, *at, at->Ints(o), at->count); break;
            case ATTR_FLOAT:
                attr_open(out, *at);
                out.append_float_list(at->Floats(o), at->count);
                out.append_char('"');
                break;
            default: break;
        }
    }
}

// --- item elements ------------------------------------------------------------------------

namespace {

// The attributes of a variable element, in name order: found in one walk of
// the element's list, each value parsed where it is applied.
enum VariableAttribute : int {
    VA_KBMOUSE_MESSAGE,
    VA_KBMOUSE_SCALE,
    VA_KBMOUSE_TARGET,
    VA_KBMOUSE_TRIGGER,
    VA_MIDI_MESSAGE,
    VA_MIDI_SCALE,
    VA_MIDI_TARGET,
    VA_MIDI_TRIGGER,
    VA_NAME,
    VA_OSC_MESSAGE,
    VA_OSC_SCALE,
    VA_OSC_TARGET,
    VA_OSC_TRIGGER,
    VA_SEND,
    VA_VALUE,
    VA_COUNT
};
constexpr const char* kVariableNames[VA_COUNT] = {
    "kbmouse_message", "kbmouse_scale", "kbmouse_target", "kbmouse_trigger", "midi_message", "midi_scale",
    "midi_target",     "midi_trigger",  "name",           "osc_message",     "osc_scale",    "osc_target",
    "osc_trigger",     "send",          "value",
};
constexpr uint64_t bit(int i) { return uint64_t(1) << i; }
// The numbers an applied element gives up (its texts stay on it): the
// attributes the reader's take_ getters consume.
constexpr uint64_t kVariableConsumed = bit(VA_KBMOUSE_MESSAGE) | bit(VA_KBMOUSE_SCALE) | bit(VA_KBMOUSE_TARGET) |
                                       bit(VA_KBMOUSE_TRIGGER) | bit(VA_MIDI_TARGET) | bit(VA_MIDI_TRIGGER) |
                                       bit(VA_OSC_TARGET) | bit(VA_OSC_TRIGGER) | bit(VA_SEND);

const XML_NAME_TABLE& variable_names() {
    static const XML_NAME_TABLE table(kVariableNames, VA_COUNT);
    return table;
}

// What one walk found of a variable element, read as the take_ getters
// read each attribute: present, the value parsed and clamped; absent, the
// default unclamped (an int list: no values).
struct VariableElement {
    XML_ATTRIBUTE* found[VA_COUNT];

    const string* text(int i) const { return found[i] ? &found[i]->value : nullptr; }
    bool read_int(int i, int32_t* out, int32_t min, int32_t max, int32_t def) const {
        if (!found[i]) {
            *out = def;
            return false;
        }
        read_one_int(found[i]->value.c_str(), out, min, max, def);
        return true;
    }
    template <int N>
    bool read_int_list(int i, int32_t* out, int32_t* count, int32_t n, int32_t min, int32_t max, int32_t def,
                       KeptIntList<N>& kept) const {
        if (!found[i]) {
            *count = 0;
            return false;
        }
        kept.read(found[i]->value, out, count, n, min, max, def);
        return true;
    }
};

// The keyboard/mouse and MIDI mapping of a variable element: they depend on
// nothing else the element sets.
void apply_variable_mappings(OBJECT* o, VARIABLE* v, const VariableElement& e, const OBJECT* ro) {
    thread_local KeptIntList<3> kept_message;
    thread_local KeptIntList<4> kept_scale;
    int32_t words[4] = {};
    int32_t n = 0;
    if (e.read_int_list(VA_KBMOUSE_MESSAGE, words, &n, 3, -32768, 65535, 0, kept_message))
        for (int i = 0; i < 3; i++)
            v->kbmouse.message[i] = uint16_t(i < n ? words[i] : 0);
    if (e.read_int_list(VA_KBMOUSE_SCALE, words, &n, 4, -32768, 65535, 0, kept_scale))
        for (int i = 0; i < 4; i++)
            v->kbmouse.scale[i] = uint16_t(i < n ? words[i] : (i & 1));
    int32_t t = v->kbmouse.target;
    if (e.read_int(VA_KBMOUSE_TARGET, &t, -3, 7, t)) {
        v->kbmouse.target = t;
        v->kbmouse.effective = effective_of(t, o->effective_kbmouse, ro ? ro->kbmouse_target : -1);
    }
    int32_t trig = v->kbmouse.trigger;
    e.read_int(VA_KBMOUSE_TRIGGER, &trig, 1, 6, trig);
    v->kbmouse.trigger = uint8_t(trig);
    v->midi.ReadMessage(e.text(VA_MIDI_MESSAGE));
    read_two_ints(e.text(VA_MIDI_SCALE), &v->midi.scale_low, &v->midi.scale_high, 65535);
    t = v->midi.target;
    if (e.read_int(VA_MIDI_TARGET, &t, -3, 7, t)) {
        v->midi.target = t;
        v->midi.effective = effective_of(t, o->effective_midi, ro ? ro->midi_target : -1);
    }
    trig = v->midi.trigger;
    e.read_int(VA_MIDI_TRIGGER, &trig, 1, 6, trig);
    v->midi.trigger = uint8_t(trig);
}

void apply_variable(OBJECT* o, VARIABLE* v, const VariableElement& e, bool had_equals, const char* expression,
                    const XML_TAG* tag) {
    DeviceRuntime* rt = o->runtime;
    OBJECT* ro = rt ? rt->RootObject() : nullptr;
    if (!v->IsParam() && had_equals) {
        v->ReadExpression(expression);
        layout_value_kept(v->expression, int32_t(std::strlen(expression)),
                          {tag->c_str(), v->symbol.Name(), owner_name(o), "expression"});
    }
    apply_variable_mappings(o, v, e, ro);
    if (const string* value = e.text(VA_VALUE)) {
        bool take =
            v->IsParam() ? !(o->object_flags & OBJF_TOUCHED) : had_equals && v->symbol.body.state != SCS_COMPILED;
        if (take && v->storage) {
            int n = 0;
            if (v->ValueStorage()) {
                v->symbol.SetValuesFromText(value->c_str(), &n);
                v->NoteWritten(n);
            } else {
                bool clamp = v->IsParam() && !(v->flags & VARF_UNBOUNDED);
                parse_float_list(value->c_str(), v->FloatsA(), &n, v->Capacity(), clamp ? 0.0f : -3.4e38f,
                                 clamp ? 1.0f : 3.4e38f, 0.0f);
            }
            if (n > 0) {
                // A saved array comes back whole even when the file is
                // written again before the kind's first frame sizes it.
                if (v->IsParam())
                    o->object_flags |= OBJF_EXTERNAL;
                if (!v->IsParam() || n > v->Size())
                    v->SetSize(n);
                int size = v->Size();
                for (int i = 0; i < size; i++) {
                    if (v->ValueStorage())
                        v->ValuesB()[i].Assign(v->ValuesA()[i]);
                    else
                        v->FloatsB()[i] = v->FloatsA()[i];
                }
                v->midi.sent_once = 0;
                if (rt)
                    rt->TellVariable(v, HOOK_CHANGED);
            }
        }
    }
    int32_t t = v->osc_target;
    bool osc_changed = false;
    if (e.read_int(VA_OSC_TARGET, &t, -3, 7, t)) {
        int eff = effective_of(t, o->effective_osc, ro ? ro->osc_target : -1);
        osc_changed = t != v->osc_target || eff != v->effective_osc;
        v->osc_target = t;
        v->effective_osc = eff;
    }
    int32_t trig = v->osc_trigger;
    e.read_int(VA_OSC_TRIGGER, &trig, 1, 6, trig);
    v->osc_trigger = trig;
    int32_t send = int32_t(v->flags & 0xFF);
    if (e.read_int(VA_SEND, &send, 0, 255, send)) {
        bool was_custom = v->flags & VARF_CUSTOM_OSC;
        v->flags = (v->flags & ~0xFFu) | uint32_t(send);
        if (v->IsParam() && !(v->flags & VARF_UNBOUNDED))
            v->flags |= VARF_MIDI_SCALE;
        if (was_custom && !(v->flags & VARF_CUSTOM_OSC))
            v->ResetOscAddress();
    }
    if (const string* m = e.text(VA_OSC_MESSAGE)) {
        if (v->flags & VARF_CUSTOM_OSC) {
            layout_value_kept(v->osc_address.text, osc_normalise_address(v->osc_address.text, m->c_str()),
                              {tag->c_str(), v->symbol.Name(), owner_name(o), "osc_message"});
            if (rt)
                rt->osc_addresses.Enter(&v->osc_address);
        }
    } else if (osc_changed && (v->flags & VARF_CUSTOM_OSC) && rt) {
        rt->osc_addresses.Enter(&v->osc_address);
    }
    if (const string* s = e.text(VA_OSC_SCALE)) {
        const char* p = parse_float(s->c_str(), &v->osc_min, -3.4e38f, 3.4e38f, v->osc_min);
        if (p)
            parse_float(second_number(p, true), &v->osc_max, -3.4e38f, 3.4e38f, v->osc_max);
        v->osc_reciprocal = v->osc_max == v->osc_min ? 0.0f : 1.0f / (v->osc_max - v->osc_min);
    }
}

// The element of a variable named `raw`, its blanks taken out into `text`
// (with room for the whole name). The prototype and the expression are
// read where they lie in it: the "=" between them becomes the end of the
// prototype (every element a control saves has one).
intptr_t read_named_variable(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo, const VariableElement& e,
                             const string& raw, string& text) {
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    strip_all_blanks(text, raw.c_str());
    int32_t eq = text.find_char('=');
    const char* proto = text.c_str();
    const char* expression = "";
    if (eq >= 0) {
        text.buffer[eq] = 0;
        expression = proto + eq + 1;
    }
    DeviceRuntime* rt = o->runtime;
    if (!rt)
        return 0;
    // A name the language cannot take (longer than a name's room, say)
    // makes no item: told, never dropped unseen.
    if (!rt->ParsePrototype(proto, nullptr)) {
        note_item_left_out(o, tag, proto, rt->error_text.c_str());
        return 0;
    }
    cstring<68> base;
    if (!prototype_base(base, proto, rt->error_text)) {
        note_item_left_out(o, tag, proto, rt->error_text.c_str());
        return 0;
    }
    VARIABLE* v = o->FindVariable(base.c_str());
    bool copy = flags & LAYOUT_XML_IN_COPY, del = flags & LAYOUT_XML_IN_DELETE;
    if (v && !copy) {
        if (undo)
            v->WriteXml(*undo, kFullMask);
        if (del && (v->flags & VARF_USER)) {
            OBJECT::DestroyVariable(v);
            return 1;
        }
    } else {
        if (del)
            return 1;
        if (!make_name_free_in(o, base, base.MaxLength())) {
            note_item_left_out(o, tag, base.c_str(), last_error());
            return 0;
        }
        cstring<128> full;
        full.assign(base);
        if (const char* paren = std::strchr(proto, '('))
            full.append_cstr(paren);
        v = OBJECT::CreateVariable(o, full.c_str(), 256, VARF_USER | VARF_OUTPUT, SYMS_VALUES);
        if (!v) {
            note_item_left_out(o, tag, base.c_str());
            return 1;
        }
        v->SetSize(1);
        if (undo)
            v->WriteXml(*undo, 0);
    }
    apply_variable(o, v, e, eq >= 0, expression, tag);
    a.delete_found(e.found, VA_COUNT, kVariableConsumed);
    // A mapping listens from the moment it is applied, not from the next frame.
    midi_listener_refresh(rt, &v->midi);
    rt->TellVariable(v, HOOK_CHANGED);
    return 1;
}

intptr_t read_variable(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo) {
    VariableElement e;
    tag->attributes.find_names(variable_names(), e.found);
    const string* raw = e.text(VA_NAME);
    if (!raw)
        return 0;
    // Names are short but for a few long expressions: theirs are cut on the
    // stack (every Fader gives six).
    constexpr int32_t kOnStack = 256;
    if (raw->length < kOnStack) {
        cstring<kOnStack> text;
        return read_named_variable(o, tag, flags, undo, e, *raw, text);
    }
    dstring text;
    return read_named_variable(o, tag, flags, undo, e, *raw, text);
}

// Compiles again every script and variable whose code calls this script.
void recompile_callers(SCRIPT* s) {
    // Collected first: compiling a caller again rewrites the reference list.
    std::vector<SYMBOL*> owners;
    for (SymbolRef* r = s->script_symbol.references.first; r; r = r->next)
        if (r->code && r->code->owner && r->code->owner != &s->script_symbol &&
            std::find(owners.begin(), owners.end(), r->code->owner) == owners.end())
            owners.push_back(r->code->owner);
    for (SYMBOL* owner : owners) {
        if (owner->kind == KIND_VARIABLE) {
            VARIABLE* v = reinterpret_cast<VARIABLE*>(owner->user);
            if (v && !v->IsParam()) {
                cstring<256> text;
                text.assign(v->expression);
                v->SetExpression(text.c_str());
            }
        } else if (owner->kind == KIND_SCRIPT) {
            SCRIPT* other = reinterpret_cast<SCRIPT*>(owner->user);
            if (!other)
                continue;
            if (owner == &other->script_symbol)
                other->CompileBody();
            else
                other->CompileTrigger();
            if (other->object && other->object->runtime)
                other->object->runtime->TellScript(other, HOOK_CHANGED);
        }
    }
}

// Line breaks and tabs written as character references ("&#10;", as other
// XML tools write a line break inside an attribute) become the characters
// themselves. The reader knows no references, and the script language none
// of these spellings, so no body means them as they stand.
void decode_line_breaks(string& body) {
    if (body.find("&#") < 0)
        return;
    dstring out;
    const char* p = body.c_str();
    while (*p) {
        if (p[0] == '&' && p[1] == '#') {
            const bool hex = p[2] == 'x' || p[2] == 'X';
            const char* q = p + (hex ? 3 : 2);
            int value = 0, digits = 0;
            for (; digits < 3; q++, digits++) {
                int d = *q >= '0' && *q <= '9'          ? *q - '0'
                        : hex && *q >= 'a' && *q <= 'f' ? *q - 'a' + 10
                        : hex && *q >= 'A' && *q <= 'F' ? *q - 'A' + 10
                                                        : -1;
                if (d < 0)
                    break;
                value = value * (hex ? 16 : 10) + d;
            }
            if (digits && *q == ';' && (value == 9 || value == 10 || value == 13)) {
                out.append_char(char(value));
                p = q + 1;
                continue;
            }
        }
        out.append_char(*p++);
    }
    body.assign(out);
}

// The trigger a SCRIPT element asks for, taken off it: none given leaves
// the script's own (a new one is manual).
struct AskedTrigger {
    bool given = false;
    int32_t type = TRIGGER_MANUAL;
    ObjectEvent* event = nullptr;
    bool event_named = false;
};

AskedTrigger take_trigger(const OBJECT* o, XML_ATTRIBUTE_LIST& a) {
    AskedTrigger out;
    cstring<64> trigger_name;
    if (a.take_string("trigger_name", &trigger_name) && !trigger_name.empty()) {
        out.given = true;
        for (ObjectEvent* e = o->events.first; e && !out.event; e = e->next)
            if (std::strcmp(e->name, trigger_name.c_str()) == 0)
                out.event = e;
        out.event_named = out.event != nullptr;
        out.type = out.event ? TRIGGER_EVENT : script_trigger_type(trigger_name.c_str());
    } else {
        out.given = a.take_int("trigger_type", &out.type, 0, 6, TRIGGER_MANUAL);
    }
    if (out.type != TRIGGER_EVENT)
        out.event = nullptr;
    return out;
}

// A script made again under the name its new trigger leaves room for takes
// over what the old one held.
void take_over(SCRIPT* s, const SCRIPT& old) {
    s->flag = old.flag;
    s->trigger_mode = old.trigger_mode;
    s->trigger_script.assign(old.trigger_script);
    s->body.assign(old.body);
    s->clock = old.clock;
    s->clock_div = old.clock_div;
    if (old.flag & SCRIPTF_CUSTOM_OSC)
        s->osc_address.text.assign(old.osc_address.text);
    dstring message;
    old.midi.WriteMessage(message);
    s->midi.ReadMessage(&message);
    s->midi.target = old.midi.target;
    s->midi.effective = old.midi.effective;
    s->CompileTrigger();
}

intptr_t read_script(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo) {
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    const string* raw = a.value("name");
    DeviceRuntime* rt = o->runtime;
    if (!raw || !rt)
        return 0;
    dstring proto;
    strip_all_blanks(proto, raw->c_str());
    if (!rt->ParsePrototype(proto.c_str(), nullptr)) {
        note_item_left_out(o, tag, proto.c_str(), rt->error_text.c_str());
        return 0;
    }
    cstring<68> base;
    if (!prototype_base(base, proto.c_str(), rt->error_text)) {
        note_item_left_out(o, tag, proto.c_str(), rt->error_text.c_str());
        return 0;
    }
    if (script_name_held_blanks(raw->c_str()))
        layout_note_renamed({tag->c_str(), base.c_str(), owner_name(o), "name"}, raw->c_str());
    const bool copy = flags & LAYOUT_XML_IN_COPY, del = flags & LAYOUT_XML_IN_DELETE;
    const int32_t paren = proto.find_char('(');
    const char* own_arguments = paren >= 0 ? proto.c_str() + paren : "()";
    const AskedTrigger asked = take_trigger(o, a);
    // The script the element names, unless this read made it from another
    // element (both are kept).
    auto named = [&](const string& name) {
        SCRIPT* found = copy ? nullptr : o->FindScript(name.c_str());
        return found && !layout_made_renamed(found) ? found : nullptr;
    };
    SCRIPT* s = named(base);
    const bool found_whole = s != nullptr;
    int32_t type = asked.given ? asked.type : s ? s->trigger_type : TRIGGER_MANUAL;
    ObjectEvent* event = asked.given ? asked.event : s ? s->subscriber.GetWatched() : nullptr;
    // The record holds the whole prototype: the name keeps what leaves the
    // argument list of its trigger whole (a manual script's is the
    // element's own).
    dstring arguments;
    SCRIPT::TriggerArguments(arguments, type, event, own_arguments);
    const int32_t name_room = SCRIPT::KeyMaxLength() - arguments.length;
    if (name_room <= 0) {
        note_item_left_out(o, tag, proto.c_str());
        return 0;
    }
    cstring<68> name;
    name.assign_prefix(base, base.length < name_room ? base.length : name_room);
    const bool cut = name.length < base.length;
    if (cut) {
        layout_note_cut({tag->c_str(), name.c_str(), owner_name(o), "name"}, name.length + arguments.length,
                        base.length + arguments.length);
        // A script made under the cut name by an earlier read.
        if (!s)
            s = named(name);
    }
    if (s && del) {
        if (undo)
            s->WriteXml(*undo, 0xFFFFFFFFu);
        runtime_delete(s);
        return 1;
    }
    if (del)
        return 1;
    SCRIPT* old = found_whole && cut ? s : nullptr;
    if (s && !old) {
        if (undo)
            s->WriteXml(*undo, 0xFFFFFFFFu);
    } else {
        if (!make_name_free_in(o, name, name_room)) {
            note_item_left_out(o, tag, name.c_str(), last_error());
            return 0;
        }
        cstring<128> full;
        full.assign(name);
        full.append(arguments);
        s = OBJECT::CreateScript(o, full.c_str());
        if (!s) {
            note_item_left_out(o, tag, name.c_str());
            return 1;
        }
        if (name.compare(base) != 0)
            layout_note_made_renamed(s);
        if (old) {
            // The old name leaves no room for the new trigger's arguments:
            // the script is made again under the name cut to fit, and the
            // old one goes (an undo brings it back and takes the new one).
            take_over(s, *old);
            if (undo) {
                old->WriteXml(*undo, 0xFFFFFFFFu);
                undo->append_cstr("<DELETE>\n");
                s->WriteXml(*undo, 0);
                undo->append_cstr("</DELETE>\n");
            }
            runtime_delete(old);
        } else if (undo) {
            s->WriteXml(*undo, 0);
        }
    }
    const bool event_named = asked.event_named;
    bool type_changed = type != s->trigger_type || event_named;
    if (type != TRIGGER_EVENT)
        event = nullptr;

    bool body_set = take_text(a, "script", &s->body, {"SCRIPT", s->script_symbol.Name(), owner_name(o), "script"});
    if (body_set)
        decode_line_breaks(s->body);
    // The prototype for the trigger, with the body compiled against it.
    dstring wanted;
    if (type == TRIGGER_MANUAL) {
        // A manual script takes its arguments as the element writes them.
        wanted.assign_cstr(s->script_symbol.Name());
        wanted.append(arguments);
    } else {
        s->BuildPrototype(wanted, type, event);
    }
    bool proto_changed = wanted.compare(*s) != 0;
    if (proto_changed) {
        s->detach();
        s->assign(wanted);
        o->scripts.insert(s);
        uint32_t keep = s->script_symbol.flags & ~uint32_t(SYMF_FUNCTION);
        rt->ParsePrototype(s->c_str(), &s->script_symbol);
        s->script_symbol.flags |= keep;
    }
    if (body_set || proto_changed)
        s->CompileBody();
    if (take_text(a, "trigger_script", &s->trigger_script,
                  {"SCRIPT", s->script_symbol.Name(), owner_name(o), "trigger_script"}))
        s->CompileTrigger();
    if (type_changed) {
        s->trigger_type = type;
        if (type == TRIGGER_EVENT && event) {
            s->subscriber.unlink();
            event->subscribers.append(&s->subscriber);
        } else {
            s->subscriber.unlink();
        }
    }

    int32_t flag = s->flag;
    if (a.take_int("flag", &flag, 0, 255, flag)) {
        bool was_custom = s->flag & SCRIPTF_CUSTOM_OSC;
        s->flag = uint8_t(flag);
        if (was_custom && !(s->flag & SCRIPTF_CUSTOM_OSC)) {
            s->osc_address.unlink();
            dstring path;
            object_scope_path(o, s->script_symbol.Name(), path);
            s->osc_address.text.assign(path);
        }
    }
    int32_t t = s->midi.target;
    if (a.take_int("midi_target", &t, -3, 7, t)) {
        s->midi.target = t;
        OBJECT* ro = rt->RootObject();
        s->midi.effective = effective_of(t, o->effective_midi, ro ? ro->midi_target : -1);
    }
    s->midi.ReadMessage(a);
    if (const string* m = a.value("osc_message")) {
        if (s->flag & SCRIPTF_CUSTOM_OSC)
            layout_value_kept(s->osc_address.text, osc_normalise_address(s->osc_address.text, m->c_str()),
                              {"SCRIPT", s->script_symbol.Name(), owner_name(o), "osc_message"});
        a.take_string("osc_message", nullptr);
    }
    if (s->trigger_type == TRIGGER_OSC && (s->flag & SCRIPTF_CUSTOM_OSC))
        rt->osc_addresses.Enter(&s->osc_address);
    else
        s->osc_address.unlink();
    a.take_int("trigger", &s->trigger_mode, 0, 6, s->trigger_mode);
    a.take_int("clock", &s->clock, 0, 7, s->clock);
    a.take_int("clock_div", &s->clock_div, 1, 256, s->clock_div);

    if (s->trigger_type == TRIGGER_MIDI)
        midi_listener_refresh(rt, &s->midi);
    else
        midi_listener_drop(&s->midi);
    if (proto_changed)
        recompile_callers(s);
    s->FlagTrigger(CHG_DIRTY);
    s->MarkWork();
    if (s->trigger_type == TRIGGER_LOAD)
        s->script_symbol.flags |= CHG_DIRTY;
    rt->TellScript(s, HOOK_CHANGED);
    return 1;
}

intptr_t read_midiout(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo) {
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    const string* raw = a.value("name");
    DeviceRuntime* rt = o->runtime;
    if (!raw || !rt)
        return 0;
    cstring<32> name;
    name.assign(*raw);
    layout_value_kept(name, raw->length, {"MIDIOUT", name.c_str(), owner_name(o), "name"});
    CUSTOMMIDI* m = o->custom_midi.find(name);
    bool copy = flags & LAYOUT_XML_IN_COPY, del = flags & LAYOUT_XML_IN_DELETE;
    bool fresh = false;
    if (m && !copy) {
        if (undo)
            m->WriteXml(*undo, 0xFFFFFFFFu);
        if (del) {
            runtime_delete(m);
            return 1;
        }
    } else {
        if (del) {
            if (m)
                runtime_delete(m);
            return 1;
        }
        if (!make_free_name(name, &o->custom_midi,
                            [o](const string& n) { return o->custom_midi.find(n) != nullptr; })) {
            note_item_left_out(o, tag, name.c_str(), last_error());
            return 0;
        }
        m = OBJECT::CreateCustomMidi(o, name.c_str());
        if (!m) {
            note_item_left_out(o, tag, name.c_str());
            return 1;
        }
        fresh = true;
        if (undo)
            m->WriteXml(*undo, 0);
    }
    a.take_int("message", &m->message, 0, INT32_MAX, m->message);
    const char* names[CMIDI_EXPRESSIONS] = {"data1", "data2", "channel", "trigger_script"};
    for (int i = 0; i < CMIDI_EXPRESSIONS; i++) {
        cstring<256> text;
        if (take_text(a, names[i], &text, {"MIDIOUT", m->c_str(), owner_name(o), names[i]}))
            m->SetExpression(i, text.c_str());
        else if (i == CMIDI_CHANNEL && fresh && m->message < 0xF0) {
            text.format("%d", (m->message & 15) + 1);
            m->SetExpression(i, text.c_str());
        }
    }
    int32_t flag = m->flag & 0xFF;
    if (a.take_int("flag", &flag, 0, 255, flag))
        m->flag = (m->flag & ~0xFF) | flag;
    if (a.take_int("target", &m->target, -3, 7, m->target)) {
        OBJECT* ro = rt->RootObject();
        m->effective = effective_of(m->target, o->effective_midi, ro ? ro->midi_target : -1);
    }
    int32_t modes[4] = {m->modes[0], m->modes[1], m->modes[2], m->modes[3]};
    int32_t n = 0;
    if (a.take_int_list("trigger", modes, &n, 4, 0, 6, 1))
        for (int i = 0; i < n; i++)
            m->modes[i] = modes[i];
    read_two_ints(a.value("scale"), &m->scale_low, &m->scale_high, 65535);
    rt->TellCustomMidi(m, HOOK_CHANGED);
    return 1;
}

intptr_t read_resource(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo) {
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    DeviceRuntime* rt = o->runtime;
    const string* raw = a.value("name");
    if (!raw || raw->empty() || !rt)
        return 1;
    cstring<64> name;
    name.assign(*raw);
    layout_value_kept(name, raw->length, {tag->c_str(), name.c_str(), nullptr, "name"});
    KorvoResourceSource& src = rt->images;
    ProjectResource* r = src.Find(name.c_str());
    if (flags & LAYOUT_XML_IN_DELETE) {
        if (r) {
            rt->TellResource(r, HOOK_DELETED);
            src.Delete(r);
            resource_reload_all();
        }
        return 1;
    }
    cstring<64> rename;
    if (a.take_string("rename", &rename)) {
        if (r) {
            src.Rename(r, rename.c_str());
            rt->TellResource(r, HOOK_CHANGED);
            resource_reload_all();
        }
        return 1;
    }
    int32_t rescale = 0;
    if (a.take_int("rescale", &rescale, 0, 1, 0)) {
        if (r) {
            src.SetScale(r, rescale);
            rt->TellResource(r, HOOK_CHANGED);
            resource_reload_all();
        }
        return 1;
    }
    if (flags & LAYOUT_XML_IN_COPY) {
        if (!make_free_name(name, &src, [&src](const string& n) { return src.Find(n.c_str()) != nullptr; }))
            return 0;
    }
    int32_t scale = 0;
    a.take_int("scale", &scale, 0, 2, 0);
    void* bytes = nullptr;
    int size = 0;
    if (const string* data = a.value("data"))
        string_decode_base64(*data, &bytes, &size);
    bool existed = src.Find(name.c_str()) != nullptr;
    ProjectResource* made = src.SetResource(name.c_str(), 0, scale, static_cast<uint8_t*>(bytes), size);
    mem_free(bytes);
    if (made) {
        rt->TellResource(made, HOOK_CHANGED);
        resource_reload_all();
        if (undo && !existed)
            made->WriteXml(*undo, 0);
    }
    return 1;
}

}  // namespace

intptr_t object_read_item(OBJECT* o, XML_TAG* tag, uint32_t flags, string* undo) {
    if (!tag)
        return 0;
    if (!is_open(flags))
        return 1;
    const char* n = tag->c_str();
    if (!std::strcmp(n, "VARIABLE") || !std::strcmp(n, "PARAM") || !std::strcmp(n, "FUNCTION"))
        return read_variable(o, tag, flags, undo);
    if (!std::strcmp(n, "SCRIPT"))
        return read_script(o, tag, flags, undo);
    if (!std::strcmp(n, "MIDIOUT"))
        return read_midiout(o, tag, flags, undo);
    if (!std::strcmp(n, "RESOURCE"))
        return read_resource(o, tag, flags, undo);
    return 1;
}

intptr_t holder_read_item(WINDOW* window, XML_TAG* tag, uint32_t flags, string* undo) {
    OBJECT* owner = window ? object_of_window(window->owner) : nullptr;
    return owner ? object_read_item(owner, tag, flags, undo) : 0;
}

// --- project-level elements ---------------------------------------------------------------

void project_escapes_for_version(XML_TAG* tag, int32_t version) {
    if (version < kRuntimeVersion && tag && tag->document)
        tag->document->set_escapes(false);
}

namespace {

// While a text is checked: a PROJECT element outside every window reaches
// the project, which reads the rest of an old project without escapes. The
// element is left as it is, for the reading the check's elements may be
// applied by: the version is read without taking it.
void check_element(XML_TAG* tag, int event, int windows_open) {
    if (!(event & XML_EVENT_OPEN) || windows_open > 0 || tag->name().compare_cstr("PROJECT") != 0)
        return;
    int32_t version = 0;
    if (const string* text = tag->attributes.value("version"))
        parse_int_list(text->c_str(), &version, nullptr, 1, 0, INT32_MAX, 0);  // as take_int reads it
    project_escapes_for_version(tag, version);
}

}  // namespace

void project_text_check(const char* text, size_t length, bool need_root, LayoutTextCheck& out, LayoutRead* keep) {
    layout_text_check(text, length, need_root, check_element, out, keep);
}

ProjectReading::ProjectReading(DeviceRuntime* runtime)
    : runtime_(runtime), refusals_(runtime ? runtime->budget.refusals : 0) {}

uint32_t ProjectReading::Refused() const { return runtime_ ? runtime_->budget.refusals - refusals_ : 0; }

void ProjectReading::Describe(string& out) const {
    out.clear();
    if (Whole())
        return;
    if (Refused() > 0) {
        uint32_t limit = runtime_->budget.limit;
        if (limit % (1u << 20) == 0)
            out.format("the project's memory budget of %u MiB is full", limit >> 20);
        else
            out.format("the project's memory budget of %.1f MiB is full", double(limit) / double(1u << 20));
    } else if (!report.first_why.empty()) {
        out.assign(report.first_why);
    }
    if (!report.stop.empty()) {
        if (!out.empty())
            out.append_cstr("; ");
        out.append(report.stop);
    }
    if (report.left_out > 0) {
        if (!out.empty())
            out.append_cstr("; ");
        out.append_cstr("left out: ");
        out.append(report.named);
        if (report.left_out > LayoutReport::kNamedMax)
            out.append_format(" and %d more", int(report.left_out - LayoutReport::kNamedMax));
    } else if (Refused() > 0) {
        out.append_cstr("; parts of its objects were left out");
    }
    if (report.cut > 0) {
        if (!out.empty())
            out.append_cstr("; ");
        if (report.cut == 1)
            out.append_cstr("1 value longer than its room was cut to it: ");
        else
            out.append_format("%d values longer than their room were cut to it: ", int(report.cut));
        out.append(report.cut_named);
        if (report.cut > LayoutReport::kNamedMax)
            out.append_format(" and %d more", int(report.cut - LayoutReport::kNamedMax));
    }
    if (report.renamed > 0) {
        if (!out.empty())
            out.append_cstr("; ");
        if (report.renamed == 1)
            out.append_cstr("1 name held characters a name cannot (letters, digits and '_' only): ");
        else
            out.append_format("%d names held characters a name cannot (letters, digits and '_' only): ",
                              int(report.renamed));
        out.append(report.renamed_named);
        if (report.renamed > LayoutReport::kNamedMax)
            out.append_format(" and %d more", int(report.renamed - LayoutReport::kNamedMax));
    }
}

intptr_t project_read_element(DeviceRuntime* rt, XML_TAG* tag, uint32_t flags, string* undo) {
    if (!tag)
        return 0;
    if (!is_open(flags))
        return 1;
    XML_ATTRIBUTE_LIST& a = tag->attributes;
    const char* n = tag->c_str();
    if (!std::strcmp(n, "RESET")) {
        rt->Reset();
        return 1;
    }
    if (!std::strcmp(n, "OSC")) {
        int32_t request = 0;
        a.take_int("request", &request, 0, 1, 0);
        if (request) {
            dstring text;
            rt->OscTargetsText(text);
            rt->SendXml(text.c_str());
            return 1;
        }
        int32_t target = -1;
        a.take_int("target", &target, INT32_MIN, INT32_MAX, -1);
        if (target < 0 || target >= kRuntimeTargets)
            return 1;
        OscTarget& t = rt->osc_targets[target];
        const string* host = a.value("hostname");
        bool new_name = false, moved = false;
        if (host && !host->empty()) {
            if (t.hostname.compare(*host) != 0) {
                t.hostname.assign(*host);
                new_name = moved = true;
            }
        } else {
            // An empty name given takes the name away (an undo puts back a
            // target that had none); without one a name given before stays.
            if (host && !t.hostname.empty()) {
                t.hostname.clear();
                moved = true;
            }
            uint32_t ip = 0;
            if (a.take_ipv4("ip", &ip, 0) && (ip != t.ip || t.ip_from_name)) {
                t.ip = ip;
                t.ip_from_name = false;
                moved = true;
            }
        }
        // An answer still to come is for what the target had: it is dropped.
        if (moved)
            t.Moved(new_name);
        // Port 0 is a target's unset port (it sends nowhere), which an undo
        // must be able to put back.
        int32_t port = -1;
        if (a.take_int("port", &port, 0, 65535, -1) && port != t.port)
            t.port = port;
        return 1;
    }
    if (!std::strcmp(n, "DOWNLOAD")) {
        dstring text;
        rt->DownloadText(text);
        rt->SendXml(text.c_str());
        return 1;
    }
    if (!std::strcmp(n, "SYNCHRO")) {
        int32_t mode = -1;
        a.take_int("mode", &mode, 0, 3, -1);
        rt->synchro_mode = mode;
        return 1;
    }
    if (!std::strcmp(n, "PROJECT")) {
        // An edit that reads a whole project's text (a paste of one) is
        // taken back to the project's size and targets as they were.
        if (undo)
            project_write(rt, *undo, true);
        a.take_string("title", &rt->title);
        int32_t version = 0;
        if (a.take_int("version", &version, 0, INT32_MAX, 0))
            rt->version = version;
        project_escapes_for_version(tag, version);
        OBJECT* ro = rt->RootObject();
        bool changed = false;
        int32_t OBJECT::*targets[3] = {&OBJECT::midi_target, &OBJECT::osc_target, &OBJECT::kbmouse_target};
        const char* names[3] = {"midi_target", "osc_target", "kbmouse_target"};
        for (int i = 0; i < 3; i++) {
            int32_t t = ro->*targets[i];
            a.take_int(names[i], &t, -3, 7, t);
            if (t < 0)
                t = TARGET_NONE;
            if (t != ro->*targets[i]) {
                ro->*targets[i] = t;
                changed = true;
            }
        }
        ro->effective_osc = ro->osc_target;
        ro->effective_midi = ro->midi_target;
        ro->effective_kbmouse = ro->kbmouse_target;
        if (changed)
            rt->ResolveAllTargets();
        int32_t width = 800, height = 600, stretch = 0;
        a.take_int("width", &width, kProjectSizeMin, kProjectSizeMax, 800);
        a.take_int("height", &height, kProjectSizeMin, kProjectSizeMax, 600);
        if (width != rt->hooks.width || height != rt->hooks.height) {
            a.take_int("stretch", &stretch, 0, 1, 0);
            rt->SetSize(width, height, stretch);
        }
        cstring<64> skin;
        if (rt->apply_project_skin && a.take_string("skin", &skin) && !skin.empty())
            rt->skins.SelectSkin(skin.c_str());
        return 1;
    }
    return object_read_item(rt->RootObject(), tag, flags, undo);
}
