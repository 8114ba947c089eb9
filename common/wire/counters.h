// Owns the statistics and counter files other programs read: mlink's statistics file
// (/var/run/sms_stats_modem<n>), msghub's job statistics (/var/run/job_stats_file), the trigger
// counters (/var/run/trig_stat) and the message counters (/var/config/sms_stats_file).
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// mlink's statistics: five lines "sigVal=%s", "smsCount=%d", "send_rate=%d", "recv_rate=%d",
// "sim_status=%s", each ended by "\n".
struct modem_stats {
    std::string sig_val;
    int sms_count = 0;
    int send_rate = 0;
    int recv_rate = 0;
    std::string sim_status;
};
std::string modem_stats_bytes(const modem_stats& stats);
// The value of the entry line of the key: the line is split at the first blank or "=" after the key
// (blanks and "=" before it are skipped), the key must match exactly, and the value is the rest of
// the line. None when no line has the key.
std::optional<std::string> modem_stats_value(std::string_view bytes, std::string_view key);
// None when a line is missing or a count is not a decimal number.
std::optional<modem_stats> decode_modem_stats(std::string_view bytes);

// msghub's job statistics: six decimal numbers separated by "\n", none after the last.
struct job_stats {
    int pending_total = 0;
    int pending_p1 = 0;
    int pending_p2 = 0;
    int pending_p3 = 0;
    int sent_to_lb = 0;
    int sent_to_mlink = 0;
};
std::string job_stats_bytes(const job_stats& stats);
// None unless six decimal numbers stand on their six lines.
std::optional<job_stats> decode_job_stats(std::string_view bytes);

// The trigger counters: broadcast triggers run, action triggers run, two 32-bit host-order integers.
struct trigger_counts {
    uint32_t broadcasts = 0;
    uint32_t actions = 0;
};
inline constexpr size_t trigger_counts_size = 8;
std::string trigger_counts_bytes(const trigger_counts& counts);
// A short file keeps zeros for what it lacks.
trigger_counts decode_trigger_counts(std::string_view bytes);

// The message counters: six 32-bit host-order integers (24 bytes); msghub adds to the fifth and the
// sixth (byte offsets 16 and 20), the others belong to other programs.
inline constexpr size_t sms_counters_count = 6;
using sms_counters = std::array<uint32_t, sms_counters_count>;
inline constexpr size_t sms_counters_size = sizeof(sms_counters);
std::string sms_counters_bytes(const sms_counters& counters);
// A short file keeps zeros for what it lacks.
sms_counters decode_sms_counters(std::string_view bytes);
