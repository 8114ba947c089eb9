// Owns stored messages: the "+CMTI:" queue, reading, parsing and deleting them, and storage selection.
// Also reading whatever the modem sent unasked (receive_new_sms), which ends in the "+CMTI:" queue.
// May call: mlink/at_exchange, mlink/modem_setup, mlink/modem_status, mlink/pdu_decode, mlink/receive_direct,
// mlink/received_record, mlink/state, common/clock, common/log.
#pragma once

#include "mlink/received_record.h"
#include "mlink/state.h"

#include <string>
#include <string_view>

#include <vector>

// A stored message that was forwarded and whose deletion the modem did not confirm: when a later read
// finds the same message in the same slot, it is deleted without being forwarded again.
struct forwarded_slot {
    int location = 0;
    int index = 0;
    std::string answer; // the modem's answer from its header on, without the read state
};

// State of stored-message reception.
struct stored_receive_state {
    // Announced indexes, "3,7,", at most 511 characters; an index in the modem memory is written "ME:3,".
    std::string cmti_queue;
    bool cmgl_in_progress = false; // the list read takes every message, so announcements are not queued
    int reading_location = 1;      // memory of AT+CMGR/AT+CMGL: 0 SIM, 1 modem; the first read selects the SIM
    std::vector<forwarded_slot> forwarded_undeleted; // oldest first, bounded
};
stored_receive_state& stored_receive();

void CMGR_read_all_CMTI(const char* text);
// Queues an announced index of the SIM (location 0) or of the modem memory (location 1).
void CMTI_add_to_queue(int index, int location = 0);
void CMTI_process_queue();
// Reads what the modem sent, hands it to the line's handlers (check_response_for_events), keeps a signal
// strength met in it, then reads the announced stored messages.
void receive_new_sms();
// Reads, forwards and deletes the message at the index of the SIM, or of the memory the list read is
// going through.
void CMGR_read_message(int index);
// The same in the memory given (0 SIM, 1 modem), selected first; a memory that cannot be selected is
// not read.
void CMGR_read_message_in(int location, int index);
// 0 forwarded or ignored, -1 system error, -2 parse error, -3 the modem lost the full-header setting,
// record_not_delivered when the record could be neither sent nor spooled (the message stays stored).
int CMGR_parse_message(const char* text, char* number, int number_size);
// 0 when the modem confirmed the deletion, -1 otherwise.
int deletesms(int index);
void CMGL_read_all_stored_messages();
// Offset reached in the text, 0 when it holds no "+CMGL:".
int CMGL_parse_indexes(const char* text);
void process_rec_unread(int fd);
// 0, or -1 for an unknown memory or a refused command.
int set_reading_location(int location);
// 1 moved the storage to the SIM, 0 nothing to change, -1 failure.
int check_store_location();

// Results of the pure text-mode AT+CMGR parser.
enum class cmgr_outcome {
    forward,  // `message` goes to msghub
    mms,      // MMS notification: nothing is sent, the message is deleted
    too_long, // text of 281 bytes or more
    parse_error,
    lost_header, // the answer lacks the fields after the time stamp
    no_sca,      // the service-centre address is missing
};

struct cmgr_context {
    te_charset modem_charset = te_charset::unknown; // the set the modem shows texts in
    int charset_requested = 0;
};

// Parses a text-mode AT+CMGR answer (full header); sends and logs nothing. `bad_hex_pairs` receives the
// pairs of a hex text that were not hex (forwarded as "?").
cmgr_outcome cmgr_parse_text(std::string_view text, const cmgr_context& context, received_message& message,
                             int* bad_hex_pairs = nullptr);
