// Owns a send as the front end makes it: phone numbers as the modem daemon dials them, the text's
// encoding and part count, the request file and the "send-sms" command that hands it over, and what
// becomes of the file when msghub does not take it.
// May call: common/instance, tools/frontend_client (frontend_exchange, request_file, sms_encoding,
// status_record).
#pragma once

#include "tools/frontend_client/frontend_exchange.h"
#include "tools/frontend_client/request_file.h"
#include "tools/frontend_client/sms_encoding.h"

#include <optional>
#include <string>

// A phone number as the modem daemon will dial it: "+" and digits; blanks, dashes, dots and
// parentheses that people write inside numbers are dropped. None for anything else.
std::optional<std::string> dialable_number(const std::string& typed);

// Fills the request's encoding and text from the code points; `problem` is "" when the request can be
// written (check_send_request), else what is wrong.
struct prepared_send {
    sms_encoding_choice choice;
    std::string problem;
};
prepared_send prepare_send(send_order& request, std::u32string_view text, bool force_ucs2);

struct send_outcome {
    std::string device_path;   // the request file, "" when it could not be written
    std::string write_error;   // why it could not
    exchange_result exchange;  // msghub's reply to "send-sms"
    bool file_removed = false; // nothing listened, so the file was taken back
    bool queued() const { return exchange.status == exchange_status::replied && exchange.reply == "OK"; }
};
// Writes the request file and hands it to msghub (msg_id 0: no API id; otherwise the job's status
// record is written "queued" first, and "failed" when nothing listened). When nothing listens on the
// port the file is removed again; after a time-out it stays, since msghub may still take it.
send_outcome submit_send(const frontend_asker& ask, const send_order& request, unsigned msg_id, int priority);
