// Owns the decoding of a message into its action and object (see action_object.h).
#include "msghub/logic/action_object.h"

#include "common/conf.h"
#include "common/log.h"
#include "common/text.h"
#include "msghub/jobs/job_status.h"
#include "msghub/logic/message_text.h"
#include "msghub/logic/trigger_match.h"
#include "msghub/stores/store_frame.h"

#include <cstdio>
#include <cstdlib>
#include <syslog.h>

namespace {

constexpr const char* modem_settings_path = "/var/config/mdm0_initstrings";
constexpr long stats_fifth_counter = 16;
constexpr long stats_sixth_counter = 20;

// The NUL-terminated text at `offset`, at most `room` bytes, never past the buffer's end.
std::string buffer_field(std::string_view buffer, size_t offset, size_t room)
{
    if (offset >= buffer.size()) return "";
    std::string_view rest = buffer.substr(offset, room);
    return std::string(rest.substr(0, rest.find('\0')));
}

int digit_value(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

long leading_number(std::string_view text)
{
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000000L) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string cut(std::string_view text, size_t room)
{
    return std::string(text.substr(0, room));
}

std::string_view up_to_line_end(std::string_view text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

// The keyword of the text and its arguments: the keyword ends at the first ':' or ';'.
struct split_text {
    std::string keyword;
    std::string arguments;
    bool has_arguments = false;
};
split_text split_keyword(const std::string& text)
{
    size_t at = text.find_first_of(":;");
    if (at == std::string::npos) return {text, "", false};
    return {text.substr(0, at), text.substr(at + 1), true};
}

// The fields of a trigger entry ("word^|^...^|^"), the text after the last "^|^" as a last field.
std::vector<std::string> entry_fields(std::string_view entry)
{
    std::vector<std::string> fields = record_fields(std::string(field_delimiter) + std::string(entry));
    size_t last = entry.rfind(field_delimiter);
    std::string_view tail = last == std::string_view::npos ? entry : entry.substr(last + field_delimiter.size());
    if (!tail.empty()) fields.emplace_back(tail);
    return fields;
}

bool has_forbidden_name_character(std::string_view name)
{
    return name.find_first_of("<>;\r\n") != std::string_view::npos || breaks_record(name);
}

// What each action builder gets.
struct decoded {
    int origin = origin_mlink;
    std::string sender;
    std::string original_text; // before the separators of UCS2 were put back
    split_text parts;
    std::string entry;
};

// Arguments of an action, UCS2 arguments turned into 8-bit text.
std::string converted_arguments(const decoded& d)
{
    std::string args(up_to_line_end(d.parts.arguments));
    return processing().encoding >= 2 ? ucs2_hex_to_text(args) : args;
}

void log_unauthentic_trigger(const std::string& sender)
{
    int index = processing().modem_index;
    char ident[32];
    if (index == 0)
        std::snprintf(ident, sizeof ident, "modem");
    else
        std::snprintf(ident, sizeof ident, "mlink%d-modem", index);
    log_open(ident);
    std::string message = "Received Trigger from Unauthentic Number " + sender;
    transaction_log("TRIGGER", "FAILED TO", "faillog", message.c_str());
    // Back to msghub's own identity rather than closed: later lines must not come under the
    // program's name, and openlog keeps the pointer to the identity, which ends here.
    log_open("modem");
}

int build_broadcast(const decoded& d, processor_env& env)
{
    // The sender travels in the broadcast's row of the pending-job store between ")|(" separators: an
    // alphanumeric sender holding one would move the text and the groups read back from it.
    if (breaks_record(d.sender)) {
        DLOG(3, "Broadcast trigger from a sender with a separator or control character refused: [%s]",
             d.sender.c_str());
        return action_none;
    }
    // TRIGGERSMS, encoding, priority, text, groups, authorisation flag, authorised pairs.
    std::vector<std::string> f = entry_fields(d.entry);
    f.resize(7);
    std::string auth_field = f[5] + std::string(field_delimiter) + f[6] + std::string(field_delimiter);
    int allowed = authenticate_sender_bcast_trg(auth_field, d.sender);
    std::fprintf(stderr,
                 "\ndebug: %s: %d: %s: After authenticate_sender_bcast_trg() group_name:%zu:[%s], action:%d, "
                 "modem_index:%d\n",
                 source_basename(__FILE__), __LINE__, __func__, f[4].size(), f[4].c_str(), allowed,
                 processing().modem_index);
    if (allowed != 0) {
        log_unauthentic_trigger(d.sender);
        return action_none;
    }
    broadcast_job job;
    job.msg_id = d.origin == origin_mlink ? 0 : env.api_msg_id;
    job.modem_index = static_cast<uint8_t>(processing().modem_index);
    job.enctype = std::atoi(f[1].c_str());
    job.priority = std::atoi(f[2].c_str());
    job.text = f[3];
    job.groups = f[4];
    job.sender = cut(d.sender, sender_room);
    std::fprintf(stderr, "debug: %s: %d: %s: group_name:%zu:[%s]\n", source_basename(__FILE__), __LINE__, __func__,
                 job.groups.size(), job.groups.c_str());
    processing().object = std::move(job);
    return action_broadcast;
}

int build_del_entry(const decoded& d)
{
    std::string args = converted_arguments(d);
    message_processing& p = processing();
    p.delete_by_name_only = 0;
    if (args.empty()) {
        p.object = contact_object{"", cut(d.sender, name_room)};
        return action_del_number;
    }
    size_t at = args.find_first_of(":;");
    if (at == std::string::npos) {
        p.delete_by_name_only = 1;
        p.object = contact_object{cut(args, name_room), ""};
        return action_del_name;
    }
    if (at == 0) {
        p.object = contact_object{"", cut(std::string_view(args).substr(1), name_room)};
        return action_del_number;
    }
    std::string name = args.substr(0, at);
    std::string rest = args.substr(at + 1);
    std::string number = rest.substr(0, rest.find_first_of(":;\r\n"));
    std::fprintf(stderr, "entry->name - %s\n", name.c_str());
    std::fprintf(stderr, "entry->number - %s\n", number.c_str());
    p.object = contact_object{cut(name, name_room), cut(number, name_room)};
    return action_del_entry;
}

int build_del_group(const decoded& d)
{
    std::string group = converted_arguments(d);
    if (!d.parts.has_arguments || group.empty()) return action_none;
    processing().object = group_name_object{group};
    return action_del_group;
}

int build_add_entry(const decoded& d)
{
    std::string args = converted_arguments(d);
    if (args.empty()) {
        if (breaks_record(d.sender)) return action_none;
        processing().object = contact_object{cut(d.sender, name_room), cut(d.sender, name_room)};
        return action_add_entry;
    }
    size_t at = args.find_first_of(":;");
    std::string name = args.substr(0, at);
    if (has_forbidden_name_character(name)) return action_none;
    std::string number = at == std::string::npos ? d.sender : args.substr(at + 1);
    clean_phone_number(number);
    if (number.empty()) return action_none;
    processing().object = contact_object{cut(name, name_room), cut(number, name_room)};
    return action_add_entry;
}

// Group, then the name and the number when they are given; a number that is given but cleans to
// nothing, or a name that could not be stored, refuses the action.
int build_add_group(const decoded& d)
{
    std::string args = converted_arguments(d);
    size_t first = args.find_first_of(":;");
    group_object g;
    g.group = args.substr(0, first);
    DLOG(5, "group_name:%s\n", g.group.c_str());
    // The name goes into the groups file, one per line, and into the triggers' "]|[" lists.
    if (g.group.empty() || breaks_record(g.group)) return action_none;
    if (first != std::string::npos) {
        std::string rest = args.substr(first + 1);
        size_t second = rest.find_first_of(":;");
        g.name = rest.substr(0, second);
        if (has_forbidden_name_character(g.name)) return action_none;
        if (second != std::string::npos) {
            g.number = rest.substr(second + 1);
            clean_phone_number(g.number);
            if (g.number.empty()) return action_none;
        }
    }
    g.group = cut(g.group, name_room);
    g.name = cut(g.name, name_room);
    g.number = cut(g.number, name_room);
    processing().object = std::move(g);
    return action_add_group;
}

// The text is stored in the message's own encoding: a UCS2 text keeps its hex form, taken from the
// message before its separators were put back (the keyword and its separator are whole groups).
int build_add_preconf(const decoded& d)
{
    std::string text(up_to_line_end(d.parts.arguments));
    if (processing().encoding >= 2) {
        size_t skip = d.parts.keyword.size() + 4;
        text = skip < d.original_text.size() ? d.original_text.substr(skip) : "";
    }
    if (!d.parts.has_arguments || text.empty() || breaks_record(text)) return action_none;
    std::vector<std::string> f = entry_fields(d.entry);
    processing().object = preconf_object{"enc=" + (f.empty() ? std::string("0") : f.back()), cut(text, preconf_room)};
    return action_add_preconf;
}

int build_set_clock(const decoded& d, processor_env& env)
{
    if (env.clock_set != 0) return action_none;
    if (!sender_is_own_sim(d.sender)) {
        DLOG(3, "Time-setting message from [%s], not the own SIM number: ignored", d.sender.c_str());
        return action_none;
    }
    return action_set_clock;
}

int build_object(int action, const decoded& d, processor_env& env)
{
    switch (action) {
    case action_broadcast:
        return build_broadcast(d, env);
    case action_del_entry:
        return build_del_entry(d);
    case action_del_group:
        return build_del_group(d);
    case action_add_entry:
        return build_add_entry(d);
    case action_add_group:
        return build_add_group(d);
    case action_add_preconf:
        return build_add_preconf(d);
    case action_set_clock:
        return build_set_clock(d, env);
    default:
        return action_none;
    }
}

// The status word of an outcome report: decimal digits, the 10 bits of a status record at most.
// None (-1) when the report ends without one or carries something else, so that a cut or garbled
// report changes no job's record instead of reading as done.
int outcome_status(std::string_view word)
{
    word = word.substr(0, word.find_first_of(" \r\n"));
    if (word.empty() || word.size() > 4) return -1;
    int value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= 1023 ? value : -1;
}

int decode_outcome_report(std::string_view text, int& action)
{
    std::string rest(text.substr(4));
    size_t end = rest.find(' ');
    message_processing& p = processing();
    p.object = outcome_object{rest.substr(0, end)};
    p.api_outcome_status = end == std::string::npos ? -1 : outcome_status(std::string_view(rest).substr(end + 1));
    action = action_api_outcome;
    return p.api_outcome_status;
}

// The sender, its encoding and text from the buffer of either origin.
decoded read_buffer(std::string_view buffer, int origin, processor_env& env)
{
    message_processing& p = processing();
    decoded d;
    d.origin = origin;
    size_t sender_at = origin == origin_mlink ? 2 : 1;
    if (origin == origin_mlink) {
        char m = buffer.empty() ? '\0' : buffer[0];
        p.modem_index = m >= '0' && m <= '9' ? m - '0' : static_cast<unsigned char>(m);
        DLOG(5, "Parsed modem_index: %d", p.modem_index);
        if (p.modem_index > 7) DLOG(3, "Invalid modem index");
        p.encoding = buffer.size() > 1 ? digit_value(buffer[1]) : 0;
        env.jobs.job_user = "admin";
    } else {
        p.encoding = buffer.empty() ? 0 : digit_value(buffer[0]);
    }
    d.sender = buffer_field(buffer, sender_at, sender_room);
    p.sender_value = leading_number(d.sender);
    if (origin != origin_mlink) d.sender = "0";
    d.original_text = buffer_field(buffer, sender_at + sender_room, text_room);
    std::fprintf(stderr, "msghub sender_number - %s\n", d.sender.c_str());
    std::fprintf(stderr, "msghub sms_text - %s\n", d.original_text.c_str());
    return d;
}

// The API's categories: 2 may only broadcast, 3 may only run actions. False when processing ends.
bool api_category_allows(int& action, const decoded& d)
{
    long category = processing().sender_value;
    if (category == 2 && action != action_broadcast) {
        action = action_none;
        add_to_sms_stats(stats_sixth_counter);
        return false;
    }
    if (category == 3 && action == action_broadcast) {
        action = action_none;
        add_to_sms_stats(stats_sixth_counter);
        add_to_sms_stats(stats_fifth_counter);
        return false;
    }
    action = authenticate_sender(action, d.entry, "0");
    return true;
}

} // namespace

message_processing& processing()
{
    static message_processing state;
    return state;
}

bool sender_is_own_sim(std::string_view sender)
{
    std::string own;
    if (read_config_entry(modem_settings_path, "sim_number", own, 128) != 0) return false;
    return same_reduced_number(own, std::string(sender));
}

int getactionobject(std::string_view buffer, int& action, int origin, processor_env& env)
{
    processing().object = std::monostate{};
    if (buffer.starts_with("api ")) return decode_outcome_report(buffer, action);
    decoded d = read_buffer(buffer, origin, env);
    action = action_none;
    std::string text = processing().encoding >= 2 ? ucs2_separators_to_text(d.original_text) : d.original_text;
    d.parts = split_keyword(text);
    std::optional<std::string> entry = get_trigger_entry_from_file(d.parts.keyword, processing().encoding);
    d.entry = entry.value_or("");
    std::string_view word =
        entry ? std::string_view(d.entry).substr(0, d.entry.find(field_delimiter)) : std::string_view(d.parts.keyword);
    action = action_code(word);
    if (!entry && action != action_set_clock) action = action_none;
    if (origin == origin_mlink)
        action = authenticate_sender(action, d.entry, d.sender);
    else if (!api_category_allows(action, d))
        return -1;
    action = build_object(action, d, env);
    return -1;
}
