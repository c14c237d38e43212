#pragma once
// The resource manager: every bitmap, bitmap font and data file that the
// programs draw or read by name. A lookup by type and name (and, for a font,
// size and style) returns a shared, reference-counted ResourceRecord; the
// manager asks its sources, newest first and the built-in data last, until
// one serves it, and keeps the record while anybody holds a reference.
//
// Sources come from source handlers (a folder path becomes a skin-folder
// source) or are added directly (the project's own images). When sources come
// and go the affected records are resolved again and their listeners told
// whether they were loaded (event 0) or lost (event 1).
//
// GUI thread only; nothing here locks.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "platform/render/renderer.h"

class ResourceSource;
class SourceHandler;
class ResourceManager;
struct ResourceRecord;
struct ResourceListener;

// Record types.
enum : int { RESOURCE_BITMAP = 0, RESOURCE_FONT = 1, RESOURCE_DATA = 2, RESOURCE_TYPE_COUNT = 3 };

// Listener events.
enum : int { RESOURCE_LOADED = 0, RESOURCE_LOST = 1 };

// The longest name a record keeps (and a lookup accepts); longer names are
// refused rather than cut, so two long names can never share a record.
constexpr int RESOURCE_NAME_MAX = 255;

// Lookup key. Size and style matter for fonts only; scale is the density
// exponent the lookup asked for (1: "@2x").
struct ResourceKey {
    int32_t size = 0;
    int32_t style = 0;
    int32_t scale = 0;
};

using ResourceListenerFn = void (*)(int event, ResourceRecord* record, uintptr_t user);
using ResourceWatchFn = void (*)(ResourceSource* source, ResourceManager* manager);

class ResourceListenerList : public list<ResourceListenerList, ResourceListener> {};
struct ResourceListener : element<ResourceListenerList, ResourceListener> {
    ResourceListenerFn callback = nullptr;
    uintptr_t user = 0;
};

class ResourceRecordList : public list<ResourceRecordList, ResourceRecord> {};

struct ResourceRecord : element<ResourceRecordList, ResourceRecord> {
    int32_t type = 0;
    // PIXMAP* (bitmap), FONTDATA* (font) or string* (data); null while unserved.
    void* data = nullptr;
    ResourceKey key;
    int32_t refs = 0;
    ResourceSource* source = nullptr;  // serving source, null while unserved
    uint8_t builtin = 0;               // served from the program's own data
    cstring<RESOURCE_NAME_MAX + 1> name;
    ResourceListenerList listeners;

    PIXMAP* bitmap() const { return type == RESOURCE_BITMAP ? static_cast<PIXMAP*>(data) : nullptr; }
    FONTDATA* font() const { return type == RESOURCE_FONT ? static_cast<FONTDATA*>(data) : nullptr; }
    string* text() const { return type == RESOURCE_DATA ? static_cast<string*>(data) : nullptr; }
};

class ResourceSourceList : public list<ResourceSourceList, ResourceSource> {
public:
    ~ResourceSourceList();  // deletes every member
};

// A place resources come from. Load fills the record (data, type and the
// serving source) and answers true; Unload gives back what Load put in.
class ResourceSource : public element<ResourceSourceList, ResourceSource> {
public:
    cstring<256> name;  // the location it was opened for

    explicit ResourceSource(const char* location = nullptr);
    ResourceSource(const ResourceSource&) = delete;
    ResourceSource& operator=(const ResourceSource&) = delete;
    virtual ~ResourceSource();  // unlinks from the source list

    virtual bool Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) = 0;
    virtual void Unload(ResourceRecord* record) = 0;
    virtual void AddBitmap(const char* name, PIXMAP* bitmap);
    virtual void AddFont(const char* family, int size, int style, FONTDATA* font);
    virtual void Refresh();
    virtual void Watch(ResourceWatchFn callback, ResourceManager* manager);
};

class SourceHandlerList : public list<SourceHandlerList, SourceHandler> {
public:
    ~SourceHandlerList();  // deletes every member
};

// Turns a location name (a folder path, ...) into a source.
class SourceHandler : public element<SourceHandlerList, SourceHandler> {
public:
    SourceHandler() = default;
    SourceHandler(const SourceHandler&) = delete;
    SourceHandler& operator=(const SourceHandler&) = delete;
    virtual ~SourceHandler();

    virtual ResourceSource* Open(const char* location) = 0;
    virtual bool Exists(const string& parent, const string& name);
    virtual int CountSubLocations(const string& location);
    virtual bool SubLocationName(const string& location, int index, string& out);
};

// ---- lookups -------------------------------------------------------------

// A record with one more reference (unserved records have null data); null
// only when the record cannot be allocated or the name is too long.
ResourceRecord* resource_get_bitmap(const char* name);
// The names resource_get_bitmap was asked for and no source served, in the
// order first asked (at most 256), joined by commas: what a screen misses.
void resource_missing_bitmaps(string& out);
// family null: the default family ("tahoma" after start-up).
ResourceRecord* resource_get_font(const char* family, int size, int style);
ResourceRecord* resource_get_data(const char* name);
// The worker of the three above; key null means all zero. When the manager
// follows the scale, the key's scale is overwritten with it.
ResourceRecord* resource_find_or_load(const char* name, int type, ResourceKey* key);
// An existing record of that type, name and (fonts) size and style, without
// a new reference; null when none exists.
ResourceRecord* resource_find_record(const char* name, int type, const ResourceKey* key);

ResourceRecord* resource_add_ref(ResourceRecord* record);
// One reference less; at zero the record is unloaded and freed.
void resource_release(ResourceRecord* record);

// Adds (callback, user) once; a null callback or an existing pair changes nothing.
void resource_add_listener(ResourceRecord* record, ResourceListenerFn callback, uintptr_t user);
void resource_remove_listener(ResourceRecord* record, ResourceListenerFn callback, uintptr_t user);

// ---- built-in data -------------------------------------------------------

// Registered by pointer in the built-in source; nothing is copied or freed.
// The first registration of a name stays.
void resource_add_memory_bitmap(const char* name, PIXMAP* bitmap);
void resource_add_memory_font(const char* family, int size, int style, FONTDATA* font);
void resource_set_default_font(const char* family);
const char* resource_default_font();
// The source the manager made at load (always asked last).
ResourceSource* resource_builtin_source();

// ---- sources and handlers -------------------------------------------------

void resource_add_handler(SourceHandler* handler);
// Puts the source first (asked first); starts its watching when watching is on.
bool resource_add_source(ResourceSource* source);
// False for a name a source already has or that no handler opens.
bool resource_add_location(const string& location);
bool resource_add_location(const char* location);
ResourceSource* resource_find_location(const string& name);
// Takes the source out and resolves its records again; the caller keeps it.
void resource_remove_source(ResourceSource* source);
// Takes out and destroys the first source of that name.
void resource_remove_location(const string& name);
void resource_remove_location(const char* name);
bool resource_location_exists(const string& parent, const string& name);
int resource_location_count(const string& location);
bool resource_location_name(const string& location, int index, string& out);
void resource_refresh_sources();
void resource_refresh_source(const string& name);
// Thin forms over plain texts.
ResourceSource* resource_find_location(const char* name);
bool resource_location_exists(const char* parent, const char* name);
int resource_location_count(const char* location);
bool resource_location_name(const char* location, int index, string& out);
void resource_refresh_source(const char* name);

// Re-resolves records: flag 1 the unserved ones, flag 2 the served ones.
void resource_reload(int flags);
void resource_reload_all();

// Mode 0: scale exponent; 1: follow-scale flag; 2: watching.
void resource_manager_set_mode(int mode, int value);
bool resource_manager_get_mode(int mode, int* out);
// The value of mode 0 or 1 (0 for any other mode).
int resource_manager_get_mode(int mode);
void resource_set_watching(int flag);
// The watch callback: refreshes the source, then reloads everything.
void resource_changed(ResourceSource* source, ResourceManager* manager);
ResourceManager* resource_manager();

// Number of live records of a type (diagnostics and tests).
int resource_record_count(int type);

// The shell's start-up hooks for the resource side: the folder and archive
// handlers, the scale mode and the built-in data. Callable more than once.
void resource_install_shell_hooks();
// What the hooks do (each callable on its own).
void resource_add_default_handlers();
