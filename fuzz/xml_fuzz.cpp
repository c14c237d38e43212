// The XML reader and the value parsers on any text: layout texts, settings
// and project files all arrive through them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xml.h"

namespace {

// Reads every attribute the way the system's readers do, through the take_
// getters and the plain parsers, so their bounds see the same texts.
void on_tag(XML_TAG* tag, void* user, int event) {
    ++*static_cast<int*>(user);
    if (event == 2)
        return;
    for (XML_ATTRIBUTE* a = tag->attributes.first; a; a = a->next) {
        const char* v = a->value.c_str();
        int32_t ints[8];
        uint32_t uints[8];
        float floats[8];
        int32_t count = 0;
        parse_int_list(v, ints, &count, 8, -100000, 100000);
        parse_uint_list(v, uints, &count, 8, 0, 0xFFFFFFFFu);
        parse_float_list(v, floats, &count, 8, -1e9f, 1e9f);
        bool is_float = false;
        parse_int_or_float(v, ints, floats, &is_float, -1e9f, 1e9f, 0.0f);
        uint32_t high = 0;
        uint16_t low = 0;
        parse_mac(v, &high, &low);
        parse_ipv4(v);
        char token[16];
        parse_token(v, token, sizeof token, ",; ");
    }
    int32_t value[4];
    int32_t count = 0;
    uint32_t address = 0;
    tag->attributes.take_int("x", value, -1000, 1000, 0, 4);
    tag->attributes.take_int_list("list", value, &count, 4, 0, 255);
    tag->attributes.take_ipv4("ip", &address, 0);
    dstring text;
    tag->attributes.take_string("text", &text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool escapes : {true, false}) {
        XML_DOCUMENT doc;
        doc.set_escapes(escapes);
        int tags = 0;
        doc.parse(text.c_str(), on_tag, &tags);
        dstring out;
        doc.write(out);
        // What the writer made must read again.
        XML_DOCUMENT again;
        again.parse(out.c_str(), nullptr, nullptr);
        doc.delete_all();
        again.delete_all();
    }
    return 0;
}
