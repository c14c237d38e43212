#pragma once
// A started DeviceRuntime on a headless root window, with a test control
// kind ("TESTKIND": two PARAMs, x bounded and u unbounded, and an attribute
// of each type), a recorder for every hook, and text helpers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ports/midi.h"
#include "runtime/device_runtime.h"
#include "support/midi_drain.h"
#include "support/toolkit_harness.h"

struct TestKind : OBJECT {
    VARIABLE x;
    VARIABLE u;
    int32_t colour[2] = {10, 20};
    float level = 0.5f;
    cstring<64> label;
};

ObjectClass* test_kind_class();

class RuntimeTest : public ToolkitTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Applies a text to the root window; the undo text into *undo when given.
    void apply(const std::string& text, std::string* undo = nullptr, uint32_t flags = 0);
    std::string project();
    OBJECT* object(const char* path);
    VARIABLE* variable(const char* object_path, const char* name);
    SCRIPT* script(const char* object_path, const char* name);
    std::string values(VARIABLE* v);  // A half, "%g" or text, comma separated
    float eval(const char* expression);

    std::unique_ptr<DeviceRuntime> rt;
    WINDOW* root = nullptr;
    std::vector<std::string> hooks;  // "variable x 0", "script s 1", ...
};
