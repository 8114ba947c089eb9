// Owns message_processor (see message_processor.h).
#include "msghub/logic/message_processor.h"

#include "common/log.h"
#include "msghub/jobs/job_status.h"
#include "msghub/jobs/recipient_expansion.h"
#include "msghub/logic/actions.h"
#include "msghub/logic/trigger_match.h"

#include <cstdlib>

namespace {

// The broadcast trigger's job: built for the modem daemon, or stored while a job is out.
void run_broadcast(processor_env& env)
{
    message_processing& p = processing();
    p.broadcast = broadcast_result{};
    broadcast_job* job = std::get_if<broadcast_job>(&p.object);
    if (!job) return;
    broadcast_job taken = std::move(*job);
    p.object = std::monostate{};
    p.broadcast = build_broadcast_job(env.jobs, taken, for_mlink, env.mlink_job_active,
                                      expand_group_list(env.book, taken.groups), env.peers);
}

void run_api_outcome(processor_env& env)
{
    message_processing& p = processing();
    auto* o = std::get_if<outcome_object>(&p.object);
    uint32_t msg_id = o ? static_cast<uint32_t>(std::strtoul(o->msg_id.c_str(), nullptr, 10)) : 0;
    p.object = std::monostate{};
    api_job_outcome(msg_id, p.api_outcome_status, env.jobs.lb);
}

void run_handler(int action, processor_env& env)
{
    switch (action) {
    case action_broadcast:
        run_broadcast(env);
        break;
    case action_del_entry:
        del_entry(env);
        break;
    case action_del_group:
        del_grp(env);
        break;
    case action_add_entry:
        add_entry(env);
        break;
    case action_add_group:
        add_grp(env);
        break;
    case action_add_preconf:
        add_preconf_sms(env);
        break;
    case action_set_clock:
        set_clock_from_network(env);
        break;
    case action_api_outcome:
        run_api_outcome(env);
        break;
    case action_del_number:
        del_number(env);
        break;
    case action_del_name:
        del_name(env);
        break;
    default:
        do_nothing(env);
        break;
    }
}

} // namespace

int message_processor(std::string_view buffer, int origin, processor_env& env)
{
    DLOG(5, "Send message to get action object. sms_text: [%.*s], address: %p", static_cast<int>(buffer.size()),
         buffer.data(), static_cast<const void*>(buffer.data()));
    int action = action_none;
    getactionobject(buffer, action, origin, env);
    DLOG(5, "action: %d", action);
    if (action != action_set_clock && action != action_none && action != action_api_outcome) {
        DLOG(5, "Call update_trig_file(%d)", action);
        update_trig_file(action);
    }
    run_handler(action, env);
    return action;
}
