// Owns the recipient set (see recipient_set.h).
#include "msghub/book/recipient_set.h"

#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"

#include "common/instance.h"
#include "common/log.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <unistd.h>

namespace {

constexpr size_t number_record = 51;
// One less than number_record, so a number read from a file fits its record whole with a closing
// zero byte.
constexpr size_t file_line_limit = 50;

void add_group_members(address_book& ab, recipient_set& set, const ab_group& g)
{
    for (const ab_contact* c : g.members) {
        // Ends the loop early once the set is full, since each further add would be refused.
        // Duplicates do not raise the count, so they use up no room.
        if (set.recipient_count >= ab_max_contacts) return;
        recipient_set_add(set, ab_contact_number(ab, *c), false);
    }
}

using number_link = std::unique_ptr<recipient_node>;

size_t shared_bytes(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Plain char may be signed, which would sort bytes from 0x80 up before the digits; the cast keeps
// one order on every platform.
bool byte_before(char a, char b)
{
    return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
}

number_link number_node(std::string_view fragment, std::optional<std::string> value)
{
    auto node = std::make_unique<recipient_node>();
    node->fragment.assign(fragment);
    node->value = std::move(value);
    return node;
}

// The number leaves the node's fragment after m bytes (tail: the rest after them, maybe empty).
// Every allocation comes before the first change, so running out of memory changes nothing.
void split_number_node(recipient_node& node, size_t m, std::string_view tail, std::string_view number)
{
    // Example: fragment "4917" meets "4920" with m = 2. The lower node gets "17" with the old
    // number and subtree, the leaf gets "20", and this node shrinks to "49" without a number. If
    // the new number ends at "49" there is no leaf, and this node holds it.
    number_link lower = number_node(std::string_view(node.fragment).substr(m), std::nullopt);
    number_link leaf = tail.empty() ? nullptr : number_node(tail, std::string(number));
    std::optional<std::string> own = tail.empty() ? std::optional<std::string>(number) : std::nullopt;
    // The lower node starts without a value, so the swap also empties this node's. Its sibling
    // link stays untouched, and its first byte does not change, so the level above keeps its
    // order.
    lower->value.swap(node.value);
    lower->child = std::move(node.child);
    node.fragment.resize(m);
    if (!leaf) {
        node.value.swap(own);
        node.child = std::move(lower);
        return;
    }
    // Both fragments are non-empty and differ in their first byte, because m covered everything
    // they share; that byte alone settles the order.
    bool leaf_first = byte_before(leaf->fragment[0], lower->fragment[0]);
    number_link& first = leaf_first ? leaf : lower;
    number_link& second = leaf_first ? lower : leaf;
    first->sibling = std::move(second);
    node.child = std::move(first);
}

// Adds a non-empty number to the chain at the link; false when it is there already.
bool add_number(number_link* link, std::string_view number)
{
    std::string_view rest = number;
    // The walk keeps the address of the owning link, not just the node, so that a new node can be
    // spliced in at the very place where the search stops.
    while (recipient_node* node = link->get()) {
        const std::string& fragment = node->fragment;
        size_t m = shared_bytes(rest, fragment);
        if (m == 0) {
            if (byte_before(rest[0], fragment[0])) break; // a new node in front of this one
            link = &node->sibling;
        } else if (m == fragment.size() && m == rest.size()) {
            if (node->value) return false;
            node->value.emplace(number); // a branch node takes the number that ends at it
            return true;
        } else if (m == fragment.size()) {
            // Some of the number is left here, as the case where it ends with the fragment was
            // handled above; rest[0] is therefore valid on the next round.
            rest.remove_prefix(m);
            link = &node->child;
        } else {
            split_number_node(*node, m, rest.substr(m), number);
            return true;
        }
    }
    // The leaf is built before the link is touched, so running out of memory leaves the tree as it
    // was. It then takes over the rest of the chain: "5" arriving between "3" and "7" gets "7" as
    // its sibling.
    number_link leaf = number_node(rest, std::string(number));
    leaf->sibling = std::move(*link);
    *link = std::move(leaf);
    return true;
}

} // namespace

recipient_numbers::iterator::iterator(const recipient_node* top)
{
    // For an empty tree nothing is pending, so the first step leaves at_ null, which equals end().
    if (top) pending_.push_back(top);
    ++*this;
}

// Pre-order as in the contact index: a node's number, its subtree, then its siblings.
recipient_numbers::iterator& recipient_numbers::iterator::operator++()
{
    at_ = nullptr;
    while (!pending_.empty()) {
        const recipient_node* node = pending_.back();
        pending_.pop_back();
        // The sibling is pushed before the child so that the child is popped first. Nodes without
        // a number only lead on to their subtrees and are passed over.
        if (node->sibling) pending_.push_back(node->sibling.get());
        if (node->child) pending_.push_back(node->child.get());
        if (node->value) {
            at_ = node;
            break;
        }
    }
    return *this;
}

bool recipient_numbers::insert(std::string_view number)
{
    // add_number reads the first byte of the number, so an empty one must stop here.
    if (number.empty()) return false;
    try {
        if (!add_number(&root.sibling, number)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++size_;
    return true;
}

void recipient_numbers::clear()
{
    root.sibling.reset();
    size_ = 0;
}

bool recipient_set_add(recipient_set& set, std::string_view number, bool unlimited)
{
    if (number.empty()) return false;
    if (!unlimited && set.recipient_count >= ab_max_contacts) return false;
    // Unlimited adds raise the same count, so a large number file can fill the set and make later
    // limited adds fail.
    if (!set.numbers.insert(number)) return false;
    ++set.recipient_count;
    return true;
}

void recipient_set_add_key(address_book& ab, recipient_set& set, std::string_view key)
{
    ab_node* node = ab_find(ab, key);
    if (!node) return;
    for (const auto& c : node->contacts)
        recipient_set_add(set, ab_contact_number(ab, *c), false);
}

void recipient_set_add_group(address_book& ab, recipient_set& set, std::string_view group_name)
{
    // The lookup also sets ab_status, so an unknown group shows there although this function
    // returns nothing.
    ab_group* g = group_find(ab, group_name);
    if (g) add_group_members(ab, set, *g);
}

void recipient_set_add_all_groups(address_book& ab, recipient_set& set)
{
    for (const auto& g : ab.groups)
        add_group_members(ab, set, *g);
}

void recipient_set_add_all(address_book& ab, recipient_set& set)
{
    ab_walk(ab, [&](const ab_contact& c) {
        recipient_set_add(set, ab_contact_number(ab, c), false);
        return true;
    });
}

void recipient_set_add_file(recipient_set& set, const std::string& path)
{
    std::string real = instance_path(path);
    std::ifstream in(real);
    if (!in) {
        DLOG(3, "Error opening number file: [%s]", path.c_str());
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Lines that agree in their first 50 characters become one number, and empty lines are
        // ignored by the add.
        recipient_set_add(set, std::string_view(line).substr(0, file_line_limit), true);
    }
    unlink(real.c_str());
}

int recipient_set_write(const recipient_set& set, std::FILE* out)
{
    int written = 0;
    for (const std::string& number : set.numbers) {
        // The record starts as zeros for each number, so no bytes of the previous one remain:
        // "12345" is followed by 46 zero bytes. Copying at most 50 keeps the last byte zero.
        char record[number_record] = {};
        std::memcpy(record, number.data(), std::min(number.size(), number_record - 1));
        // A short write ends the loop uncounted, so a result below recipient_count tells the
        // caller that the output is incomplete.
        if (std::fwrite(record, 1, number_record, out) != number_record) break;
        ++written;
    }
    return written;
}

void recipient_set_free(recipient_set& set)
{
    // Tree and count are reset together, since the limit is tested against the count; the set can
    // then be filled again.
    set.numbers.clear();
    set.recipient_count = 0;
}
