// Image: project images found by name, the size rules, look-ups only when
// the name changes, and the three ways of drawing.
#include "controls/image.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/image/imagefile.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "support/surface_harness.h"

// Named, not anonymous: the suite is a unity build and its neighbours use the same helper names.
namespace image_test {

struct Stretched {
    int x, y, w, h, flags;
    PIXMAP* bitmap;
};
// Global because the renderer's entry is a plain function pointer, which cannot carry a reference
// to the test.
std::vector<Stretched> g_stretched;

// Stands in for the renderer's stretched draw and only records it. The origin is added to turn
// window coordinates into page coordinates, which can be compared with abs_x and abs_y.
void record_stretched(int x, int y, PIXMAP* b, int w, int h, COLOR, int flags) {
    g_stretched.push_back({x + g_renderer.origin_x, y + g_renderer.origin_y, w, h, flags, b});
}

// A grey PNG of the given size.
std::vector<uint8_t> png(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0x80);
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3 + 4096);
    // On the way in this is the room in the buffer, on the way out the bytes written, to which the
    // vector is then cut.
    size_t size = out.size();
    EXPECT_EQ(png_encode_rgb_to_memory(rgb.data(), w, h, out.data(), &size), 1);
    out.resize(size);
    return out;
}

class ImageTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // Saved after the base SetUp, so that TearDown puts back the entry that SetUp left in
        // place. Without that, later tests would go on recording here.
        saved_stretched_ = g_renderer.draw_bitmap_stretched;
        g_renderer.draw_bitmap_stretched = record_stretched;
        g_stretched.clear();
        add_image("img/wide", 100, 50);
    }
    void TearDown() override {
        g_renderer.draw_bitmap_stretched = saved_stretched_;
        SurfaceTest::TearDown();
    }
    void add_image(const char* name, int w, int h) {
        std::vector<uint8_t> bytes = png(w, h);
        ASSERT_NE(rt->images.SetResource(name, 0, 0, bytes.data(), int(bytes.size())), nullptr);
    }
    // The mode and the name are set before the size, because the size rule needs both the mode and
    // the image's own dimensions. Setting the size again applies the rule to the size asked for.
    IMAGE* image(const char* bitmap, int32_t resizeable, int w, int h, const char* name = "I", int x = 40) {
        auto* im = static_cast<IMAGE*>(create("Image", name, x, 40, w, h));
        EXPECT_NE(im, nullptr);
        set(im, "resizeable", resizeable);
        set_name(im, bitmap);
        window_set_size(im, w, h);
        return im;
    }
    void set(IMAGE* im, const char* attribute, int v) {
        ScriptValue value;
        value.SetInt(v);
        EXPECT_EQ(OBJECT::SetAttribute(im, attribute, &value, 1), 1);
    }
    void set_name(IMAGE* im, const char* bitmap) {
        ScriptValue value;
        value.SetText(bitmap);
        EXPECT_EQ(OBJECT::SetAttribute(im, "bitmap", &value, 1), 1);
    }
    void paint(IMAGE* im) {
        renderer->clear();
        g_stretched.clear();
        // The window is invalidated so that the next frame has to draw it, and the records are
        // emptied first so that they hold that frame alone.
        window_invalidate(im);
        frame(0, 1);
    }

    // The stretched draws of one image.
    std::vector<Stretched> stretched(IMAGE* im) {
        // Draws are matched to an image by its top left corner, so images in one test must stand
        // at different places.
        std::vector<Stretched> out;
        for (const Stretched& d : g_stretched)
            if (d.x == im->abs_x && d.y == im->abs_y)
                out.push_back(d);
        return out;
    }

private:
    void (*saved_stretched_)(int, int, PIXMAP*, int, int, COLOR, int) = nullptr;
};

TEST_F(ImageTest, SizeRules) {
    // The image is 100 by 50. Fixed ignores the size asked for, and free takes it as it is. Lock
    // ratio gives the largest 2:1 box that fits: 60x20 becomes 40x20. For 1x300 the height would
    // round down to 0 and is held at 1.
    const struct {
        int32_t resizeable;
        int w, h;    // asked
        int rw, rh;  // given
    } cases[] = {
        {IMAGE_FIXED, 300, 300, 100, 50},   {IMAGE_FIXED, 10, 10, 100, 50},   {IMAGE_LOCK_RATIO, 100, 100, 100, 50},
        {IMAGE_LOCK_RATIO, 60, 20, 40, 20}, {IMAGE_LOCK_RATIO, 1, 300, 1, 1}, {IMAGE_FREE, 70, 90, 70, 90},
    };
    for (const auto& c : cases) {
        IMAGE* im = image("img/wide", c.resizeable, c.w, c.h);
        EXPECT_EQ(im->rect.width, c.rw) << c.resizeable << " " << c.w << "x" << c.h;
        EXPECT_EQ(im->rect.height, c.rh) << c.resizeable << " " << c.w << "x" << c.h;
        window_destroy(im);
    }
}

TEST_F(ImageTest, UnknownNameShowsNothingAndKeepsTheSize) {
    // Even the fixed mode keeps 70x30 here, as without a record there is no image size to impose.
    IMAGE* im = image("img/missing", IMAGE_FIXED, 70, 30);
    EXPECT_EQ(im->record, nullptr);
    EXPECT_EQ(im->rect.width, 70);
    EXPECT_EQ(im->rect.height, 30);
    paint(im);
    EXPECT_TRUE(draws("bitmap").empty());
    EXPECT_TRUE(g_stretched.empty());
}

TEST_F(ImageTest, LooksUpOnlyWhenTheNameChanges) {
    IMAGE* im = image("img/late", IMAGE_FIXED, 70, 30);
    EXPECT_EQ(im->record, nullptr);
    // The image arrives only after the first look-up has failed, so a second look-up would find it
    // and show up as a record.
    add_image("img/late", 20, 10);
    set_name(im, "img/late");  // the same name: not looked up again
    EXPECT_EQ(im->record, nullptr);
    EXPECT_EQ(im->rect.width, 70);
    set_name(im, "img/wide");
    ResourceRecord* wide = im->record;
    ASSERT_NE(wide, nullptr);
    set(im, "resizeable", IMAGE_FREE);  // another attribute: the record stays
    EXPECT_EQ(im->record, wide);
    set_name(im, "img/late");
    ASSERT_NE(im->record, nullptr);
    // The width of 20 tells the late image from the 100-pixel one that was shown before.
    EXPECT_EQ(im->record->bitmap()->logical_width(), 20);
}

TEST_F(ImageTest, Drawing) {
    // Asked for at 10x10 but drawn at its own width of 100, through the plain bitmap call and not
    // the stretched one.
    IMAGE* fixed = image("img/wide", IMAGE_FIXED, 10, 10, "F");
    paint(fixed);
    auto plain = draws("bitmap");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].x, fixed->abs_x);
    EXPECT_EQ(plain[0].w, 100);
    EXPECT_EQ(plain[0].colour, 0u);

    IMAGE* loose = image("img/wide", IMAGE_FREE, 80, 90, "R", 300);
    paint(loose);
    auto over = stretched(loose);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].w, 80);
    EXPECT_EQ(over[0].h, 90);
    EXPECT_EQ(over[0].flags, 16);

    // Lock Ratio draws the largest box of the image's ratio in the window,
    // also when the window was given another size from outside the rule.
    IMAGE* locked = image("img/wide", IMAGE_LOCK_RATIO, 60, 20, "L", 600);
    // Written directly into the rectangle, because window_set_size would apply the rule and turn
    // 90x30 into 60x30 before the paint.
    locked->rect.width = 90;  // as a layout would leave it
    locked->rect.height = 30;
    paint(locked);
    // Since draws are matched by corner, finding one here also shows that the box sits at the
    // window's top left and is not centred.
    auto boxed = stretched(locked);
    ASSERT_EQ(boxed.size(), 1u);
    EXPECT_EQ(boxed[0].w, 60);
    EXPECT_EQ(boxed[0].h, 30);
}

TEST_F(ImageTest, ImagesAreTransparentAndRoundTrip) {
    IMAGE* im = image("img/wide", IMAGE_LOCK_RATIO, 100, 100, "I1");
    EXPECT_TRUE(window_is_transparent(im));
    dstring first;
    rt->WriteProject(first);
    rt->Reset();
    // The image has to be in place before the text is applied, because a name is looked up when it
    // is set and setting the same name again does not repeat it.
    add_image("img/wide", 100, 50);
    apply(first.c_str());
    SCOPE* s = rt->RootObject()->scope.FindScope("I1");
    ASSERT_NE(s, nullptr);
    auto* back = reinterpret_cast<IMAGE*>(s->user);
    EXPECT_STREQ(back->bitmap.c_str(), "img/wide");
    EXPECT_EQ(back->resizeable, IMAGE_LOCK_RATIO);
    ASSERT_NE(back->record, nullptr);
    // The saved control was asked for at 100x100 and cut to 100x50 by the locked ratio; loading
    // must arrive at the same size.
    EXPECT_EQ(back->rect.width, 100);
    EXPECT_EQ(back->rect.height, 50);
    dstring second;
    rt->WriteProject(second);
    EXPECT_STREQ(second.c_str(), first.c_str());
}

}  // namespace image_test
