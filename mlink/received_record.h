// Owns the received-message record "SMSG<index>^|^number^|^date^|^time^|^text^|^encoding^|^" that every
// reception path builds, and its delivery to msghub. May call: mlink/report_link, mlink/modem_status (the
// count), mlink/state, common/log.
#pragma once

#include <cstddef>
#include <string>

// One received message as the reception paths decode it, before it becomes a record.
struct received_message {
    std::string number; // as the modem gives it
    std::string date;   // "yy/mm/dd"
    std::string time;   // "hh:mm:ss", zone dropped
    std::string text;   // Latin-1 (7-bit), raw octets (8-bit) or hex (UCS2)
    int encoding = 0;   // 0 7-bit, 1 8-bit, 2 UCS2
};

// The number travels in 50-byte buffers on the device and the text in at most 280 bytes.
constexpr size_t received_number_max = 49;
constexpr size_t received_text_max = 280;

std::string build_received_record(int modem_index, const received_message& message);

// Logs the record after `label` ("Send to msghub"), writes the "RECV FROM" transaction line and sends the
// record to msghub, or spools it when msghub cannot take it. Every record sent or spooled counts once in
// recv_count. Returns 0 when sent or spooled (the record is safe: the message may be acknowledged or
// deleted), -1 when neither worked.
int forward_received_message(const received_message& message, int log_level, const char* label);

// What the stored-message parsers return when the record was neither sent nor spooled: the message is
// then left in the modem's memory.
constexpr int record_not_delivered = -4;
