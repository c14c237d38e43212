// What a session left, as text to compare: the project tree and every
// variable's values (tests that compare two ways of reaching one project).
#pragma once

#include <string>

#include "runtime/object.h"
#include "runtime/variable.h"
#include "toolkit/widgets/tree.h"

// One line per item, indented by depth, with its check box and images.
inline void dump_project_tree(TreeItem* item, int depth, std::string& out) {
    for (; item; item = tree_item_get_next_sibling(item)) {
        out.append(size_t(depth), ' ');
        const string* text = tree_item_get_text(item);
        out += text ? text->c_str() : "";
        out += tree_item_has_checkbox(item) ? (tree_item_is_checked(item) ? " [x]" : " [ ]") : "";
        for (ResourceRecord* r : item->images)
            out += std::string(" ") + (r ? r->name.c_str() : "-");
        out += '\n';
        dump_project_tree(tree_item_get_first_child(item), depth + 1, out);
    }
}

// One line per variable of the object: "<object>.<name>[=<expression>]
// <code state>: <values>".
inline void dump_variables(const OBJECT* o, bool expressions, std::string& out) {
    for (VARIABLE* v = o->variables.first; v; v = v->next) {
        out += std::string(o->scope.c_str()) + "." + v->name.c_str();
        if (expressions)
            out += std::string("=") + v->expression.c_str();
        out += " " + std::to_string(v->symbol.body.state) + ":";
        for (int i = 0; i < v->Size(); i++)
            out += " " + std::to_string(v->ValueStorage() ? v->ValuesA()[i].AsFloat() : v->FloatsA()[i]);
        out += '\n';
    }
}
