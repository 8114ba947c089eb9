// Owns the front end's contact commands (see frontend_contacts.h).
#include "msghub/face/frontend_contacts.h"

#include "msghub/book/address_book_files.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/face/frontend_response.h"
#include "msghub/face/frontend_triggers.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"

#include "common/text.h"

#include <algorithm>
#include <vector>

namespace {

// The book files a contact under a key, the name or the number depending on the mode, and finds it
// within that key's node by the other value. Code here that passes a key and an other asks this
// first; ab_delete takes name and number as they are.
bool by_name(const address_book& book)
{
    return book.ab_key_mode == ab_name_mode;
}

// Key and other of a new contact in the order of the key mode.
ab_node* insert_contact(address_book& book, const std::string& name, const std::string& number,
                        const std::string& description, ab_contact** inserted)
{
    // In name mode "Ann" and "123" give the key "Ann" and the other "123"; in number mode the two
    // swap.
    const std::string& key = by_name(book) ? name : number;
    const std::string& other = by_name(book) ? number : name;
    // The insertion yields the node of the key, so the contact itself is looked up in it by its
    // other value. The caller's pointer is set either way, to null when the insertion failed.
    ab_node* node = ab_insert(book, key, other, description);
    *inserted = node ? ab_find_other(node, other) : nullptr;
    return node;
}

std::string search_page(frontend_state& state, const std::string& text, const std::string& start_field)
{
    address_book& book = *state.links.book;
    // Start 0 is accepted and raised to 1 for the listing, while a negative or non-numeric start
    // is refused before the response file is opened.
    std::optional<int> start = frontend_number_from(start_field, 0);
    if (!start || text.size() > std::max(name_max, number_max)) return reply_error;
    response_file out(state);
    if (!out) return reply_error;
    book_listing listing(book, out.get());
    if (!ab_list_prefix(book, text, std::max(*start, 1))) return reply_error;
    // Only the first page sets the total; later pages write the one kept in the state, so a search
    // has to begin at its first page for their trailers to be right.
    if (*start <= 1) {
        // The position ends one above the number of matches: 8 means 7 were found, 1 means none.
        state.search_total = book.ab_list_position - 1;
        if (state.search_total == 0) return search_unsuccessful;
    }
    write_list_trailer(out.get(), state.search_total);
    return response_file_path;
}

std::string whole_page(frontend_state& state, const std::string& start_field)
{
    address_book& book = *state.links.book;
    std::optional<int> start = frontend_number_from(start_field, 0);
    if (!start) return reply_error;
    response_file out(state);
    if (!out) return reply_error;
    book_listing listing(book, out.get());
    ab_list_page(book, std::max(*start, 1));
    // The trailer carries the count of the whole book, not of this page, so nothing has to be kept
    // in the state between pages.
    write_list_trailer(out.get(), book.ab_contact_count);
    return response_file_path;
}

bool fits(const std::string& value, size_t max)
{
    return value.size() <= max;
}

// A contact to store needs a name and a number, each within its limit, and nothing in it or its
// description that would break the book's line (a separator, a control character).
bool storable(const contact_pair& pair, const std::string& description)
{
    return !pair.name.empty() && !pair.number.empty() && pairs_fit({pair}) && !breaks_record(pair.name) &&
           !breaks_record(pair.number) && !breaks_record(description);
}

// The new contact takes the old one's place in every group; the old one goes only once the new one
// is stored, so that an edit that cannot be stored loses nothing.
std::string replace_contact(address_book& book, ab_contact* old_contact, const contact_pair& old_pair,
                            const contact_pair& new_pair, const std::string& description)
{
    // The count is lowered for the insertion so that an edit works in a full book.
    --book.ab_contact_count;
    ab_contact* inserted = nullptr;
    ab_node* node = insert_contact(book, new_pair.name, new_pair.number, description, &inserted);
    // Raised again before the result is looked at, so that a failed insertion does not leave the
    // count one too low.
    ++book.ab_contact_count;
    if (!node || !inserted) {
        book.ab_status = edit_failed;
        return edit_failed;
    }
    // Both contacts have to be in the book here: the groups are searched for the old pointer,
    // which must not be used once ab_delete has run.
    groups_replace_contact(book, old_contact, inserted);
    ab_delete(book, old_pair.name, old_pair.number);
    // The new pair becomes an authorised sender only if the old one was on that list; an edit
    // never authorises a contact that was not. The triggers' sender lists are handled separately,
    // whatever this reply was.
    if (delete_auth_sender(old_pair.name, old_pair.number) == reply_success)
        add_auth_sender(new_pair.name, new_pair.number);
    replace_in_trigger_senders(sender_pair(old_pair), sender_pair(new_pair), false);
    return reply_success;
}

} // namespace

// Looks up the node of the key first, then the contact in that node by its other value. The result
// is null when either step finds nothing, so callers have to test it.
ab_contact* find_contact(address_book& book, const std::string& name, const std::string& number)
{
    ab_node* node = ab_find(book, by_name(book) ? name : number);
    return node ? ab_find_other(node, by_name(book) ? number : name) : nullptr;
}

std::string get_phone_book(frontend_state& state, std::string_view rest)
{
    field_reader fields(state, rest);
    std::optional<std::string> first = fields.next();
    // parse() puts reply_invalid into ab_status before it dispatches, so a command without a
    // complete field is answered with that.
    if (!first) return state.links.book->ab_status;
    std::optional<std::string> second = fields.next();
    // The number of fields selects the query: one is the start of a page of the whole book, two
    // are a search text and its start.
    return second ? search_page(state, *first, *second) : whole_page(state, *first);
}

std::string get_phone_number(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> number = fields.next();
    if (!number || !fits(*number, number_max)) return reply_error;
    response_file out(state);
    if (!out) return reply_error;
    book_listing listing(book, out.get());
    // Cleared so that the count of an earlier listing is not carried into this one.
    book.ab_list_written = 0;
    return ab_list_by_number(book, *number) > 0 ? response_file_path : reply_error;
}

std::string get_total_entries(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> what = fields.next();
    if (!what) return reply_error;
    if (*what == "phone_book") return std::to_string(book.ab_contact_count);
    if (*what == "groups") return std::to_string(ab_group_count(book));
    if (*what == "trigger") {
        std::optional<std::string> kind = fields.next();
        return kind ? trigger_total(*kind) : reply_error;
    }
    return reply_error;
}

std::string add_phone_book(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    // Checked before any field is read, so a full book gives this reply even to a malformed
    // command.
    if (book.ab_contact_count >= ab_max_contacts) {
        book.ab_status = "Exceeded MAX Limit";
        return book_full_reply;
    }
    field_reader fields(state, rest);
    std::optional<std::string> name = fields.next(), number = fields.next(), description = fields.next();
    if (!name || !number || !description) return book.ab_status;
    std::vector<std::string> groups;
    // Every further complete field is a group name, and there may be none.
    while (std::optional<std::string> g = fields.next())
        groups.push_back(*g);
    // All group names are checked before the insertion, so one that is too long refuses the
    // command with the book unchanged.
    bool groups_fit =
        std::all_of(groups.begin(), groups.end(), [](const std::string& g) { return fits(g, group_name_max); });
    if (!storable({*name, *number}, *description) || !fits(*description, description_max) || !groups_fit)
        return reply_error;
    ab_contact* contact = nullptr;
    if (!insert_contact(book, *name, *number, *description, &contact)) return book.ab_status;
    if (!contact) return reply_error;
    for (const std::string& g : groups)
        group_add_member(book, g, contact);
    return book.ab_status;
}

std::string del_phone_book(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::vector<contact_pair> pairs = read_pairs(fields);
    if (!pairs_fit(pairs)) return reply_error;
    // The pairs go one at a time and the first failure ends the command: if the second of three
    // cannot be deleted, the first stays deleted and the third is not tried.
    for (const contact_pair& p : pairs) {
        if (!ab_delete(book, p.name, p.number)) return book.ab_status;
        // A deleted contact is no authorised sender any more, in the list or in any trigger.
        forget_sender(p);
    }
    return reply_success;
}

std::string edit_phone_book(frontend_state& state, std::string_view rest)
{
    address_book& book = *state.links.book;
    field_reader fields(state, rest);
    std::optional<std::string> old_name = fields.next(), old_number = fields.next();
    std::optional<std::string> new_name = fields.next(), new_number = fields.next(), description = fields.next();
    if (!old_name || !old_number || !new_name || !new_number || !description) return reply_error;
    const contact_pair old_pair{*old_name, *old_number}, new_pair{*new_name, *new_number};
    // The old pair only has to fit the limits, as it is just looked up; the new one is written to
    // the book and must pass the full check.
    if (!pairs_fit({old_pair}) || !storable(new_pair, *description) || !fits(*description, description_max))
        return reply_error;
    ab_contact* old_contact = find_contact(book, *old_name, *old_number);
    if (!old_contact) {
        book.ab_status = edit_failed;
        return edit_failed;
    }
    // With name and number unchanged only the description is set, in place, so groups and sender
    // lists need no update. The change is counted by hand because no book function is called.
    if (*old_name == *new_name && *old_number == *new_number) {
        old_contact->description = *description;
        ++book.ab_changes;
        return reply_success;
    }
    // A new pair that already belongs to a contact is refused before anything is altered.
    if (find_contact(book, *new_name, *new_number)) {
        book.ab_status = edit_failed;
        return edit_failed;
    }
    return replace_contact(book, old_contact, old_pair, new_pair, *description);
}

std::string save_address_book_command(frontend_state& state, std::string_view)
{
    return ab_save(*state.links.book);
}

std::string sort_address_book_command(frontend_state& state, std::string_view rest)
{
    // Anything up to the first blank is dropped; without a blank the whole text is used.
    if (size_t blank = rest.find(' '); blank != std::string_view::npos) rest.remove_prefix(blank + 1);
    size_t end = rest.find(command_field_delimiter);
    if (end == std::string_view::npos) return reply_error;
    std::string_view mode = rest.substr(0, end);
    // The mode ends at a "?" if there is one: "abc?1" gives "abc". The size limit applies to what
    // is left.
    mode = mode.substr(0, mode.find('?'));
    if (mode.size() > sort_mode_max) return reply_error;
    return ab_sort(*state.links.book, mode);
}
