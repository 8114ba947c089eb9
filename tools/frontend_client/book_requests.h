// Owns the address-book commands of the front-end protocol: the contact and group commands with their
// "^|^" fields, the limits of those fields, and the listings read page by page from the response file
// (the whole book, a prefix search, a group's members, the group names, the lookup by number).
// May call: tools/frontend_client (frontend_query, response_file).
#pragma once

#include "tools/frontend_client/frontend_query.h"
#include "tools/frontend_client/response_file.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// msghub lists contacts, members and group names in pages of ten.
constexpr long listing_page_size = 10;
// Field limits of msghub's argument buffers (Latin-1 characters).
constexpr size_t name_limit = 50;
constexpr size_t number_limit = 50;
constexpr size_t description_limit = 200;
constexpr size_t group_limit = 50;

// "" when the Latin-1 value can travel as a field, else what is wrong with it ("may not hold ...",
// "is longer than N characters").
std::string field_problem(std::string_view value, size_t limit);

struct contact_key {
    std::string name, number;
};

// The commands; every value is Latin-1 and has passed field_problem.
std::string add_contact_command(const contact_entry& contact, const std::vector<std::string>& groups);
std::string edit_contact_command(const contact_key& old, const contact_key& fresh, const std::string& description);
std::string delete_contacts_command(const std::vector<contact_key>& contacts);
// `all_contacts` puts every contact of the book in (the members are then not named).
std::string create_group_command(const std::string& group, const std::vector<contact_key>& members, bool all_contacts);
// "add-sms group" when `add`, else "del-sms group".
std::string group_members_command(bool add, const std::string& group, const std::vector<contact_key>& members);
std::string rename_group_command(const std::string& group, const std::string& new_name);
std::string delete_groups_command(const std::vector<std::string>& groups);

struct contact_pages {
    query_answer last;     // the exchange that ended the listing
    bool complete = false; // every page wanted was read; otherwise `last` says why not
    std::vector<contact_entry> contacts;
    long total = 0; // the listing's trailer (at least the number of contacts read)
};

// Every page of the book, of a prefix search, of a group's members (a group that does not exist ends
// the listing with the reply "SUCCESS").
contact_pages list_all_contacts(const frontend_asker& ask);
contact_pages find_contacts(const frontend_asker& ask, const std::string& prefix);
contact_pages list_group_members(const frontend_asker& ask, const std::string& group);
// One page (1 and up) of the book, or of a prefix search when `prefix` is not empty.
contact_pages contact_page(const frontend_asker& ask, const std::string& prefix, long page);

struct group_listing {
    query_answer last;
    bool complete = false;
    std::vector<std::string> names;
    long total = 0;
};
group_listing list_groups(const frontend_asker& ask);

// The contacts holding a number exactly; `last.listed` false when msghub found none.
struct number_lookup {
    query_answer last;
    std::vector<contact_entry> contacts;
};
number_lookup contacts_with_number(const frontend_asker& ask, const std::string& number);

// The book's total as "get-sms total-entries phone_book" answers it; none without a numeric reply.
std::optional<long> contact_total(const frontend_asker& ask, exchange_result& exchange);
