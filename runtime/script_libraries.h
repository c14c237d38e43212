#pragma once
// The runtime's script function tables (registered by the runtime's reset).

#include <cstdint>

#include "script/symbol.h"

struct RuntimeLibraryFunction {
    const char* name;
    int args;
    ScriptHandler handler;
    uint32_t flags;
    const char* prototype;
    const char* category;
};

// The "Object" library, in registration order.
const RuntimeLibraryFunction* runtime_object_functions(int* count);

// Libraries of the layers above the runtime (the control kinds' "Canvas"):
// registered on every reset after the runtime's own; null removes it.
class ScriptEngine;
using RuntimeLibraryRegister = void (*)(ScriptEngine* engine);
void runtime_set_kind_library(RuntimeLibraryRegister registrar);
