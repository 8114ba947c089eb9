// Owns the server's side of the jobs floor: the peers it hands jobs to, the "send-sms" routing after the
// API category hand-off (store while a job is out, else dispatch at once), the hand-out of stored jobs
// on "P_JB" and on the LB agent's requests, the LB agent's reports in the status records, the time sync.
// May call: msghub/jobs (job_store, send_intake, recipient_expansion, job_status), msghub/server
// (server_state, peers, handed_jobs), common/log, common/instance.
#pragma once

#include "msghub/jobs/job_store.h"

#include <string>

// The jobs floor's senders, on the server's sockets.
job_peers server_job_peers();

// A "send-sms" request that is not of an API category: stored while a job is out ("OK" when stored),
// else converted, expanded and handed to the modem daemon (empty reply).
std::string route_send_request(const std::string& request_line);

// The modem daemon is idle ("P_JB", or an empty receive): the job is no longer out and the most urgent
// stored job goes to it. A stored job that yields nothing to send does not hold up the ones behind it.
void take_job_for_mlink();
// From the loop: deferred broadcasts the busy store did not take are stored again, and a take that met
// a busy store is tried again while the modem daemon is idle.
void retry_job_for_mlink();
// The LB agent asks for a job: the most urgent stored one, or "NOJOBS". Neither marks the modem daemon
// busy.
void hand_out_job_to_lb();

// The status record of an API job that the LB agent reported on, with the report's values.
void record_lb_status(long msg_id, int status);

// SIGALRM of the one-shot time-sync timer: the time client is started.
void run_time_sync();
