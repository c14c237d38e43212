#include "editor/project_files_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/xml.h"
#include "runtime/device_runtime.h"
#include "toolkit/layout_xml.h"

namespace {

// What one parse of the text saw, element by element, as the layout reader
// would see it.
struct Walk {
    XML_DOCUMENT* doc = nullptr;
    std::vector<std::string> open;  // names of the elements open now, outermost first
    int windows_open = 0;           // WINDOW elements among them
    int root_outside = -1;          // elements open around the first ZRML; -1 before it
    bool any_element = false;
    const char* too_deep = nullptr;  // the tag that went beyond the nesting limit
};

bool named(const XML_TAG* tag, const char* name) { return tag->name().compare_cstr(name) == 0; }

// An old project (no version, or one below the runtime's) is read without
// backslash escapes from its PROJECT element on: the runtime switches them
// off when that element reaches the project (outside every WINDOW).
void follow_escapes(Walk& w, XML_TAG* tag) {
    if (w.windows_open > 0 || !named(tag, "PROJECT"))
        return;
    int32_t version = 0;
    string_to_int(tag->attributes.value("version"), &version, 0, INT32_MAX, 0);
    if (version < kRuntimeVersion)
        w.doc->set_escapes(false);
}

void on_tag(XML_TAG* tag, void* user, int event) {
    Walk& w = *static_cast<Walk*>(user);
    if (w.too_deep) {
        if (event & XML_EVENT_CLOSE)
            delete tag;
        return;
    }
    if (event & XML_EVENT_OPEN) {
        if (int(w.open.size()) + 1 > LAYOUT_XML_MAX_DEPTH) {
            // The layout reader applies nothing from here on.
            w.too_deep = w.doc->at;
            if (event & XML_EVENT_CLOSE)
                delete tag;
            return;
        }
        w.any_element = true;
        if (w.root_outside < 0 && named(tag, "ZRML"))
            w.root_outside = int(w.open.size());
        follow_escapes(w, tag);
        if (event == XML_EVENT_OPEN) {
            w.open.emplace_back(tag->name().c_str(), size_t(tag->name().length));
            if (named(tag, "WINDOW"))
                w.windows_open++;
        }
    }
    if (event == XML_EVENT_CLOSE) {
        if (!w.open.empty()) {
            if (w.open.back() == "WINDOW")
                w.windows_open--;
            w.open.pop_back();
        }
    }
    if (event & XML_EVENT_CLOSE)
        delete tag;
}

}  // namespace

void check_layout_text(const char* text, size_t length, bool need_root, TextCheck& out) {
    out.reading = TEXT_WHOLE;
    out.what.clear();
    out.line = out.column = 0;
    out.closing.clear();
    out.readable = 0;
    if (!text)
        text = "";
    size_t end = std::strlen(text);
    if (end > length)
        end = length;

    Walk w;
    XML_DOCUMENT doc;
    w.doc = &doc;
    set_last_error("%s", "");
    int parsed = doc.parse(text, on_tag, &w);
    const char* stop = nullptr;   // where the readable part ends
    const char* shown = nullptr;  // where the user is shown it stopped
    if (w.too_deep) {
        stop = shown = w.too_deep;
        out.what.format("Elements nested deeper than %d", LAYOUT_XML_MAX_DEPTH);
    } else if (!parsed) {
        stop = shown = doc.at ? doc.at : text + end;
        const char* e = last_error();
        out.what.assign_cstr(e && *e ? e : "XML Parse Error");
    } else if (end < length) {
        // A zero byte ends the reader's text early.
        stop = doc.at ? doc.at : text + end;
        shown = text + end;
        out.what.assign_cstr("A zero byte in the text");
    } else if (doc.at) {
        stop = shown = doc.at;
        out.what.assign_cstr("The text ends inside a tag");
    } else {
        // Elements still open at the end: the text was cut short (those
        // around the ZRML element do not count once it is closed).
        size_t allowed = need_root && w.root_outside >= 0 ? size_t(w.root_outside) : 0;
        if (w.open.size() > allowed) {
            stop = shown = text + end;
            out.what.format("The text ends before </%s>", w.open.back().c_str());
        }
    }
    doc.delete_all();

    bool found = need_root ? w.root_outside >= 0 : w.any_element;
    if (!found) {
        out.reading = TEXT_NOTHING;
        // A reader's error says why; how other XML ends does not.
        if (!stop || !(w.too_deep || !parsed)) {
            shown = nullptr;
            out.what.assign_cstr(end == 0 && length == 0 ? "The text is empty"
                                 : need_root             ? "No ZRML element"
                                                         : "No element");
        }
    } else {
        out.reading = stop ? TEXT_PART : TEXT_WHOLE;
    }
    if (shown)
        xml_line_column(text, shown, &out.line, &out.column);
    out.readable = stop ? size_t(stop - text) : end;
    for (size_t i = w.open.size(); i-- > 0;) {
        out.closing.append_cstr("</");
        out.closing.append_cstr(w.open[i].c_str());
        out.closing.append_cstr(">\n");
    }
    if (out.reading == TEXT_WHOLE)
        out.closing.clear();
}

void readable_part(const char* text, const TextCheck& check, string& out) {
    out.clear();
    if (text)
        out.append_n(text, int32_t(check.readable));
    out.append(check.closing);
}

void describe_stop(const TextCheck& check, string& out) {
    out.assign(check.what);
    if (check.line > 0)
        out.append_format(" at line %d, column %d", check.line, check.column);
}
