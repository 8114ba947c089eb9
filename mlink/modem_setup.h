// Owns modem reset and initialisation, init strings, message format and character set, and the SIM
// state. May call: mlink/at_exchange, mlink/state, common/conf, common/log, common/clock,
// mlink/board_reset, mlink/receive_stored (check_store_location), mlink/server_link.
#pragma once

#include <string>

void resetmodem(int fd);
void resetmodem2(int fd, const char* cmd);
int init_modem(int fd);
int issue_init_commands(int fd);
void issue_modem_init_strings();
void get_pdu_mode();
int set_baud_rate(int fd);
int set_message_format(int fd, int mode);
int set_sms_encoding(int type);
void update_sim_status(const char* text);
void check_allow_send_timeout(int fd);
// Writes this modem's byte of the ready segment ('1' or '0'); nothing when it is not attached.
void set_modem_ready(char value);
// The logical path of the modem settings file (init strings and the SIM's own number).
std::string modem_settings_path();
