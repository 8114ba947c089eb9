// Owns PDU mode (see send_pdu.h).
#include "mlink/send_pdu.h"

#include "common/log.h"
#include "mlink/send_queue.h"
#include "mlink/send_text.h"
#include "mlink/septets.h"
#include "mlink/sms_pdu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int pdu_buffer_size = 512;
constexpr int min_pdu_buffer = 200;

// Any value other than 0 and 1 becomes UCS2 here, so PDU_format_data has send_encoding_known check
// the encoding first.
sms_alphabet alphabet_of(int enctype)
{
    return enctype == 0 ? sms_alphabet::gsm7 : enctype == 1 ? sms_alphabet::eight_bit : sms_alphabet::ucs2;
}

// The codec takes UCS2 as octets; the node holds it as hex text, two digits an octet.
std::string ucs2_octets(std::string_view hex)
{
    std::string octets;
    // Two digits make one octet: "0041" gives 0x00 and 0x41. A digit left without a partner at the
    // end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        octets += static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1]));
    return octets;
}

} // namespace

int PDU_format_phonenumber(const char* number, char* out, int out_size)
{
    if (number[0] == '+') TLOG(5, "Found leading + sign in phone number. Skip plus sign.");
    std::string_view digits(number[0] == '+' ? number + 1 : number);
    // The 2 covers the "f" that pads an odd count and the terminating zero: 11 digits become 12
    // characters plus the zero, 13 in all.
    if (out_size < static_cast<int>(digits.size()) + 2) {
        TLOG(2, "Error, formated number buffer too small!");
        return -1;
    }
    std::string swapped;
    sms_append_address_digits(digits, swapped);
    std::memcpy(out, swapped.c_str(), swapped.size() + 1);
    return 1;
}

// Neither this function nor sendqueue_node_next_part advances span_pos, so building the same part
// again takes the same slice.
int PDU_format_data(char* out, int out_size, sendqueue_node* node)
{
    switch (check_send_number(node)) {
    case number_check::too_long:
        TLOG(2, "Message failed to send, International dialing number failure: [%s]", node->send_number);
        transaction_log(node->send_number, "FAILED TO", "faillog",
                        "International messaging is disabled, message cannot be sent.");
        // Keeps PDU_sendsms from adding its general failure entry for the same message; the
        // no_digit case leaves that entry to it.
        node->failure_logged = true;
        return 0;
    case number_check::no_digit:
        TLOG(2, "Message failed to send, Invalid phone number: [%s]", node->send_number);
        return 0;
    case number_check::ok:
        break;
    }
    if (!send_encoding_known(node)) return 0;

    if (out_size < min_pdu_buffer) return -1;
    bool several = node->total_spans > 1;
    // sendqueue_node_calc_spans counted the parts with room for either the header or the marker by
    // this same setting. A different choice here would cut slices that no longer fit total_spans.
    bool udh = several && node->pdu_combine_send == 1;
    std::string units = sendqueue_node_next_part(node, udh);
    int slice = node->last_span_len;
    if (several) TLOG(4, "Multi-span message. Adjust text length. Text length: %d", slice);
    TLOG(4, "Span's text length: %d, max span length: %d", slice, node->max_span_len);
    // The copy at the end brings no terminator; these zeros supply it, and PDU_sendsms relies on
    // it for strlen.
    std::memset(out, 0, static_cast<size_t>(out_size));
    // Converted only after slicing, because the span lengths count hex digits: a full part of 280
    // digits becomes 140 octets.
    if (node->enctype >= 2) units = ucs2_octets(units);
    sms_submit submit;
    submit.destination = node->send_number;
    submit.alphabet = alphabet_of(node->enctype);
    submit.user_data = units;
    if (!several) {
        TLOG(5, "Not multi-span. Add user data length.");
    } else if (udh) {
        TLOG(5, "Use UDH to combine spans.");
        submit.concat = {node->span_pdu_ref, false, node->total_spans, node->span};
    } else {
        TLOG(5, "No UDH, add (1of3).");
    }
    std::string pdu = "00"; // the modem uses its stored service centre
    int octets = 0;
    if (sms_encode_submit(submit, pdu, octets) != sms_encode_result::encoded) return -1;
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
    // The buffer is looked at only after a result of 1, as an early refusal leaves it unset.
    if (PDU_format_data(pdu, sizeof pdu, node) != 1 || !pdu[0]) {
        TLOG(2, "Error creating PDU data for message. Number: [%s], Text: [%s], Enc: %d", node->send_number,
             node->sms_text.data(), node->enctype);
        if (!node->failure_logged)
            transaction_log(node->send_number, "FAILED TO", "faillog", "Error creating message PDU data.");
        node->failure_logged = true;
        return part_refused;
    }
    part_exchange part;
    part.pdu = true;
    // The length leaves out the service centre octet "00". With 20 octets after it, the text has 2
    // + 40 + 1 characters; 43 / 2 - 1 gives 20, the odd Ctrl-Z vanishing in the division.
    part.command = "AT+CMGS=" + std::to_string(static_cast<int>(std::strlen(pdu)) / 2 - 1);
    part.body = pdu;
    part.log_text.assign(pdu, std::strlen(pdu) - 1); // without the Ctrl-Z
    return send_part_dialogue(fd, node, part);
}
