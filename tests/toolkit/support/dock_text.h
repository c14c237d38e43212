// Dock node trees as short strings, for comparing whole layouts in one line.
#pragma once

#include <string>

#include "toolkit/widgets/dock.h"

// "x,y wxh" of a node; "none" for null.
inline std::string dock_rect_text(const DockNode* n) {
    if (!n)
        return "none";
    return std::to_string(n->x) + "," + std::to_string(n->y) + " " + std::to_string(n->width) + "x" +
           std::to_string(n->height);
}

// "H[G(A*) G(B,C*)]": kinds, tab labels, '*' on shown windows; with
// `node_marks` also "/f<flags>" and "/g<group>" on window nodes when not 0.
inline std::string dock_tree_text(const DockNode* n, bool node_marks) {
    if (!n)
        return "";
    std::string out;
    switch (n->kind) {
        case DOCK_HORIZONTAL: out = "H["; break;
        case DOCK_VERTICAL: out = "V["; break;
        case DOCK_GROUP: out = "G("; break;
        case DOCK_WINDOW_NODE:
            out = std::string(n->text.c_str()) + (window_is_visible(n->window) ? "*" : "");
            if (node_marks && n->flags)
                out += "/f" + std::to_string(n->flags);
            if (node_marks && n->group)
                out += "/g" + std::to_string(n->group);
            return out;
        default: break;
    }
    for (const DockNode* c = n->first; c; c = c->next)
        out += (c != n->first ? (n->kind == DOCK_GROUP ? "," : " ") : "") + dock_tree_text(c, node_marks);
    return out + (n->kind == DOCK_GROUP ? ")" : "]");
}
