// Owns the address book's files under /var/AddressBook: loading at start-up, saving, switching the key
// mode through the saved form, the CSV export and starting the archive tool after it.
// May call: msghub/book/contact_index, msghub/book/groups, common/instance, common/log, common/process.
//
// Contact line: key^|^other^|^description^|^positions^|^ and a line feed, where positions are the
// 1-based list positions of the contact's groups, each followed by ",". The file is sorted byte-wise;
// a contact whose description holds line feeds is sorted as one unit, so its continuation lines stay
// behind their first line.
#pragma once

#include "msghub/book/address_book.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// The reply to a sort that would merge contacts (in number mode "Bob" and "bob" with one number are
// two contacts, in name mode they would be one): the book, its mode and its saved files stay.
inline constexpr const char* ab_sort_merge_refused =
    "ERROR:Sort refused: contacts whose names differ only in letter case would merge";

// Replaces the book by the saved one. At start-up a save that a stop interrupted is first finished
// (its commit mark was written) or dropped (it was not). The key mode comes from sort_bootup at
// start-up (and is then written to sort_status) or from sort_status within a sort; then the groups and
// the contacts are read (temp_groups and Temp_Address_Book within a sort). The saved files stay; only
// /var/run/init_address_book is removed. Returns the number of contacts loaded.
int ab_load(address_book& ab);

// Writes sort_bootup, Address_Book (sorted) and groups (none when there are no groups) as one
// generation: the three new files beside their names, a commit mark, then the moves over the old ones.
// "SUCCESS", or "ERROR" when a file cannot be written (the last save then stays whole).
std::string ab_save(address_book& ab);

// Switches the key mode to the mode text "0" (name) or "1" (number) by writing the book out with its
// first two fields swapped and loading it into a new book. "ERROR" for the mode in force, another
// text, or a file that cannot be written; ab_sort_merge_refused when the new book would hold fewer
// contacts or memberships. On a refusal the book and sort_status are unchanged; the saved files are
// never touched. Else "SUCCESS".
std::string ab_sort(address_book& ab, std::string_view mode_text);

// Writes the CSV export (header, then first name, last name, description, number per contact, lines
// ending in CR LF; a field holding a comma, a quote or a line break quoted as RFC 4180 says) to the
// path; nothing when it cannot be created. The import reads it back with its header.
void ab_export_csv(address_book& ab, const std::string& path);

// Starts /sbin/create_address_book_tar (no shell) after an export. Its pid, or -1 when the program is
// missing (logged; the export stands).
pid_t start_address_book_tar();

// The parsers of the load, on the text of the groups and contacts files.
void ab_load_groups_text(address_book& ab, std::string_view text);
int ab_load_contacts_text(address_book& ab, std::string_view text);

// The lines of a save (or, swapped, of a sort), each ending in a line feed, in walk order.
std::vector<std::string> ab_contact_lines(const address_book& ab, bool swapped);
