// Owns the unfinished-jobs file of mlink (/var/run/unfinished_jobs): one job-file name a line, each
// ended by "\n"; mlink adds a line when it queues a job and drops it when the job ends, msghub adds
// the jobs a dead mlink never read, and each new mlink queues them again at its start.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line of a job file's name.
std::string unfinished_jobs_line(std::string_view job_name);
// The names in the file's lines, in order; empty lines are skipped and a last line without its
// newline counts too.
std::vector<std::string> unfinished_jobs_names(std::string_view bytes);
// The file without every line that holds the name (as a part of the line, as mlink removes them).
std::string unfinished_jobs_without(std::string_view bytes, std::string_view job_name);
