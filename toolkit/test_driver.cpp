#include "toolkit/test_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/key_state.h"
#include "host/native.h"
#include "host/test_link.h"
#include "platform/image/imagefile.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "platform/shell/native_window.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/list.h"
#include "toolkit/window.h"

namespace {

int g_frames_left = -1;
// Modifiers of the last key command; let go before the next command too, as
// a key may open a modal loop that takes further commands.
std::string g_held_modifiers;

// Input held by the rule in force, handed on once it is lifted.
struct HeldInput {
    int message;
    intptr_t p1, p2;
};
std::vector<HeldInput> g_held;
InputRule g_rule = nullptr;

struct ExtraCommand {
    std::string name;
    TestDriverCommand fn = nullptr;
};
ExtraCommand g_extra[8];

uint32_t tag_of(const char* s) {
    if (s[0] == '#')
        return uint32_t(std::strtoul(s + 1, nullptr, 10));
    uint32_t tag = 0;
    for (int i = 0; i < 4; i++)
        tag = tag << 8 | uint8_t(s[i] ? s[i] : ' ');
    return tag;
}

bool shown(WINDOW* w) {
    for (WINDOW* p = w; p; p = p->owner)
        if (!(p->flags & WF_VISIBLE))
            return p == window_state().root;
    return true;
}

template <typename Match>
WINDOW* find(WINDOW* parent, const Match& match) {
    for (WINDOW* w = parent->first; w; w = w->next) {
        if (match(w) && shown(w))
            return w;
        if (WINDOW* inner = find(w, match))
            return inner;
    }
    return nullptr;
}

// A window docked in a DOCK with that text, shown or not.
WINDOW* find_docked(WINDOW* parent, const std::string& text) {
    for (WINDOW* w = parent->first; w; w = w->next) {
        if (text == window_get_text(w)->c_str() && dock_window_node(w))
            return w;
        if (WINDOW* inner = find_docked(w, text))
            return inner;
    }
    return nullptr;
}

std::string where(WINDOW* w) {
    if (!w)
        return "none";
    char out[64];
    std::snprintf(out, sizeof out, "%d %d %d %d", w->abs_x, w->abs_y, w->rect.width, w->rect.height);
    return out;
}

void with_modifiers(const char* mods, int down) {
    if (!mods)
        return;
    g_held_modifiers = down ? mods : "";
    if (std::strchr(mods, 'c'))
        key_state_set(KEY_CONTROL, down);
    if (std::strchr(mods, 's'))
        key_state_set(KEY_SHIFT, down);
    if (std::strchr(mods, 'a'))
        key_state_set(KEY_ALT, down);
}

// One event of an input command, posted as the platform posts its events;
// while a rule is in force, served, dropped or held as the rule says for the
// platform's event of that kind, so that the test link can do nothing a
// user cannot.
void post(HostEventType as, int message, intptr_t p1, intptr_t p2) {
    const InputFate fate = g_rule ? g_rule(as) : INPUT_SERVE;
    if (fate == INPUT_HOLD)
        g_held.push_back({message, p1, p2});
    else if (fate == INPUT_SERVE)
        gui_post_event(message, p1, p2);
}

// What the rule held, in the order it came, once no rule is in force (an
// event handed on may start another load, whose rule holds the rest).
void hand_on_held() {
    while (!g_rule && !g_held.empty()) {
        const HeldInput h = g_held.front();
        g_held.erase(g_held.begin());
        gui_post_event(h.message, h.p1, h.p2);
    }
}

// Events are answered before they are posted: one may start a modal loop
// whose frames go on taking commands, and the test waits for each answer.
std::string ack() {
    host_test_link_write_line("ok");
    return "";
}

// The first top-level window's last presented image as an RGB PNG file.
std::string shot(WINDOW* top, const std::string& path) {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (!top || !top->native || !host_headless_image(top->native->handle, &pixels, &w, &h) || w <= 0 || h <= 0)
        return "none";
    std::string rgb(size_t(w) * size_t(h) * 3, '\0');
    for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
        rgb[i * 3] = char(pixels[i] >> 16);
        rgb[i * 3 + 1] = char(pixels[i] >> 8);
        rgb[i * 3 + 2] = char(pixels[i]);
    }
    size_t size = rgb.size() + 65536;
    std::string png(size, '\0');
    if (!png_encode_rgb_to_memory(reinterpret_cast<const uint8_t*>(rgb.data()), w, h,
                                  reinterpret_cast<uint8_t*>(png.data()), &size))
        return "none";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return "none";
    bool ok = std::fwrite(png.data(), 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok ? std::to_string(w) + " " + std::to_string(h) : "none";
}

std::string run(char* line) {
    char* arg = std::strchr(line, ' ');
    if (arg)
        *arg++ = 0;
    const std::string command = line, rest = arg ? arg : "";
    WINDOW* root = window_state().root;
    int x = 0, y = 0;
    bool point = arg && std::sscanf(arg, "%d %d", &x, &y) == 2;
    if (command == "id" || command == "get") {
        uint32_t id = tag_of(rest.c_str());
        WINDOW* w = find(root, [id](WINDOW* c) { return c->id == id; });
        if (command == "id")
            return where(w);
        if (!w)
            return "none";
        // An empty text is an answer too: an empty line, where returning ""
        // would leave the asker waiting.
        host_test_link_write_line(window_get_text(w)->c_str());
        return "";
    }
    if (command == "text")
        return where(find(root, [&rest](WINDOW* c) { return rest == window_get_text(c)->c_str(); }));
    if (command == "count") {
        // count <class>: the visible windows of that class.
        WINDOW* klass = window_find_class(rest.c_str());
        int n = 0;
        struct Walk {
            static void count(WINDOW* parent, WINDOW* k, int* n) {
                for (WINDOW* w = parent->first; w; w = w->next) {
                    *n += w->klass == k && shown(w);
                    count(w, k, n);
                }
            }
        };
        if (klass)
            Walk::count(root, klass, &n);
        return std::to_string(n);
    }
    if (command == "find" || command == "lowest") {
        // find <class> <text>: the class keeps the search off labels and
        // fields that show the same text. lowest <class> <text>: of the shown
        // controls inside that one (windows holding no shown window), the one
        // whose bottom edge lies lowest.
        size_t space = rest.find(' ');
        WINDOW* klass = space == std::string::npos ? nullptr : window_find_class(rest.substr(0, space).c_str());
        std::string text = space == std::string::npos ? "" : rest.substr(space + 1);
        if (!klass)
            return "none";
        WINDOW* w =
            find(root, [klass, &text](WINDOW* c) { return c->klass == klass && text == window_get_text(c)->c_str(); });
        if (command == "lowest" && w) {
            struct Walk {
                // True when the parent holds a shown window.
                static bool lowest(WINDOW* parent, WINDOW** out) {
                    bool any = false;
                    for (WINDOW* c = parent->first; c; c = c->next) {
                        if (!(c->flags & WF_VISIBLE))
                            continue;
                        any = true;
                        if (!lowest(c, out) &&
                            (!*out || c->abs_y + c->rect.height > (*out)->abs_y + (*out)->rect.height))
                            *out = c;
                    }
                    return any;
                }
            };
            WINDOW* low = nullptr;
            Walk::lowest(w, &low);
            w = low;
        }
        return where(w);
    }
    if (command == "tab") {
        // As a click on the docked window's tab (in the modal window while
        // one is up, as clicks go there).
        WINDOW* modal = window_get_modal();
        WINDOW* w = find_docked(modal ? modal : root, rest);
        return w && dock_select_window(w) ? "ok" : "none";
    }
    if (command == "row") {
        // The shown row of a LIST in the list view whose caption is the text
        // (in the modal window while one is up), where a click lands on it.
        WINDOW* modal = window_get_modal();
        std::string found = "none";
        find(modal ? modal : root, [&rest, &found](WINDOW* c) {
            LIST* l = list_of(c);
            if (!l || (l->style & LIST_VIEW_GRID) || !shown(c))
                return false;
            for (ListRow* r = l->rows.first; r; r = r->next) {
                const int top = list_header_height(c) + r->y - l->scroll_y, height = r->height > 0 ? r->height : 2;
                if (r->cells.first && rest == r->cells.first->text.c_str() && top >= 0 &&
                    top + height <= c->rect.height && list_row_at(c, 4, top + height / 2) == r) {
                    char at[64];
                    std::snprintf(at, sizeof at, "%d %d %d %d", c->abs_x, c->abs_y + top, c->rect.width / 2, height);
                    found = at;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    if (command == "cursor")
        return window_state().mouse ? std::to_string(pointer_get_cursor(window_state().mouse)) : "none";
    if (command == "tops") {
        std::string out;
        for (WINDOW* w = root->first; w; w = w->next)
            out += (out.empty() ? "" : " | ") + std::string(window_get_text(w)->c_str());
        return out;
    }
    if (command == "native") {
        WINDOW* top = root->first;
        int r[4];
        if (!top || !top->native || !host_window_rect(top->native->handle, r))
            return "none";
        char out[64];
        std::snprintf(out, sizeof out, "%d %d %d %d ", r[0], r[1], r[2], r[3]);
        return out + std::string(host_window_title(top->native->handle));
    }
    if (command == "wheel" && point) {
        static const struct {
            const char* name;
            int message;
        } kTurns[] = {{"back", MSG_WHEEL_BACK},
                      {"forward", MSG_WHEEL_FORWARD},
                      {"left", MSG_WHEEL_LEFT},
                      {"right", MSG_WHEEL_RIGHT}};
        const std::string turn = rest.substr(rest.rfind(' ') + 1);
        for (const auto& t : kTurns)
            if (turn == t.name) {
                ack();
                const bool sideways = t.message == MSG_WHEEL_LEFT || t.message == MSG_WHEEL_RIGHT;
                post(HOST_EVENT_MOUSE_MOVE, MSG_POINTER_MOVE, x, y);
                post(sideways ? HOST_EVENT_WHEEL_SIDEWAYS : HOST_EVENT_WHEEL, t.message, x, y);
                return "";
            }
        return "unknown";
    }
    const bool pointer = point && (command == "move" || command == "press" || command == "release" ||
                                   command == "click" || command == "dclick");
    if (pointer)
        ack();
    if (pointer && command == "move")
        return post(HOST_EVENT_MOUSE_MOVE, MSG_POINTER_MOVE, x, y), "";
    if (point && (command == "press" || command == "click" || command == "dclick"))
        post(HOST_EVENT_BUTTON_DOWN, MSG_POINTER_DOWN, x, y);
    if (point && (command == "release" || command == "click" || command == "dclick"))
        post(HOST_EVENT_BUTTON_UP, MSG_POINTER_UP, x, y);
    if (point && command == "dclick") {
        post(HOST_EVENT_BUTTON_DBLCLK, MSG_POINTER_DOUBLE, x, y);
        post(HOST_EVENT_BUTTON_UP, MSG_POINTER_UP, x, y);
    }
    if (pointer)
        return "";
    if (command == "key" && arg) {
        ack();
        char* mods = nullptr;
        int code = int(std::strtol(arg, &mods, 10));
        with_modifiers(mods, 1);
        post(HOST_EVENT_KEY_DOWN, MSG_KEYDOWN, code, 0);
        post(HOST_EVENT_KEY_UP, MSG_KEYUP, code, 0);
        with_modifiers(mods, 0);
        return "";
    }
    if (command == "shot")
        return shot(root->first, rest);
    if (command == "shottop" && arg) {
        // shottop <n> <path>: the n-th top-level window (0 the first).
        char* path = nullptr;
        long n = std::strtol(arg, &path, 10);
        WINDOW* top = root->first;
        for (; top && n > 0; n--)
            top = top->next;
        return shot(top, path && *path == ' ' ? path + 1 : "");
    }
    if (command == "screen") {
        // screen <title>: where the screen shows that top-level window, as
        // the native layer reports it (device pixels: x y width height).
        for (WINDOW* w = root->first; w; w = w->next) {
            int r[4];
            if (rest == window_get_text(w)->c_str() && w->native && host_window_rect(w->native->handle, r))
                return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " +
                       std::to_string(r[3]);
        }
        return "none";
    }
    if (command == "missing") {
        dstring names;
        resource_missing_bitmaps(names);
        return names.length ? names.c_str() : "none";
    }
    if (command == "menu" && arg) {
        // What choosing a menu entry with that command id sends the frame
        // (the first top-level window); the entry is chosen by a press on it.
        ack();
        post(HOST_EVENT_BUTTON_DOWN, MSG_MENU_COMMAND, intptr_t(tag_of(arg)), 0);
        return "";
    }
    if (command == "close") {
        // As the window manager's close button on the first top-level window.
        ack();
        if (WINDOW* top = root->first)
            post(HOST_EVENT_CLOSE, MSG_NATIVE_CLOSE, reinterpret_cast<intptr_t>(top->native), 0);
        return "";
    }
    if ((command == "down" || command == "up") && arg) {
        ack();
        // The dispatch keeps the key's state, as for the platform's events.
        if (command == "down")
            post(HOST_EVENT_KEY_DOWN, MSG_KEYDOWN, std::atoi(arg), 0);
        else
            post(HOST_EVENT_KEY_UP, MSG_KEYUP, std::atoi(arg), 0);
        return "";
    }
    if ((command == "hold" || command == "free") && arg)
        return key_state_set(std::atoi(arg), command == "hold"), "ok";
    if (command == "type") {
        ack();
        for (char c : rest)
            post(HOST_EVENT_CHAR, MSG_CHAR, uint8_t(c), 0);
        return "";
    }
    for (const ExtraCommand& e : g_extra)
        if (e.fn && e.name == command)
            return e.fn(rest);
    if (command == "frames" && arg) {
        g_frames_left = std::atoi(arg);
        return "";
    }
    return "unknown";
}

}  // namespace

void test_driver_set_input_rule(InputRule rule) { g_rule = rule; }

void test_driver_add_command(const char* name, TestDriverCommand fn) {
    for (ExtraCommand& e : g_extra)
        if (e.name == name || !e.fn) {
            e.name = name;
            e.fn = fn;
            return;
        }
}

void test_driver_poll() {
    if (!host_test_link_open())
        return;
    // Held input is handed on at the first frame without a rule, as the
    // platform's is at the load's end, whether or not the test waits for
    // frames meanwhile.
    hand_on_held();
    if (g_frames_left > 0 && --g_frames_left == 0) {
        g_frames_left = -1;
        host_test_link_write_line("ok");
    }
    if (g_frames_left > 0)
        return;
    char line[1024];
    while (g_frames_left <= 0 && host_test_link_read_line(line, sizeof line)) {
        // A command may have run a whole load (whose frames took further
        // commands): what it held goes before the next command.
        hand_on_held();
        if (!g_held_modifiers.empty())
            with_modifiers(std::string(g_held_modifiers).c_str(), 0);
        std::string answer = run(line);
        if (!answer.empty())
            host_test_link_write_line(answer.c_str());
    }
}
