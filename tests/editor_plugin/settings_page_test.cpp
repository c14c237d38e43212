// The settings page "Korvo" on a started runtime: what it shows when it is
// built, what changes at once, what waits for the Settings dialog's "Ok", and
// the skin folder buttons; then the plug-in's icons.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor_plugin/plugin_context.h"
#include "editor_plugin/plugin_icons.h"
#include "editor_plugin/plugin_parts.h"
#include "editor_plugin/skins.h"
#include "foundation/alloc.h"
#include "foundation/net/socket.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/os/sysinfo.h"
#include "platform/resource/resource.h"
#include "support/surface_harness.h"
#include "support/temp_dir.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/widgets.h"

namespace {

// The address list is looked up by this plain number. `control()` can't find it, since it takes
// only four-letter ids.
constexpr uint32_t kLocalIp = 100;

std::string text_of(WINDOW* w) { return w ? std::string(window_get_text(w)->c_str()) : std::string("<none>"); }

// Walks the items in list order, so comparing the result checks the order as well as the texts. An
// empty combo gives an empty vector.
std::vector<std::string> items(WINDOW* combo) {
    std::vector<std::string> out;
    for (ComboItem* i = combo_get_first_item(combo); i; i = combo_item_get_next(i))
        out.push_back(combo_item_get_text(i)->c_str());
    return out;
}

// An empty string means that nothing is selected.
std::string current(WINDOW* combo) {
    ComboItem* i = combo_get_selected_item(combo);
    return i ? combo_item_get_text(i)->c_str() : "";
}

class SettingsPageTest : public SurfaceTest {
protected:
    // The base set-up comes first because `rt` and `root` are used below. The retina switch is not
    // a field of `rt`, so it is put to a known value before each test.
    void SetUp() override {
        SurfaceTest::SetUp();
        gui_register_widget_classes();
        // Registration installs the toolkit's file dialog; the answers here
        // come from the scripted queue.
        dialog_set_hook(nullptr);
        resource_add_default_handlers();
        plugin_set_runtime(rt.get());
        set_import_as_retina(false);
        dialog = child(root, 0, 0, 460, 300, 0, "FRAME", "Settings");
    }
    // Undoes the process-wide settings a test may have changed. The skin is deselected and the
    // runtime detached before the base tear-down, while `rt` is still usable. The address count -1
    // is distinct from 0, which a test below uses to mean that there are no addresses.
    void TearDown() override {
        net_set_local_addresses(nullptr, -1);
        os_set_program_path(nullptr);
        rt->skins.SelectSkin(nullptr);
        plugin_set_runtime(nullptr);
        SurfaceTest::TearDown();
    }

    // The page as the Settings dialog makes it, with the values of this moment.
    WINDOW* open_page() {
        page = window_create("FRAME", "Korvo", 5, 5, 5, 40, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, dialog,
                             make_tag("korv"));
        window_set_proc(page, korvo_settings_proc, 1);
        // Runs a frame before any test clicks, because `click()` works from the window's position
        // and height.
        frame();
        return page;
    }
    // The array type admits only literals of exactly four characters plus the terminator; another
    // length does not compile. The search starts at `page`, so `open_page()` must have run.
    WINDOW* control(const char (&id)[5]) { return window_find_child(page, nullptr, nullptr, make_tag(id)); }
    // Clicks 4 pixels in from the left edge at half height: a control at (100, 50) that is 20 high
    // is hit at (104, 60). The assertion leaves only this helper, so after a missing control the
    // calling test still goes on.
    void click(WINDOW* w) {
        ASSERT_TRUE(w);
        input::click(w->abs_x + 4, w->abs_y + w->rect.height / 2);
        frame();
    }
    // Sends the page the notification that stands for "Ok" directly; the dialog here is a bare
    // frame without such a button.
    void ok() { window_send_message(page, NOTIFY_CLICK, 1); }

    WINDOW* dialog = nullptr;
    WINDOW* page = nullptr;
};

TEST_F(SettingsPageTest, AutomapWaitsForOkAndAnUnknownTargetStoresZero) {
    // The three entries are the on/off switch, the key of the target item and the key of the
    // message item, where 0x90 selects "90 - Note On".
    rt->automap[0] = 1;
    rt->automap[1] = 12;  // no item has this key
    rt->automap[2] = 0x90;
    open_page();
    EXPECT_TRUE(checkbox_is_checked(control("auto")));
    EXPECT_EQ(items(control("targ")), (std::vector<std::string>{"Midi 0", "Midi 1", "Midi 2", "Midi 3", "Midi 4",
                                                                "Midi 5", "Midi 6", "Midi 7", "Parent", "Project"}));
    EXPECT_EQ(current(control("targ")), "");
    // Insertion order, not text order: control change first.
    EXPECT_EQ(items(control("mess")), (std::vector<std::string>{"B0 - Control Change", "90 - Note On"}));
    EXPECT_EQ(current(control("mess")), "90 - Note On");

    // Unticking disables both lists at once, but the setting waits.
    click(control("auto"));
    EXPECT_FALSE(checkbox_is_checked(control("auto")));
    EXPECT_FALSE(window_is_enabled(control("targ")));
    EXPECT_FALSE(window_is_enabled(control("mess")));
    EXPECT_EQ(rt->automap[0], 1);

    ok();
    EXPECT_EQ(rt->automap[0], 0);
    // With no target selected, "Ok" writes 0 over the old 12. The message key survives although
    // its list is disabled, so a disabled list is still read.
    EXPECT_EQ(rt->automap[1], 0);
    EXPECT_EQ(rt->automap[2], 0x90);
}

TEST_F(SettingsPageTest, AutomapKeysRoundTripThroughOk) {
    // A negative key must come back with its sign, and 0xB0 must stay 176; passing through a
    // signed byte would turn it into -80.
    rt->automap[1] = -3;
    rt->automap[2] = 0xB0;
    open_page();
    EXPECT_FALSE(window_is_enabled(control("targ")));  // automap off
    EXPECT_EQ(current(control("targ")), "Project");
    ok();
    EXPECT_EQ(rt->automap[1], -3);
    EXPECT_EQ(rt->automap[2], 0xB0);
}

TEST_F(SettingsPageTest, SwitchesChangeAtOnce) {
    // The switches start in mixed states, so both ticking and unticking are covered. `ok()` is not
    // called, so the new values can come only from the clicks.
    rt->apply_project_skin = 1;
    rt->canvas_antialiasing = 0;
    set_import_as_retina(true);
    open_page();
    EXPECT_TRUE(checkbox_is_checked(control("pski")));
    EXPECT_FALSE(checkbox_is_checked(control("anti")));
    EXPECT_TRUE(checkbox_is_checked(control("reti")));
    click(control("pski"));
    click(control("anti"));
    click(control("reti"));
    EXPECT_EQ(rt->apply_project_skin, 0);
    EXPECT_EQ(rt->canvas_antialiasing, 1);
    EXPECT_FALSE(import_as_retina());
}

TEST_F(SettingsPageTest, LocalAddressesAndTheDevice) {
    const uint32_t list[] = {0xC0A80105, 0x0A000002};
    net_set_local_addresses(list, 2);
    rt->local_address = 0x0A000002;
    open_page();
    WINDOW* ips = window_find_child(page, nullptr, nullptr, kLocalIp);
    // The list is sorted, not in the order given above. Text order and numeric order agree for
    // these two addresses, so the test does not tell which one is used.
    EXPECT_EQ(items(ips), (std::vector<std::string>{"10.0.0.2", "192.168.1.5"}));
    EXPECT_EQ(current(ips), "10.0.0.2");
    // Imitates the combo's own notification with control id, item and key. The address changes
    // without "Ok".
    window_send_message(page, NOTIFY_SELECT, kLocalIp, intptr_t(combo_find_item(ips, 0xC0A80105)), 0xC0A80105);
    EXPECT_EQ(rt->local_address, 0xC0A80105u);

    // The field is found by class and text, so finding it already proves what it shows.
    WINDOW* device = window_find_child(page, "EDIT", "Not Connected", 0);
    ASSERT_TRUE(device);
    EXPECT_FALSE(window_is_enabled(device));
    EXPECT_EQ(window_get_text_colour(device), COLOR(0x404040));
}

// The page shows the device of the moment it was built.
TEST_F(SettingsPageTest, AConnectedDeviceShowsItsAddress) {
    OS_SOCKET* link = os_socket_create(OS_SOCKET_TCP, 0, 0);
    ASSERT_TRUE(link);
    rt->link.tcp = link;  // what Connected() asks; nothing is sent
    rt->link.device_address = 0xC0A80A14;
    open_page();
    // The socket is detached before it is closed, so the runtime is not left pointing at a closed
    // one. The page is already built and must keep its text.
    rt->link.tcp = nullptr;
    os_socket_close(link);
    WINDOW* device = window_find_child(page, "EDIT", "192.168.10.20", 0);
    ASSERT_TRUE(device);
    EXPECT_FALSE(window_is_enabled(device));
}

TEST_F(SettingsPageTest, NoAddressesGiveAnEmptyListAndKeepTheAddress) {
    net_set_local_addresses(nullptr, 0);
    rt->local_address = 0x0A000002;
    open_page();
    // The stored address matches no item here, and building the page must not overwrite it.
    EXPECT_EQ(combo_get_count(window_find_child(page, nullptr, nullptr, kLocalIp)), 0);
    EXPECT_EQ(rt->local_address, 0x0A000002u);
}

class SettingsSkinsTest : public SettingsPageTest {
protected:
    // "Pixel" exists in two folders and "Dusk" in only one, so the tests can tell which folder a
    // list came from. The default skin folder is "Skins" beside the program file, which itself
    // need not exist.
    void SetUp() override {
        SettingsPageTest::SetUp();
        for (const char* f : {"prog/Skins/Pixel", "prog/Skins/Slate", "mine/Dusk", "more/Pixel"})
            std::filesystem::create_directories(dir.file(f));
        os_set_program_path(dir.file("prog/korvo-editor").c_str());
    }
    TempDir dir;
};

TEST_F(SettingsSkinsTest, DefaultReplacesEveryPathAndKeepsTheMountedSkin) {
    rt->skins.Add(dir.file("mine").c_str());
    rt->skins.Add(dir.file("more").c_str());
    ASSERT_TRUE(rt->skins.SelectSkin("Dusk"));
    open_page();
    // The path field shows only the first folder, while the skin list merges both: "Dusk" comes
    // from `mine`, "Pixel" from `more`.
    EXPECT_EQ(text_of(control("path")), dir.file("mine"));
    EXPECT_EQ(items(control("skin")), (std::vector<std::string>{"Dusk", "Pixel"}));
    EXPECT_EQ(current(control("skin")), "Dusk");

    click(control("defa"));
    EXPECT_EQ(text_of(control("path")), dir.file("prog/Skins"));
    cstring<512> first;
    ASSERT_TRUE(rt->skins.GetFirstPath(first));
    EXPECT_EQ(std::string(first.c_str()), dir.file("prog/Skins"));
    EXPECT_EQ(rt->skins.paths.count, 1);
    // The new folder has no "Dusk": it stays mounted, and nothing is current.
    EXPECT_EQ(std::string(rt->skins.current_name.c_str()), "Dusk");
    EXPECT_EQ(items(control("skin")), (std::vector<std::string>{"Pixel", "Slate"}));
    EXPECT_EQ(current(control("skin")), "");
}

TEST_F(SettingsSkinsTest, PixelIsCurrentWhenNoSkinIsSelected) {
    rt->skins.Add(dir.file("prog/Skins").c_str());
    open_page();
    EXPECT_EQ(current(control("skin")), "Pixel");

    // Choosing a skin mounts it at once.
    WINDOW* skins = control("skin");
    ComboItem* slate = combo_find_item_text(skins, "Slate");
    ASSERT_TRUE(slate);
    // Passes the item and its key as the combo would when the user picks "Slate".
    window_send_message(page, NOTIFY_SELECT, make_tag("skin"), intptr_t(slate), combo_item_get_key(slate));
    EXPECT_EQ(std::string(rt->skins.current_name.c_str()), "Slate");
}

TEST_F(SettingsSkinsTest, LocateTakesTheChosenFolderAndCancelChangesNothing) {
    rt->skins.Add(dir.file("prog/Skins").c_str());
    open_page();
    {
        ScriptedAnswers answers;
        // A null answer plays a cancelled dialog. Answers are queued before the click, since the
        // dialog is asked for while the click is handled.
        answers.dialog(nullptr);
        click(control("loca"));
    }
    EXPECT_EQ(text_of(control("path")), dir.file("prog/Skins"));
    {
        ScriptedAnswers answers;
        answers.dialog(dir.file("mine").c_str());
        click(control("loca"));
    }
    EXPECT_EQ(text_of(control("path")), dir.file("mine"));
    // The chosen folder replaces the previous one instead of being added to it.
    EXPECT_EQ(rt->skins.paths.count, 1);
    EXPECT_EQ(items(control("skin")), (std::vector<std::string>{"Dusk"}));
}

TEST_F(SettingsSkinsTest, DefaultWithoutAProgramFolderChangesNothing) {
    rt->skins.Add(dir.file("mine").c_str());
    os_set_program_path("korvo-editor");  // made absolute: there is a folder
    cstring<512> folder;
    EXPECT_TRUE(default_skins_folder(folder));
    open_page();
    // The path has 1 + 600 + 13 = 614 characters, and its folder part alone exceeds the 512 of
    // `folder`, so no default can be formed. It is set after the page is built, so the button has
    // to work out the folder when clicked.
    std::string very_long = "/" + std::string(600, 'x') + "/korvo-editor";
    os_set_program_path(very_long.c_str());
    EXPECT_FALSE(default_skins_folder(folder));
    click(control("defa"));
    EXPECT_EQ(text_of(control("path")), dir.file("mine"));
    EXPECT_EQ(rt->skins.paths.count, 1);
}

// Every icon is registered and found at its fixed size; the last one is what
// the loading answers.
TEST_F(SettingsPageTest, PluginIconsAreRegisteredByName) {
    ResourceRecord* last = load_plugin_icons();
    ASSERT_TRUE(last && last->bitmap());
    EXPECT_EQ(last, plugin_icon("icon_button_plugins"));
    // Pins the size of the name table; adding or removing an icon means changing this number too.
    EXPECT_EQ(kPluginIconCount, 99);
    for (int i = 0; i < kPluginIconCount; ++i) {
        ResourceRecord* r = plugin_icon(kPluginIconNames[i]);
        ASSERT_TRUE(r && r->bitmap() && r->bitmap()->pixels) << kPluginIconNames[i];
    }
    PIXMAP* fader = plugin_icon("palette_fader")->bitmap();
    EXPECT_EQ(fader->logical_width(), 32);
    EXPECT_EQ(fader->logical_height(), 32);
    EXPECT_EQ(plugin_icon("no_such_icon"), nullptr);
    // A second load keeps one handle per name.
    const int records = resource_record_count(RESOURCE_BITMAP);
    ASSERT_TRUE(load_plugin_icons());
    EXPECT_EQ(resource_record_count(RESOURCE_BITMAP), records);
    // One release is enough after two loads, as the second load added no further records.
    release_plugin_icons();
    EXPECT_EQ(plugin_icon("palette_fader"), nullptr);
}

}  // namespace
