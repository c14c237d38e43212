// The device plug-in's art against its size table
// (assets/art/korvoplugin/README.md): the 99 images the plug-in registers are
// built in at both densities with their fixed sizes, every toolbar button has
// a rest and a pressed picture, the one-pixel rules are solid, and no image is
// another one under a second name.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "art_table.h"
#include "tools/builtin_data.h"

namespace {

struct ArtRow {
    std::string name;
    int width = 0, height = 0, width2 = 0, height2 = 0;
    std::string group;
};

std::vector<ArtRow> read_table() {
    std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/assets/art/korvoplugin/README.md");
    std::regex row(R"(^\| `([a-z0-9_]+)` \| (\d+) x (\d+) \| (\d+) x (\d+) \| ([a-z]+) \|)");
    std::vector<ArtRow> rows;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, row))
            rows.push_back({m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), m[6]});
    }
    return rows;
}

const BuiltinImage* image(const std::string& name) { return builtin_image_named("korvoplugin/" + name); }

int opaque_pixels(const BuiltinImage* im) {
    int n = 0;
    for (int i = 0; i < im->width * im->height; ++i)
        n += (im->pixels[i] >> 24) == 0xFF;
    return n;
}

TEST(PluginArt, EveryImageHasItsTableSizesAtBothDensities) {
    const std::vector<ArtRow> rows = read_table();
    // The plug-in registers exactly this many; a row the pattern fails to
    // read would otherwise go unchecked.
    ASSERT_EQ(rows.size(), 99u) << "the size table in assets/art/korvoplugin/README.md";
    std::vector<ArtSize> sizes;
    for (const ArtRow& r : rows)
        sizes.push_back({r.name, r.width, r.height, r.width2, r.height2});
    expect_art_table_built_in("korvoplugin", sizes);
}

// "_off" at rest on nothing, "_on" pressed on the plate: swapped or missing
// files show up here.
TEST(PluginArt, ToolbarButtonsComeInPairs) {
    std::map<std::string, ArtRow> by_name;
    for (const ArtRow& r : read_table())
        by_name[r.name] = r;
    int pairs = 0;
    for (const auto& [name, row] : by_name) {
        if (row.group != "toolbar" || name.size() < 4 || name.compare(name.size() - 4, 4, "_off") != 0)
            continue;
        const std::string base = name.substr(0, name.size() - 4);
        ASSERT_TRUE(by_name.count(base + "_on")) << base << "_on is missing";
        for (const char* density : {"", "@2x"}) {
            const BuiltinImage* rest = image(name + density);
            const BuiltinImage* pressed = image(base + "_on" + density);
            ASSERT_TRUE(rest && pressed) << base << density;
            EXPECT_GT(opaque_pixels(rest), 0) << name << density << " shows nothing";
            EXPECT_GT(opaque_pixels(pressed), opaque_pixels(rest)) << base << density << ": the pressed plate";
            EXPECT_EQ(rest->pixels[0] >> 24, 0u) << name << density;
        }
        ++pairs;
    }
    EXPECT_EQ(pairs, 9);
}

// The trigger list shows the two rules as they are: a rule with gaps or
// faded ends would read as another mode.
TEST(PluginArt, OnePixelRulesAreSolid) {
    for (const char* name : {"trigger_none", "trigger_dec"}) {
        const BuiltinImage* im = image(name);
        ASSERT_TRUE(im) << name;
        ASSERT_EQ(im->height, 1) << name;
        int solid = 0;
        for (int x = 0; x < im->width; ++x)
            solid += (im->pixels[x] >> 24) == 0xFF;
        EXPECT_GE(solid, im->width - 2) << name;
    }
}

// Each image is its own picture: a drawing copied under a second name would
// pass every size check.
TEST(PluginArt, NoTwoImagesAreTheSame) {
    const std::vector<ArtRow> rows = read_table();
    for (const char* density : {"", "@2x"}) {
        for (size_t i = 0; i < rows.size(); ++i) {
            const BuiltinImage* a = image(rows[i].name + density);
            ASSERT_TRUE(a) << rows[i].name << density;
            for (size_t j = i + 1; j < rows.size(); ++j) {
                const BuiltinImage* b = image(rows[j].name + density);
                ASSERT_TRUE(b) << rows[j].name << density;
                if (a->width != b->width || a->height != b->height)
                    continue;
                bool same = true;
                for (int k = 0; same && k < a->width * a->height; ++k)
                    same = a->pixels[k] == b->pixels[k];
                EXPECT_FALSE(same) << rows[i].name << " and " << rows[j].name << density << " are the same picture";
            }
        }
    }
}

}  // namespace
