#pragma once
// IMAGE ("Image"): shows one image named by `bitmap`, resolved through the
// resource manager (a project image first, then skins and built-in art). The
// window can take the image's size, keep its aspect ratio or be left free.

#include "controls/kind.h"
#include "runtime/object.h"

enum : int32_t { IMAGE_FIXED = 0, IMAGE_LOCK_RATIO = 1, IMAGE_FREE = 2 };

struct IMAGE : OBJECT {
    dstring bitmap;
    dstring resolved;  // the name last looked up
    ResourceRecord* record = nullptr;
    int32_t resizeable = IMAGE_FIXED;

    IMAGE();
    ~IMAGE() override;
};

// The size rule on a width and height: the image's size (Fixed), the
// largest box of its aspect ratio inside (Lock Ratio) or as it is (Free, or
// no image); at least 1 x 1 in every case.
void image_size_rule(IMAGE* image, int* width, int* height);

extern ObjectClass image_class;
void image_class_init();
WINDOW* image_create();
void image_delete(WINDOW* window);
intptr_t image_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void image_draw(WINDOW* window, int width, int height);
