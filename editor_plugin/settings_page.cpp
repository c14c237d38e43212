// The settings page "Korvo" (FRAME id 'korv') of the editor's Settings
// dialog: the MIDI automap defaults, this computer's address, the connected
// device, the skin folder and the current skin, and three switches. The
// procedure korvo_settings_proc is declared with the plug-in's parts.
//
// Everything but the automap defaults takes effect at once; those wait for
// the dialog's "Ok" (a click with id 1 sent to every page).
//
// GUI thread only.

#include "editor/control_table.h"
#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/skins.h"
#include "foundation/alloc.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/os/sysinfo.h"
#include "foundation/string.h"
#include "platform/font/font.h"
#include "ports/midi_tables.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kAutomap = make_tag("auto");
constexpr uint32_t kTarget = make_tag("targ");
constexpr uint32_t kMessage = make_tag("mess");
constexpr uint32_t kLocalIp = 100;
constexpr uint32_t kPath = make_tag("path");
constexpr uint32_t kDefault = make_tag("defa");
constexpr uint32_t kLocate = make_tag("loca");
constexpr uint32_t kSkin = make_tag("skin");
constexpr uint32_t kProjectSkin = make_tag("pski");
constexpr uint32_t kAntiAlias = make_tag("anti");
constexpr uint32_t kRetina = make_tag("reti");

// The device address field has no id: the page finds it by its first text.
constexpr const char* kNotConnected = "Not Connected";

constexpr uint32_t kPageStyle = FRAME_BORDER;
constexpr uint32_t kOk = 1;
constexpr COLOR kDisconnectedText = 0x404040;
// The two automap messages offered, in this order.
constexpr int kAutomapStatuses[] = {0xB0, 0x90};

// Rows of the page, K being one text line plus 4; the second block starts
// at K + 20.
const ControlRow kControls[] = {
    {kAutomap, "CHECKBOX", "Automap", 5, 15, 100, 0, 0, 0, 0, 0, 0, nullptr, {}, {0, 1}},
    {kTarget, "COMBO", "", 115, 15, 80, 0, 0, 0, 0, 0, 0, nullptr, {}, {0, 1}},
    {kMessage, "COMBO", "", 205, 15, 180, 0, 0, 0, 0, 0, 0, nullptr, {}, {0, 1}},
    {0, "STATIC", "Local IP", 5, 20, 60, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kLocalIp, "COMBO", "", 65, 20, 5, 20, LAYOUT_HSTRETCH, 0, 0, 0, 0, nullptr, {}, {1}},
    {0, "STATIC", "Korvo :", 5, 45, 60, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {0, "EDIT", kNotConnected, 65, 45, 120, 20, LAYOUT_HSTRETCH, 0, 0, 0, 0, nullptr, {}, {1}},
    {0, "STATIC", "Skins : ", 5, 70, 95, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kPath, "EDIT", "", 65, 70, 130, 20, LAYOUT_HSTRETCH, 0, 0, 0, 0, nullptr, {}, {1}},
    {kDefault, "BUTTON", "Default", 10, 70, 50, 20, LAYOUT_RIGHT, 0, 0, 0, 0, nullptr, {}, {1}},
    {kLocate, "BUTTON", "Locate", 70, 70, 50, 20, LAYOUT_RIGHT, 0, 0, 0, 0, nullptr, {}, {1}},
    {kSkin, "COMBO", "", 65, 95, 120, 20, 0, 0, 0, 0, 0, nullptr, {}, {1}},
    {kProjectSkin, "CHECKBOX", "Always use Project Skin", 65, 120, 180, 0, 0, 0, 0, 0, 0, nullptr, {}, {1, 1}},
    {kAntiAlias, "CHECKBOX", "Anti-alias Canvas objects", 5, 145, 180, 0, 0, 0, 0, 0, 0, nullptr, {}, {1, 1}},
    {kRetina, "CHECKBOX", "Always import resources as Retina", 5, 170, 220, 0, 0, 0, 0, 0, 0, nullptr, {}, {1, 1}},
};

// Finds a control by id alone, so it cannot reach the rows whose id is 0; fill_device looks for
// its field by class and text instead.
WINDOW* child(WINDOW* page, uint32_t id) { return window_find_child(page, nullptr, nullptr, id); }

void set_checked(WINDOW* page, uint32_t id, bool on) {
    if (WINDOW* box = child(page, id))
        checkbox_set_checked(box, on ? 1 : 0);
}

// A key no item has leaves the COMBO without a current item (a COMBO makes
// its first item current by itself).
void select_key(WINDOW* combo, intptr_t key) {
    if (ComboItem* item = combo_find_item(combo, key))
        combo_select_item(item);
    else
        combo_select_none(combo);
}

// Gives 0 when the list has no current item.
intptr_t selected_key(WINDOW* page, uint32_t id) {
    ComboItem* item = combo_get_selected_item(child(page, id));
    return item ? combo_item_get_key(item) : 0;
}

// Shows the three stored automap values: automap[0] is the switch, [1] the target's key and [2]
// the message's status. The items are added without clearing the lists, so this is meant to run
// once for a page.
void fill_automap(WINDOW* page, const DeviceRuntime& rt) {
    const bool on = rt.automap[0] != 0;
    set_checked(page, kAutomap, on);
    if (WINDOW* targ = child(page, kTarget)) {
        cstring<16> text;
        for (int i = 0; i < 8; ++i) {
            text.format("Midi %d", i);
            combo_add_item(targ, text.c_str(), nullptr, i, 0);
        }
        // The ports use their numbers 0 to 7 as keys; the negative keys keep these two apart from
        // them.
        combo_add_item(targ, "Parent", nullptr, -2, 0);
        combo_add_item(targ, "Project", nullptr, -3, 0);
        select_key(targ, rt.automap[1]);
        // The lists can be used only while automap is on; the NOTIFY_CHECK case keeps this up when
        // the box changes.
        window_enable(targ, on);
    }
    if (WINDOW* mess = child(page, kMessage)) {
        // Without a sort the items stay in the order added. Sorted by text, "90" would come before
        // "B0".
        combo_set_sort(mess, nullptr);
        cstring<64> text;
        for (int status : kAutomapStatuses) {
            text.format("%02X - %s", status, midi_message_name(status));
            combo_add_item(mess, text.c_str(), nullptr, status, 0);
        }
        select_key(mess, rt.automap[2]);
        window_enable(mess, on);
    }
}

// Lists this computer's IPv4 addresses, one item for each interface that can be read.
void fill_addresses(WINDOW* page, const DeviceRuntime& rt) {
    WINDOW* combo = child(page, kLocalIp);
    if (!combo)
        return;
    const int count = net_local_address_count();
    for (int j = 0; j < count; ++j) {
        NET_SETTINGS info{};
        // An interface that gives no information is left out, so the list can be shorter than
        // count.
        if (!net_interface_info(j, &info))
            continue;
        cstring<16> text;
        text.format_ipv4(info.address);
        // The address itself is the key, so a choice can be stored as local_address without
        // looking the interface up again.
        combo_add_item(combo, text.c_str(), nullptr, intptr_t(info.address), 0);
    }
    // If no interface has the stored address at present, no item is selected and the stored value
    // stays as it is.
    select_key(combo, intptr_t(rt.local_address));
}

void fill_device(WINDOW* page, const DeviceRuntime& rt) {
    // Works while the field still has its first text. Once an address has replaced it, the same
    // search no longer finds the field, so this must run on a freshly built page.
    WINDOW* edit = window_find_child(page, "EDIT", kNotConnected, 0);
    if (!edit)
        return;
    // The field only reports the device, so it is disabled whether or not one is connected.
    window_enable(edit, 0);
    if (rt.Connected()) {
        cstring<16> text;
        text.format_ipv4(rt.link.device_address);
        window_set_text(edit, text);
    } else {
        // The text already says that nothing is connected; only its colour changes.
        window_set_text_colour(edit, kDisconnectedText);
    }
}

// Needs the rows built beforehand. It copies the runtime's present state into the controls and
// writes nothing back.
void fill_page(WINDOW* page, const DeviceRuntime& rt) {
    fill_automap(page, rt);
    fill_addresses(page, rt);
    fill_device(page, rt);
    if (WINDOW* path = child(page, kPath)) {
        cstring<512> first;
        // Without a first path the field stays empty.
        if (rt.skins.GetFirstPath(first))
            window_set_text(path, first);
    }
    fill_skins_combo(page);
    set_checked(page, kProjectSkin, rt.apply_project_skin != 0);
    set_checked(page, kAntiAlias, rt.canvas_antialiasing != 0);
    set_checked(page, kRetina, import_as_retina());
}

void locate_skins(WINDOW* page) {
    cstring<256> folder;
    // A cancelled dialog or an empty choice leaves the skins folder as it was.
    if (choose_folder("Select Skins directory", folder) && !folder.empty())
        use_skins_folder(page, folder.c_str());
}

// Takes the same way as a located folder, through use_skins_folder, so both buttons update the
// page alike.
void default_skins(WINDOW* page) {
    cstring<512> folder;
    if (default_skins_folder(folder))
        use_skins_folder(page, folder.c_str());
}

// The counterpart of fill_automap. Until this runs, changes to the three automap controls live in
// the controls alone, so closing the dialog without "Ok" drops them.
void apply_automap(WINDOW* page, DeviceRuntime& rt) {
    rt.automap[0] = checkbox_is_checked(child(page, kAutomap)) ? 1 : 0;
    rt.automap[1] = int32_t(selected_key(page, kTarget));
    rt.automap[2] = int32_t(selected_key(page, kMessage));
}

// The skin is chosen by the item's text, not by a key; an item without a text changes nothing.
void select_skin(DeviceRuntime& rt, ComboItem* item) {
    const string* name = combo_item_get_text(item);
    if (!name || name->empty())
        return;
    // A skin that cannot be mounted leaves the current one; the preview is
    // redrawn either way.
    rt.skins.SelectSkin(name->c_str());
    window_invalidate(rt.hooks.root);
}

// The three switches that change at once; false for any other box.
bool set_switch(DeviceRuntime& rt, uint32_t id, bool on) {
    const uint8_t value = on ? 1 : 0;
    switch (id) {
        case kProjectSkin: rt.apply_project_skin = value; return true;
        case kAntiAlias: rt.canvas_antialiasing = value; return true;
        // This switch is not a field of the runtime but is set through its own function, as
        // fill_page reads it through import_as_retina().
        case kRetina: set_import_as_retina(value != 0); return true;
        default: return false;
    }
}

}  // namespace

// Builds and fills the page, stores most changes in the runtime as they arrive, and hands the
// remaining messages to the class procedure. The runtime can be null: the page is then built but
// left unfilled, and changes meant for the runtime are dropped.
intptr_t korvo_settings_proc(WINDOW* page, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    DeviceRuntime* rt = plugin_runtime();
    const uint32_t id = uint32_t(p1);
    switch (message) {
        case MSG_PROC_SET:
            frame_set_style(page, kPageStyle);
            build_control_rows(page, kControls, control_row_height(page));
            if (rt)
                fill_page(page, *rt);
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: window_set_focus(page); return 1;
        case NOTIFY_SELECT:
            if (id == kLocalIp) {
                if (rt)
                    rt->local_address = uint32_t(p3);
                return 1;
            }
            if (id == kSkin) {
                if (rt)
                    select_skin(*rt, reinterpret_cast<ComboItem*>(p2));
                return 1;
            }
            break;
        case NOTIFY_CHECK:
            if (id == kAutomap) {
                // The box only enables or disables the two lists here; its value reaches the
                // runtime with "Ok".
                window_enable(child(page, kTarget), p3 != 0);
                window_enable(child(page, kMessage), p3 != 0);
            } else if (rt) {
                // The result is not used: a box that set_switch does not know changes nothing and
                // still counts as handled.
                set_switch(*rt, id, p3 != 0);
            }
            return 1;
        case NOTIFY_CLICK:
            if (id == kLocate) {
                locate_skins(page);
                return 1;
            }
            if (id == kDefault) {
                default_skins(page);
                return 1;
            }
            // "Ok" is not returned as handled: after the values are stored, the click goes on to
            // the class procedure like any other button's.
            if (id == kOk && rt)
                apply_automap(page, *rt);
            break;
        default: break;
    }
    return window_call_class_proc(page, message, p1, p2, p3);
}
