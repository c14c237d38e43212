// The SDL2 back end: borderless windows on the desktop, presented from 32-bit
// images through the window surface, and SDL input turned into the event
// stream of host/native.h.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/error.h"
#include "host/gl_context.h"
#include "host/keys.h"
#include "host/native.h"
#include "host/native_internal.h"
#include "host/x11_clipboard.h"
#include "host/x11_errors.h"

// The key table's physical numbers are USB usages; SDL scancodes are the same.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 40 && SDL_SCANCODE_KP_0 == 98 &&
                  SDL_SCANCODE_LCTRL == 224 && SDL_SCANCODE_AUDIONEXT == 258,
              "SDL scancodes follow the USB usage numbers");

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL loads for the desktop's services, keeps one block for
// the life of the process even after SDL_Quit; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

const char* const kDataKey = "korvo.host";

SDL_Cursor* g_cursors[HOST_CURSOR_COUNT] = {};
int g_cursor_count = 0;
// The pointer shown while another program's text is awaited, and the one it
// stands in for.
SDL_Cursor* g_wait_cursor = nullptr;
SDL_Cursor* g_before_wait = nullptr;
Uint32 g_wake_event = 0;
float g_dpi = 96.0f;
// SDL's connection to the X server, kept (x11_errors.h) from the first
// window on: its loss ends the program through its own teardown.
Display* g_display = nullptr;

// Once the connection is lost, SDL would wait for ever for the server's
// answer to a window shown, hidden or destroyed: the windows are only
// forgotten, and SDL is left as it is until the process ends.
bool display_lost() { return g_display && host_x11_display_lost(g_display); }

// The program's windows, the one that last took the keyboard focus first
// (those that never had it follow in the order they were made): where the
// focus goes back to when a pop-up or dialog closes.
std::vector<HostWindow*> g_focus_order;
// Whether the program was last told that it has the keyboard focus.
bool g_app_focused = false;
// The window the pointer is captured to, if any: SDL lets go of its capture
// whenever the keyboard focus moves, and it is taken again then.
HostWindow* g_captured = nullptr;

HostWindow* host_of(SDL_Window* win) {
    if (!win)
        return nullptr;
    auto* w = static_cast<HostWindow*>(SDL_GetWindowData(win, kDataKey));
    return host_window_registered(w) ? w : nullptr;
}

HostWindow* host_of_id(Uint32 id) { return host_of(SDL_GetWindowFromID(id)); }

SDL_Window* sdl(const HostWindow* w) { return static_cast<SDL_Window*>(w->native); }

// The X display and window behind an SDL window; false on another video
// driver (Wayland).
bool x11_of(const HostWindow* w, Display** display, ::Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl(w), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *window = info.info.x11.window;
    return true;
}

// The program's window that holds the keyboard focus now, or null. On X the
// server is asked: SDL's own record lags behind it, and without a window
// manager it misses focus set by a destroyed window's revert.
HostWindow* focus_holder() {
    Display* display = nullptr;
    ::Window xw = 0;
    if (g_focus_order.empty() || !x11_of(g_focus_order.front(), &display, &xw))
        return host_of(SDL_GetKeyboardFocus());
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    for (HostWindow* w : g_focus_order)
        if (x11_of(w, &display, &xw) && xw == focus)
            return w;
    return nullptr;
}

void note_focused(HostWindow* w) {
    g_focus_order.erase(std::remove(g_focus_order.begin(), g_focus_order.end(), w), g_focus_order.end());
    g_focus_order.insert(g_focus_order.begin(), w);
}

// Gives w the keyboard focus. Without a window manager nothing else would:
// SDL_SetWindowInputFocus sets the X focus itself.
void give_focus(HostWindow* w) {
    SDL_SetWindowInputFocus(sdl(w));
    note_focused(w);
}

// A window that held the keyboard focus is going or hidden: the focus goes
// back to the shown window that had it last before (the pop-up's or
// dialog's owner). X would leave it on no window, and the keyboard would be
// dead until the desktop gave it back.
void return_focus(HostWindow* leaving) {
    auto shown = [leaving](HostWindow* w) {
        return w != leaving && (SDL_GetWindowFlags(sdl(w)) & SDL_WINDOW_SHOWN) &&
               !(SDL_GetWindowFlags(sdl(w)) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    };
    for (HostWindow* w : g_focus_order)
        if (shown(w)) {
            give_focus(w);
            return;
        }
}

std::string to_utf8(const char* text) {
    size_t len = text ? std::strlen(text) : 0;
    size_t need = host_cp1252_to_utf8(text, len, nullptr, 0);
    std::string out(need + 1, '\0');
    host_cp1252_to_utf8(text, len, out.data(), out.size());
    out.resize(need);
    return out;
}

// The desktop's logical resolution: the Xft.dpi resource when the desktop
// sets one, else 96.
float read_xft_dpi() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 96.0f;
    float dpi = 96.0f;
    if (const char* res = XResourceManagerString(d)) {
        const char* p = std::strstr(res, "Xft.dpi:");
        if (p) {
            double v = std::strtod(p + 8, nullptr);
            if (v >= 1.0 && v <= 10000.0)
                dpi = float(v);
        }
    }
    XCloseDisplay(d);
    return dpi;
}

unsigned mods_now() {
    SDL_Keymod m = SDL_GetModState();
    unsigned r = 0;
    if (m & KMOD_SHIFT)
        r |= HOST_MOD_SHIFT;
    if (m & KMOD_CTRL)
        r |= HOST_MOD_CONTROL;
    if (m & KMOD_ALT)
        r |= HOST_MOD_ALT;
    if (m & KMOD_MODE)
        r |= HOST_MOD_CONTROL | HOST_MOD_ALT;  // AltGr
    return r;
}

int vk_of(const SDL_Keysym& k) {
    if (k.scancode == SDL_SCANCODE_MODE)
        return HVK_MENU;
    int vk = 0;
    // Letters, digits and punctuation follow the layout; everything else, the
    // keypad included, follows the key's position.
    if (k.sym > 0 && k.sym < 128)
        vk = host_vk_from_char(int(k.sym));
    if (!vk)
        vk = host_vk_from_usb(int(k.scancode), (SDL_GetModState() & KMOD_NUM) != 0);
    return vk;
}

int button_of(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT: return HOST_BUTTON_LEFT;
        case SDL_BUTTON_MIDDLE: return HOST_BUTTON_MIDDLE;
        case SDL_BUTTON_RIGHT: return HOST_BUTTON_RIGHT;
        case SDL_BUTTON_X1: return HOST_BUTTON_X1;
        case SDL_BUTTON_X2: return HOST_BUTTON_X2;
        default: return 0;
    }
}

void window_origin(HostWindow* w, int* x, int* y) {
    *x = *y = 0;
    if (w)
        SDL_GetWindowPosition(sdl(w), x, y);
}

void push_rect_event(HostEventType type, HostWindow* w, bool minimized) {
    HostEvent e;
    e.type = type;
    e.window = w;
    SDL_GetWindowPosition(sdl(w), &e.x, &e.y);
    SDL_GetWindowSize(sdl(w), &e.width, &e.height);
    w->x = e.x;
    w->y = e.y;
    if (!minimized) {
        w->width = e.width;
        w->height = e.height;
    } else {
        e.width = e.height = 0;
        e.minimized = 1;
    }
    host_queue_push(e);
}

void translate(const SDL_Event& ev) {
    HostEvent e;
    e.mods = mods_now();
    switch (ev.type) {
        case SDL_WINDOWEVENT: {
            HostWindow* w = host_of_id(ev.window.windowID);
            if (!w)
                return;
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED: push_rect_event(HOST_EVENT_SIZE, w, false); return;
                case SDL_WINDOWEVENT_MINIMIZED: push_rect_event(HOST_EVENT_SIZE, w, true); return;
                case SDL_WINDOWEVENT_MOVED:
                    w->x = ev.window.data1;
                    w->y = ev.window.data2;
                    e.type = HOST_EVENT_MOVE;
                    e.x = ev.window.data1;
                    e.y = ev.window.data2;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST: {
                    // SDL lets go of its capture whenever the focus moves.
                    if (g_captured)
                        SDL_CaptureMouse(SDL_TRUE);
                    // The program hears of its own focus, as a desktop
                    // application does: a move between its windows (a
                    // pop-up opening) is none, or it would drop the
                    // pointer capture the pop-up has just taken.
                    const bool gained = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                    if (gained)
                        note_focused(w);
                    if (gained == g_app_focused || (!gained && focus_holder()))
                        return;
                    g_app_focused = gained;
                    e.type = HOST_EVENT_FOCUS;
                    e.value = gained ? 1 : 0;
                    break;
                }
                case SDL_WINDOWEVENT_CLOSE: e.type = HOST_EVENT_CLOSE; break;
                case SDL_WINDOWEVENT_EXPOSED: e.type = HOST_EVENT_PAINT; break;
                default: return;
            }
            e.window = w;
            host_queue_push(e);
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int vk = vk_of(ev.key.keysym);
            if (!vk)
                return;
            e.window = host_of_id(ev.key.windowID);
            e.type = ev.type == SDL_KEYDOWN ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP;
            e.value = vk;
            e.repeat = ev.key.repeat ? 1 : 0;
            host_queue_push(e);
            if (ev.type == SDL_KEYDOWN) {
                // Keys that type control characters: SDL reports no text for them.
                int ch = host_char_from_key(vk, e.mods);
                if (ch) {
                    HostEvent c = e;
                    c.type = HOST_EVENT_CHAR;
                    c.value = ch;
                    c.repeat = 0;
                    host_queue_push(c);
                }
            }
            return;
        }
        case SDL_TEXTINPUT: {
            // Alt with a key is a menu shortcut, not typing (AltGr is Control+Alt).
            if ((e.mods & HOST_MOD_ALT) && !(e.mods & HOST_MOD_CONTROL))
                return;
            const char* t = ev.text.text;
            char bytes[sizeof ev.text.text + 1];
            size_t n = host_utf8_to_cp1252(t, strnlen(t, sizeof ev.text.text), bytes, sizeof bytes);
            e.type = HOST_EVENT_CHAR;
            e.window = host_of_id(ev.text.windowID);
            for (size_t i = 0; i < n && i < sizeof bytes - 1; ++i) {
                e.value = static_cast<unsigned char>(bytes[i]);
                if (e.value)
                    host_queue_push(e);
            }
            return;
        }
        case SDL_MOUSEMOTION: {
            e.window = host_of_id(ev.motion.windowID);
            window_origin(e.window, &e.x, &e.y);
            e.type = HOST_EVENT_MOUSE_MOVE;
            e.x += ev.motion.x;
            e.y += ev.motion.y;
            host_queue_push(e);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = button_of(ev.button.button);
            if (!b)
                return;
            e.window = host_of_id(ev.button.windowID);
            window_origin(e.window, &e.x, &e.y);
            e.type = ev.type == SDL_MOUSEBUTTONDOWN ? HOST_EVENT_BUTTON_DOWN : HOST_EVENT_BUTTON_UP;
            // A press takes the keyboard to its window, which no window
            // manager may be there to do; while the pointer is captured the
            // press belongs to the capturing window, which keeps the focus.
            if (e.type == HOST_EVENT_BUTTON_DOWN && e.window && !g_captured && focus_holder() != e.window)
                give_focus(e.window);
            e.value = b;
            e.x += ev.button.x;
            e.y += ev.button.y;
            host_queue_push(e);
            return;
        }
        case SDL_MOUSEWHEEL: {
            // A tilting wheel or a touchpad gives both axes in one event.
            const int flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            e.window = host_of_id(ev.wheel.windowID);
            SDL_GetGlobalMouseState(&e.x, &e.y);
            if (ev.wheel.y != 0) {
                e.type = HOST_EVENT_WHEEL;
                e.value = flip * ev.wheel.y * 120;
                host_queue_push(e);
            }
            if (ev.wheel.x != 0) {
                e.type = HOST_EVENT_WHEEL_SIDEWAYS;
                e.value = flip * ev.wheel.x * 120;
                host_queue_push(e);
            }
            return;
        }
        case SDL_DROPFILE: {
            if (ev.drop.file) {
                e.type = HOST_EVENT_DROP_FILE;
                e.window = host_of_id(ev.drop.windowID);
                e.data = ev.drop.file;
                e.size = std::strlen(ev.drop.file);
                host_queue_push(e);
                SDL_free(ev.drop.file);
            }
            return;
        }
        default: return;
    }
}

// ---------------------------------------------------------------------------

bool s_start() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!display || !*display) && (!wayland || !*wayland)) {
        host_report_error("neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    // The program owns SIGINT/SIGTERM and decides itself when the last window
    // closing means the end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface is a plain shared-memory image: our own software
    // device draws the pixels, so no GL renderer is wanted behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // What the user set, named when it cannot be reached.
    std::string named;
    if (display && *display)
        named = std::string("DISPLAY=") + display;
    if (wayland && *wayland)
        named += (named.empty() ? "WAYLAND_DISPLAY=" : " or WAYLAND_DISPLAY=") + std::string(wayland);
    host_x11_errors_install();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        host_report_error("%s cannot be reached: %s", named.c_str(), SDL_GetError());
        return false;
    }
    // With no display reachable SDL falls back to a driver without one.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        host_report_error("%s cannot be reached", named.c_str());
        return false;
    }
    static const SDL_SystemCursor kShapes[HOST_CURSOR_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL, SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_HAND,
    };
    for (int i = 0; i < HOST_CURSOR_COUNT; ++i)
        g_cursors[i] = SDL_CreateSystemCursor(kShapes[i]);
    g_cursor_count = 0;
    g_wake_event = SDL_RegisterEvents(1);
    g_focus_order.clear();
    g_app_focused = false;
    g_captured = nullptr;
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    g_dpi = read_xft_dpi();
    return true;
}

void s_stop() {
    if (display_lost()) {
        host_x11_display_forget(g_display);
        g_display = nullptr;
        return;
    }
    for (SDL_Cursor*& c : g_cursors) {
        if (c)
            SDL_FreeCursor(c);
        c = nullptr;
    }
    if (g_wait_cursor)
        SDL_FreeCursor(g_wait_cursor);
    g_wait_cursor = g_before_wait = nullptr;
    host_x11_display_forget(g_display);
    g_display = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // SDL's process-wide helpers (its D-Bus connection) go only with SDL_Quit.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

bool s_window_create(HostWindow* w, const HostWindowDesc& d) {
    Uint32 flags = SDL_WINDOW_BORDERLESS | (d.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (d.owner)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    if (d.topmost)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    flags |= host_gl_sdl_window_flags();  // GL-capable when the OpenGL back end runs
    std::string title = to_utf8(d.title);
    SDL_Window* win = SDL_CreateWindow(title.c_str(), d.x, d.y, d.width, d.height, flags);
    if (!win)
        return false;
    w->native = win;
    w->visible = d.visible;
    SDL_SetWindowData(win, kDataKey, w);
    if (::Window xw = 0; !g_display && x11_of(w, &g_display, &xw))
        host_x11_display_keep(g_display);
    g_focus_order.push_back(w);
    if (d.owner)
        SDL_SetWindowModalFor(win, sdl(d.owner));
    return true;
}

void s_window_destroy(HostWindow* w) {
    if (display_lost()) {
        g_focus_order.erase(std::remove(g_focus_order.begin(), g_focus_order.end(), w), g_focus_order.end());
        if (g_captured == w)
            g_captured = nullptr;
        w->native = nullptr;
        return;
    }
    const bool had_focus = focus_holder() == w;
    if (g_captured == w)
        g_captured = nullptr;
    SDL_SetWindowData(sdl(w), kDataKey, nullptr);
    SDL_DestroyWindow(sdl(w));
    g_focus_order.erase(std::remove(g_focus_order.begin(), g_focus_order.end(), w), g_focus_order.end());
    w->native = nullptr;
    if (had_focus)
        return_focus(nullptr);
}

bool s_window_show(HostWindow* w, bool show) {
    if (display_lost())
        return false;
    if (show) {
        SDL_ShowWindow(sdl(w));
        SDL_RaiseWindow(sdl(w));
    } else {
        const bool had_focus = focus_holder() == w;
        SDL_HideWindow(sdl(w));
        if (had_focus)
            return_focus(w);
    }
    w->visible = show;
    return true;
}

bool s_window_raise(HostWindow* w) {
    SDL_RaiseWindow(sdl(w));
    return true;
}

bool s_window_minimize(HostWindow* w) {
    SDL_MinimizeWindow(sdl(w));
    return true;
}

bool s_window_restore(HostWindow* w) {
    if (display_lost())
        return false;
    SDL_RestoreWindow(sdl(w));
    SDL_RaiseWindow(sdl(w));
    return true;
}

bool s_window_is_visible(const HostWindow* w) {
    Uint32 f = SDL_GetWindowFlags(sdl(w));
    return (f & SDL_WINDOW_SHOWN) && !(f & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool s_window_is_minimized(const HostWindow* w) { return (SDL_GetWindowFlags(sdl(w)) & SDL_WINDOW_MINIMIZED) != 0; }

bool s_window_move(HostWindow* w, int x, int y) {
    SDL_SetWindowPosition(sdl(w), x, y);
    w->x = x;
    w->y = y;
    return true;
}

bool s_window_resize(HostWindow* w, int width, int height) {
    SDL_SetWindowSize(sdl(w), width, height);
    w->width = width;
    w->height = height;
    return true;
}

bool s_window_rect(const HostWindow* w, int* r) {
    SDL_GetWindowPosition(sdl(w), &r[0], &r[1]);
    SDL_GetWindowSize(sdl(w), &r[2], &r[3]);
    return true;
}

bool s_window_set_title(HostWindow* w, const char* title) {
    std::string t = to_utf8(title);
    SDL_SetWindowTitle(sdl(w), t.c_str());
    return true;
}

bool s_window_capture(HostWindow* w) {
    // Without a focused window SDL cannot capture; the toolkit still tracks
    // its own capture, so this is not a failure.
    g_captured = w;
    SDL_CaptureMouse(w ? SDL_TRUE : SDL_FALSE);
    return true;
}

HostWindow* s_window_focused() { return focus_holder(); }

bool s_present(HostWindow* w, const uint32_t* px, int width, int height, int pitch, const int* rects, int count) {
    SDL_Surface* surf = SDL_GetWindowSurface(sdl(w));
    if (!surf)
        return false;
    const int whole[4] = {0, 0, width, height};
    if (!rects) {
        rects = whole;
        count = 1;
    }
    const Uint32 fmt = surf->format->format;
    const bool direct = fmt == SDL_PIXELFORMAT_ARGB8888 || fmt == SDL_PIXELFORMAT_RGB888;
    if (SDL_MUSTLOCK(surf) && SDL_LockSurface(surf) != 0)
        return false;
    std::vector<SDL_Rect> done;
    done.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const int* r = rects + 4 * i;
        if (r[2] <= 0 || r[3] <= 0)
            continue;
        int x0 = std::max(0, r[0]), y0 = std::max(0, r[1]);
        int x1 = int(std::min<int64_t>({int64_t(r[0]) + r[2], width, surf->w}));
        int y1 = int(std::min<int64_t>({int64_t(r[1]) + r[3], height, surf->h}));
        if (x0 >= x1 || y0 >= y1)
            continue;
        const uint32_t* src = px + size_t(y0) * pitch + x0;
        auto* dst =
            static_cast<uint8_t*>(surf->pixels) + size_t(y0) * surf->pitch + size_t(x0) * surf->format->BytesPerPixel;
        if (direct) {
            for (int y = y0; y < y1; ++y, src += pitch, dst += surf->pitch)
                std::memcpy(dst, src, size_t(x1 - x0) * 4);
        } else {
            SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_ARGB8888, src, pitch * 4, fmt, dst, surf->pitch);
        }
        done.push_back(SDL_Rect{x0, y0, x1 - x0, y1 - y0});
    }
    if (SDL_MUSTLOCK(surf))
        SDL_UnlockSurface(surf);
    if (done.empty())
        return true;
    return SDL_UpdateWindowSurfaceRects(sdl(w), done.data(), int(done.size())) == 0;
}

bool s_cursor_set(int shape) {
    if (!g_cursors[shape])
        return false;
    SDL_SetCursor(g_cursors[shape]);
    return true;
}

int s_cursor_show(bool show) {
    g_cursor_count += show ? 1 : -1;
    SDL_ShowCursor(g_cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursor_count;
}

bool s_cursor_position(int* x, int* y) {
    SDL_GetGlobalMouseState(x, y);
    return true;
}

int s_monitor_count() { return std::max(0, SDL_GetNumVideoDisplays()); }

bool s_monitor_get(int index, HostMonitor* out) {
    SDL_Rect b, u;
    if (SDL_GetDisplayBounds(index, &b) != 0)
        return false;
    if (SDL_GetDisplayUsableBounds(index, &u) != 0)
        u = b;
    *out = HostMonitor{{b.x, b.y, b.w, b.h}, {u.x, u.y, u.w, u.h}};
    return true;
}

float s_dpi() { return g_dpi; }
unsigned s_modifiers() { return mods_now(); }

// The window SDL put the program's last copy on (0: none yet, or not on X):
// only SDL's own loop answers for it.
unsigned long g_clipboard_own = 0;

bool s_clipboard_set(const std::string& utf8) {
    if (SDL_SetClipboardText(utf8.c_str()) != 0)
        return false;
    g_clipboard_own = host_x11_clipboard_owner(g_display);
    return true;
}

void clipboard_busy(bool waiting) {
    if (waiting) {
        if (!g_wait_cursor)
            g_wait_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
        g_before_wait = SDL_GetCursor();
        if (g_wait_cursor)
            SDL_SetCursor(g_wait_cursor);
    } else if (g_before_wait) {
        SDL_SetCursor(g_before_wait);
        g_before_wait = nullptr;
    }
}

std::string s_clipboard_get(int* stop) {
    // Another program's text is read by the one reader that finishes every
    // transfer it begins: SDL's would leave a text handed over in parts
    // unfinished, and the owner, serving one transfer at a time, would
    // answer no other reader after it.
    const unsigned long owner = g_display && !display_lost() ? host_x11_clipboard_owner(g_display) : 0;
    std::string r;
    if (owner != 0 && owner != g_clipboard_own) {
        X11ClipboardWait wait;
        wait.own = g_clipboard_own;
        wait.ceiling_ms = host_clipboard_ceiling_ms();
        wait.busy = clipboard_busy;
        *stop = host_x11_clipboard_read(wait, r);
        return r;
    }
    // The program's own copy (or the old cut buffer) SDL answers at once.
    char* t = SDL_GetClipboardText();
    r = t ? t : "";
    SDL_free(t);
    return r;
}

// No notification area through SDL: the caller shows its window instead.
bool s_tray_set(const HostTrayEntry*, int) { return false; }
void s_tray_remove() {}

// Once the display's connection is lost, SDL reads what Xlib no longer fills
// in (a dead connection's requests answer nothing) and can crash on it; the
// quit the loss asked for is already on its way, so nothing more is pumped.
void s_pump() {
    if (display_lost())
        return;
    SDL_Event ev;
    while (!display_lost() && SDL_PollEvent(&ev)) {
        if (ev.type == g_wake_event || display_lost())
            continue;
        translate(ev);
    }
}

void s_wait(int timeout_ms) {
    // A loop still waiting on its way out waits without SDL, never spins.
    if (display_lost()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(timeout_ms, 0, 50)));
        return;
    }
    SDL_Event ev;
    // -1: SDL's own "until an event", which a wake's pushed event ends.
    if (SDL_WaitEventTimeout(&ev, timeout_ms >= kHostWaitForever ? -1 : timeout_ms)) {
        if (ev.type != g_wake_event)
            translate(ev);
    }
}

void s_wake() {
    if (!g_wake_event || g_wake_event == Uint32(-1))
        return;
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = g_wake_event;
    SDL_PushEvent(&ev);
}

const HostBackendOps kOps = {
    s_start,
    s_stop,
    s_window_create,
    s_window_destroy,
    s_window_show,
    s_window_raise,
    s_window_minimize,
    s_window_restore,
    s_window_is_visible,
    s_window_is_minimized,
    s_window_move,
    s_window_resize,
    s_window_rect,
    s_window_set_title,
    s_window_capture,
    s_window_focused,
    s_present,
    s_cursor_set,
    s_cursor_show,
    s_cursor_position,
    s_monitor_count,
    s_monitor_get,
    s_dpi,
    s_modifiers,
    s_clipboard_set,
    s_clipboard_get,
    s_tray_set,
    s_tray_remove,
    s_pump,
    s_wait,
    s_wake,
};

}  // namespace

const HostBackendOps* host_sdl_ops() { return &kOps; }
