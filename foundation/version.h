// The version of both programs, as the user reads it in --version, --help and
// the settings windows ("5.4"). Its one source is the project's VERSION in the
// top CMakeLists.txt.
#pragma once

const char* korvo_version();
