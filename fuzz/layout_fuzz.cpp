// Layout texts: project files, edit commands and texts from devices are all
// applied with the layout reader to a live window tree. Each input is applied
// under a fresh root, written back, undone, applied again in copy mode, laid
// out and painted, then the tree is destroyed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/headless.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_headless_toolkit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    WINDOW* root = window_create(nullptr, "", 0, 0, 640, 480, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    if (!root)
        return 0;
    dstring undo;
    window_layout_apply(root, text.c_str(), nullptr, 0, &undo);
    window_system_frame(1);
    dstring written;
    if (window_is_live(root))
        window_xml_write(root, &written, LAYOUT_XML_PROJECT);
    if (window_is_live(root))
        window_layout_apply(root, undo.c_str());
    if (window_is_live(root))
        window_layout_apply(root, text.c_str(), nullptr, 0, nullptr, LAYOUT_XML_IN_COPY, 20, 20);
    window_system_frame(1);
    if (window_is_live(root))
        window_destroy(root);
    window_system_frame(1);
    return 0;
}
