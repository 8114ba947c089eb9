// Owns the recipient set: the distinct phone numbers of one send request, gathered from numbers,
// contacts, groups and number files, and its job-file form. May call: msghub/book/contact_index,
// msghub/book/groups, common/instance, the C library.
#pragma once

#include "msghub/book/address_book.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

// The caller creates one per request. Numbers are kept in ascending byte order, which is the order
// recipient_set_write gives them.
struct recipient_set {
    std::set<std::string, std::less<>> numbers;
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
