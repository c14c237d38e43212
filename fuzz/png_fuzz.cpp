// Image files come with skins and projects: the size probe and the decoder
// must refuse what they cannot read without reading past the data or
// spending memory the file does not justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/image/imagefile.h"
#include "setup_check.h"

namespace {

// A 2x1 RGB image: the decoder must read it, or every input is refused alike.
const uint8_t kCheckImage[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                               0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7b,
                               0x40, 0xe8, 0xdd, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                               0xcf, 0xc0, 0xc0, 0xf0, 0x9f, 0x01, 0x00, 0x07, 0xff, 0x01, 0xff, 0x01, 0x7f, 0x89, 0xa7,
                               0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ImageSize probed;
    fuzz::require(imagefile_read_size(kCheckImage, sizeof kCheckImage, IMAGE_PNG, &probed) && probed.width == 2 &&
                      probed.height == 1,
                  "png", "the size probe did not read a 2x1 image");
    PIXMAP* p = imagefile_decode(kCheckImage, sizeof kCheckImage, IMAGE_PNG);
    fuzz::require(p && p->width == 2 && p->height == 1, "png", "the decoder did not read a 2x1 image");
    imagefile_free(p);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that any read past the end is seen.
    std::vector<uint8_t> bytes(data, data + size);
    ImageSize probed;
    const int known = imagefile_read_size(bytes.data(), bytes.size(), IMAGE_PNG, &probed);
    PIXMAP* p = imagefile_decode(bytes.data(), bytes.size(), IMAGE_PNG);
    // The probe takes exactly what decodes, with the same size: a project
    // image it takes and the decoder refuses would be kept and never shown.
    if (known != (p != nullptr))
        std::abort();
    if (p) {
        if (probed.width != p->width || probed.height != p->height)
            std::abort();
        imagefile_free(p);
    }
    return 0;
}
