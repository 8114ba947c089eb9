// Owns the front end's job command: cancelling the pending jobs of one priority or of all, with the
// outside cleaner of the API job statistics started for the same priority.
// May call: msghub/face/frontend_parser, msghub/jobs/job_store, common/process, common/log.
#pragma once

#include "msghub/face/frontend_parser.h"

#include <string>
#include <string_view>

// "sms-jobs-cancel p": p 0 cancels every pending job, 1 to 3 those of that priority.
std::string jobs_cancel_command(frontend_state& state, std::string_view rest);
