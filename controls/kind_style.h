#pragma once
// Style files of the kinds that pre-render their looks (RingArea, Knob): a
// text resource such as "object/knob.xml" whose "style" elements name the
// look. The style is read again whenever the resource is (re)loaded; when it
// changes, the kind renders its cached images again, once.

#include <cstdint>

struct ResourceRecord;

enum : int32_t { KIND_STYLE_CLASSIC = 0, KIND_STYLE_PIXEL = 1, KIND_STYLE_FLAT = 2, KIND_STYLE_SHADED = 3 };

struct KindStyle {
    int32_t style = KIND_STYLE_PIXEL;
    ResourceRecord* record = nullptr;
    void (*rerender)() = nullptr;  // renders the kind's cached images again
};

// The style a file names: every "style" element's "name" ("Pixel", "Flat",
// "Shaded", "Classic", compared exactly) sets it, the last one winning, an
// unknown name changing nothing; a file without such an element gives Pixel.
int32_t kind_style_parse(const char* text, int32_t current);
// Stores the style a text names; calls rerender when it differs. True when changed.
bool kind_style_apply(KindStyle* style, const char* text);
// Fetches the style resource, listens to its loads and reads it now if loaded.
void kind_style_attach(KindStyle* style, const char* resource_name, void (*rerender)());
void kind_style_detach(KindStyle* style);
