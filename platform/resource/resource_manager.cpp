/*
 * Keeps one shared record per type and name (for fonts also size and style) and ties it to
 * whichever source can serve it. A lookup goes through the name index; on a miss a record is made,
 * resolve asks the sources from newest to oldest, and the record is filed in both its type's list
 * and the index. The last release gives back texture, source data, listeners, index entry and list
 * link, in that order. Removing a source or reloading repeats the drop and resolve steps on
 * existing records, so holders keep their record pointer while its data pointer may change.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/error.h"
#include "platform/resource/resource.h"
#include "platform/resource/source_mem.h"

// ---------------------------------------------------------------------------
// The one manager. It is made on first use (before any program code needs
// it) and destroyed at exit; calls that arrive after its destruction (from
// other objects' destructors) do nothing.

class ResourceManager {
public:
    ResourceSourceMem* builtin = nullptr;
    SourceHandlerList handlers;
    // Newest source last in the list; lookups walk from the end, so the
    // built-in source, added first, is always asked last.
    ResourceSourceList sources;
    // Records per type, newest last (walked from the end).
    ResourceRecordList records[RESOURCE_TYPE_COUNT];
    // The same records by name: a lookup no longer walks every record (the
    // editor's tree asks for its icons by name thousands of times an edit).
    // A name has one record, or for fonts one per size and style.
    std::unordered_multimap<std::string_view, ResourceRecord*> by_name[RESOURCE_TYPE_COUNT];
    int scale = 0;
    uint8_t follow_scale = 1;
    uint8_t watching = 0;
    cstring<64> default_family;

    ResourceManager();
    ~ResourceManager();
};

namespace {

// A plain bool has no destructor, so it can still be read after the static manager is destroyed at
// exit.
bool g_manager_gone = false;

ResourceManager* mgr() {
    if (g_manager_gone)
        return nullptr;
    static ResourceManager manager;
    return g_manager_gone ? nullptr : &manager;
}

bool valid_type(int type) { return type >= 0 && type < RESOURCE_TYPE_COUNT; }

void notify(ResourceRecord* r, int event) {
    ResourceListener* l = r->listeners.first;
    while (l) {
        // Read the next one first: a callback may remove its own listener.
        ResourceListener* next = l->next;
        // The record must outlive this loop: the callback gets the record itself, and the walk
        // goes on along its listener list afterwards.
        if (l->callback)
            l->callback(event, r, l->user);
        l = next;
    }
}

// Gives back the back-end object attached to the record's data; the data
// itself is the source's business.
void unload_data(ResourceRecord* r) {
    if (!r->data)
        return;
    if (r->type == RESOURCE_BITMAP) {
        PIXMAP* p = static_cast<PIXMAP*>(r->data);
        if (p->texture)
            p->release_texture();
    } else if (r->type == RESOURCE_FONT) {
        FONTDATA* f = static_cast<FONTDATA*>(r->data);
        // The cast compares the low 16 bits alone, so a sign-extended scale still matches. A font
        // with that value keeps its texture fields untouched here.
        if ((uint16_t)f->scale != 0xABCD && f->texture) {
            if (f->texture_free)
                f->texture_free(f->texture);
            f->texture = nullptr;
            f->texture_free = nullptr;
        }
    }
}

void drop_source(ResourceRecord* r) {
    // The texture goes first, because it is reached through the data that Unload may free in the
    // next step.
    unload_data(r);
    if (r->source)
        r->source->Unload(r);
    r->data = nullptr;
    r->source = nullptr;
    r->builtin = 0;
}

// Asks every source, newest first; true when one serves the record.
bool resolve(ResourceManager* m, ResourceRecord* r) {
    for (ResourceSource* s = m->sources.last; s; s = s->prev) {
        // Cleared before each try, so a mark left by a source that then failed cannot stick to the
        // record.
        r->builtin = 0;
        if (s->Load(r, r->name.c_str(), r->type, &r->key)) {
            r->source = s;
            return true;
        }
    }
    r->data = nullptr;
    r->source = nullptr;
    r->builtin = 0;
    return false;
}

// Resolves a record that just lost its source (or never had one) and tells
// its listeners: loaded, or lost when it had been served before.
void reresolve(ResourceManager* m, ResourceRecord* r, bool was_served) {
    // A record that was unserved before and stays unserved causes no event, so repeated reloads do
    // not send its listeners the same loss again.
    if (resolve(m, r))
        notify(r, RESOURCE_LOADED);
    else if (was_served)
        notify(r, RESOURCE_LOST);
}

ResourceRecord* find_existing(ResourceManager* m, const char* name, int type, const ResourceKey& key) {
    // Fonts of one family share a name, so the range can hold several records: size 12 in styles 0
    // and 1 gives two entries. Scale is not compared, so one record stands for all densities of a
    // name.
    auto [first, last] = m->by_name[type].equal_range(std::string_view(name));
    for (auto i = first; i != last; ++i) {
        ResourceRecord* r = i->second;
        if (type == RESOURCE_FONT && (r->key.size != key.size || r->key.style != key.style))
            continue;
        return r;
    }
    return nullptr;
}

void forget_name(ResourceManager* m, ResourceRecord* r) {
    auto& index = m->by_name[r->type];
    // The range may hold other sizes of the same font, so the entry is picked by record pointer
    // and not by name alone.
    auto [first, last] = index.equal_range(std::string_view(r->name.c_str(), size_t(r->name.length)));
    for (auto i = first; i != last; ++i)
        if (i->second == r) {
            index.erase(i);
            return;
        }
}

void watch_source(ResourceManager* m, ResourceSource* s, bool on) {
    // The source is handed the manager along with the callback, since resource_changed needs both.
    // A null callback is the request to stop.
    if (on)
        s->Watch(resource_changed, m);
    else
        s->Watch(nullptr, nullptr);
}

}  // namespace

ResourceManager::ResourceManager() {
    // If this allocation fails the manager still works, just without built-in data; the functions
    // that use the pointer test it first.
    builtin = new (std::nothrow) ResourceSourceMem("");
    if (builtin)
        sources.append(builtin);
}

ResourceManager::~ResourceManager() {
    // Set before anything is torn down, so that code run by the destructors below gets null from
    // mgr() instead of a half-destroyed manager.
    g_manager_gone = true;
    // Records still held by somebody are only forgotten: their holders may be
    // destroyed later and must not reach a freed manager.
    for (auto& l : records)
        list_unlink_all(l);
    // The keys are views into the names of records that may be freed later by their holders, so
    // none may be kept.
    for (auto& index : by_name)
        index.clear();
    sources.delete_all();
    handlers.delete_all();
    // The built-in source was a member of the list and was deleted with it; this pointer never
    // owned it.
    builtin = nullptr;
}

// ---------------------------------------------------------------------------
// Base classes

ResourceSourceList::~ResourceSourceList() { delete_all(); }
SourceHandlerList::~SourceHandlerList() { delete_all(); }

ResourceSource::ResourceSource(const char* location) { name.assign_cstr(location ? location : ""); }
ResourceSource::~ResourceSource() = default;
// These empty defaults let a source implement loading and unloading alone and ignore additions,
// refreshes and watching.
void ResourceSource::AddBitmap(const char*, PIXMAP*) {}
void ResourceSource::AddFont(const char*, int, int, FONTDATA*) {}
void ResourceSource::Refresh() {}
void ResourceSource::Watch(ResourceWatchFn, ResourceManager*) {}

SourceHandler::~SourceHandler() = default;
bool SourceHandler::Exists(const string&, const string&) { return false; }
int SourceHandler::CountSubLocations(const string&) { return 0; }
bool SourceHandler::SubLocationName(const string&, int, string&) { return false; }

// ---------------------------------------------------------------------------
// Lookups

ResourceRecord* resource_find_or_load(const char* name, int type, ResourceKey* key) {
    ResourceManager* m = mgr();
    if (!m || !valid_type(type))
        return nullptr;
    if (!name)
        name = "";
    // Checked before the name is stored, so the text in the record and its index key are the full
    // name that was asked for.
    if (std::strlen(name) > (size_t)RESOURCE_NAME_MAX) {
        set_last_error("Resource name too long: %.40s...", name);
        return nullptr;
    }
    ResourceKey zero;
    if (!key)
        key = &zero;
    // This writes into the caller's key. The scale steers which file a source picks but does not
    // tell records apart.
    if (m->follow_scale)
        key->scale = m->scale;

    // An existing record is returned as it is, even when unserved: a lookup does not ask the
    // sources again. A name that failed once stays without data until a reload or a source removal
    // resolves it.
    if (ResourceRecord* r = find_existing(m, name, type, *key)) {
        r->refs++;
        return r;
    }
    ResourceRecord* r = new (std::nothrow) ResourceRecord;
    if (!r) {
        set_last_error("Out of memory for resource %s", name);
        return nullptr;
    }
    r->name.assign_cstr(name);
    r->type = type;
    r->key = *key;
    if (resolve(m, r))
        notify(r, RESOURCE_LOADED);  // nobody listens yet
    m->records[type].append(r);
    // The key is a view of the record's own name, not a copy. The name must not change while the
    // record is indexed, and the entry must go before the record is freed.
    m->by_name[type].emplace(std::string_view(r->name.c_str(), size_t(r->name.length)), r);
    r->refs = 1;
    return r;
}

ResourceRecord* resource_find_record(const char* name, int type, const ResourceKey* key) {
    ResourceManager* m = mgr();
    if (!m || !valid_type(type) || !name)
        return nullptr;
    ResourceKey zero;
    return find_existing(m, name, type, key ? *key : zero);
}

namespace {
std::vector<std::string> g_missing_bitmaps;
}  // namespace

ResourceRecord* resource_get_bitmap(const char* name) {
    ResourceRecord* r = resource_find_or_load(name, RESOURCE_BITMAP, nullptr);
    // A name counts as missing when no record came back or the record has no bitmap. The linear
    // search keeps names unique and is bounded by the limit of 256. A name stays listed even if a
    // later source serves it.
    if ((!r || !r->bitmap()) && name && g_missing_bitmaps.size() < 256 &&
        std::find(g_missing_bitmaps.begin(), g_missing_bitmaps.end(), name) == g_missing_bitmaps.end())
        g_missing_bitmaps.emplace_back(name);
    return r;
}

void resource_missing_bitmaps(string& out) {
    for (const std::string& name : g_missing_bitmaps) {
        // Names are added to whatever out already holds: with "a" in it and "b" missing, the
        // result is "a,b".
        if (out.length)
            out.append_char(',');
        out.append_cstr(name.c_str());
    }
}

ResourceRecord* resource_get_font(const char* family, int size, int style) {
    ResourceManager* m = mgr();
    if (!m)
        return nullptr;
    ResourceKey key;
    key.size = size;
    key.style = style;
    // The default family is read at call time, so changing it affects later lookups and leaves
    // fonts already handed out alone.
    return resource_find_or_load(family ? family : m->default_family.c_str(), RESOURCE_FONT, &key);
}

ResourceRecord* resource_get_data(const char* name) { return resource_find_or_load(name, RESOURCE_DATA, nullptr); }

ResourceRecord* resource_add_ref(ResourceRecord* record) {
    if (record)
        record->refs++;
    return record;
}

void resource_release(ResourceRecord* record) {
    if (!record)
        return;
    // Each reference must be given back once. From 2 the count drops to 1 and the record stays;
    // from 1 it drops to 0 and the record is torn down below.
    if (--record->refs > 0)
        return;
    if (!mgr())
        return;  // the manager is gone: its sources too
    drop_source(record);
    // Listeners are freed without an event: a release is not reported as a loss.
    record->listeners.delete_all();
    // Has to come before the delete, since the index key points into the record's name.
    forget_name(mgr(), record);
    record->unlink();
    delete record;
}

void resource_add_listener(ResourceRecord* record, ResourceListenerFn callback, uintptr_t user) {
    if (!record || !callback)
        return;
    // The pair is the identity: the same callback with another user value is a second listener.
    for (ResourceListener* l = record->listeners.first; l; l = l->next)
        if (l->callback == callback && l->user == user)
            return;
    ResourceListener* l = new (std::nothrow) ResourceListener;
    if (!l)
        return;
    l->callback = callback;
    l->user = user;
    record->listeners.append(l);
}

void resource_remove_listener(ResourceRecord* record, ResourceListenerFn callback, uintptr_t user) {
    if (!record)
        return;
    for (ResourceListener* l = record->listeners.first; l; l = l->next) {
        if (l->callback == callback && l->user == user) {
            delete l;  // unlinks
            return;
        }
    }
}

int resource_record_count(int type) {
    ResourceManager* m = mgr();
    return m && valid_type(type) ? m->records[type].count : 0;
}

// ---------------------------------------------------------------------------
// Built-in data

void resource_add_memory_bitmap(const char* name, PIXMAP* bitmap) {
    if (ResourceManager* m = mgr(); m && m->builtin)
        m->builtin->AddBitmap(name, bitmap);
}

void resource_add_memory_font(const char* family, int size, int style, FONTDATA* font) {
    if (ResourceManager* m = mgr(); m && m->builtin)
        m->builtin->AddFont(family, size, style, font);
}

void resource_set_default_font(const char* family) {
    if (ResourceManager* m = mgr())
        m->default_family.assign_cstr(family ? family : "");
}

const char* resource_default_font() {
    ResourceManager* m = mgr();
    return m ? m->default_family.c_str() : "";
}

ResourceSource* resource_builtin_source() {
    ResourceManager* m = mgr();
    return m ? m->builtin : nullptr;
}

ResourceManager* resource_manager() { return mgr(); }

// ---------------------------------------------------------------------------
// Sources and handlers

void resource_add_handler(SourceHandler* handler) {
    if (ResourceManager* m = mgr(); m && handler)
        m->handlers.append(handler);
}

bool resource_add_source(ResourceSource* source) {
    ResourceManager* m = mgr();
    if (!m || !source)
        return false;
    // Adding a source does not touch existing records. resource_reload(1) afterwards lets the
    // unserved ones try it; resource_reload(3) also lets it take over names that older sources
    // serve.
    m->sources.append(source);
    if (m->watching)
        watch_source(m, source, true);
    return true;
}

ResourceSource* resource_find_location(const string& name) {
    ResourceManager* m = mgr();
    if (!m)
        return nullptr;
    for (ResourceSource* s = m->sources.last; s; s = s->prev)
        if (s->name.compare(name) == 0)
            return s;
    return nullptr;
}

bool resource_add_location(const string& location) {
    ResourceManager* m = mgr();
    if (!m || resource_find_location(location))
        return false;
    // Handlers are asked in the order they were added, the reverse of how sources are asked, and
    // the first one that opens the location wins.
    for (SourceHandler* h = m->handlers.first; h; h = h->next) {
        if (ResourceSource* s = h->Open(location.c_str())) {
            m->sources.append(s);
            if (m->watching)
                watch_source(m, s, true);
            return true;
        }
    }
    return false;
}

bool resource_add_location(const char* location) {
    mstring s(location ? location : "");
    return resource_add_location(s);
}

void resource_remove_source(ResourceSource* source) {
    ResourceManager* m = mgr();
    if (!m || !source)
        return;
    // Compares pointers without reading through source, so one that is not in the list is left
    // alone.
    bool listed = false;
    for (ResourceSource* s = m->sources.first; s; s = s->next)
        listed |= s == source;
    if (!listed)
        return;
    // Must come before the records are resolved again, or the walk over the sources would find
    // this one and load from it once more.
    source->unlink();
    for (auto& list : m->records) {
        for (ResourceRecord* r = list.last; r; r = r->prev) {
            if (r->source != source)
                continue;
            unload_data(r);
            source->Unload(r);
            r->data = nullptr;
            r->source = nullptr;
            r->builtin = 0;
            // Passing true makes listeners hear of a loss when no other source takes over. If an
            // older source has the name, they get a loaded event and new data instead.
            reresolve(m, r, true);
        }
    }
    // With the pointer cleared, later built-in registrations do nothing instead of writing to a
    // source the manager no longer lists.
    if (source == m->builtin)
        m->builtin = nullptr;
}

void resource_remove_location(const string& name) {
    ResourceSource* s = resource_find_location(name);
    if (!s)
        return;
    // Once this returns no record points at the source any more, so it can be deleted.
    resource_remove_source(s);
    delete s;
}

void resource_remove_location(const char* name) {
    mstring s(name ? name : "");
    resource_remove_location(s);
}

bool resource_location_exists(const string& parent, const string& name) {
    ResourceManager* m = mgr();
    if (!m)
        return false;
    for (SourceHandler* h = m->handlers.first; h; h = h->next)
        if (h->Exists(parent, name))
            return true;
    return false;
}

int resource_location_count(const string& location) {
    ResourceManager* m = mgr();
    if (!m)
        return 0;
    int total = 0;
    for (SourceHandler* h = m->handlers.first; h; h = h->next)
        total += h->CountSubLocations(location);
    return total;
}

bool resource_location_name(const string& location, int index, string& out) {
    ResourceManager* m = mgr();
    if (!m || index < 0)
        return false;
    int total = 0;
    for (SourceHandler* h = m->handlers.first; h; h = h->next) {
        int n = h->CountSubLocations(location);
        // The index runs across all handlers in order. With 3 locations from the first and 2 from
        // the second, index 4 skips the first (4 is not below 3) and asks the second for its index
        // 1.
        if (index < total + n)
            return h->SubLocationName(location, index - total, out);
        total += n;
    }
    return false;
}

void resource_refresh_sources() {
    ResourceManager* m = mgr();
    if (!m)
        return;
    // Refreshes the sources and nothing more; records keep their present data until a reload.
    for (ResourceSource* s = m->sources.last; s; s = s->prev)
        s->Refresh();
}

void resource_refresh_source(const string& name) {
    if (ResourceSource* s = resource_find_location(name))
        s->Refresh();
}

// ---------------------------------------------------------------------------
// Reload and modes

void resource_reload(int flags) {
    ResourceManager* m = mgr();
    if (!m)
        return;
    for (auto& list : m->records) {
        for (ResourceRecord* r = list.last; r; r = r->prev) {
            // Noted before drop_source clears the source, because reresolve needs it to choose
            // between a loss event and silence.
            bool served = r->source != nullptr;
            if (served) {
                if (!(flags & 2))
                    continue;
                // Frees the old data before anything new is loaded, so holders must read the data
                // pointer again after a reload.
                drop_source(r);
            } else if (!(flags & 1)) {
                continue;
            }
            reresolve(m, r, served);
        }
    }
}

void resource_reload_all() { resource_reload(3); }

void resource_manager_set_mode(int mode, int value) {
    ResourceManager* m = mgr();
    if (!m)
        return;
    if (mode == 0) {
        if (value == m->scale)
            return;
        // Loads nothing by itself: bitmap and font keys get the new scale, and the images change
        // at the next reload. Data records are left out.
        m->scale = value;
        if (m->follow_scale)
            for (int t = RESOURCE_BITMAP; t <= RESOURCE_FONT; ++t)
                for (ResourceRecord* r = m->records[t].first; r; r = r->next)
                    r->key.scale = value;
    } else if (mode == 1) {
        // Affects later lookups. Keys of existing records stay as they are until mode 0 is given a
        // different value.
        m->follow_scale = value != 0;
    } else if (mode == 2) {
        uint8_t on = value != 0;
        // An unchanged value stops here, so sources are not told twice to start or stop.
        if (on == m->watching)
            return;
        m->watching = on;
        for (ResourceSource* s = m->sources.last; s; s = s->prev)
            watch_source(m, s, on);
    }
}

bool resource_manager_get_mode(int mode, int* out) {
    ResourceManager* m = mgr();
    if (!m || !out)
        return false;
    if (mode == 0) {
        *out = m->scale;
        return true;
    }
    if (mode == 1) {
        *out = m->follow_scale ? 1 : 0;
        return true;
    }
    // Other modes, 2 included, answer false and leave *out unwritten.
    return false;
}

void resource_set_watching(int flag) {
    ResourceManager* m = mgr();
    if (!m)
        return;
    // Just the low byte counts: 1 switches on, 256 switches off.
    bool on = (flag & 0xFF) != 0;
    for (ResourceSource* s = m->sources.last; s; s = s->prev)
        watch_source(m, s, on);
}

void resource_changed(ResourceSource* source, ResourceManager* manager) {
    if (!source || !manager)
        return;
    // The source is refreshed before the reload, so the records are loaded from its updated state.
    source->Refresh();
    resource_reload(3);
}

// ---------------------------------------------------------------------------
// Thin forms

ResourceSource* resource_find_location(const char* name) { return resource_find_location(mstring(name ? name : "")); }

bool resource_location_exists(const char* parent, const char* name) {
    return resource_location_exists(mstring(parent ? parent : ""), mstring(name ? name : ""));
}

int resource_location_count(const char* location) { return resource_location_count(mstring(location ? location : "")); }

bool resource_location_name(const char* location, int index, string& out) {
    return resource_location_name(mstring(location ? location : ""), index, out);
}

void resource_refresh_source(const char* name) { resource_refresh_source(mstring(name ? name : "")); }

int resource_manager_get_mode(int mode) {
    int v = 0;
    // A value of 0 and a failed query look alike here; callers that must tell them apart use the
    // form with the out pointer.
    return resource_manager_get_mode(mode, &v) ? v : 0;
}
