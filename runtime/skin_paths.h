#pragma once
// Skin paths: the folders under which skin folders live, and the one skin
// mounted as a resource location.

#include "foundation/list.h"
#include "foundation/string.h"

class SkinPathTree;
class SkinPath : public bs_cstring<512, SkinPathTree, SkinPath> {
public:
    using bs_cstring::bs_cstring;
};
class SkinPathTree : public bs_stringlist<SkinPathTree, SkinPath> {};

class SkinPathList {
public:
    SkinPathTree paths;
    cstring<64> current_name;
    cstring<512> current_folder;

    SkinPathList() = default;
    SkinPathList(const SkinPathList&) = delete;
    ~SkinPathList();

    void Add(const char* path);
    void Clear();
    bool GetCurrentSkin(string& out) const;
    bool GetFirstPath(string& out) const;
    int CountSkins() const;
    bool GetSkinName(int n, string& out) const;
    // Null selects no skin.
    bool SelectSkin(const char* name);
};

void skin_refresh();
