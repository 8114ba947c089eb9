// Owns starting and watching the modem daemon and the HTTP push agent, lending the modem out for a
// dial-out, and signalling only the programs this instance started or recorded.
// May call: msghub/server/server_state, msghub/server/handed_jobs, common/process, common/instance, common/clock,
// common/log, common/conf, common/job_handout, common/wire, POSIX fork/exec/wait/kill and /proc.
#pragma once

#include <string>
#include <sys/types.h>

#include "common/wire/pid_record.h"

// Forks and executes /bin/mlink (inside the instance root when one is set) with the device path;
// the child's pid (kept in server().mlink_pid), or -1 when the fork failed.
// Before a modem daemon starts: the jobs handed to the previous one that it never read (their
// datagrams died with it) go to the unfinished-jobs file, which the new daemon re-queues at its start.
void relist_unread_handouts();
pid_t spawn_mlink_for_modem(const std::string& device);
void mlink_monitor();
void httpclient_monitor();
// Flags only: the loop runs the monitors and reaps.
void sigchld_handler(int signal_number);
// Reaps every ended child without blocking (after the monitors have seen their states).
void reap_children();

// Start-up: stop a push agent left from before, mark its pid file, start it when enabled.
void restart_httpclient();
// Start-up: SIGKILL to the modem daemon the record names when it is still that program.
void kill_recorded_mlink();

// "DialoutRequest <device>" and "DialoutRelease <device>"; false when the record file cannot be
// opened (the server then shuts down).
bool dialout_request(const std::string& device);
bool dialout_release(const std::string& device);

// True when pid is a live process of the program (its name as started, "mlink") that belongs to
// this instance: with SMSGW_ROOT set it must carry the same root in its environment.
bool is_instance_program(pid_t pid, const std::string& name);
