// Owns process starting, process-state queries and pid files (see process.h).
#include "common/process.h"

#include "common/instance.h"
#include "common/log.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Starts programs by fork and exec, asks /proc what became of a pid, and reads and writes pid
// files. The start functions all end in start_process_args, which reports a failed exec only
// through the child's exit. The pid file functions go through instance_path, while the /proc path
// is used as it is. get_process_state_bypidfile joins the two halves: it reads the pid, then
// queries its state.
pid_t start_process_pid(const std::string& path)
{
    return start_process_args(path, {});
}

pid_t start_process_args(const std::string& path, const std::vector<std::string>& args)
{
    if (path.empty()) {
        DLOG(5, "Invalid bin filename.");
        return -1;
    }
    DLOG(5, "Starting Process: [%s]", path.c_str());
    // Resolved before the fork: the child only calls async-signal-safe functions.
    std::string program = instance_program(path);
    // The child sees the path as the caller gave it in argv[0], while execv gets the resolved
    // program. The pointers borrow from path and args, which outlive the exec.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    // The parent leaves here with the child's pid, or with -1 when fork failed; only the child
    // goes on.
    if (pid != 0) return pid;
    if (!program.empty()) execv(program.c_str(), argv.data());
    // Reached when nothing was found or execv failed. _exit skips the exit handlers and the
    // flushing of stdio buffers copied from the parent, which would write their text twice.
    _exit(127);
}

int start_process(const std::string& path)
{
    // A failed fork also gives 0; only the empty path gives -1.
    return start_process_pid(path) == -1 && path.empty() ? -1 : 0;
}

int get_process_state_bypid(int pid)
{
    DLOG(5, "get process state by pid. pid: %d", pid);
    if (pid <= 0) {
        DLOG(4, "Invalid pid.");
        return -1;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/status", pid);
    FILE* f = std::fopen(name, "r");
    if (!f) {
        DLOG(3, "Process status file not found: [%s]", name);
        return 0;
    }
    DLOG(5, "Read pid's status file.");
    char block[256] = {};
    // Asks for one item of 255 bytes, so a shorter file counts as a failed read and is reported as
    // 2. The zeroed last byte ends the text for strstr.
    size_t got = std::fread(block, 255, 1, f);
    std::fclose(f);
    if (got != 1) {
        DLOG(3, "Error reading pid's status file!");
        return 2;
    }
    if (std::strstr(block, "(zombie)")) {
        DLOG(4, "Found zombie in pid status file!");
        return 1;
    }
    return 2;
}

int get_process_state_bypidfile(const std::string& path)
{
    // A stored pid of 0 or below ends in -1, like an unreadable file.
    int pid = pidfile_get_pid(path);
    if (pid > 0) return get_process_state_bypid(pid);
    DLOG(3, "Error! Read pid not valid. pid filename: [%s], pid: %d", path.c_str(), pid);
    return -1;
}

int pidfile_get_pid(const std::string& path)
{
    if (path.empty()) {
        DLOG(3, "Invalid pid filename.");
        return -1;
    }
    FILE* f = std::fopen(instance_path(path).c_str(), "rb");
    if (!f) {
        DLOG(3, "Error opening pid file. pid filename: [%s]", path.c_str());
        return -1;
    }
    int32_t pid = 0;
    size_t got = std::fread(&pid, sizeof pid, 1, f);
    // Reading exactly 4 bytes does not set the end-of-file mark; a shorter file sets it and leaves
    // got at 0.
    bool eof = std::feof(f);
    std::fclose(f);
    if (got == 1 && !eof) return pid;
    DLOG(3, "Error! No pid number found in pid file! pid filename: [%s]", path.c_str());
    return -1;
}

int pidfile_set_pid(const std::string& path, int pid)
{
    if (path.empty()) {
        DLOG(3, "Invalid pid filename.");
        return -1;
    }
    DLOG(5, "Save pid to pidfile. pid: %d, pidfile: [%s]", pid, path.c_str());
    // Mode "wb" empties an existing file first, so the new pid replaces the old one.
    FILE* f = std::fopen(instance_path(path).c_str(), "wb");
    if (!f) {
        DLOG(3, "Error opening pidfile. pidfile: [%s]", path.c_str());
        return -1;
    }
    int32_t value = pid;
    std::fwrite(&value, sizeof value, 1, f);
    std::fclose(f);
    return 1;
}
