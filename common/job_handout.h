// Owns the records of the job commands msghub handed to mlink and mlink has not taken yet: a datagram
// waiting in mlink's socket dies with the daemon, so each command is recorded before it goes out
// (/var/run/mlink_handout/<job file name>, holding the command) and cleared once mlink has taken it.
// May call: common/instance, common/fd_io, the C library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// mlink's list of the jobs it holds, one job file name a line, re-queued by each new mlink at its start.
constexpr const char* unfinished_jobs_path = "/var/run/unfinished_jobs";

// The job file a command names ("/tmp/..." behind "api ", the broadcast prefix or nothing), up to its
// end, a NUL or a blank; "" when it names none or the name is not a plain file name under /tmp.
std::string handout_job_path(std::string_view command);
// Before the command goes out. False when the record cannot be written (the command goes anyway).
bool record_handout(std::string_view command);
// Once mlink has taken the command: queued and listed it, or refused it.
void clear_handout(std::string_view command);
// The job files of the commands recorded and not cleared.
std::vector<std::string> unread_handouts();
