// Owns the server's side of the jobs floor (see job_dispatch.h).
#include "msghub/server/job_dispatch.h"

#include "common/instance.h"
#include "common/log.h"
#include "msghub/jobs/job_status.h"
#include "msghub/jobs/recipient_expansion.h"
#include "msghub/jobs/send_intake.h"
#include "msghub/server/handed_jobs.h"
#include "msghub/server/peers.h"
#include "msghub/server/server_state.h"

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// True when a job went to the modem daemon.
bool send_request_to_mlink(const std::string& line, const job_peers& peers)
{
    server_state& s = server();
    expanded_request e = expand_send_request(s.book, line, for_mlink, s.jobs, peers);
    if (!dispatch_send_request(s.jobs, e, peers)) return false;
    s.mlink_job_active = 1;
    return true;
}

// The broadcast's job file built from its groups for the receiver; none when the groups hold nobody.
std::optional<broadcast_result> build_broadcast(const taken_job& job, int receiver, const job_peers& peers)
{
    server_state& s = server();
    broadcast_result r = build_broadcast_job(s.jobs, job.broadcast, receiver, s.mlink_job_active != 0,
                                             expand_group_list(s.book, job.broadcast.groups), peers);
    if (!r.no_recipients) return r;
    DLOG(3, "Broadcast to [%s] has no recipient", job.broadcast.groups.c_str());
    // An API broadcast fails with 611; a trigger's is dropped.
    if (job.broadcast.msg_id > 0) api_change_status(job.broadcast.msg_id, api_status_no_broadcast_trigger, s.jobs.lb);
    return std::nullopt;
}

bool broadcast_to_mlink(const taken_job& job, const job_peers& peers)
{
    server_state& s = server();
    std::optional<broadcast_result> r = build_broadcast(job, for_mlink, peers);
    if (!r) return false;
    if (r->deferred) return true;
    s.mlink_job_active = 1;
    if (!peers.to_mlink(broadcast_command(job.trigger, job.broadcast.modem_index, r->job_file_name))) return true;
    count_job_sent_to_mlink(s.jobs);
    std::fprintf(stderr, "debug: %s: %d: %s: Job sent to mlink\n", source_basename(__FILE__), __LINE__,
                 "create_job_from_pending_jobs");
    return true;
}

// True when a job went to the LB agent.
bool send_request_to_lb(const std::string& line, const job_peers& peers)
{
    server_state& s = server();
    std::string record_path;
    expanded_request e = expand_send_request(s.book, line, for_lb, s.jobs, peers, &record_path);
    // The agent is held to the same rule as the modem daemon: an API job naming someone the book does
    // not hold fails as a whole.
    if (e.unknown_recipient) {
        api_change_status(e.api_msg_id, api_status_unknown_recipient, s.jobs.lb);
        if (!e.job_file_name.empty()) unlink(instance_path(e.job_file_name).c_str());
        if (!record_path.empty()) unlink(instance_path(record_path).c_str());
        return false;
    }
    if (!e.built) return false;
    s.lb_record_path = record_path;
    notify_lb(s.jobs, 1, e.api_job, e.job_file_name, peers);
    return true;
}

bool broadcast_to_lb(const taken_job& job, const job_peers& peers)
{
    server_state& s = server();
    std::optional<broadcast_result> r = build_broadcast(job, for_lb, peers);
    if (!r) return false;
    s.lb_record_path = r->lb_record_path;
    notify_lb(s.jobs, 1, job.api_job, r->job_file_name, peers);
    return true;
}

// One stored job to the receiver; false when the store gave nothing that could be handed over.
bool hand_over(const taken_job& job, int receiver, const job_peers& peers)
{
    switch (job.what) {
    case taken_job::kind::send_request:
        return receiver == for_lb ? send_request_to_lb(job.request_line, peers)
                                  : send_request_to_mlink(job.request_line, peers);
    case taken_job::kind::broadcast:
        return receiver == for_lb ? broadcast_to_lb(job, peers) : broadcast_to_mlink(job, peers);
    case taken_job::kind::none:
        break;
    }
    return false;
}

// Takes stored jobs until one is handed over or none is left (for the LB agent: "NOJOBS" was sent).
void take_job_for(int receiver)
{
    server_state& s = server();
    job_peers peers = server_job_peers();
    for (;;) {
        int32_t waiting = s.jobs.pending_total;
        // Only a job handed to the modem daemon marks it busy: the LB agent's jobs and its "NOJOBS"
        // leave the daemon free to take the next send request at once.
        taken_job job = create_job_from_pending_jobs(s.jobs, receiver, s.mlink_job_active != 0, peers);
        if (job.what == taken_job::kind::none || hand_over(job, receiver, peers)) return;
        // A row that stayed (its delete failed) would be taken again and again.
        if (s.jobs.pending_total >= waiting) return;
    }
}

} // namespace

job_peers server_job_peers()
{
    job_peers peers;
    peers.to_mlink = [](std::string_view bytes) { return send_datagram_to_mlink(bytes) >= 0; };
    peers.to_lb = [](std::string_view bytes) { return send_to_lb(bytes) >= 0; };
    peers.to_sql_logger = [](const std::string& path) { return static_cast<int>(send_to_sql_logger(path)); };
    return peers;
}

std::string route_send_request(const std::string& request_line)
{
    server_state& s = server();
    if (s.mlink_job_active == 1) return store_send_request(s.jobs, request_line) == 1 ? "OK" : "";
    if (prepare_direct_send(request_line).ok == 1) send_request_to_mlink(request_line, server_job_peers());
    return "";
}

void take_job_for_mlink()
{
    DLOG(4, "Modem daemon asks for a job");
    server().mlink_job_active = 0;
    remove_ended_jobs();
    take_job_for(for_mlink);
}

void retry_job_for_mlink()
{
    server_state& s = server();
    retry_unstored_broadcasts(s.jobs);
    if (!s.jobs.take_pending || s.mlink_job_active != 0) return;
    DLOG(4, "Taking a stored job again after a busy store");
    take_job_for(for_mlink);
}

void hand_out_job_to_lb()
{
    take_job_for(for_lb);
}

void record_lb_status(long msg_id, int status)
{
    server_state& s = server();
    s.jobs.lb = {s.lb_status, s.lb_remote_id, s.lb_remote_addr.s_addr, s.lb_remote_value};
    api_change_status(static_cast<uint32_t>(msg_id), status, s.jobs.lb);
    s.lb_status = s.jobs.lb.status;
}

void run_time_sync()
{
    server().time_sync_due = 0;
    pid_t pid = time_sync_timer_fired();
    DLOG(3, "Time client started: pid %d", static_cast<int>(pid));
}
