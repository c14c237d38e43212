// Window properties: named data words kept in a size-balanced tree per window.

#include "toolkit/window.h"

void* PROPERTY::operator new(size_t size) noexcept { return mem_alloc_untagged(size); }

void PROPERTY::operator delete(void* block) { mem_free_untagged(block); }

int property_set(WINDOW* window, const char* name, uintptr_t data) {
    if (!window || !name)
        return 0;
    if (PROPERTY* p = window->properties.find(name)) {
        p->data = data;
        return 1;
    }
    // The key is cut to 15 characters like the node's buffer, so that a long
    // name finds the node it created.
    PROPERTY* node = new PROPERTY(name);
    if (!node)
        return 0;
    if (PROPERTY* twin = window->properties.find(node->key())) {
        twin->data = data;
        delete node;
        return 1;
    }
    if (!window->properties.insert(node, false)) {
        delete node;
        return 0;
    }
    node->data = data;
    return 1;
}

int window_set_property(WINDOW* window, const char* name, uintptr_t data) {
    if (!window_is_live(window))
        return 0;
    return property_set(window, name, data);
}

uintptr_t window_get_property(WINDOW* window, const char* name) {
    if (!window || !name)
        return 0;
    PROPERTY* p = window->properties.find(name);
    if (!p) {
        cstring<16> key(name);
        if (key.length < 15)
            return 0;
        p = window->properties.find(key);
    }
    return p ? p->data : 0;
}

uintptr_t property_get(WINDOW* window, const char* name) {
    if (!window_is_live(window))
        return 0;
    return window_get_property(window, name);
}
