// Owns what the operator's tools show of the modem: the modem daemon's modem-ready byte (System V
// segment 99, read-only) and its statistics file /var/run/sms_stats_modem0 (signal, SIM state, counters),
// which the daemon writes when it is asked with SIGUSR1: its age is part of the answer. A figure that
// cannot be read is none. May call: common/instance, common/conf, common/wire (meeting points), System V
// shared memory, stat(2).
#pragma once

#include <ctime>
#include <optional>
#include <string>

struct modem_report {
    std::optional<bool> ready;             // none: the segment is missing (msghub is not running)
    bool stats_present = false;            // the statistics file exists
    time_t stats_written = 0;              // its modification time
    std::optional<int> rssi;               // 0-31, 99 unknown
    std::optional<long> sent;              // messages sent in total
    std::optional<long> send_rate, recv_rate; // per minute over the daemon's last period
    std::optional<std::string> sim_status; // the daemon's SIM state text
};

modem_report read_modem_report();

// The modem-ready byte alone.
std::optional<bool> read_modem_ready();
