// Owns the recipient set: the distinct phone numbers of one send request, gathered from numbers,
// contacts, groups and number files, and its job-file form. May call: msghub/book/contact_index,
// msghub/book/groups, common/instance, the C library.
#pragma once

#include "msghub/book/address_book.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One node of the recipient set's tree, built like the contact index (fragments, one node per first
// character along a level in ascending order, splits where numbers part) with bytes compared
// unsigned. A node holds at most one number, a copy of the full number ending at it.
struct recipient_node {
    std::string fragment;
    std::optional<std::string> value;
    std::unique_ptr<recipient_node> sibling;
    std::unique_ptr<recipient_node> child;
};

// The numbers of one request: a permanent root whose sibling chain is the top level. Iterating it
// gives the numbers in ascending byte order, the order recipient_set_write gives them.
class recipient_numbers {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;
        iterator() = default;
        explicit iterator(const recipient_node* top);
        reference operator*() const { return *at_->value; }
        pointer operator->() const { return &*at_->value; }
        iterator& operator++();
        iterator operator++(int)
        {
            iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

      private:
        const recipient_node* at_ = nullptr;
        std::vector<const recipient_node*> pending_; // what the walk visits next, last first
    };

    iterator begin() const { return iterator(root.sibling.get()); }
    iterator end() const { return iterator(); }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

    // True when the number was not there yet.
    bool insert(std::string_view number);
    void clear();

    recipient_node root;

  private:
    size_t size_ = 0;
};

// The caller creates one per request.
struct recipient_set {
    recipient_numbers numbers;
    int recipient_count = 0;
};

// Adds a number; a number already there, an empty one, or (without unlimited) the 20001st is ignored
// without a status text. True when it was added.
bool recipient_set_add(recipient_set& set, std::string_view number, bool unlimited);

// The numbers of every contact of the key.
void recipient_set_add_key(address_book& ab, recipient_set& set, std::string_view key);
// The numbers of the group's members, in member order; nothing for no such group.
void recipient_set_add_group(address_book& ab, recipient_set& set, std::string_view group_name);
// The members of every group, group after group.
void recipient_set_add_all_groups(address_book& ab, recipient_set& set);
// The number of every contact.
void recipient_set_add_all(address_book& ab, recipient_set& set);
// Each line of the file (up to 50 characters, line end cut) without the limit; then deletes the file.
void recipient_set_add_file(recipient_set& set, const std::string& path);

// Writes each number as a record of 51 bytes: the number, then zero bytes. Returns the records written.
int recipient_set_write(const recipient_set& set, std::FILE* out);

void recipient_set_free(recipient_set& set);
