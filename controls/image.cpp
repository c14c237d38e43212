// Image: the name's look-up (only when it changes), the size rule and the
// three ways of drawing.

#include "controls/image.h"

#include <new>

#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"

// Keeps one resource record that matches the `bitmap` name and lets that image's size drive both
// the window's size and the drawing. A change notice, also sent after an XML read, first looks the
// name up and then applies the size rule; a resize applies the rule alone. Drawing only reads the
// record, so a name that found no bitmap leaves the window empty. The record is owned here and is
// given back when the name changes or the window is destroyed.
ObjectClass image_class;

namespace {

constexpr int kStretchFlags = 16;

PIXMAP* image_of(IMAGE* im) { return kind_bitmap(im->record); }

// Sets the size only when the rule changes it, so a resize message for a window that already fits
// does not ask for another resize.
void apply_size_rule(IMAGE* im) {
    int w = im->rect.width, h = im->rect.height;
    image_size_rule(im, &w, &h);
    if (w != im->rect.width || h != im->rect.height)
        window_set_size(im, w, h, 0);
}

void resolve(IMAGE* im) {
    if (im->bitmap.compare(im->resolved) == 0)
        return;
    // Stored before the look-up, so a name that fails is remembered too and is not tried again
    // until `bitmap` changes.
    im->resolved.assign(im->bitmap);
    resource_release(im->record);
    im->record = nullptr;
    im->invalidate();
    if (im->bitmap.length == 0)
        return;
    ResourceRecord* r = resource_get_bitmap(im->bitmap.c_str());
    if (r && !r->bitmap()) {
        resource_release(r);
        r = nullptr;
    }
    im->record = r;
}

// Lock Ratio: one side shrunk so that the box has the image's proportions.
void keep_ratio(int bw, int bh, int* w, int* h) {
    if (bw <= 0 || bh <= 0)
        return;
    // The products are 64-bit so that large sides cannot overflow. A 200 x 100 image in a 300 x
    // 300 box gives 30000 < 60000, so the height becomes 150; in a 300 x 100 box the width becomes
    // 200.
    int64_t cw = *w, ch = *h;
    if (cw * bh < int64_t(bw) * ch)
        *h = int(cw * bh / bw);
    else
        *w = int(int64_t(bw) * ch / bh);
}

}  // namespace

void image_size_rule(IMAGE* im, int* w, int* h) {
    if (PIXMAP* b = image_of(im)) {
        int bw = b->logical_width(), bh = b->logical_height();
        if (im->resizeable == IMAGE_FIXED) {
            *w = bw;
            *h = bh;
        } else if (im->resizeable == IMAGE_LOCK_RATIO) {
            keep_ratio(bw, bh, w, h);
        }
    }
    // Also catches a locked ratio that rounded a side down to 0.
    if (*w < 1)
        *w = 1;
    if (*h < 1)
        *h = 1;
}

IMAGE::IMAGE() = default;
IMAGE::~IMAGE() = default;

WINDOW* image_create() { return kind_new_window<IMAGE>(); }

void image_delete(WINDOW* window) { kind_delete_window(window); }

void image_class_init() {
    ObjectClass* k = &image_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddTextAttribute<&IMAGE::bitmap>(k, "bitmap", 0);
    OBJECT::AddIntAttribute(k, "resizeable", object_attribute<&IMAGE::resizeable>, 0, 2, 1, 0);
    // No per-frame step: an image rests while nothing else moves.
    object_register_class(k, "Image", image_create, image_delete, image_message, image_draw, nullptr);
}

intptr_t image_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    IMAGE* im = static_cast<IMAGE*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            im->record = nullptr;
            im->resizeable = IMAGE_FIXED;
            window_set_transparent(window, 1);
            return OBJECT::NotifyCreated(window);
        case MSG_DESTROY:
            resource_release(im->record);
            im->record = nullptr;
            break;
        case MSG_SIZE: apply_size_rule(im); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(im, p1);
        case NOTIFY_OBJECT_CHANGED:
            // The look-up comes first because the size rule reads the new image's dimensions.
            resolve(im);
            apply_size_rule(im);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void image_draw(WINDOW* window, int w, int h) {
    IMAGE* im = static_cast<IMAGE*>(window);
    PIXMAP* b = image_of(im);
    if (!b)
        return;
    if (im->resizeable == IMAGE_FIXED) {
        if (g_renderer.draw_bitmap)
            g_renderer.draw_bitmap(0, 0, b, 0, 0);
        return;
    }
    // Works on the local width and height, so the picture keeps its proportions even if the window
    // does not have them.
    if (im->resizeable == IMAGE_LOCK_RATIO)
        keep_ratio(b->logical_width(), b->logical_height(), &w, &h);
    if (g_renderer.draw_bitmap_stretched && w > 0 && h > 0)
        g_renderer.draw_bitmap_stretched(0, 0, b, w, h, 0, kStretchFlags);
}
