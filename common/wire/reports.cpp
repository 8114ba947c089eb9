// Owns the reports of mlink to msghub (see reports.h).
#include "common/wire/reports.h"

#include <charconv>
#include <vector>

namespace {

// Sorts datagrams by their leading text and converts two kinds to and from structs. A received
// message is split from both ends, so its text may itself hold separators; an outcome is consumed
// from the front of a shrinking view. The sorting looks at prefixes only, so a datagram can be
// classified and still fail to parse.
constexpr std::string_view separator = "^|^";
constexpr int kept_fields = 6;
constexpr std::string_view api_outcome_tag = "SMSGapi ";

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A decimal number at the front of the text; the text then starts after it.
template <class T> bool take_number(std::string_view& text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

} // namespace

report_kind classify_report(std::string_view datagram)
{
    if (starts_with(datagram, "P_JB")) return report_kind::job_request;
    // This test must come before the "SMSG" one, which would match these datagrams too.
    if (starts_with(datagram, "SMSGapi")) return report_kind::api_outcome;
    if (starts_with(datagram, "SMSG")) return report_kind::received_message;
    return report_kind::other;
}

std::optional<received_record> split_received_record(std::string_view record, int* fields)
{
    // The record ends with a separator of its own; without it the last field runs to the end.
    if (record.size() >= separator.size() && record.substr(record.size() - separator.size()) == separator)
        record.remove_suffix(separator.size());
    std::vector<std::string_view> head;
    size_t at = 0;
    while (head.size() < 4) {
        size_t next = record.find(separator, at);
        if (next == std::string_view::npos) break;
        head.push_back(record.substr(at, next - at));
        at = next + separator.size();
    }
    size_t last = record.rfind(separator);
    // The last separator must lie at or after the start of the text, or it is the one that closed
    // the fourth field: "a^|^b^|^c^|^d^|^e" has four head fields but no encoding, so it is
    // incomplete and counts as five fields.
    bool complete = head.size() == 4 && last != std::string_view::npos && last >= at;
    if (fields) *fields = complete ? kept_fields : static_cast<int>(head.size()) + (record.empty() ? 0 : 1);
    if (!complete) return std::nullopt;
    received_record r;
    r.tag = head[0];
    r.sender = head[1];
    r.date = head[2];
    r.time = head[3];
    // Everything between the fourth and the last separator is text, so "x^|^y" stays whole.
    r.text = record.substr(at, last - at);
    r.encoding = record.substr(last + separator.size());
    return r;
}

std::string received_record_tag(int modem_index)
{
    return "SMSG" + std::to_string(modem_index);
}

std::string received_record_bytes(const received_record& r)
{
    std::string out;
    // The order must match the splitter's, which also strips the separator written after the last
    // field.
    for (const std::string* field : {&r.tag, &r.sender, &r.date, &r.time, &r.text, &r.encoding})
        out += *field + std::string(separator);
    return out;
}

std::string api_outcome_report(const api_outcome& outcome)
{
    return std::string(api_outcome_tag) + std::to_string(outcome.msg_id) + " " + std::to_string(outcome.status);
}

std::optional<api_outcome> parse_api_outcome(std::string_view datagram)
{
    // The tag includes its blank, so "SMSGapi12 1" is refused here although it classifies as an
    // outcome.
    if (!starts_with(datagram, api_outcome_tag)) return std::nullopt;
    datagram.remove_prefix(api_outcome_tag.size());
    api_outcome out;
    if (datagram.starts_with('-') || !take_number(datagram, out.msg_id)) return std::nullopt;
    if (!datagram.starts_with(' ')) return std::nullopt;
    datagram.remove_prefix(1);
    // What follows the status is not checked: "SMSGapi 12 1 x" gives id 12 and status 1.
    if (!take_number(datagram, out.status)) return std::nullopt;
    return out;
}
