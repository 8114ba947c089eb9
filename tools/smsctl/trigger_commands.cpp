// Owns the trigger commands: listing the four stores (broadcast triggers, action triggers,
// preconfigured messages, authorised senders) and the changes msghub offers on them.
// May call: tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/sms_encoding.h"
#include "tools/frontend_client/utf8_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* sep = "^|^";
constexpr const char* list_sep = "]|[";

struct store_kind {
    const char* word; // smsctl's name
    const char* kind; // msghub's
    const char* path; // the store file the query names
    std::vector<std::string> headings;
};

const std::vector<store_kind>& store_kinds()
{
    static const std::vector<store_kind> kinds = {
        {"broadcast",
         "sms",
         "/var/config/trigger_broadcast",
         {"#", "KEYWORD", "PRIORITY", "TEXT", "GROUPS", "AUTH", "SENDERS"}},
        {"action", "ctrl_data", "/var/config/trigger_ctrl", {"#", "KEYWORD", "ACTION", "AUTH"}},
        {"preconf", "preconf_sms", "/var/config/preconf_sms", {"#", "TEXT", "GROUPS"}},
        {"senders", "auth-list", "/var/config/authenticate_list", {"#", "NAME", "NUMBER"}},
    };
    return kinds;
}

// Texts of encoding 2 and above are stored as four hex digits per UTF-16 unit.
std::string stored_text(int enctype, const std::string& text)
{
    if (enctype < enctype_ucs2 || text.size() % 4 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return latin1_to_utf8(text);
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        char32_t unit = static_cast<char32_t>(strtoul(text.substr(i, 4).c_str(), nullptr, 16));
        char32_t low =
            i + 8 <= text.size() ? static_cast<char32_t>(strtoul(text.substr(i + 4, 4).c_str(), nullptr, 16)) : 0;
        if (unit >= 0xD800 && unit < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 4;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD; // a half pair shows as the replacement character
        }
        utf8_append(out, unit);
    }
    return out;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : ", ") + latin1_to_utf8(i);
    return out;
}

int encoding_of(const std::string& field)
{
    size_t eq = field.find('=');
    return eq == std::string::npos ? 0 : atoi(field.c_str() + eq + 1);
}

// One store record as table cells, without the position.
std::vector<std::string> record_cells(const store_kind& k, const std::vector<std::string>& f)
{
    auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    int enc = encoding_of(at(0));
    if (k.word == std::string("broadcast"))
        return {stored_text(enc, at(2)),   at(1), stored_text(enc, at(3)),
                joined(split_list(at(4))), at(5), joined(split_list(at(6)))};
    if (k.word == std::string("action")) return {stored_text(enc, at(1)), at(2), at(3)};
    if (k.word == std::string("preconf")) return {stored_text(enc, at(1)), joined(split_list(at(2)))};
    return {latin1_to_utf8(at(0)), latin1_to_utf8(at(1))};
}

// The text for a trigger command: Latin-1 with encoding 0 when the 7-bit set holds it, else the
// ";"-separated hex code units msghub converts (encoding 2).
struct trigger_text {
    int enctype = 0;
    std::string keyword, text;
};

std::optional<trigger_text> encode_trigger(const std::string& keyword, const std::string& text)
{
    auto k = utf8_decode(keyword), t = utf8_decode(text);
    if (!k || !t || k->empty() || t->empty()) return std::nullopt;
    sms_settings settings = read_sms_settings();
    bool gsm7 = choose_sms_encoding(*k, settings, false).enctype == enctype_gsm7 &&
                choose_sms_encoding(*t, settings, false).enctype == enctype_gsm7;
    trigger_text out;
    out.enctype = gsm7 ? enctype_gsm7 : enctype_ucs2;
    auto encode = [&](const std::u32string& chars) {
        if (gsm7) return std::string(chars.begin(), chars.end());
        std::string hex = choose_sms_encoding(chars, settings, true).text, tokens;
        for (size_t i = 0; i < hex.size(); i += 4)
            tokens += (tokens.empty() ? "" : ";") + hex.substr(i, 4);
        return tokens;
    };
    out.keyword = encode(*k);
    out.text = encode(*t);
    if (out.keyword.find(sep) != std::string::npos || out.text.find(sep) != std::string::npos) return std::nullopt;
    return out;
}

std::optional<std::string> group_list(const std::vector<std::string>& groups)
{
    if (groups.empty()) return std::string("[null]") + list_sep;
    std::string out;
    for (const auto& g : groups) {
        auto f = field_operand(g, "group", 50);
        if (!f) return std::nullopt;
        if (f->find(list_sep) != std::string::npos) {
            usage_error("the group '" + g + "' may not hold \"]|[\"");
            return std::nullopt;
        }
        out += *f + list_sep;
    }
    return out;
}

// Deleting the record at a position of "triggers list" from the store of `kind`.
int delete_at(const parsed_args& a, session& s, const char* kind, const std::string& done)
{
    const std::string& position = a.operands[0];
    if (position.empty() || position.size() > 4 || position.find_first_not_of("0123456789") != std::string::npos ||
        position == "0")
        return usage_error("a position is a number from 1 on, as 'smsctl triggers list' shows it");
    return report_change(s, ask_msghub(s, std::string("del-sms trigger ") + kind + " " + position + sep),
                         done + position + ".");
}

// Whether the authorised-sender store holds the pair (msghub's reply to adding one says nothing).
bool sender_stored(const std::string& name, const std::string& number)
{
    auto content = read_system_file("/var/config/authenticate_list");
    if (!content) return false;
    for (const auto& f : parse_store_records(*content))
        if (f.size() >= 2 && f[0] == name && f[1] == number) return true;
    return false;
}

} // namespace

int run_triggers_list(const parsed_args& a, session& s)
{
    std::string word = a.operands.empty() ? "broadcast" : a.operands[0];
    const store_kind* k = nullptr;
    for (const auto& candidate : store_kinds())
        if (word == candidate.word) k = &candidate;
    if (!k) return usage_error("triggers list takes broadcast, action, preconf or senders");
    msghub_answer answer = ask_msghub(s, std::string("get-sms trigger ") + k->kind + sep);
    if (!answer.answered) return answer.exit_status;
    if (reply_is_refusal(answer.reply)) return report_change(s, answer, "");
    // Only the store this query names is read: a reply is not trusted to name any file.
    if (answer.reply != k->path) return unexpected_reply(s, answer);
    auto content = read_system_file(k->path);
    if (!content) return local_failure(s, std::string("cannot read the store ") + k->path);
    std::vector<std::vector<std::string>> rows;
    for (const auto& record : parse_store_records(*content)) {
        rows.push_back({std::to_string(rows.size() + 1)});
        auto cells = record_cells(*k, record);
        rows.back().insert(rows.back().end(), cells.begin(), cells.end());
    }
    if (s.json) {
        std::vector<std::string> items;
        for (const auto& row : rows) {
            json_object o;
            for (size_t i = 0; i < row.size() && i < k->headings.size(); ++i)
                o.add(k->headings[i], row[i]);
            items.push_back(o.str());
        }
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("kind", word)
                           .add_raw("records", json_array(items))
                           .add("total", static_cast<long>(rows.size()))
                           .str()
                           .c_str());
        return exit_ok;
    }
    if (!rows.empty()) print_table(k->headings, rows);
    printf("%zu record%s\n", rows.size(), rows.size() == 1 ? "" : "s");
    return exit_ok;
}

int run_triggers_add(const parsed_args& a, session& s)
{
    auto text = encode_trigger(a.operands[0], a.operands[1]);
    if (!text) return usage_error("the keyword and the text must be UTF-8, not empty, without \"^|^\"");
    if (a.all("--group").empty()) return usage_error("a broadcast trigger needs at least one --group");
    std::string priority = a.value("--priority", "2");
    if (priority != "1" && priority != "2" && priority != "3") return usage_error("--priority takes 1, 2 or 3");
    auto groups = group_list(a.all("--group"));
    if (!groups) return exit_usage;
    std::string senders;
    for (const auto& pair : a.all("--sender")) {
        size_t colon = pair.rfind(':');
        if (colon == std::string::npos) return usage_error("--sender takes NAME:NUMBER");
        auto name = field_operand(pair.substr(0, colon), "sender name", 50);
        auto number = field_operand(pair.substr(colon + 1), "sender number", 50);
        if (!name || !number) return exit_usage;
        senders += *name + list_sep + *number + list_sep;
    }
    std::string record = "enc=" + std::to_string(text->enctype) + sep + priority + sep + text->keyword + sep +
                         text->text + sep + *groups + sep + (senders.empty() ? "NO" : "YES") + sep +
                         (senders.empty() ? std::string("[null]") + list_sep : senders) + sep;
    return report_change(s, ask_msghub(s, "add-sms trigger sms " + record), "Added the trigger " + a.operands[0] + ".");
}

int run_triggers_delete(const parsed_args& a, session& s)
{
    return delete_at(a, s, "sms", "Deleted broadcast trigger ");
}

int run_triggers_preconf_add(const parsed_args& a, session& s)
{
    auto text = encode_trigger("-", a.operands[0]);
    if (!text) return usage_error("the text must be UTF-8, not empty, without \"^|^\"");
    auto groups = group_list(a.all("--group"));
    if (!groups) return exit_usage;
    std::string body = "enc=" + std::to_string(text->enctype) + sep + text->text + sep + *groups + sep;
    return report_change(s, ask_msghub(s, "add-sms trigger preconf_sms " + body), "Added the preconfigured message.");
}

int run_triggers_preconf_delete(const parsed_args& a, session& s)
{
    return delete_at(a, s, "preconf_sms", "Deleted preconfigured message ");
}

int run_triggers_sender_add(const parsed_args& a, session& s)
{
    auto name = field_operand(a.operands[0], "name", 50), number = field_operand(a.operands[1], "number", 50);
    if (!name || !number) return exit_usage;
    msghub_answer answer = ask_msghub(s, "add-sms trigger auth-list " + *name + sep + *number + sep);
    if (!answer.answered || reply_is_refusal(answer.reply)) return report_change(s, answer, "");
    // msghub answers "SUCCESS" whether or not the sender went in (the list holds at most 20).
    if (!sender_stored(*name, *number))
        return local_failure(s, "msghub did not store the sender (at most 20 are kept)");
    return report_change(s, answer, "Authorised " + a.operands[0] + " (" + a.operands[1] + ").");
}

int run_triggers_sender_delete(const parsed_args& a, session& s)
{
    auto name = field_operand(a.operands[0], "name", 50), number = field_operand(a.operands[1], "number", 50);
    if (!name || !number) return exit_usage;
    return report_change(s, ask_msghub(s, "del-sms trigger auth-list " + *name + sep + *number + sep),
                         "Removed the sender " + a.operands[0] + ".");
}

int run_triggers_action(const parsed_args& a, session& s)
{
    static const std::vector<std::string> actions = {"ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "DELENTRY", "DELGROUP"};
    const std::string& action = a.operands[0];
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        return usage_error("the action is one of ADDENTRY, ADDGROUP, ADDPRECONFSMS, DELENTRY, DELGROUP");
    auto text = encode_trigger(a.operands[1], "-");
    if (!text) return usage_error("the keyword must be UTF-8 without \"^|^\"");
    std::string body = "enc=" + std::to_string(text->enctype) + sep + action + sep + text->keyword + sep +
                       (a.has("--auth") ? "YES" : "NO") + sep;
    // A trigger edit that worked is answered "ERROR: SUCCESS"; reply_is_refusal knows it.
    return report_change(s, ask_msghub(s, "edit-sms trigger ctrl_data " + body), "Set the keyword of " + action + ".");
}
