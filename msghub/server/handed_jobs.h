// Owns the job files handed to the modem daemon until their jobs are over: each is noted when it goes,
// and removed once mlink holds it no more (neither listed among its unfinished jobs nor waiting unread
// in a hand-out record), so that no file holding numbers and a text stays behind a job that ended
// or that mlink refused.
// May call: msghub/server/server_state, common/wire, common/job_handout, common/instance, common/clock, common/log.
#pragma once

#include <string>
#include <vector>

// The job files mlink lists in its unfinished-jobs file, in order.
std::vector<std::string> listed_unfinished_jobs();

// A job file whose command went to mlink with its hand-out recorded.
void note_handed_job(const std::string& job_file);
// The noted files whose jobs are over are removed (a file mlink refused is gone already).
void remove_ended_jobs();
// From the loop: the same at most once a second, for the ends that mlink reported before it had
// struck the job off its list.
void remove_ended_jobs_now_and_then();
// At start-up: the jobs an earlier server handed to mlink and mlink still holds are noted too.
void adopt_jobs_left_with_mlink();
