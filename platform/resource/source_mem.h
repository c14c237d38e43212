#pragma once
// The built-in resource source: bitmaps and fonts that live in the program's
// data, registered by pointer and used in place. It is always the last source
// the manager asks, and it never frees anything it was given.
//
// A lookup at scale exponent n tries the name with "@<2^n>x" appended first,
// then each lower density down to the plain name.

#include "foundation/list.h"
#include "platform/resource/resource.h"

struct MemBitmap;
struct MemFontFamily;
struct MemFontEntry;

class MemBitmapList : public bs_stringlist<MemBitmapList, MemBitmap> {};
struct MemBitmap : bs_cstring<256, MemBitmapList, MemBitmap> {
    PIXMAP* bitmap = nullptr;
};

class MemFontList : public list<MemFontList, MemFontEntry> {};
struct MemFontEntry : element<MemFontList, MemFontEntry> {
    int32_t size = 0;
    FONTDATA* font = nullptr;
};

class MemFontFamilyList : public bs_stringlist<MemFontFamilyList, MemFontFamily> {};
struct MemFontFamily : bs_cstring<256, MemFontFamilyList, MemFontFamily> {
    MemFontList styles[4];
    ~MemFontFamily() override;
};

class ResourceSourceMem : public ResourceSource {
public:
    MemBitmapList bitmaps;
    MemFontFamilyList families;

    explicit ResourceSourceMem(const char* location = nullptr);
    ~ResourceSourceMem() override;

    bool Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) override;
    void Unload(ResourceRecord* record) override;
    void AddBitmap(const char* name, PIXMAP* bitmap) override;
    void AddFont(const char* family, int size, int style, FONTDATA* font) override;

    // Direct lookups without the density rule (null when absent).
    PIXMAP* find_bitmap(const char* name) const;
    FONTDATA* find_font(const char* family, int size, int style) const;
};

// The density suffix of exponent n ("@2x" for 1, "@4x" for 2): `base` with
// "@<2^n>x" appended into `out` (n 0 copies the name). False when the result
// would not fit.
bool resource_scaled_name(const char* base, int n, string& out);
