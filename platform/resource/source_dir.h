#pragma once
// Skin folders: a folder of files that replaces built-in bitmaps and fonts by
// name, and serves any other file as text.
//
//   bitmap  "<folder>/<name>[@<2^n>x].<png|jpg|tga>"  (only PNG decodes)
//   font    "<folder>/<family>[@<2^n>x]_<size>_<style>" a FONTDATA blob
//   other   "<folder>/<name>"                          served as a string
//
// Names may hold folder prefixes ("object/knob.xml"). Names that are absolute
// or climb out of the folder ("..") are refused before any path is built, and
// font files are checked before use (a damaged one is refused).

#include "foundation/list.h"
#include "platform/resource/resource.h"

class SourceHandlerDir : public SourceHandler {
public:
    ResourceSource* Open(const char* location) override;
    bool Exists(const string& parent, const string& name) override;
    int CountSubLocations(const string& location) override;
    bool SubLocationName(const string& location, int index, string& out) override;
};

// Stands for archives; opens nothing.
class SourceHandlerArchive : public SourceHandler {
public:
    ResourceSource* Open(const char* location) override;
};

struct DirWatchNode;
class DirWatchList : public list<DirWatchList, DirWatchNode> {};
struct DirWatchNode : element<DirWatchList, DirWatchNode> {
    intptr_t watch = 0;
};

class ResourceSourceDir : public ResourceSource {
public:
    ResourceWatchFn watch_callback = nullptr;
    ResourceManager* watch_user = nullptr;
    intptr_t folder_watch = 0;
    DirWatchList sub_watches;

    explicit ResourceSourceDir(const char* folder);
    ~ResourceSourceDir() override;

    bool Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) override;
    void Unload(ResourceRecord* record) override;
    void Watch(ResourceWatchFn callback, ResourceManager* manager) override;
};

// Files larger than this are not read from a skin.
constexpr uint32_t SKIN_FILE_MAX = 64u << 20;

// True when a resource name may be put into a path under a skin folder: not
// empty, not absolute, no drive or ':' and no ".." component ('/', '\' and
// ':' all separate).
bool resource_name_safe(const char* name);

// Frees a text resource made by a skin folder.
void resource_text_free(string* text);
