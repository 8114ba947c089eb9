// Owns the address-book commands and listings (see book_requests.h).
#include "tools/frontend_client/book_requests.h"

#include <functional>

namespace {

// Commands are built as plain strings in which every field is closed by this separator, and
// listings are fetched through the caller's asker. Paged contact listings share one loop that asks
// for a start position, parses the response file and appends until the end is recognised; group
// names have a similar loop of their own. Builders do not check their values, so field_problem has
// to be applied before them. A listing that breaks off keeps what was read, with `complete` still
// false.
constexpr std::string_view sep = "^|^";
// The address book holds at most 20000 contacts: a listing never needs more pages than that.
constexpr long max_pages = 20000 / listing_page_size + 2;

// The separator ends a field instead of joining two, so the last field has one as well. field("")
// is a bare separator, which the listings use to close a start number.
std::string field(const std::string& value)
{
    return value + std::string(sep);
}

// Order matters: name before number, contact after contact. The edit command relies on it to send
// the old pair ahead of the new one.
std::string pairs(const std::vector<contact_key>& contacts)
{
    std::string out;
    for (const auto& c : contacts)
        out += field(c.name) + field(c.number);
    return out;
}

// Pages from `first_page` on, at most `pages` of them, until the listing's total is reached or a page
// comes back short.
contact_pages list_pages(const frontend_asker& ask, const std::function<std::string(long)>& body_for_start,
                         long first_page = 1, long pages = max_pages)
{
    contact_pages out;
    for (long page = 0; page < pages; ++page) {
        // Start positions count contacts from 1, not pages: with first_page 3 the first request
        // starts at 1 + 2 * 10 = 21.
        out.last = frontend_query(ask, body_for_start(1 + (first_page - 1 + page) * listing_page_size));
        // The contacts of earlier pages stay in `out`, and `last` holds the exchange that failed.
        if (!out.last.listed) return out;
        contact_listing l = parse_contact_records(out.last.content);
        // The first page sets the total whatever it is; a later page without one (negative) must
        // not wipe out a total already known.
        if (page == 0 || l.total >= 0) out.total = l.total;
        out.contacts.insert(out.contacts.end(), l.contacts.begin(), l.contacts.end());
        // With 25 contacts the pages bring 10, 10 and 5, and the third ends the loop. With exactly
        // 20 the total ends it after the second, which saves a request for an empty page.
        if (static_cast<long>(l.contacts.size()) < listing_page_size ||
            static_cast<long>(out.contacts.size()) >= out.total)
            break;
    }
    // Also reached when `pages` runs out, so for a single wanted page `complete` does not mean
    // that the listing ended there.
    out.complete = true;
    // Covers a missing total and one smaller than the number of contacts read.
    if (out.total < static_cast<long>(out.contacts.size())) out.total = static_cast<long>(out.contacts.size());
    return out;
}

std::string book_page_body(const std::string& prefix, long start)
{
    // Without a prefix its field is left out altogether, not sent empty. Prefix "Bo" from 11 gives
    // "get-sms phone_book Bo^|^11^|^".
    if (prefix.empty()) return "get-sms phone_book " + std::to_string(start) + std::string(sep);
    return "get-sms phone_book " + field(prefix) + std::to_string(start) + std::string(sep);
}

} // namespace

std::string field_problem(std::string_view value, size_t limit)
{
    // A separator inside a value would end its field early and shift all the fields after it.
    if (value.find(sep) != std::string_view::npos) return "may not hold \"^|^\"";
    // The limit itself is allowed: 50 characters pass a limit of 50. Bytes are counted, which
    // equals characters only in Latin-1.
    if (value.size() > limit) return "is longer than " + std::to_string(limit) + " characters";
    return "";
}

std::string add_contact_command(const contact_entry& c, const std::vector<std::string>& groups)
{
    std::string body = "add-sms phone_book " + field(c.name) + field(c.number) + field(c.description);
    // The groups come last because their number is open; with none the command ends after the
    // description.
    for (const auto& g : groups)
        body += field(g);
    return body;
}

std::string edit_contact_command(const contact_key& old, const contact_key& fresh, const std::string& description)
{
    return "edit-sms phone_book " + pairs({old, fresh}) + field(description);
}

std::string delete_contacts_command(const std::vector<contact_key>& contacts)
{
    return "del-sms phone_book " + pairs(contacts);
}

std::string create_group_command(const std::string& group, const std::vector<contact_key>& members, bool all_contacts)
{
    // The "[null]" field takes the place of the member pairs, so `members` is ignored when
    // `all_contacts` is set.
    return "add-sms groups " + field(group) + (all_contacts ? field("[null]") : pairs(members));
}

std::string group_members_command(bool add, const std::string& group, const std::vector<contact_key>& members)
{
    return std::string(add ? "add-sms" : "del-sms") + " group " + field(group) + pairs(members);
}

std::string rename_group_command(const std::string& group, const std::string& new_name)
{
    return "edit-sms groups " + field(group) + field(new_name);
}

std::string delete_groups_command(const std::vector<std::string>& groups)
{
    std::string body = "del-sms groups ";
    for (const auto& g : groups)
        body += field(g);
    return body;
}

contact_pages list_all_contacts(const frontend_asker& ask)
{
    return list_pages(ask, [](long start) { return book_page_body("", start); });
}

contact_pages find_contacts(const frontend_asker& ask, const std::string& prefix)
{
    return list_pages(ask, [&](long start) { return book_page_body(prefix, start); });
}

contact_pages list_group_members(const frontend_asker& ask, const std::string& group)
{
    return list_pages(ask,
                      [&](long start) { return "get-sms group " + field(group) + std::to_string(start) + field(""); });
}

contact_pages contact_page(const frontend_asker& ask, const std::string& prefix, long page)
{
    // Limited to one request. The total still describes the whole listing when the page carries
    // one.
    return list_pages(
        ask, [&](long start) { return book_page_body(prefix, start); }, page, 1);
}

group_listing list_groups(const frontend_asker& ask)
{
    group_listing out;
    for (long page = 0; page < max_pages; ++page) {
        out.last = frontend_query(ask, "get-sms groups " + std::to_string(1 + page * listing_page_size) + field(""));
        if (!out.last.listed) return out;
        name_listing l = parse_group_names(out.last.content);
        out.total = l.total;
        out.names.insert(out.names.end(), l.names.begin(), l.names.end());
        // Unlike the contact loop, this one goes on after a short page and stops at an empty one
        // or at the total.
        if (l.names.empty() || static_cast<long>(out.names.size()) >= out.total) break;
    }
    out.complete = true;
    return out;
}

number_lookup contacts_with_number(const frontend_asker& ask, const std::string& number)
{
    number_lookup out;
    out.last = frontend_query(ask, "get-sms phone_number " + field(number));
    // Without a listing the contacts stay empty, and `last` tells a failed exchange from a reply
    // that named no file.
    if (out.last.listed) out.contacts = parse_number_lines(out.last.content);
    return out;
}

std::optional<long> contact_total(const frontend_asker& ask, exchange_result& exchange)
{
    // Handed out whole so that the caller can tell a missing reply from one that is not a number.
    exchange = ask("get-sms total-entries phone_book^|^");
    // stol throws on empty text and on overflow. Between one and nine digits, at most 999999999,
    // fit even a 32-bit long.
    if (exchange.status != exchange_status::replied || exchange.reply.empty() || exchange.reply.size() > 9 ||
        exchange.reply.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stol(exchange.reply);
}
