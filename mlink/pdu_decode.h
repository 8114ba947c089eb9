// Owns PDU-mode reception: the TPDU located in "+CMT:" and "+CMGR:" answers, decoded by the codec into a
// received message, forwarded and acknowledged. May call: mlink/sms_pdu, mlink/charset, mlink/septets,
// mlink/received_record, mlink/at_exchange, mlink/state, common/log.
#pragma once

#include "mlink/received_record.h"

#include <string>
#include <string_view>

// Results of PDU_parse_msg_data and of the pure decoder.
// pdu_not_delivered: decoded, but the record could neither be sent nor spooled.
enum { pdu_not_delivered = -2, pdu_parse_error = -1, pdu_compressed = 0, pdu_decoded = 1 };
// The text ends inside the message: its rest has not been read yet.
constexpr int pdu_unfinished = -3;

// The alphabet a data coding scheme names (by its coding group): 0 GSM 7-bit, 1 8-bit, 2 UCS2, and -1 for
// a general-group scheme with the compressed bit, which is refused.
int pdu_dcs_alphabet(int dcs);

// Swapped semi-octets to `digits` characters (the filler of an odd count is dropped). 0, or -1 when the
// input holds fewer semi-octets than that.
int pdu_decode_number(std::string_view semi_octets, int digits, std::string& out);
// Six swapped semi-octets to "yy/mm/dd" / "hh:mm:ss". 0, or -1 when the input is shorter than 6 (date)
// or 8 (time, whose zone octet must follow) characters or out_size is 8 or less.
int pdu_decode_date(std::string_view in, char* out, int out_size);
int pdu_decode_time(std::string_view in, char* out, int out_size);

// Why the pure decoder refused a TPDU; the wrappers log it.
struct pdu_decode_detail {
    int dcs = -1;
};

// Decodes one SMS-DELIVER TPDU given as hex digits (nothing outside `tpdu_hex` is read), 7-bit text
// through the configured character set. Returns pdu_decoded with `out` filled, pdu_compressed, or
// pdu_parse_error. Sends and logs nothing.
int pdu_decode_deliver(std::string_view tpdu_hex, received_message& out, pdu_decode_detail* detail = nullptr);

// Finds the TPDU in an answer that begins with `prefix` ("+CMT:" or "+CMGR:"): the TPDU length (octets)
// is the number after comma number `length_comma` of the header line, the PDU follows the line end,
// and the service-centre address is skipped; the PDU ends with its line. 0 with `tpdu` set to exactly
// the TPDU's hex digits; pdu_unfinished when the text ends in the header line or in a PDU still short of
// its length (a read that stopped inside the message); -1 otherwise. `tpdu_octets` receives the length
// read (0 when none was found).
int pdu_locate_tpdu(std::string_view text, std::string_view prefix, int length_comma, std::string_view& tpdu,
                    int& tpdu_octets);

// Decodes and forwards: 1 record sent or spooled, 0 compressed (nothing sent), -1 parse error,
// pdu_not_delivered when the record could be neither sent nor spooled.
int PDU_parse_msg_data(std::string_view tpdu_hex);
// Direct delivery in PDU mode: 1 forwarded and acknowledged, pdu_unfinished when the text ends before the
// message does (nothing done: it is handed over again with its rest), -1 otherwise (compressed ones are
// acknowledged).
int PDU_CMT_parse_msg(const char* text);
// Stored message in PDU mode: 1 forwarded or refused as compressed, -1 parse error,
// record_not_delivered when the record could be neither sent nor spooled (the message stays stored).
int PDU_CMGR_parse_message(const char* text);
