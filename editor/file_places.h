// The places the file dialog offers besides the user's home: the example
// projects that come with the editor.
#pragma once

#include "foundation/string.h"

// The examples folder: <prefix>/share/korvo/examples beside an installed
// <prefix>/bin/korvo-editor, else the source tree's examples/ when the editor
// runs from a build; false (and `out` empty) when neither is there.
bool editor_examples_folder(string& out);

// Hands the places to the file dialog (at start).
void editor_install_file_places();
