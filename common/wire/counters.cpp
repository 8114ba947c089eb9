// Owns the statistics and counter files (see counters.h).
#include "common/wire/counters.h"

#include <charconv>
#include <cstring>

namespace {

// Turns four kinds of statistics into file bytes and back, with no state kept between calls. The
// two text formats are read through one strict number check: the modem decoder finds its lines by
// key, so their order is free, while the job decoder goes by position. The two counter formats are
// plain memory copies of 32-bit integers in host byte order, and their decoders take input of any
// length where the text decoders return none.
bool decimal(std::string_view text, int& value)
{
    if (text.empty()) return false;
    // from_chars skips no blanks and takes no plus sign, and the end check refuses leftovers: "12"
    // passes, while " 12", "+12" and "12x" fail. A number too large for int fails through ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<std::string_view> entry_value(std::string_view line, std::string_view key)
{
    size_t start = line.find_first_not_of(" =");
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start);
    size_t split = line.find_first_of(" =");
    if (split == std::string_view::npos || line.substr(0, split) != key) return std::nullopt;
    // Only one separator is dropped, so "sigVal= 5" gives " 5" and "sigVal=" gives an empty value,
    // which still counts as found.
    return line.substr(split + 1);
}

} // namespace

std::string modem_stats_bytes(const modem_stats& s)
{
    return "sigVal=" + s.sig_val + "\nsmsCount=" + std::to_string(s.sms_count) +
           "\nsend_rate=" + std::to_string(s.send_rate) + "\nrecv_rate=" + std::to_string(s.recv_rate) +
           "\nsim_status=" + s.sim_status + "\n";
}

std::optional<std::string> modem_stats_value(std::string_view bytes, std::string_view key)
{
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // The first line with the key wins; later duplicates are not looked at.
        if (auto value = entry_value(line, key)) return std::string(*value);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<modem_stats> decode_modem_stats(std::string_view bytes)
{
    modem_stats s;
    auto sig = modem_stats_value(bytes, "sigVal");
    auto sim = modem_stats_value(bytes, "sim_status");
    auto count = modem_stats_value(bytes, "smsCount");
    auto send = modem_stats_value(bytes, "send_rate");
    auto recv = modem_stats_value(bytes, "recv_rate");
    if (!sig || !sim || !count || !send || !recv) return std::nullopt;
    if (!decimal(*count, s.sms_count) || !decimal(*send, s.send_rate) || !decimal(*recv, s.recv_rate))
        return std::nullopt;
    s.sig_val = *sig;
    s.sim_status = *sim;
    return s;
}

std::string job_stats_bytes(const job_stats& s)
{
    std::string out;
    for (int value : {s.pending_total, s.pending_p1, s.pending_p2, s.pending_p3, s.sent_to_lb, s.sent_to_mlink}) {
        // The newline goes before each number but the first, which leaves none after the last, as
        // the decoder requires.
        if (!out.empty()) out += '\n';
        out += std::to_string(value);
    }
    return out;
}

std::optional<job_stats> decode_job_stats(std::string_view bytes)
{
    job_stats s;
    int* fields[] = {&s.pending_total, &s.pending_p1, &s.pending_p2, &s.pending_p3, &s.sent_to_lb, &s.sent_to_mlink};
    for (size_t i = 0; i < std::size(fields); ++i) {
        size_t end = bytes.find('\n');
        bool last = i + 1 == std::size(fields);
        // The first five numbers must have a newline after them and the sixth must not, so a file
        // with a seventh line or a closing newline is refused.
        if (last != (end == std::string_view::npos) || !decimal(bytes.substr(0, end), *fields[i])) return std::nullopt;
        if (!last) bytes.remove_prefix(end + 1);
    }
    return s;
}

std::string trigger_counts_bytes(const trigger_counts& counts)
{
    uint32_t values[2] = {counts.broadcasts, counts.actions};
    return std::string(reinterpret_cast<const char*>(values), sizeof values);
}

trigger_counts decode_trigger_counts(std::string_view bytes)
{
    uint32_t values[2] = {0, 0};
    // The smaller size bounds the copy on both sides: a 4-byte file sets only the first value, and
    // bytes past the eighth are ignored.
    std::memcpy(values, bytes.data(), std::min(bytes.size(), sizeof values));
    return {values[0], values[1]};
}

std::string sms_counters_bytes(const sms_counters& counters)
{
    return std::string(reinterpret_cast<const char*>(counters.data()), sizeof(uint32_t) * counters.size());
}

sms_counters decode_sms_counters(std::string_view bytes)
{
    sms_counters counters{};
    std::memcpy(counters.data(), bytes.data(), std::min(bytes.size(), sizeof(uint32_t) * counters.size()));
    return counters;
}
