// Owns the supervision of the modem daemon and the push agent, and dial-out (see supervision.h).
#include "msghub/server/supervision.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"
#include "common/job_handout.h"
#include "common/log.h"
#include "common/process.h"
#include "msghub/server/server_state.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Keeps the modem daemon and the push agent running and lends the modem line out for a dial-out.
// The daemon is tracked twice: by server().mlink_pid, set when it is forked here and zeroed once
// it is reaped, and by a fixed-size record file with its device, pid and dial-out flag. The
// monitors look up process states and respawn what is gone. dialout_request stops the daemon and
// raises the flag that holds mlink_monitor back; dialout_release overwrites that record and starts
// a daemon again. Before a signal goes to a pid taken from a file, /proc is asked whether it still
// runs the expected program.
constexpr const char* record_file = "/var/run/mlink_pid_file";
constexpr const char* httpclient_pid_file = "/var/run/httpclient_pid";
constexpr const char* httpclient_program = "/bin/http-client";
constexpr const char* mlink_program = "/bin/mlink";

// Reads in chunks until fread gives nothing, because /proc files do not report a usable size. A
// file that cannot be opened gives an empty string, which is_instance_program takes for "comm" as
// no such process.
std::string read_proc_file(pid_t pid, const char* what)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/%s", static_cast<int>(pid), what);
    std::string content;
    if (FILE* f = std::fopen(name, "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            content.append(buf, n);
        std::fclose(f);
    }
    return content;
}

// The SMSGW_ROOT of the process's environment, normalised as the instance settings are.
std::string root_of(pid_t pid)
{
    std::string env = read_proc_file(pid, "environ");
    // The environment is a run of NUL-ended entries. A last entry without its NUL ends at the end
    // of the data.
    for (size_t at = 0; at < env.size();) {
        size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        std::string_view entry(env.data() + at, end - at);
        if (entry.starts_with("SMSGW_ROOT=")) {
            // 11 is the length of "SMSGW_ROOT=". "/srv/a//" becomes "/srv/a", and a lone "/"
            // becomes "", the same as a variable that is not set.
            std::string root(entry.substr(11));
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            return root == "/" ? "" : root;
        }
        at = end + 1;
    }
    return "";
}

// A signal goes only to a process of this instance that still runs the program.
void signal_instance_program(pid_t pid, const std::string& name, int signal_number)
{
    // Checked right before the kill, since a pid read from a file may by now belong to some other
    // process.
    if (!is_instance_program(pid, name)) return;
    DLOG(4, "Signal %d to %s, pid %d", signal_number, name.c_str(), static_cast<int>(pid));
    kill(pid, signal_number);
}

// A short record is filled up with zero bytes and still parsed. Only an empty file or a failed
// read returns false, and then the caller's record stays as it was.
bool read_record(int fd, mlink_record& record)
{
    char bytes[mlink_record_size] = {};
    ssize_t n = pread(fd, bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    record = parse_mlink_record(std::string(bytes, sizeof bytes));
    return true;
}

// Overwrites from offset 0 whatever was read before, because pread and pwrite do not move the file
// position. A partial write counts as failure.
bool write_record(int fd, const mlink_record& record)
{
    std::string bytes = mlink_record_bytes(record);
    return pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// Our own child when we have one, else the record's pid (which may be cut to 16 bits).
pid_t watched_mlink_pid(const mlink_record& record)
{
    return server().mlink_pid > 0 ? server().mlink_pid : static_cast<pid_t>(record.pid);
}

// Both callers answer true for an unknown device, because false would make the server shut down.
bool known_device(const std::string& device)
{
    if (device == modem_device) return true;
    DLOG(3, "Dial-out for an unknown device ignored: [%s]", device.c_str());
    return false;
}

} // namespace

// The device takes bytes 0 to 15, cut to 15 characters so that a NUL always ends it; the pid
// stands at 16 and the flag at 18, both 16 bits in host byte order. A pid of 70000 is stored as
// 4464 (70000 - 65536), so server().mlink_pid is preferred for our own child.
std::string mlink_record_bytes(const mlink_record& record)
{
    std::string bytes(mlink_record_size, '\0');
    record.device.substr(0, 15).copy(bytes.data(), 15);
    uint16_t pid = static_cast<uint16_t>(record.pid);
    uint16_t dialout = static_cast<uint16_t>(record.dialout);
    std::memcpy(bytes.data() + 16, &pid, 2);
    std::memcpy(bytes.data() + 18, &dialout, 2);
    return bytes;
}

mlink_record parse_mlink_record(const std::string& bytes)
{
    mlink_record r;
    if (bytes.size() < mlink_record_size) return r;
    // strnlen stops at 16, so a name without its NUL cannot run on into the pid bytes.
    r.device = std::string(bytes.data(), strnlen(bytes.data(), 16));
    uint16_t pid, dialout;
    std::memcpy(&pid, bytes.data() + 16, 2);
    std::memcpy(&dialout, bytes.data() + 18, 2);
    r.pid = pid;
    r.dialout = dialout;
    return r;
}

bool is_instance_program(pid_t pid, const std::string& name)
{
    // Zero and negative numbers must not pass, because kill would take them as process groups or
    // as every process.
    if (pid <= 0 || pid == getpid()) return false;
    std::string comm = read_proc_file(pid, "comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    // The kernel keeps at most 15 characters of a program's name in comm, so the expected name is
    // cut to the same length before comparing.
    if (comm.empty() || comm != name.substr(0, 15)) return false;
    return root_of(pid) == instance().root;
}

namespace {

bool listed_unfinished(const std::string& job)
{
    std::ifstream in(instance_path(unfinished_jobs_path));
    std::string line;
    while (std::getline(in, line))
        if (line == job) return true;
    return false;
}

} // namespace

void relist_unread_handouts()
{
    for (const std::string& job : unread_handouts()) {
        // A job mlink listed is re-queued by it anyway; a job file that is gone was refused by it.
        struct stat st {};
        bool exists = stat(instance_path(job).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (exists && !listed_unfinished(job)) {
            std::ofstream out(instance_path(unfinished_jobs_path), std::ios::app);
            out << job << '\n';
            // Closed before the test, so that an error in flushing the buffered line shows in the
            // stream's state and the hand-out record is not cleared for a job that was never
            // listed.
            out.close();
            if (out) {
                DLOG(2, "Job handed to the previous mlink and never read by it: listed for the next. [%s]", job.c_str());
            } else {
                DLOG(1, "Cannot list the job the previous mlink never read: [%s]", job.c_str());
                continue; // the record stays for the next start
            }
        }
        // Also reached for jobs already listed and for those whose file is gone, so they are not
        // looked at again at the next start.
        clear_handout(job);
    }
}

pid_t spawn_mlink_for_modem(const std::string& device)
{
    DLOG(3, "Spawn MLINK. dev_name:[%s]", device.c_str());
    relist_unread_handouts();
    // Resolved before the fork: the child only executes.
    std::string program = instance_path(mlink_program);
    pid_t pid = fork();
    if (pid == 0) {
        // argv[0] is the path without the instance root, while the file executed is the resolved
        // one.
        char* argv[] = {const_cast<char*>(mlink_program), const_cast<char*>(device.c_str()), nullptr};
        execv(program.c_str(), argv);
        // _exit rather than exit: the child must not flush stdio buffers copied from the server or
        // run its exit handlers.
        _exit(127);
    }
    if (pid > 0) server().mlink_pid = pid;
    return pid;
}

// Acts on the record file, so without a readable record naming a pid and a device nothing is
// respawned. That covers the time after dialout_release too, until the new daemon has written its
// own record.
void mlink_monitor()
{
    FILE* f = std::fopen(instance_path(record_file).c_str(), "rb");
    if (!f) return;
    char bytes[mlink_record_size] = {};
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    if (n == 0) {
        DLOG(5, "Error reading MLINK_PID_FILE");
        return;
    }
    mlink_record r = parse_mlink_record(std::string(bytes, sizeof bytes));
    if (r.pid == 0 || r.device.empty()) {
        DLOG(5, "Invalid MLINK Pid or Device. Pid: %d, Device: [%s]", static_cast<int>(r.pid), r.device.c_str());
        return;
    }
    // While the line is lent out the daemon is meant to be gone, and a respawn would take the
    // modem from the dial-out.
    if (r.dialout == 1 || server().modem_enabled[0] == 0) return;
    int pid = watched_mlink_pid(r);
    // Below 0 the state could not be found out, 0 means no such process, 1 a zombie, 2 or more
    // running. Only 0 and 1 lead to a respawn; an error is left for the next round.
    int state = get_process_state_bypid(pid);
    if (state < 0) {
        DLOG(5, "Error processing MLINK state. Pid: %d, Device: [%s]", pid, r.device.c_str());
        return;
    }
    if (state >= 2) {
        DLOG(5, "MLINK process running. Pid: %d, Device: [%s]", pid, r.device.c_str());
        return;
    }
    if (state == 1)
        DLOG(3, "MLINK process went zombie. Pid: %d, Device: [%s]", pid, r.device.c_str());
    else
        DLOG(3, "MLINK process not found. Pid: %d, Device: [%s]", pid, r.device.c_str());
    DLOG_AT(LOG_WARNING, 3, "Respawn mlink. Device: [%s]", r.device.c_str());
    spawn_mlink_for_modem(modem_device);
}

// Goes by the pid file, not by server().httpclient_pid, with the same state numbers as
// mlink_monitor.
void httpclient_monitor()
{
    int state = get_process_state_bypidfile(httpclient_pid_file);
    if (state < 0) {
        DLOG(5, "Error processing Http-Client state.");
        return;
    }
    if (state >= 2) {
        DLOG(5, "Http-Client is running.");
        return;
    }
    if (state == 1) DLOG(5, "Http-Client went zombie.");
    DLOG(5, "Respawn Http-Client.");
    server().httpclient_pid = start_process_pid(httpclient_program);
}

void sigchld_handler(int)
{
    server().check_child_flag = 1;
}

void reap_children()
{
    int status = 0;
    pid_t pid;
    // Several children may end behind one SIGCHLD, so the loop runs until waitpid has no more
    // ended child to give.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        DLOG(4, "Child %d ended, status 0x%x", static_cast<int>(pid), status);
        // Once reaped, the number can be given to another process, so it must no longer count as
        // our child.
        if (pid == server().mlink_pid) server().mlink_pid = 0;
        if (pid == server().httpclient_pid) server().httpclient_pid = 0;
    }
}

void restart_httpclient()
{
    server_state& s = server();
    DLOG(5, "Kill Http-Client.");
    // The pid file and the remembered child may name different processes, so each is checked and
    // signalled on its own.
    signal_instance_program(pidfile_get_pid(httpclient_pid_file), "http-client", SIGTERM);
    if (s.httpclient_pid > 0) signal_instance_program(s.httpclient_pid, "http-client", SIGTERM);
    pidfile_set_pid(httpclient_pid_file, -1);
    std::string status;
    read_conf_value("/var/config/http_server_conf", "status", status, 128);
    // Only the exact text "enable" starts the agent and turns its monitoring on; with any other
    // value it stays stopped and unwatched.
    if (status == "enable") {
        DLOG(5, "Starting Http-Client");
        s.httpclient_pid = start_process_pid(httpclient_program);
        DLOG(5, "Non-polling is enabled, monitor Http-Client.");
        s.httpclient_monitored = 1;
    } else {
        DLOG(5, "Non-polling is disabled, Don't monitor Http-Client.");
        s.httpclient_monitored = 0;
    }
}

void kill_recorded_mlink()
{
    std::string bytes;
    if (FILE* f = std::fopen(instance_path(record_file).c_str(), "rb")) {
        char buf[mlink_record_size];
        // Takes just the bytes read, without zero filling, so the pid of a record cut short is not
        // used.
        bytes.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    mlink_record r = parse_mlink_record(bytes);
    if (r.pid != 0) signal_instance_program(static_cast<pid_t>(r.pid), "mlink", SIGKILL);
}

bool dialout_request(const std::string& device)
{
    if (!known_device(device)) return true;
    // No O_CREAT, so a missing record file fails here. O_CLOEXEC keeps the descriptor out of
    // programs started later.
    int fd = open(instance_path(record_file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    system_log(LOG_DEBUG, "debug: %s: %s: device name[%s], mlink pid:%d", source_basename(__FILE__),
               "start_waiting_on_select", device.c_str(), 0);
    mlink_record r;
    // The result may be ignored: without a record r keeps its defaults, and a complete one is
    // written below.
    read_record(fd, r);
    // Our child is stopped whatever the record says (it may not have written its record yet);
    // a recorded daemon we did not start only when it is still this instance's mlink.
    pid_t target = 0;
    // A zombie (state 1) counts too, so that the waitpid below collects it.
    if (server().mlink_pid > 0 && get_process_state_bypid(server().mlink_pid) > 0)
        target = server().mlink_pid;
    else if (r.pid != 0 && is_instance_program(static_cast<pid_t>(r.pid), "mlink"))
        target = static_cast<pid_t>(r.pid);
    if (target > 0) {
        kill(target, SIGTERM);
        clock_sleep(2);
        // Collects our own child. For a daemon that is not our child waitpid fails at once, and
        // the sleep is all the time it gets to end.
        waitpid(target, nullptr, 0);
    }
    // The waitpid above has taken the child's status, so reap_children will not see this pid and
    // cannot clear it.
    server().mlink_pid = 0;
    // Written once the daemon is gone, so a record it wrote meanwhile cannot undo the flag.
    r.pid = 0;
    r.dialout = 1;
    write_record(fd, r);
    close(fd);
    return true;
}

bool dialout_release(const std::string& device)
{
    if (!known_device(device)) return true;
    int fd = open(instance_path(record_file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    mlink_record r;
    r.device = device;
    system_log(LOG_DEBUG, "debug: %s: %s: device name:[%s]", source_basename(__FILE__), "start_waiting_on_select",
               device.c_str());
    system_log(LOG_DEBUG, "debug: %s: %s: mlink pid:%d", source_basename(__FILE__), "start_waiting_on_select", 0);
    // Written before the spawn, so it cannot overwrite the record of the new daemon. The fresh
    // record replaces the one with the raised dial-out flag.
    write_record(fd, r);
    close(fd);
    system_log(LOG_DEBUG, "debug: %s: %s: dev name:[%s]", source_basename(__FILE__), "start_waiting_on_select",
               device.c_str());
    // With the modem not enabled the line is still given back in the record, but no daemon is
    // started.
    if (server().modem_enabled[0] != 1) return true;
    // A second release must not put a second daemon on the same line.
    if (server().mlink_pid > 0 && get_process_state_bypid(server().mlink_pid) == 2) {
        DLOG(3, "MLINK still running after dial out release. Pid: %d", static_cast<int>(server().mlink_pid));
        return true;
    }
    DLOG(3, "Respawn MLINK after dial out release. Device name: [%s]", device.c_str());
    spawn_mlink_for_modem(device);
    return true;
}
