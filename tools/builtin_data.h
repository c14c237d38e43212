#pragma once
#include <cstdint>

// Tables of the data that is generated at build time and linked into both
// programs (tools/fontgen, tools/artgen). The bytes are used in place.

struct BuiltinFont {
    const char* family;   // "tahoma", "tahoma@2x", ...
    int size;             // the size callers ask for (logical pixels)
    int style;            // 0 regular, 1 bold
    unsigned char* data;  // FONTDATA blob, little-endian, 8-byte aligned; used in place
                          // (a back end keeps its texture in the run-time words)
    uint32_t length;
};

struct BuiltinImage {
    const char* name;  // "api/arrow_down", "api/arrow_down@2x", ...
    int width;
    int height;
    const uint32_t* pixels;  // 0xAARRGGBB, straight alpha, rows top to bottom
};

extern const BuiltinFont builtin_fonts[];
extern const int builtin_font_count;
extern const BuiltinImage builtin_images[];
extern const int builtin_image_count;
