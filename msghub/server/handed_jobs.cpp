// Owns the job files handed to the modem daemon (see handed_jobs.h).
#include "msghub/server/handed_jobs.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/job_handout.h"
#include "common/log.h"
#include "common/wire/job_lists.h"
#include "msghub/server/server_state.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace {

// The jobs mlink holds: listed among its unfinished jobs, or handed over and not read yet.
std::set<std::string> jobs_with_mlink()
{
    std::vector<std::string> listed = listed_unfinished_jobs();
    std::set<std::string> held(listed.begin(), listed.end());
    // A job found in both places is held once, as the set drops duplicates.
    for (const std::string& job : unread_handouts())
        held.insert(job);
    return held;
}

} // namespace

std::vector<std::string> listed_unfinished_jobs()
{
    // A file that cannot be opened yields empty bytes, not an error.
    std::ifstream in(instance_path(unfinished_jobs_path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return unfinished_jobs_names(bytes);
}

void note_handed_job(const std::string& job_file)
{
    std::vector<std::string>& jobs = server().handed_jobs;
    // A job sent again keeps its single note, so its file is removed once.
    if (std::find(jobs.begin(), jobs.end(), job_file) == jobs.end()) jobs.push_back(job_file);
}

void remove_ended_jobs()
{
    server_state& s = server();
    // Set even when nothing is noted, as the once-a-second limit counts from the last pass.
    s.handed_jobs_checked = clock_now();
    if (s.handed_jobs.empty()) return;
    // Read once for the whole pass, so all noted jobs are judged against the same picture of what
    // mlink holds.
    std::set<std::string> held = jobs_with_mlink();
    std::erase_if(s.handed_jobs, [&](const std::string& job) {
        if (held.count(job)) return false;
        if (unlink(instance_path(job).c_str()) == 0) DLOG(4, "Job over, its file removed: [%s]", job.c_str());
        // The note goes even when unlink fails, for instance because the file is already gone;
        // otherwise it would be tried again on each pass.
        return true;
    });
}

void remove_ended_jobs_now_and_then()
{
    server_state& s = server();
    if (!s.handed_jobs.empty() && clock_now() - s.handed_jobs_checked >= 1) remove_ended_jobs();
}

void adopt_jobs_left_with_mlink()
{
    // Only names that handout_job_path accepts are noted, since a noted file is later unlinked.
    for (const std::string& job : jobs_with_mlink())
        if (!handout_job_path(job).empty()) note_handed_job(job);
}
