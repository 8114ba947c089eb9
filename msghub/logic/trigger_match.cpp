// Owns the trigger look-up and the sender checks (see trigger_match.h).
#include "msghub/logic/trigger_match.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/wire/counters.h"
#include "common/wire/meeting_points.h"
#include "msghub/logic/message_text.h"
#include "msghub/stores/action_triggers.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/store_frame.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The encoding of an "enc=" field; -1 for a field that is not one.
int record_encoding(const std::vector<std::string>& fields)
{
    if (fields.empty() || !fields[0].starts_with("enc=")) return -1;
    const std::string& digits = fields[0].substr(4);
    if (digits.empty() || digits.size() > 4) return -1;
    for (char c : digits)
        if (c < '0' || c > '9') return -1;
    return std::atoi(digits.c_str());
}

// A message of encoding 0 or 1 only meets its own encoding; UCS2 (2) meets records of 2 and above;
// 3 and above meets every record.
bool encodings_agree(int message, int record)
{
    if (record < 0) return false;
    if (message == record) return true;
    if (message <= 1) return false;
    if (message == 2) return record >= 2;
    return true;
}

bool keyword_matches(const std::string& stored, std::string_view keyword)
{
    DLOG(5, "trg_len:%zu, temp_buf:[%s], trigname:[%.*s]\n", keyword.size(), stored.c_str(),
         static_cast<int>(keyword.size()), keyword.data());
    return stored.size() >= keyword.size() &&
           equals_ignore_case(std::string_view(stored).substr(0, keyword.size()), keyword);
}

std::string fields_after(const std::vector<std::string>& fields, size_t first)
{
    std::string out;
    for (size_t i = first; i < fields.size(); ++i)
        out += fields[i] + std::string(field_delimiter);
    return out;
}

std::optional<std::string> find_action_entry(const std::vector<store_record>& records, std::string_view keyword,
                                             int encoding)
{
    for (const auto& r : records) {
        int enc = record_encoding(r.fields);
        if (r.fields.size() <= at_keyword || !encodings_agree(encoding, enc)) continue;
        if (!keyword_matches(r.fields[at_keyword], keyword)) continue;
        DLOG(5, "found trigname:[%.*s] in temp_buf:[%s]\n", static_cast<int>(keyword.size()), keyword.data(),
             r.text.c_str());
        return fields_after(r.fields, at_keyword + 1) + std::to_string(enc);
    }
    return std::nullopt;
}

std::optional<std::string> find_broadcast_entry(const std::vector<store_record>& records, std::string_view keyword,
                                                int encoding)
{
    for (const auto& r : records) {
        int enc = record_encoding(r.fields);
        if (r.fields.size() <= bt_keyword || !encodings_agree(encoding, enc)) continue;
        if (!keyword_matches(r.fields[bt_keyword], keyword)) continue;
        const std::string& p = r.fields[bt_priority];
        int priority = (p == "1" || p == "2" || p == "3") ? p[0] - '0' : 2;
        DLOG(5, "found trigname:[%.*s] in temp_buf:[%s]\n", static_cast<int>(keyword.size()), keyword.data(),
             r.text.c_str());
        std::string d(field_delimiter);
        return "TRIGGERSMS" + d + std::to_string(enc) + d + std::to_string(priority) + d +
               fields_after(r.fields, bt_keyword + 1);
    }
    return std::nullopt;
}

std::optional<std::vector<store_record>> open_store(const std::string& path)
{
    auto records = load_store(path);
    if (!records) DLOG(3, "Error opening file: [%s]. Returning NULL.", path.c_str());
    return records;
}

// The text before the first "^|^" and the rest after it.
std::pair<std::string_view, std::string_view> split_first(std::string_view text)
{
    size_t at = text.find(field_delimiter);
    if (at == std::string_view::npos) return {text, {}};
    return {text.substr(0, at), text.substr(at + field_delimiter.size())};
}

bool sender_in_auth_list(std::string_view sender)
{
    auto records = load_store(auth_list_store_path());
    if (!records) return false;
    for (const auto& r : *records) {
        if (r.fields.size() <= as_number) continue;
        if (same_reduced_number(r.fields[as_number], std::string(sender))) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> get_trigger_entry_from_file(std::string_view keyword, int encoding)
{
    DLOG(5, "(trigname:[%.*s], enc_type:%d), DELIM:[%s]", static_cast<int>(keyword.size()), keyword.data(), encoding,
         field_delimiter.data());
    if (keyword.empty()) return std::nullopt;
    auto actions = open_store(action_trigger_store_path());
    if (!actions) return std::nullopt;
    std::optional<std::string> entry = find_action_entry(*actions, keyword, encoding);
    if (!entry) {
        auto broadcasts = open_store(broadcast_trigger_store_path());
        if (broadcasts) entry = find_broadcast_entry(*broadcasts, keyword, encoding);
    }
    if (entry)
        DLOG(5, "returning buff:[%s]", entry->c_str());
    else
        DLOG(5, "End of function. Returning NULL.");
    return entry;
}

int action_code(std::string_view word)
{
    static constexpr std::array<std::string_view, 7> words = {
        "TRIGGERSMS", "DELENTRY", "DELGROUP", "ADDENTRY", "ADDGROUP", "ADDPRECONFSMS", "TIMESETTINGS_LOOP_BACK_MSG"};
    for (size_t i = 0; i < words.size(); ++i)
        if (word.starts_with(words[i])) return static_cast<int>(i);
    return action_none;
}

bool same_reduced_number(std::string stored, std::string sender)
{
    remove_non_integers(stored);
    remove_non_integers(sender);
    DLOG(5, "Compare auth number: [%s] to sender number: [%s]", stored.c_str(), sender.c_str());
    return !sender.empty() && sender == stored;
}

int authenticate_sender(int action, std::string_view entry, std::string_view sender)
{
    if (action == action_broadcast || action == action_set_clock || action == action_none) return action;
    std::string_view auth = split_first(entry).second;
    if (!auth.starts_with("YES")) return action;
    return sender_in_auth_list(sender) ? action : action_none;
}

int authenticate_sender_bcast_trg(std::string_view field, std::string_view sender)
{
    if (field.starts_with("NO")) return 0;
    if (!field.starts_with("YES")) return action_none;
    std::string_view pairs = split_first(split_first(field).second).first;
    std::vector<std::string> elements = split_list(pairs);
    for (size_t i = 0; i + 1 < elements.size(); i += 2)
        if (same_reduced_number(elements[i + 1], std::string(sender))) return 0;
    return action_none;
}

void update_trig_file(int action)
{
    std::string path = instance_path(trig_stat_path);
    char bytes[trigger_counts_size] = {};
    size_t n = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    }
    trigger_counts counts = decode_trigger_counts(std::string_view(bytes, n));
    ++(action == action_broadcast ? counts.broadcasts : counts.actions);
    std::string out = trigger_counts_bytes(counts);
    std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        DLOG(2, "Cannot write [%s]", trig_stat_path);
        return;
    }
    bool ok = std::fwrite(out.data(), out.size(), 1, f) == 1;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}
