// Layout texts: project files, edit commands and texts from devices are all
// applied with the layout reader to a live window tree. Each input is applied
// under a fresh root, written back, undone, applied again in copy mode, laid
// out and painted, then the tree is destroyed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/headless.h"
#include "fuzz/setup_check.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

namespace {

int count_windows(WINDOW* w) {
    int n = 0;
    for (WINDOW* c = w->first; c; c = c->next)
        n += 1 + count_windows(c);
    return n;
}

}  // namespace

// A page of widgets must be built: without the widget classes every input
// would make plain windows or nothing.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_headless_toolkit();
    WINDOW* root = window_create(nullptr, "", 0, 0, 640, 480, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    fuzz::require(root != nullptr, "layout", "no root window");
    window_layout_apply(root,
                        "<WINDOW class=\"\" text=\"page\" x=\"0\" y=\"0\" width=\"600\" height=\"400\">"
                        "<WINDOW class=\"BUTTON\" text=\"a\" x=\"10\" y=\"10\" width=\"40\" height=\"40\" id=\"2\"/>"
                        "<WINDOW class=\"EDIT\" text=\"b\" x=\"60\" y=\"10\" width=\"80\" height=\"20\" id=\"3\"/>"
                        "<WINDOW class=\"LIST\" text=\"l\" x=\"10\" y=\"60\" width=\"100\" height=\"80\" id=\"4\"/>"
                        "</WINDOW>");
    fuzz::require_count(count_windows(root), 4, "layout", "windows built from the check layout");
    WINDOW* page = window_find_child(root, "", "page", 0);
    fuzz::require(page && window_find_child(page, "BUTTON", "a", 2) && window_find_child(page, "LIST", "l", 4),
                  "layout", "the check layout's widgets are not of their classes");
    window_destroy(root);
    window_system_frame(1);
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
