// Start-up shared by the targets that need the window toolkit: the platform
// shell as the programs start it, on the headless native layer with the
// software renderer, the built-in fonts and the widget classes. Once per
// process; nothing is torn down (the fuzzer exits the process).
#pragma once

namespace fuzz {

// Aborts when the shell cannot start (a broken set-up, not a finding).
void start_headless_toolkit();

}  // namespace fuzz
