/*
 * Locates the example projects on disk and hands their folder to the file dialog as its one extra
 * place, or an empty list when neither candidate exists.
 */
#include "editor/file_places.h"

#include <string>

#include "foundation/os/files.h"
#include "foundation/os/settings_desktop.h"
#include "toolkit/widgets/filedialog.h"

// KORVO_SOURCE_EXAMPLES comes from editor/CMakeLists.txt for this file only:
// the examples of the tree the program was built from.
#ifndef KORVO_SOURCE_EXAMPLES
#define KORVO_SOURCE_EXAMPLES ""
#endif

bool editor_examples_folder(string& out) {
    out.clear();
    char program[1024];
    if (program_path(program, int32_t(sizeof program)) > 0) {
        // <prefix>/bin/korvo-editor -> <prefix>/share/korvo/examples
        std::string installed = program;
        // Each pass cuts the path at its last slash, first the program's name and then its folder:
        // /usr/bin/korvo-editor becomes /usr/bin, then /usr. A path with no slash left stops the
        // loop early.
        for (int up = 0; up < 2; up++) {
            size_t slash = installed.rfind('/');
            if (slash == std::string::npos)
                break;
            installed.resize(slash);
        }
        installed += "/share/korvo/examples";
        if (file_exists(installed.c_str())) {
            out.assign_cstr(installed.c_str());
            return true;
        }
    }
    // Reached when the program's path is unknown or has no examples beside it, so an installed
    // copy wins.
    if (*KORVO_SOURCE_EXAMPLES && file_exists(KORVO_SOURCE_EXAMPLES)) {
        out.assign_cstr(KORVO_SOURCE_EXAMPLES);
        return true;
    }
    return false;
}

void editor_install_file_places() {
    cstring<1024> examples;
    if (!editor_examples_folder(examples)) {
        file_dialog_set_places(nullptr, 0);
        return;
    }
    const FileDialogPlace places[] = {{"Examples", examples.c_str()}};
    file_dialog_set_places(places, 1);
}
