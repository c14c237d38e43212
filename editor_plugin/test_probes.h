#pragma once
// The editor's answers to the whole-program tests' probes over the test link
// (toolkit/test_driver.h): what the surface sent on its MIDI ports.
//   midi open <n>   starts listening on "Korvo Out <n>" ("ok" or "none")
//   midi take       the bytes that arrived since, in hex, or "none"
// Nothing is listened to until a test asks.

void editor_add_test_probes();
// Lets go of what the probes opened (before the ports shut down).
void editor_close_test_probes();
