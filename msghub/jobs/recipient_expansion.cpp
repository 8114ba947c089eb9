// Owns the expansion of recipients through the address book (see recipient_expansion.h).
#include "msghub/jobs/recipient_expansion.h"

#include "common/instance.h"
#include "common/log.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/book/recipient_set.h"
#include "msghub/jobs/request_file.h"

#include <syslog.h>
#include <unistd.h>

namespace {

constexpr size_t number_max = 50;
// A binary request holds at most what one read of its text form gave, plus its fixed slots.
constexpr size_t binary_read_max = 2 * request_read_max;

enum class section { number, name, group };

// Every contact of the name. In name mode the name is the key; in number mode the name is the other
// field, matched exactly as the book's listing by name matches it, and every contact of that name is
// sent to (not only the first one listed).
bool add_contacts_named(address_book& ab, recipient_set& set, std::string_view name)
{
    if (ab.ab_key_mode == ab_name_mode) {
        if (!ab_find(ab, name)) return false;
        recipient_set_add_key(ab, set, name);
        return true;
    }
    bool found = false;
    ab_walk(ab, [&](const ab_contact& c) {
        if (c.other == name) {
            found = true;
            recipient_set_add(set, ab_contact_number(ab, c), false);
        }
        return true;
    });
    return found;
}

void add_everyone(address_book& ab, recipient_set& set, std::string_view word)
{
    if (word == "__ALL__")
        recipient_set_add_all(ab, set);
    else
        recipient_set_add_all_groups(ab, set);
}

// True when an element was "__ALL__" or "__GALL__": the request's recipients end there.
bool add_section(address_book& ab, recipient_set& set, section s, const std::string& data, request_expansion& out,
                 bool api_job)
{
    std::vector<std::string> elements = section_elements(data);
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::string& e = elements[i];
        bool known = true;
        if (s != section::name && e.empty()) continue; // "a^|^^|^b" names no empty group or number
        if (is_everyone_word(e)) {
            add_everyone(ab, set, e);
            return true;
        }
        if (s == section::number) {
            recipient_set_add(set, std::string_view(e).substr(0, number_max), true);
        } else if (s == section::group) {
            known = group_find(ab, e) != nullptr;
            recipient_set_add_group(ab, set, e);
        } else if (e == "0") {
            // A pair "0", name: the contacts of the name (a missing name is an unknown contact).
            std::string name = i + 1 < elements.size() ? elements[++i] : std::string();
            known = add_contacts_named(ab, set, name);
        } else {
            // Any other pair: its first element is a number, the second is ignored.
            recipient_set_add(set, std::string_view(e).substr(0, number_max), true);
            ++i;
        }
        if (!known && api_job) out.unknown_recipient = true;
    }
    return false;
}

} // namespace

request_expansion expand_recipients(address_book& ab, const send_request& request, bool api_job)
{
    request_expansion out;
    recipient_set set;
    const std::pair<section, const std::optional<std::string>*> sections[] = {
        {section::number, &request.number}, {section::name, &request.name}, {section::group, &request.group}};
    for (const auto& [s, data] : sections) {
        if (!*data || (*data)->empty()) continue;
        if (add_section(ab, set, s, **data, out, api_job)) break;
    }
    out.numbers.assign(set.numbers.begin(), set.numbers.end());
    recipient_set_free(set);
    return out;
}

std::vector<std::string> expand_group_list(address_book& ab, std::string_view groups)
{
    recipient_set set;
    while (!groups.empty()) {
        size_t at = groups.find("]|[");
        recipient_set_add_group(ab, set, groups.substr(0, at));
        if (at == std::string_view::npos) break;
        groups.remove_prefix(at + 3);
    }
    std::vector<std::string> numbers(set.numbers.begin(), set.numbers.end());
    recipient_set_free(set);
    return numbers;
}

expanded_request expand_send_request(address_book& ab, std::string_view line_text, int caller, jobs_state& state,
                                     const job_peers& peers, std::string* lb_record_path)
{
    request_line line = parse_request_line(line_text);
    if (line.kind != request_kind::send && line.kind != request_kind::api_send) return {};
    opened_request file;
    request_access access = line.name.ok ? open_request(line.path, file) : request_access::refused;
    if (access != request_access::opened) {
        if (access == request_access::refused) DLOG(2, "Request path refused, left as it is: [%s]", line.path.c_str());
        return {};
    }
    std::optional<std::string> bytes = file.read(binary_read_max + 1);
    request_parse parsed = read_request_binary(bytes.value_or(""));
    if (!bytes || bytes->size() > binary_read_max || parsed.error != request_error::none) {
        DLOG(2, "Request file unusable (%d): [%s]", static_cast<int>(parsed.error), line.path.c_str());
        file.remove();
        return {};
    }
    request_expansion found = expand_recipients(ab, parsed.request, line.kind == request_kind::api_send);
    if (found.numbers.empty()) {
        // The operator's tools refuse unknown names before they write a request; one that still reaches
        // nobody (the book changed in between, an empty group, another front end) is worth a warning.
        const send_request& r = parsed.request;
        system_log(LOG_WARNING, "Send request [%s] reaches nobody: numbers [%s], names [%s], groups [%s]",
                   line.path.c_str(), r.number.value_or("").substr(0, 200).c_str(),
                   r.name.value_or("").substr(0, 200).c_str(), r.group.value_or("").substr(0, 200).c_str());
    }
    return write_send_job(line, parsed.request, found, caller, state, peers, lb_record_path);
}
