// Owns modem status reporting: signal strength, the LEDs, the statistics file.
// May call: mlink/at_exchange, mlink/led_device, mlink/state, common/clock, common/conf, common/fd_io, common/instance,
// common/log.
#pragma once

#include <cstddef>
#include <string_view>

// State of status reporting. The statistics path is resolved before the SIGUSR1 handler is installed,
// because the handler may not allocate.
struct modem_status_state {
    int led_threshold[3] = {6, 14, 23}; // outputs 7, 8 and 9 light above these
    char stats_path[1024] = "";         // real path of /var/run/sms_stats_modemN
    char stats_signal_path[1030] = "";  // the handler's file, renamed over it when whole
};
modem_status_state& modem_status();

// Asks the modem for the signal strength on `fd` and stores it (sig_val) and shows it on the LEDs. What
// the modem sent before the query is the caller's to read first (receive_new_sms).
void update_signal_strength(int fd);
// The strength of a "+CSQ:" answer met in other output (read while waiting for something else) into
// sig_val; nothing when the text holds none.
void note_signal_in_output(const char* text);

// The counters of the statistics file, written only here: parts sent, messages sent, messages received.
void count_sent_part();
void count_sent_message();
void count_received_message();
// The rates of the period of `minutes` (> 0) that ends now; the counts start again from zero.
void close_rate_period(int minutes);
// The command that asks the modem for the signal strength, cut to its room.
constexpr size_t max_signal_command = 49;
void set_signal_strength_command(std::string_view command);
int toggle_gpio_pins(int strength);
int init_led_thresholds();
// Called from the SIGUSR1 handler; writes the five lines of the statistics file. Async-signal-safe.
void write_sms_stats();
// The statistics file kept current without SIGUSR1 (the console reads it): written when a value in it
// changed, at once when the SIM state changed and otherwise at most once every 10 s. It is replaced
// whole (a temporary file renamed over it), so a reader never sees it half written.
void publish_sms_stats();
// Reads the statistics of the previous run and resolves the statistics file for write_sms_stats.
void read_sms_stats(int index);

// The strength in an answer to the signal query `cmd`: the number after the first ":", -1 when none
// could be read, -2 when the answer is not the query's (or the query has no "+" part).
int parse_signal_answer(const char* answer, const char* cmd);
// Whether LED output 7, 8 or 9 is lit at this strength.
bool led_lit(int output, int strength);
// The five lines of the statistics file into out; their length, or -1 when out is too small.
// Async-signal-safe: no allocation, no stdio.
int format_sms_stats(char* out, size_t size);
