// Owns the figures of GET /api/status, read from what the gateway already keeps: the modem-ready byte
// of the modem daemon (System V segment 99), its statistics file /var/run/sms_stats_modem0, the
// pending-job database (opened read-only), and /var/run/trig_stat. A figure that cannot be read is
// none; nothing is invented. May call: common/instance, SQLite, tools/frontend_client (modem_report).
#pragma once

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
};

gateway_status read_gateway_status();

// How many of the three signal LEDs a strength lights: above 6, 14 and 23, and only below 50.
int signal_bars(int rssi);
