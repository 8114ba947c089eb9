// Owns the link to msghub: the report socket, the command port, command datagrams, the international
// dialing limit and the time-setting message. May call: mlink/state, mlink/modem_setup,
// mlink/send_queue, common/log, common/conf, common/instance.
#pragma once

#include <string>

int start_unix_domain(const char* path);
int msghub_send_message(const char* text);
int request_pending_job();
int msghub_open_commfd();
void msghub_process_cmds();
void read_international_dialing();
// Strips the number in place to an optional leading "+" and its digits; 1 acceptable, 0 too long.
int check_number_length(std::string& number);
void send_time_setting_sms();
