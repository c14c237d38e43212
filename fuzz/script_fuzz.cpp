// Scripts come with projects from disk and from devices. Each input is
// compiled and run three times, with the fused fast code entered as any run
// is and as a frame enters its due scripts (RunDue), and with the plain
// code, in fresh worlds: results, symbol writes and step accounting must
// agree.
// A line holding only "@@" splits the input: what follows is the body of a
// function "f(x)" the script may call; a first line of the body that starts
// with "f(" is the function's prototype instead (calls of several arguments).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/script_fixture.h"
#include "setup_check.h"

// A loop calling the function, run by both engines, must give its sum: a
// world that compiles nothing would make every input agree trivially.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* script = "decl i = 0, s = 0; while (i < 5) { s = s + f(i); i++; } v[0] = s; s;";
    for (bool fast : {true, false}) {
        ScriptWorld world;
        const std::string got = outcome(world, script, fast, "return x * 2;");
        fuzz::require(
            got.rfind("i:20 |", 0) == 0 && got.find("| v i:20,") != std::string::npos, "script",
            fast ? "the fast engine did not run the check script" : "the plain engine did not run the check script");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string script(reinterpret_cast<const char*>(data), size);
    std::string body;
    const size_t split = script.find("\n@@\n");
    if (split != std::string::npos) {
        body = script.substr(split + 4);
        script.resize(split);
    }
    std::string prototype = "f(x)";
    if (body.rfind("f(", 0) == 0) {
        const size_t end = body.find('\n');
        prototype = body.substr(0, end);
        body.erase(0, end == std::string::npos ? body.size() : end + 1);
    }
    const char* function = split != std::string::npos ? body.c_str() : nullptr;
    const char* p = prototype.c_str();
    ScriptWorld fast_world, due_world, plain_world;
    due_world.run_due = true;
    const std::string fast = outcome(fast_world, script.c_str(), true, function, p);
    const std::string due = outcome(due_world, script.c_str(), true, function, p);
    const std::string plain = outcome(plain_world, script.c_str(), false, function, p);
    if (fast != plain) {
        std::fprintf(stderr, "fast and plain code differ\nfast:  %s\nplain: %s\n", fast.c_str(), plain.c_str());
        std::abort();
    }
    if (due != plain) {
        std::fprintf(stderr, "a frame's entry and plain code differ\ndue:   %s\nplain: %s\n", due.c_str(),
                     plain.c_str());
        std::abort();
    }
    return 0;
}
