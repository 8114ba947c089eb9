// Owns stored messages: the "+CMTI:" queue, reading, parsing and deleting them, and storage selection.
// May call: mlink/at_exchange, mlink/modem_setup, mlink/pdu_decode, mlink/charset, mlink/server_link.
#pragma once

void CMGR_read_all_CMTI(const char* text);
void CMTI_process_queue();
void process_rec_unread(int fd);
// 1 moved the storage to the SIM, 0 nothing to change, -1 failure.
int check_store_location();
