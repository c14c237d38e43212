// The XML reader against a plain model of its rules on generated documents:
// the model reads every token with the string family's read_token and keeps
// attributes in a std::map, the way the reader's rules are written down. Both
// must report the same events, the same result and error, and leave the same
// tree (compared through the writer).

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/xml.h"

namespace {

// --- the model ----------------------------------------------------------------

struct Node {
    std::string name;
    std::map<std::string, std::string> attributes;  // byte-wise order, as the reader sorts
    // Owned by pointer, so the Node pointers on the parser's stack stay valid when this vector
    // grows.
    std::vector<std::unique_ptr<Node>> children;
};

// Has to give the same text, byte for byte, as ModelRecorder::attributes, because events are
// compared as whole strings. Values go in without quotes or escapes.
std::string attribute_text(const std::map<std::string, std::string>& attributes) {
    std::string s;
    for (const auto& [name, value] : attributes)
        s += " " + name + "=" + value;
    return s;
}

// Holds the outcome of one parse: the tree, the events and the error text. Nothing is cleared at
// the start of parse(), so each document needs a new Model.
struct Model {
    std::vector<std::unique_ptr<Node>> top;
    std::vector<std::string> events;
    std::string error;

    // The reader's rules, step by step. Tags named RAW switch escapes off and
    // ESC switches them on, as the recorder's callback below does.
    int parse(const char* text) {
        bool escapes = true;
        // The innermost open tag is at the back. These pointers only refer to nodes; the tree owns
        // them.
        std::vector<Node*> open;
        const char* p = text;
        for (;;) {
            // Text outside tags is skipped, and with it whatever is left of a tag's content.
            while (*p && *p != '<')
                p++;
            // The end of the text counts as success even while tags are still open.
            if (!*p)
                return 1;
            p++;
            bool closing = *p == '/';
            if (closing)
                p++;
            // Names are cut at 255 bytes to leave room for the terminator, so longer names alike
            // up to there count as the same.
            cstring<256> name;
            p = name.read_token(p, " \t\n/>", escapes);
            if (name.empty())
                return fail(XML_ERROR_INVALID_TAG);
            if (closing) {
                // Only the innermost open tag may be closed; a closing tag with nothing open is
                // the same error.
                if (open.empty() || open.back()->name != name.c_str())
                    return fail(XML_ERROR_INVALID_TAG);
                events.push_back("</" + open.back()->name + ">");
                open.pop_back();
                // Anything between the name and the '>' of a closing tag is ignored.
                while (*p && *p != '>')
                    p++;
                if (*p)
                    p++;
                continue;
            }
            auto owned = std::make_unique<Node>();
            // Taken before owned is moved into the tree, after which owned is null.
            Node* tag = owned.get();
            tag->name = name.c_str();
            (open.empty() ? top : open.back()->children).push_back(std::move(owned));
            for (;;) {
                // Text that ends inside a tag is no error. No event is sent for that tag, but it
                // is already in the tree with the attributes read so far, so the written form
                // shows it.
                if (!*p)
                    return 1;
                if (p[0] == '/' && p[1] == '>') {
                    events.push_back("<" + tag->name + attribute_text(tag->attributes) + "/>");
                    p += 2;
                    break;
                }
                if (*p == '>') {
                    // Content is read before the event is recorded, since the event carries it. It
                    // is cut at 255 bytes, and the outer loop skips any rest up to the next '<'.
                    cstring<256> content;
                    p = content.read_token(p + 1, "<", escapes);
                    events.push_back("<" + tag->name + attribute_text(tag->attributes) + ">\"" + content.c_str() +
                                     "\"");
                    open.push_back(tag);
                    break;
                }
                // After line breaks the end of the tag has to be looked for again; otherwise a '>'
                // on a line of its own would be read as an attribute without a name.
                if (*p == '\n') {
                    while (*p == '\n')
                        p++;
                    if (!*p || *p == '>' || (p[0] == '/' && p[1] == '>'))
                        continue;
                }
                cstring<256> attribute;
                p = attribute.read_token(p, " \t\n/>=", escapes);
                dstring value;
                while (*p == '\n')
                    p++;
                if (*p == '=') {
                    p++;
                    while (*p == ' ' || *p == '\t' || *p == '\n')
                        p++;
                    p = value.read_token(p, " \t\n/>", escapes);
                }
                // emplace() does not replace an existing entry, so a repeated name ends the parse
                // and the tree keeps the first value.
                if (!tag->attributes.emplace(attribute.c_str(), value.c_str()).second)
                    return fail(XML_ERROR_DUPLICATE_ATTRIBUTE);
            }
            // Comes after the tag's own attributes and content have been read, so the switch acts
            // only on what follows. Closing tags never get here.
            if (tag->name == "RAW")
                escapes = false;
            if (tag->name == "ESC")
                escapes = true;
        }
    }

    int fail(const char* text) {
        error = text;
        return 0;
    }

    // What XML_DOCUMENT::write gives for the tree.
    static void write(const Node& n, std::string& out) {
        out += "<" + n.name;
        for (const auto& [name, value] : n.attributes) {
            out += " " + name + "=\"";
            for (char c : value) {
                // Quotes and backslashes get a backslash in front: a"b\c is written as a\"b\\c.
                if (c == '"' || c == '\\')
                    out += '\\';
                out += c;
            }
            out += "\"";
        }
        if (n.children.empty()) {
            out += "/>\n";
            return;
        }
        out += ">\n";
        for (const auto& c : n.children)
            write(*c, out);
        out += "</" + n.name + ">\n";
    }
    std::string written() const {
        std::string out;
        for (const auto& n : top)
            write(*n, out);
        return out;
    }
};

// --- the reader, recorded the same way ----------------------------------------

struct ModelRecorder {
    // The callback needs the document to switch escapes while parsing is still under way.
    XML_DOCUMENT* doc;
    std::vector<std::string> events;

    static std::string attributes(const XML_TAG* t) {
        std::string s;
        for (const XML_ATTRIBUTE* a = t->attributes.first; a; a = a->next)
            s += std::string(" ") + a->name().c_str() + "=" + a->value.c_str();
        return s;
    }
    // Gets the recorder back from the user pointer given to parse(). The event text must match
    // what Model::parse builds for the same step.
    static void on_tag(XML_TAG* t, void* user, int event) {
        auto* r = static_cast<ModelRecorder*>(user);
        std::string name = t->name().c_str();
        switch (event) {
            case XML_EVENT_OPEN:
                r->events.push_back("<" + name + attributes(t) + ">\"" + t->content->c_str() + "\"");
                break;
            case XML_EVENT_SELF_CLOSED: r->events.push_back("<" + name + attributes(t) + "/>"); break;
            // Returns before the name checks, so closing a RAW or ESC tag leaves the escapes
            // alone, as in the model.
            case XML_EVENT_CLOSE: r->events.push_back("</" + name + ">"); return;
        }
        if (name == "RAW")
            r->doc->set_escapes(false);
        if (name == "ESC")
            r->doc->set_escapes(true);
    }
};

// --- generated documents -------------------------------------------------------

struct Generator {
    uint32_t seed;
    std::string text;

    uint32_t next(uint32_t n) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same document on each run. The
        // low 8 bits are dropped because they repeat after short cycles in such a generator. The
        // argument n must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    }
    bool chance(uint32_t percent) { return next(100) < percent; }

    std::string name() {
        static const char* const names[] = {"x", "y",  "id",  "class", "text", "w",   "h",  "font",      "color", "osc",
                                            "a", "ab", "abc", "Z",     "x1",   "x10", "x2", "\xe9t\xe9", "a-b",   "_"};
        // All such names read as the same 255 letters whatever their length, so two in one tag are
        // duplicates.
        if (chance(2))
            return std::string(260 + next(60), 'n');  // cut at 255
        return names[next(sizeof names / sizeof *names)];
    }
    std::string value() {
        switch (next(9)) {
            case 0: return std::to_string(next(100000));
            case 1: return "\"" + std::to_string(next(1000)) + "," + std::to_string(next(1000)) + "\"";
            case 2: return "\"two words\"";
            case 3: return "'single \"quoted\"'";
            case 4: return "\"a\\\"b\\\\c\"";  // escapes: a"b\c; without: a\ then stray b\\c"
            case 5: return "\"x>y/z\"";
            case 6: return "\"\"";
            case 7: return "&amp;";
            default: return "\"" + std::string(next(40), 'v') + "\"";
        }
    }
    std::string separator() {
        switch (next(12)) {
            case 0: return "\t";
            case 1: return "\n";
            case 2: return "  ";
            case 3:
                if (chance(10))
                    return "\n  ";  // an indented line: an attribute without a name
                return " ";
            default: return " ";
        }
    }
    void tag(int depth) {
        static const char* const tags[] = {"WINDOW", "VARIABLE", "SCRIPT", "A", "B", "RAW", "ESC", "?xml", "!x"};
        std::string t = tags[next(sizeof tags / sizeof *tags)];
        // Without escapes, escaped values fall apart into stray attributes
        // that soon repeat: keep such stretches short.
        if (t == "RAW" && !chance(30))
            t = "A";
        if (chance(1))
            t = std::string(300, 'T');
        text += "<" + t;
        int n = static_cast<int>(next(8));
        std::vector<std::string> used;
        for (int i = 0; i < n; i++) {
            std::string a = name();
            std::string sep = separator();
            // Duplicates are rare: most documents should parse to the end.
            // Names are compared as read: cut at 255, none after an indent.
            std::string as_read = sep == "\n  " ? "" : a.substr(0, 255);
            bool dup = false;
            for (const auto& u : used)
                dup |= u == as_read;
            // A repeated name is nearly always left out; the 3 in 100 that stay are there to cause
            // the duplicate error.
            if (dup && !chance(3))
                continue;
            used.push_back(as_read);
            text += sep + a;
            // One attribute in ten has no value, and one in ten of the others has blanks around
            // its equals sign.
            if (!chance(10))
                text += (chance(10) ? " = " : "=") + value();
        }
        if (chance(5))
            text += "\n";
        // Tags open for children only at depths 0 to 3, so nesting ends at five levels.
        if (depth < 4 && chance(45)) {
            text += ">";
            if (chance(30))
                text += chance(50) ? "some content" : "\"quoted <content>\"";
            if (chance(20))
                text += "\r\n";
            int kids = static_cast<int>(next(5));
            for (int i = 0; i < kids; i++)
                tag(depth + 1);
            // Changes only the closing name, which makes the reader report an invalid tag.
            if (chance(1))
                t = "MISMATCH";
            text += "</" + t + (chance(10) ? " >" : ">");
        } else {
            text += "/>";
        }
        if (chance(30))
            text += "\r\n";
        if (chance(3))
            text += " stray text ";
    }
    std::string build() {
        int n = 1 + static_cast<int>(next(6));
        for (int i = 0; i < n; i++)
            tag(0);
        // Sometimes the text stops anywhere.
        if (chance(10))
            text.resize(next(static_cast<uint32_t>(text.size()) + 1));
        return text;
    }
};

TEST(XmlReaderModel, GeneratedDocumentsReadAsTheRulesSay) {
    int failures = 0, errors = 0;
    for (uint32_t seed = 1; seed <= 600 && failures < 5; seed++) {
        std::string text = Generator{seed, {}}.build();
        // A failure prints the seed, which is enough to build the same document again.
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text.substr(0, 200));

        Model model;
        int want = model.parse(text.c_str());

        XML_DOCUMENT doc;
        ModelRecorder r{&doc, {}};
        // Clears the message of an earlier document, which could otherwise pass for this one's
        // error.
        set_last_error(nullptr);
        int got = doc.parse(text.c_str(), ModelRecorder::on_tag, &r);
        dstring written;
        // Done after failed parses as well, so the part of the tree built before an error must
        // also agree.
        doc.write(written);

        EXPECT_EQ(got, want);
        if (want == 0) {
            // Counts documents that the model rejects, so the limits at the end test the generator
            // and not the reader.
            errors++;
            EXPECT_STREQ(last_error(), model.error.c_str());
        }
        EXPECT_EQ(r.events, model.events);
        EXPECT_EQ(std::string(written.c_str()), model.written());
        if (::testing::Test::HasFailure())
            failures++;
    }
    // The documents must exercise both outcomes.
    EXPECT_GT(errors, 10);
    // Keeps at least half of the 600 documents parsing to the end, so a change to the generator's
    // chances may need a look at both limits.
    EXPECT_LT(errors, 300);
}

}  // namespace
