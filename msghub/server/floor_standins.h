// Owns the stand-ins for the calls the server makes into the floors below it (the
// message processor, the statistics after a broadcast), each answering as for an
// empty system; each is replaced by the real function of its name.
// May call: common/log.
#pragma once

#include <string>
#include <string_view>

// A send request of the API category; true when it took the request (never, in an empty system).
bool standin_api_ProcessTrigs(const std::string& request);
// The message processor with the action buffer or the report text; the action it ran (-1 none).
int standin_message_processor(const std::string& input, int origin);
// Rewrites the job statistics file after a job went to the modem daemon.
void standin_write_job_stats(int jobs_sent_to_mlink);
