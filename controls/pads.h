#pragma once
// PADS ("Pads"): a grid of up to 16 x 16 touch pads, each with its own
// attack/decay/sustain/release envelope. Touching a pad triggers it, lifting
// releases it; the envelope level is the pad's value in `x` and lights the
// pad between the off and the on colour. onPressed / onReleased fire with the
// pad's index.
//
// Also here: GridCells, what Pads, Switches and Leds share - the cell
// rectangles, per-cell colours and labels, and the bitmap styles.

#include <cstdio>

#include "controls/kind.h"
#include "controls/physics.h"
#include "runtime/object.h"

constexpr int kGridMaxCells = 256;
constexpr int kGridLabelMax = 64;  // 63 characters and the end

enum : int32_t { GRID_STYLE_STANDARD = 0, GRID_STYLE_BITMAP = 1, GRID_STYLE_COLORED_BITMAP = 2 };

struct GridLabel {
    cstring<kGridLabelMax> text, wrapped;
};

// Per-cell colours and labels and the bitmap style of a grid kind.
struct GridCells {
    int32_t multicolor = 0, colours_set = 0, elements = 0;
    int32_t* colours = nullptr;  // budget-allocated, `elements` words
    int32_t multilabel = 0, labels_set = 0;
    GridLabel* labels = nullptr;  // budget-allocated, `elements` records
    int32_t style = 0;
    dstring bitmap_off, bitmap_on;
    dstring resolved_off, resolved_on;
    ResourceRecord* image_off = nullptr;
    ResourceRecord* image_on = nullptr;

    GridCells() = default;
    GridCells(const GridCells&) = delete;
    GridCells& operator=(const GridCells&) = delete;
    ~GridCells();

    // Frees the arrays and gives up both images.
    void Clear();
    // Colour array sized to n while multicolor is on (kept values), freed otherwise.
    void ApplyColours(int n);
    // Label arrays likewise; `elements` is what they were sized for.
    void ApplyLabels(int n);
    // With a bitmap style each changed name is resolved again; style 0
    // forgets both names and images.
    void ApplyImages();
    // Wraps every set label to the cell size with the window's font.
    void Wrap(WINDOW* window, int cell_width, int cell_height);
    // The off colour of cell i, or `fallback` without per-cell colours.
    int32_t OffColour(int i, int32_t fallback) const;
    // The on or off image fitted into the cell, aspect kept and centred.
    void DrawImage(bool on, int x, int y, int w, int h, COLOR colour) const;
    // Index texts (label bit 2) and then the wrapped labels, centred in each cell.
    template <class Cell>
    void DrawTexts(WINDOW* window, int count, bool indices, COLOR index_colour, COLOR label_colour, Cell cell) const;

    // The `colors` and `labels` accessors.
    static int AccessColours(GridCells* cells, OBJECT* object, ScriptValue* values, int* count, int get);
    static int AccessLabels(GridCells* cells, OBJECT* object, ScriptValue* values, int* count, int get);
};

// The cell attributes Pads, Switches and Leds share, in their write order:
// "multicolor", "colors", then "multilabel" and "labels" where the kind has
// labels (`labels` not null), then "style", "bitmap_off", "bitmap_on".
template <class K, auto Member>
void* grid_cell_member(OBJECT* o) {
    return &(static_cast<K*>(o)->cells.*Member);
}
template <class K>
int grid_cell_colours(OBJECT* o, ScriptValue* values, int* count, int get) {
    return GridCells::AccessColours(&static_cast<K*>(o)->cells, o, values, count, get);
}
template <class K>
void grid_add_cell_attributes(ObjectClass* k, AttributeAccessor labels) {
    OBJECT::AddIntAttribute(k, "multicolor", grid_cell_member<K, &GridCells::multicolor>, 0, 1, 1, 0);
    OBJECT::AddCallbackAttribute(k, "colors", grid_cell_colours<K>, 0);
    if (labels) {
        OBJECT::AddIntAttribute(k, "multilabel", grid_cell_member<K, &GridCells::multilabel>, 0, 1, 1, 0);
        OBJECT::AddCallbackAttribute(k, "labels", labels, 0);
    }
    OBJECT::AddIntAttribute(k, "style", grid_cell_member<K, &GridCells::style>, 0, 2, 1, 0);
    OBJECT::AddTextAttribute(k, "bitmap_off", grid_cell_member<K, &GridCells::bitmap_off>, 0);
    OBJECT::AddTextAttribute(k, "bitmap_on", grid_cell_member<K, &GridCells::bitmap_on>, 0);
}

// Looks the name line's font up again (class inits of the grid kinds).
void grid_reset_name_font();
// The height of the name line (default font at size 10, plus 4).
int grid_name_line_height();
// Fills the name line and draws the object's name in it.
void grid_draw_name_line(OBJECT* object, int width);
// Cell i of a column x row grid over (x, y, w, h).
void grid_cell_rect(int i, int column, int row, int x, int y, int w, int h, int* out);
// Colour between off and on by a level byte, brightened by twice the light byte.
COLOR grid_blend(COLOR off, COLOR on, int level, int light);
// A text centred (flags 0xF0) in a cell {x, y, w, h} with the window's font.
void grid_draw_centred(WINDOW* window, const int* cell, COLOR colour, const char* text);

struct PADS : OBJECT {
    VARIABLE x, attack, decay, sustain, release, hold, light;
    int32_t label = 0, row = 1, column = 1, capture = 1;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    GridCells cells;
    KindTouch touch;
    EnvelopeState envelopes[kGridMaxCells];
    uint32_t previous[kGridMaxCells / 32] = {};
    uint8_t levels[kGridMaxCells] = {};
    int8_t lights[kGridMaxCells] = {};
    ObjectEvent* on_pressed = nullptr;
    ObjectEvent* on_released = nullptr;

    PADS();
    ~PADS() override;
};

// The data word of a pointer that holds no pad yet.
constexpr uintptr_t kPadsNoPad = 1000000;

extern ObjectClass pads_class;
void pads_class_init();
WINDOW* pads_create();
void pads_delete(WINDOW* window);
intptr_t pads_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void pads_draw(WINDOW* window, int width, int height);
void pads_step(OBJECT* object);
bool pads_at_rest(OBJECT* object);

// ---------------------------------------------------------------------------

template <class Cell>
void GridCells::DrawTexts(WINDOW* window, int count, bool indices, COLOR index_colour, COLOR label_colour,
                          Cell cell) const {
    int r[4];
    if (indices) {
        for (int i = 0; i < count; i++) {
            cell(i, r);
            char text[16];
            std::snprintf(text, sizeof text, "%d", i);
            grid_draw_centred(window, r, index_colour, text);
        }
    }
    if (multilabel && labels) {
        int n = labels_set < count ? labels_set : count;
        for (int i = 0; i < n; i++) {
            cell(i, r);
            grid_draw_centred(window, r, label_colour, labels[i].wrapped.c_str());
        }
    }
}
