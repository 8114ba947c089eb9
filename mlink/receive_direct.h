// Owns direct delivery: "+CMT:" in the modem's output, its parsing and the received-message record.
// May call: mlink/at_exchange, mlink/pdu_decode, mlink/charset, mlink/server_link, mlink/state.
#pragma once

void receive_new_sms();
void wait_for_any_CMT(int seconds);
void read_all_sms_from_buffer(const char* text);
