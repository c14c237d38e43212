// The XML reader and the value parsers on any text: layout texts, settings
// and project files all arrive through them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/xml.h"
#include "setup_check.h"

namespace {

// One read's callback state: the elements opened, and whether the rest of
// the text after the first element is read without escapes.
struct Reading {
    int count = 0;
    bool escapes_off = false;
};

// Reads every attribute the way the system's readers do, through the take_
// getters and the plain parsers, so their bounds see the same texts. Counts
// the elements opened. The reader turns escapes on as it starts, so they are
// turned off from here, as the project reader does on an old version's
// first element.
void on_tag(XML_TAG* tag, void* user, int event) {
    if (event == 2)
        return;
    Reading* reading = static_cast<Reading*>(user);
    ++reading->count;
    if (reading->escapes_off)
        tag->document->set_escapes(false);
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
    // The one-walk reader of many names: the first and third found consumed.
    static const char* const kNames[] = {"a", "id", "name", "send", "value", "y"};
    static const XML_NAME_TABLE table(kNames, 6);
    XML_ATTRIBUTE* found[6];
    tag->attributes.find_names(table, found);
    tag->attributes.delete_found(found, 6, 0b000101);
    int32_t value[4];
    int32_t count = 0;
    uint32_t address = 0;
    tag->attributes.take_int("x", value, -1000, 1000, 0, 4);
    tag->attributes.take_int_list("list", value, &count, 4, 0, 255);
    tag->attributes.take_ipv4("ip", &address, 0);
    dstring text;
    tag->attributes.take_string("text", &text);
}

// Parses the text (with escapes, or without them after the first element),
// writes it and reads what was written; the elements of both reads are
// counted in counts[0] and counts[1].
void round_trip(const std::string& text, bool escapes, int counts[2]) {
    XML_DOCUMENT doc;
    Reading first;
    first.escapes_off = !escapes;
    doc.parse(text.c_str(), on_tag, &first);
    counts[0] = first.count;
    dstring out;
    doc.write(out);
    // What the writer made (always escaped) must read again.
    XML_DOCUMENT again;
    Reading second;
    again.parse(out.c_str(), on_tag, &second);
    counts[1] = second.count;
    doc.delete_all();
    // Taken apart tag by tag after the read, as the layout reader applies a
    // checked text; then read into again, reusing what those gave back.
    while (XML_TAG* t = again.first)
        delete t;
    again.parse(out.c_str(), nullptr, nullptr);
    again.delete_all();
}

}  // namespace

// Three elements must be seen, and seen again in what the writer made, in
// both modes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (bool escapes : {true, false}) {
        int counts[2] = {0, 0};
        round_trip("<A x=\"1\" list=\"1,2\"><B ip=\"10.0.0.1\"/><C text=\"t\">c</C></A>", escapes, counts);
        fuzz::require_count(counts[0], 3, "xml", "elements read");
        fuzz::require_count(counts[1], 3, "xml", "elements read back from the written text");
    }
    // The pass without escapes must read without them: a backslash before a
    // closing quote ends the value there, so C is an element of its own.
    int counts[2] = {0, 0};
    round_trip("<A/><B t=\"a\\\"/><C/>", false, counts);
    fuzz::require_count(counts[0], 3, "xml", "elements read without escapes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool escapes : {true, false}) {
        int counts[2] = {0, 0};
        round_trip(text, escapes, counts);
    }
    return 0;
}
