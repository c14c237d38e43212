// The XML reader's event sequence, errors, tree and ownership rules, and the
// writer.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/xml.h"

namespace {

// Records every event as text: "<A x=1 y=2>"content"", "<B/>", "</A>".
// A tag named RAW switches escapes off and one named ESC switches them on.
struct Recorder {
    XML_DOCUMENT* doc = nullptr;
    std::vector<std::string> events;

    static std::string attrs(const XML_TAG* t) {
        std::string s;
        for (const XML_ATTRIBUTE* a = t->attributes.first; a; a = a->next)
            s += std::string(" ") + a->name().c_str() + "=" + a->value.c_str();
        return s;
    }
    static void on_tag(XML_TAG* t, void* user, int event) {
        Recorder* r = static_cast<Recorder*>(user);
        std::string name = t->name().c_str();
        if (event == 1)
            r->events.push_back("<" + name + attrs(t) + ">\"" + t->content->c_str() + "\"");
        else if (event == 3)
            r->events.push_back("<" + name + attrs(t) + "/>");
        else
            r->events.push_back("</" + name + ">");
        if (event != 2 && name == "RAW")
            r->doc->set_escapes(false);
        if (event != 2 && name == "ESC")
            r->doc->set_escapes(true);
    }
};

// Parses `text` into `doc`, its events recorded; it fails with `error` (null:
// it succeeds).
std::vector<std::string> parse_recorded(XML_DOCUMENT& doc, const char* text, const char* error) {
    Recorder r;
    r.doc = &doc;
    set_last_error(nullptr);
    int ok = doc.parse(text, Recorder::on_tag, &r);
    EXPECT_EQ(ok, error ? 0 : 1);
    if (error) {
        EXPECT_STREQ(last_error(), error);
    }
    return r.events;
}

struct ParseCase {
    const char* what;
    const char* text;
    const char* error;  // null: the parse succeeds
    std::vector<std::string> events;
};

TEST(XmlReader, EventSequence) {
    const char* INVALID = "XML Parse Error : Invalid TAG";
    const char* DUPLICATE = "XML Parse Error : Duplicate ATTRIBUTE";
    const ParseCase cases[] = {
        {"self-closing, quoted and bare values", "<A x=\"1\" y=2/>", nullptr, {"<A x=1 y=2/>"}},
        {"nested", "<A><B/></A>", nullptr, {"<A>\"\"", "<B/>", "</A>"}},
        {"content", "<A>hello</A>", nullptr, {"<A>\"hello\"", "</A>"}},
        {"content in quotes runs to its quote", "<A>\"x<y\" </A>", nullptr, {"<A>\"x<y\"", "</A>"}},
        {"close without open", "</A>", INVALID, {}},
        {"mismatched close", "<A></B>", INVALID, {"<A>\"\""}},
        {"empty name", "<>", INVALID, {}},
        {"blank before name", "< A/>", INVALID, {}},
        {"duplicate attribute", "<A x=\"1\" x=\"2\"/>", DUPLICATE, {}},
        {"stray slash ends in a duplicate, not a loop", "<A / x=1>", DUPLICATE, {}},
        {"escaped quote", "<A v=\"a\\\"b\"/>", nullptr, {"<A v=a\"b/>"}},
        {"escapes switched off mid-parse",
         "<A v=\"a\\\\b\"/><RAW><B v=\"a\\\\b\" w=\"x\\\"/></RAW><ESC/><C v=\"\\\"\"/>",
         nullptr,
         {"<A v=a\\b/>", "<RAW>\"\"", "<B v=a\\\\b w=x\\/>", "</RAW>", "<ESC/>", "<C v=\"/>"}},
        {"continuation lines without indent", "<A\nx=1\ny=2/>", nullptr, {"<A x=1 y=2/>"}},
        {"first indented line gives an empty name", "<A x=1\n  y=2/>", nullptr, {"<A = x=1 y=2/>"}},
        {"second indented line is a duplicate", "<A x=1\n  y=2\n  z=3/>", DUPLICATE, {}},
        {"line break before the end of the tag", "<A x=1\n>\n</A><B\n/>", nullptr, {"<A x=1>\"\n\"", "</A>", "<B/>"}},
        {"blanks in the closing tag", "<A></A  ><B/>", nullptr, {"<A>\"\"", "</A>", "<B/>"}},
        {"no entities", "<A v=\"&lt;&amp;\">&gt;</A>", nullptr, {"<A v=&lt;&amp;>\"&gt;\"", "</A>"}},
        {"a declaration is an ordinary tag", "<?xml v=\"1\"?>", nullptr, {"<?xml ?= v=1>\"\""}},
        {"CR LF line ends", "<A x=\"1\">\r\n<B/>\r\n</A>\r\n", nullptr, {"<A x=1>\"\r\n\"", "<B/>", "</A>"}},
        {"text outside tags", "before <A/> after", nullptr, {"<A/>"}},
        {"no tags", "just text", nullptr, {}},
        {"empty text", "", nullptr, {}},
        {"ends with tags open", "<A><B>", nullptr, {"<A>\"\"", "<B>\"\""}},
        {"ends inside a tag", "<A><B x=\"1", nullptr, {"<A>\"\""}},
        {"ends after the equal sign", "<A x=", nullptr, {}},
        {"ends inside a closing tag", "<A></A", nullptr, {"<A>\"\"", "</A>"}},
        {"ends after '<'", "<A/><", INVALID, {"<A/>"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        XML_DOCUMENT doc;
        EXPECT_EQ(parse_recorded(doc, c.text, c.error), c.events);
    }
}

// A name read before is looked for first where it stood last time (the
// next attribute of a tag of that kind, the next tag, the closing tag): what
// is there must still read as the token it is.
TEST(XmlReader, NamesSeenBeforeReadAsTheTokensTheyAre) {
    const ParseCase cases[] = {
        {"a longer name", "<A x=1/><A xy=2/>", nullptr, {"<A x=1/>", "<A xy=2/>"}},
        {"a name differing after 8 characters",
         "<A abcdefghij=1/><A abcdefghik=2 abcdefgh=3/>",
         nullptr,
         {"<A abcdefghij=1/>", "<A abcdefgh=3 abcdefghik=2/>"}},
        {"a quoted name holding a blank, then unquoted",
         "<A \"a b\"=1/><A a b=2/>",
         nullptr,
         {"<A a b=1/>", "<A a= b=2/>"}},
        {"blanks and a line end around '='", "<A x=1/><A x =\"2\" y\n=3/>", nullptr, {"<A x=1/>", "<A x=2 y=3/>"}},
        {"other quotes and escapes after the name",
         "<A x=\"1\" y=\"2\"/><A x='3' y=\"a\\\"b\"/><RAW/><A x=\"c\\\" y=\"d\"/>",
         nullptr,
         {"<A x=1 y=2/>", "<A x=3 y=a\"b/>", "<RAW/>", "<A x=c\\ y=d/>"}},
        {"a longer tag name", "<WINDOW/><WINDOWS/><WINDOW/>", nullptr, {"<WINDOW/>", "<WINDOWS/>", "<WINDOW/>"}},
        {"closing tags with blanks and more",
         "<A><B/></A><A><B/></A ><A><B/></AB>",
         "XML Parse Error : Invalid TAG",
         {"<A>\"\"", "<B/>", "</A>", "<A>\"\"", "<B/>", "</A>", "<A>\"\"", "<B/>"}},
        {"the text ends after the name", "<A x=1/><A x", nullptr, {"<A x=1/>"}},
        {"the text ends after '='", "<A x=1/><A x=", nullptr, {"<A x=1/>"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        XML_DOCUMENT doc;
        EXPECT_EQ(parse_recorded(doc, c.text, c.error), c.events);
    }
}

// A text whose last bytes are the last of a readable page, an expected name
// among them: the reader must not read into the next page.
TEST(XmlReader, ANameAtTheEndOfThePageReadsNoFurther) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    for (const char* text : {"<A abc=1/><A abc", "<AB/><AB/><AB"}) {
        SCOPED_TRACE(text);
        void* mem = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mem, MAP_FAILED);
        ASSERT_EQ(mprotect(static_cast<char*>(mem) + page, page, PROT_NONE), 0);
        const size_t n = std::strlen(text) + 1;
        char* at = static_cast<char*>(mem) + page - n;
        std::memcpy(at, text, n);
        XML_DOCUMENT doc;
        EXPECT_EQ(doc.parse(at, nullptr, nullptr), 1);
        EXPECT_GE(doc.count, 2);  // the last tag is read up to the end of the text
        doc.delete_all();
        munmap(mem, 2 * page);
    }
}

// Where a parse stopped short: the '<' of the tag it could not finish (an
// error, or the text ended inside it), as a line and column; none when it
// ended between tags. During a callback `at` is the tag called for.
TEST(XmlReader, StopPositionIsTheUnfinishedTag) {
    struct Case {
        const char* what;
        const char* text;
        int line, column;  // 0, 0: none
    };
    const Case cases[] = {
        {"whole", "<A>\n<B/>\n</A>\n", 0, 0},
        {"tags left open between tags", "<A>\n<B>\n", 0, 0},
        {"malformed tag", "<A>\n<B/>\n  < C/>\n</A>\n", 3, 3},
        {"mismatched close", "<A>\n<B>\n</A>\n", 3, 1},
        {"duplicate attribute", "<A>\n<B x=1 x=2/>\n</A>", 2, 1},
        {"cut inside a tag", "<A>\n<B/>\n<C x=\"1", 3, 1},
        {"cut inside a quoted value over lines", "<A>\n<B x=\"1\n2\n", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XML_DOCUMENT doc;
        doc.parse(c.text, nullptr, nullptr);
        int32_t line = -1, column = -1;
        xml_line_column(c.text, doc.at, &line, &column);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        doc.delete_all();
    }
    struct Seen {
        XML_DOCUMENT* doc;
        const char* text;
        std::vector<long> at;
    };
    XML_DOCUMENT doc;
    const char* text = "<A>\n <B/></A>";
    Seen seen{&doc, text, {}};
    doc.parse(
        text,
        [](XML_TAG*, void* user, int) {
            Seen* s = static_cast<Seen*>(user);
            s->at.push_back(long(s->doc->at - s->text));
        },
        &seen);
    EXPECT_EQ(seen.at, (std::vector<long>{0, 5, 9}));
    EXPECT_EQ(doc.at, nullptr);
    doc.delete_all();
}

// A strict text (the kind every writer of ours makes) stops at what the
// forgiving reader would take silently: a lost '=' or quote, a closing tag
// with more than its name, text between tags (a lost '<'). What our writers
// make, blank line starts, CR LF ends, a declaration and text around the
// elements still read; a cut still ends inside its tag, not at damage.
TEST(XmlReader, StrictTextsStopAtDamage) {
    const char* ATTRIBUTE = "XML Parse Error : Invalid ATTRIBUTE";
    const char* TAG = "XML Parse Error : Invalid TAG";
    const char* BETWEEN = "XML Parse Error : Text between tags";
    struct Case {
        const char* what;
        const char* text;
        const char* error;  // null: the parse succeeds
        int at;             // where it stopped (byte offset), -1: between tags
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"as written",
         "<A x=\"1\" y=\"\">\n<B z=\"a b\"/>\n</A>\n",
         nullptr,
         -1,
         {"<A x=1 y=>\"\n\"", "<B z=a b/>", "</A>"}},
        {"a bare value", "<A y=2/>", nullptr, -1, {"<A y=2/>"}},
        {"attribute without '='", "<A/>\n<B x=\"1\" y/>", ATTRIBUTE, 5, {"<A/>"}},
        {"'=' lost before the quote", "<A height\"330\"/>", ATTRIBUTE, 0, {}},
        {"closing quote lost", "<A x=\"1 y=\"2\" z=\"3\"/>", ATTRIBUTE, 0, {}},
        {"opening quote lost", "<A x=1\" y=\"2\"/>", ATTRIBUTE, 0, {}},
        {"'<' lost", "<A>\nB x=\"1\"/>\n</A>\n", BETWEEN, 4, {"<A>\"\nB x=\"1\"/>\n\""}},
        {"'>' of a closing tag lost", "<A><B></B\n<C/></A>", TAG, 6, {"<A>\"\"", "<B>\"\""}},
        {"blanks in the closing tag", "<A></A  >", nullptr, -1, {"<A>\"\"", "</A>"}},
        {"blank line start", "<A x=\"1\"\n  y=\"2\"/>", nullptr, -1, {"<A = x=1 y=2/>"}},
        {"CR LF line ends",
         "<A x=\"1\">\r\n<B y=\"2\"\r\nz=\"3\"/>\r\n</A>\r\n",
         nullptr,
         -1,
         {"<A x=1>\"\r\n\"", "<B \r= y=2 z=3/>", "</A>"}},
        {"declaration", "<?xml version=\"1.0\"?>\n<A/>", nullptr, -1, {"<?xml ?= version=1.0>\"\n\"", "<A/>"}},
        {"text around the elements", "\xEF\xBB\xBF<A/> after", nullptr, -1, {"<A/>"}},
        {"cut in a name", "<A><B cla", nullptr, 3, {"<A>\"\""}},
        {"cut in a closing tag", "<A></A", nullptr, 3, {"<A>\"\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XML_DOCUMENT doc;
        doc.strict = 1;
        EXPECT_EQ(parse_recorded(doc, c.text, c.error), c.events);
        EXPECT_EQ(doc.at ? int(doc.at - c.text) : -1, c.at);
        doc.delete_all();
    }
}

TEST(XmlReader, NullTextAndNullCallback) {
    XML_DOCUMENT doc;
    EXPECT_EQ(doc.parse(nullptr, nullptr, nullptr), 0);
    doc.set_escapes(false);
    EXPECT_EQ(doc.parse("<A v=\"\\\"\"/>", nullptr, nullptr), 1);  // every parse starts with escapes on
    EXPECT_EQ(doc.escapes, 1);
    ASSERT_NE(doc.first, nullptr);
    EXPECT_STREQ(doc.first->attributes.value("v")->c_str(), "\"");
}

TEST(XmlReader, TreeShape) {
    {
        XML_DOCUMENT doc;
        ASSERT_EQ(doc.parse("<A b=2 a=1><B/><C><D/></C></A><E/>", nullptr, nullptr), 1);
        ASSERT_EQ(doc.count, 2);
        XML_TAG* a = doc.first;
        XML_TAG* e = doc.last;
        EXPECT_STREQ(a->name().c_str(), "A");
        EXPECT_STREQ(e->name().c_str(), "E");
        EXPECT_EQ(a->parent(), nullptr);
        EXPECT_EQ(a->document, &doc);
        ASSERT_EQ(a->count, 2);
        XML_TAG* b = a->first;
        XML_TAG* c = a->last;
        EXPECT_STREQ(b->name().c_str(), "B");
        EXPECT_EQ(b->parent(), a);
        ASSERT_EQ(c->count, 1);
        EXPECT_EQ(c->first->parent(), c);
        EXPECT_STREQ(c->first->name().c_str(), "D");
        // Attributes are kept, in name order, until someone takes them.
        ASSERT_EQ(a->attributes.count, 2);
        EXPECT_STREQ(a->attributes.first->name().c_str(), "a");
        EXPECT_STREQ(a->attributes.last->name().c_str(), "b");
        EXPECT_EQ(doc.records(), 5 + 2);
        doc.delete_all();
        EXPECT_EQ(doc.count, 0);
        EXPECT_EQ(doc.records(), 0);
    }
}

TEST(XmlReader, NamesAndContentAreCutAt255) {
    std::string long_name(300, 'n');
    std::string long_text(300, 't');
    std::string text = "<" + long_name + " " + long_name + "=1>" + long_text + "</" + long_name + ">";
    XML_DOCUMENT doc;
    std::string seen;
    auto grab = [](XML_TAG* t, void* user, int event) {
        if (event == 1)
            *static_cast<std::string*>(user) = t->content->c_str();
    };
    ASSERT_EQ(doc.parse(text.c_str(), grab, &seen), 1);
    EXPECT_EQ(seen, long_text.substr(0, 255));
    ASSERT_NE(doc.first, nullptr);
    EXPECT_EQ(doc.first->name().length, 255);
    EXPECT_EQ(doc.first->attributes.first->name().length, 255);
}

TEST(XmlReader, LongValuesAreKeptWhole) {
    std::string plain(100000, 'v');
    std::string escaped, unescaped;
    for (int i = 0; i < 30000; i++) {
        escaped += "x\\\"";
        unescaped += "x\"";
    }
    std::string text = "<A v=\"" + plain + "\" w=\"" + escaped + "\" \\=1/>";
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(std::string(doc.first->attributes.value("v")->c_str()), plain);
    EXPECT_EQ(std::string(doc.first->attributes.value("w")->c_str()), unescaped);
    EXPECT_NE(doc.first->attributes.value("\\"), nullptr);  // a bare backslash is no escape
}

TEST(XmlReader, TagsOutliveTheirDocument) {
    XML_TAG* kept;
    {
        XML_DOCUMENT doc;
        ASSERT_EQ(doc.parse("<A x=1><B y=2/></A><C/>", nullptr, nullptr), 1);
        kept = doc.first;
        kept->unlink();
    }
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_STREQ(kept->first->name().c_str(), "B");
    delete kept;  // frees the rest of the document's memory (the leak check sees it)

    XML_TAG* loose = XML_TAG::create(nullptr, "L", nullptr);
    ASSERT_NE(loose, nullptr);
    XML_TAG::create(nullptr, "M", loose);
    EXPECT_EQ(loose->attributes.insert(XML_ATTRIBUTE::create("a", "1")), 1);
    EXPECT_STREQ(loose->attributes.value("a")->c_str(), "1");
    delete loose;
}

TEST(XmlReader, TreesMixingRecordsFromElsewhereAreFreedOneByOne) {
    XML_DOCUMENT other;
    ASSERT_EQ(other.parse("<O/>", nullptr, nullptr), 1);
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse("<A x=1><B/></A>", nullptr, nullptr), 1);
    doc.first->attributes.insert(XML_ATTRIBUTE::create("h", "heap"));
    XML_TAG::create(nullptr, "H", doc.first);  // a heap tag in the tree
    XML_TAG* moved = other.first;
    doc.first->XML_TAG_LIST::append(moved);  // a tag of another document
    EXPECT_EQ(other.count, 0);
    doc.delete_all();
    EXPECT_EQ(doc.records(), 0);
    EXPECT_EQ(other.records(), 0);
}

// A tree kept whole after the read and then taken apart tag by tag (as the
// layout reader applies a checked text), some attributes consumed first:
// the counts follow, and the next read into the same document reuses those
// blocks, each whole and of its own size.
TEST(XmlReader, TagsTakenApartAfterTheReadGiveBackTheirBlocks) {
    auto text_of = [](int seed) {
        std::string text;
        for (int i = 0; i < 300; i++)
            text += "<W a=\"" + std::string(size_t((i + seed) % 40), 'a') + "\" b=\"" + std::to_string(i * seed) +
                    "\" c=\"" + std::string(size_t((i * 7 + seed) % 23), 'c') + "\"/>\n";
        return text;
    };
    const char* names[] = {"a", "b"};
    XML_NAME_TABLE table(names, 2);
    XML_DOCUMENT doc;
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        const std::string text = text_of(seed);
        ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
        EXPECT_EQ(doc.records(), 300 * 4);
        dstring out;
        doc.write(out);
        EXPECT_STREQ(out.c_str(), text.c_str());
        int i = 0;
        while (XML_TAG* t = doc.first) {
            XML_ATTRIBUTE* found[2];
            if (i++ % 2) {
                ASSERT_EQ(t->attributes.find_names(table, found), 2);
                t->attributes.delete_found(found, 2, 1u << 1);
                EXPECT_EQ(t->attributes.count, 2);
            }
            delete t;
        }
        EXPECT_EQ(doc.records(), 0);
    }
    // A tag kept past its document frees the pool, given-back blocks and all.
    XML_TAG* kept;
    {
        XML_DOCUMENT other;
        ASSERT_EQ(other.parse("<A x=1 y=2/><B z=3/>", nullptr, nullptr), 1);
        kept = other.last;
        kept->unlink();
        delete other.first;
    }
    EXPECT_STREQ(kept->attributes.value("z")->c_str(), "3");
    delete kept;  // the leak check sees the pool go
}

TEST(XmlReader, RefusedDuplicateIsFreed) {
    XML_DOCUMENT doc;
    EXPECT_EQ(doc.parse("<A x=1 y=2 x=3/>", nullptr, nullptr), 0);
    ASSERT_NE(doc.first, nullptr);
    EXPECT_EQ(doc.first->attributes.count, 2);
    EXPECT_STREQ(doc.first->attributes.value("x")->c_str(), "1");
    EXPECT_EQ(doc.records(), 3);
}

// A callback that deletes tags as they are reported. Under the address
// sanitizer any later read of a deleted tag fails the run.
struct Deleter {
    int on_event;        // which event deletes
    bool delete_parent;  // the tag's parent instead of the tag (R is never deleted)
    std::vector<std::string> events;
    static void on_tag(XML_TAG* t, void* user, int event) {
        Deleter* d = static_cast<Deleter*>(user);
        d->events.push_back(std::to_string(event) + t->name().c_str());
        if (event != d->on_event)
            return;
        XML_TAG* victim = d->delete_parent ? t->parent() : t;
        if (victim && victim->name().compare_cstr("R") != 0)
            delete victim;
    }
};

TEST(XmlReader, CallbackMayDeleteTags) {
    struct Case {
        const char* what;
        const char* text;
        int on_event;
        bool delete_parent;
        int ok;
        std::vector<std::string> events;
        std::vector<std::string> top;  // names left at top level
    };
    const Case cases[] = {
        {"each tag as it closes",
         "<R><A><B/><C x=1/></A><D/></R>",
         2,
         false,
         1,
         {"1R", "1A", "3B", "3C", "2A", "3D", "2R"},
         {"R"}},
        {"each self-closed tag",
         "<R><A><B/><C x=1/></A><D/></R>",
         3,
         false,
         1,
         {"1R", "1A", "3B", "3C", "2A", "3D", "2R"},
         {"R"}},
        {"the tag just opened: its children go up a level",
         "<R><A><B/><C/></R>",
         1,
         false,
         1,
         {"1R", "1A", "3B", "3C", "2R"},
         {"R"}},
        {"the open parent of a self-closed tag", "<R><A><B/><C/></A></R>", 3, true, 0, {"1R", "1A", "3B", "3C"}, {"R"}},
        {"the parent of a closing tag", "<A><B></B><C/></A>", 2, true, 0, {"1A", "1B", "2B", "3C"}, {"C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XML_DOCUMENT doc;
        Deleter d{c.on_event, c.delete_parent, {}};
        EXPECT_EQ(doc.parse(c.text, Deleter::on_tag, &d), c.ok);
        EXPECT_EQ(d.events, c.events);
        std::vector<std::string> top;
        for (XML_TAG* t = doc.first; t; t = t->next)
            top.push_back(t->name().c_str());
        EXPECT_EQ(top, c.top);
        doc.delete_all();
        EXPECT_EQ(doc.records(), 0);
    }
}

// Values longer than a page's room take regions of their own. Tags deleted
// one by one after the read, and tags deleted as they close during it (as
// the layout reader does), give those back with the small records beside
// them; the next record taken sorts what was given back, and the next read
// into the same document finds every value whole. Under the sanitizers a
// block filed by an unbounded size class writes outside the pool.
TEST(XmlReader, ValuesLongerThanAPageGoBackWithTheirTags) {
    const size_t sizes[] = {4000, 4100, 5000, 9000, 40000, 300000};
    auto text_of = [&](char fill) {
        std::string text = "<R>\n";
        for (size_t n : sizes)
            text += "<W s=\"1\" v=\"" + std::string(n, fill) + "\" z=\"2\"/>\n<E x=\"1\"/>\n";
        return text + "</R>\n";
    };
    XML_DOCUMENT doc;
    for (char fill : {'a', 'b'}) {
        SCOPED_TRACE(fill);
        const std::string text = text_of(fill);
        ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
        int i = 0;
        for (XML_TAG* t = doc.first->first; t; t = t->next)
            if (t->name().compare_cstr("W") == 0) {
                EXPECT_EQ(std::string(t->attributes.value("v")->c_str()), std::string(sizes[i++], fill));
            }
        EXPECT_EQ(i, 6);
        while (XML_TAG* t = doc.first->first)
            delete t;
        delete doc.first;
        EXPECT_EQ(doc.records(), 0);
    }
    // Deleted as they close: each next tag is taken while the one before
    // waits to be sorted.
    Deleter d{3, false, {}};
    ASSERT_EQ(doc.parse(text_of('c').c_str(), Deleter::on_tag, &d), 1);
    EXPECT_EQ(d.events.size(), 2u * 6 + 2);
    doc.delete_all();
    ASSERT_EQ(doc.parse(text_of('d').c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(std::string(doc.first->first->attributes.value("v")->c_str()), std::string(4000, 'd'));
}

TEST(XmlReader, DeepNestingNeedsNoStack) {
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; i++)
        text += "<a>";
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse(text.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(doc.records(), depth);
    dstring out(4 << 20);
    doc.write(out);
    // "<a>\n" and "</a>\n" for each outer level, "<a/>\n" for the innermost.
    EXPECT_EQ(out.length, (depth - 1) * 4 + 5 + (depth - 1) * 5);
    doc.delete_all();
    EXPECT_EQ(doc.records(), 0);
}

// --- tags and writer ----------------------------------------------------------

TEST(XmlTag, Create) {
    XML_DOCUMENT doc;
    EXPECT_EQ(XML_TAG::create(&doc, static_cast<const char*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(XML_TAG::create(&doc, "", nullptr), nullptr);
    XML_TAG* a = XML_TAG::create(&doc, "Alpha", nullptr);
    XML_TAG* b = XML_TAG::create(&doc, "B", a);
    XML_TAG* c = XML_TAG::create(&doc, "C", a);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(doc.count, 1);
    EXPECT_EQ(a->first, b);
    EXPECT_EQ(a->last, c);
    EXPECT_EQ(c->parent(), a);
    EXPECT_EQ(a->name().capacity, 8);  // name and NUL, rounded up to whole words
    EXPECT_EQ(a->name().buffer[6], 0);
    EXPECT_EQ(a->name().buffer[7], 0);
    EXPECT_EQ(a->content, nullptr);
    delete b;
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(a->first, c);
}

TEST(XmlWriter, RoundTrip) {
    const char* text = "<R b=\"x\\\"y\\\\z\" a=1><C/><D e=\"\"><F/></D></R><S/>";
    const char* expected =
        "<R a=\"1\" b=\"x\\\"y\\\\z\">\n"
        "<C/>\n"
        "<D e=\"\">\n"
        "<F/>\n"
        "</D>\n"
        "</R>\n"
        "<S/>\n";
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse(text, nullptr, nullptr), 1);
    EXPECT_STREQ(doc.first->attributes.value("b")->c_str(), "x\"y\\z");
    dstring out;
    EXPECT_EQ(doc.write(out), 1);
    EXPECT_STREQ(out.c_str(), expected);

    XML_DOCUMENT again;
    ASSERT_EQ(again.parse(out.c_str(), nullptr, nullptr), 1);
    dstring out2;
    again.write(out2);
    EXPECT_STREQ(out2.c_str(), expected);
}

TEST(XmlWriter, Parts) {
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse("<D e=\"1\"><F/></D>", nullptr, nullptr), 1);
    const struct {
        int part;
        const char* text;
    } cases[] = {{1, "<D e=\"1\">\n"}, {2, "</D>\n"}, {3, "<D e=\"1\"/>\n"}, {0, ""}};
    for (const auto& c : cases) {
        dstring out;
        xml_write_tag_part(doc.first, out, c.part);
        EXPECT_STREQ(out.c_str(), c.text) << c.part;
    }
    dstring sub;
    xml_write_tag(doc.first->first, sub);  // a subtree alone, without its siblings or parent
    EXPECT_STREQ(sub.c_str(), "<F/>\n");
}

// --- attribute lists and document memory ----------------------------------------

std::string names_of(const XML_ATTRIBUTE_LIST& l) {
    std::string s;
    for (const XML_ATTRIBUTE* a = l.first; a; a = a->next)
        s += std::string(a->name().c_str()) + ";";
    return s;
}

TEST(XmlAttributes, ListKeepsNameOrderThroughInsertAndDelete) {
    XML_TAG* t = XML_TAG::create(nullptr, "T", nullptr);
    XML_ATTRIBUTE_LIST& l = t->attributes;
    for (const char* n : {"m", "b", "z", "a", "mm"})
        EXPECT_EQ(l.insert(XML_ATTRIBUTE::create(n, n)), 1);
    XML_ATTRIBUTE* twin = XML_ATTRIBUTE::create("m", "second");
    EXPECT_EQ(l.insert(twin), 0);  // refused: nothing changes
    EXPECT_EQ(l.insert(twin, true), 1);
    EXPECT_EQ(names_of(l), "a;b;m;m;mm;z;");
    EXPECT_STREQ(l.value("m")->c_str(), "m");  // the first of the twins
    EXPECT_EQ(l.find("n"), nullptr);
    EXPECT_EQ(l.count, 6);
    delete l.last;   // the last one
    delete twin;     // one from the middle
    delete l.first;  // the first one
    EXPECT_EQ(names_of(l), "b;m;mm;");
    EXPECT_STREQ(l.last->name().c_str(), "mm");
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.insert(XML_ATTRIBUTE::create("zz", "")), 1);
    EXPECT_STREQ(l.last->name().c_str(), "zz");
    delete t;
}

TEST(XmlAttributes, ManyAttributesInOneTag) {
    // Written in descending order; read back ascending, a duplicate at the
    // very end is still found.
    std::string text = "<T";
    for (int i = 999; i >= 0; i--)
        text += " a" + std::to_string(1000 + i) + "=" + std::to_string(i);
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse((text + "/>").c_str(), nullptr, nullptr), 1);
    const XML_ATTRIBUTE_LIST& l = doc.first->attributes;
    ASSERT_EQ(l.count, 1000);
    int i = 0;
    for (const XML_ATTRIBUTE* a = l.first; a; a = a->next, i++)
        ASSERT_EQ(std::string(a->name().c_str()), "a" + std::to_string(1000 + i));
    EXPECT_STREQ(l.value("a1500")->c_str(), "500");
    XML_DOCUMENT dup;
    EXPECT_EQ(dup.parse((text + " a1000=x/>").c_str(), nullptr, nullptr), 0);
    EXPECT_STREQ(last_error(), "XML Parse Error : Duplicate ATTRIBUTE");
    EXPECT_EQ(dup.first->attributes.count, 1000);
}

TEST(XmlAttributes, TagsOfOneKindWithOtherOrdersSortEachTime) {
    XML_DOCUMENT doc;
    ASSERT_EQ(
        doc.parse("<T b=1 a=2 c=3/><T c=1 b=2 a=3/><T a=1 c=2/><T c=1 a=2 b=3/><T b=1 a=2 c=3/>", nullptr, nullptr), 1);
    std::vector<std::string> got;
    for (const XML_TAG* t = doc.first; t; t = t->next)
        got.push_back(names_of(t->attributes));
    EXPECT_EQ(got, (std::vector<std::string>{"a;b;c;", "a;b;c;", "a;c;", "a;b;c;", "a;b;c;"}));
}

TEST(XmlAttributes, MovedBetweenDocumentsEachIsFreedFromItsOwnPool) {
    auto* from = new XML_DOCUMENT;
    XML_DOCUMENT to;
    ASSERT_EQ(from->parse("<A x=1 y=2/>", nullptr, nullptr), 1);
    ASSERT_EQ(to.parse("<B/>", nullptr, nullptr), 1);
    XML_ATTRIBUTE* x = from->first->attributes.find("x");
    EXPECT_EQ(to.first->attributes.insert(x), 1);
    EXPECT_EQ(from->first->attributes.count, 1);
    EXPECT_STREQ(to.first->attributes.value("x")->c_str(), "1");
    from->delete_all();  // must leave x alone
    EXPECT_EQ(from->records(), 1);
    delete from;  // x keeps its pool alive
    EXPECT_STREQ(to.first->attributes.value("x")->c_str(), "1");
    to.delete_all();  // frees x, and with it the other pool (the leak check sees it)
    EXPECT_EQ(to.records(), 0);
}

TEST(XmlAttributes, AttributesConsumedDuringTheParseAreFreed) {
    // Every attribute is taken during the parse (its block goes back to the
    // pool for the next ones): what is left is the tags.
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += "<W x=" + std::to_string(i) + " y=\"" + std::string(i % 50, 'v') + "\"/>";
    XML_DOCUMENT doc;
    auto take_all = [](XML_TAG* t, void*, int) {
        int32_t v;
        t->attributes.take_int("x", &v, 0, 100000, 0);
        dstring s;
        t->attributes.take_string("y", &s);
    };
    ASSERT_EQ(doc.parse(text.c_str(), take_all, nullptr), 1);
    EXPECT_EQ(doc.count, 2000);
    EXPECT_EQ(doc.records(), 2000);
}

}  // namespace
