// The GL context list: which kind of context the program uses, the context
// the others share with, and what is current.
#include <algorithm>
#include <vector>

#include "host/error.h"
#include "host/gl_internal.h"
#include "host/native.h"

namespace {

std::vector<HostGlContext*> g_contexts;  // oldest first; the first is the share context
HostGlKind g_kind = HOST_GL_NONE;        // kind of the live share group
// Not an owner; read it through live().
HostGlContext* g_current = nullptr;
bool g_wanted = false;

// Only compares the pointer with the list and does not dereference it, so it can also be asked
// about a context already destroyed.
bool live(const HostGlContext* c) {
    return c && std::find(g_contexts.begin(), g_contexts.end(), c) != g_contexts.end();
}

}  // namespace

// Starts from a 1 by 1 rectangle and never returns less, so a window of 0 by 0 gives 1 by 1.
void host_gl_window_size(HostWindow* window, int* w, int* h) {
    int r[4] = {0, 0, 1, 1};
    host_window_rect(window, r);
    *w = std::max(1, r[2]);
    *h = std::max(1, r[3]);
}

// Asks the cheap questions first; EGL is started only when neither a live context nor wanted SDL
// windows settle it.
bool host_gl_available() {
    if (g_kind != HOST_GL_NONE)
        return true;
    if (host_native_backend() == HOST_BACKEND_SDL && g_wanted)
        return true;
    return egl_gl_start();
}

// The first context picks the kind and later ones must follow it, since they share with the
// oldest. In an SDL group a window unfit for SDL therefore fails instead of falling back to EGL.
HostGlContext* host_gl_context_create(HostWindow* window) {
    if (!host_window_is_live(window)) {
        host_report_error("No native window for a GL context");
        return nullptr;
    }
    HostGlKind kind = g_kind;
    if (kind == HOST_GL_NONE)
        kind = sdl_gl_window_ok(window) ? HOST_GL_SDL : HOST_GL_EGL;
    auto* c = new HostGlContext;
    c->kind = kind;
    c->window = window;
    HostGlContext* share = g_contexts.empty() ? nullptr : g_contexts.front();
    bool ok = kind == HOST_GL_SDL ? sdl_gl_window_ok(window) && sdl_gl_create(c, share) : egl_gl_create(c, share);
    if (!ok) {
        delete c;
        // Whatever was current before stays usable.
        if (live(g_current))
            host_gl_make_current(g_current);
        return nullptr;
    }
    // Set only after success, so a failed first attempt leaves the choice of kind open.
    g_kind = kind;
    g_contexts.push_back(c);
    g_current = c;
    return c;
}

// Releases the context if current, destroys it in its backend, then drops it from the list before
// freeing it.
void host_gl_context_destroy(HostGlContext* c) {
    if (!live(c))
        return;
    if (g_current == c) {
        if (c->kind == HOST_GL_SDL)
            sdl_gl_release_current();
        else
            egl_gl_release_current();
        g_current = nullptr;
    }
    if (c->kind == HOST_GL_SDL)
        sdl_gl_destroy(c);
    else
        egl_gl_destroy(c);
    g_contexts.erase(std::find(g_contexts.begin(), g_contexts.end(), c));
    // With the last context gone, the next one may choose its kind afresh.
    if (g_contexts.empty())
        g_kind = HOST_GL_NONE;
    delete c;
}

bool host_gl_make_current(HostGlContext* c) {
    if (!live(c))
        return false;
    bool ok = c->kind == HOST_GL_SDL ? sdl_gl_make_current(c) : egl_gl_make_current(c);
    // A failure leaves nothing recorded as current, even if another context was before.
    g_current = ok ? c : nullptr;
    return ok;
}

HostGlContext* host_gl_current() { return live(g_current) ? g_current : nullptr; }

bool host_gl_make_any_current() {
    if (host_gl_current())
        return true;
    // Tries the oldest first and stops at the first that works.
    for (HostGlContext* c : g_contexts)
        if (host_gl_make_current(c))
            return true;
    return false;
}

bool host_gl_drawable_size(HostGlContext* c, int* w, int* h) {
    if (!live(c) || !w || !h)
        return false;
    // SDL is asked itself, as its drawable can differ from the window size on high-density
    // displays.
    if (c->kind == HOST_GL_SDL)
        return sdl_gl_drawable_size(c, w, h);
    host_gl_window_size(c->window, w, h);
    return true;
}

bool host_gl_swap(HostGlContext* c) {
    if (!live(c))
        return false;
    // The context must be current to swap, and stays current afterwards.
    if (g_current != c && !host_gl_make_current(c))
        return false;
    return c->kind == HOST_GL_SDL ? sdl_gl_swap(c) : egl_gl_swap(c);
}

void* host_gl_proc_address(const char* name) {
    if (!name)
        return nullptr;
    // With no context alive the kind is HOST_GL_NONE, and the lookup goes to EGL.
    return g_kind == HOST_GL_SDL ? sdl_gl_proc_address(name) : egl_gl_proc_address(name);
}

int host_gl_context_count() { return (int)g_contexts.size(); }

void host_gl_set_windows_wanted(bool wanted) {
    g_wanted = wanted;
    if (wanted)
        sdl_gl_plain_window_surfaces();
}
bool host_gl_windows_wanted() { return g_wanted; }
