// Owns the stand-ins for the calls the server makes into the floors below it (pending
// jobs, message processor, status records, time client), each
// answering as for an empty system; each is replaced by the real function of its name.
// May call: msghub/server/peers (byte forms), common/instance, common/clock, common/log, SQLite,
// System V shared memory, fork/exec.
#pragma once

#include <string>
#include <string_view>

// Creates /var/Jobs/PendingJobs.db with its table when it is missing, opens it; exits with 1 on failure.
void standin_init_sqlite();
void standin_close_sqlite();
// Creates the high-priority job flags segment (key 12) and zeroes its first flags; false on failure.
bool standin_count_waiting_p3_jobs();
void standin_detach_job_flags();

// A send request of the API category; true when it took the request (never, in an empty system).
bool standin_api_ProcessTrigs(const std::string& request);
// Stores a send request while a job is out; true when stored.
bool standin_store_send_request(const std::string& request);
// Expands and dispatches a send request; nothing to dispatch in an empty system.
void standin_dispatch_send_request(const std::string& request);
// The next stored job for the modem daemon (caller 0) or the LB agent (caller 1). Returns the
// datagram for the LB agent ("" for none); an empty store answers the LB agent "NOJOBS" and marks
// a job as out.
std::string standin_create_job_from_pending_jobs(int caller, int& mlink_job_active);
// The message processor with the action buffer or the report text; the action it ran (-1 none).
int standin_message_processor(const std::string& input, int origin);
// Rewrites the job statistics file after a job went to the modem daemon.
void standin_write_job_stats(int jobs_sent_to_mlink);
// Status record of an API job.
void standin_api_change_status(long msg_id, int status);
// One second after start-up, the time client /bin/msntp is started once.
void standin_start_time_sync_timer();
