// Owns SMS-DELIVER decoding (see pdu_decode.h).
#include "mlink/pdu_decode.h"

#include "common/log.h"
#include "mlink/at_exchange.h"
#include "mlink/charset.h"
#include "mlink/septets.h"
#include "mlink/sms_pdu.h"
#include "mlink/state.h"

#include <algorithm>
#include <cctype>

namespace {

// Turns PDU-mode answers of the modem into received messages. pdu_locate_tpdu cuts the TPDU's hex
// digits out of the header line and PDU line, pdu_decode_deliver turns them into a record through
// the codec, and PDU_parse_msg_data forwards that record. The wrappers for "+CMT:" and "+CMGR:"
// translate the result for their callers, and the "+CMT:" one also acknowledges with AT+CNMA,
// after forwarding or for a compressed message. The number and date helpers work on their
// arguments alone.
void copy_text(const std::string& text, char* out, int out_size)
{
    size_t n = std::min(text.size(), static_cast<size_t>(out_size - 1));
    text.copy(out, n);
    out[n] = '\0';
}

// Two swapped semi-octets at `in` as two characters.
void swapped_pair(std::string_view in, size_t at, std::string& out)
{
    out += in[at + 1];
    out += in[at];
}

// Swaps three pairs and joins them with sep: "214365" with '/' becomes "12/34/56". That is 8
// characters, so out needs 9 bytes with the NUL.
int decode_stamp_half(std::string_view in, size_t min_len, char sep, char* out, int out_size)
{
    if (in.size() < min_len || out_size <= 8) return -1;
    std::string text;
    for (size_t i = 0; i < 6; i += 2) {
        if (i) text += sep;
        swapped_pair(in, i, text);
    }
    copy_text(text, out, out_size);
    return 0;
}

} // namespace

int pdu_dcs_alphabet(int dcs)
{
    return sms_dcs_alphabet(dcs);
}

int pdu_decode_number(std::string_view semi_octets, int digits, std::string& out)
{
    out.clear();
    // An odd count is rounded up to whole pairs: 3 digits need 4 semi-octets. From "21F3" the
    // index i ^ 1 picks positions 1, 0 and 3, giving "123" and passing over the filler.
    if (digits < 0 || semi_octets.size() < static_cast<size_t>(digits + 1) / 2 * 2) return -1;
    for (int i = 0; i < digits; ++i)
        out += semi_octets[static_cast<size_t>(i ^ 1)];
    return 0;
}

int pdu_decode_date(std::string_view in, char* out, int out_size)
{
    return decode_stamp_half(in, 6, '/', out, out_size);
}

int pdu_decode_time(std::string_view in, char* out, int out_size)
{
    return decode_stamp_half(in, 8, ':', out, out_size);
}

int pdu_decode_deliver(std::string_view tpdu_hex, received_message& out, pdu_decode_detail* detail)
{
    out = received_message{};
    sms_deliver d;
    sms_decode_result result = sms_decode_deliver_hex(tpdu_hex, sevenbit_charset_setting(), d);
    // Handed out before the result is checked, because the caller logs the coding scheme of a
    // message refused as compressed.
    if (detail) detail->dcs = d.dcs;
    if (result == sms_decode_result::compressed) return pdu_compressed;
    if (result != sms_decode_result::decoded) return pdu_parse_error;
    // 8-bit data without a single octet is refused, as the hex conversion of the record always did.
    if (d.alphabet == sms_alphabet::eight_bit && d.text_octets == 0) return pdu_parse_error;
    out.number = d.originator.value.substr(0, received_number_max);
    out.date = d.time_stamp.date;
    out.time = d.time_stamp.time;
    out.encoding = static_cast<int>(d.alphabet);
    // UCS2 travels in the record as the hex digits the modem sent.
    if (d.alphabet == sms_alphabet::ucs2)
        out.text = std::string(tpdu_hex.substr(d.text_offset * 2, d.text_octets * 2));
    else
        out.text = std::move(d.text);
    // Too long a text empties the whole record, so a caller that gets an error holds no
    // half-filled message.
    if (out.text.size() > received_text_max) {
        out = received_message{};
        return pdu_parse_error;
    }
    return pdu_decoded;
}

// Example: a header length of 23 and a PDU line starting "07" mean 2 digits of address length, 14
// of address and 46 of TPDU, so the line must hold at least 62 digits.
int pdu_locate_tpdu(std::string_view text, std::string_view prefix, int length_comma, std::string_view& tpdu,
                    int& tpdu_octets)
{
    tpdu_octets = 0;
    if (text.substr(0, prefix.size()) != prefix) return -1;
    size_t line_end = text.find('\r');
    // Without '\r' the header may still be arriving, but a '\n' without it is malformed and
    // waiting would not help.
    if (line_end == std::string_view::npos) return text.find('\n') == std::string_view::npos ? pdu_unfinished : -1;
    size_t pos = 0;
    for (int i = 0; i < length_comma; ++i) {
        pos = text.find(',', pos);
        // A comma beyond the header line belongs to later text and must not be counted.
        if (pos == std::string_view::npos || pos > line_end) return -1;
        ++pos;
    }
    int length = 0;
    size_t digits = 0;
    for (; pos + digits < line_end && text[pos + digits] >= '0' && text[pos + digits] <= '9'; ++digits) {
        length = length * 10 + (text[pos + digits] - '0');
        // Stopping above 100000 keeps the next multiplication by ten within int.
        if (length > 100000) return -1;
    }
    if (digits == 0) return -1;
    // Set before the length is judged, so the caller can log it even when a length of 12 or less
    // is refused.
    tpdu_octets = length;
    if (length <= 12) return -1;

    size_t pdu = line_end + 1;
    if (pdu < text.size() && text[pdu] == '\n') ++pdu;
    // The PDU is the next line; a line the text has not ended yet may still be on its way.
    std::string_view hex = text.substr(std::min(pdu, text.size()));
    size_t hex_end = hex.find_first_of("\r\n");
    // From here a short PDU has two meanings: if its line has ended it is an error, otherwise the
    // rest may still come.
    bool ended = hex_end != std::string_view::npos;
    if (ended) hex = hex.substr(0, hex_end);
    if (hex.size() < 2) return ended ? -1 : pdu_unfinished;
    if (!std::isxdigit(static_cast<unsigned char>(hex[0])) || !std::isxdigit(static_cast<unsigned char>(hex[1])))
        return -1;
    // The first octet counts the octets of the service-centre address; doubled, it gives the hex
    // digits to step over.
    size_t sca_digits = static_cast<size_t>(hex_digit_value(hex[0]) * 16 + hex_digit_value(hex[1])) * 2;
    size_t tpdu_digits = static_cast<size_t>(length) * 2;
    // The order matters: the sizes are unsigned, and the first test ensures that the second
    // subtraction cannot wrap below zero.
    if (hex.size() - 2 < sca_digits || hex.size() - 2 - sca_digits < tpdu_digits) return ended ? -1 : pdu_unfinished;
    if (text.size() < 20) return -1;
    tpdu = hex.substr(2 + sca_digits, tpdu_digits);
    return 0;
}

int PDU_parse_msg_data(std::string_view tpdu_hex)
{
    TLOG(5, "Recv PDU message data to parese:[%.*s]", static_cast<int>(tpdu_hex.size()), tpdu_hex.data());
    received_message message;
    pdu_decode_detail detail;
    int result = pdu_decode_deliver(tpdu_hex, message, &detail);
    if (result == pdu_compressed) {
        TLOG(5, "data_coding: %#X", static_cast<unsigned>(detail.dcs));
        return pdu_compressed;
    }
    if (result != pdu_decoded) {
        TLOG(3, "Error parsing PDU data!");
        return pdu_parse_error;
    }
    // Failed forwarding has its own result, so that the wrappers can leave the message
    // unacknowledged or stored instead of treating it as malformed.
    if (forward_received_message(message, 3, "Send Message to Msghub") != 0) return pdu_not_delivered;
    return pdu_decoded;
}

namespace {

// Both answers carry the TPDU after a header line; `field` is the header field that holds its length.
// pdu_unfinished when the text ends before the PDU does.
int parse_tpdu_after(const char* text, const char* tag, int field)
{
    std::string_view tpdu;
    int octets = 0;
    int located = pdu_locate_tpdu(text, tag, field, tpdu, octets);
    if (octets > 0) TLOG(5, "TPDU Length (bytes): %d", octets * 2);
    if (located == pdu_unfinished) return pdu_unfinished;
    return located == 0 ? PDU_parse_msg_data(tpdu) : pdu_parse_error;
}

} // namespace

int PDU_CMT_parse_msg(const char* text)
{
    TLOG(5, "+CMT PDU message to parse:[%s]", text);
    int result = parse_tpdu_after(text, "+CMT:", 1);
    // Returned before anything is sent to the modem, since the same message is parsed again from
    // its start once the rest is there.
    if (result == pdu_unfinished) {
        TLOG(4, "The rest of the +CMT PDU message is still to come.");
        return pdu_unfinished;
    }
    if (result == pdu_decoded) {
        TLOG(3, "Send acknowledgement to modem for received message.");
        issue_command_and_wait_for_OK(mlink().ttyfd, "AT+CNMA");
        return 1;
    }
    if (result == pdu_compressed) {
        TLOG(3, "Message is compressed. Compression is not supported, rejecting message.");
        // Acknowledged although it is dropped; otherwise the network would deliver it again, to be
        // refused again.
        issue_command_and_wait_for_OK(mlink().ttyfd, "AT+CNMA");
        return -1;
    }
    // Unacknowledged, the network delivers the message again later.
    if (result == pdu_not_delivered)
        TLOG(2, "Received message neither sent nor spooled; not acknowledged.");
    else
        TLOG(3, "Error parsing PDU +CMT message!");
    return -1;
}

int PDU_CMGR_parse_message(const char* text)
{
    TLOG(5, "+CMGR PDU message to parse:[%s]", text);
    int result = parse_tpdu_after(text, "+CMGR:", 2);
    // A compressed message counts as dealt with here, like a forwarded one, because decoding it
    // again would give the same refusal.
    if (result == pdu_decoded || result == pdu_compressed) return 1;
    if (result == pdu_unfinished) result = pdu_parse_error; // the answer ended with its "OK"
    if (result == pdu_not_delivered) {
        TLOG(2, "Stored message neither sent nor spooled; it stays stored.");
        return record_not_delivered;
    }
    TLOG(3, "Error parsing PDU +CMGR message!");
    return -1;
}
