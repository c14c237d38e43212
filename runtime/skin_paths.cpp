#include "runtime/skin_paths.h"

#include <cstring>

#include "foundation/error.h"
#include "foundation/os/files.h"
#include "platform/resource/resource.h"

SkinPathList::~SkinPathList() { Clear(); }

void SkinPathList::Add(const char* path) {
    if (!path || !*path || paths.find(path))
        return;
    SkinPath* p = new SkinPath(path);
    if (!paths.insert(p)) {
        delete p;
        return;
    }
    // A folder that is not there is still kept (it may appear, and the
    // settings keep it), but telling the user it was added would mislead.
    if (file_exists(path))
        debug_print("Added skin path : %s\n", path);
}

void SkinPathList::Clear() { paths.delete_all(); }

bool SkinPathList::GetCurrentSkin(string& out) const {
    out.assign(current_name);
    return true;
}

bool SkinPathList::GetFirstPath(string& out) const {
    if (!paths.first)
        return false;
    out.assign(*paths.first);
    return true;
}

int SkinPathList::CountSkins() const {
    int n = 0;
    for (SkinPath* p = paths.first; p; p = p->next)
        if (!p->empty())
            n += resource_location_count(*p);
    return n;
}

bool SkinPathList::GetSkinName(int n, string& out) const {
    for (SkinPath* p = paths.first; p && n >= 0; p = p->next) {
        if (p->empty())
            continue;
        int count = resource_location_count(*p);
        if (n < count)
            return resource_location_name(*p, n, out);
        n -= count;
    }
    return false;
}

namespace {

// A skin is one folder directly under a skin path: a name that could lead
// elsewhere (a separator, "." or "..") names no skin. Projects from files
// and from devices name their skin.
bool skin_name_ok(const char* name) {
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return !std::strpbrk(name, "/\\");
}

}  // namespace

bool SkinPathList::SelectSkin(const char* name) {
    if (name && !skin_name_ok(name))
        return false;
    if (!name) {
        if (!current_folder.empty())
            resource_remove_location(current_folder);
        resource_reload_all();
        current_name.clear();
        current_folder.clear();
        return true;
    }
    if (!current_name.empty() && current_name.compare_cstr(name) == 0) {
        resource_refresh_source(current_folder);
        resource_reload_all();
        return true;
    }
    cstring<512> folder;
    for (SkinPath* p = paths.first; p; p = p->next) {
        if (!p->empty() && resource_location_exists(p->c_str(), name)) {
            folder.format("%s/%s", p->c_str(), name);
            break;
        }
    }
    if (folder.empty() || !resource_add_location(folder))
        return false;
    if (!current_folder.empty())
        resource_remove_location(current_folder);
    resource_reload_all();
    current_name.assign_cstr(name);
    current_folder.assign(folder);
    return true;
}

void skin_refresh() { resource_reload_all(); }
