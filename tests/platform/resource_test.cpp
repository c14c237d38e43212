// The resource manager with fake sources: sharing, reference counts,
// listeners, removal and reload, modes, locations through handlers, and the
// built-in source's density rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/resource/resource.h"
#include "platform/resource/source_mem.h"

namespace {

// Serves what the test put into it; counts the calls it receives.
class FakeSource : public ResourceSource {
public:
    // The pointers are borrowed from the test, which keeps the objects alive; Unload never frees
    // them.
    std::map<std::string, void*> items;  // "<type>:<name>[:<size>:<style>]"
    int loads = 0, unloads = 0, refreshes = 0;
    // Holds the last function passed to Watch; null means that watching is off.
    ResourceWatchFn watch_fn = nullptr;
    ResourceManager* watch_mgr = nullptr;
    // Counter kept outside the object so that it can be read after deletion. Null for sources that
    // a test holds on its stack.
    int* destroyed = nullptr;

    explicit FakeSource(const char* name = "fake") : ResourceSource(name) {}
    ~FakeSource() override {
        if (destroyed)
            ++*destroyed;
    }
    // Size and style are added for fonts alone, so k is not read for other types. Scale is left
    // out, which makes this source answer alike at any density. Size 10, style 0 of "fam" ends in
    // ":fam:10:0".
    static std::string key(int type, const char* name, const ResourceKey* k) {
        std::string s = std::to_string(type) + ":" + name;
        if (type == RESOURCE_FONT)
            s += ":" + std::to_string(k->size) + ":" + std::to_string(k->style);
        return s;
    }
    // Builds the key with the same function as Load, so the two cannot drift apart. Putting the
    // same key again replaces the pointer.
    void put(int type, const char* name, void* data, int size = 0, int style = 0) {
        ResourceKey k;
        k.size = size;
        k.style = style;
        items[key(type, name, &k)] = data;
    }
    // Misses are counted too. On a miss the record is left untouched and false is returned, so
    // another source can still serve it.
    bool Load(ResourceRecord* r, const char* name, int type, const ResourceKey* k) override {
        ++loads;
        auto it = items.find(key(type, name, k));
        if (it == items.end())
            return false;
        r->type = type;
        r->data = it->second;
        r->source = this;
        return true;
    }
    // Leaves r->source alone, so a test that finds it null after a loss is seeing the manager's
    // work.
    void Unload(ResourceRecord* r) override {
        ++unloads;
        r->data = nullptr;
    }
    void Refresh() override { ++refreshes; }
    void Watch(ResourceWatchFn fn, ResourceManager* m) override {
        watch_fn = fn;
        watch_mgr = m;
    }
};

// One listener call. The data pointer is copied at the time of the call because the record may be
// served by something else by the time the test looks.
struct Event {
    int event;
    ResourceRecord* record;
    uintptr_t user;
    void* data;
};
std::vector<Event> g_events;
void record_event(int e, ResourceRecord* r, uintptr_t user) { g_events.push_back({e, r, user, r->data}); }
// Removes itself while the manager is still calling listeners, so the manager has to cope with its
// list changing under it. Removal needs the same function and user value that were registered.
void remove_self(int e, ResourceRecord* r, uintptr_t user) {
    record_event(e, r, user);
    resource_remove_listener(r, remove_self, user);
}

// Zeroed apart from format and size, so there is no pixel data and no texture. Tests tell these
// apart by address.
PIXMAP make_pixmap(int w) {
    PIXMAP p{};
    p.format = PIXMAP_8888;
    p.width = uint16_t(w);
    p.height = 1;
    return p;
}

int g_texture_frees = 0;
// Counts and frees nothing, because the tests point texture at the font or pixmap itself.
void count_texture_free(void*) { ++g_texture_frees; }

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_texture_frees = 0;
        resource_manager_get_mode(0, &saved_scale_);
        resource_manager_get_mode(1, &saved_follow_);
    }
    void TearDown() override {
        resource_manager_set_mode(0, saved_scale_);
        resource_manager_set_mode(1, saved_follow_);
        // Mode 2 cannot be read back through resource_manager_get_mode, so watching is switched
        // off outright instead of being restored.
        resource_manager_set_mode(2, 0);
    }
    int saved_scale_ = 0, saved_follow_ = 1;
};

TEST_F(ResourceManagerTest, LookupsShareRecordsAndReleaseUnloadsOnce) {
    FakeSource src;
    PIXMAP a = make_pixmap(3);
    FONTDATA font_a{}, font_b{};
    src.put(RESOURCE_BITMAP, "t/share", &a);
    src.put(RESOURCE_FONT, "fam", &font_a, 10, 0);
    src.put(RESOURCE_FONT, "fam", &font_b, 12, 0);
    // The manager is given the address of a stack object, so the source has to be removed before
    // the test returns.
    resource_add_source(&src);
    // Later counts are relative to this one, since other tests in the process may have left
    // records behind.
    int bitmaps = resource_record_count(RESOURCE_BITMAP);

    ResourceRecord* r1 = resource_get_bitmap("t/share");
    ResourceRecord* r2 = resource_get_bitmap("t/share");
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(r1->refs, 2);
    EXPECT_EQ(r1->bitmap(), &a);
    EXPECT_EQ(r1->source, &src);
    EXPECT_EQ(resource_record_count(RESOURCE_BITMAP), bitmaps + 1);

    ResourceRecord* f10 = resource_get_font("fam", 10, 0);
    ResourceRecord* f12 = resource_get_font("fam", 12, 0);
    ResourceRecord* f10b = resource_get_font("fam", 10, 1);  // no such style: unserved
    EXPECT_NE(f10, f12);
    EXPECT_EQ(f10->data, &font_a);
    EXPECT_EQ(f12->data, &font_b);
    EXPECT_EQ(f10b->data, nullptr);
    // An unserved lookup still makes a counted record, which has to be released like any other.
    EXPECT_EQ(f10b->refs, 1);

    // A texture attached by a back end is given back when the record goes.
    a.texture = &a;
    a.texture_free = count_texture_free;
    // Registered to show that an ordinary release tells listeners nothing.
    resource_add_listener(r1, record_event, 1);
    // Takes refs from 2 to 1, so nothing is unloaded yet; the next release reaches 0, unloads once
    // and gives the texture back.
    resource_release(r1);
    EXPECT_EQ(src.unloads, 0);
    resource_release(r2);
    EXPECT_EQ(src.unloads, 1);
    EXPECT_EQ(g_texture_frees, 1);
    EXPECT_EQ(a.texture, nullptr);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(resource_record_count(RESOURCE_BITMAP), bitmaps);

    resource_release(f10);
    resource_release(f12);
    resource_release(f10b);
    // Null is accepted and ignored.
    resource_release(nullptr);
    resource_remove_source(&src);
}

TEST_F(ResourceManagerTest, FontTextureMarkedAsKeptIsNotFreed) {
    FakeSource src;
    FONTDATA kept{}, owned{};
    // The mark sits in the scale field. As an int16_t it is negative, -21555, so comparing the
    // field with a plain 0xABCD would never match.
    kept.scale = int16_t(0xABCD);
    for (FONTDATA* f : {&kept, &owned}) {
        f->texture = f;
        f->texture_free = count_texture_free;
    }
    src.put(RESOURCE_FONT, "markfam", &kept, 9, 0);
    src.put(RESOURCE_FONT, "markfam", &owned, 10, 0);
    resource_add_source(&src);
    g_texture_frees = 0;
    // Getting and releasing at once takes the count from 1 to 0, which runs the whole unload path.
    resource_release(resource_get_font("markfam", 9, 0));
    EXPECT_EQ(g_texture_frees, 0);
    EXPECT_EQ(kept.texture, &kept);
    resource_release(resource_get_font("markfam", 10, 0));
    EXPECT_EQ(g_texture_frees, 1);
    EXPECT_EQ(owned.texture, nullptr);
    resource_remove_source(&src);
}

TEST_F(ResourceManagerTest, RemovingSourcesReservesOrLosesRecords) {
    FakeSource older("older"), newer("newer");
    PIXMAP from_old = make_pixmap(1), from_new = make_pixmap(2);
    older.put(RESOURCE_BITMAP, "t/moving", &from_old);
    newer.put(RESOURCE_BITMAP, "t/moving", &from_new);
    resource_add_source(&older);
    resource_add_source(&newer);

    ResourceRecord* r = resource_get_bitmap("t/moving");
    ASSERT_EQ(r->data, &from_new);  // the newest source is asked first
    resource_add_listener(r, record_event, 7);
    resource_add_listener(r, record_event, 7);  // the same pair once
    resource_add_listener(r, remove_self, 8);
    resource_add_listener(r, nullptr, 9);
    // Four calls leave two listeners: the repeated pair and the null function are not stored.
    ASSERT_EQ(r->listeners.count, 2);

    // The record is served again by the older source within this call. Listeners get a single
    // LOADED, with no LOST before it, and already see the new data.
    resource_remove_source(&newer);
    EXPECT_EQ(newer.unloads, 1);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].event, RESOURCE_LOADED);
    EXPECT_EQ(g_events[0].user, 7u);
    EXPECT_EQ(g_events[0].data, &from_old);
    EXPECT_EQ(g_events[1].user, 8u);
    EXPECT_EQ(r->listeners.count, 1);  // the second removed itself

    g_events.clear();
    // No source is left for the name, so the record is emptied and reported lost. It stays
    // allocated because the test still holds a reference.
    resource_remove_source(&older);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, RESOURCE_LOST);
    EXPECT_EQ(r->data, nullptr);
    EXPECT_EQ(r->source, nullptr);

    // Unserved: a reload of served records only tells nobody; bit 0 serves it again.
    g_events.clear();
    resource_add_source(&older);
    // Bit 1 of the argument picks records that are served and bit 0 those that are not. This
    // record is unserved, so 2 passes it by and 1 loads it.
    resource_reload(2);
    EXPECT_TRUE(g_events.empty());
    resource_reload(1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, RESOURCE_LOADED);
    EXPECT_EQ(r->data, &from_old);

    // reload(2) reloads a served record: unloaded, then loaded again.
    g_events.clear();
    int unloads = older.unloads;
    resource_reload(2);
    EXPECT_EQ(older.unloads, unloads + 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].event, RESOURCE_LOADED);

    resource_remove_listener(r, record_event, 7);
    EXPECT_EQ(r->listeners.count, 0);
    resource_release(r);
    resource_remove_source(&older);
}

TEST_F(ResourceManagerTest, NamesUpToTheLimitAreFoundAgainAndLongerOnesRefused) {
    // 127 and 128 lie on either side of a length where a truncated name would start to match
    // wrongly; 255 is the longest name accepted. The "t/" prefix takes two characters, hence len -
    // 2.
    for (size_t len : {127u, 128u, 200u, 255u}) {
        std::string name = "t/" + std::string(len - 2, 'n');
        // No source serves these names, so sharing has to come from matching the record's name,
        // not its data.
        ResourceRecord* a = resource_get_data(name.c_str());
        ResourceRecord* b = resource_get_data(name.c_str());
        ASSERT_TRUE(a) << len;
        EXPECT_EQ(a, b) << len;
        EXPECT_EQ(size_t(a->name.length), len);
        // A name sharing the first 127 bytes is another record.
        std::string other = name;
        other.back() = 'x';
        ResourceRecord* c = resource_get_data(other.c_str());
        EXPECT_NE(a, c) << len;
        resource_release(a);
        resource_release(b);
        resource_release(c);
    }
    // One character past the limit gives no record at all, unlike an unserved name, which gives a
    // record with null data.
    EXPECT_EQ(resource_get_data(std::string(256, 'n').c_str()), nullptr);
}

TEST_F(ResourceManagerTest, ModesAndTheDefaultFamily) {
    int v = -1;
    // Mode 2 can be set but not queried, and a null output pointer is refused.
    EXPECT_FALSE(resource_manager_get_mode(2, &v));
    EXPECT_FALSE(resource_manager_get_mode(0, nullptr));

    FakeSource src;
    FONTDATA font{};
    src.put(RESOURCE_FONT, "deffam", &font, 11, 1);
    resource_add_source(&src);
    // Copied into a std::string so that the calls below cannot change the saved name.
    std::string saved = resource_default_font();
    resource_set_default_font("deffam");
    // A null family stands for the default one, and the record carries the resolved name,
    // "deffam".
    ResourceRecord* f = resource_get_font(nullptr, 11, 1);
    EXPECT_STREQ(f->name.c_str(), "deffam");
    EXPECT_EQ(f->data, &font);
    // 100 characters are cut to 63, not refused.
    resource_set_default_font(std::string(100, 'q').c_str());
    EXPECT_EQ(std::string(resource_default_font()).size(), 63u);
    resource_set_default_font(saved.c_str());

    // Following the scale writes it into every lookup key and every record.
    resource_manager_set_mode(0, 0);
    ResourceRecord* b = resource_get_bitmap("t/mode");
    EXPECT_EQ(b->key.scale, 0);
    resource_manager_set_mode(0, 1);
    // The record already held is updated in place; no new lookup is needed.
    EXPECT_EQ(b->key.scale, 1);
    EXPECT_EQ(f->key.scale, 1);
    ASSERT_TRUE(resource_manager_get_mode(0, &v));
    EXPECT_EQ(v, 1);

    // With following off, a caller's key keeps its own scale, so the lookup below records 3.
    resource_manager_set_mode(1, 0);
    ASSERT_TRUE(resource_manager_get_mode(1, &v));
    EXPECT_EQ(v, 0);
    ResourceKey k;
    k.scale = 3;
    ResourceRecord* d = resource_find_or_load("t/own-scale", RESOURCE_BITMAP, &k);
    EXPECT_EQ(d->key.scale, 3);
    resource_manager_set_mode(1, 1);
    // The key is passed by address and written to: with following on again, its 3 becomes the
    // manager's 1.
    ResourceRecord* e = resource_find_or_load("t/own-scale", RESOURCE_BITMAP, &k);
    EXPECT_EQ(d, e);        // the scale is no part of the match
    EXPECT_EQ(k.scale, 1);  // and the caller's key now holds the manager's

    // d and e are the same record, held by two lookups, so it is released twice.
    for (ResourceRecord* r : {f, b, d, e})
        resource_release(r);
    resource_remove_source(&src);
}

// A handler for "fake:<name>" locations with two sub-locations each.
class FakeHandler : public SourceHandler {
public:
    std::string prefix;
    int subs;
    // Counts deletions of the sources that Open made; each gets a pointer to this field.
    int destroyed = 0;
    // Handlers cannot be taken out of the manager: outside the test that
    // made them they answer nothing, so later tests see only their own.
    bool active = false;
    FakeHandler(std::string p, int n) : prefix(std::move(p)), subs(n) {}
    // The rfind from position 0 is a starts-with test. The new source takes the full location as
    // its name, which is how the manager finds it again, and it belongs to the caller.
    ResourceSource* Open(const char* location) override {
        if (!active || std::string(location).rfind(prefix, 0) != 0)
            return nullptr;
        FakeSource* s = new FakeSource(location);
        s->destroyed = &destroyed;
        return s;
    }
    // The parent must equal the prefix exactly; a longer location such as "fb:skin" is not
    // accepted here, though Open takes it.
    bool Exists(const string& parent, const string& name) override {
        return active && std::string(parent.c_str()) == prefix && std::string(name.c_str()) == "here";
    }
    // The parent is ignored, so an active handler adds its count to any location asked about.
    int CountSubLocations(const string&) override { return active ? subs : 0; }
    // The index is local to this handler, from 0 to subs - 1, so the manager has to subtract the
    // counts of earlier handlers first.
    bool SubLocationName(const string&, int index, string& out) override {
        if (!active || index < 0 || index >= subs)
            return false;
        out.format("%s%d", prefix.c_str(), index);
        return true;
    }
};

TEST_F(ResourceManagerTest, LocationsGoThroughTheHandlersInOrder) {
    // Handlers stay registered for the life of the manager.
    static FakeHandler* first = new FakeHandler("fa:", 2);
    static FakeHandler* second = new FakeHandler("fb:", 3);
    static bool added = false;
    // If the test runs again in the same process, a second registration would double the counts
    // checked below.
    if (!added) {
        resource_add_handler(first);
        resource_add_handler(second);
        added = true;
    }
    // The destructor also runs when an ASSERT returns early, so the handlers fall silent however
    // the test ends.
    struct Active {
        Active() { first->active = second->active = true, first->destroyed = second->destroyed = 0; }
        ~Active() { first->active = second->active = false; }
    } active;
    cstring<64> loc("fb:skin");
    EXPECT_TRUE(resource_add_location(loc));
    EXPECT_FALSE(resource_add_location(loc));  // a source of that name exists
    EXPECT_FALSE(resource_add_location("nobody:skin"));
    ResourceSource* s = resource_find_location(loc);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->name.c_str(), "fb:skin");

    // The two fake handlers give 2 + 3 = 5 sub-locations; whatever remains comes from handlers
    // registered before them.
    int base = resource_location_count(loc) - 5;  // other handlers may answer too
    EXPECT_GE(base, 0);
    cstring<64> name;
    // Relative index 2 is past the two of "fa:", so it becomes index 0 of "fb:"; 4 becomes 2, the
    // last one, and 5 is beyond them all.
    struct Case {
        int index;
        bool ok;
        const char* name;
    } cases[] = {{0, true, "fa:0"}, {1, true, "fa:1"}, {2, true, "fb:0"}, {4, true, "fb:2"}, {5, false, ""}};
    for (const Case& c : cases) {
        name.clear();
        // Earlier handlers (the folder handler) come first in the running total.
        EXPECT_EQ(resource_location_name(loc, c.index + base, name), c.ok) << c.index;
        if (c.ok) {
            EXPECT_STREQ(name.c_str(), c.name);
        }
    }
    // "fa:" turns this parent down, so a yes depends on the manager going on to the next handler.
    EXPECT_TRUE(resource_location_exists(mstring("fb:"), mstring("here")));
    EXPECT_FALSE(resource_location_exists(mstring("fb:"), mstring("there")));

    // Watching: on for every source, and for a source added while it is on.
    FakeSource* fs = static_cast<FakeSource*>(s);
    resource_manager_set_mode(2, 1);
    EXPECT_EQ(fs->watch_fn, resource_changed);
    EXPECT_EQ(fs->watch_mgr, resource_manager());
    FakeSource late("late");
    resource_add_source(&late);
    EXPECT_EQ(late.watch_fn, resource_changed);
    resource_set_watching(0);  // stops the watches, keeps the flag
    EXPECT_EQ(late.watch_fn, nullptr);
    int mode = 0;
    resource_manager_get_mode(2, &mode);
    // After resource_set_watching(0) the flag is still 1, so setting 1 again starts nothing; the
    // mode has to pass through 0 first.
    resource_manager_set_mode(2, 1);  // unchanged flag: nothing is called
    EXPECT_EQ(late.watch_fn, nullptr);
    resource_manager_set_mode(2, 0);
    resource_remove_source(&late);

    // A change report refreshes the source and reloads.
    int refreshes = fs->refreshes;
    // A report without a manager is ignored.
    resource_changed(fs, nullptr);
    EXPECT_EQ(fs->refreshes, refreshes);
    resource_changed(fs, resource_manager());
    EXPECT_EQ(fs->refreshes, refreshes + 1);
    resource_refresh_source(loc);
    resource_refresh_sources();
    // One refresh came from the change report, one from the call by name and one from the call for
    // all sources.
    EXPECT_EQ(fs->refreshes, refreshes + 3);

    // Removing a location deletes the source that the handler opened, so s and fs must not be used
    // after this.
    resource_remove_location(loc);
    EXPECT_EQ(second->destroyed, 1);
    EXPECT_EQ(resource_find_location(loc), nullptr);
    resource_remove_location(loc);  // nothing left: nothing happens
    EXPECT_EQ(second->destroyed, 1);
}

// ---------------------------------------------------------------------------
// The built-in source on its own.

TEST(ResourceSourceMemTest, DensityRuleForBitmaps) {
    ResourceSourceMem mem;
    PIXMAP plain = make_pixmap(1), twin = make_pixmap(2), only = make_pixmap(3), late = make_pixmap(4);
    mem.AddBitmap("api/both", &plain);
    mem.AddBitmap("api/both@2x", &twin);
    mem.AddBitmap("api/plain", &only);
    mem.AddBitmap("api/plain", &late);  // the first registration stays

    // Scale 2 picks the "@2x" twin just as 1 does, and its scale field is then 1, not 2. A plain
    // bitmap served for want of a twin keeps 0.
    struct Case {
        const char* name;
        int scale;
        PIXMAP* served;
        int scale_field;
    } cases[] = {
        {"api/both", 0, &plain, 0}, {"api/both", 1, &twin, 1},  {"api/both", 2, &twin, 1},
        {"api/plain", 1, &only, 0}, {"api/plain", 0, &only, 0}, {"api/none", 1, nullptr, 0},
    };
    for (const Case& c : cases) {
        ResourceRecord r;
        ResourceKey k;
        k.scale = c.scale;
        EXPECT_EQ(mem.Load(&r, c.name, RESOURCE_BITMAP, &k), c.served != nullptr) << c.name << " " << c.scale;
        EXPECT_EQ(r.data, c.served);
        if (c.served) {
            EXPECT_EQ(c.served->scale, c.scale_field) << c.name << " " << c.scale;
            EXPECT_EQ(r.source, &mem);
            EXPECT_EQ(r.builtin, 1);
            mem.Unload(&r);
            EXPECT_EQ(r.data, nullptr);
        }
    }
    ResourceRecord r;
    ResourceKey k;
    EXPECT_FALSE(mem.Load(&r, "api/both", RESOURCE_DATA, &k));  // no files here
    // A null key is refused even for a name that exists, since the density rule needs the scale.
    EXPECT_FALSE(mem.Load(&r, "api/both", RESOURCE_BITMAP, nullptr));
}

TEST(ResourceSourceMemTest, DensityRuleForFonts) {
    ResourceSourceMem mem;
    FONTDATA f12{}, f12b{}, f12b2x{}, f13{}, dup{};
    mem.AddFont("tahoma", 12, 0, &f12);
    mem.AddFont("tahoma", 12, 1, &f12b);
    mem.AddFont("tahoma@2x", 12, 1, &f12b2x);
    mem.AddFont("tahoma", 13, 1, &f13);
    mem.AddFont("tahoma", 12, 1, &dup);  // already registered
    mem.AddFont("tahoma", 14, 4, &dup);  // no such style slot
    // "tahoma@2x" has style 1 alone, so style 0 at scale 1 goes back to the plain font instead of
    // taking the wrong style. &dup is not expected in any row, which shows that both late
    // registrations were dropped.
    struct Case {
        int size, style, scale;
        FONTDATA* served;
    } cases[] = {
        {12, 1, 1, &f12b2x}, {12, 1, 0, &f12b},  {12, 0, 1, &f12},  // no regular in @2x
        {13, 1, 1, &f13},    {7, 0, 1, nullptr}, {14, 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        ResourceRecord r;
        ResourceKey k;
        k.size = c.size;
        k.style = c.style;
        k.scale = c.scale;
        EXPECT_EQ(mem.Load(&r, "tahoma", RESOURCE_FONT, &k), c.served != nullptr) << c.size << "/" << c.style;
        EXPECT_EQ(r.data, c.served) << c.size << "/" << c.style << "@" << c.scale;
    }
}

TEST_F(ResourceManagerTest, BuiltInBitmapAtDoubleDensityKeepsThePlainName) {
    // Static because the built-in source keeps the pointers after the test ends.
    static PIXMAP plain = make_pixmap(1), twin = make_pixmap(2);
    resource_add_memory_bitmap("t/scaled", &plain);
    resource_add_memory_bitmap("t/scaled@2x", &twin);
    resource_manager_set_mode(0, 1);
    ResourceRecord* r = resource_get_bitmap("t/scaled");
    // The record keeps the name that was asked for, so a later lookup of "t/scaled" finds it
    // whichever density was served.
    EXPECT_STREQ(r->name.c_str(), "t/scaled");
    EXPECT_EQ(r->data, &twin);
    EXPECT_EQ(r->source, resource_builtin_source());
    EXPECT_EQ(r->builtin, 1);
    resource_release(r);
}

}  // namespace
