// The editor's own art against its size table (assets/art/editor/README.md):
// the 49 images the editor registers are built in at both densities with the
// sizes its windows are laid out for, the pressed state of every button is a
// different picture from its rest state, the pieces that touch (the selection
// frame, the text-alignment cells) cover every pixel, and no image is another
// one under a second name.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "art_table.h"
#include "tools/builtin_data.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace editor_art {

struct ArtRow {
    std::string name;
    int width = 0, height = 0;
    std::string kind;
};

std::vector<ArtRow> read_table() {
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/assets/art/editor/README.md");
    std::regex row(R"(^\| `([a-z0-9_]+)` \| (\d+) x (\d+) \| (toolbar|foot|icon|tile|panel|cell) \|)");
    std::vector<ArtRow> rows;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, row))
            rows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), m[4]});
    }
    return rows;
}

const BuiltinImage* image(const std::string& name) { return builtin_image_named(name); }

int opaque_pixels(const BuiltinImage* im) {
    int n = 0;
    for (int i = 0; i < im->width * im->height; ++i)
        n += (im->pixels[i] >> 24) == 0xFF;
    return n;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(EditorArt, EveryImageHasItsTableSizeAtBothDensities) {
    const std::vector<ArtRow> rows = read_table();
    // The editor registers exactly this many; a row the pattern fails to read
    // would otherwise go unchecked.
    ASSERT_EQ(rows.size(), 49u) << "the size table in assets/art/editor/README.md";
    expect_art_table_built_in("editor", art_sizes(rows));
}

// A button shows "_off" at rest and "_on" pressed: both exist, share a size
// (the button is as wide as the rest image), and the pressed one is the one
// on the plate, so swapped files show up here.
TEST(EditorArt, ButtonStatesComeInPairs) {
    std::map<std::string, ArtRow> by_name;
    for (const ArtRow& r : read_table())
        by_name[r.name] = r;
    int pairs = 0;
    for (const auto& [name, row] : by_name) {
        if (row.kind != "toolbar" && row.kind != "foot")
            continue;
        ASSERT_TRUE(ends_with(name, "_off") || ends_with(name, "_on")) << name << " is a button image without a state";
        if (!ends_with(name, "_off"))
            continue;
        const std::string base = name.substr(0, name.size() - 4);
        ASSERT_TRUE(by_name.count(base + "_on")) << base << "_on is missing";
        const ArtRow& on = by_name[base + "_on"];
        EXPECT_EQ(on.width, row.width) << base;
        EXPECT_EQ(on.height, row.height) << base;
        for (const char* density : {"", "@2x"}) {
            const BuiltinImage* rest = image("editor/" + name + density);
            const BuiltinImage* pressed = image("editor/" + base + "_on" + density);
            ASSERT_TRUE(rest && pressed) << base << density;
            EXPECT_GT(opaque_pixels(rest), 0) << name << density << " shows nothing";
            EXPECT_GT(opaque_pixels(pressed), opaque_pixels(rest)) << base << density << ": the pressed plate";
            // Drawn on nothing: the frame's body shows around the rest glyph.
            EXPECT_EQ(rest->pixels[0] >> 24, 0u) << name << density;
        }
        ++pairs;
    }
    EXPECT_EQ(pairs, 13);  // eleven toolbar buttons, Create Object, refresh
}

// The selection frame is cut from the tile along every edge of an object and
// the text-alignment buttons touch: see-through pixels would show as holes.
TEST(EditorArt, TouchingPiecesCoverEveryPixel) {
    for (const ArtRow& r : read_table()) {
        if (r.kind != "tile" && r.kind != "cell")
            continue;
        for (const char* density : {"", "@2x"}) {
            const BuiltinImage* im = image("editor/" + r.name + density);
            ASSERT_TRUE(im) << r.name << density;
            EXPECT_EQ(opaque_pixels(im), im->width * im->height) << r.name << density;
            if (r.kind == "tile") {
                EXPECT_EQ(im->width & (im->width - 1), 0) << r.name << density << " tiles along x";
                EXPECT_EQ(im->height & (im->height - 1), 0) << r.name << density << " tiles along y";
            }
        }
    }
}

// The nine cells sit at the offsets 0, 10 and 19: columns 10, 9, 10 wide and
// rows 10, 9, 10 high make one 29 x 29 grid without gaps or overlaps.
TEST(EditorArt, TextAlignmentCellsMakeOneGrid) {
    const char* rows[] = {"top", "center", "bottom"};
    const char* columns[] = {"left", "center", "right"};
    const int sizes[] = {10, 9, 10};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const std::string name = std::string("editor/textalign_") + rows[r] + columns[c];
            const BuiltinImage* im = image(name);
            ASSERT_TRUE(im) << name;
            EXPECT_EQ(im->width, sizes[c]) << name;
            EXPECT_EQ(im->height, sizes[r]) << name;
        }
    }
}

// Each image is its own picture: a file copied under a second name (two
// align buttons showing the same glyph) would pass every size check.
TEST(EditorArt, NoTwoImagesAreTheSame) {
    const std::vector<ArtRow> rows = read_table();
    for (size_t i = 0; i < rows.size(); ++i) {
        const BuiltinImage* a = image("editor/" + rows[i].name);
        ASSERT_TRUE(a) << rows[i].name;
        for (size_t j = i + 1; j < rows.size(); ++j) {
            const BuiltinImage* b = image("editor/" + rows[j].name);
            ASSERT_TRUE(b) << rows[j].name;
            if (a->width != b->width || a->height != b->height)
                continue;
            bool same = true;
            for (int k = 0; same && k < a->width * a->height; ++k)
                same = a->pixels[k] == b->pixels[k];
            EXPECT_FALSE(same) << rows[i].name << " and " << rows[j].name << " are the same picture";
        }
    }
}

}  // namespace editor_art
