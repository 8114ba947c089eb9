// Owns running a program under test (see child_process.h).
#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Forks a program and follows it until it has been reaped. Only running() calls waitpid;
// wait_exit() polls it and stop() builds on wait_exit(), so they share status_, which stays empty
// until the exit has been collected. Once it is set, no more signals go to pid_, a number the
// system may by then have given to another process.
child_process::~child_process()
{
    if (pid_ > 0 && !status_) stop();
}

bool child_process::start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& output_file)
{
    std::vector<std::string> argv_store;
    argv_store.push_back(program);
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    // execv wants a null-terminated array of pointers to writable text. These point into
    // argv_store, which must not change once they are taken.
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    status_.reset();
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. The parent's start() returns true all the same, so a
        // program that cannot be run shows up as exit code 127.
        _exit(127);
    }
    return true;
}

namespace {
int decode(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}
} // namespace

bool child_process::running()
{
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = decode(status);
        return false;
    }
    return true;
}

std::optional<int> child_process::wait_exit(double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void child_process::signal(int signal_number)
{
    if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

std::optional<int> child_process::stop(int signal_number)
{
    if (pid_ <= 0) return std::nullopt;
    if (status_) return status_;
    kill(pid_, signal_number);
    if (auto s = wait_exit(5.0)) return s;
    kill(pid_, SIGKILL);
    return wait_exit(5.0);
}

std::string built_program(const std::string& name)
{
    return std::string(SMSGW_BIN_DIR) + "/" + name;
}
