// Owns the front end's settings commands: the HTTP push agent (its timer and whether it runs), the
// international dialing settings, the modem's signal-strength command and the modem reset, with the
// configuration-file writer `set_config_key` and the push agent's datagram `sendmessagetohttpclient`.
// May call: msghub/face/frontend_parser, common/wire, common (conf, process, clock, instance, log),
// POSIX sockets.
#pragma once

#include "msghub/face/frontend_parser.h"

#include <string>
#include <string_view>

inline constexpr const char* http_server_conf = "/var/config/http_server_conf";
inline constexpr const char* httpclient_pid_file = "/var/run/httpclient_pid";
inline constexpr const char* international_dialing_file = "/var/config/international_dialing";
inline constexpr int signal_status_port = 32000;

// Sets every key= line (or appends one) through a file beside it renamed over it: 0, or -1.
int set_config_key(const std::string& path, const std::string& key, const std::string& value);

// The text and its NUL as one datagram to the push agent's socket: 0, or -1 without a socket.
int sendmessagetohttpclient(const std::string& text);

// "set-sms-http set-sms-timer v " and "set-sms-http set-sms-status enable|disable ".
std::string set_sms_http_command(frontend_state& state, std::string_view rest);

// get-sms and add-sms "international-dialing"; add-sms "modem w1 w2 n" (the signal-strength command).
std::string get_international_dialing(frontend_state& state, std::string_view rest);
std::string add_international_dialing(frontend_state& state, std::string_view rest);
std::string add_modem(frontend_state& state, std::string_view rest);

// "sms-modem-reset n".
std::string modem_reset_command(frontend_state& state, std::string_view rest);
