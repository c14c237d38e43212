#pragma once
// Project images: PNG files embedded in a project, served by name ahead of
// skins and built-in art.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"
#include "platform/resource/resource.h"

class ProjectResourceList;

class ProjectResource : public element<ProjectResourceList, ProjectResource> {
public:
    dstring name;
    int32_t type = 0;   // 0 PNG
    int32_t scale = 0;  // 0..2
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t width = 0, height = 0;

    ProjectResource() = default;
    ProjectResource(const ProjectResource&) = delete;
    ~ProjectResource();
    void FreeImage();
    // The size in layout units.
    void GetSize(int* width_out, int* height_out) const;
    // flags 1: scale; 2: type and data (when there is data).
    void WriteXml(string& out, int flags) const;
};

class ProjectResourceList : public list<ProjectResourceList, ProjectResource> {};

class KorvoResourceSource : public ResourceSource {
public:
    ProjectResourceList resources;

    KorvoResourceSource() : ResourceSource(nullptr) {}
    ~KorvoResourceSource() override;

    ProjectResource* Find(const char* name) const;
    ProjectResource* First() const { return resources.first; }
    // Finds or creates by name; readable PNG data replaces the image, no data
    // removes it, unreadable data leaves it as it was.
    ProjectResource* SetResource(const char* name, int type, int scale, const uint8_t* data, int size);
    void Rename(ProjectResource* resource, const char* name);
    void SetScale(ProjectResource* resource, int scale);
    void Delete(ProjectResource* resource);
    void DeleteAll();
    void WriteXml(string& out) const;

    bool Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) override;
    void Unload(ResourceRecord* record) override;
};
