// Owns the check of a send's named recipients (see recipient_check.h).
#include "tools/frontend_client/recipient_check.h"

#include "common/instance.h"

#include <algorithm>
#include <fstream>

namespace {

bool same_ascii_folded(const std::string& a, const std::string& b)
{
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// In name mode the name is the key, compared with ASCII case ignored; in number mode msghub matches
// the name exactly.
bool holds_name(const std::vector<contact_entry>& contacts, const std::string& name, bool exact)
{
    return std::any_of(contacts.begin(), contacts.end(), [&](const contact_entry& c) {
        return exact ? c.name == name : same_ascii_folded(c.name, name);
    });
}

// msghub keys its book by number when sort_status says "1"; a prefix search then runs on numbers.
bool book_keyed_by_number()
{
    std::ifstream in(instance_path("/var/AddressBook/sort_status"));
    std::string line;
    return std::getline(in, line) && !line.empty() && line[0] == '1';
}

std::string joined(const std::vector<std::string>& values)
{
    std::string out;
    for (const auto& v : values)
        out += (out.empty() ? "" : ", ") + v;
    return out;
}

} // namespace

unknown_recipients find_unknown_recipients(const frontend_asker& ask, const std::vector<std::string>& names,
                                           const std::vector<std::string>& groups)
{
    unknown_recipients out;
    if (!groups.empty()) {
        group_listing l = list_groups(ask);
        if (!l.complete) {
            out.last = l.last;
            return out;
        }
        for (const auto& g : groups)
            if (std::none_of(l.names.begin(), l.names.end(), [&](const std::string& n) { return same_ascii_folded(n, g); }))
                out.groups.push_back(g);
    }
    if (!names.empty() && book_keyed_by_number()) {
        contact_pages book = list_all_contacts(ask);
        if (!book.complete) {
            out.last = book.last;
            return out;
        }
        for (const auto& n : names)
            if (!holds_name(book.contacts, n, true)) out.names.push_back(n);
    } else {
        for (const auto& n : names) {
            // The search lists by key, so a contact of exactly that name comes before every longer name
            // it begins: the first page tells. A search that finds nothing is refused ("ERROR:Search is
            // Unsuccesful."): the name is unknown.
            contact_pages found = n.empty() ? contact_pages{} : contact_page(ask, n, 1);
            if (!found.complete && found.last.answered() && !found.last.listed && reply_is_refusal(found.last.reply()))
                found.complete = true;
            if (!found.complete && !n.empty()) {
                out.last = found.last;
                return out;
            }
            if (!holds_name(found.contacts, n, false)) out.names.push_back(n);
        }
    }
    out.complete = true;
    return out;
}

std::string unknown_recipients_text(const unknown_recipients& u)
{
    std::string out;
    if (!u.names.empty()) out = (u.names.size() == 1 ? "no contact named " : "no contacts named ") + joined(u.names);
    if (!u.groups.empty())
        out += (out.empty() ? "" : "; ") + std::string(u.groups.size() == 1 ? "no group named " : "no groups named ") +
               joined(u.groups);
    return out;
}
