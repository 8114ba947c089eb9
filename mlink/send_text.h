// Owns the text-mode part sender and the AT+CMGS dialogue both part senders share (retries, limits).
// May call: mlink/send_queue, mlink/at_exchange, mlink/charset, mlink/final_results, mlink/modem_setup,
// mlink/modem_status, mlink/modem_wait, mlink/receive_direct, mlink/server_link (the dialing limit), mlink/state,
// common/log, common/text.
#pragma once

#include <string>

struct sendqueue_node;

// A part refused before anything was written to the modem (its number, its encoding, a PDU that
// cannot be built): the modem did nothing wrong, so the scheduler fails the recipient without a reset.
constexpr int part_refused = -2;
// A part the modem answered with an error that says the number or the message can never go
// ("+CMS ERROR: 305"): the recipient fails at once, without retries and without a reset.
constexpr int part_undeliverable = -3;

// 1 the modem accepted the part, -1 it failed (after the dialogue's own retries), part_refused,
// part_undeliverable.
int textmode_sendsms(int fd, sendqueue_node* node);

// The part of the node that starts at span_pos, marker first when the message has several parts;
// sets last_span_len. Without the terminator.
std::string textmode_build_part(sendqueue_node* node);

// Every byte `from` in the text becomes `to`.
void lame_imitation_tr(std::string& text, char from, char to);

// What the two modes hand to the shared dialogue: the command without its carriage return (the
// writer adds it), what follows the prompt (terminator included), and the text of transaction lines.
struct part_exchange {
    std::string command;
    std::string body;
    std::string log_text;
    bool pdu = false; // PDU mode: body written as a command line, accepted parts count in sms_count
};
// The AT+CMGS dialogue with its limits: four failing attempts, ten congestion answers, three SIM waits.
int send_part_dialogue(int fd, sendqueue_node* node, const part_exchange& part);

// The number check both modes make before anything is written to the modem; strips the node's number
// to "+" and digits. The caller logs and writes the refusal as its mode says.
enum class number_check { ok, too_long, no_digit };
number_check check_send_number(sendqueue_node* node);
// The encodings a part can be sent in: 0 7-bit, 1 8-bit, 2 UCS2. Logs a refusal.
bool send_encoding_known(const sendqueue_node* node);
