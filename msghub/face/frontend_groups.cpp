// Owns the front end's group commands (see frontend_groups.h).
#include "msghub/face/frontend_groups.h"

#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/face/frontend_contacts.h"
#include "msghub/face/frontend_response.h"
#include "msghub/stores/group_follow.h"

#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char* null_members = "[null]";

// One page of the group's members and the trailer with `total`; only the trailer when there is no
// such group (reply "SUCCESS" then, as the front end expects).
std::string member_page(frontend_state& state, const std::string& name, int start, int missing_total)
{
    address_book& book = *state.links.book;
    ab_group* group = group_find(book, name);
    response_file out(state);
    if (!out) return reply_error;
    if (!group) {
        write_list_trailer(out.get(), missing_total);
        return reply_success;
    }
    {
        book_listing listing(book, out.get());
        group_list_members(book, group, start);
    }
    write_list_trailer(out.get(), group->member_count());
    return response_file_path;
}

// The members named when a group is created: pairs of name and number, up to "[null]" (every contact).
struct member_list {
    std::vector<contact_pair> pairs;
    bool all = false;
};

member_list read_members(field_reader& fields)
{
    member_list members;
    while (std::optional<std::string> name = fields.next()) {
        if (*name == null_members) {
            members.all = true;
            break;
        }
        std::optional<std::string> number = fields.next();
        if (!number) break;
        members.pairs.push_back({*name, *number});
    }
    return members;
}

// An existing group and the name and number pairs after it; without a group, the reply instead.
struct group_pairs {
    ab_group* group = nullptr;
    std::vector<contact_pair> pairs;
    std::string reply;
};

group_pairs read_group_pairs(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    group_pairs in;
    std::optional<std::string> name = fields.next();
    if (!name) {
        in.reply = reply_error;
        return in;
    }
    in.pairs = read_pairs(fields);
    if (name->size() > group_name_max || !pairs_fit(in.pairs)) {
        in.reply = reply_error;
        return in;
    }
    in.group = group_find(book, *name);
    if (!in.group) in.reply = book.ab_status;
    return in;
}

} // namespace

std::string get_groups(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    // The start is optional, and an empty field counts as none.
    std::optional<std::string> start_field = fields.next();
    std::optional<int> start = start_field && !start_field->empty() ? frontend_number_from(*start_field, 0) : 1;
    if (!start) return reply_error;
    response_file out(state);
    if (!out) return reply_error;
    {
        book_listing listing(book, out.get());
        group_list_names(book, std::max(*start, 1));
    }
    std::fprintf(out.get(), "MAX_ELEMENTS=%d\n", ab_group_count(book));
    return response_file_path;
}

std::string get_group(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> name = fields.next();
    if (!name) return book.ab_status;
    std::optional<std::string> second = fields.next(), third = fields.next();
    if (name->size() > group_name_max) return reply_error;
    // With three fields the middle one (a search text) is not used.
    const std::optional<std::string>& start_field = third ? third : second;
    std::optional<int> start = start_field ? frontend_number_from(*start_field, 0) : 1;
    if (!start) return reply_error;
    if (third && *start == 1) state.search_total = 0;
    return member_page(state, *name, std::max(*start, 1), third ? 1 : 0);
}

std::string add_groups(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> name = fields.next();
    // The name is a line of the groups file and an element of the triggers' lists.
    if (!name || name->size() > group_name_max || breaks_record(*name)) return reply_error;
    member_list members = read_members(fields);
    if (!pairs_fit(members.pairs)) return reply_error;
    ab_group* group = group_add(book, *name);
    if (!group) return book.ab_status;
    // A group created without members is a success too, not the parser's status text.
    book.ab_status = reply_success;
    for (const contact_pair& p : members.pairs)
        if (ab_contact* c = find_contact(book, p.name, p.number)) group_insert_member(book, group, c);
    if (!members.all) return book.ab_status;
    group_add_all_contacts(book, group);
    return reply_success;
}

std::string add_group(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    group_pairs in = read_group_pairs(state, rest);
    if (!in.group) return in.reply;
    const bool by_name = book.ab_key_mode == ab_name_mode;
    for (const contact_pair& p : in.pairs) {
        ab_node* node = ab_find(book, by_name ? p.name : p.number);
        if (!node) continue;
        ab_contact* c = ab_find_other(node, by_name ? p.number : p.name);
        if (!c) return reply_error;
        group_insert_member(book, in.group, c);
    }
    return book.ab_status;
}

std::string del_group(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    group_pairs in = read_group_pairs(state, rest);
    if (!in.group) return in.reply;
    for (const contact_pair& p : in.pairs)
        if (ab_contact* c = find_contact(book, p.name, p.number)) group_remove_member(book, in.group, c);
    return reply_success;
}

std::string del_groups(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    while (std::optional<std::string> name = fields.next()) {
        std::fprintf(stderr, "Entered groups :%s\n", name->c_str());
        // The stores name the group as the book stores it: "family" deletes "Family" and its entries.
        ab_group* group = group_find(book, *name);
        std::string stored = group ? group->name : *name;
        group_delete(book, *name);
        triggers_group_changed(stored, "", true);
    }
    // The front end expects this reply although the groups are gone.
    return reply_error;
}

std::string edit_groups(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> old_name = fields.next();
    if (!old_name) return reply_error;
    std::optional<std::string> new_name = fields.next();
    if (!group_find(book, *old_name)) {
        book.ab_status = group_missing_reply;
        return group_missing_reply;
    }
    if (!new_name || new_name->size() > group_name_max || breaks_record(*new_name)) return reply_error;
    group_rename(book, *old_name, *new_name);
    return book.ab_status;
}
