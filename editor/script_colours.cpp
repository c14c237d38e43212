#include "editor/script_colours.h"

const char* const kScriptColourNames[SC_COUNT] = {"SCDefault",    "SCKeyword", "SCNumerical", "SCString",
                                                  "SCIdentifier", "SCComment", "SCInvalid"};

// Colour words run 0..127 a channel (0x80 saturates to full), so the classic
// maroon, navy, purple and green of syntax colouring are written at half the
// byte: the full bytes would draw neon (comments #00FF00 on white, 1.4:1).
const ScriptColours kDefaultScriptColours = {{0x000000, 0x401400, 0x000040, 0x400040, 0x202020, 0x004000, 0x400000}};

ScriptColours& script_colours() {
    static ScriptColours colours = kDefaultScriptColours;
    return colours;
}

uint32_t expression_colour(bool compiles, bool constant) {
    if (!compiles)
        return script_colours().colour[SC_INVALID];
    return constant ? script_colours().colour[SC_NUMERICAL] : 0;
}
