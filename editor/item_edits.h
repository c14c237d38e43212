#pragma once
// Edit commands for the project items that are not windows (variables,
// custom MIDI outputs, scripts) and for the objects' and the project's
// output targets. Each builder appends a do text and an undo text in the
// layout vocabulary for a change of one attribute group of one item; the
// caller clears the buffers first and runs the command with its own label.
//
// A builder never changes the item: it writes a copy carrying the new value
// into the do text and the item as it stands into the undo text, each framed
// by the window path of the item's object (no path for the root object's
// items, the project-level ones).
//
// GUI thread only.

#include <cstdint>

#include "foundation/string.h"

struct OBJECT;
class VARIABLE;
class CUSTOMMIDI;
class SCRIPT;

// Attribute groups of the item writers (VARIABLE, CUSTOMMIDI and SCRIPT
// WriteXml). These masks decide which attributes travel in a command text,
// so they are part of the text format the device reads.
enum : uint32_t {
    ITEM_XML_KBMOUSE_SCALE = 0x1000,    // VARIABLE kbmouse_scale
    ITEM_XML_KBMOUSE_TARGET = 0x2000,   // VARIABLE kbmouse_target
    ITEM_XML_KBMOUSE_TRIGGER = 0x4000,  // VARIABLE kbmouse_trigger
    ITEM_XML_KBMOUSE_MESSAGE = 0x8000,  // VARIABLE kbmouse_message
    // VARIABLE "=" and the expression; MIDIOUT data1, data2, channel,
    // trigger_script; SCRIPT script, trigger_script
    ITEM_XML_EXPRESSION = 0x10000,
    ITEM_XML_VALUE = 0x20000,           // VARIABLE value
    ITEM_XML_FLAGS = 0x40000,           // VARIABLE send; MIDIOUT flag; SCRIPT flag
    ITEM_XML_OSC_TARGET = 0x80000,      // VARIABLE osc_target
    ITEM_XML_OSC_TRIGGER = 0x100000,    // VARIABLE osc_trigger
    ITEM_XML_OSC_MESSAGE = 0x200000,    // VARIABLE, SCRIPT osc_message
    ITEM_XML_MIDI_TARGET = 0x400000,    // VARIABLE, SCRIPT midi_target; MIDIOUT target
    ITEM_XML_MIDI_TRIGGER = 0x800000,   // VARIABLE midi_trigger; MIDIOUT trigger (four modes)
    ITEM_XML_MIDI_MESSAGE = 0x1000000,  // VARIABLE, SCRIPT midi_message; MIDIOUT message
    ITEM_XML_MIDI_SCALE = 0x2000000,    // VARIABLE midi_scale; MIDIOUT scale
    ITEM_XML_OSC_SCALE = 0x4000000,     // VARIABLE osc_scale
    // SCRIPT trigger_type, trigger_name (event scripts), trigger, clock, clock_div
    ITEM_XML_TRIGGER = 0x80000000u,
};

// The masks of every builder: do mask and undo mask (they differ only for
// the send flags, whose undo brings back the custom OSC address).
struct ItemEditMask {
    const char* builder;
    uint32_t do_mask;
    uint32_t undo_mask;
};
extern const ItemEditMask kItemEditMasks[];
extern const int kItemEditMaskCount;
// The entry of a builder by name; null when unknown.
const ItemEditMask* item_edit_mask(const char* builder);

// --- Custom MIDI outputs (owner: the output's object) -------------------------------
void make_custom_midi_flag_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t flag);
void make_custom_midi_message_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, uint16_t status);
void make_custom_midi_scale_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t low,
                                    int32_t high);
// data1, data2, channel and trigger-script expressions (null: empty).
void make_custom_midi_expressions_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, const char* data1,
                                          const char* data2, const char* channel, const char* trigger);
void make_custom_midi_target_command(string& do_text, string& undo_text, const CUSTOMMIDI* item, int32_t target);
// The trigger modes of data1, data2, channel and trigger script.
void make_custom_midi_trigger_command(string& do_text, string& undo_text, const CUSTOMMIDI* item,
                                      const int32_t modes[4]);

// --- Variables (owner: the variable's object) ----------------------------------------
void make_variable_expression_command(string& do_text, string& undo_text, const VARIABLE* item, const char* expression);
// The whole flags word; the undo text also carries the custom OSC address.
void make_variable_send_command(string& do_text, string& undo_text, const VARIABLE* item, uint32_t flags);
void make_variable_osc_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target);
void make_variable_osc_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode);
void make_variable_osc_message_command(string& do_text, string& undo_text, const VARIABLE* item, const char* address);
void make_variable_osc_scale_command(string& do_text, string& undo_text, const VARIABLE* item, float low, float high);
void make_variable_midi_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target);
void make_variable_midi_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode);
// Two header words (the statuses with the first and the last channel) and
// count values (first and last data1, then the extra bytes); count is cut to 256.
void make_variable_midi_message_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t status_first,
                                        uint16_t status_last, const uint16_t* values, int count);
void make_variable_midi_scale_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t low,
                                      int32_t high);
void make_variable_kbmouse_target_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t target);
void make_variable_kbmouse_trigger_command(string& do_text, string& undo_text, const VARIABLE* item, int32_t mode);
void make_variable_kbmouse_message_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t kind,
                                           uint16_t argument1, uint16_t argument2);
void make_variable_kbmouse_scale_command(string& do_text, string& undo_text, const VARIABLE* item, uint16_t x_min,
                                         uint16_t x_max, uint16_t y_min, uint16_t y_max);

// --- Scripts (owner: the script's object) --------------------------------------------
void make_script_text_command(string& do_text, string& undo_text, const SCRIPT* item, const char* body);
void make_script_trigger_script_command(string& do_text, string& undo_text, const SCRIPT* item, const char* expression);
// event_name: the name of an event of the script's object (the copy is
// attached to it), or null.
void make_script_trigger_type_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t type,
                                      const char* event_name);
void make_script_trigger_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t mode);
void make_script_clock_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t clock);
void make_script_clock_div_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t division);
void make_script_osc_message_command(string& do_text, string& undo_text, const SCRIPT* item, const char* address);
void make_script_midi_message_command(string& do_text, string& undo_text, const SCRIPT* item, uint16_t status_first,
                                      uint16_t status_last, const uint16_t* values, int count);
void make_script_midi_target_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t target);
void make_script_flag_command(string& do_text, string& undo_text, const SCRIPT* item, int32_t flag);

// --- One text of the current item ----------------------------------------------------
void write_custom_midi_at_path(string& text, const CUSTOMMIDI* item, uint32_t mask);
void write_variable_at_path(string& text, const VARIABLE* item, uint32_t mask);
void write_script_at_path(string& text, const SCRIPT* item, uint32_t mask);

// --- Output targets --------------------------------------------------------------------
// Nothing for the runtime's root object (the caller then runs no command).
void make_object_targets_command(string& do_text, string& undo_text, OBJECT* object, int32_t osc_target,
                                 int32_t midi_target, int32_t kbmouse_target);
// Replaces both texts with a PROJECT element of the three targets and the
// project's size; nothing without a runtime.
void make_project_targets_command(string& do_text, string& undo_text, int32_t osc_target, int32_t midi_target,
                                  int32_t kbmouse_target);
