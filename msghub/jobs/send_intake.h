// Owns the intake of "send-sms" requests: which kind a request line is, the API category requests for
// the message processor, the direct path's conversion to the binary form, and the job file and SQL-log
// record of an expanded request. The address-book expansion itself is done by the caller.
// May call: msghub/jobs/request_file, msghub/jobs/job_file, msghub/jobs/job_status,
// msghub/jobs/job_store, common/log, common/instance, common/text.
#pragma once

#include "msghub/jobs/job_store.h"
#include "msghub/jobs/request_file.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class request_kind {
    none,
    api_broadcast_trigger, // "send-sms api2 <path>": the text is a broadcast keyword
    api_action_trigger,    // "send-sms api3 <path>": the text is an action keyword
    api_send,              // "send-sms api <path>": name carries message id, modem, priority
    send,                  // "send-sms <path>": name carries modem, priority
};

struct request_line {
    request_kind kind = request_kind::none;
    std::string path; // up to the end of the line (CR or LF)
    job_name name;
};
request_line parse_request_line(std::string_view line);

// An API category request read and its file deleted: what the message processor is to be given.
struct api_trigger_request {
    int handled = 0;  // 1: the line was a category request (answered "OK" whatever follows)
    int category = 0; // 2 or 3; 0 when its file could not be used (nothing to process)
    uint32_t msg_id = 0;
    uint8_t modem_index = 0;
    int priority = 2;
    // Field 1 in decimal and the category digit at the start, the text from offset 51.
    std::array<char, 400> action{};
};
// Sets the state's job_user from the request's user name.
api_trigger_request api_ProcessTrigs(std::string_view line, jobs_state& state);

// 1 when the request file was turned into the binary form in place (its text form is kept in
// /var/run/file_to_mlink), else 0 with the file removed; a path that may not be touched is refused
// without moving or removing anything.
struct direct_request {
    int ok = 0;
    bool api_job = false;
    std::string path;
    job_name name;
};
direct_request prepare_direct_send(std::string_view line);

// The record list of a request: ","-prefixed elements as the request wrote them (a NAME pair gives its
// name, or its number), ending at "__ALL__" or "__GALL__".
std::string sql_log_list(const send_request& request);

// What the address book made of a request's recipients: distinct numbers, and whether an API request
// named a contact or group that does not exist.
struct request_expansion {
    std::vector<std::string> numbers;
    bool unknown_recipient = false;
};
// Writes the job file and the SQL-log record of an expanded request and deletes the request file. For
// the modem daemon the record goes to the SQL logger; for the LB agent its path is given back.
expanded_request write_send_job(const request_line& line, const send_request& request, const request_expansion& found,
                                int receiver, jobs_state& state, const job_peers& peers,
                                std::string* lb_record_path = nullptr);
