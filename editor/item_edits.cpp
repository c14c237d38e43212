// Edit commands for variables, custom MIDI outputs, scripts and output
// targets: a copy of the item carries the new value into the do text, the
// item itself goes into the undo text.

#include "editor/item_edits.h"

#include <cstring>

#include "editor/document.h"
#include "runtime/custom_midi.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "runtime/script_item.h"
#include "runtime/variable.h"
#include "toolkit/layout_xml.h"

// Turns a requested change of one attribute group into a pair of XML texts and leaves the live
// item untouched. An item builder hands its own name and a small change function to build, which
// looks up the masks in this table, applies the change to a copy and has write_at_path frame both
// texts. Variables pass through build_variable first, so that functions stay functions. A script
// whose new trigger forces another name takes a longer route of its own. The output target
// builders do not use the table: they format their three attributes directly.
const ItemEditMask kItemEditMasks[] = {
    {"make_custom_midi_flag_command", ITEM_XML_FLAGS, ITEM_XML_FLAGS},
    {"make_custom_midi_message_command", ITEM_XML_MIDI_MESSAGE, ITEM_XML_MIDI_MESSAGE},
    {"make_custom_midi_scale_command", ITEM_XML_MIDI_SCALE, ITEM_XML_MIDI_SCALE},
    {"make_custom_midi_expressions_command", ITEM_XML_EXPRESSION, ITEM_XML_EXPRESSION},
    {"make_custom_midi_target_command", ITEM_XML_MIDI_TARGET, ITEM_XML_MIDI_TARGET},
    {"make_custom_midi_trigger_command", ITEM_XML_MIDI_TRIGGER, ITEM_XML_MIDI_TRIGGER},
    {"make_variable_expression_command", ITEM_XML_EXPRESSION, ITEM_XML_EXPRESSION},
    {"make_variable_send_command", ITEM_XML_FLAGS, ITEM_XML_FLAGS | ITEM_XML_OSC_MESSAGE},
    {"make_variable_osc_target_command", ITEM_XML_OSC_TARGET, ITEM_XML_OSC_TARGET},
    {"make_variable_osc_trigger_command", ITEM_XML_OSC_TRIGGER, ITEM_XML_OSC_TRIGGER},
    {"make_variable_osc_message_command", ITEM_XML_OSC_MESSAGE, ITEM_XML_OSC_MESSAGE},
    {"make_variable_osc_scale_command", ITEM_XML_OSC_SCALE, ITEM_XML_OSC_SCALE},
    {"make_variable_midi_target_command", ITEM_XML_MIDI_TARGET, ITEM_XML_MIDI_TARGET},
    {"make_variable_midi_trigger_command", ITEM_XML_MIDI_TRIGGER, ITEM_XML_MIDI_TRIGGER},
    {"make_variable_midi_message_command", ITEM_XML_MIDI_MESSAGE, ITEM_XML_MIDI_MESSAGE},
    {"make_variable_midi_scale_command", ITEM_XML_MIDI_SCALE, ITEM_XML_MIDI_SCALE},
    {"make_variable_kbmouse_target_command", ITEM_XML_KBMOUSE_TARGET, ITEM_XML_KBMOUSE_TARGET},
    {"make_variable_kbmouse_trigger_command", ITEM_XML_KBMOUSE_TRIGGER, ITEM_XML_KBMOUSE_TRIGGER},
    {"make_variable_kbmouse_message_command", ITEM_XML_KBMOUSE_MESSAGE, ITEM_XML_KBMOUSE_MESSAGE},
    {"make_variable_kbmouse_scale_command", ITEM_XML_KBMOUSE_SCALE, ITEM_XML_KBMOUSE_SCALE},
    {"make_script_text_command", ITEM_XML_EXPRESSION, ITEM_XML_EXPRESSION},
    {"make_script_trigger_script_command", ITEM_XML_EXPRESSION, ITEM_XML_EXPRESSION},
    {"make_script_trigger_type_command", ITEM_XML_TRIGGER, ITEM_XML_TRIGGER},
    {"make_script_trigger_command", ITEM_XML_TRIGGER, ITEM_XML_TRIGGER},
    {"make_script_clock_command", ITEM_XML_TRIGGER, ITEM_XML_TRIGGER},
    {"make_script_clock_div_command", ITEM_XML_TRIGGER, ITEM_XML_TRIGGER},
    {"make_script_osc_message_command", ITEM_XML_OSC_MESSAGE, ITEM_XML_OSC_MESSAGE},
    {"make_script_midi_message_command", ITEM_XML_MIDI_MESSAGE, ITEM_XML_MIDI_MESSAGE},
    {"make_script_midi_target_command", ITEM_XML_MIDI_TARGET, ITEM_XML_MIDI_TARGET},
    {"make_script_flag_command", ITEM_XML_FLAGS, ITEM_XML_FLAGS},
};
// The header declares the array without a bound, so sizeof works only here, where the initializer
// is visible; the count follows when entries are added.
const int kItemEditMaskCount = int(sizeof(kItemEditMasks) / sizeof(kItemEditMasks[0]));

// Scans the table for an exact, case-sensitive match. The strings in the table and the ones the
// builders pass have to stay identical, so rename both together. The result points into the static
// table and is not to be freed.
const ItemEditMask* item_edit_mask(const char* builder) {
    if (!builder)
        return nullptr;
    for (const ItemEditMask& m : kItemEditMasks)
        if (std::strcmp(m.builder, builder) == 0)
            return &m;
    // For an unknown name build gives up before writing, so a mistyped builder name shows up as
    // two unchanged texts, not as an error.
    return nullptr;
}

namespace {

// Every attribute a SCRIPT element carries.
constexpr uint32_t kWholeScript = 0xFFFFF000u;

// An object without a runtime counts as not being the root, so its items are written with a window
// path.
bool is_root_object(const OBJECT* object) { return object->runtime && object == object->runtime->RootObject(); }

// path(owner) + the item's element + the closing tags. An item without an
// object cannot be addressed and writes nothing.
template <class Item>
void write_at_path(string& text, const Item& item, const OBJECT* owner, uint32_t mask) {
    if (!owner)
        return;
    int n = 0;
    // Items of the root object are project-level: n stays 0 and no path element is opened. The
    // cast is needed because editor_open_path takes a non-const object.
    if (!is_root_object(owner))
        n = editor_open_path(const_cast<OBJECT*>(owner), text);
    item.WriteXml(text, mask);
    // n is what editor_open_path returned; passing it on keeps the closing tags in step with the
    // opened ones.
    editor_close_path(text, n);
}

// The copy is taken off its object before it is destroyed, so that its
// destructor neither touches the object's lists nor calls the item hooks.
template <class Item, class Change>
void build(string& do_text, string& undo_text, const Item* item, const char* builder, Change change) {
    // The checks come before the first write, so a null item, an item without an object or an
    // unknown builder leaves both texts as they were and never half of a pair.
    const ItemEditMask* mask = item_edit_mask(builder);
    if (!item || !item->object || !mask)
        return;
    // The change reaches only the copy. The undo text below is written from the item itself and
    // therefore still shows the old values.
    Item copy(*item);
    change(copy);
    write_at_path(do_text, copy, item->object, mask->do_mask);
    // Both texts use item->object as owner, so do and undo address the same place. Only the masks
    // can differ between them.
    write_at_path(undo_text, *item, item->object, mask->undo_mask);
    copy.object = nullptr;
}

// A variable's copy has a fresh symbol; a function must still be written as
// one (its writer lets only the expression and the send flags through).
VARIABLE& as_function_if(VARIABLE& copy, const VARIABLE& item) {
    // Only the function bit is taken over; the copy's other symbol flags stay as they are. For an
    // ordinary variable this ORs in 0 and changes nothing.
    copy.symbol.flags |= item.symbol.flags & SYMF_FUNCTION;
    return copy;
}

// Wraps the caller's change so that the function bit is set first. The item is dereferenced only
// inside the lambda, which build calls after its null check, so a null item is still accepted
// here.
template <class Change>
void build_variable(string& do_text, string& undo_text, const VARIABLE* item, const char* builder, Change change) {
    build(do_text, undo_text, item, builder, [&](VARIABLE& copy) {
        as_function_if(copy, *item);
        change(copy);
    });
}

// Shared by variables and scripts. With count 5, data[0] to data[4] take the values, data[5] to
// data[255] become 0 and extra becomes 3.
void set_midi_message(MidiPart& m, uint16_t first, uint16_t last, const uint16_t* values, int count) {
    // A negative count or a null array gives a message without values: the two header words are
    // still stored, the data is all 0 and extra is 0.
    if (count < 0 || !values)
        count = 0;
    // The cut has to come before extra is worked out: a count of 300 becomes 256 and gives extra
    // 254, not 298.
    if (count > 256)
        count = 256;
    m.status_first = first;
    m.status_last = last;
    // Runs over all 256 entries, not just count, because the copy still holds the old message and
    // a shorter new one would otherwise leave old values at its tail.
    for (int i = 0; i < 256; i++)
        m.data[i] = i < count ? values[i] : 0;
    // The first two values are the data1 range and do not count as extra bytes: count 1 or 2 gives
    // 0, count 3 gives 1.
    m.extra = count < 2 ? 0 : count - 2;
}

}  // namespace

// --- custom MIDI outputs -------------------------------------------------------------

void make_custom_midi_flag_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t flag) {
    // The lambda captures by reference, here and in the other builders. That holds because build
    // calls it before returning and does not keep it.
    build(do_text, undo_text, item, "make_custom_midi_flag_command", [&](CUSTOMMIDI& c) { c.flag = flag; });
}

void make_custom_midi_message_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, uint16_t status) {
    build(do_text, undo_text, item, "make_custom_midi_message_command", [&](CUSTOMMIDI& c) { c.message = status; });
}

// Both ends are replaced together, so a caller that changes one end passes the present value of
// the other.
void make_custom_midi_scale_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t low,
                                    int32_t high) {
    build(do_text, undo_text, item, "make_custom_midi_scale_command", [&](CUSTOMMIDI& c) {
        c.scale_low = low;
        c.scale_high = high;
    });
}

void make_custom_midi_expressions_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, const char* data1,
                                          const char* data2, const char* channel, const char* trigger) {
    // The position in this array is the index into the item's texts: 0 data1, 1 data2, 2 channel,
    // 3 trigger. The trigger modes use the same order.
    const char* texts[CMIDI_EXPRESSIONS] = {data1, data2, channel, trigger};
    build(do_text, undo_text, item, "make_custom_midi_expressions_command", [&](CUSTOMMIDI& c) {
        // A null pointer blanks its expression and does not mean "keep the old one"; to change one
        // of them, pass the current texts for the rest.
        for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
            c.texts[i].assign_cstr(texts[i] ? texts[i] : "");
    });
}

void make_custom_midi_target_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t target) {
    build(do_text, undo_text, item, "make_custom_midi_target_command", [&](CUSTOMMIDI& c) { c.target = target; });
}

void make_custom_midi_trigger_command(string& do_text, string& undo_text, const CUSTOMMIDI* item,
                                      const int32_t modes[4]) {
    // Unlike a null expression, a null mode array has no meaning as a value, so no command is
    // written.
    if (!modes)
        return;
    build(do_text, undo_text, item, "make_custom_midi_trigger_command", [&](CUSTOMMIDI& c) {
        // The bound in the parameter is not enforced by C++, which sees a plain pointer; the
        // caller has to supply a mode for each expression.
        for (int i = 0; i < CMIDI_EXPRESSIONS; i++)
            c.modes[i] = modes[i];
    });
}

// --- variables ---------------------------------------------------------------------------

void make_variable_expression_command(string& do_text, string& undo_text, const VARIABLE* item,
                                      const char* expression) {
    // A null expression is stored as the empty string, so it clears the variable's expression.
    build_variable(do_text, undo_text, item, "make_variable_expression_command",
                   [&](VARIABLE& v) { v.expression.assign_cstr(expression ? expression : ""); });
}

// The flags word is replaced, not merged, so pass the bits to keep as well. The do mask is
// 0x40000, while the undo mask is 0x40000 | 0x200000 = 0x240000.
void make_variable_send_command(string& do_text, string& undo_text, const VARIABLE* item, uint32_t flags) {
    build_variable(do_text, undo_text, item, "make_variable_send_command", [&](VARIABLE& v) { v.flags = flags; });
}

void make_variable_osc_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target) {
    build_variable(do_text, undo_text, item, "make_variable_osc_target_command",
                   [&](VARIABLE& v) { v.osc_target = target; });
}

void make_variable_osc_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode) {
    build_variable(do_text, undo_text, item, "make_variable_osc_trigger_command",
                   [&](VARIABLE& v) { v.osc_trigger = mode; });
}

// A null address empties the custom address in the copy; the undo text brings back the old one.
void make_variable_osc_message_command(string& do_text, string& undo_text, const VARIABLE* item, const char* address) {
    build_variable(do_text, undo_text, item, "make_variable_osc_message_command",
                   [&](VARIABLE& v) { v.osc_address.text.assign_cstr(address ? address : ""); });
}

void make_variable_osc_scale_command(string& do_text, string& undo_text, const VARIABLE* item, float low, float high) {
    build_variable(do_text, undo_text, item, "make_variable_osc_scale_command", [&](VARIABLE& v) {
        v.osc_min = low;
        v.osc_max = high;
    });
}

void make_variable_midi_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target) {
    build_variable(do_text, undo_text, item, "make_variable_midi_target_command",
                   [&](VARIABLE& v) { v.midi.target = target; });
}

void make_variable_midi_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode) {
    // The field holds one byte, so modes from 0 to 255 pass unchanged and higher bits are dropped.
    build_variable(do_text, undo_text, item, "make_variable_midi_trigger_command",
                   [&](VARIABLE& v) { v.midi.trigger = uint8_t(mode); });
}

void make_variable_midi_message_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t status_first,
                                        uint16_t status_last, const uint16_t* values, int count) {
    // The target, trigger and scale in the same midi part are left alone; the mask keeps them out
    // of the text as well.
    build_variable(do_text, undo_text, item, "make_variable_midi_message_command",
                   [&](VARIABLE& v) { set_midi_message(v.midi, status_first, status_last, values, count); });
}

void make_variable_midi_scale_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t low,
                                      int32_t high) {
    build_variable(do_text, undo_text, item, "make_variable_midi_scale_command", [&](VARIABLE& v) {
        v.midi.scale_low = low;
        v.midi.scale_high = high;
    });
}

void make_variable_kbmouse_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target) {
    build_variable(do_text, undo_text, item, "make_variable_kbmouse_target_command",
                   [&](VARIABLE& v) { v.kbmouse.target = target; });
}

void make_variable_kbmouse_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode) {
    build_variable(do_text, undo_text, item, "make_variable_kbmouse_trigger_command",
                   [&](VARIABLE& v) { v.kbmouse.trigger = uint8_t(mode); });
}

// The three words form one message and are replaced as a unit: the kind at index 0, its two
// arguments at 1 and 2.
void make_variable_kbmouse_message_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t kind,
                                           uint16_t argument1, uint16_t argument2) {
    build_variable(do_text, undo_text, item, "make_variable_kbmouse_message_command", [&](VARIABLE& v) {
        v.kbmouse.message[0] = kind;
        v.kbmouse.message[1] = argument1;
        v.kbmouse.message[2] = argument2;
    });
}

// The four words are stored as two pairs, x range first and then y range; this order is what the
// writer gets to see.
void make_variable_kbmouse_scale_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t x_min,
                                         uint16_t x_max, uint16_t y_min, uint16_t y_max) {
    build_variable(do_text, undo_text, item, "make_variable_kbmouse_scale_command", [&](VARIABLE& v) {
        v.kbmouse.scale[0] = x_min;
        v.kbmouse.scale[1] = x_max;
        v.kbmouse.scale[2] = y_min;
        v.kbmouse.scale[3] = y_max;
    });
}

// --- scripts -------------------------------------------------------------------------------

void make_script_text_command(string& do_text, string& undo_text, const SCRIPT* item, const char* body) {
    // The expression mask covers both the script body and the trigger script, so this text also
    // carries the trigger script, copied unchanged from the item.
    build(do_text, undo_text, item, "make_script_text_command",
          [&](SCRIPT& s) { s.body.assign_cstr(body ? body : ""); });
}

void make_script_trigger_script_command(string& do_text, string& undo_text, const SCRIPT* item,
                                        const char* expression) {
    build(do_text, undo_text, item, "make_script_trigger_script_command",
          [&](SCRIPT& s) { s.trigger_script.assign_cstr(expression ? expression : ""); });
}

// A script's name can depend on its trigger. A trial copy takes the new trigger first, to find out
// which name the script would get. If that name stays the same, or no name can be fitted, the
// ordinary build is enough; otherwise the undo has to remove the renamed script and restore the
// old one.
void make_script_trigger_type_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t type,
                                      const char* event_name) {
    // Repeats build's check because the trial copy below reads the item before build is reached.
    if (!item || !item->object)
        return;
    SCRIPT made(*item);
    made.trigger_type = type;
    // The event has to be set before GetWatched is asked below, so that the name is worked out for
    // the new event and not the old one.
    if (event_name)
        made.SetTriggerEvent(event_name);
    dstring name;
    const bool fits = script_name_for_trigger(item, type, made.subscriber.GetWatched(), name);
    if (!fits || name.compare_cstr(item->script_symbol.Name()) == 0) {
        // The trial copy is detached on this exit too, for the same reason as the copy in build.
        made.object = nullptr;
        // build makes a fresh copy of its own, so type and event are applied a second time here.
        build(do_text, undo_text, item, "make_script_trigger_type_command", [&](SCRIPT& s) {
            s.trigger_type = type;
            if (event_name)
                s.SetTriggerEvent(event_name);
        });
        return;
    }
    // The trigger's arguments leave the name no room: the reader makes the
    // script again under the name cut to fit. Undone, that one goes and the
    // script comes back whole.
    const ItemEditMask* mask = item_edit_mask("make_script_trigger_type_command");
    // Must come before made.assign below: at this point the copy still goes by the script's
    // present name, the one the reader knows when the command is run.
    write_at_path(do_text, made, item->object, mask->do_mask);
    dstring arguments;
    SCRIPT::TriggerArguments(arguments, type, made.subscriber.GetWatched(), nullptr);
    // Gives the copy the text the script will have after the do: the cut name followed by the new
    // trigger's arguments. The DELETE element needs it to name the right script.
    made.assign(name);
    made.append(arguments);
    // write_at_path frames a single element, but here the deletion and the restored script share
    // one path, so the path is opened and closed by hand.
    const int n = is_root_object(item->object) ? 0 : editor_open_path(const_cast<OBJECT*>(item->object), undo_text);
    undo_text.append_cstr("<DELETE>\n");
    // Mask 0 asks for none of the attribute groups; to delete the script, its identity is enough.
    made.WriteXml(undo_text, 0);
    undo_text.append_cstr("</DELETE>\n");
    // Deleting drops the whole script, so the trigger group alone would lose its body and other
    // settings. kWholeScript sets each bit from 0x1000 up and so covers all the ITEM_XML groups.
    item->WriteXml(undo_text, kWholeScript);
    editor_close_path(undo_text, n);
    made.object = nullptr;
}

// Mode, type, clock and clock division share the trigger mask. Each of their texts therefore
// carries the whole group, with the values not being changed taken from the item.
void make_script_trigger_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t mode) {
    build(do_text, undo_text, item, "make_script_trigger_command", [&](SCRIPT& s) { s.trigger_mode = mode; });
}

void make_script_clock_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t clock) {
    build(do_text, undo_text, item, "make_script_clock_command", [&](SCRIPT& s) { s.clock = clock; });
}

void make_script_clock_div_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t division) {
    build(do_text, undo_text, item, "make_script_clock_div_command", [&](SCRIPT& s) { s.clock_div = division; });
}

void make_script_osc_message_command(string& do_text, string& undo_text, const SCRIPT* item, const char* address) {
    build(do_text, undo_text, item, "make_script_osc_message_command",
          [&](SCRIPT& s) { s.osc_address.text.assign_cstr(address ? address : ""); });
}

// Follows the same rules as a variable's message: at most 256 values, the rest filled with 0.
void make_script_midi_message_command(string& do_text, string& undo_text, const SCRIPT* item, uint16_t status_first,
                                      uint16_t status_last, const uint16_t* values, int count) {
    build(do_text, undo_text, item, "make_script_midi_message_command",
          [&](SCRIPT& s) { set_midi_message(s.midi, status_first, status_last, values, count); });
}

void make_script_midi_target_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t target) {
    build(do_text, undo_text, item, "make_script_midi_target_command", [&](SCRIPT& s) { s.midi.target = target; });
}

void make_script_flag_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t flag) {
    // Stored in one byte, so only the low eight bits of the flag are kept.
    build(do_text, undo_text, item, "make_script_flag_command", [&](SCRIPT& s) { s.flag = uint8_t(flag); });
}

// --- one text of the current item ------------------------------------------------------

void write_custom_midi_at_path(string& text, const CUSTOMMIDI* item, uint32_t mask) {
    // Writes the item as it stands, with a mask of the caller's choice. No copy is needed because
    // nothing is changed. A null item, or one without an object, appends nothing.
    if (item)
        write_at_path(text, *item, item->object, mask);
}

void write_variable_at_path(string& text, const VARIABLE* item, uint32_t mask) {
    // as_function_if is not needed here: the item itself is written, and its own symbol still has
    // the function bit.
    if (item)
        write_at_path(text, *item, item->object, mask);
}

void write_script_at_path(string& text, const SCRIPT* item, uint32_t mask) {
    if (item)
        write_at_path(text, *item, item->object, mask);
}

// --- output targets ----------------------------------------------------------------------

namespace {

void write_object_targets(string& out, OBJECT* object, int32_t osc, int32_t midi, int32_t kbmouse) {
    // The path stops at the owner, not at the object as it does for items, because the element
    // written next is the object's own and carries the attributes.
    int n = editor_open_path(object->owner, out);
    dstring text;
    window_get_text(object, &text);
    dstring targets;
    // All three targets are written each time, so a caller changing one passes the current values
    // of the other two.
    targets.format("osc_target=\"%d\" midi_target=\"%d\" kbmouse_target=\"%d\"", osc, midi, kbmouse);
    const char* class_name = object->klass ? object->klass->text.c_str() : "";
    window_xml_open(&out, class_name, text.c_str(), nullptr, object->id, 0, 0, targets.c_str(), nullptr,
                    LAYOUT_XML_ADDRESS_DATA);
    editor_close_path(out, n);
}

// The project's current width and height go into both texts, so running or undoing the command
// changes the targets and not the size. The element needs no window path.
void write_project_targets(string& out, const DeviceRuntime* rt, int32_t osc, int32_t midi, int32_t kbmouse) {
    out.append_format(
        "<PROJECT osc_target=\"%d\" midi_target=\"%d\" kbmouse_target=\"%d\" width=\"%d\" "
        "height=\"%d\"/>",
        osc, midi, kbmouse, rt->hooks.width, rt->hooks.height);
}

}  // namespace

void make_object_targets_command(string& do_text, string& undo_text, OBJECT* object, int32_t osc_target,
                                 int32_t midi_target, int32_t kbmouse_target) {
    // The root object's targets belong to the project and go through make_project_targets_command.
    // The tests come before any output, so a refused object leaves both texts unchanged.
    if (!object || is_root_object(object) || !window_is_live(object))
        return;
    write_object_targets(do_text, object, osc_target, midi_target, kbmouse_target);
    // The old targets are read from the object at this moment, so build the command before the new
    // values are applied.
    write_object_targets(undo_text, object, object->osc_target, object->midi_target, object->kbmouse_target);
}

void make_project_targets_command(string& do_text, string& undo_text, int32_t osc_target, int32_t midi_target,
                                  int32_t kbmouse_target) {
    DeviceRuntime* rt = runtime_of_window(editor_document().root);
    // Returns before the clearing below, so without a runtime or a root object the buffers keep
    // what the caller passed in.
    if (!rt || !rt->RootObject())
        return;
    const OBJECT* ro = rt->RootObject();
    do_text.clear();
    undo_text.clear();
    write_project_targets(do_text, rt, osc_target, midi_target, kbmouse_target);
    // The project's present targets are kept on the root object, so the undo values come from
    // there.
    write_project_targets(undo_text, rt, ro->osc_target, ro->midi_target, ro->kbmouse_target);
}
