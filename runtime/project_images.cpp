/*
 * Keeps a project's images as encoded bytes in a list searched by name, and decodes one whenever
 * the resource system loads it. SetResource fills a record with its own copy of the bytes; Load
 * decodes them into a bitmap for the asking ResourceRecord, and Unload frees that bitmap. Changing
 * a record does not update bitmaps already loaded, so the XML reader calls resource_reload_all
 * after a change.
 */
#include "runtime/project_images.h"

#include <cstring>

#include "foundation/alloc.h"
#include "foundation/text.h"
#include "platform/image/imagefile.h"

ProjectResource::~ProjectResource() { FreeImage(); }

// Name, type and scale survive, so an emptied record keeps its place in the list; Load and
// WriteXml test for the null data.
void ProjectResource::FreeImage() {
    mem_free(data);
    data = nullptr;
    size = 0;
    width = height = 0;
}

void ProjectResource::GetSize(int* w, int* h) const {
    // Each scale step halves the size, rounding down: 101 pixels at scale 1 give 50.
    if (w)
        *w = width >> scale;
    if (h)
        *h = height >> scale;
}

void ProjectResource::WriteXml(string& out, int flags) const {
    out.append_cstr("<RESOURCE name=\"");
    out.append_escaped(name, "\"\\");
    out.append_char('"');
    if (flags & 1)
        out.append_format(" scale=\"%d\"", scale);
    if ((flags & 2) && data && size > 0) {
        out.append_cstr(" type=\"png\" data=\"");
        string_append_base64(out, data, size);
        out.append_char('"');
    }
    out.append_cstr("/>");
}

KorvoResourceSource::~KorvoResourceSource() { DeleteAll(); }

ProjectResource* KorvoResourceSource::Find(const char* n) const {
    for (ProjectResource* r = resources.first; r; r = r->next)
        if (r->name.compare_cstr(n) == 0)
            return r;
    return nullptr;
}

ProjectResource* KorvoResourceSource::SetResource(const char* n, int type, int scale, const uint8_t* bytes, int count) {
    ProjectResource* r = Find(n);
    if (!r) {
        r = new ProjectResource();
        r->name.assign_cstr(n);
        resources.append(r);
    }
    if (!bytes || count <= 0) {
        r->FreeImage();
        return r;
    }
    int w = 0, h = 0;
    // Checked before the old image is freed, so a failure costs nothing; a new name still leaves
    // an empty record listed.
    if (!imagefile_read_size(bytes, size_t(count), type, &w, &h) || w < 1 || h < 1)
        return r;
    uint8_t* copy = static_cast<uint8_t*>(mem_alloc(size_t(count)));
    r->FreeImage();
    if (!copy)
        return r;
    std::memcpy(copy, bytes, size_t(count));
    r->data = copy;
    r->size = count;
    r->type = type;
    // Clamped to 0..2, so 5 becomes 2; the shifts in GetSize and the int16_t cast in Load rely on
    // this range.
    r->scale = scale < 0 ? 0 : (scale > 2 ? 2 : scale);
    r->width = w;
    r->height = h;
    return r;
}

void KorvoResourceSource::Rename(ProjectResource* r, const char* n) {
    if (r)
        r->name.assign_cstr(n);
}

void KorvoResourceSource::SetScale(ProjectResource* r, int scale) {
    if (r)
        r->scale = scale < 0 ? 0 : (scale > 2 ? 2 : scale);
}

void KorvoResourceSource::Delete(ProjectResource* r) {
    if (!r)
        return;
    // DeleteAll takes the first record until none is left, so its loop ends only because each one
    // is unlinked here.
    r->unlink();
    delete r;
}

void KorvoResourceSource::DeleteAll() {
    while (ProjectResource* r = resources.first)
        Delete(r);
}

void KorvoResourceSource::WriteXml(string& out) const {
    for (ProjectResource* r = resources.first; r; r = r->next)
        r->WriteXml(out, 3);
}

bool KorvoResourceSource::Load(ResourceRecord* record, const char* n, int type, const ResourceKey*) {
    if (type != RESOURCE_BITMAP || !record)
        return false;
    ProjectResource* r = Find(n);
    if (!r || !r->data)
        return false;
    PIXMAP* bitmap = imagefile_decode(r->data, size_t(r->size), r->type);
    if (!bitmap)
        return false;
    bitmap->scale = int16_t(r->scale);
    // Unload frees only bitmaps marked with this source and not builtin.
    record->source = this;
    record->data = bitmap;
    record->builtin = 0;
    return true;
}

void KorvoResourceSource::Unload(ResourceRecord* record) {
    if (!record || record->builtin || record->source != this)
        return;
    if (PIXMAP* bitmap = record->bitmap())
        imagefile_free(bitmap);
    record->data = nullptr;
}
