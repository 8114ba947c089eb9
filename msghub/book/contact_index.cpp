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

// Levels shorter than this are searched along their links: a table would cost more than it saves.
constexpr size_t level_table_min = 4;

// Rebuilds the table of the level whose first link is `first` and whose owner (the node above it, the
// root for the top level) keeps the table. Called after every change of the level's links. When the
// table cannot be allocated the level goes without one: searches then follow the links.
void index_level(int mode, ab_node& owner, const node_link& first) noexcept
{
    size_t n = 0;
    for (const ab_node* p = first.get(); p; p = p->sibling.get())
        n += p->fragment.empty() ? 0 : 1;
    if (n < level_table_min) {
        owner.level.reset();
        return;
    }
    try {
        owner.level.resize(n);
    } catch (const std::bad_alloc&) {
        owner.level.reset();
        return;
    }
    size_t i = 0;
    for (ab_node* p = first.get(); p; p = p->sibling.get())
        if (!p->fragment.empty()) owner.level.set(i++, ab_fold_char(mode, p->fragment[0]), p);
}

// The link of the level (first link `first`, table kept by `owner`) that points at the node where
// the rest of a key belongs: the node whose fragment begins with the rest's first character under the
// key comparison, or else the node that a new node for the rest goes in front of (none at the end of
// the level). An empty rest belongs at the front, where the node of the empty key stands.
node_link* level_link(int mode, const ab_node& owner, node_link& first, std::string_view rest)
{
    node_link* link = &first;
    if (rest.empty()) return link;
    if (*link && (*link)->fragment.empty()) link = &(*link)->sibling;
    unsigned char c = ab_fold_char(mode, rest[0]);
    if (const ab_level_table& table = owner.level) {
        const unsigned char* firsts = table.firsts();
        size_t lo = 0, hi = table.size();
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (firsts[mid] < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo == 0 ? link : &table.node(lo - 1)->sibling;
    }
    while (*link && ab_fold_char(mode, (*link)->fragment[0]) < c)
        link = &(*link)->sibling;
    return link;
}

// The node of the level whose fragment begins with the rest's first character under the key
// comparison (for an empty rest the node of the empty key), or nullptr. Unlike level_link it touches
// no other node of the level.
ab_node* level_node(int mode, const ab_node& owner, const node_link& first, std::string_view rest)
{
    ab_node* node = first.get();
    if (rest.empty()) return node && node->fragment.empty() ? node : nullptr;
    unsigned char c = ab_fold_char(mode, rest[0]);
    if (const ab_level_table& table = owner.level) {
        const unsigned char* firsts = table.firsts();
        const unsigned char* end = firsts + table.size();
        const unsigned char* at = std::lower_bound(firsts, end, c);
        return at != end && *at == c ? table.node(static_cast<size_t>(at - firsts)) : nullptr;
    }
    if (node && node->fragment.empty()) node = node->sibling.get();
    while (node && ab_fold_char(mode, node->fragment[0]) < c)
        node = node->sibling.get();
    return node && ab_fold_char(mode, node->fragment[0]) == c ? node : nullptr;
}

// The node whose full key equals the key (a branch node included), or nullptr.
ab_node* locate(address_book& ab, std::string_view key)
{
    ab_node* owner = &ab.index.root;
    node_link* first = &ab.index.root.sibling;
    size_t m = 0;
    while (ab_node* node = level_node(ab.ab_key_mode, *owner, *first, key)) {
        switch (step_at(ab.ab_key_mode, key, *node, m)) {
        case step::child:
            key.remove_prefix(m);
            owner = node;
            first = &node->child;
            break;
        case step::here:
            return node;
        case step::sibling:
        case step::missing:
            return nullptr;
        }
    }
    return nullptr;
}

// Takes back the count that an insertion which failed had added on its way down: the nodes it left
// through their children, the same ones again, since a failed insertion changes no link.
void undo_path_counts(address_book& ab, std::string_view key)
{
    ab_node* owner = &ab.index.root;
    node_link* first = &ab.index.root.sibling;
    size_t m = 0;
    while (ab_node* node = level_node(ab.ab_key_mode, *owner, *first, key)) {
        if (step_at(ab.ab_key_mode, key, *node, m) != step::child) return;
        --node->count;
        key.remove_prefix(m);
        owner = node;
        first = &node->child;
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
// there), in the level that `owner` keeps the table of.
ab_node* put_leaf(int mode, ab_node& owner, node_link& first, node_link& link, std::string_view rest, cell_ptr& c)
{
    auto leaf = std::make_unique<ab_node>();
    leaf->fragment.assign(rest);
    leaf->contacts.first = std::move(c);
    leaf->count = 1;
    leaf->sibling = std::move(link);
    link = std::move(leaf);
    ab_node* placed = link.get();
    index_level(mode, owner, first);
    return placed;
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
    ++node.count;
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
    lower->level = std::move(node.level);
    lower->count = node.count;
    node.fragment.resize(m);
    ++node.count;
    if (!leaf) {
        node.contacts.first = std::move(c);
        node.child = std::move(lower);
        return &node;
    }
    leaf->count = 1;
    ab_node* result = leaf.get();
    bool leaf_first = ab_fold_char(mode, tail[0]) < ab_fold_char(mode, lower->fragment[0]);
    node_link& first = leaf_first ? leaf : lower;
    node_link& second = leaf_first ? lower : leaf;
    first->sibling = std::move(second);
    node.child = std::move(first);
    return result;
}

// One walk down: each node left through its child counts the new contact on the way, the node that
// receives it counts it there. A refusal takes the counts of the way back (undo_path_counts).
ab_node* place_contact(address_book& ab, std::string_view rest, cell_ptr& c)
{
    const int mode = ab.ab_key_mode;
    ab_node* owner = &ab.index.root;
    node_link* first = &ab.index.root.sibling;
    size_t m = 0;
    while (ab_node* node = level_node(mode, *owner, *first, rest)) {
        step s = step_at(mode, rest, *node, m);
        if (s == step::here) return join_node(ab, *node, c);
        if (s != step::child) return split_node(mode, *node, m, rest.substr(m), c); // m > 0: same first
        ++node->count;
        rest.remove_prefix(m);
        owner = node;
        first = &node->child;
    }
    // No node of the level begins like the rest: a new one goes in its place.
    return put_leaf(mode, *owner, *first, *level_link(mode, *owner, *first, rest), rest, c);
}

// A node that has lost its last contact: without children it goes (its sibling takes its place);
// with one child it is merged into it; with more it stays as a branch node. `owner` keeps the table
// of the node's level, whose first link is `first`.
void remove_node(int mode, ab_node& owner, node_link& first, node_link& link)
{
    ab_node* node = link.get();
    if (!node->child) {
        link = std::move(node->sibling);
        index_level(mode, owner, first);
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
    index_level(mode, owner, first);
}

// Takes `removed` contacts off the counts on the key's path and removes the key's node when it holds
// none any more; a branch node above that is left without contacts and children goes too.
void settle_after_removal(int mode, ab_node& owner, node_link& first, std::string_view rest, int removed)
{
    node_link* link = level_link(mode, owner, first, rest);
    ab_node* node = link->get();
    size_t m = 0;
    if (!node) return;
    step s = step_at(mode, rest, *node, m);
    if (s == step::sibling || s == step::missing) return;
    node->count -= removed;
    if (s == step::here) {
        if (node->contacts.empty()) remove_node(mode, owner, first, *link);
        return;
    }
    settle_after_removal(mode, *node, node->child, rest.substr(m), removed);
    if (node->contacts.empty() && !node->child) {
        *link = std::move(node->sibling);
        index_level(mode, owner, first);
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
        ab_node* node = nullptr;
        try {
            node = place_contact(ab, key, contact);
        } catch (const std::bad_alloc&) {
            undo_path_counts(ab, key);
            return nullptr;
        }
        if (!node) {
            undo_path_counts(ab, key);
            return nullptr;
        }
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
    settle_after_removal(ab.ab_key_mode, ab.index.root, ab.index.root.sibling, key, 1);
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
    settle_after_removal(ab.ab_key_mode, ab.index.root, ab.index.root.sibling, key, removed);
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
    ab.index.root.level.reset();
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
