// Owns the server's hand-off to the message processor: the modem daemon's reports and the API's
// trigger requests, with the server's book, job store, clock fields and what a broadcast built.
// May call: msghub/logic (message_processor, trigger_match), msghub/jobs (send_intake, job_status, job_store),
// msghub/server (server_state, peers, job_dispatch), common/log.
#pragma once

#include <string>

// The report text or action buffer through the message processor; the action it ran. After a
// broadcast (0) the server's job_file_name, job_deferred and no_recipients say what to send.
int run_message_processor(const std::string& input, int origin);
// A "send-sms api2 ..." or "send-sms api3 ..." request: read, run through the processor, its status
// recorded; a built broadcast goes to the modem daemon. True when the request was of that kind.
bool api_trigger_hand_off(const std::string& request_line);
