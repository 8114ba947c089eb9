// Owns the address book's state: the contact and group records, the key comparison and the one struct
// (`address_book`) that callers hold and pass to every book operation. May call: the C++ library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int ab_max_contacts = 20000;
inline constexpr int ab_max_groups = 50;

// 0 keys the index by name (letters compare ignoring ASCII case), 1 by number (bytes compare unsigned).
enum ab_mode : int { ab_name_mode = 0, ab_number_mode = 1 };

// A character as the key comparison of the mode sees it: ASCII letters lower case in name mode.
inline unsigned char ab_fold_char(int mode, char ch)
{
    unsigned char c = static_cast<unsigned char>(ch);
    if (mode == ab_name_mode && c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    return c;
}

// <0, 0, >0 as a sorts before, with or after b under the key comparison of the mode. A text sorts
// before every longer text it is a prefix of, so the index walks in the order this defines.
int ab_key_compare(int mode, std::string_view a, std::string_view b);

// One contact. `key` is the name in name mode and the number in number mode, `other` the remaining one.
struct ab_contact {
    std::string key;
    std::string other;
    std::string description;
};

// The contacts of one node: a chain of cells, each holding a contact and the next one, in ascending
// byte order of `other`. It reads like a list of owning pointers (begin, end, front, empty, size; each
// element has get(), * and ->), at the cost of one pointer in the node. Cells never move, so group
// members can refer to their contacts while the chain changes.
class ab_contact_list {
  public:
    struct cell;
    using link = std::unique_ptr<cell>;

    // An element: the contact's address, used like the owning pointer it stands for.
    class handle {
      public:
        explicit handle(ab_contact* c) : c_(c) {}
        ab_contact* get() const { return c_; }
        ab_contact& operator*() const { return *c_; }
        ab_contact* operator->() const { return c_; }
        explicit operator bool() const { return c_ != nullptr; }

      private:
        ab_contact* c_;
    };

    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = handle;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = handle;
        explicit iterator(cell* c = nullptr) : c_(c) {}
        handle operator*() const;
        iterator& operator++();
        iterator operator++(int)
        {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator&) const = default;

      private:
        cell* c_;
    };

    ab_contact_list() = default;
    ab_contact_list(ab_contact_list&&) noexcept = default;
    ab_contact_list& operator=(ab_contact_list&& other) noexcept
    {
        if (this != &other) {
            clear();
            first = std::move(other.first);
        }
        return *this;
    }
    ~ab_contact_list() { clear(); }

    iterator begin() const { return iterator(first.get()); }
    iterator end() const { return iterator(); }
    bool empty() const { return !first; }
    size_t size() const;
    handle front() const;
    // Releases the chain one cell after the other: a long chain must not recurse.
    void clear();

    link first;
};

struct ab_contact_list::cell {
    ab_contact contact;
    link next;
};

inline ab_contact_list::handle ab_contact_list::iterator::operator*() const
{
    return handle(&c_->contact);
}

inline ab_contact_list::iterator& ab_contact_list::iterator::operator++()
{
    c_ = c_->next.get();
    return *this;
}

inline size_t ab_contact_list::size() const
{
    size_t n = 0;
    for (const cell* c = first.get(); c; c = c->next.get())
        ++n;
    return n;
}

inline ab_contact_list::handle ab_contact_list::front() const
{
    return handle(first ? &first->contact : nullptr);
}

inline void ab_contact_list::clear()
{
    while (first)
        first = std::move(first->next);
}

struct ab_node;

// The nodes of one level with non-empty fragments, in level order, beside the first characters of
// their fragments as the key comparison sees them: a descent finds its node by a search of a few
// adjacent bytes instead of following the level's links one node after the other. Only levels of
// some length have one; it is derived from the links and rebuilt whenever the level changes. One
// block holds it all (the count, the characters, the addresses), so a descent meets one more cache
// line per level, not three.
class ab_level_table {
  public:
    explicit operator bool() const { return words_ != nullptr; }
    size_t size() const { return words_ ? static_cast<size_t>(words_[0]) : 0; }
    const unsigned char* firsts() const { return reinterpret_cast<const unsigned char*>(words_.get() + 1); }
    ab_node* node(size_t i) const { return reinterpret_cast<ab_node*>(words_[1 + first_words(size()) + i]); }
    // Makes room for n entries (their contents undefined); throws std::bad_alloc.
    void resize(size_t n)
    {
        if (n != size()) {
            words_ = std::make_unique<std::uintptr_t[]>(1 + first_words(n) + n);
            words_[0] = n;
        }
    }
    void set(size_t i, unsigned char first, ab_node* node)
    {
        reinterpret_cast<unsigned char*>(words_.get() + 1)[i] = first;
        words_[1 + first_words(size()) + i] = reinterpret_cast<std::uintptr_t>(node);
    }
    void reset() { words_.reset(); }

  private:
    static size_t first_words(size_t n) { return (n + sizeof(std::uintptr_t) - 1) / sizeof(std::uintptr_t); }
    std::unique_ptr<std::uintptr_t[]> words_;
};

// One node of the index, a compressed prefix tree whose levels are ordered. The node's full key is
// the concatenation of the fragments from the top level down to it; its contacts are those whose key
// equals that full key under the key comparison (none in a branch node). `count` is the number of
// contacts in this node and below it (not its siblings), so that a page deep in the book skips whole
// subtrees instead of counting them one by one.
struct ab_node {
    std::string fragment;
    ab_contact_list contacts;
    std::unique_ptr<ab_node> sibling; // next node of this level, first characters ascending
    std::unique_ptr<ab_node> child;   // first node of the level below
    // The table of the level below (for the root: of the top level), or none.
    ab_level_table level;
    int count = 0;
};

// Kept for callers that order keys the way the index walks.
struct ab_key_less {
    int mode = ab_name_mode;
    bool operator()(const std::string& a, const std::string& b) const { return ab_key_compare(mode, a, b) < 0; }
};

// The index: a permanent root with an empty fragment whose sibling chain is the top level. A contact
// with an empty key lives in a node with an empty fragment at the front of the top level.
struct ab_index {
    ab_node root;
    bool empty() const { return !root.sibling; }
};

// A group refers to contacts of the index; its members are always in walk order (see groups.h).
struct ab_group {
    std::string name;
    std::vector<ab_contact*> members;
    // The same members ordered by address, kept by the group operations, so that a deletion learns
    // without comparing keys whether a group holds the contact.
    std::vector<const ab_contact*> by_address;
    int member_count() const { return static_cast<int>(members.size()); }
};

// Told when a group is renamed (remove false) so that broadcast triggers and preconfigured messages
// follow it. The server installs the trigger stores' function; the book cannot include them.
using ab_group_changed_hook =
    std::function<void(const std::string& old_name, const std::string& new_name, bool remove)>;

struct address_book {
    int ab_key_mode = ab_name_mode;
    ab_index index;
    int ab_contact_count = 0;
    std::vector<std::unique_ptr<ab_group>> groups; // ascending by name ignoring ASCII case
    std::string ab_status;                         // outcome of the last operation, returned to the front end
    bool ab_sorting = false;                       // set while a sort loads the book from its own files
    // Listing state: the caller sets the position to 1 (and written to 0) before a listing.
    std::FILE* ab_out = nullptr;
    int ab_list_position = 1;
    int ab_list_written = 0;
    ab_group_changed_hook on_group_changed;
    // Raised by every change of the contacts, the groups or the key mode, so that the server knows
    // whether the saved files are behind the book without comparing them.
    unsigned long ab_changes = 0;
    unsigned long ab_saved_changes = 0; // ab_changes as the files on disk hold the book
};

// True when the book has changes that the saved files lack.
inline bool ab_unsaved(const address_book& ab)
{
    return ab.ab_changes != ab.ab_saved_changes;
}

int ab_group_count(const address_book& ab);

// The contact's name and number whatever the key mode.
const std::string& ab_contact_name(const address_book& ab, const ab_contact& c);
const std::string& ab_contact_number(const address_book& ab, const ab_contact& c);

// True when a sorts before b in walk order: key under the key comparison, then `other` by bytes.
bool ab_contact_before(int mode, const ab_contact& a, const ab_contact& b);

// Walks the chain starting at the node in pre-order (a node's contacts, its subtree, then its
// siblings), calling fn(contact) while it returns true. False when fn stopped the walk.
template <class Fn> bool ab_walk_from(const ab_node* node, Fn& fn)
{
    for (; node; node = node->sibling.get()) {
        for (const auto& c : node->contacts)
            if (!fn(*c)) return false;
        if (node->child && !ab_walk_from(node->child.get(), fn)) return false;
    }
    return true;
}

// Calls fn(contact) for every contact in walk order while fn returns true.
template <class Fn> void ab_walk(const address_book& ab, Fn fn)
{
    ab_walk_from(ab.index.root.sibling.get(), fn);
}
