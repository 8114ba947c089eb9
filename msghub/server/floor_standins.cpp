// Owns the stand-ins for the lower floors' calls (see floor_standins.h).
#include "msghub/server/floor_standins.h"

#include "common/log.h"

// Logs each call and returns a fixed answer, keeping no state: the request is not taken, no action
// ran, and the statistics are only logged.
bool standin_api_ProcessTrigs(const std::string& request)
{
    DLOG(5, "stand-in: api_ProcessTrigs: [%s]", request.c_str());
    return false;
}

int standin_message_processor(const std::string& input, int origin)
{
    // A 400-byte input is read as an action buffer, whose NULs end the sender and the text; a
    // digit left at zero prints as '-'.
    if (input.size() == 400)
        DLOG(5, "stand-in: message_processor: origin %d, modem [%c], encoding [%c], sender [%s], text [%s]", origin,
             input[0] ? input[0] : '-', input[1] ? input[1] : '-', input.c_str() + 2, input.c_str() + 52);
    else
        DLOG(5, "stand-in: message_processor: origin %d, [%s]", origin, input.c_str());
    return -1;
}

void standin_write_job_stats(int jobs_sent_to_mlink)
{
    DLOG(5, "stand-in: write_job_stats: %d jobs sent to mlink", jobs_sent_to_mlink);
}
