#include "editor_plugin/skins.h"

#include "editor_plugin/plugin_context.h"
#include "foundation/alloc.h"
#include "foundation/os/settings_desktop.h"
#include "foundation/string.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kSkinCombo = make_tag("skin");
constexpr uint32_t kPathEdit = make_tag("path");

}  // namespace

int fill_skins_combo(WINDOW* page) {
    WINDOW* combo = window_find_child(page, nullptr, nullptr, kSkinCombo);
    DeviceRuntime* rt = plugin_runtime();
    if (!combo)
        return 0;
    combo_clear(combo);
    if (!rt)
        return 0;
    SkinPathList& skins = rt->skins;
    const int count = skins.CountSkins();
    cstring<64> current;
    skins.GetCurrentSkin(current);
    if (current.empty())
        current.assign_cstr("Pixel");
    ComboItem* chosen = nullptr;
    for (int i = 0; i < count; ++i) {
        cstring<512> name;
        if (!skins.GetSkinName(i, name))
            continue;
        ComboItem* item = combo_add_item(combo, name.c_str(), nullptr, i + 1, 0);
        // With two skins of one name under different paths, the later one
        // shows as current.
        if (item && name.compare(current) == 0)
            chosen = item;
    }
    // The COMBO makes its first item current by itself; a folder without
    // the mounted skin shows none.
    if (chosen)
        combo_select_item(chosen);
    else
        combo_select_none(combo);
    return 0;
}

bool default_skins_folder(string& out) {
    out.clear();
    char dir[512];
    const int32_t n = module_dir(dir, int32_t(sizeof dir));
    // A folder cut short by the buffer would name some other folder.
    if (n <= 0 || n >= int32_t(sizeof dir) - 1)
        return false;
    cstring<512> path;
    if (path.format("%s/Skins", dir) != n + 6)
        return false;
    out.assign(path);
    return true;
}

void use_skins_folder(WINDOW* page, const char* folder) {
    DeviceRuntime* rt = plugin_runtime();
    if (!folder || !*folder || !rt)
        return;
    if (WINDOW* path = window_find_child(page, nullptr, nullptr, kPathEdit))
        window_set_text_str(path, folder);
    rt->skins.Clear();
    rt->skins.Add(folder);
    fill_skins_combo(page);
}
