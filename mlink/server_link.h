// Owns the commands from msghub: the command port and its datagrams, dialing limit, time message.
// May call: mlink/state, mlink/modem_setup, mlink/modem_status, mlink/send_queue, mlink/report_link,
// common/conf, common/instance, common/job_handout, common/log, common/text, common/wire (meeting points).
#pragma once

#include "mlink/report_link.h"

#include <string>

int msghub_open_commfd();
void msghub_process_cmds();
void read_international_dialing();
// Strips the number in place to an optional leading "+" and its digits; 1 acceptable, 0 too long.
int check_number_length(std::string& number);
void send_time_setting_sms();
