// Owns direct delivery (see receive_direct.h).
#include "mlink/receive_direct.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/at_exchange.h"
#include "mlink/charset.h"
#include "mlink/modem_setup.h"
#include "mlink/pdu_decode.h"
#include "mlink/septets.h"
#include "mlink/state.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Takes direct deliveries out of the modem's output. read_all_sms_from_buffer finds the "+CMT:"
// tags and passes the text from each one on to the PDU parser or the text-mode parser, unless
// deliveries are held. In text mode cmt_parse_text classifies the message without talking to the
// modem, and parse_CMT_message acts on the outcome: it forwards, acknowledges with AT+CNMA or
// sends the init commands again. The hold flag is the state the functions here share, and an
// incomplete message is left untouched until its rest has been read.
constexpr size_t npos = std::string_view::npos;

// Walks one "+CMT:" header. A field runs to its terminator only when that terminator comes before the
// end of the current line; otherwise the field is missing.
class header_scanner {
  public:
    header_scanner(std::string_view text, size_t pos) : text_(text), pos_(pos) {}

    // On success the position rests on the terminator, not after it, so the caller consumes it
    // with expect or skip. On failure the position is unchanged. A field may be empty.
    bool field(std::string_view terminators, std::string_view& out)
    {
        size_t end = text_.find_first_of(terminators, pos_);
        size_t line_end = text_.find("\r\n", pos_);
        if (end == npos || (line_end != npos && end > line_end)) return false;
        out = text_.substr(pos_, end - pos_);
        pos_ = end;
        return true;
    }
    // A field of min..max characters followed by `terminator`, which is consumed.
    bool sized_field(char terminator, size_t min, size_t max, std::string_view& out)
    {
        // When the size does not fit, the position has already moved to the terminator, so a
        // failure has to end the scan rather than lead to a second try.
        return field(std::string_view(&terminator, 1), out) && out.size() >= min && out.size() <= max &&
               expect(terminator);
    }
    bool to_line_end(std::string_view& out)
    {
        size_t line_end = text_.find("\r\n", pos_);
        if (line_end == npos) return false;
        out = text_.substr(pos_, line_end - pos_);
        // Steps over both line-end characters, so after the header's last field pos() is the first
        // character of the message text.
        pos_ = line_end + 2;
        return true;
    }
    bool expect(char c)
    {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool skip(size_t n)
    {
        // The position stays within the text in every method, so this unsigned difference cannot
        // wrap.
        if (text_.size() - pos_ < n) return false;
        pos_ += n;
        return true;
    }
    size_t pos() const { return pos_; }

  private:
    std::string_view text_;
    size_t pos_;
};

int decimal(std::string_view digits)
{
    // The copy supplies the NUL that atoi needs and a view lacks. Digits are read up to the first
    // other character; without one the result is 0.
    return std::atoi(std::string(digits).c_str());
}

bool all_digits(std::string_view text)
{
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // An empty field is not a number, although the loop finds nothing wrong with it.
    return !text.empty();
}

// The fields after the time: zone, type of address, first octet, protocol identifier, coding scheme,
// service-centre address and its type, length. Missing ones mean the modem sends the short header.
struct full_header {
    int first_octet = 0;
    int dcs = 0;
    // Counts characters or octets depending on the message; cmt_parse_text turns it into
    // characters on the line.
    int length = 0;
};

// Starts at the sign of the time zone. In +32",145,4,0,0,"+1234",145,5 it skips "+32", the quote
// and the comma, then reads first octet 4, coding scheme 0 and length 5. out is written only when
// the whole header fits.
bool scan_full_header(header_scanner& scan, full_header& out)
{
    std::string_view toa, fo, pid, dcs, sca, tosca, length;
    if (!scan.skip(3) || !scan.expect('"') || !scan.expect(',')) return false;
    if (!scan.sized_field(',', 1, 4, toa) || !scan.sized_field(',', 1, 4, fo) || !scan.sized_field(',', 1, 4, pid) ||
        !scan.sized_field(',', 1, 4, dcs))
        return false;
    // The address keeps its quotes, and the minimum of one character makes front() valid.
    if (!scan.sized_field(',', 1, 32, sca) || sca.front() != '"') return false;
    if (!scan.sized_field(',', 1, 4, tosca) || !scan.to_line_end(length)) return false;
    // Five digits give at most 99999, so the length converts without overflow and still fits an
    // int when multiplied by four.
    if (length.size() > 5 || !all_digits(length)) return false;
    out.first_octet = decimal(fo);
    out.dcs = decimal(dcs);
    out.length = decimal(length);
    return true;
}

} // namespace

direct_receive_state& direct_receive()
{
    // Built on the first call and shared by all later ones; deliveries start out enabled.
    static direct_receive_state s;
    return s;
}

int text_mode_encoding(int dcs, int fallback)
{
    switch (dcs) {
    case 8:
        return 2;
    case 4:
        return 1;
    case 0:
        return 0;
    default:
        // Just the three exact values above are recognised; a scheme such as 17 takes the encoding
        // the caller passes in.
        return fallback;
    }
}

int hex_text_to_bytes(std::string_view hex, std::string& out)
{
    out.clear();
    int bad = 0;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (i + 1 >= hex.size() || !std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1]))) {
            out += '?';
            ++bad;
            // The index still moves on by two, so one bad pair does not shift the pairs after it.
            continue;
        }
        out += static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1]));
    }
    return bad;
}

int read_mung_plus()
{
    std::string value;
    if (read_config_entry("/var/config/mung.conf", "mung_incoming_sms_plus", value, 128) != 0) return -1;
    // Base 0 accepts "32", "0x20" and "040" alike, all of them a space. A value that is no number
    // gives 0 and so no replacement.
    int byte = static_cast<int>(std::strtol(value.c_str(), nullptr, 0) & 0xff);
    // A NUL would cut the record short of its encoding field; "+" itself changes nothing.
    if (byte == '+' || byte == 0) return -1;
    return byte;
}

void apply_mung_plus(std::string& text, int mung_plus)
{
    if (mung_plus < 0) return;
    for (char& c : text)
        if (c == '+') c = static_cast<char>(mung_plus);
}

std::string seven_bit_text_to_latin1(const std::string& text)
{
    std::vector<unsigned char> out(text.size() + 1);
    int n = convert_7bit_to_ISO(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                out.data(), static_cast<int>(out.size()));
    // A failed conversion passes the text on as it came, so the message is still forwarded.
    if (n < 0) return text;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

std::string text_mode_text_to_latin1(const std::string& text, te_charset modem_charset)
{
    // Without a known set the codes are read by the configured 7-bit setting instead of a fixed
    // table.
    if (modem_charset == te_charset::unknown) return seven_bit_text_to_latin1(text);
    std::vector<unsigned char> out(text.size() + 1);
    const auto* codes = reinterpret_cast<const unsigned char*>(text.data());
    int len = static_cast<int>(text.size());
    int n =
        modem_charset == te_charset::pccp437
            ? map_7bit_to_ISO(sevenbit_charset::pccp437, codes, len, out.data(), static_cast<int>(out.size()), nullptr)
            : convert_GSM_to_ISO(codes, len, out.data(), static_cast<int>(out.size()));
    if (n < 0) return text;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

// The checks run from the outside in: line end, tag, number and time, then the rest of the header,
// and last the text. Each outcome therefore implies that the earlier parts were in order, and
// lost_header in particular means that number, date and time were readable.
cmt_outcome cmt_parse_text(std::string_view text, const cmt_context& context, received_message& message,
                           cmt_parse_info* info)
{
    cmt_parse_info local_info;
    // Gives the code below one target to write to, whether or not the caller wants the details.
    cmt_parse_info& inf = info ? *info : local_info;
    message = received_message{};
    // A header line not ended yet is a read that stopped inside it, not a short header.
    if (text.find("\r\n") == npos) return cmt_outcome::incomplete;
    constexpr std::string_view start = "+CMT: \"";
    if (text.substr(0, start.size()) != start) return cmt_outcome::error;
    // The tag includes the opening quote, so scanning begins at the first character of the number.
    header_scanner scan(text, start.size());
    std::string_view number, alpha, date, time;
    if (!scan.field("\"", number) || number.empty() || !scan.expect('"')) return cmt_outcome::error;
    if (!scan.expect(',') || !scan.field(",", alpha) || !scan.expect(',') || !scan.expect('"'))
        return cmt_outcome::error;
    // The time ends at the sign of its zone, which stays unread because scan_full_header skips it
    // together with the two zone digits.
    if (!scan.sized_field(',', 8, 8, date) || !scan.field("-+", time) || time.size() != 8) return cmt_outcome::error;
    message.number = std::string(number.substr(0, received_number_max));
    message.date = std::string(date);
    message.time = std::string(time);

    full_header header;
    if (!scan_full_header(scan, header)) return cmt_outcome::lost_header;
    // Needs both conditions: coding scheme 245 with first octet 68 (bit 0x40 set) is taken as MMS,
    // while the same scheme with first octet 4 is parsed as an ordinary message.
    if (header.dcs >= 64 && (header.first_octet & 0x40)) return cmt_outcome::mms;
    if (header.length == 0) return cmt_outcome::zero_length;

    message.encoding = text_mode_encoding(header.dcs, context.charset_requested);
    // Length 70 in encoding 2 stands for 280 characters on the line, length 140 with a user-data
    // header also for 280, and length 160 without a header for 320 in the hex set or 160 in
    // another.
    size_t size = static_cast<size_t>(header.length);
    // With a user-data header the modem shows the whole user data as hex and the length counts its
    // octets; four digits a unit would take the next message on the line into this one's text.
    if (header.first_octet & 0x40)
        size *= 2;
    else if (message.encoding == 2)
        size *= 4;
    else if (context.modem_charset == te_charset::hex)
        size *= 2;
    inf.length = header.length;
    inf.byte_length = static_cast<int>(size);
    // The two extra characters are the line end after the text. Requiring them means a read that
    // stopped just before it is still taken as incomplete.
    if (text.size() - scan.pos() < size + 2) return cmt_outcome::incomplete;
    // The record takes 280 bytes of text; the cut comes after the hex pairs became bytes, so a full
    // 160-character message sent as 320 hex digits arrives whole.
    std::string body(text.substr(scan.pos(), size));

    if (message.encoding != 2 && context.modem_charset == te_charset::hex) {
        // The copy comes first because hex_text_to_bytes clears its output, which here is body
        // itself. Encoding 2 is left out above, as its text travels on as hex digits.
        inf.hex_text = body;
        inf.bad_hex_pairs = hex_text_to_bytes(inf.hex_text, body);
    }
    // Runs before the conversion to Latin-1, so for encoding 0 the replacement byte is converted
    // as a code of the modem's set like the rest of the text.
    apply_mung_plus(body, context.mung_plus);
    message.text = message.encoding == 0 ? text_mode_text_to_latin1(body, context.modem_charset) : body;
    if (message.text.size() > received_text_max) message.text.resize(received_text_max);
    return cmt_outcome::forward;
}

cmt_outcome parse_CMT_message(const char* text)
{
    mlink_state& st = mlink();
    cmt_context context{st.modem_charset, st.charset_requested, read_mung_plus()};
    received_message message;
    cmt_parse_info info;
    cmt_outcome outcome = cmt_parse_text(text, context, message, &info);
    // Leaves before livelog, so a message handed over several times while it arrives is recorded
    // there once.
    if (outcome == cmt_outcome::incomplete) {
        TLOG(4, "message text is incomplete.\n");
        return outcome; // the line hands it over again once the rest is read
    }
    livelog(text, "RECV");
    if (outcome == cmt_outcome::forward) {
        TLOG(4, "msg_length=%d, msg_bytelen=%d.\n", info.length, info.byte_length);
        if (!info.hex_text.empty())
            TLOG(4, "Modem in Hex mode, Need to convert message to ASCII:[%s]\n", info.hex_text.c_str());
        if (info.bad_hex_pairs > 0)
            TLOG(2, "%d pairs of the hex text are not hex; forwarded as '?':[%s]\n", info.bad_hex_pairs,
                 info.hex_text.c_str());
    }
    switch (outcome) {
    case cmt_outcome::forward:
        TLOG(5, "message_to_server[%s]\n", build_received_record(st.modem_index, message).c_str());
        // Acknowledged only once the record is safe; unacknowledged, the network delivers it again.
        if (forward_received_message(message, 4, "Send to msghub") != 0) {
            TLOG(2, "Received message neither sent nor spooled; not acknowledged.\n");
            return outcome;
        }
        TLOG(3, "Call function to send:[%s]\n", "AT+CNMA");
        issue_command_and_wait_for_OK(st.ttyfd, "AT+CNMA");
        return outcome;
    case cmt_outcome::mms:
        TLOG(3, "+CMT message contains MMS, ignoring...\n");
        // Nothing is forwarded, but without the acknowledgement the network would deliver the same
        // notification again.
        issue_command_and_wait_for_OK(st.ttyfd, "AT+CNMA");
        return outcome;
    case cmt_outcome::zero_length:
        TLOG(3, "Zero Length Message, acknowledge and ignore.\n");
        issue_command_and_wait_for_OK(st.ttyfd, "AT+CNMA");
        return outcome;
    case cmt_outcome::incomplete:
        break;
    case cmt_outcome::lost_header:
        TLOG(2, "Error parsing +CMT: message. Lost AT+CSDH=1 setting. Message[%s]\n", text);
        TLOG(2, "Resending modem init strings to fix short messages.\n");
        // The message itself is not acknowledged, so it can be delivered again after the init
        // commands have restored the full header.
        issue_init_commands(st.ttyfd);
        break;
    case cmt_outcome::error:
        break;
    }
    TLOG(3, "Error parsing +CMT: message. Message[%s]\n", text);
    return outcome;
}

void read_all_sms_from_buffer(const char* text)
{
    // While deliveries are held nothing is parsed or acknowledged, which keeps an AT+CNMA from
    // going out while a sender waits for its prompt.
    if (direct_deliveries_held() || !text || !std::strstr(text, "+CMT:")) return;
    TLOG(5, "%s", text);
    // Searching from p + 1 steps off the current tag. A parser receives everything from its tag to
    // the end of the text and takes as much as the header's length announces.
    for (const char* p = std::strstr(text, "+CMT:"); p; p = std::strstr(p + 1, "+CMT:")) {
        // Mode 1 selects the PDU parser, and every other value the text-mode one.
        if (mlink().cmgf_mode == 1)
            PDU_CMT_parse_msg(p);
        else
            parse_CMT_message(p);
    }
    TLOG(5, "Finished reading all +CMT in buffer\n");
}

void hold_direct_deliveries()
{
    // The hold is a flag and not a count: after two holds a single resume lets deliveries through
    // again.
    direct_receive().cmt_processing_enabled = false;
}

void resume_direct_deliveries()
{
    direct_receive().cmt_processing_enabled = true;
}

bool direct_deliveries_held()
{
    return !direct_receive().cmt_processing_enabled;
}
