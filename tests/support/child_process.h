// Owns running one program of the system under test: started with the instance's environment, its
// output captured in files, always stopped (SIGTERM, then SIGKILL) when the test ends.
// May call: POSIX fork/exec/wait.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class child_process {
public:
    child_process() = default;
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // Starts `program` (a path) with the arguments; standard output and error go to `output_file`
    // (appended). Returns false when the fork failed.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& output_file);
    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `seconds` for the exit; the wait status's exit code, or 128 + signal.
    std::optional<int> wait_exit(double seconds);
    // SIGTERM, up to 5 seconds, then SIGKILL. Returns the exit code as wait_exit does.
    std::optional<int> stop(int signal_number = 15);
    void signal(int signal_number);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Path of a program built by this project ("mlink" -> <build>/bin/mlink).
std::string built_program(const std::string& name);
