// Owns the contact index (see contact_index.h).
#include "msghub/book/contact_index.h"

#include "msghub/book/groups.h"

#include <algorithm>
#include <new>

namespace {

using node_link = std::unique_ptr<ab_node>;
using cell_ptr = std::unique_ptr<ab_contact_list::cell>;

// Where the unconsumed rest of a key goes from a node of its level.
enum class step {
    sibling, // the rest sorts after this node: try the next one of the level
    child,   // the fragment is a prefix of the rest: go on below with the rest after it
    here,    // the rest and the fragment are equal: this is the key's node
    missing, // no node of the key: it belongs in front of this node or inside its fragment
};

size_t common_prefix(int mode, std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && ab_fold_char(mode, a[i]) == ab_fold_char(mode, b[i]))
        ++i;
    return i;
}

// `matched` receives the common prefix of the rest and the fragment. The empty fragment is that of
// the node of the empty key, first of the top level; an empty rest sorts before every other node.
step step_at(int mode, std::string_view rest, const ab_node& node, size_t& matched)
{
    const std::string& fragment = node.fragment;
    matched = 0;
    if (fragment.empty()) return rest.empty() ? step::here : step::sibling;
    if (rest.empty()) return step::missing;
    matched = common_prefix(mode, rest, fragment);
    if (matched == 0)
        return ab_fold_char(mode, rest[0]) < ab_fold_char(mode, fragment[0]) ? step::missing : step::sibling;
    if (matched < fragment.size()) return step::missing;
    return matched == rest.size() ? step::here : step::child;
}

// The node whose full key equals the key (a branch node included), or nullptr.
ab_node* locate(address_book& ab, std::string_view key)
{
    ab_node* node = ab.index.root.sibling.get();
    size_t m = 0;
    while (node) {
        switch (step_at(ab.ab_key_mode, key, *node, m)) {
        case step::sibling:
            node = node->sibling.get();
            break;
        case step::child:
            key.remove_prefix(m);
            node = node->child.get();
            break;
        case step::here:
            return node;
        case step::missing:
            return nullptr;
        }
    }
    return nullptr;
}

// Adds delta to the count of every node on the key's path, the key's own node included.
void add_to_counts(address_book& ab, std::string_view key, int delta)
{
    ab_node* node = ab.index.root.sibling.get();
    size_t m = 0;
    while (node) {
        step s = step_at(ab.ab_key_mode, key, *node, m);
        if (s == step::sibling) {
            node = node->sibling.get();
            continue;
        }
        if (s == step::missing) return;
        node->count += delta;
        if (s == step::here) return;
        key.remove_prefix(m);
        node = node->child.get();
    }
}

// The link of the first contact whose `other` is not below the text (the end of the chain if none).
cell_ptr* other_position(ab_node& node, std::string_view other)
{
    cell_ptr* link = &node.contacts.first;
    while (*link && (*link)->contact.other < other)
        link = &(*link)->next;
    return link;
}

bool holds_other(const cell_ptr* link, std::string_view other)
{
    return *link && (*link)->contact.other == other;
}

// A node of its own for the rest of the key, linked in where the link points (in front of what was
// there). Counts start at 0: the caller adds the new contact along its whole path.
ab_node* put_leaf(node_link& link, std::string_view rest, cell_ptr& c)
{
    auto leaf = std::make_unique<ab_node>();
    leaf->fragment.assign(rest);
    leaf->contacts.first = std::move(c);
    leaf->sibling = std::move(link);
    link = std::move(leaf);
    return link.get();
}

ab_node* join_node(address_book& ab, ab_node& node, cell_ptr& c)
{
    cell_ptr* at = other_position(node, c->contact.other);
    if (holds_other(at, c->contact.other)) {
        ab.ab_status = "ERROR:Duplicates exits already";
        return nullptr;
    }
    c->next = std::move(*at);
    *at = std::move(c);
    return &node;
}

// The key ends inside the node's fragment after m characters (tail empty) or leaves it there (tail
// the rest after m). The node keeps the first m characters; a new node below takes the remainder with
// the former contacts and children. Every allocation comes before the first change.
ab_node* split_node(int mode, ab_node& node, size_t m, std::string_view tail, cell_ptr& c)
{
    auto lower = std::make_unique<ab_node>();
    lower->fragment.assign(node.fragment, m);
    node_link leaf;
    if (!tail.empty()) {
        leaf = std::make_unique<ab_node>();
        leaf->fragment.assign(tail);
        leaf->contacts.first = std::move(c);
    }
    lower->contacts.first = std::move(node.contacts.first);
    lower->child = std::move(node.child);
    lower->count = node.count;
    node.fragment.resize(m);
    if (!leaf) {
        node.contacts.first = std::move(c);
        node.child = std::move(lower);
        return &node;
    }
    ab_node* result = leaf.get();
    bool leaf_first = ab_fold_char(mode, tail[0]) < ab_fold_char(mode, lower->fragment[0]);
    node_link& first = leaf_first ? leaf : lower;
    node_link& second = leaf_first ? lower : leaf;
    first->sibling = std::move(second);
    node.child = std::move(first);
    return result;
}

ab_node* place_contact(address_book& ab, std::string_view rest, cell_ptr& c)
{
    node_link* link = &ab.index.root.sibling;
    size_t m = 0;
    while (ab_node* node = link->get()) {
        switch (step_at(ab.ab_key_mode, rest, *node, m)) {
        case step::sibling:
            link = &node->sibling;
            break;
        case step::child:
            rest.remove_prefix(m);
            link = &node->child;
            break;
        case step::here:
            return join_node(ab, *node, c);
        case step::missing:
            return m == 0 ? put_leaf(*link, rest, c) : split_node(ab.ab_key_mode, *node, m, rest.substr(m), c);
        }
    }
    return put_leaf(*link, rest, c);
}

// A node that has lost its last contact: without children it goes (its sibling takes its place);
// with one child it is merged into it; with more it stays as a branch node.
void remove_node(node_link& link)
{
    ab_node* node = link.get();
    if (!node->child) {
        link = std::move(node->sibling);
        return;
    }
    if (node->child->sibling) return;
    try {
        node->child->fragment.insert(0, node->fragment);
    } catch (const std::bad_alloc&) {
        return; // a branch node with one child is still a sound tree
    }
    node_link only = std::move(node->child);
    only->sibling = std::move(node->sibling);
    link = std::move(only);
}

// Takes `removed` contacts off the counts on the key's path and removes the key's node when it holds
// none any more; a branch node above that is left without contacts and children goes too.
void settle_after_removal(int mode, node_link& top, std::string_view rest, int removed)
{
    node_link* link = &top;
    size_t m = 0;
    while (ab_node* node = link->get()) {
        step s = step_at(mode, rest, *node, m);
        if (s == step::sibling) {
            link = &node->sibling;
            continue;
        }
        if (s == step::missing) return;
        node->count -= removed;
        if (s == step::here) {
            if (node->contacts.empty()) remove_node(*link);
            return;
        }
        settle_after_removal(mode, node->child, rest.substr(m), removed);
        if (node->contacts.empty() && !node->child) *link = std::move(node->sibling);
        return;
    }
}

void write_text(std::FILE* out, const std::string& text)
{
    if (out) std::fwrite(text.data(), 1, text.size(), out);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && common_prefix(ab_name_mode, text, prefix) == prefix.size();
}

// A page or prefix listing: positions start to start+9 are written; with count_all the listing goes
// on counting to its end.
struct listing {
    address_book& ab;
    int start;
    bool count_all;
    std::string_view prefix; // checked at each node with contacts outside the found subtree
};

bool list_one(listing& l, const ab_contact& c)
{
    int pos = l.ab.ab_list_position;
    if (pos >= l.start + 10 && !l.count_all) return false;
    if (pos >= l.start && pos < l.start + 10) write_text(l.ab.ab_out, ab_record(l.ab, c));
    l.ab.ab_list_position = pos + 1;
    return true;
}

// A subtree wholly before the page, or wholly after it while only counting, is counted at once.
bool skip_subtree(listing& l, const ab_node& node)
{
    int pos = l.ab.ab_list_position;
    if (pos + node.count > l.start && !(l.count_all && pos >= l.start + 10)) return false;
    l.ab.ab_list_position = pos + node.count;
    return true;
}

bool list_chain(listing& l, const ab_node* node, bool all_match);

// The node's contacts, then its subtree. False when the listing is over.
bool list_node(listing& l, const ab_node& node, bool all_match)
{
    if (all_match && skip_subtree(l, node)) return true;
    if (!all_match && !node.contacts.empty() && !starts_with_ignoring_case(node.contacts.front()->key, l.prefix))
        return false;
    for (const auto& c : node.contacts)
        if (!list_one(l, *c)) return false;
    return !node.child || list_chain(l, node.child.get(), all_match);
}

bool list_chain(listing& l, const ab_node* node, bool all_match)
{
    for (; node; node = node->sibling.get())
        if (!list_node(l, *node, all_match)) return false;
    return true;
}

// The first node, descending from the top level, whose collected key begins with the text (ASCII case
// ignored); nullptr when there is none. `top_match` tells whether a node of the top level shares the
// text's first character.
const ab_node* prefix_start(const address_book& ab, std::string_view text, bool& top_match)
{
    const ab_node* node = ab.index.root.sibling.get();
    top_match = false;
    for (bool top = true; node; top = false) {
        while (node && (node->fragment.empty() ||
                        ab_fold_char(ab_name_mode, node->fragment[0]) != ab_fold_char(ab_name_mode, text[0])))
            node = node->sibling.get();
        if (!node) return nullptr;
        top_match = top_match || top;
        size_t m = common_prefix(ab_name_mode, text, node->fragment);
        if (m == text.size()) return node;
        if (m < node->fragment.size()) return nullptr;
        text.remove_prefix(m);
        node = node->child.get();
    }
    return nullptr;
}

int list_matching(address_book& ab, std::string_view wanted, bool by_number)
{
    int lines = 0;
    ab_walk(ab, [&](const ab_contact& c) {
        const std::string& name = ab_contact_name(ab, c);
        const std::string& number = ab_contact_number(ab, c);
        if ((by_number ? number : name) != wanted) return true;
        const std::string& first = by_number ? name : number;
        write_text(ab.ab_out, first + "^|^" + (by_number ? number : name) + "^|^" + c.description + "^|^\n");
        ++lines;
        return true;
    });
    ab.ab_list_written += lines;
    return lines;
}

} // namespace

ab_node* ab_insert(address_book& ab, std::string_view key, std::string_view other, std::string_view description)
{
    if (ab.ab_contact_count >= ab_max_contacts) {
        ab.ab_status = "Exceeded MAX Limit";
        return nullptr;
    }
    ab.ab_status = "SUCCESS";
    try {
        // Everything this call needs is allocated before the tree changes, so running out of memory
        // leaves the book as it was.
        auto contact = std::make_unique<ab_contact_list::cell>(
            ab_contact_list::cell{{std::string(key), std::string(other), std::string(description)}, nullptr});
        ab_node* node = place_contact(ab, key, contact);
        if (!node) return nullptr;
        add_to_counts(ab, key, 1);
        ++ab.ab_contact_count;
        ++ab.ab_changes;
        return node;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ab_node* ab_find(address_book& ab, std::string_view key)
{
    ab_node* node = locate(ab, key);
    if (!node || node->contacts.empty()) {
        ab.ab_status = "ERROR:Key Not Found";
        return nullptr;
    }
    ab.ab_status = "SUCCESS";
    return node;
}

ab_contact* ab_find_other(ab_node* node, std::string_view other)
{
    if (!node) return nullptr;
    cell_ptr* at = other_position(*node, other);
    return holds_other(at, other) ? &(*at)->contact : nullptr;
}

int ab_delete(address_book& ab, std::string_view name, std::string_view number)
{
    bool by_number = ab.ab_key_mode == ab_number_mode;
    std::string_view key = by_number ? number : name, other = by_number ? name : number;
    ab_node* node = locate(ab, key);
    ab_contact* c = ab_find_other(node, other);
    if (!c) {
        ab.ab_status = "ERROR:Element Not Found";
        return 0;
    }
    groups_drop_contact(ab, c);
    // The contact is released last: the caller's texts may be its own fields.
    cell_ptr* at = other_position(*node, other);
    cell_ptr gone = std::move(*at);
    *at = std::move(gone->next);
    --ab.ab_contact_count;
    ++ab.ab_changes;
    settle_after_removal(ab.ab_key_mode, ab.index.root.sibling, key, 1);
    return 1;
}

int ab_delete_key(address_book& ab, std::string_view key)
{
    ab_node* node = locate(ab, key);
    if (!node || node->contacts.empty()) {
        ab.ab_status = "ERROR:Element Not Found";
        return 0;
    }
    int removed = static_cast<int>(node->contacts.size());
    for (const auto& c : node->contacts)
        groups_drop_contact(ab, c.get());
    ab_contact_list gone; // released last: the key may be a field of one of them
    gone.first = std::move(node->contacts.first);
    ab.ab_contact_count -= removed;
    ++ab.ab_changes;
    settle_after_removal(ab.ab_key_mode, ab.index.root.sibling, key, removed);
    return 1;
}

void ab_list_page(address_book& ab, int start)
{
    listing l{ab, start, false, {}};
    list_chain(l, ab.index.root.sibling.get(), true);
}

bool ab_list_prefix(address_book& ab, std::string_view text, int start)
{
    if (text.empty()) return false;
    bool top_match = false;
    const ab_node* node = prefix_start(ab, text, top_match);
    if (!top_match) return false;
    if (!node) return true;
    // Every key below the found node begins with the text; a following sibling can only in number
    // mode (another case of the same letter), so each of those is checked as the walk meets it.
    listing l{ab, start, start == 1, text};
    if (list_node(l, *node, true)) list_chain(l, node->sibling.get(), false);
    return true;
}

int ab_list_by_number(address_book& ab, std::string_view number)
{
    return list_matching(ab, number, true);
}

int ab_list_by_name(address_book& ab, std::string_view name)
{
    return list_matching(ab, name, false);
}

void ab_clear(address_book& ab)
{
    for (auto& g : ab.groups) {
        g->members.clear();
        g->by_address.clear();
    }
    ab.index.root.sibling.reset();
    ab.index.root.child.reset();
    if (ab.ab_contact_count > 0) ++ab.ab_changes;
    ab.ab_contact_count = 0;
}

void ab_set_key_mode(address_book& ab, int mode)
{
    if (!ab.index.empty() || mode == ab.ab_key_mode) return;
    ab.ab_key_mode = mode;
    ++ab.ab_changes;
}

std::string ab_record(const address_book& ab, const ab_contact& c)
{
    const std::string& name = ab_contact_name(ab, c);
    const std::string& number = ab_contact_number(ab, c);
    size_t length = name.size() + number.size() + c.description.size() + 12;
    return std::to_string(length) + "^|^" + name + "^|^" + number + "^|^" + c.description + "^|^";
}
