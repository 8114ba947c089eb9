// Owns the text-mode part sender and the shared AT+CMGS dialogue (see send_text.h).
#include "mlink/send_text.h"

#include "common/log.h"
#include "common/text.h"
#include "mlink/at_exchange.h"
#include "mlink/charset.h"
#include "mlink/final_results.h"
#include "mlink/modem_setup.h"
#include "mlink/modem_status.h"
#include "mlink/modem_wait.h"
#include "mlink/receive_direct.h"
#include "mlink/send_queue.h"
#include "mlink/server_link.h"
#include "mlink/state.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char ctrl_z = 0x1A;
constexpr char esc = 0x1B;
constexpr int response_size = 2048;
constexpr int max_failed_attempts = 3; // the fourth failing attempt fails the part
constexpr int max_sim_waits = 3;
constexpr int max_congestion = 9; // the tenth congestion answer fails the part

// The abort character goes out alone: the command writers would add a carriage return.
void write_abort(int fd)
{
    if (::write(fd, &esc, 1) == 1) livelog("\x1b", "SEND");
    resume_direct_deliveries();
}

// The two responses of one attempt. Each is handed to the event dispatcher exactly once, so a
// message delivered inside an answer is forwarded once even when the part fails after it.
struct attempt_responses {
    char prompt[response_size] = {};
    char result[response_size] = {};
    bool prompt_pending = false;
    bool result_pending = false;

    void dispatch()
    {
        if (prompt_pending) check_response_for_events(prompt);
        if (result_pending) check_response_for_events(result);
        prompt_pending = result_pending = false;
    }
};

int part_failed(sendqueue_node* node, const part_exchange& part, attempt_responses& r)
{
    r.dispatch();
    resume_direct_deliveries();
    transaction_log(node->send_number, "FAILED TO", "faillog", part.log_text.c_str());
    node->failure_logged = true;
    return -1;
}

// How writing one attempt went: the command, the ">" prompt, the body.
enum class part_write {
    written,
    write_failed, // a write to the line failed
    no_prompt,    // the prompt did not come
    no_answer,    // nothing at all came back in time
    refused,      // the command was answered with an error that says the message can never go
};

// An error answer to the command or to the body that no retry can mend (send_refused_for_good).
bool refused_for_good(const char* answer)
{
    return send_refused_for_good(find_final_result(answer));
}

// The command, the wait for the prompt (direct deliveries held meanwhile) and the body. The prompt's
// answer is left pending in `r` for the event dispatcher.
part_write write_part(int fd, const part_exchange& part, attempt_responses& r)
{
    if (at_command_write(fd, part.command.c_str()) < 0) {
        write_abort(fd);
        return part_write::write_failed;
    }
    hold_direct_deliveries();
    int got = modem_wait_for_expected_response(fd, r.prompt, response_size - 1, ">", 60, 0);
    if (got < 0) {
        TLOG(3, "No > response received from modem, aborting current attempt. Received Response: [%s]", r.prompt);
        write_abort(fd);
        r.prompt_pending = true;
        if (got == -2) return part_write::no_answer;
        return refused_for_good(r.prompt) ? part_write::refused : part_write::no_prompt;
    }
    r.prompt_pending = true;
    int written = part.pdu ? at_command_write(fd, part.body.c_str())
                           : write_bytes_to_modem(fd, part.body.data(), static_cast<int>(part.body.size()));
    if (written < 0) {
        write_abort(fd);
        r.dispatch();
        return part_write::write_failed;
    }
    return part_write::written;
}

// Before the next attempt: a silent modem and a failed write cost a reset, a missing prompt does not.
void recover_from_write(int fd, part_write written, attempt_responses& r)
{
    if (written == part_write::write_failed) {
        TLOG(2, "Reseting modem because of error writing to it.");
        resetmodem(fd);
        wait_for_any_CMT(30);
        return;
    }
    if (written == part_write::no_answer) {
        TLOG(2, "Resetting modem because no response was received from modem.");
        resetmodem(fd);
    }
    r.dispatch();
    wait_for_any_CMT(30);
}

// No retry and no modem reset: the modem did its part, the message or its number is what cannot go.
int part_refused_for_good(sendqueue_node* node, const part_exchange& part, attempt_responses& r, const char* answer)
{
    TLOG(2, "Message refused for good, not tried again. Number: [%s], response: [%s]", node->send_number, answer);
    part_failed(node, part, r);
    return part_undeliverable;
}

void part_sent(const sendqueue_node* node, const part_exchange& part, attempt_responses& r)
{
    resume_direct_deliveries();
    count_sent_part();
    if (part.pdu) count_sent_message();
    transaction_log(node->send_number, "SENT TO", "sentlog", part.log_text.c_str());
    TLOG(3, "Message was successfully sent.");
    r.dispatch();
}

// The part as the modem's character set wants it typed: in "HEX" a 7-bit or 8-bit part goes as two hex
// digits a code (UCS2 parts are hex already); in the other sets as it is.
std::string typed_body(const std::string& part, int enctype)
{
    if (enctype == 2 || mlink().modem_charset != te_charset::hex) return part;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(part.size() * 2);
    for (unsigned char c : part) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0F];
    }
    return hex;
}

// The transaction log shows what the recipient reads: the part's 7-bit codes as Latin-1 again (GSM
// codes would show "@" as a NUL that ends the line, and "_" as a control character).
std::string seven_bit_part_to_latin1(const std::string& codes)
{
    std::string text(codes.size() + 1, '\0');
    int n = map_7bit_to_ISO(sevenbit_charset_setting(), reinterpret_cast<const unsigned char*>(codes.data()),
                            static_cast<int>(codes.size()), reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<int>(text.size()), nullptr);
    if (n < 0) return codes;
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

void lame_imitation_tr(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

std::string textmode_build_part(sendqueue_node* node)
{
    return sendqueue_node_next_part(node, false);
}

number_check check_send_number(sendqueue_node* node)
{
    std::string number = node->send_number;
    int acceptable = check_number_length(number);
    std::snprintf(node->send_number, sizeof node->send_number, "%s", number.c_str());
    if (!acceptable) return number_check::too_long;
    if (!has_digit(node->send_number)) return number_check::no_digit;
    return number_check::ok;
}

bool send_encoding_known(const sendqueue_node* node)
{
    if (node->enctype >= 0 && node->enctype <= 2) return true;
    TLOG(2, "Message failed to send, unknown encoding: %d. Number: [%s]", node->enctype, node->send_number);
    return false;
}

int send_part_dialogue(int fd, sendqueue_node* node, const part_exchange& part)
{
    int attempts = 0;
    int congestion = 0;
    for (;;) {
        attempt_responses r;
        if (!mlink().sim_enabled) {
            resume_direct_deliveries();
            TLOG(3, "Modem is in state that doesn't allow sending.");
            if (attempts >= max_sim_waits) return -1;
            ++attempts;
            wait_before_retry(60, 60);
            continue;
        }
        TLOG(5, "Write AT+CMGS=<number> to modem");
        part_write written = write_part(fd, part, r);
        if (written == part_write::refused) return part_refused_for_good(node, part, r, r.prompt);
        if (written != part_write::written) {
            if (++attempts > max_failed_attempts) return part_failed(node, part, r);
            recover_from_write(fd, written, r);
            continue;
        }
        modem_wait_for_expected_response(fd, r.result, response_size - 1, "+CMGS:", 30, 0);
        r.result_pending = true;
        send_verdict verdict = classify_send_response(r.result);
        if (verdict == send_error && refused_for_good(r.result)) {
            write_abort(fd);
            return part_refused_for_good(node, part, r, r.result);
        }
        if (verdict == send_accepted) {
            part_sent(node, part, r);
            return 1;
        }
        if (verdict == send_congestion) {
            resume_direct_deliveries();
            r.dispatch();
            ++congestion;
            TLOG(3, "Current Send try failed due to congestion. Congestion attempt: %d.", congestion);
            if (congestion > max_congestion) return part_failed(node, part, r);
            wait_before_retry(60, 60);
            continue;
        }
        write_abort(fd);
        r.dispatch();
        if (verdict == send_error)
            TLOG(3, "Current Send attempt failed due to an error response. response: [%s]", r.result);
        else
            TLOG(3, "Current Send attempt failed due to an unknown response. response: [%s]", r.result);
        if (++attempts > max_failed_attempts) return part_failed(node, part, r);
        wait_before_retry(30, 30);
    }
}

int textmode_sendsms(int fd, sendqueue_node* node)
{
    std::string text = textmode_build_part(node);
    switch (check_send_number(node)) {
    case number_check::too_long:
        TLOG(2, "International dialing number error! Number: [%s]", node->send_number);
        transaction_log(node->send_number, "FAILED TO", "faillog",
                        "International messaging is disabled, message cannot be sent.");
        node->failure_logged = true;
        return part_refused;
    case number_check::no_digit:
        TLOG(2, "Send number is invalid! Number: [%s]", node->send_number);
        return part_refused;
    case number_check::ok:
        break;
    }
    if (!send_encoding_known(node)) return part_refused;
    lame_imitation_tr(text, '\r', '\n');

    if (!sms_encoding_selected(node->enctype)) {
        TLOG(3, "Chaing modem to encoding type: %d", node->enctype);
        set_sms_encoding(node->enctype);
    }
    part_exchange part;
    part.command = std::string("AT+CMGS=\"") + node->send_number + "\""; // quoted, as 27.005 defines it
    part.body = typed_body(text, node->enctype) + ctrl_z;
    part.log_text = node->enctype == 0 ? seven_bit_part_to_latin1(text) : text;
    TLOG(3, "Start sending message. number: [%s], span: %d of %d, text: [%s], enc: %d, priority: %d", node->send_number,
         node->span, node->total_spans, text.c_str(), node->enctype, node->priority);
    return send_part_dialogue(fd, node, part);
}
