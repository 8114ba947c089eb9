// Owns starting helper programs, the kernel's view of a process (running, zombie, gone) and pid files.
// May call: common/log, common/instance and the C library (fork/exec, /proc).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Starts the program (searched along PATH; inside the instance root when one is set) with its path as
// the only argument. 0 after the fork, -1 for an empty path; the caller learns of failures through the
// state queries.
int start_process(const std::string& path);

// The same, giving the child's pid (or -1) to callers that must signal exactly what they started.
pid_t start_process_pid(const std::string& path);
// The same with further arguments after the path; no shell is involved.
pid_t start_process_args(const std::string& path, const std::vector<std::string>& args);

// -1 invalid pid, 0 no such process, 1 zombie, 2 running.
int get_process_state_bypid(int pid);
int get_process_state_bypidfile(const std::string& path);

// Pid files hold the pid as 4 bytes in host byte order.
int pidfile_get_pid(const std::string& path);
int pidfile_set_pid(const std::string& path, int pid);
