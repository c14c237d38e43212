#pragma once
// CUSTOMBUTTON ("CustomButton"): one button showing a text or one of 41
// built-in pictogram shapes, with its own look for the off and the on state.
// As a switch each claimed press toggles `x`; as a pad `x` is 1 while a
// claimed finger is inside it.

#include "controls/kind.h"
#include "runtime/object.h"

enum : int32_t { BUTTON_SWITCH = 0, BUTTON_PAD = 1 };

constexpr int kButtonShapes = 41;  // shape numbers 1..41; 0 is the text
constexpr int kButtonPictograms = 31;
constexpr int kButtonMargin = 10;

struct CUSTOMBUTTON : OBJECT {
    cstring<256> label_on, label_off, wrapped_on, wrapped_off;
    int32_t bitmap[2] = {0, 0};  // shape of the off and the on state
    VARIABLE x, light;
    int8_t light_byte = 0;
    int32_t color[2] = {kKindSecondColour, kKindColour};
    int32_t colour_in_use[2] = {kKindSecondColour, kKindColour};
    int32_t outline = 1, behavior = BUTTON_SWITCH, capture = 1;
    PointerRecord* owner = nullptr;
    KindTouch touch;
    int32_t redraw = 0;

    CUSTOMBUTTON();
    ~CUSTOMBUTTON() override;
};

// A shape's pictogram (index into the pictogram list) and mirroring flags
// (1 flip x, 2 flip y).
struct ButtonShape {
    int8_t pictogram;
    int8_t flip;
};
extern const ButtonShape kButtonShapeTable[kButtonShapes + 1];
extern const char* const kButtonPictogramNames[kButtonPictograms];

// The pictogram images of a shape at 64 and 32 pixels (null for shape 0 or
// one out of range).
PIXMAP* custombutton_image(int shape, bool large);

extern ObjectClass custombutton_class;
void custombutton_class_init();
WINDOW* custombutton_create();
void custombutton_delete(WINDOW* window);
intptr_t custombutton_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3);
void custombutton_draw(WINDOW* window, int width, int height);
void custombutton_step(OBJECT* object);
bool custombutton_at_rest(OBJECT* object);
