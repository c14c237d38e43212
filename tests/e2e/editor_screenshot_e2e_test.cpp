// Korvo Editor's window with an example project open, at 1x and 2x: every
// image it asks for exists, and the picture matches the stored reference
// within a small tolerance. The references are stored shrunk (an average of
// each 4 x 4 logical block), which keeps them small and forgives the
// sub-pixel differences of text and curves; KORVO_GOLDEN_UPDATE=1 writes
// them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/editor_process.h"
#include "platform/image/imagefile.h"
#include "platform/render/renderer.h"
#include "support/file_bytes.h"

namespace {

constexpr int kBlock = 4;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

Image load(const std::string& path) {
    Image out;
    std::string bytes = read_bytes(path);
    PIXMAP* p = png_decode_from_memory(bytes.data(), bytes.size());
    if (!p)
        return out;
    out.width = p->width;
    out.height = p->height;
    const uint32_t* px = static_cast<const uint32_t*>(p->data());
    for (int i = 0; i < out.width * out.height; i++)
        out.rgb.insert(out.rgb.end(), {uint8_t(px[i] >> 16), uint8_t(px[i] >> 8), uint8_t(px[i])});
    std::free(p);
    return out;
}

// Averages blocks of `block` x `block` pixels.
Image shrink(const Image& in, int block) {
    Image out;
    out.width = in.width / block;
    out.height = in.height / block;
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            for (int c = 0; c < 3; c++) {
                int sum = 0;
                for (int dy = 0; dy < block; dy++)
                    for (int dx = 0; dx < block; dx++)
                        sum += in.rgb[(size_t(y * block + dy) * size_t(in.width) + size_t(x * block + dx)) * 3 + c];
                out.rgb.push_back(uint8_t(sum / (block * block)));
            }
    return out;
}

void save(const Image& image, const std::string& path) {
    size_t size = image.rgb.size() + 65536;
    std::vector<uint8_t> png(size);
    ASSERT_TRUE(png_encode_rgb_to_memory(image.rgb.data(), image.width, image.height, png.data(), &size));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(size));
}

// The editor on an example at the test's scale, its first frames drawn.
class EditorScreenshot : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<EditorProcess> start(EditorHome& home, const char* example) {
        const std::string project = std::string(KORVO_SOURCE_DIR) + "/examples/" + example;
        auto editor = std::make_unique<EditorProcess>(
            home, std::vector<std::string>{project}, true,
            std::vector<std::pair<std::string, std::string>>{{"KORVO_DPI", GetParam() == 2 ? "192" : "96"}});
        EXPECT_TRUE(editor->linked());
        EXPECT_EQ(editor->ask("frames 5"), "ok");
        return editor;
    }
};

TEST_P(EditorScreenshot, MatchesTheReferenceWithNothingMissing) {
    const int scale = GetParam();
    EditorHome home;
    auto started = start(home, "mixer.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    EXPECT_EQ(editor.ask("missing"), "none");
    const std::string shot = home.dir.file("shot.png");
    ASSERT_NE(editor.ask("shot " + shot), "none");
    EXPECT_EQ(editor.terminate(), 0);

    Image got = shrink(load(shot), kBlock * scale);
    ASSERT_GT(got.width, 0);
    const std::string reference =
        std::string(KORVO_SOURCE_DIR) + "/tests/e2e/references/editor_" + std::to_string(scale) + "x.png";
    if (std::getenv("KORVO_GOLDEN_UPDATE")) {
        save(got, reference);
        return;
    }
    Image want = load(reference);
    ASSERT_EQ(want.width, got.width);
    ASSERT_EQ(want.height, got.height);
    // Blocks whose average moved by more than a few levels: only a handful
    // may (a caret, a clock-driven value).
    int off = 0;
    for (size_t i = 0; i < want.rgb.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d = std::max(d, std::abs(int(want.rgb[i + c]) - int(got.rgb[i + c])));
        off += d > 12;
    }
    EXPECT_LE(off, int(want.rgb.size() / 3 / 200)) << off << " of " << want.rgb.size() / 3 << " blocks differ";
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

Box box_of(const std::string& answer) {
    Box b;
    if (std::sscanf(answer.c_str(), "%d %d %d %d", &b.x, &b.y, &b.width, &b.height) != 4)
        b = Box{};
    return b;
}

uint32_t pixel(const Image& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return 0xFFFFFFFFu;
    const uint8_t* p = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// On a 1920 x 1080 screen at first start the window is the screen, never
// larger (at 2x too), and the mixer's 1024 x 724 surface can be seen whole:
// at 1x without scrolling, at 2x (where the screen holds 960 x 540 units)
// corner by corner with the wheel and Shift+wheel. The controls along the
// surface's far edges are drawn there, not cut off.
TEST_P(EditorScreenshot, MixerWholeAtFirstStart) {
    const int scale = GetParam();
    EditorHome home;
    auto started = start(home, "mixer.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    EXPECT_EQ(editor.ask("native"), "0 0 1920 1080 Korvo Editor [mixer.zrml]");
    const Box preview = box_of(editor.ask("find FRAME KORVO"));
    ASSERT_GT(preview.width, 0);
    const std::string over =
        std::to_string(preview.x + preview.width / 2) + " " + std::to_string(preview.y + preview.height / 2);
    // Surface points inside the right-most and lowest controls: the end of
    // the hint's field (top right), the scope's lower right, the display's
    // bottom and the last channel's value (bottom right).
    struct Edge {
        const char* what;
        int x, y;
        bool top;
    };
    const Edge edges[] = {
        {"Hint", 995, 30, true}, {"Scope", 1000, 500, false}, {"Display", 785, 566, false}, {"Db8", 686, 486, false}};
    // The page where it is now, wholly in view across and, for the corner
    // looked at, down; the points of that corner drawn.
    auto look = [&](const char* name, bool top) {
        const Box page = box_of(editor.ask("find ZARNINTERFACE Mixer"));
        ASSERT_EQ(page.width, 1024);
        ASSERT_EQ(page.height, 724);
        EXPECT_LE(page.x + page.width, preview.x + preview.width) << name;
        if (scale == 1 || !top) {
            EXPECT_LE(page.y + page.height, preview.y + preview.height) << name;
        }
        if (scale == 1 || top) {
            EXPECT_GE(page.y, preview.y) << name;
        }
        if (scale == 1) {
            EXPECT_GE(page.x, preview.x) << name;
        }
        const std::string shot = home.dir.file(name);
        ASSERT_EQ(editor.ask("shot " + shot), "1920 1080");
        const Image image = load(shot);
        for (const Edge& e : edges) {
            if (scale == 2 && e.top != top)
                continue;
            const uint32_t p = pixel(image, (page.x + e.x) * scale, (page.y + e.y) * scale);
            EXPECT_NE(p, 0u) << e.what << " is not drawn in " << name;
            EXPECT_NE(p, 0xFFFFFFFFu) << e.what << " is off the picture in " << name;
        }
    };
    if (scale == 1) {
        look("whole.png", false);
    } else {
        for (int i = 0; i < 80; i++)
            editor.ask("wheel " + over + " back");
        ASSERT_EQ(editor.ask("hold 1"), "ok");  // Shift
        for (int i = 0; i < 80; i++)
            editor.ask("wheel " + over + " back");
        ASSERT_EQ(editor.ask("free 1"), "ok");
        ASSERT_EQ(editor.ask("frames 3"), "ok");
        look("bottom_right.png", false);
        for (int i = 0; i < 80; i++)
            editor.ask("wheel " + over + " forward");
        ASSERT_EQ(editor.ask("frames 3"), "ok");
        look("top_right.png", true);
    }
    EXPECT_EQ(editor.terminate(), 0);
}

// The beats example's Play button is in view at first start, at 1x and 2x.
TEST_P(EditorScreenshot, BeatsPlayIsInViewAtFirstStart) {
    EditorHome home;
    auto started = start(home, "beats.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    const Box preview = box_of(editor.ask("find FRAME KORVO"));
    const Box play = box_of(editor.ask("find CustomButton Play"));
    ASSERT_GT(play.width, 0);
    EXPECT_GE(play.x, preview.x);
    EXPECT_GE(play.y, preview.y);
    EXPECT_LE(play.x + play.width, preview.x + preview.width);
    EXPECT_LE(play.y + play.height, preview.y + preview.height);
    EXPECT_EQ(editor.terminate(), 0);
}

// Every kind of control, one beside the other along the top of a page, each
// with its top-left corner free to click: a project the test writes.
const char* const kKinds[] = {"Fader",       "Multiball", "Pads",        "Switches",   "SurfaceLCD", "Leds",
                              "MultiSlider", "RingArea",  "SignalScope", "Container",  "Knob",       "CustomButton",
                              "Range",       "Image",     "Breakpoint",  "StepSwitch", "StepSlider", "StepNote",
                              "Monitor",     "Text",      "Gesture",     "KorvoMenu",  "Canvas"};

std::string every_kind_project(EditorHome& home) {
    std::string text =
        "<ZRML>\n<PROJECT version=\"5400\" width=\"1024\" height=\"724\"/>\n"
        "<WINDOW class=\"ZARNINTERFACE\" text=\"Kinds\">\n";
    int x = 10;
    for (const char* kind : kKinds) {
        text += "<WINDOW class=\"" + std::string(kind) + "\" text=\"K" + kind + "\" x=\"" + std::to_string(x) +
                "\" y=\"10\" width=\"40\" height=\"40\"/>\n";
        x += 20;
    }
    text += "</WINDOW>\n</ZRML>\n";
    const std::string path = home.dir.file("kinds.zrml");
    write_bytes(path, text);
    return path;
}

bool inside(const Box& b, const Box& in) {
    return b.x >= in.x && b.y >= in.y && b.x + b.width <= in.x + in.width && b.y + b.height <= in.y + in.height;
}

// How many pixels of a box (units) in a picture (device pixels) differ from
// its most common colour: a control that is drawn shows some.
int drawn_pixels(const Image& image, const Box& b, int scale) {
    std::map<uint32_t, int> count;
    for (int y = b.y * scale; y < (b.y + b.height) * scale; y++)
        for (int x = b.x * scale; x < (b.x + b.width) * scale; x++)
            count[pixel(image, x, y)]++;
    int most = 0, all = 0;
    for (const auto& [colour, n] : count) {
        most = std::max(most, n);
        all += n;
    }
    return all - most;
}

// On a 1920 x 1080 screen, at 1x and at 2x (where the OBJECTS dock is 231
// units high), the Properties and Behavior pages of every kind can be worked
// in: a page that does not fit scrolls under the wheel until its last row
// shows whole inside the dock, and that row is drawn there. One page of each
// family of kinds is kept as a picture.
TEST_P(EditorScreenshot, EveryKindsPagesReachTheirLastRow) {
    const int scale = GetParam();
    EditorHome home;
    const std::string project = every_kind_project(home);
    EditorProcess editor(home, {project}, true, {{"KORVO_DPI", scale == 2 ? "192" : "96"}});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 5"), "ok");
    const Box objects = box_of(editor.ask("find DOCK OBJECTS"));
    ASSERT_GT(objects.height, 0);
    EXPECT_LE((objects.y + objects.height) * scale, 1080);
    const char* pictured[] = {"Knob", "Multiball", "CustomButton", "StepNote"};
    int scrolled = 0;
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        const Box control = box_of(editor.ask(std::string("find ") + kind + " K" + kind));
        ASSERT_GT(control.width, 0);
        ASSERT_EQ(editor.ask("click " + std::to_string(control.x + 3) + " " + std::to_string(control.y + 3)), "ok");
        for (const char* host : {"Properties", "Behavior"}) {
            SCOPED_TRACE(host);
            // The tabs of the OBJECTS dock: "Properties" first, "Behavior" beside it.
            const int tab_x = objects.x + (host[0] == 'P' ? 30 : 90);
            ASSERT_EQ(editor.ask("click " + std::to_string(tab_x) + " " + std::to_string(objects.y + 9)), "ok");
            ASSERT_EQ(editor.ask("frames 2"), "ok");
            const Box page = box_of(editor.ask(std::string("find FRAME ") + host));
            ASSERT_GT(page.height, 0);
            const std::string wheel_at =
                std::to_string(page.x + page.width / 2) + " " + std::to_string(page.y + page.height - 10);
            Box last = box_of(editor.ask(std::string("lowest FRAME ") + host));
            for (int turn = 0; turn < 60 && last.y + last.height > page.y + page.height; turn++) {
                editor.ask("wheel " + wheel_at + " back");
                last = box_of(editor.ask(std::string("lowest FRAME ") + host));
                scrolled += turn == 0;
            }
            EXPECT_TRUE(inside(last, page)) << last.x << " " << last.y << " " << last.width << "x" << last.height;
            if (std::find(std::begin(pictured), std::end(pictured), std::string(kind)) == std::end(pictured))
                continue;
            ASSERT_EQ(editor.ask("frames 2"), "ok");
            const std::string shot = home.dir.file(std::string(kind) + "_" + host + ".png");
            ASSERT_EQ(editor.ask("shot " + shot), "1920 1080");
            EXPECT_GT(drawn_pixels(load(shot), last, scale), 0) << "the last row is not drawn";
        }
    }
    // At 2x some pages are longer than the dock: the scrolling was tried.
    if (scale == 2) {
        EXPECT_GT(scrolled, 0);
    }
    EXPECT_EQ(editor.terminate(), 0);
}

// The splitter between MAPPING and OBJECTS can be found (the resize cursor
// over it, a unit into MAPPING's margin as well) and dragged either way,
// down to give MAPPING room and back up to give OBJECTS its height again;
// the next start keeps where it was left.
TEST_P(EditorScreenshot, SplitterBetweenDocksIsFoundDraggedAndKept) {
    EditorHome home;
    Box objects, moved;
    {
        auto started = start(home, "mixer.zrml");
        ASSERT_TRUE(started->linked());
        EditorProcess& editor = *started;
        objects = box_of(editor.ask("find DOCK OBJECTS"));
        ASSERT_GT(objects.height, 0);
        // Drags the splitter by dy from a unit below MAPPING's bottom edge.
        auto drag = [&](int dy) {
            const Box mapping = box_of(editor.ask("find DOCK MAPPING"));
            const std::string x = std::to_string(mapping.x + mapping.width / 2) + " ";
            const int y = mapping.y + mapping.height + 1;
            ASSERT_EQ(editor.ask("move " + x + std::to_string(y)), "ok");
            EXPECT_EQ(editor.ask("cursor"), "3");
            ASSERT_EQ(editor.ask("press " + x + std::to_string(y)), "ok");
            ASSERT_EQ(editor.ask("move " + x + std::to_string(y + dy / 2)), "ok");
            ASSERT_EQ(editor.ask("release " + x + std::to_string(y + dy)), "ok");
            ASSERT_EQ(editor.ask("frames 2"), "ok");
        };
        drag(60);
        moved = box_of(editor.ask("find DOCK OBJECTS"));
        EXPECT_EQ(moved.y, objects.y + 60);
        EXPECT_EQ(moved.height, objects.height - 60);
        drag(-40);
        moved = box_of(editor.ask("find DOCK OBJECTS"));
        EXPECT_EQ(moved.y, objects.y + 20);
        EXPECT_EQ(moved.height, objects.height - 20);
        EXPECT_EQ(editor.terminate(), 0);
    }
    auto again = start(home, "mixer.zrml");
    ASSERT_TRUE(again->linked());
    const Box kept = box_of(again->ask("find DOCK OBJECTS"));
    EXPECT_EQ(kept.y, moved.y);
    EXPECT_EQ(kept.height, moved.height);
    EXPECT_EQ(again->terminate(), 0);
}

// On the X display itself (Xvfb's 1920 x 1080 screen in the test run): the
// first start's window is the screen's work area at 1x and 2x, never larger,
// and its title is the desktop's.
TEST_P(EditorScreenshot, OnTheDisplayTheWindowFitsTheScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no X display";
    const int scale = GetParam();
    EditorHome home;
    const std::string project = std::string(KORVO_SOURCE_DIR) + "/examples/mixer.zrml";
    // The display's libraries keep caches until exit: no leak check here.
    EditorProcess editor(home, {project}, true,
                         {{"KORVO_HEADLESS", "0"},
                          {"KORVO_DPI", scale == 2 ? "192" : "96"},
                          {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 5"), "ok");
    const std::string native = editor.ask("native");
    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_EQ(std::sscanf(native.c_str(), "%d %d %d %d", &x, &y, &width, &height), 4) << native;
    EXPECT_GE(x, 0) << native;
    EXPECT_GE(y, 0) << native;
    EXPECT_LE(x + width, 1920) << native;
    EXPECT_LE(y + height, 1080) << native;
    EXPECT_GE(width, 1900) << native;
    EXPECT_GE(height, 1000) << native;
    EXPECT_EQ(editor.native_title(), "Korvo Editor [mixer.zrml]");
    EXPECT_EQ(editor.terminate(), 0);
}

// Copy a Fader, paste it twice, duplicate the last copy: at 1x and 2x each
// copy lands 20 right of and below the one before (the first paste 20 from
// the original, not in the row's one gap), is in view when it is made, no
// two start at the same place of the page, and each is drawn where it is.
TEST_P(EditorScreenshot, PastedAndDuplicatedControlsLandApartAndInView) {
    const int scale = GetParam();
    EditorHome home;
    auto started = start(home, "mixer.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    const Box preview = box_of(editor.ask("find FRAME KORVO"));
    // Whole, or, along a side where the control is larger than the preview
    // (a Fader is taller than the preview at 2x), from its start, which shows
    // near the preview's edge (the handles' margin before it).
    auto in_view = [&preview](const Box& b) {
        auto shows = [](int from, int size, int view_from, int view_size) {
            if (size <= view_size)
                return from >= view_from && from + size <= view_from + view_size;
            return from >= view_from && from <= view_from + 20;
        };
        return b.width > 0 && shows(b.x, b.width, preview.x, preview.width) &&
               shows(b.y, b.height, preview.y, preview.height);
    };
    const Box ch1 = box_of(editor.ask("find Fader Ch1"));
    ASSERT_TRUE(in_view(Box{ch1.x, ch1.y, ch1.width, 40}));
    ASSERT_EQ(editor.ask("click " + std::to_string(ch1.x + ch1.width / 2) + " " + std::to_string(ch1.y + 20)), "ok");
    ASSERT_EQ(editor.ask("key 67 c"), "ok");  // Ctrl+C
    struct Made {
        const char* command;
        const char* name;
    };
    const Made made[] = {{"key 86 c", "Ch9"}, {"key 86 c", "Ch10"}, {"menu dupl", "Ch11"}};
    std::vector<std::pair<int, int>> starts;
    auto page_start = [&editor](const Box& b) {
        const Box page = box_of(editor.ask("find ZARNINTERFACE Mixer"));
        return std::make_pair(b.x - page.x, b.y - page.y);
    };
    starts.push_back(page_start(ch1));
    for (const Made& m : made) {
        ASSERT_EQ(editor.ask(m.command), "ok");
        ASSERT_EQ(editor.ask("frames 2"), "ok");
        const Box b = box_of(editor.ask(std::string("find Fader ") + m.name));
        ASSERT_GT(b.width, 0) << m.name;
        EXPECT_TRUE(in_view(b)) << m.name << " at " << b.x << "," << b.y << " " << b.width << "x" << b.height
                                << " in the preview at " << preview.x << "," << preview.y << " " << preview.width << "x"
                                << preview.height;
        starts.push_back(page_start(b));
    }
    for (size_t i = 0; i < starts.size(); i++)
        for (size_t j = i + 1; j < starts.size(); j++)
            EXPECT_NE(starts[i], starts[j]) << i << " and " << j << " start at the same place";
    for (size_t i = 1; i < starts.size(); i++)
        EXPECT_EQ(starts[i], std::make_pair(starts[0].first + 20 * int(i), starts[0].second + 20 * int(i)))
            << made[i - 1].name << " is not " << 20 * i << " right of and below Ch1";
    // In the picture the last copy is drawn in its box: mostly not the
    // page's black.
    const std::string shot = home.dir.file("pasted.png");
    ASSERT_EQ(editor.ask("shot " + shot), "1920 1080");
    const Image image = load(shot);
    const Box last = box_of(editor.ask("find Fader Ch11"));
    int drawn = 0, all = 0;
    for (int y = last.y; y < last.y + last.height; y += 2)
        for (int x = last.x; x < last.x + last.width; x += 2, all++)
            drawn += pixel(image, x * scale, y * scale) != 0;
    EXPECT_GT(drawn, all / 3) << drawn << " of " << all;
    EXPECT_EQ(editor.terminate(), 0);
}

// A Fader made from the Palette (keys: the first kind clicked, Right to the
// Fader, Return) lands where no control is; at 2x that is out of the first
// view, and the preview scrolls to it.
TEST_P(EditorScreenshot, AControlMadeOutOfViewIsScrolledTo) {
    EditorHome home;
    auto started = start(home, "mixer.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    const Box preview = box_of(editor.ask("find FRAME KORVO"));
    const Box palette = box_of(editor.ask("find FRAME Palette"));
    ASSERT_GT(palette.width, 0);
    ASSERT_EQ(editor.ask("click " + std::to_string(palette.x + 20) + " " + std::to_string(palette.y + 20)), "ok");
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(editor.ask("key 266"), "ok");  // Breakpoint, Canvas, Container, Custom..., Fader
    ASSERT_EQ(editor.ask("key 13"), "ok");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    const Box made = box_of(editor.ask("find Fader Fader"));
    ASSERT_GT(made.width, 0) << editor.ask("count Fader");
    EXPECT_GE(made.x, preview.x);
    EXPECT_GE(made.y, preview.y);
    EXPECT_LE(made.x + made.width, preview.x + preview.width);
    EXPECT_LE(made.y + made.height, preview.y + preview.height);
    EXPECT_EQ(editor.terminate(), 0);
}

// The OSC targets page of Settings, without a device: its last line, whose
// targets they are, lies whole on the page and is drawn whole (text in its
// lower half too), at 1x and 2x.
TEST_P(EditorScreenshot, OscTargetsPageShowsItsLastLineWhole) {
    const int scale = GetParam();
    EditorHome home;
    auto started = start(home, "mixer.zrml");
    ASSERT_TRUE(started->linked());
    EditorProcess& editor = *started;
    ASSERT_EQ(editor.ask("menu seti"), "ok");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    ASSERT_EQ(editor.ask("tab OSC"), "ok");
    ASSERT_EQ(editor.ask("frames 2"), "ok");
    const Box dialog = box_of(editor.ask("find FRAME Settings"));
    const Box pages = box_of(editor.ask("id dock"));
    const Box line = box_of(editor.ask("find STATIC No Korvo connected: these are the preview's own targets"));
    ASSERT_GT(line.width, 0);
    EXPECT_GE(line.y, pages.y);
    EXPECT_LE(line.y + line.height, pages.y + pages.height) << "the line runs under the page's edge";
    const std::string shot = home.dir.file("settings.png");
    ASSERT_NE(editor.ask("shottop 1 " + shot), "none") << editor.ask("tops");
    const Image image = load(shot);
    // Dark runs along each pixel row of the line's lower half: letters give
    // many, an edge one.
    int most = 0;
    for (int y = (line.y - dialog.y + line.height / 2) * scale; y < (line.y - dialog.y + line.height) * scale; y++) {
        int runs = 0;
        bool dark = false;
        for (int x = (line.x - dialog.x) * scale; x < (line.x - dialog.x + line.width) * scale; x++) {
            const uint32_t p = pixel(image, x, y);
            const bool now = p != 0xFFFFFFFFu && ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 90;
            runs += now && !dark;
            dark = now;
        }
        most = std::max(most, runs);
    }
    EXPECT_GE(most, 10) << "the line's lower half is not drawn";
    EXPECT_EQ(editor.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorScreenshot, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "x"; });

// The Save dialog opens wholly on the 1920 x 1080 screen, centred on the main
// window when that is on screen: at 1x and 2x, headless and, when there is a
// display (the test command gives one, Xvfb), on the X server itself.
struct Placing {
    int scale;
    bool x11;
};

class EditorDialogPlace : public ::testing::TestWithParam<Placing> {};

// The editor's surroundings for a placing: its scale, and on the display
// without the leak check (the display's libraries keep caches).
std::vector<std::pair<std::string, std::string>> placing_env(const Placing& p) {
    std::vector<std::pair<std::string, std::string>> env = {{"KORVO_DPI", p.scale == 2 ? "192" : "96"}};
    if (p.x11) {
        env.emplace_back("KORVO_HEADLESS", "0");
        env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    return env;
}

bool screen_rect(EditorProcess& editor, const std::string& title, int* r) {
    return std::sscanf(editor.ask("screen " + title).c_str(), "%d %d %d %d", &r[0], &r[1], &r[2], &r[3]) == 4;
}

TEST_P(EditorDialogPlace, SaveDialogOpensOnScreenOverTheMainWindow) {
    const Placing p = GetParam();
    if (p.x11 && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    EditorHome home;
    EditorProcess editor(home, {}, true, placing_env(p));
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 5"), "ok");
    ASSERT_EQ(editor.ask("key 83c"), "ok");  // Ctrl+S on a new project: the Save dialog
    ASSERT_EQ(editor.ask("frames 5"), "ok");
    int dialog[4], main[4];
    ASSERT_TRUE(screen_rect(editor, "Save Project", dialog)) << editor.ask("tops");
    ASSERT_TRUE(screen_rect(editor, "Korvo Editor", main));
    SCOPED_TRACE(testing::Message() << "dialog " << dialog[0] << "," << dialog[1] << " " << dialog[2] << "x"
                                    << dialog[3] << "; main " << main[0] << "," << main[1] << " " << main[2] << "x"
                                    << main[3]);
    EXPECT_GE(dialog[0], 0);
    EXPECT_GE(dialog[1], 0);
    EXPECT_LE(dialog[0] + dialog[2], 1920);
    EXPECT_LE(dialog[1] + dialog[3], 1080);
    if (main[0] >= 0 && main[1] >= 0 && main[0] + main[2] <= 1920 && main[1] + main[3] <= 1080) {
        EXPECT_NEAR(dialog[0] + dialog[2] / 2, main[0] + main[2] / 2, 2 * p.scale);
        EXPECT_NEAR(dialog[1] + dialog[3] / 2, main[1] + main[3] / 2, 2 * p.scale);
    }
    // Its Save and Cancel buttons are on the screen too.
    int bx, by;
    ASSERT_TRUE(editor.centre("find BUTTON Cancel", &bx, &by));
    EXPECT_LE(by * p.scale, 1080);
    ASSERT_EQ(editor.ask("click " + std::to_string(bx) + " " + std::to_string(by)), "ok");
    ASSERT_EQ(editor.ask("frames 3"), "ok");
    EXPECT_EQ(editor.ask("tops"), "Korvo Editor");
    EXPECT_EQ(editor.terminate(), 0);
}

// The Save dialog takes a typed name: the keyboard starts in its name field
// with the stem selected, so typing replaces "Untitled" and Return saves (in
// the entries, the letters jumped to a folder and Return opened it). Save As
// of the saved project starts from its name the same way.
TEST_P(EditorDialogPlace, SaveAsTakesATypedNameAndReturnSaves) {
    const Placing p = GetParam();
    if (p.x11 && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    EditorHome home;
    EditorProcess editor(home, {}, true, placing_env(p));
    ASSERT_TRUE(editor.linked());
    ASSERT_EQ(editor.ask("frames 5"), "ok");
    struct Step {
        const char* keys;  // what opens the dialog
        const char* typed;
        const char* title;  // the main window's afterwards
    } steps[] = {{"key 83c", "myproj", "Korvo Editor [myproj.zrml]"},
                 {"key 83cs", "second", "Korvo Editor [second.zrml]"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        ASSERT_EQ(editor.ask(s.keys), "ok");
        ASSERT_EQ(editor.ask("frames 3"), "ok");
        int dialog[4];
        ASSERT_TRUE(screen_rect(editor, "Save Project", dialog)) << editor.ask("tops");
        ASSERT_EQ(editor.ask(std::string("type ") + s.typed), "ok");
        // The stem was replaced; the extension stayed.
        EXPECT_EQ(editor.ask("get #13"), std::string(s.typed) + ".zrml");
        ASSERT_EQ(editor.ask("key 13"), "ok");
        ASSERT_EQ(editor.ask("frames 3"), "ok");
        EXPECT_EQ(editor.ask("tops"), s.title);
        EXPECT_TRUE(std::filesystem::exists(home.dir.file(std::string(s.typed) + ".zrml")));
    }
    EXPECT_EQ(editor.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, EditorDialogPlace,
                         ::testing::Values(Placing{1, false}, Placing{2, false}, Placing{1, true}, Placing{2, true}),
                         [](const ::testing::TestParamInfo<Placing>& info) {
                             return std::to_string(info.param.scale) + "x" + (info.param.x11 ? "_x11" : "_headless");
                         });

}  // namespace
