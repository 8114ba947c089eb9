// Owns the test-only view of the contact index's tree: a checker of its invariants and a compact
// drawing of its shape. May call: msghub/book, the C++ library.
#pragma once

#include "msghub/book/address_book.h"

#include <string>

namespace index_check {

inline std::string fail(const std::string& full_key, const std::string& what)
{
    return "node \"" + full_key + "\": " + what;
}

// A level's table, when it has one, lists the level's nodes with non-empty fragments in order, each
// beside its first character as the key comparison sees it.
inline std::string check_table(const address_book& ab, const ab_level_table& table, const ab_node* node,
                               const std::string& above)
{
    if (!table) return "";
    size_t i = 0;
    for (; node; node = node->sibling.get()) {
        if (node->fragment.empty()) continue;
        if (i >= table.size() || table.node(i) != node ||
            table.firsts()[i] != ab_fold_char(ab.ab_key_mode, node->fragment[0]))
            return fail(above + node->fragment, "the level's table does not list it in its place");
        ++i;
    }
    if (i != table.size()) return fail(above, "the level's table lists more");
    return "";
}

// Checks the chain starting at node, whose parents' fragments make `above`; adds its contacts to
// `total`. Returns the first broken rule, or "".
inline std::string check_chain(const address_book& ab, const ab_node* node, const std::string& above, int& total)
{
    const int mode = ab.ab_key_mode;
    const ab_node* previous = nullptr;
    for (; node; previous = node, node = node->sibling.get()) {
        std::string full = above + node->fragment;
        if (node->fragment.empty() && (!above.empty() || previous))
            return fail(full, "empty fragment other than the first of the top level");
        if (previous && !previous->fragment.empty() &&
            ab_fold_char(mode, previous->fragment[0]) >= ab_fold_char(mode, node->fragment[0]))
            return fail(full, "siblings out of order or sharing a first character");
        if (node->contacts.empty() && !node->child) return fail(full, "neither contacts nor children");
        const ab_contact* before = nullptr;
        for (const auto& c : node->contacts) {
            if (ab_key_compare(mode, c->key, full) != 0) return fail(full, "holds key " + c->key);
            if (before && !(before->other < c->other)) return fail(full, "contacts out of order");
            before = c.get();
        }
        std::string broken = check_table(ab, node->level, node->child.get(), full);
        if (!broken.empty()) return broken;
        int below = 0;
        broken = check_chain(ab, node->child.get(), full, below);
        if (!broken.empty()) return broken;
        int own = static_cast<int>(node->contacts.size()) + below;
        if (node->count != own)
            return fail(full, "count " + std::to_string(node->count) + ", holds " + std::to_string(own));
        total += own;
    }
    return "";
}

} // namespace index_check

// "" when the tree keeps every rule: the root, the order and distinct first characters of each
// level, the order of each node's contacts, each contact under its own key, no empty leaves, and the
// subtree counts adding up to the book's count.
inline std::string index_violation(const address_book& ab)
{
    const ab_node& root = ab.index.root;
    if (!root.fragment.empty() || !root.contacts.empty() || root.child) return "the root holds something";
    int total = 0;
    std::string broken = index_check::check_table(ab, root.level, root.sibling.get(), "");
    if (!broken.empty()) return broken;
    broken = index_check::check_chain(ab, root.sibling.get(), "", total);
    if (!broken.empty()) return broken;
    if (total != ab.ab_contact_count)
        return "tree holds " + std::to_string(total) + ", count says " + std::to_string(ab.ab_contact_count);
    return "";
}

// The tree drawn level by level: each node as its fragment, "*" and the number of its contacts when
// it holds any ("*" alone for one), its children in parentheses, siblings separated by blanks.
inline std::string index_shape(const ab_node* node)
{
    std::string out;
    for (; node; node = node->sibling.get()) {
        if (!out.empty()) out += ' ';
        out += node->fragment;
        if (!node->contacts.empty()) out += '*';
        if (node->contacts.size() > 1) out += std::to_string(node->contacts.size());
        if (node->child) out += "(" + index_shape(node->child.get()) + ")";
    }
    return out;
}

inline std::string index_shape(const address_book& ab)
{
    return index_shape(ab.index.root.sibling.get());
}
