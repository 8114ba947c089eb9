// Owns the job-cancel command (see frontend_jobs.h).
#include "msghub/face/frontend_jobs.h"

#include "common/log.h"
#include "common/process.h"
#include "msghub/jobs/job_store.h"

#include <string>

namespace {

// Runs in the background, as the device always started it; the server's child handling reaps it.
void start_stats_cleanup(int priority)
{
    pid_t pid = start_process_args("api_stats_cleanup", {std::to_string(priority)});
    if (pid < 0) DLOG(3, "api_stats_cleanup %d could not be started", priority);
}

void reset_counters(jobs_state& jobs, int priority)
{
    if (priority == 0) {
        jobs.pending_total = 0;
        for (int p = 1; p <= 3; ++p)
            jobs.pending_p[p] = 0;
    } else if (priority <= 3) {
        jobs.pending_p[priority] = 0;
    }
    // With its priority-3 jobs gone, modem 0 has no urgent job waiting any more.
    if (priority == 0 || priority == 3) {
        jobs.p3_waiting = 0;
        if (jobs.hp_jobexist) jobs.hp_jobexist[0] = 0;
    }
}

} // namespace

std::string jobs_cancel_command(frontend_state& state, std::string_view rest)
{
    std::optional<int> priority = frontend_number(rest);
    if (!priority) return reply_error;
    start_stats_cleanup(*priority);
    if (*priority < 0 || !state.links.jobs) return reply_error;
    jobs_state& jobs = *state.links.jobs;
    int deleted = *priority > 0 ? exec_job_sql(jobs, "delete from job_table where (priority = ?)", {int64_t{*priority}})
                                : exec_job_sql(jobs, "delete from job_table", {});
    if (deleted != 1) return reply_error;
    long long count = -1;
    int counted = exec_job_sql(jobs, "select count(*) from job_table", {}, [&](const sql_row& row) {
        if (!row.empty()) count = std::atoll(row[0].c_str());
    });
    if (counted != 1 || count < 0) return reply_error;
    jobs.pending_total = static_cast<int32_t>(count);
    reset_counters(jobs, *priority);
    write_job_stats(jobs);
    return reply_success;
}
