#pragma once
// TEXT ("Text"): a fixed, word-wrapped text whose brightness follows its
// variable `light` (-2 and below hide it). Display only: pointers pass
// through.

#include "controls/kind.h"
#include "runtime/object.h"

// The light byte that hides the text.
constexpr int8_t kTextHidden = -128;

struct TEXT : OBJECT {
    cstring<256> content, wrapped;
    VARIABLE light;
    int8_t light_byte = 0;  // light x 64, held within -128..127
    int32_t color = kKindColour, colour_in_use = kKindColour;

    TEXT();
    ~TEXT() override;
};

// The light byte for a light value.
int8_t text_light_byte(float light);

extern ObjectClass text_class;
void text_class_init();
WINDOW* text_create();
void text_delete(WINDOW* window);
intptr_t text_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void text_draw(WINDOW* window, int width, int height);
void text_step(OBJECT* object);
bool text_at_rest(OBJECT* object);
