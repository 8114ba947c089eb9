// Owns message_processor: one received message, "SMSGapi" report or API trigger request from its
// decoding through the trigger statistics to the handler of its action.
// May call: msghub/logic/action_object, msghub/logic/trigger_match, msghub/logic/actions,
// msghub/jobs (job_store, job_status, recipient_expansion), common/log.
#pragma once

#include "msghub/logic/action_object.h"

#include <string_view>

// The action that was run (0-10). After action 0, processing().broadcast tells what was built.
int message_processor(std::string_view buffer, int origin, processor_env& env);
