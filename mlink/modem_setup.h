// Owns modem reset and initialisation, init strings, message format and character set, and the SIM
// state, learning at each initialisation what the modem offers. May call: mlink/at_exchange,
// mlink/board_reset, mlink/charset, mlink/modem_capabilities, mlink/modem_status, mlink/report_link,
// mlink/sim_reports, mlink/state, common/clock,
// common/conf, common/instance, common/log, common/text; the storage check only as installed.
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
// Sends the message parameters and the character set of the encoding type (for type 0 the set the
// 7-bit setting calls for: "PCCP437" for "pccp437", "HEX" for "3gpp") and records both; -1 for a type
// above 2.
int set_sms_encoding(int type);
// True when the modem is in the parameters and the set of the type now (the 7-bit setting may have
// changed since they were selected).
bool sms_encoding_selected(int type);
// On a modem with "+WIND:" the Part's indications; on one without, the SIM and registration reports
// (see sim_reports.h), acted on only when the state they give changes.
void update_sim_status(const char* text);
// On a modem without "+WIND:", asks AT+CPIN? (and the registration where it does not come unasked)
// every 30 s, or at once after a registration change; nothing on a modem with "+WIND:". Run by the
// main loop.
void poll_sim_state(int fd);
void check_allow_send_timeout(int fd);
// Writes this modem's byte of the ready segment ('1' or '0'); nothing when it is not attached.
void set_modem_ready(char value);
// The logical path of the modem settings file (init strings and the SIM's own number).
std::string modem_settings_path();
// After every initialisation the message storage is checked (check_store_location of stored-message
// reception, which owns the storage and sits above set-up). The daemon installs it at start-up with the
// line's handlers; with none installed, nothing is checked.
void set_store_location_check(int (*check)());
// The SIM counts as disabled from now on until it reports ready (start-up).
void restart_sim_disabled_clock();
// The message format msghub asks for: 1 PDU, 0 text; the modem is switched before the next send.
void set_wanted_message_format(int pdu);
