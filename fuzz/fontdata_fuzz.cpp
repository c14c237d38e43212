// Skin fonts are FONTDATA blobs read from files. A blob the validator passes
// must be safe for everything that reads fonts: the atlas upload of the
// software renderer (every glyph's coverage rows), measuring, wrapping, the
// caret hit test and drawing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "foundation/string.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/render/soft/soft.h"
#include "setup_check.h"
#include "tools/builtin_data.h"

namespace {

const char kText[] = "The quick brown fox\tjumps over\nthe lazy dog & co \x01red\x02 ~\x7f\x80\x85\x9f\xa0\xff end";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    d3d9_init(1.0f);
    // Without the renderer's targets every input would skip drawing; without
    // a valid font the validator could be refusing everything.
    fuzz::require(g_renderer.target_create && g_renderer.target_begin && g_renderer.target_end, "fontdata",
                  "the software renderer has no drawing targets");
    fuzz::require_count(builtin_font_count, 1, "fontdata", "built-in fonts");
    const BuiltinFont& f = builtin_fonts[0];
    fuzz::require(font_blob_valid(f.data, f.length), "fontdata", "the validator refuses a built-in font");
    fuzz::require(font_char_width(reinterpret_cast<FONTDATA*>(f.data), 'W') > 0, "fontdata",
                  "a built-in font measures 'W' as empty");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A heap block of exactly the file's size, as the skin loader reads it:
    // aligned for the header, and any read past the end is seen.
    std::unique_ptr<uint8_t[]> blob(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(blob.get(), data, size);
    if (!font_blob_valid(blob.get(), size))
        return 0;
    std::memset(blob.get() + 8, 0, 16);  // the run-time words, cleared as the skin loader does
    FONTDATA* font = reinterpret_cast<FONTDATA*>(blob.get());

    d3d9_font_texture(font);
    TextRect extent;
    font_text_extent(font, &extent, kText, -1, TEXT_MNEMONIC | TEXT_UNDERLINE);
    font_line_height(font);
    for (int ch = 0; ch < 256; ++ch)
        font_char_width(font, ch);
    font_text_index_at(40, 10, font, kText);
    dstring wrapped;
    wrapped.assign_cstr(kText);
    font_wrap_text(font, &wrapped, 60, 40);

    PIXMAP target{};
    target.format = PIXMAP_8888;
    target.width = 64;
    target.height = 64;
    if (g_renderer.target_create && g_renderer.target_begin && g_renderer.target_end) {
        g_renderer.target_create(&target);
        g_renderer.target_begin(&target);
        TextRect box{2, 2, 60, 60};
        font_draw_text(&box, font, 0x20FFFFFFu, kText, TEXT_ALIGN_HCENTER | TEXT_ALIGN_VCENTER | TEXT_MNEMONIC);
        font_draw_text_at(-5, 30, font, 0x60FF8000u, kText);
        g_renderer.target_end(&target);
        target.release_texture();
    }
    if (font->texture_free)
        font->texture_free(font->texture);
    return 0;
}
