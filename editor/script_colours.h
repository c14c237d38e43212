#pragma once
// The seven colours of script and expression text, shared by the script dock's
// syntax colouring, the mapping docks and the property pages. The device
// plug-in reads and writes them as settings; these are the defaults.

#include <cstdint>

enum ScriptColour : int {
    SC_DEFAULT,
    SC_KEYWORD,
    SC_NUMERICAL,
    SC_STRING,
    SC_IDENTIFIER,
    SC_COMMENT,
    SC_INVALID,
    SC_COUNT,
};

struct ScriptColours {
    uint32_t colour[SC_COUNT];
};

// The settings names, in colour order ("SCDefault" ... "SCInvalid").
extern const char* const kScriptColourNames[SC_COUNT];
extern const ScriptColours kDefaultScriptColours;

// The colours in use (the defaults until the plug-in reads its settings).
ScriptColours& script_colours();

// The text colour of an expression field: SCInvalid when it does not
// compile, SCNumerical when it compiles to a constant, else 0 (plain).
uint32_t expression_colour(bool compiles, bool constant);
