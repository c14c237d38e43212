#include "foundation/version.h"

// KORVO_VERSION comes from the build (foundation/CMakeLists.txt), for this
// file only, so that a new version recompiles nothing else.
const char* korvo_version() { return KORVO_VERSION; }
