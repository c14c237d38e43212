#pragma once
// Shared by the art table tests: built-in images by name, and the check that a
// folder's size table and the built-in images agree — every listed image is
// built in at 1x and 2x with its table size, nothing is listed twice, and
// nothing under the folder is missing from the table. The "@2x" image is
// twice the 1x size unless the row gives its own.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/builtin_data.h"

inline const BuiltinImage* builtin_image_named(const std::string& name) {
    for (int i = 0; i < builtin_image_count; ++i)
        if (name == builtin_images[i].name)
            return &builtin_images[i];
    return nullptr;
}

struct ArtSize {
    std::string name;
    int width = 0, height = 0;
    int width2 = 0, height2 = 0;  // 0: twice the 1x size
};

inline void expect_art_table_built_in(const std::string& folder, const std::vector<ArtSize>& rows) {
    const std::string prefix = folder + "/";
    std::set<std::string> listed;
    for (const ArtSize& r : rows) {
        EXPECT_TRUE(listed.insert(r.name).second) << r.name << " is listed twice";
        const BuiltinImage* one = builtin_image_named(prefix + r.name);
        const BuiltinImage* two = builtin_image_named(prefix + r.name + "@2x");
        ASSERT_TRUE(one) << r.name << " is not built in";
        ASSERT_TRUE(two) << r.name << "@2x is not built in";
        EXPECT_EQ(one->width, r.width) << r.name;
        EXPECT_EQ(one->height, r.height) << r.name;
        EXPECT_EQ(two->width, r.width2 ? r.width2 : 2 * r.width) << r.name << "@2x";
        EXPECT_EQ(two->height, r.height2 ? r.height2 : 2 * r.height) << r.name << "@2x";
    }
    for (int i = 0; i < builtin_image_count; ++i) {
        std::string name = builtin_images[i].name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        name = name.substr(prefix.size());
        if (name.size() > 3 && name.compare(name.size() - 3, 3, "@2x") == 0)
            name.resize(name.size() - 3);
        EXPECT_TRUE(listed.count(name)) << prefix << name << " is missing from the size table";
    }
}

template <class Row>
std::vector<ArtSize> art_sizes(const std::vector<Row>& rows) {
    std::vector<ArtSize> out;
    for (const Row& r : rows)
        out.push_back({r.name, r.width, r.height});
    return out;
}
