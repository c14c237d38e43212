// Style files: parse, apply, and the resource listener that re-reads them.

#include "controls/kind_style.h"

#include <cstring>

#include "foundation/xml.h"
#include "platform/resource/resource.h"

namespace {

// Reads a look from the "style" elements of a text resource into a KindStyle and renders again
// when it changes. Attaching fetches the record, registers a listener that carries the KindStyle's
// address and applies text that is already there; later loads go through the same apply step. The
// KindStyle must therefore stay in place until it is detached.
struct StyleName {
    const char* name;
    int32_t style;
};
const StyleName kStyles[] = {
    {"Pixel", KIND_STYLE_PIXEL},
    {"Flat", KIND_STYLE_FLAT},
    {"Shaded", KIND_STYLE_SHADED},
    {"Classic", KIND_STYLE_CLASSIC},
};

struct ParseState {
    int32_t style;
    bool seen = false;
};

void on_tag(XML_TAG* tag, void* user, int event) {
    if (!(event & XML_EVENT_OPEN) || tag->compare_cstr("style") != 0)
        return;
    const XML_ATTRIBUTE* name = tag->attributes.find("name");
    if (!name)
        return;
    ParseState* s = static_cast<ParseState*>(user);
    s->seen = true;
    for (const StyleName& k : kStyles)
        if (name->value.compare_cstr(k.name) == 0)
            s->style = k.style;
}

void on_loaded(int event, ResourceRecord* record, uintptr_t user) {
    if (event != RESOURCE_LOADED || !record || !record->text())
        return;
    kind_style_apply(reinterpret_cast<KindStyle*>(user), record->text()->c_str());
}

}  // namespace

int32_t kind_style_parse(const char* text, int32_t current) {
    ParseState state{current};
    XML_DOCUMENT doc;
    doc.parse(text ? text : "", on_tag, &state);
    doc.delete_all();
    // `seen` separates a named element with an unknown style, which keeps `current`, from a text
    // with no named element, which falls back to Pixel.
    return state.seen ? state.style : KIND_STYLE_PIXEL;
}

bool kind_style_apply(KindStyle* style, const char* text) {
    int32_t next = kind_style_parse(text, style->style);
    if (next == style->style)
        return false;
    // Stored before the callback runs, so that images rendered by it can use the new style.
    style->style = next;
    if (style->rerender)
        style->rerender();
    return true;
}

void kind_style_attach(KindStyle* style, const char* resource_name, void (*rerender)()) {
    // Attaching again first gives back the earlier listener and reference.
    kind_style_detach(style);
    style->rerender = rerender;
    style->record = resource_get_data(resource_name);
    if (!style->record)
        return;
    resource_add_listener(style->record, on_loaded, reinterpret_cast<uintptr_t>(style));
    if (style->record->text())
        kind_style_apply(style, style->record->text()->c_str());
}

void kind_style_detach(KindStyle* style) {
    if (!style->record)
        return;
    // The listener is removed while the reference still holds the record.
    resource_remove_listener(style->record, on_loaded, reinterpret_cast<uintptr_t>(style));
    resource_release(style->record);
    style->record = nullptr;
}
