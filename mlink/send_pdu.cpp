// Owns PDU mode (see send_pdu.h).
#include "mlink/send_pdu.h"

#include "common/log.h"
#include "mlink/send_queue.h"
#include "mlink/send_text.h"
#include "mlink/septets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int pdu_buffer_size = 512;
constexpr int min_pdu_buffer = 200;
constexpr int work_buffer_size = 281;

std::string hex2(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(value) & 0xFFu);
    return text;
}

// Room the concatenation header takes from a part, in the text units of the encoding.
int header_room(int enctype)
{
    if (enctype == 0) return 7;  // six octets plus the fill bit, counted in septets
    if (enctype == 1) return 6;
    return 24;
}

std::string data_coding(int enctype)
{
    if (enctype == 0) return "00";
    if (enctype == 1) return "04";
    return "08";
}

// The user data of the part as hex: 7-bit codes packed, octets as hex, UCS2 hex as it stands.
bool encode_user_data(int enctype, const std::string& units, int fill_bits, std::string& out)
{
    char hex[2 * work_buffer_size + 4];
    const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
    int count = static_cast<int>(units.size());
    if (enctype >= 2) {
        out += units;
        return true;
    }
    if (count == 0) return true;
    int rc = enctype == 0 ? pack_septets_hex(bytes, count, fill_bits, hex, sizeof hex)
                          : bytes_to_hex(bytes, count, hex, sizeof hex);
    if (rc != 0) return false;
    out += hex;
    return true;
}

} // namespace

int PDU_format_phonenumber(const char* number, char* out, int out_size)
{
    if (number[0] == '+') {
        TLOG(5, "Found leading + sign in phone number. Skip plus sign.");
        ++number;
    }
    int digits = static_cast<int>(std::strlen(number));
    if (out_size < digits + 2) {
        TLOG(2, "Error, formated number buffer too small!");
        return -1;
    }
    char* p = out;
    for (int i = 0; i + 1 < digits; i += 2) {
        *p++ = number[i + 1];
        *p++ = number[i];
    }
    if (digits % 2) {
        *p++ = 'f';
        *p++ = number[digits - 1];
    }
    *p = '\0';
    return 1;
}

int PDU_format_data(char* out, int out_size, sendqueue_node* node)
{
    switch (check_send_number(node)) {
    case number_check::too_long:
        TLOG(2, "Message failed to send, International dialing number failure: [%s]", node->send_number);
        transaction_log(node->send_number, "FAILED TO", "faillog",
                        "International messaging is disabled, message cannot be sent.");
        return 0;
    case number_check::no_digit:
        TLOG(2, "Message failed to send, Invalid phone number: [%s]", node->send_number);
        return 0;
    case number_check::ok: break;
    }

    bool several = node->total_spans > 1;
    bool udh = several && node->pdu_combine_send == 1;
    int slice = std::max(0, std::min(node->sms_len - node->span_pos, node->max_span_len));
    std::string marker = several && !udh ? part_marker(node->enctype, node->span, node->total_spans) : "";
    if (several) {
        slice = std::min(slice, node->max_span_len - (udh ? header_room(node->enctype) : static_cast<int>(marker.size())));
        slice = std::max(slice, 0);
        TLOG(4, "Multi-span message. Adjust text length. Text length: %d", slice);
    }
    TLOG(4, "Span's text length: %d, max span length: %d", slice, node->max_span_len);
    if (out_size < min_pdu_buffer) return -1;
    std::memset(out, 0, static_cast<size_t>(out_size));

    const char* digits = node->send_number[0] == '+' ? node->send_number + 1 : node->send_number;
    char address[sizeof node->send_number + 2];
    if (PDU_format_phonenumber(node->send_number, address, sizeof address) != 1) return -1;
    std::string pdu = "00";
    pdu += udh ? "41" : "01";
    pdu += "00";
    pdu += hex2(static_cast<int>(std::strlen(digits)));
    pdu += node->send_number[0] == '+' ? "91" : "81";
    pdu += address;
    pdu += "00";
    pdu += data_coding(node->enctype);

    int fill_bits = 0;
    int marker_len = static_cast<int>(marker.size());
    if (!several) {
        TLOG(5, "Not multi-span. Add user data length.");
        pdu += hex2(node->enctype >= 2 ? slice / 2 : slice);
    } else if (udh) {
        TLOG(5, "Use UDH to combine spans.");
        pdu += hex2(node->enctype >= 2 ? slice / 2 + 6 : slice + header_room(node->enctype));
        pdu += "050003" + hex2(node->span_pdu_ref) + hex2(node->total_spans) + hex2(node->span);
        fill_bits = node->enctype == 0 ? 1 : 0;
    } else {
        TLOG(5, "No UDH, add (1of3).");
        pdu += hex2(node->enctype >= 2 ? (slice + marker_len) / 2 : slice + marker_len);
    }

    node->last_span_len = slice;
    std::string units = marker;
    units.append(node->sms_text.data() + node->span_pos, static_cast<size_t>(slice));
    if (!encode_user_data(node->enctype, units, fill_bits, pdu)) return -1;
    pdu += '\x1a';
    // Parts never exceed the capacity, so a buffer of the usual 512 bytes always holds the PDU; a
    // smaller one that cannot is refused rather than overrun.
    if (static_cast<int>(pdu.size()) >= out_size) return -1;
    std::memcpy(out, pdu.data(), pdu.size());
    return 1;
}

int PDU_sendsms(int fd, sendqueue_node* node)
{
    char pdu[pdu_buffer_size];
    if (PDU_format_data(pdu, sizeof pdu, node) != 1 || !pdu[0]) {
        TLOG(2, "Error creating PDU data for message. Number: [%s], Text: [%s], Enc: %d", node->send_number,
             node->sms_text.data(), node->enctype);
        transaction_log(node->send_number, "FAILED TO", "faillog", "Error creating message PDU data.");
        return -1;
    }
    part_exchange part;
    part.pdu = true;
    part.command = "AT+CMGS=" + std::to_string(static_cast<int>(std::strlen(pdu)) / 2 - 1);
    part.body = pdu;
    part.log_text.assign(pdu, std::strlen(pdu) - 1);  // without the Ctrl-Z
    return send_part_dialogue(fd, node, part);
}
