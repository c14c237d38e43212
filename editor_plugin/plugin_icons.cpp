/*
 * Registers the named built-in bitmaps with the resource system and keeps one looked-up handle per
 * name, in an array parallel to the name table. Loading first drops the handles of an earlier
 * load, then walks the table until a name yields no pixels. Look-ups afterwards only read the
 * array and register nothing. Releasing gives the references back, and look-ups then answer null
 * until the next load.
 */
#include "editor_plugin/plugin_icons.h"

#include <cstring>

#include "editor_plugin/plugin_parts.h"
#include "foundation/string.h"
#include "platform/builtin_register.h"
#include "platform/resource/resource.h"

// A name's position is also its slot in g_icons. Loading stops at the first name without pixels,
// so an entry whose art is missing leaves the slots of the names after it null.
const char* const kPluginIconNames[] = {
    "alias_object",
    // tree and list items
    "zarn_param",
    "zarn_param_send",
    "zarn_internal_variable",
    "zarn_variable",
    "zarn_variable_bad",
    "zarn_variable_send",
    "zarn_function",
    "zarn_function_bad",
    "zarn_midi",
    "zarn_midi_bad",
    "zarn_global_close",
    "zarn_global_open",
    "zarn_internal",
    "zarn_internal_close",
    "zarn_internal_open",
    // trigger modes
    "trigger_none",
    "trigger_any",
    "trigger_up",
    "trigger_down",
    "trigger_both",
    "trigger_inc",
    "trigger_dec",
    // the AutoMap button
    "magic_wand",
    // toolbar
    "connect_off",
    "connect_on",
    "disconnect_off",
    "disconnect_on",
    "sync_off",
    "sync_on",
    "midi_map_off",
    "midi_map_on",
    "new_int_off",
    "new_int_on",
    "new_expr_off",
    "new_expr_on",
    "new_midi_off",
    "new_midi_on",
    "new_reso_off",
    "new_reso_on",
    "new_script_off",
    "new_script_on",
    // palette
    "palette_breakpoint",
    "palette_canvas",
    "palette_container",
    "palette_custombutton",
    "palette_fader",
    "palette_gesture",
    "palette_image",
    "palette_knob",
    "palette_leds",
    "palette_korvomenu",
    "palette_monitor",
    "palette_multiball",
    "palette_multislider",
    "palette_pads",
    "palette_range",
    "palette_ringarea",
    "palette_signalscope",
    "palette_stepnote",
    "palette_stepslider",
    "palette_stepswitch",
    "palette_surfacelcd",
    "palette_switches",
    "palette_text",
    // lock
    "locked",
    "unlock",
    // text
    "icon_text",
    // button icons
    "icon_button_square",
    "icon_button_round",
    "icon_button_circle",
    "icon_button_pause",
    "icon_button_right",
    "icon_button_up",
    "icon_button_forward",
    "icon_button_end",
    "icon_button_power",
    "icon_button_cross",
    "icon_button_expand",
    "icon_button_expandhorizontal",
    "icon_button_filtershelf",
    "icon_button_filterlopass",
    "icon_button_filterbandpass",
    "icon_button_filterpeak",
    "icon_button_foldright",
    "icon_button_foldup",
    "icon_button_maximize",
    "icon_button_minimize",
    "icon_button_refresh",
    "icon_button_wavesine",
    "icon_button_wavetri",
    "icon_button_wavesaw",
    "icon_button_wavesquare",
    "icon_button_waveranda",
    "icon_button_waverandb",
    "icon_button_mixer",
    "icon_button_channel",
    "icon_button_sends",
    "icon_button_plugins",
};
const int kPluginIconCount = int(sizeof kPluginIconNames / sizeof kPluginIconNames[0]);

namespace {

ResourceRecord* g_icons[sizeof kPluginIconNames / sizeof kPluginIconNames[0]] = {};

// Exact, case-sensitive match; null and unknown names both give -1, which plugin_icon turns into
// null.
int index_of(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < kPluginIconCount; ++i)
        if (std::strcmp(kPluginIconNames[i], name) == 0)
            return i;
    return -1;
}

// A record may lack its bitmap and a bitmap may lack its pixels, so each step is tested before the
// next is read.
bool has_pixels(ResourceRecord* r) { return r && r->bitmap() && r->bitmap()->pixels; }

}  // namespace

ResourceRecord* plugin_icon(const char* name) {
    const int i = index_of(name);
    return i < 0 ? nullptr : g_icons[i];
}

void release_plugin_icons() {
    // Taken by reference so that the slot itself is nulled; a second call then finds no handle to
    // release twice.
    for (ResourceRecord*& r : g_icons) {
        if (r)
            resource_release(r);
        r = nullptr;
    }
}

ResourceRecord* load_plugin_icons() {
    // A second load keeps one reference per handle, not two.
    release_plugin_icons();
    ResourceRecord* last = nullptr;
    for (int i = 0; i < kPluginIconCount; ++i) {
        cstring<128> name;
        name.format("korvoplugin/%s", kPluginIconNames[i]);
        // For "locked" the two names are "korvoplugin/locked" and "korvoplugin/locked@2x". Both
        // are registered, but only the plain name's handle is kept.
        cstring<128> twin;
        twin.format("%s@2x", name.c_str());
        // A name the built-in data lacks registers nothing and is then not
        // found, which ends the loading below.
        if (PIXMAP* plain = builtin_bitmap(name.c_str()))
            resource_add_memory_bitmap(name.c_str(), plain);
        if (PIXMAP* doubled = builtin_bitmap(twin.c_str()))
            resource_add_memory_bitmap(twin.c_str(), doubled);
        last = resource_get_bitmap(name.c_str());
        // Stored before the pixel test: the record that ends the loading still occupies its slot,
        // so release_plugin_icons gives its reference back too.
        g_icons[i] = last;
        if (!has_pixels(last))
            return last;
    }
    return last;
}
