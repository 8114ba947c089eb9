// Owns the address-book commands: "contacts list|find|add|edit|delete" and "groups
// list|members|add|join|leave|rename|delete": their operands and what they print; the front-end
// commands and listings come from tools/frontend_client/book_requests.
// May call: tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/book_requests.h"
#include "tools/frontend_client/member_change.h"
#include "tools/frontend_client/reply_text.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>

namespace {

// Checks every operand before msghub is asked to change anything, then turns its answer into
// printed text or one JSON object and an exit status. Fields pass through field_operand, which
// reports a bad one itself, so a handler just returns exit_usage. Listings end in print_contacts
// when complete and mostly in listing_failed when not; changes end in report_change. Names from
// msghub are Latin-1 and become UTF-8 when they are printed or compared with an operand as typed.
// Deleting groups, and editing without a description, take a second request to learn what the
// first cannot tell or needs.
int print_contacts(session& s, const std::vector<contact_entry>& contacts, long total, const char* noun)
{
    // JSON output is the one object and nothing more, so a script can parse all of stdout; an
    // empty listing still carries a total.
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
    // An empty listing prints no header row, only the count: a total of 0 gives "0 contacts", 1
    // gives "1 contact".
    if (!rows.empty()) print_table({"NAME", "NUMBER", "DESCRIPTION"}, rows);
    printf("%ld %s%s\n", total, noun, total == 1 ? "" : "s");
    return exit_ok;
}

// A query that did not end in a listing: no answer, an unreadable response file, a refusal (reported
// as `refused`), or a reply that is none of these.
int listing_failed(session& s, const query_answer& last, const std::string& refused)
{
    // The order matters: the reply is judged only once an answer is known to have come and its
    // response file was readable. Callers must have found the listing incomplete first, because no
    // path here returns exit_ok.
    if (!last.answered()) return exit_no_answer;
    if (last.unreadable) return local_failure(s, "cannot read msghub's response file");
    if (reply_is_refusal(last.reply())) return refusal(s, refused, last.reply());
    return unexpected_reply(s, msghub_answer{true, last.reply()});
}

// Callers build this text before listing_failed picks the cause, so it is made even when no answer
// came; it is used only if the reply turns out to be a refusal.
std::string with_reply(const std::string& what, const query_answer& last)
{
    return what + " (" + reply_in_plain_words(last.reply()) + ")";
}

// Operands as fields, in order, with their limits; none after the first bad one (already reported).
std::optional<std::vector<std::string>>
fields(std::initializer_list<std::tuple<std::string, const char*, size_t>> values)
{
    std::vector<std::string> out;
    for (const auto& [text, what, limit] : values) {
        auto f = field_operand(text, what, limit);
        // Stops at the first bad operand, so a result always has as many fields as were passed and
        // callers may index it by position.
        if (!f) return std::nullopt;
        out.push_back(*f);
    }
    return out;
}

// Name and number pairs from the operands after `first`.
std::optional<std::vector<contact_key>> pair_fields(const std::vector<std::string>& operands, size_t first)
{
    std::vector<contact_key> out;
    // Needing i + 1 in range means an unpaired last operand is never read, and nothing reports it;
    // the group commands therefore check the operand count first. With first = 1 and operands G A
    // 1 B 2, i takes 1 and 3 and stops at 5.
    for (size_t i = first; i + 1 < operands.size(); i += 2) {
        auto pair = fields({{operands[i], "name", name_limit}, {operands[i + 1], "number", number_limit}});
        if (!pair) return std::nullopt;
        out.push_back({(*pair)[0], (*pair)[1]});
    }
    return out;
}

// Names and total are filled in even when the listing broke off, so a caller must look at
// exit_status before it uses either.
std::vector<std::string> group_names(session& s, int& exit_status, long& total)
{
    group_listing l = list_groups(msghub_asker(s));
    total = l.total;
    exit_status = exit_ok;
    if (!l.complete) exit_status = listing_failed(s, l.last, "msghub refused: " + reply_in_plain_words(l.last.reply()));
    return l.names;
}

} // namespace

int run_contacts_list(const parsed_args&, session& s)
{
    contact_pages p = list_all_contacts(msghub_asker(s));
    // Contacts gathered before a page failed are not printed: a partial list would look like the
    // whole book.
    if (!p.complete) return listing_failed(s, p.last, with_reply("cannot list the contacts", p.last));
    return print_contacts(s, p.contacts, p.total, "contact");
}

int run_contacts_find(const parsed_args& a, session& s)
{
    // The one operand is a number with --number and otherwise the start of a name; each has its
    // own length limit and its own request.
    if (a.has("--number")) {
        auto number = field_operand(a.operands[0], "number", number_limit);
        if (!number) return exit_usage;
        number_lookup found = contacts_with_number(msghub_asker(s), *number);
        if (!found.last.answered()) return exit_no_answer;
        if (found.last.unreadable) return local_failure(s, "cannot read msghub's response file");
        // Any readable answer without a listing counts as "no such number" here, whatever its
        // wording, so this lookup does not go through listing_failed.
        if (!found.last.listed) return refusal(s, "no contact has the number " + a.operands[0], found.last.reply());
        // The lookup has no total of its own, so the number of matches stands in for it.
        return print_contacts(s, found.contacts, static_cast<long>(found.contacts.size()), "contact");
    }
    auto text = field_operand(a.operands[0], "search text", name_limit);
    if (!text) return exit_usage;
    contact_pages p = find_contacts(msghub_asker(s), *text);
    if (!p.complete) return listing_failed(s, p.last, with_reply("no contact begins with " + a.operands[0], p.last));
    return print_contacts(s, p.contacts, p.total, "contact");
}

int run_contacts_add(const parsed_args& a, session& s)
{
    // Without --description the value is an empty string, which is checked and sent like any
    // other.
    auto contact = fields({{a.operands[0], "name", name_limit},
                           {a.operands[1], "number", number_limit},
                           {a.value("--description"), "description", description_limit}});
    if (!contact) return exit_usage;
    // All groups are checked before the request, and contact and groups go out in one command, so
    // a bad group name leaves no contact added without it.
    std::vector<std::string> groups;
    for (const auto& g : a.all("--group")) {
        auto group = field_operand(g, "group", group_limit);
        if (!group) return exit_usage;
        groups.push_back(*group);
    }
    return report_change(s, ask_msghub(s, add_contact_command({(*contact)[0], (*contact)[1], (*contact)[2]}, groups)),
                         "Added " + a.operands[0] + " (" + a.operands[1] + ").");
}

int run_contacts_edit(const parsed_args& a, session& s)
{
    // With none of the three options the command would rewrite the contact with its own values.
    if (!a.has("--name") && !a.has("--number") && !a.has("--description"))
        return usage_error("say what to change: --name, --number or --description");
    auto old = fields({{a.operands[0], "name", name_limit}, {a.operands[1], "number", number_limit}});
    // The edit command carries the whole new key, so a part that is not named is filled from the
    // old one: "edit Ann 123 --number 456" sends Ann/123 as the old key and Ann/456 as the new.
    auto fresh = fields({{a.value("--name", a.operands[0]), "new name", name_limit},
                         {a.value("--number", a.operands[1]), "new number", number_limit}});
    // Both sets are checked before this test, so mistakes in the old and the new values are
    // reported in one run.
    if (!old || !fresh) return exit_usage;
    std::string description;
    if (a.has("--description")) {
        auto d = field_operand(a.value("--description"), "description", description_limit);
        if (!d) return exit_usage;
        description = *d;
    } else {
        // An edit that does not name a description keeps the one the contact has.
        number_lookup found = contacts_with_number(msghub_asker(s), (*old)[1]);
        if (!found.last.answered()) return exit_no_answer;
        if (found.last.unreadable) return local_failure(s, "cannot read msghub's response file");
        // The lookup is by number alone and several contacts may share it, so the name must match
        // too. The flag makes the first match win, and it tells a contact with an empty
        // description from no contact at all.
        bool kept = false;
        for (const auto& c : found.contacts)
            if (!kept && c.name == (*old)[0] && c.number == (*old)[1]) {
                description = c.description;
                kept = true;
            }
        // Stops before the edit is sent, since there is no description to keep and an empty one
        // would go out instead. With --description there is no lookup, and msghub alone decides
        // whether the contact exists.
        if (!kept) return refusal(s, "no contact " + a.operands[0] + " with the number " + a.operands[1]);
    }
    return report_change(
        s, ask_msghub(s, edit_contact_command({(*old)[0], (*old)[1]}, {(*fresh)[0], (*fresh)[1]}, description)),
        "Changed " + a.operands[0] + ".");
}

int run_contacts_delete(const parsed_args& a, session& s)
{
    auto contacts = pair_fields(a.operands, 0);
    if (!contacts) return exit_usage;
    return report_change(s, ask_msghub(s, delete_contacts_command(*contacts)),
                         "Deleted " + a.operands[0] + " (" + a.operands[1] + ").");
}

int run_groups_list(const parsed_args&, session& s)
{
    int status = exit_ok;
    long total = 0;
    auto names = group_names(s, status, total);
    if (status != exit_ok) return status;
    // Converted once, for both the JSON array and the table.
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
    auto group = field_operand(a.operands[0], "group", group_limit);
    if (!group) return exit_usage;
    // An incomplete listing is tested for the missing group first; listing_failed knows nothing of
    // that case and would give it another message.
    contact_pages p = list_group_members(msghub_asker(s), *group);
    // A group that does not exist is answered "SUCCESS" with no listing.
    if (!p.complete && p.last.answered() && p.last.reply() == "SUCCESS")
        return refusal(s, "no group named " + a.operands[0]);
    if (!p.complete) return listing_failed(s, p.last, with_reply("cannot list the group " + a.operands[0], p.last));
    return print_contacts(s, p.contacts, p.total, "member");
}

int run_groups_add(const parsed_args& a, session& s)
{
    // A group plus whole pairs is an odd count: G A 1 is three operands and passes, G A is two and
    // fails. G alone passes too and asks for a group without members.
    if (a.operands.size() % 2 == 0) return usage_error("members come as NAME NUMBER pairs");
    if (a.has("--all") && a.operands.size() > 1)
        return usage_error("--all adds every contact; name no members with it");
    auto group = field_operand(a.operands[0], "group", group_limit);
    // With --all the list is present but empty, so that the test below does not take it for a bad
    // operand; the flag passed to create_group_command tells the two kinds of empty list apart.
    auto members = a.has("--all") ? std::optional<std::vector<contact_key>>(std::vector<contact_key>{})
                                  : pair_fields(a.operands, 1);
    if (!group || !members) return exit_usage;
    return report_change(s, ask_msghub(s, create_group_command(*group, *members, a.has("--all"))),
                         "Created the group " + a.operands[0] + ".");
}

namespace {

// Gives one line such as "Ann (123), Bob (456)"; out is empty only before the first member, which
// is what places the commas.
std::string member_list_text(const std::vector<contact_key>& members)
{
    std::string out;
    for (const auto& m : members)
        out += (out.empty() ? "" : ", ") + latin1_to_utf8(m.name) + " (" + latin1_to_utf8(m.number) + ")";
    return out;
}

std::string member_list_json(const std::vector<contact_key>& members)
{
    std::vector<std::string> items;
    for (const auto& m : members)
        items.push_back(
            json_object().add("name", latin1_to_utf8(m.name)).add("number", latin1_to_utf8(m.number)).str());
    return json_array(items);
}

// "groups join" and "groups leave": the same fields under another verb. msghub changes the members it
// can and answers one refusal for the rest, so each member's fate is told; exit 1 when some member was
// not changed as asked.
int change_members(const parsed_args& a, session& s, bool add)
{
    if (a.operands.size() % 2 == 0) return usage_error("members come as NAME NUMBER pairs");
    auto group = field_operand(a.operands[0], "group", group_limit);
    auto members = pair_fields(a.operands, 1);
    if (!group || !members) return exit_usage;
    member_change c = change_group_members(msghub_asker(s), add, *group, *members);
    // A missing group is told apart before the general failure, so that it gets its own message
    // whatever the state of the listing.
    if (c.no_group) return refusal(s, "no group named " + a.operands[0]);
    if (!c.complete) return listing_failed(s, c.last, with_reply("cannot list the group " + a.operands[0], c.last));
    // Unchanged members count differently by verb. Joining someone who is already a member reaches
    // the wanted state, so it is still exit 0; leaving someone msghub kept does not, so it is exit
    // 1. Names not found spoil both.
    bool whole = c.not_found.empty() && (add || c.unchanged.empty());
    const char* changed_key = add ? "added" : "removed";
    const char* missing_key = add ? "not_found" : "not_members";
    const char* unchanged_key = add ? "already_members" : "still_members";
    // The lists are printed even when "ok" is false, since some members may have been changed; the
    // key names depend on the verb.
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", whole)
                           .add("group", a.operands[0])
                           .add_raw(changed_key, member_list_json(c.changed))
                           .add_raw(missing_key, member_list_json(c.not_found))
                           .add_raw(unchanged_key, member_list_json(c.unchanged))
                           .add("reply", latin1_to_utf8(c.exchange.reply))
                           .str()
                           .c_str());
        return whole ? exit_ok : exit_refused;
    }
    // Holds pointers into c, so the lists are not copied; c must outlive this table.
    const std::pair<const std::vector<contact_key>*, std::string> lines[] = {
        {&c.changed, std::string(add ? "Added to " : "Removed from ") + a.operands[0] + ": "},
        {&c.not_found, add ? "Not in the address book: " : "Not members of " + a.operands[0] + ": "},
        {&c.unchanged, add ? "Already members: " : "Still members (msghub kept them): "},
    };
    for (const auto& [list, heading] : lines)
        if (!list->empty()) printf("%s%s\n", heading.c_str(), member_list_text(*list).c_str());
    // Reached with whole set when all the members had already joined, or when the group was given
    // without members.
    if (c.changed.empty() && whole) printf("Nothing to change in %s\n", a.operands[0].c_str());
    return whole ? exit_ok : exit_refused;
}

} // namespace

int run_groups_join(const parsed_args& a, session& s)
{
    return change_members(a, s, true);
}

int run_groups_leave(const parsed_args& a, session& s)
{
    return change_members(a, s, false);
}

int run_groups_rename(const parsed_args& a, session& s)
{
    auto names = fields({{a.operands[0], "group", group_limit}, {a.operands[1], "new group name", group_limit}});
    if (!names) return exit_usage;
    return report_change(s, ask_msghub(s, rename_group_command((*names)[0], (*names)[1])),
                         "Renamed " + a.operands[0] + " to " + a.operands[1] + ".");
}

int run_groups_delete(const parsed_args& a, session& s)
{
    // Every name is checked before the one request, so a bad operand means no group is deleted.
    std::vector<std::string> groups;
    for (const auto& g : a.operands) {
        auto group = field_operand(g, "group", group_limit);
        if (!group) return exit_usage;
        groups.push_back(*group);
    }
    msghub_answer answer = ask_msghub(s, delete_groups_command(groups));
    if (!answer.answered) return answer.exit_status;
    // msghub answers "ERROR" to every group deletion, done or not: the group list says what happened.
    int status = exit_ok;
    long total = 0;
    // This second request decides the outcome. If it fails, its own status is returned, though the
    // deletion may have been done.
    auto left = group_names(s, status, total);
    if (status != exit_ok) return status;
    // Listed names are converted to UTF-8 to compare with the operands as typed. A group that
    // never existed is not in the list either, so it counts as deleted.
    std::vector<std::string> kept;
    for (const auto& g : a.operands)
        for (const auto& n : left)
            if (latin1_to_utf8(n) == g) kept.push_back(g);
    // Only the first group kept is named; others from the same command may be gone.
    if (!kept.empty()) return refusal(s, "msghub kept the group " + kept.front());
    // The real reply would be reported as a refusal, so report_change gets a made-up success once
    // the list has shown the groups gone.
    msghub_answer done{true, "SUCCESS"};
    return report_change(s, done,
                         a.operands.size() == 1 ? "Deleted the group " + a.operands[0] + "." : "Deleted the groups.");
}
