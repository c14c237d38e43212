#pragma once
// Registration of the program's built-in data (the bitmap fonts and images
// generated at build time, tools/builtin_data.h) with the resource
// manager's built-in source.
//
// Images become 0x8888 PIXMAP headers around the constant pixels (straight
// alpha 0xAARRGGBB, what the back ends read); fonts are copied once into one
// writable block, since a back end attaches its texture to the blob's header.
// Nothing of it is ever freed.

#include "platform/render/renderer.h"

class ResourceSource;

struct BuiltinDataSet {
    PIXMAP* bitmaps = nullptr;  // one header per builtin_images[] entry
    int bitmap_count = 0;
    FONTDATA** fonts = nullptr;  // the builtin_fonts[] blobs, in place
    int font_count = 0;
    void* arena = nullptr;  // the blocks behind the above
};

// Makes the bitmap headers and the font table; false when memory runs out.
// The fonts are the generated blobs themselves, so one set is built at a time.
bool builtin_data_build(BuiltinDataSet* set);
// Registers every image and font of the set with the source.
void builtin_data_add_to(const BuiltinDataSet& set, ResourceSource* source);
void builtin_data_free(BuiltinDataSet* set);

// Start-up: builds the set once and registers it with the manager's built-in
// source, then makes "tahoma" the default font family. Repeated calls do
// nothing. (Installed as the shell's fonts_register hook.)
void builtin_data_register();

// The built-in bitmap registered under exactly this name, or null.
PIXMAP* builtin_bitmap(const char* name);
