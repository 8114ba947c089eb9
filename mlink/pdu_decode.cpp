// Owns SMS-DELIVER decoding (see pdu_decode.h).
#include "mlink/pdu_decode.h"

#include "common/log.h"
#include "mlink/at_exchange.h"
#include "mlink/charset.h"
#include "mlink/septets.h"
#include "mlink/state.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Reads a TPDU octet by octet and never past its end: every take says whether the octets were there.
class hex_reader {
public:
    explicit hex_reader(std::string_view hex) : hex_(hex) {}
    bool octet(int& value)
    {
        if (remaining_octets() < 1) return false;
        value = hex_pair_to_byte(hex_.data() + pos_);  // the caller checked every digit
        pos_ += 2;
        return true;
    }
    bool take(size_t octets, std::string_view& out)
    {
        if (remaining_octets() < octets) return false;
        out = hex_.substr(pos_, octets * 2);
        pos_ += octets * 2;
        return true;
    }
    std::string_view rest() const { return hex_.substr(pos_); }
    size_t remaining_octets() const { return (hex_.size() - pos_) / 2; }

private:
    std::string_view hex_;
    size_t pos_ = 0;
};

bool all_hex(std::string_view hex)
{
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// `count` septets packed from the first octet of `hex`, after `fill_bits`, converted to Latin-1.
bool septets_to_latin1(std::string_view hex, int count, int fill_bits, std::string& out)
{
    out.clear();
    if (count == 0) return true;
    std::string terminated(hex);
    std::vector<unsigned char> codes(static_cast<size_t>(count) + 1);
    int n = unpack_septets_hex(terminated.c_str(), count, fill_bits, codes.data(), static_cast<int>(codes.size()));
    if (n != count) return false;
    std::vector<unsigned char> latin(static_cast<size_t>(count) + 1);
    int len = convert_7bit_to_ISO(codes.data(), count, latin.data(), static_cast<int>(latin.size()));
    if (len < 0) return false;
    out.assign(reinterpret_cast<const char*>(latin.data()), static_cast<size_t>(len));
    return true;
}

// The originating address: digits, or for the alphanumeric type of number the GSM 7-bit name that
// operators and web gateways send (the modem shows it as that name in text mode too).
bool decode_originating_address(hex_reader& in, std::string& number)
{
    int digits = 0, toa = 0;
    std::string_view value;
    if (!in.octet(digits) || !in.octet(toa) || !in.take(static_cast<size_t>(digits + 1) / 2, value)) return false;
    if ((toa & 0x70) == 0x50) {
        if (!septets_to_latin1(value, digits * 4 / 7, 0, number)) return false;
    } else if (pdu_decode_number(value, digits, number) < 0) {
        return false;
    }
    if (number.size() > received_number_max) number.resize(received_number_max);
    return true;
}

bool decode_time_stamp(hex_reader& in, received_message& out)
{
    std::string_view stamp;
    char date[16], time[16];
    if (!in.take(7, stamp)) return false;
    if (pdu_decode_date(stamp, date, sizeof date) < 0 || pdu_decode_time(stamp.substr(6), time, sizeof time) < 0)
        return false;
    out.date = date;
    out.time = time;
    return true;
}

// The user data after the time stamp: length, optional header, then the text in the given alphabet.
bool decode_user_data(hex_reader& in, bool has_header, int alphabet, received_message& out, bool& text_failed)
{
    int udl = 0;
    if (!in.octet(udl)) return false;
    std::string_view ud = in.rest();
    size_t ud_octets = alphabet == 0 ? (static_cast<size_t>(udl) * 7 + 7) / 8 : static_cast<size_t>(udl);
    if (ud.size() / 2 < ud_octets) return false;
    ud = ud.substr(0, ud_octets * 2);

    int header_octets = 0;
    if (has_header) {
        hex_reader header(ud);
        int udhl = 0;
        if (!header.octet(udhl)) return false;
        header_octets = udhl + 1;  // the length octet counts too
        if (static_cast<size_t>(header_octets) > ud_octets) return false;
    }
    std::string_view text_hex = ud.substr(static_cast<size_t>(header_octets) * 2);

    if (alphabet == 0) {
        int header_septets = (header_octets * 8 + 6) / 7;
        int fill_bits = header_septets * 7 - header_octets * 8;
        int count = udl - header_septets;
        if (count < 0) return false;
        if (!septets_to_latin1(text_hex, count, fill_bits, out.text)) {
            text_failed = true;
            return false;
        }
    } else if (alphabet == 1) {
        int count = udl - header_octets;
        std::vector<unsigned char> bytes(static_cast<size_t>(count) + 1);
        std::string terminated(text_hex);
        int n = hex_to_bytes(terminated.c_str(), count * 2, bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) return false;
        out.text.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(n));
    } else {
        out.text = std::string(text_hex);
    }
    // A record carries at most 280 bytes of text; a longer one cannot come from a valid deliver.
    return out.text.size() <= received_text_max;
}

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

}  // namespace

int pdu_dcs_alphabet(int dcs)
{
    if (dcs < 0x80) {  // general groups, also those marked for automatic deletion
        if (dcs & 0x20) return -1;
        int bits = (dcs >> 2) & 3;
        return bits == 3 ? 0 : bits;  // the reserved value is read as the default alphabet
    }
    if (dcs >= 0xF0) return (dcs & 0x04) ? 1 : 0;  // message class group
    if (dcs >= 0xE0) return 2;                     // message waiting, stored, UCS2
    return 0;  // message waiting groups and the reserved groups: the default alphabet
}

int pdu_decode_number(std::string_view semi_octets, int digits, std::string& out)
{
    out.clear();
    if (digits < 0 || semi_octets.size() < static_cast<size_t>(digits + 1) / 2 * 2) return -1;
    for (int i = 0; i < digits; ++i) out += semi_octets[static_cast<size_t>(i ^ 1)];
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

namespace {

int decode_deliver_fields(std::string_view tpdu_hex, received_message& out, pdu_decode_detail& d)
{
    if (!all_hex(tpdu_hex)) return pdu_parse_error;
    hex_reader in(tpdu_hex);

    int first_octet = 0, pid = 0, dcs = 0;
    if (!in.octet(first_octet) || (first_octet & 0x03) != 0) return pdu_parse_error;  // deliver only
    if (!decode_originating_address(in, out.number)) return pdu_parse_error;
    if (!in.octet(pid) || !in.octet(dcs)) return pdu_parse_error;
    d.dcs = dcs;
    int alphabet = pdu_dcs_alphabet(dcs);
    if (alphabet < 0) return pdu_compressed;
    out.encoding = alphabet;
    if (!decode_time_stamp(in, out)) return pdu_parse_error;
    if (!decode_user_data(in, (first_octet & 0x40) != 0, alphabet, out, d.text_failed)) return pdu_parse_error;
    return pdu_decoded;
}

}  // namespace

int pdu_decode_deliver(std::string_view tpdu_hex, received_message& out, pdu_decode_detail* detail)
{
    pdu_decode_detail local;
    out = received_message{};
    int result = decode_deliver_fields(tpdu_hex, out, detail ? *detail : local);
    if (result != pdu_decoded) out = received_message{};  // nothing half-decoded leaves here
    return result;
}

int pdu_locate_tpdu(std::string_view text, std::string_view prefix, int length_comma, std::string_view& tpdu,
                    int& tpdu_octets)
{
    tpdu_octets = 0;
    if (text.size() < 20 || text.substr(0, prefix.size()) != prefix) return -1;
    size_t line_end = text.find('\r');
    if (line_end == std::string_view::npos) return -1;
    size_t pos = 0;
    for (int i = 0; i < length_comma; ++i) {
        pos = text.find(',', pos);
        if (pos == std::string_view::npos || pos > line_end) return -1;
        ++pos;
    }
    int length = 0;
    size_t digits = 0;
    for (; pos + digits < line_end && text[pos + digits] >= '0' && text[pos + digits] <= '9'; ++digits) {
        length = length * 10 + (text[pos + digits] - '0');
        if (length > 100000) return -1;
    }
    if (digits == 0) return -1;
    tpdu_octets = length;
    if (length <= 12) return -1;

    size_t pdu = line_end + 1;
    if (pdu < text.size() && text[pdu] == '\n') ++pdu;
    hex_reader in(text.substr(pdu));
    int sca_octets = 0;
    std::string_view sca, body;
    if (!in.octet(sca_octets) || !in.take(static_cast<size_t>(sca_octets), sca)) return -1;
    if (!in.take(static_cast<size_t>(length), body)) return -1;
    tpdu = body;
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
    if (result == pdu_decoded && forward_received_message(message, 3, "Send Message to Msghub") == 0)
        return pdu_decoded;
    if (detail.text_failed) TLOG(3, "Error parsing sms text.");
    TLOG(3, "Error parsing PDU data!");
    return pdu_parse_error;
}

namespace {

// Both answers carry the TPDU after a header line; `field` is the header field that holds its length.
int parse_tpdu_after(const char* text, const char* tag, int field)
{
    std::string_view tpdu;
    int octets = 0;
    int located = pdu_locate_tpdu(text, tag, field, tpdu, octets);
    if (octets > 0) TLOG(5, "TPDU Length (bytes): %d", octets * 2);
    return located == 0 ? PDU_parse_msg_data(tpdu) : pdu_parse_error;
}

} // namespace

int PDU_CMT_parse_msg(const char* text)
{
    TLOG(5, "+CMT PDU message to parse:[%s]", text);
    int result = parse_tpdu_after(text, "+CMT:", 1);
    if (result == pdu_decoded) {
        TLOG(3, "Send acknowledgement to modem for received message.");
        issue_command_and_wait_for_OK(mlink().ttyfd, "AT+CNMA");
        return 1;
    }
    if (result == pdu_compressed) {
        TLOG(3, "Message is compressed. Compression is not supported, rejecting message.");
        issue_command_and_wait_for_OK(mlink().ttyfd, "AT+CNMA");
        return -1;
    }
    TLOG(3, "Error parsing PDU +CMT message!");
    return -1;
}

int PDU_CMGR_parse_message(const char* text)
{
    TLOG(5, "+CMGR PDU message to parse:[%s]", text);
    int result = parse_tpdu_after(text, "+CMGR:", 2);
    if (result == pdu_decoded || result == pdu_compressed) return 1;
    TLOG(3, "Error parsing PDU +CMGR message!");
    return -1;
}
