// Owns the trigger commands: listing the four stores (broadcast triggers, action triggers,
// preconfigured messages, authorised senders) as tables, and the changes msghub offers on them; the
// front-end commands and the store records come from tools/frontend_client/trigger_requests.
// May call: tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/book_requests.h"
#include "tools/frontend_client/trigger_requests.h"

#include <cstdio>

namespace {

// Lists the trigger stores and sends msghub the changes to them. For a listing, the store's kind
// word picks the decoder, the column headings and the JSON fields, and a record's place in the
// listing becomes its position, counted from 1. The add and delete commands check and encode their
// operands first, then send one request and leave its reply to report_change. Adding a sender also
// looks in the store afterwards, because the reply does not prove the change.
const std::vector<std::string>& headings(const trigger_store_kind& k)
{
    // The order here must match record_cells, which gives the cells after "#". The lists are
    // static, so the returned reference stays valid.
    static const std::vector<std::string> broadcast = {"#", "KEYWORD", "PRIORITY", "TEXT", "GROUPS", "AUTH", "SENDERS"},
                                          action = {"#", "KEYWORD", "ACTION", "AUTH"},
                                          preconf = {"#", "TEXT", "GROUPS"}, senders = {"#", "NAME", "NUMBER"};
    std::string word = k.word;
    // The senders serve as the fallback for any other word, as they do in record_cells and
    // record_json.
    return word == "broadcast" ? broadcast : word == "action" ? action : word == "preconf" ? preconf : senders;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : ", ") + i;
    return out;
}

// One store record as table cells, without the position.
std::vector<std::string> record_cells(const trigger_store_kind& k, const std::vector<std::string>& f)
{
    std::string word = k.word;
    if (word == "broadcast") {
        broadcast_record r = decode_broadcast_record(f);
        return {r.keyword, r.priority, r.text, joined(r.groups), r.auth, joined(r.senders)};
    }
    if (word == "action") {
        action_record r = decode_action_record(f);
        return {r.keyword, r.action, r.auth};
    }
    if (word == "preconf") {
        preconf_record r = decode_preconf_record(f);
        return {r.text, joined(r.groups)};
    }
    sender_record r = decode_sender_record(f);
    return {r.name, r.number};
}

// Checks and converts the groups, then joins them into one field. None means that a usage error
// has been printed, so callers just return exit_usage. An empty list passes; a command that needs
// a group must test for that itself.
std::optional<std::string> group_list(const std::vector<std::string>& groups)
{
    std::vector<std::string> latin1;
    for (const auto& g : groups) {
        auto f = field_operand(g, "group", group_limit);
        if (!f) return std::nullopt;
        // "]|[" separates the items of a list, so a group holding it would be read back as two.
        if (f->find("]|[") != std::string::npos) {
            usage_error("the group '" + g + "' may not hold \"]|[\"");
            return std::nullopt;
        }
        latin1.push_back(*f);
    }
    return trigger_group_list(latin1);
}

// Deleting the record at a position of "triggers list" from the store of `kind`.
int delete_at(const parsed_args& a, session& s, const char* kind, const std::string& done)
{
    const std::string& position = a.operands[0];
    // The digits are checked before stol, which throws on text without a number; four digits keep
    // the value at 9999 or less.
    if (position.empty() || position.size() > 4 || position.find_first_not_of("0123456789") != std::string::npos ||
        position == "0")
        return usage_error("a position is a number from 1 on, as 'smsctl triggers list' shows it");
    // `done` is the start of a sentence that the position completes, as in "Deleted broadcast
    // trigger 3."
    return report_change(s, ask_msghub(s, delete_stored_command(kind, std::stol(position))), done + position + ".");
}

// "name]|[number" pairs of a broadcast trigger's senders as {"name", "number"} objects.
std::string sender_pairs_json(const std::vector<std::string>& flat)
{
    std::vector<std::string> items;
    // The flat list alternates name and number. Testing i + 1 drops a last name without a number:
    // {"A", "1", "B"} gives one object.
    for (size_t i = 0; i + 1 < flat.size(); i += 2)
        items.push_back(json_object().add("name", flat[i]).add("number", flat[i + 1]).str());
    return json_array(items);
}

// One store record with typed, lower-case fields (the shape smsweb's API gives it).
std::string record_json(const trigger_store_kind& k, const std::vector<std::string>& f, long position)
{
    std::string word = k.word;
    json_object o;
    if (word == "broadcast") {
        broadcast_record r = decode_broadcast_record(f);
        o.add("position", position).add("keyword", r.keyword).add("text", r.text);
        o.add_raw("groups", json_string_array(r.groups));
        // One digit from 1 to 3 becomes a JSON number, '2' - '0' being 2. Any other stored text
        // becomes null, so readers get a number or null but never a string.
        if (r.priority.size() == 1 && r.priority[0] >= '1' && r.priority[0] <= '3')
            o.add("priority", r.priority[0] - '0');
        else
            o.add_raw("priority", "null");
        // Only the exact text "YES" counts as true; an empty or different value gives false.
        return o.add("auth", r.auth == "YES").add_raw("senders", sender_pairs_json(r.senders)).str();
    }
    if (word == "action") {
        action_record r = decode_action_record(f);
        return o.add("position", position).add("action", r.action).add("keyword", r.keyword).add("auth", r.auth == "YES").str();
    }
    if (word == "preconf") {
        preconf_record r = decode_preconf_record(f);
        return o.add("position", position).add("text", r.text).add_raw("groups", json_string_array(r.groups)).str();
    }
    sender_record r = decode_sender_record(f);
    return o.add("position", position).add("name", r.name).add("number", r.number).str();
}

// Both lists describe the same records in the same order: JSON is built from the decoded fields of
// `records`, the table from the finished cells of `rows`. The caller must keep them equally long,
// as the total is taken from rows.
int print_records(session& s, const trigger_store_kind& k, const std::vector<std::vector<std::string>>& records,
                  const std::vector<std::vector<std::string>>& rows)
{
    if (s.json) {
        std::vector<std::string> items;
        // The index starts at 0 and the position at 1, so that JSON shows the same positions as
        // the table.
        for (size_t i = 0; i < records.size(); ++i)
            items.push_back(record_json(k, records[i], static_cast<long>(i + 1)));
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("kind", k.word)
                           .add_raw("records", json_array(items))
                           .add("total", static_cast<long>(rows.size()))
                           .str()
                           .c_str());
        return exit_ok;
    }
    const std::vector<std::string>& heads = headings(k);
    // An empty store prints no headings, just "0 records".
    if (!rows.empty()) print_table(heads, rows);
    printf("%zu record%s\n", rows.size(), rows.size() == 1 ? "" : "s");
    return exit_ok;
}

} // namespace

int run_triggers_list(const parsed_args& a, session& s)
{
    // Without an operand the broadcast triggers are listed.
    std::string word = a.operands.empty() ? "broadcast" : a.operands[0];
    const trigger_store_kind* k = find_trigger_store_kind(word);
    if (!k) return usage_error("triggers list takes broadcast, action, preconf or senders");
    store_listing listing = read_trigger_store(msghub_asker(s), *k);
    // The order matters: the reply is worth reading only after an answer, a refusal has its own
    // report, and a reply that led to neither a read nor an unreadable store is unexpected. Past
    // these tests the records can be used.
    if (int status = no_answer_status(listing.exchange)) return status;
    msghub_answer answer{true, listing.exchange.reply};
    if (reply_is_refusal(answer.reply)) return report_change(s, answer, "");
    if (!listing.read && !listing.unreadable) return unexpected_reply(s, answer);
    if (listing.unreadable) return local_failure(s, std::string("cannot read the store ") + k->path);
    std::vector<std::vector<std::string>> rows;
    for (const auto& record : listing.records) {
        // The size is taken before the row goes in, so the first row gets "1". The cells of the
        // record are then appended to that row.
        rows.push_back({std::to_string(rows.size() + 1)});
        auto cells = record_cells(*k, record);
        rows.back().insert(rows.back().end(), cells.begin(), cells.end());
    }
    return print_records(s, *k, listing.records, rows);
}

int run_triggers_add(const parsed_args& a, session& s)
{
    auto text = encode_trigger(a.operands[0], a.operands[1]);
    if (!text) return usage_error("the keyword and the text must be UTF-8, not empty, without \"^|^\"");
    // msghub is not asked when the group is missing. The check stands here because group_list
    // accepts an empty list.
    if (a.all("--group").empty()) return usage_error("a broadcast trigger needs at least one --group");
    std::string priority = a.value("--priority", "2");
    if (priority != "1" && priority != "2" && priority != "3") return usage_error("--priority takes 1, 2 or 3");
    auto groups = group_list(a.all("--group"));
    if (!groups) return exit_usage;
    std::vector<std::pair<std::string, std::string>> senders;
    for (const auto& pair : a.all("--sender")) {
        // The last colon divides the pair, so a name may hold colons itself: "Ops: Night:123"
        // gives the name "Ops: Night" and the number "123".
        size_t colon = pair.rfind(':');
        if (colon == std::string::npos) return usage_error("--sender takes NAME:NUMBER");
        auto name = field_operand(pair.substr(0, colon), "sender name", name_limit);
        auto number = field_operand(pair.substr(colon + 1), "sender number", number_limit);
        // Both halves are converted before this test, so one run reports a bad name and a bad
        // number together.
        if (!name || !number) return exit_usage;
        senders.emplace_back(*name, *number);
    }
    return report_change(s, ask_msghub(s, broadcast_trigger_command(*text, priority, *groups, senders)),
                         "Added the trigger " + a.operands[0] + ".");
}

int run_triggers_delete(const parsed_args& a, session& s)
{
    // "sms" is the word the delete command uses for this store, while the listing calls it
    // "broadcast".
    return delete_at(a, s, "sms", "Deleted broadcast trigger ");
}

int run_triggers_preconf_add(const parsed_args& a, session& s)
{
    // The keyword and the text are encoded together, so "-" fills the place of the keyword, which
    // a preconfigured message does not have.
    auto text = encode_trigger("-", a.operands[0]);
    if (!text) return usage_error("the text must be UTF-8, not empty, without \"^|^\"");
    // No group is demanded here, unlike for a broadcast trigger.
    auto groups = group_list(a.all("--group"));
    if (!groups) return exit_usage;
    return report_change(s, ask_msghub(s, preconf_command(*text, *groups)), "Added the preconfigured message.");
}

int run_triggers_preconf_delete(const parsed_args& a, session& s)
{
    return delete_at(a, s, "preconf_sms", "Deleted preconfigured message ");
}

int run_triggers_sender_add(const parsed_args& a, session& s)
{
    auto name = field_operand(a.operands[0], "name", name_limit);
    auto number = field_operand(a.operands[1], "number", number_limit);
    if (!name || !number) return exit_usage;
    msghub_answer answer = ask_msghub(s, sender_command(true, *name, *number));
    // A missing answer or a refusal is reported first, so the store is consulted only after msghub
    // has accepted the request. The empty text is not printed on either path.
    if (!answer.answered || reply_is_refusal(answer.reply)) return report_change(s, answer, "");
    // msghub answers "SUCCESS" whether or not the sender went in (the list holds at most 20).
    if (!sender_stored(*name, *number))
        return refusal(s, "msghub did not store the sender (at most 20 are kept)");
    return report_change(s, answer, "Authorised " + a.operands[0] + " (" + a.operands[1] + ").");
}

// The sender is named by both name and number, not by a position as in the other delete commands.
// The false passed below selects removal where the add command passes true.
int run_triggers_sender_delete(const parsed_args& a, session& s)
{
    auto name = field_operand(a.operands[0], "name", name_limit);
    auto number = field_operand(a.operands[1], "number", number_limit);
    if (!name || !number) return exit_usage;
    return report_change(s, ask_msghub(s, sender_command(false, *name, *number)),
                         "Removed the sender " + a.operands[0] + ".");
}

int run_triggers_action(const parsed_args& a, session& s)
{
    const std::string& action = a.operands[0];
    // The action is matched before anything is encoded or sent, so a misspelt one costs no
    // request.
    if (!is_trigger_action(action))
        return usage_error("the action is one of ADDENTRY, ADDGROUP, ADDPRECONFSMS, DELENTRY, DELGROUP");
    // Here "-" fills the place of the text, since an action trigger has a keyword and no message.
    auto text = encode_trigger(a.operands[1], "-");
    if (!text) return usage_error("the keyword must be UTF-8 without \"^|^\"");
    // A trigger edit that worked is answered "ERROR: SUCCESS"; reply_is_refusal knows it.
    return report_change(s, ask_msghub(s, action_trigger_command(*text, action, a.has("--auth"))),
                         "Set the keyword of " + action + ".");
}
