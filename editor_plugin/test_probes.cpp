#include "editor_plugin/test_probes.h"

#include <cstdio>
#include <string>

#include "editor/document.h"
#include "editor/node.h"
#include "ports/midi.h"
#include "toolkit/test_driver.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/window.h"

namespace {

void* g_reader = nullptr;

std::string midi_probe(const std::string& args) {
    if (args.rfind("open ", 0) == 0) {
        if (g_reader)
            MIDI.Close(g_reader);
        std::string name = "Korvo Out " + args.substr(5);
        g_reader = MIDI.Open(PORT_SOURCE, name.c_str());
        return g_reader ? "ok" : "none";
    }
    if (args == "take" && g_reader) {
        std::string out;
        uint8_t buffer[256];
        for (int n; (n = MIDI.Receive(g_reader, buffer, sizeof buffer, nullptr)) > 0;)
            for (int i = 0; i < n; i++) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", buffer[i]);
                out += hex;
            }
        if (!out.empty())
            out.pop_back();
        return out.empty() ? "none" : out;
    }
    return "none";
}

// The layout's root, then every control in it, depth first, each as
// "<holder> <x> <y> <width> <height> <client width> <client height> <class>
// <text>": the holder is the index of the entry that holds it (-1 for the
// root), the place is in the holder's client area.
void list_controls(WINDOW* window, int holder, std::string* out, int* count) {
    char head[128];
    std::snprintf(head, sizeof head, "%d %d %d %d %d %d %d ", holder, window->rect.x, window->rect.y,
                  window->rect.width, window->rect.height, window->client.width, window->client.height);
    *out += (out->empty() ? "" : " | ") + std::string(head) + window->klass->text.c_str() + " " +
            window_get_text(window)->c_str();
    const int self = (*count)++;
    for (WINDOW* c = window->first; c; c = c->next)
        if (editor_node_of(c))
            list_controls(c, self, out, count);
}

std::string controls_probe(const std::string&) {
    WINDOW* root = editor_document().root;
    if (!window_is_live(root))
        return "none";
    std::string out;
    int count = 0;
    list_controls(root, -1, &out, &count);
    return out;
}

// The Palette's cells whose centre shows, as "<x> <y> <text>" in root
// coordinates (where a click lands on the cell), in the palette's order;
// with "cut", only those the view's edge cuts.
std::string palette_probe(const std::string& args) {
    WINDOW* list = editor_document().palette_list;
    LIST* l = window_is_live(list) ? list_of(list) : nullptr;
    if (!l)
        return "none";
    // Up to the root (which is never marked shown).
    for (WINDOW* w = list; w->owner; w = w->owner)
        if (!(w->flags & WF_VISIBLE))
            return "none";
    std::string out;
    const int cell_height = list_grid_cell_height(list);
    for (ListRow* r = l->rows.first; r; r = r->next) {
        const int x = r->x - l->scroll_x + l->cell_width / 2, y = r->y - l->scroll_y + cell_height / 2;
        if (x < list->client.x || y < list->client.y || x >= list->client.x + list->client.width ||
            y >= list->client.y + list->client.height || list_row_at(list, x, y) != r)
            continue;
        const int top = r->y - l->scroll_y, left = r->x - l->scroll_x;
        const bool whole = top >= list->client.y && top + cell_height <= list->client.y + list->client.height &&
                           left >= list->client.x && left + l->cell_width <= list->client.x + list->client.width;
        if (args == "cut" && whole)
            continue;
        char at[32];
        std::snprintf(at, sizeof at, "%d %d ", list->abs_x + x, list->abs_y + y);
        out += (out.empty() ? "" : " | ") + std::string(at) + (r->cells.first ? r->cells.first->text.c_str() : "");
    }
    return out.empty() ? "none" : out;
}

// The centre of the PROJECT tree's shown row with that text, as "<x> <y>"
// in root coordinates (where a click lands on it), then the x where the row
// starts (its arrow's slot), or "none".
std::string tree_row_probe(const std::string& text) {
    WINDOW* tree = editor_document().project_tree;
    if (!window_is_live(tree))
        return "none";
    for (WINDOW* w = tree; w->owner; w = w->owner)
        if (!(w->flags & WF_VISIBLE))
            return "none";
    const int x = tree->client.x + tree->client.width / 3;
    for (int y = tree->client.y; y < tree->client.y + tree->client.height; y++) {
        int part = 0;
        TreeItem* item = tree_hit_test(tree, x, y, &part);
        if (!item || text != tree_item_get_text(item)->c_str())
            continue;
        int bottom = y;
        while (bottom + 1 < tree->client.y + tree->client.height && tree_hit_test(tree, x, bottom + 1, &part) == item)
            bottom++;
        char at[48];
        std::snprintf(at, sizeof at, "%d %d %d", tree->abs_x + x, tree->abs_y + (y + bottom) / 2,
                      tree->abs_x + item->x - tree_of(tree)->scroll_x + 2);
        return at;
    }
    return "none";
}

// Whether the preview plays (E held) or is edited: "1" or "0".
std::string preview_probe(const std::string&) { return editor_document().preview ? "1" : "0"; }

}  // namespace

void editor_add_test_probes() {
    test_driver_add_command("midi", midi_probe);
    test_driver_add_command("controls", controls_probe);
    test_driver_add_command("palette", palette_probe);
    test_driver_add_command("tree_row", tree_row_probe);
    test_driver_add_command("preview", preview_probe);
}

void editor_close_test_probes() {
    if (g_reader)
        MIDI.Close(g_reader);
    g_reader = nullptr;
}
