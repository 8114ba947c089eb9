// Owns the figures of GET /api/status, read from what the gateway already keeps: the modem-ready byte
// of the modem daemon (System V segment 99), its statistics file /var/run/sms_stats_modem0, the
// pending-job database (opened read-only), and /var/run/trig_stat. A figure that cannot be read is
// none; nothing is invented. Requests read a snapshot taken at most once a second, with whether msghub
// answered then.
// May call: common/clock, common/instance, common/conf, common/wire (meeting points, counters), SQLite,
// tools/frontend_client (modem_report, which attaches the segment).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct gateway_status {
    std::optional<bool> modem_ready;
    std::optional<std::string> sim_status; // the modem daemon's SIM state text
    std::optional<int> rssi;               // 0-31, 99 unknown
    std::optional<int> bars;               // the device's three signal LEDs that are lit
    std::optional<long> sent;              // messages the modem daemon sent in total
    std::optional<long> pending[3];        // waiting jobs of priority 1, 2, 3
    std::optional<long> broadcast_triggers_run, action_triggers_run;
    bool hub_answered = false; // msghub answered when the figures were taken
};

gateway_status read_gateway_status();

constexpr double status_snapshot_age = 1; // seconds of the scaled clock

struct status_snapshot {
    std::mutex lock;
    gateway_status status;
    double taken = 0;
    bool valid = false;
};

// The figures as last read, read again when that was a second ago or more. Every request within the
// second gets the same reading, so a burst of status requests reads the files once.
// `hub_answers` asks msghub whether it is there; it is called with each new reading.
gateway_status current_gateway_status(status_snapshot& snapshot, const std::function<bool()>& hub_answers);

// How many of the three signal LEDs a strength lights: above 6, 14 and 23, and only below 50.
int signal_bars(int rssi);
