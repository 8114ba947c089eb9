// Owns the hand-off to the message processor (see message_hand_off.h).
#include "msghub/server/message_hand_off.h"

#include "common/log.h"
#include "msghub/jobs/job_status.h"
#include "msghub/jobs/send_intake.h"
#include "msghub/logic/message_processor.h"
#include "msghub/logic/trigger_match.h"
#include "msghub/server/job_dispatch.h"
#include "msghub/server/peers.h"
#include "msghub/server/server_state.h"

#include <string_view>

namespace {

// Runs input through the message processor with the server's book, jobs, peers and clock fields,
// and copies a broadcast's outcome into the server state. Modem reports enter with message id 0,
// while API trigger requests bring their own id and get a status from the action that ran. The API
// broadcast step reads the outcome from the server state, so it must follow the run that set it.
int run_with(std::string_view input, int origin, uint32_t api_msg_id)
{
    server_state& s = server();
    processor_env env{s.book,      s.jobs,         server_job_peers(), s.mlink_job_active != 0,
                      s.clock_set, s.network_date, s.network_time,     api_msg_id};
    int action = message_processor(input, origin, env);
    if (action == action_broadcast) {
        const broadcast_result& r = processing().broadcast;
        s.job_deferred = r.deferred ? 1 : 0;
        s.no_recipients = r.no_recipients ? 1 : 0;
        s.job_file_name = r.job_file_name;
        // The flag is only raised here; a broadcast that leaves it unset must not clear the mark
        // of a job already out.
        if (r.mlink_job_active) s.mlink_job_active = 1;
    }
    return action;
}

// An API broadcast that was built: status 2 and its name to the modem daemon, or 611 without anyone
// to send to.
void hand_over_api_broadcast(uint32_t msg_id)
{
    server_state& s = server();
    if (s.no_recipients) {
        api_change_status(msg_id, api_status_no_broadcast_trigger, s.jobs.lb);
        // Cleared once answered, so the result does not linger in the server state.
        s.no_recipients = 0;
        return;
    }
    // A deferred broadcast has nothing to send yet, so its status is left alone and no job is
    // counted.
    if (s.job_deferred) return;
    api_change_status(msg_id, api_status_accepted, s.jobs.lb);
    std::string datagram = "api " + s.job_file_name;
    // The datagram carries its own terminating NUL, which the string's size would otherwise leave
    // out.
    datagram.push_back('\0');
    if (send_datagram_to_mlink(datagram) < 0) return;
    count_job_sent_to_mlink(s.jobs);
}

} // namespace

int run_message_processor(const std::string& input, int origin)
{
    return run_with(input, origin, 0);
}

bool api_trigger_hand_off(const std::string& request_line)
{
    server_state& s = server();
    api_trigger_request r = api_ProcessTrigs(request_line, s.jobs);
    // False tells the caller that the request is not an API trigger and still needs handling.
    if (r.handled != 1) return false;
    // Category 0 was handled but has nothing to run, so the request ends here.
    if (r.category == 0) return true;
    // The view spans the whole buffer, including bytes after a NUL, whereas the log lines stop at
    // the first one.
    std::string_view buffer(r.action.data(), r.action.size());
    if (r.category == 2) {
        // Set before the run, because the processor is not passed the modem index as an argument.
        processing().modem_index = r.modem_index;
        DLOG(5, "(API_CAT_BCAST) Send message to message processor. buffer: [%s], TRIGGER_FROM_GUI\n", r.action.data());
        int action = run_with(buffer, origin_api, r.msg_id);
        if (action == action_none) api_change_status(r.msg_id, api_status_no_broadcast_trigger, s.jobs.lb);
        if (action == action_broadcast) hand_over_api_broadcast(r.msg_id);
        return true;
    }
    DLOG(5, "(API_CAT_ACTION) Send message to message processor. buffer: [%s], TRIGGER_FROM_GUI\n", r.action.data());
    int action = run_with(buffer, origin_api, r.msg_id);
    api_change_status(r.msg_id, action == action_none ? api_status_no_action_trigger : api_status_done, s.jobs.lb);
    return true;
}
