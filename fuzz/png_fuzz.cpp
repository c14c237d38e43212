// Image files come with skins and projects: the size probe and the decoder
// must refuse what they cannot read without reading past the data or
// spending memory the file does not justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/image/imagefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is seen.
    std::vector<uint8_t> bytes(data, data + size);
    ImageSize probed;
    const int known = imagefile_read_size(bytes.data(), bytes.size(), IMAGE_PNG, &probed);
    PIXMAP* p = imagefile_decode(bytes.data(), bytes.size(), IMAGE_PNG);
    if (p) {
        // What decodes was probed with the same size.
        if (!known || probed.width != p->width || probed.height != p->height)
            std::abort();
        imagefile_free(p);
    }
    return 0;
}
