// Owns the address-book commands: "contacts list|find|add|edit|delete" and "groups
// list|members|add|join|leave|rename|delete", each one or more front-end commands and the listings
// msghub leaves in the response file. May call: tools/frontend_client, tools/smsctl/session,
// tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>
#include <functional>

namespace {

constexpr const char* sep = "^|^";
// msghub's listings come in pages of ten.
constexpr long page_size = 10;
// The address book holds at most 20000 contacts: a listing never needs more pages than that.
constexpr long max_pages = 20000 / page_size + 2;

struct query_result {
    int exit_status = exit_ok;
    bool listed = false; // the reply named the response file and it was read
    std::string reply;
    std::string content;
};

// Asks a query whose data msghub writes to the response file.
query_result query(session& s, const std::string& body)
{
    query_result q;
    msghub_answer answer = ask_msghub(s, body);
    q.exit_status = answer.exit_status;
    if (!answer.answered) return q;
    q.reply = answer.reply;
    if (answer.reply != response_file_path) return q;
    auto content = read_system_file(response_file_path);
    if (!content) {
        q.exit_status = local_failure(s, "cannot read msghub's response file");
        return q;
    }
    q.listed = true;
    q.content = *content;
    return q;
}

struct contact_pages {
    int exit_status = exit_ok;
    std::vector<contact_entry> contacts;
    long total = 0;
    std::string reply; // the reply that ended the listing when it was not a page
};

// Pages from 1 on until the listing's total is reached or a page comes back short.
contact_pages list_pages(session& s, const std::function<std::string(long)>& body_for_start)
{
    contact_pages out;
    for (long page = 0; page < max_pages; ++page) {
        query_result q = query(s, body_for_start(1 + page * page_size));
        if (q.exit_status != exit_ok || !q.listed) {
            out.exit_status = q.exit_status;
            out.reply = q.reply;
            return out;
        }
        contact_listing l = parse_contact_records(q.content);
        if (page == 0 || l.total >= 0) out.total = l.total;
        out.contacts.insert(out.contacts.end(), l.contacts.begin(), l.contacts.end());
        if (static_cast<long>(l.contacts.size()) < page_size || static_cast<long>(out.contacts.size()) >= out.total)
            break;
    }
    if (out.total < static_cast<long>(out.contacts.size())) out.total = static_cast<long>(out.contacts.size());
    return out;
}

int print_contacts(session& s, const std::vector<contact_entry>& contacts, long total, const char* noun)
{
    if (s.json) {
        std::vector<std::string> items;
        for (const auto& c : contacts)
            items.push_back(json_object()
                                .add("name", latin1_to_utf8(c.name))
                                .add("number", latin1_to_utf8(c.number))
                                .add("description", latin1_to_utf8(c.description))
                                .str());
        printf("%s\n",
               json_object().add("ok", true).add_raw("contacts", json_array(items)).add("total", total).str().c_str());
        return exit_ok;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : contacts)
        rows.push_back({latin1_to_utf8(c.name), latin1_to_utf8(c.number), latin1_to_utf8(c.description)});
    if (!rows.empty()) print_table({"NAME", "NUMBER", "DESCRIPTION"}, rows);
    printf("%ld %s%s\n", total, noun, total == 1 ? "" : "s");
    return exit_ok;
}

int listing_refused(session& s, const contact_pages& p, const std::string& what)
{
    if (p.exit_status != exit_ok) return p.exit_status;
    if (reply_is_refusal(p.reply)) return local_failure(s, what + " (msghub: " + latin1_to_utf8(p.reply) + ")");
    msghub_answer a;
    a.reply = p.reply;
    return unexpected_reply(s, a);
}

// Operands as fields, in order, with their limits; none after the first bad one (already reported).
std::optional<std::string> fields(std::initializer_list<std::tuple<std::string, const char*, size_t>> values)
{
    std::string out;
    for (const auto& [text, what, limit] : values) {
        auto f = field_operand(text, what, limit);
        if (!f) return std::nullopt;
        out += *f + sep;
    }
    return out;
}

// Name and number pairs from the operands after `first`.
std::optional<std::string> pair_fields(const std::vector<std::string>& operands, size_t first)
{
    std::string out;
    for (size_t i = first; i + 1 < operands.size(); i += 2) {
        auto pair = fields({{operands[i], "name", 50}, {operands[i + 1], "number", 50}});
        if (!pair) return std::nullopt;
        out += *pair;
    }
    return out;
}

// The contact's current description, read back so that an edit that does not name one keeps it.
std::optional<std::string> current_description(session& s, const std::string& name, const std::string& number,
                                               int& exit_status)
{
    query_result q = query(s, "get-sms phone_number " + number + sep);
    exit_status = q.exit_status;
    if (q.exit_status != exit_ok || !q.listed) return std::nullopt;
    for (const auto& c : parse_number_lines(q.content))
        if (c.name == name && c.number == number) return c.description;
    return std::nullopt;
}

std::vector<std::string> group_names(session& s, int& exit_status, long& total)
{
    std::vector<std::string> names;
    total = 0;
    for (long page = 0; page < max_pages; ++page) {
        query_result q = query(s, "get-sms groups " + std::to_string(1 + page * page_size) + sep);
        exit_status = q.exit_status;
        if (q.exit_status != exit_ok) return names;
        if (!q.listed) {
            exit_status = reply_is_refusal(q.reply) ? local_failure(s, "msghub refused: " + latin1_to_utf8(q.reply))
                                                    : unexpected_reply(s, msghub_answer{true, q.reply});
            return names;
        }
        name_listing l = parse_group_names(q.content);
        total = l.total;
        names.insert(names.end(), l.names.begin(), l.names.end());
        if (l.names.empty() || static_cast<long>(names.size()) >= total) break;
    }
    return names;
}

} // namespace

int run_contacts_list(const parsed_args&, session& s)
{
    contact_pages p = list_pages(s, [](long start) { return "get-sms phone_book " + std::to_string(start) + sep; });
    if (p.exit_status != exit_ok || !p.reply.empty()) return listing_refused(s, p, "cannot list the contacts");
    return print_contacts(s, p.contacts, p.total, "contact");
}

int run_contacts_find(const parsed_args& a, session& s)
{
    if (a.has("--number")) {
        auto number = field_operand(a.operands[0], "number", 50);
        if (!number) return exit_usage;
        query_result q = query(s, "get-sms phone_number " + *number + sep);
        if (q.exit_status != exit_ok) return q.exit_status;
        if (!q.listed) return local_failure(s, "no contact has the number " + a.operands[0]);
        auto found = parse_number_lines(q.content);
        return print_contacts(s, found, static_cast<long>(found.size()), "contact");
    }
    auto text = field_operand(a.operands[0], "search text", 50);
    if (!text) return exit_usage;
    contact_pages p =
        list_pages(s, [&](long start) { return "get-sms phone_book " + *text + sep + std::to_string(start) + sep; });
    if (p.exit_status != exit_ok || !p.reply.empty())
        return listing_refused(s, p, "no contact begins with " + a.operands[0]);
    return print_contacts(s, p.contacts, p.total, "contact");
}

int run_contacts_add(const parsed_args& a, session& s)
{
    auto body = fields(
        {{a.operands[0], "name", 50}, {a.operands[1], "number", 50}, {a.value("--description"), "description", 200}});
    if (!body) return exit_usage;
    for (const auto& g : a.all("--group")) {
        auto group = field_operand(g, "group", 50);
        if (!group) return exit_usage;
        *body += *group + sep;
    }
    return report_change(s, ask_msghub(s, "add-sms phone_book " + *body),
                         "Added " + a.operands[0] + " (" + a.operands[1] + ").");
}

int run_contacts_edit(const parsed_args& a, session& s)
{
    if (!a.has("--name") && !a.has("--number") && !a.has("--description"))
        return usage_error("say what to change: --name, --number or --description");
    auto old = fields({{a.operands[0], "name", 50}, {a.operands[1], "number", 50}});
    auto fresh = fields(
        {{a.value("--name", a.operands[0]), "new name", 50}, {a.value("--number", a.operands[1]), "new number", 50}});
    if (!old || !fresh) return exit_usage;
    std::string description;
    if (a.has("--description")) {
        auto d = field_operand(a.value("--description"), "description", 200);
        if (!d) return exit_usage;
        description = *d;
    } else {
        int status = exit_ok;
        auto name = utf8_to_latin1(a.operands[0]), number = utf8_to_latin1(a.operands[1]);
        auto kept = current_description(s, *name, *number, status);
        if (status != exit_ok) return status;
        if (!kept) return local_failure(s, "no contact " + a.operands[0] + " with the number " + a.operands[1]);
        description = *kept;
    }
    return report_change(s, ask_msghub(s, "edit-sms phone_book " + *old + *fresh + description + sep),
                         "Changed " + a.operands[0] + ".");
}

int run_contacts_delete(const parsed_args& a, session& s)
{
    auto body = pair_fields(a.operands, 0);
    if (!body) return exit_usage;
    return report_change(s, ask_msghub(s, "del-sms phone_book " + *body),
                         "Deleted " + a.operands[0] + " (" + a.operands[1] + ").");
}

int run_groups_list(const parsed_args&, session& s)
{
    int status = exit_ok;
    long total = 0;
    auto names = group_names(s, status, total);
    if (status != exit_ok) return status;
    std::vector<std::string> utf8;
    for (const auto& n : names)
        utf8.push_back(latin1_to_utf8(n));
    if (s.json) {
        printf(
            "%s\n",
            json_object().add("ok", true).add_raw("groups", json_string_array(utf8)).add("total", total).str().c_str());
        return exit_ok;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& n : utf8)
        rows.push_back({n});
    if (!rows.empty()) print_table({"GROUP"}, rows);
    printf("%ld group%s\n", total, total == 1 ? "" : "s");
    return exit_ok;
}

int run_groups_members(const parsed_args& a, session& s)
{
    auto group = field_operand(a.operands[0], "group", 50);
    if (!group) return exit_usage;
    contact_pages p =
        list_pages(s, [&](long start) { return "get-sms group " + *group + sep + std::to_string(start) + sep; });
    // A group that does not exist is answered "SUCCESS" with no listing.
    if (p.exit_status == exit_ok && p.reply == "SUCCESS") return local_failure(s, "no group named " + a.operands[0]);
    if (p.exit_status != exit_ok || !p.reply.empty())
        return listing_refused(s, p, "cannot list the group " + a.operands[0]);
    return print_contacts(s, p.contacts, p.total, "member");
}

int run_groups_add(const parsed_args& a, session& s)
{
    if (a.operands.size() % 2 == 0) return usage_error("members come as NAME NUMBER pairs");
    if (a.has("--all") && a.operands.size() > 1)
        return usage_error("--all adds every contact; name no members with it");
    auto group = field_operand(a.operands[0], "group", 50);
    auto members =
        a.has("--all") ? std::optional<std::string>(std::string("[null]") + sep) : pair_fields(a.operands, 1);
    if (!group || !members) return exit_usage;
    return report_change(s, ask_msghub(s, "add-sms groups " + *group + sep + *members),
                         "Created the group " + a.operands[0] + ".");
}

namespace {

// "groups join" and "groups leave": the same fields under another verb.
int change_members(const parsed_args& a, session& s, const std::string& verb, const std::string& done)
{
    if (a.operands.size() % 2 == 0) return usage_error("members come as NAME NUMBER pairs");
    auto group = field_operand(a.operands[0], "group", 50);
    auto members = pair_fields(a.operands, 1);
    if (!group || !members) return exit_usage;
    return report_change(s, ask_msghub(s, verb + " group " + *group + sep + *members), done + a.operands[0] + ".");
}

} // namespace

int run_groups_join(const parsed_args& a, session& s)
{
    return change_members(a, s, "add-sms", "Added to the group ");
}

int run_groups_leave(const parsed_args& a, session& s)
{
    return change_members(a, s, "del-sms", "Removed from the group ");
}

int run_groups_rename(const parsed_args& a, session& s)
{
    auto body = fields({{a.operands[0], "group", 50}, {a.operands[1], "new group name", 50}});
    if (!body) return exit_usage;
    return report_change(s, ask_msghub(s, "edit-sms groups " + *body),
                         "Renamed " + a.operands[0] + " to " + a.operands[1] + ".");
}

int run_groups_delete(const parsed_args& a, session& s)
{
    std::string body;
    for (const auto& g : a.operands) {
        auto group = field_operand(g, "group", 50);
        if (!group) return exit_usage;
        body += *group + sep;
    }
    msghub_answer answer = ask_msghub(s, "del-sms groups " + body);
    if (!answer.answered) return answer.exit_status;
    // msghub answers "ERROR" to every group deletion, done or not: the group list says what happened.
    int status = exit_ok;
    long total = 0;
    auto left = group_names(s, status, total);
    if (status != exit_ok) return status;
    std::vector<std::string> kept;
    for (const auto& g : a.operands)
        for (const auto& n : left)
            if (latin1_to_utf8(n) == g) kept.push_back(g);
    if (!kept.empty()) return local_failure(s, "msghub kept the group " + kept.front());
    msghub_answer done{true, "SUCCESS"};
    return report_change(s, done,
                         a.operands.size() == 1 ? "Deleted the group " + a.operands[0] + "." : "Deleted the groups.");
}
