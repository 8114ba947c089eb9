// Owns the contact index: adding, finding, deleting and listing contacts in walk order, and the
// record form of page listings. May call: msghub/book/groups (members follow deletions), the C library.
#pragma once

#include "msghub/book/address_book.h"

#include <string>
#include <string_view>

// Adds a contact (key and other in the order of the key mode). Returns the node now holding it, or
// nullptr with ab_status "Exceeded MAX Limit" (20000 contacts), "ERROR:Duplicates exits already"
// (the key equal under the key comparison and the same `other` byte for byte) or, when memory runs
// out, the book unchanged. On success ab_status is "SUCCESS".
ab_node* ab_insert(address_book& ab, std::string_view key, std::string_view other, std::string_view description);

// The node of the key (equal under the key comparison), or nullptr; ab_status "SUCCESS" or
// "ERROR:Key Not Found".
ab_node* ab_find(address_book& ab, std::string_view key);

// The contact of the node whose `other` equals the text exactly, or nullptr.
ab_contact* ab_find_other(ab_node* node, std::string_view other);

// Deletes the contact (name and number whatever the mode) from the index and every group: 1, or 0
// with ab_status "ERROR:Element Not Found".
int ab_delete(address_book& ab, std::string_view name, std::string_view number);

// Deletes every contact of the key: 1, or 0 with ab_status "ERROR:Element Not Found".
int ab_delete_key(address_book& ab, std::string_view key);

// Writes the records of walk positions start to start+9 to ab_out, counting ab_list_position.
void ab_list_page(address_book& ab, int start);

// Writes one page (positions start to start+9, counted in ab_list_position over the matches) of the
// contacts whose key begins with the text; with start 1 it goes on counting to the last match, so that
// ab_list_position - 1 is the total. False when no key begins with the text's first character (the
// caller answers "ERROR").
bool ab_list_prefix(address_book& ab, std::string_view text, int start);

// Write every contact with that number (name) as a line to ab_out: name^|^number^|^description^|^
// (number^|^name^|^...) and a line feed. Both add the lines to ab_list_written and return their count.
int ab_list_by_number(address_book& ab, std::string_view number);
int ab_list_by_name(address_book& ab, std::string_view name);

// Empties the index; groups stay, without members.
void ab_clear(address_book& ab);

// Switches the key comparison; only an empty index can change its order.
void ab_set_key_mode(address_book& ab, int mode);

// The record of a page listing: length, "^|^", name, "^|^", number, "^|^", description, "^|^", where
// the length counts the characters after itself.
std::string ab_record(const address_book& ab, const ab_contact& c);
