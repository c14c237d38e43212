// Single instance: a program runs once per user. The application main calls
// single_instance before it makes anything of its own.
#pragma once

#include <cstdint>

// Four-character codes, first letter in the most significant byte.
inline constexpr uint32_t kInstanceCodeEditor = 0x4B564544;  // "KVED"
inline constexpr uint32_t kInstanceCodeDaemon = 0x4B56444D;  // "KVDM"

// 1 when this process is the first with the code and may go on; 0 when
// another instance runs: that one is brought forward and receives arguments
// 1..argc-1 in order as hand-over events (512), and the caller ends at once.
int single_instance(int argc, char** argv, uint32_t code);
// The same with the code written as its four letters ("KVED").
int single_instance(int argc, char** argv, const char* code);
// The code this process answers to (0 in a later instance or before the call).
uint32_t instance_code();
// Gives the instance up (program end; tests).
void instance_release();
