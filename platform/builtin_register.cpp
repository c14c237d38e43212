/*
 * Builds one table of PIXMAP headers and one of font pointers over the program's compiled-in data,
 * then offers both to the resource manager. The two tables share a single allocated block, while
 * pixels and font blobs are used in place. At start-up resource_install_shell_hooks only stores
 * function pointers; the work happens when the shell calls builtin_data_register, which fills
 * g_set and then adds its entries to the built-in source. builtin_bitmap answers from g_set and
 * returns null until that has succeeded.
 */
#include "platform/builtin_register.h"

#include <cstring>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "platform/resource/resource.h"
#include "platform/resource/source_dir.h"
#include "platform/resource/source_mem.h"
#include "platform/shell/shell.h"
#include "tools/builtin_data.h"

namespace {

BuiltinDataSet g_set;
bool g_registered = false;

// Rounds up to a multiple of 8: 17 gives 24, and 16 stays 16.
size_t align8(size_t v) { return (v + 7) & ~size_t(7); }

bool ends_with_2x(const char* name) {
    size_t n = std::strlen(name);
    // The length test comes first because name + n - 3 would point before the start of a shorter
    // name.
    return n >= 3 && std::strcmp(name + n - 3, "@2x") == 0;
}

void scale_mode_hook(int exponent) { resource_manager_set_mode(0, exponent); }

}  // namespace

bool builtin_data_build(BuiltinDataSet* set) {
    if (!set)
        return false;
    *set = BuiltinDataSet{};
    // Rounding the header part up keeps the pointer table placed behind it aligned for pointers.
    size_t headers = align8(sizeof(PIXMAP) * size_t(builtin_image_count));
    size_t pointers = align8(sizeof(FONTDATA*) * size_t(builtin_font_count));
    uint8_t* arena = static_cast<uint8_t*>(mem_alloc(headers + pointers));
    if (!arena) {
        set_last_error("Out of memory for the built-in data");
        return false;
    }
    set->arena = arena;
    set->bitmaps = reinterpret_cast<PIXMAP*>(arena);
    set->fonts = reinterpret_cast<FONTDATA**>(arena + headers);
    // Header fields that the loop below does not assign start as zero. The pointer table needs no
    // clearing, since each entry is written before use.
    std::memset(arena, 0, headers);

    for (int i = 0; i < builtin_image_count; ++i) {
        const BuiltinImage& im = builtin_images[i];
        PIXMAP& p = set->bitmaps[i];
        p.format = PIXMAP_8888;
        p.width = uint16_t(im.width);
        p.height = uint16_t(im.height);
        p.scale = ends_with_2x(im.name) ? 1 : 0;
        // The pixels stay where the program's data holds them; back ends only read them.
        p.pixels = const_cast<uint32_t*>(im.pixels);
    }
    set->bitmap_count = builtin_image_count;

    // The generated blobs are writable program data, used in place: only the
    // back end's texture words change, and freeing the set clears them again.
    for (int i = 0; i < builtin_font_count; ++i)
        set->fonts[i] = reinterpret_cast<FONTDATA*>(builtin_fonts[i].data);
    set->font_count = builtin_font_count;
    return true;
}

void builtin_data_add_to(const BuiltinDataSet& set, ResourceSource* source) {
    if (!source)
        return;
    for (int i = 0; i < set.bitmap_count && i < builtin_image_count; ++i)
        source->AddBitmap(builtin_images[i].name, &set.bitmaps[i]);
    for (int i = 0; i < set.font_count && i < builtin_font_count; ++i) {
        const BuiltinFont& f = builtin_fonts[i];
        source->AddFont(f.family, f.size, f.style, set.fonts[i]);
    }
}

void builtin_data_free(BuiltinDataSet* set) {
    if (!set)
        return;
    // Textures are released while the headers still exist, because the headers lie in the arena
    // freed below.
    for (int i = 0; i < set->bitmap_count; ++i)
        set->bitmaps[i].release_texture();
    for (int i = 0; i < set->font_count; ++i) {
        FONTDATA* f = set->fonts[i];
        if (f->texture && f->texture_free)
            f->texture_free(f->texture);
        // The blob outlives the set, so a stale texture pointer left here would be seen by the
        // next set built over it.
        f->texture_free = nullptr;
        f->texture = nullptr;
    }
    mem_free(set->arena);
    *set = BuiltinDataSet{};
}

void builtin_data_register() {
    if (g_registered)
        return;
    if (!builtin_data_build(&g_set)) {
        debug_print("The built-in fonts and images could not be registered\n");
        return;
    }
    // Set only after a successful build, so a call that ran out of memory leaves the flag clear
    // and a later call tries again.
    g_registered = true;
    builtin_data_add_to(g_set, resource_builtin_source());
    resource_set_default_font("tahoma");
}

PIXMAP* builtin_bitmap(const char* name) {
    if (!name || !g_registered)
        return nullptr;
    // Header i was built from builtin_images[i], so the index of a matching name also selects its
    // bitmap.
    for (int i = 0; i < g_set.bitmap_count; ++i)
        if (std::strcmp(builtin_images[i].name, name) == 0)
            return &g_set.bitmaps[i];
    return nullptr;
}

void resource_install_shell_hooks() {
    ShellHooks& h = shell_hooks();
    h.resource_handlers_add = resource_add_default_handlers;
    h.resource_scale_mode = scale_mode_hook;
    h.fonts_register = builtin_data_register;
}
