// Owns the groups: the list ordered by name, their members, renames (telling the trigger stores
// through the book's hook) and the group listings. May call: msghub/book/contact_index, the C library.
//
// Every path that adds a member puts it at its place in walk order (key under the key comparison,
// then `other` by bytes), so that a group's members are met in list order while the index is walked.
#pragma once

#include "msghub/book/address_book.h"

#include <string>
#include <string_view>

// A new empty group at its place (names ascending, ASCII case ignored), or nullptr: 50 groups (status
// unchanged), or a name already used ignoring case, or an empty name ("ERROR:Group Already exists with
// the name").
ab_group* group_add(address_book& ab, std::string_view name);

// The group of that name ignoring ASCII case; "SUCCESS" or "ERROR:Search is Insucessfull".
ab_group* group_find(address_book& ab, std::string_view name);

// Deletes the group (its members only, never the contacts): 1 with "SUCCESS", or 0 with
// "ERROR:No elements are there in group" (no groups) or "ERROR:Element Not Found in the Group".
int group_delete(address_book& ab, std::string_view name);

// Renames the group and moves it to its new place, members untouched, then tells the hook (old, new,
// remove false). nullptr with "ERROR:Group Already exists with the name" when any group (the renamed
// one included, in any case) has the new name, or with "ERROR:Search is Insucessfull" for no such group.
ab_group* group_rename(address_book& ab, std::string_view old_name, std::string_view new_name);

// Adds the contact at its place: 1 with "SUCCESS"; 0 with "ERROR:Key Not Found" (no contact),
// "ERROR:Group name doesnot exist" or "ERROR:Contact is already in the group".
int group_add_member(address_book& ab, std::string_view group_name, ab_contact* contact);
// The same for a group in hand; its duplicate text is "ERROR:Contact is already in  the group".
int group_insert_member(address_book& ab, ab_group* group, ab_contact* contact);

// 1 with "SUCCESS"; 0 with "ERROR:Group name doesnot exist" or "ERROR:Key is not Present".
int group_remove_member(address_book& ab, ab_group* group, ab_contact* contact);

// Adds the first contact (smallest `other`) of the key to the group: 0, or -1 when the key is not stored.
int group_add_contact_by_key(address_book& ab, std::string_view group_name, std::string_view key);

// Adds every contact of the index to the group.
void group_add_all_contacts(address_book& ab, ab_group* group);

// Adds without a status text, for the load: the contact goes to its place (a quick append when it
// sorts last, as it does when the load adds members in walk order); a contact already held is not
// added twice. 1 or 0.
int group_append_member(address_book& ab, ab_group* group, ab_contact* contact);

// The load's members of a group, each contact once and in walk order: an empty group takes them at
// once (its address order sorted once, not kept member by member); a group with members already
// takes each with group_append_member.
void group_append_members(address_book& ab, ab_group& group, std::vector<ab_contact*> members);

// Removes the contact from every group (before it is deleted).
void groups_drop_contact(address_book& ab, const ab_contact* contact);

// Puts the new contact at its place in every group that held the old one (when a contact is edited).
void groups_replace_contact(address_book& ab, const ab_contact* old_contact, ab_contact* new_contact);

// Writes the names of positions start to (start div 10) * 10 + 10, one a line, to ab_out.
void group_list_names(address_book& ab, int start);

// Writes the member records of positions start to start+9 (record form of ab_record) to ab_out.
void group_list_members(address_book& ab, const ab_group* group, int start);

// Appends a group at the end of the list without checks (the load keeps the file's positions);
// nullptr at 50 groups.
ab_group* group_append(address_book& ab, std::string_view name);

// Releases every group.
void groups_clear(address_book& ab);
