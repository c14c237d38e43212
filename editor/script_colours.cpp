#include "editor/script_colours.h"

const char* const kScriptColourNames[SC_COUNT] = {"SCDefault",    "SCKeyword", "SCNumerical", "SCString",
                                                  "SCIdentifier", "SCComment", "SCInvalid"};

const ScriptColours kDefaultScriptColours = {{0x000000, 0x802800, 0x000080, 0x800080, 0x404040, 0x008000, 0x800000}};

ScriptColours& script_colours() {
    static ScriptColours colours = kDefaultScriptColours;
    return colours;
}

uint32_t expression_colour(bool compiles, bool constant) {
    if (!compiles)
        return script_colours().colour[SC_INVALID];
    return constant ? script_colours().colour[SC_NUMERICAL] : 0;
}
