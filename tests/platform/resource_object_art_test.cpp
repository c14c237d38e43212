// The control kinds' art against its size table (assets/art/object/README.md):
// every image the kinds draw is built in at both densities with the size their
// geometry rests on, carries brightness only (the kinds tint it with the
// object's colour), paints every pixel where it covers an opaque control,
// tiles where a kind repeats it, and meets its neighbouring pieces.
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
namespace object_art {

struct ArtRow {
    std::string name;
    int width = 0, height = 0;
    bool opaque = false;
    std::string repeats;
};

std::vector<ArtRow> read_table() {
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/assets/art/object/README.md");
    std::regex row(R"(^\| `([a-z0-9_]+)` \| (\d+) x (\d+) \| (opaque|alpha) \| (-|x|y|xy) \|)");
    std::vector<ArtRow> rows;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, row))
            continue;
        rows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), m[4] == "opaque", m[5]});
    }
    return rows;
}

const BuiltinImage* image(const std::string& name) { return builtin_image_named(name); }

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

TEST(ObjectArt, EveryImageHasItsTableSizeAtBothDensities) {
    const std::vector<ArtRow> rows = read_table();
    ASSERT_GE(rows.size(), 100u) << "the size table in assets/art/object/README.md was not read";
    expect_art_table_built_in("object", art_sizes(rows));
}

TEST(ObjectArt, PixelsSuitTheWayTheKindsDrawThem) {
    for (const ArtRow& r : read_table()) {
        for (const char* density : {"", "@2x"}) {
            const BuiltinImage* im = image("object/" + r.name + density);
            ASSERT_TRUE(im) << r.name << density;
            int coloured = 0, holes = 0;
            for (int i = 0; i < im->width * im->height; ++i) {
                const uint32_t p = im->pixels[i];
                const uint32_t red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                coloured += red != green || green != blue;
                holes += (p >> 24) != 0xFF;
            }
            EXPECT_EQ(coloured, 0) << r.name << density << ": pixels that are not grey would shift the tint";
            if (r.opaque) {
                EXPECT_EQ(holes, 0) << r.name << density << ": see-through pixels on an opaque control";
            }
            if (r.repeats.find('x') != std::string::npos) {
                EXPECT_TRUE(power_of_two(im->width)) << r.name << density << " is tiled along x";
            }
            if (r.repeats.find('y') != std::string::npos) {
                EXPECT_TRUE(power_of_two(im->height)) << r.name << density << " is tiled along y";
            }
        }
    }
}

// Pieces that a kind draws edge to edge: the last row (column) of the first
// runs on as the first row (column) of the second, so a track or a tab shows
// no seam.
TEST(ObjectArt, NeighbouringPiecesMeet) {
    struct Seam {
        const char* first;
        const char* second;
        bool across;  // side by side (column against column) instead of stacked
    } seams[] = {
        {"fader_bar_top", "fader_bar_upper", false},
        {"fader_bar_upper", "fader_bar_bottom", false},
        {"hfader_upper_left", "hfader_left", false},
        {"hfader_upper_left", "hfader_upper", true},
        {"hfader_left", "hfader_right_full", true},
        {"hfader_upper", "hfader_upper_right", true},
        {"hfader_right_full", "hfader_right", true},
        {"hfader_upper_full", "hfader_left_full", false},
        {"hfader_upper", "hfader_right_full", false},
        {"container_tabs_corneroff", "container_tabs_middlecorneroff", false},
        {"container_tabs_corneron", "container_tabs_middlecorneron", false},
        {"container_tabs_corneroff_flip", "container_tabs_middlecorneroff_flip", false},
        {"container_tabs_corneron_flip", "container_tabs_middlecorneron_flip", false},
        {"container_tabs_corneroff_corneroff", "container_tabs_middleoff_middleoff", false},
        {"container_tabs_corneroff_corneron", "container_tabs_middleoff_middleon", false},
        {"container_tabs_corneron_corneroff", "container_tabs_middleon_middleoff", false},
    };
    for (const Seam& s : seams) {
        for (const char* density : {"", "@2x"}) {
            const BuiltinImage* a = image(std::string("object/") + s.first + density);
            const BuiltinImage* b = image(std::string("object/") + s.second + density);
            ASSERT_TRUE(a && b) << s.first << " / " << s.second << density;
            const int n = s.across ? a->height : a->width;
            ASSERT_EQ(n, s.across ? b->height : b->width) << s.first << " / " << s.second << density;
            int differ = 0;
            for (int k = 0; k < n; ++k) {
                const uint32_t end =
                    s.across ? a->pixels[k * a->width + a->width - 1] : a->pixels[(a->height - 1) * a->width + k];
                const uint32_t start = s.across ? b->pixels[k * b->width] : b->pixels[k];
                differ += end != start;
            }
            EXPECT_EQ(differ, 0) << s.first << " does not run on into " << s.second << density;
        }
    }
}

}  // namespace object_art
