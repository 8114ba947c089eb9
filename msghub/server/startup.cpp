// Owns the server's start-up, signal handlers and shut-down (see startup.h).
#include "msghub/server/startup.h"

#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "msghub/book/address_book_files.h"
#include "msghub/jobs/job_status.h"
#include "msghub/server/address_book_tar.h"
#include "msghub/server/job_dispatch.h"
#include "msghub/server/server_loop.h"
#include "msghub/server/server_state.h"
#include "msghub/server/supervision.h"
#include "msghub/stores/group_follow.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int ready_segment_key = 99;
constexpr size_t record_file_size = 152;
constexpr int hp_jobexist_key = 12;
// The creating shmget asks for this many bytes, and it fails if a segment already under the key is
// smaller.
constexpr size_t hp_jobexist_size = 18;

// Only raises a flag: file work and locks are not allowed in a signal handler, so the loop saves
// the book once its select returns.
void on_save_signal(int)
{
    server().save_requested = 1;
}

// The loop tests this flag before and after its select, and msghub_main reads it again to choose
// the exit status, so nothing clears it.
void on_terminate_signal(int)
{
    server().terminate_requested = 1;
}

// The time client is started by the loop, which the signal wakes from its select.
void on_time_sync_signal(int)
{
    server().time_sync_due = 1;
}

// Nothing can be cleaned up safely after a segment violation: the process ends at once.
void on_segv(int)
{
    _exit(1);
}

// SIGUSR2 has no work: one line to standard error, formatted without the C library.
void set_job_fn(int signal_number)
{
    char line[64] = "msghub: set_job_fn:(unused:";
    size_t n = std::strlen(line);
    // Signal 12 gives 12 / 10 % 10 = 1 and then 12 % 10 = 2, so "12"; a number below 10 skips the
    // tens digit.
    if (signal_number >= 10) line[n++] = static_cast<char>('0' + signal_number / 10 % 10);
    line[n++] = static_cast<char>('0' + signal_number % 10);
    line[n++] = ')';
    line[n++] = '\n';
    // write may be called from a signal handler, whereas stdio may not, because the signal could
    // interrupt a stdio call halfway.
    ssize_t ignored = write(2, line, n);
    (void)ignored;
}

void install(int signal_number, void (*handler)(int))
{
    // Zeroed flags mean no SA_RESTART, so an interrupted blocking call can return EINTR, and no
    // SA_RESETHAND, so the handler stays installed after it has run.
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = handler;
    sigaction(signal_number, &sa, nullptr);
}

// Without O_TRUNC an existing file keeps its contents. A failure is not reported.
void touch(const char* logical)
{
    int fd = open(instance_path(logical).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void truncate_file(const char* logical)
{
    int fd = open(instance_path(logical).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

bool write_zeros(const char* logical, size_t count)
{
    FILE* f = std::fopen(instance_path(logical).c_str(), "wb");
    if (!f) return false;
    std::string zeros(count, '\0');
    bool ok = std::fwrite(zeros.data(), 1, count, f) == count;
    // fclose comes first so that the file is closed even after a short write; it also reports
    // buffered bytes that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

// A file that can be opened is kept whatever its size, so its contents survive a restart of the
// server.
void zeros_unless_readable(const char* logical, size_t count)
{
    if (FILE* f = std::fopen(instance_path(logical).c_str(), "rb")) {
        std::fclose(f);
        return;
    }
    write_zeros(logical, count);
}

void write_modem_list()
{
    std::string path = instance_path("/var/run/wirelessmodems");
    unlink(path.c_str());
    if (FILE* f = std::fopen(path.c_str(), "w+")) {
        std::fprintf(f, "%s\n", modem_device);
        std::fclose(f);
    }
    server().number_of_modems = 1;
}

// Created exclusively so a fresh segment is known to be ours; an existing one is taken as it is.
bool attach_ready_segment()
{
    key_t key = instance_ipc_key(ready_segment_key);
    int id = shmget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    // Another run may have left the segment behind; opening it without IPC_CREAT attaches to that
    // one. Any other error is left in errno for start_up's log line.
    if (id < 0 && errno == EEXIST) id = shmget(key, 1, 0666);
    if (id < 0) return false;
    void* p = shmat(id, nullptr, 0);
    // shmat reports failure as the address -1, not as a null pointer.
    if (p == reinterpret_cast<void*>(-1)) return false;
    server().modem_ready_flags = static_cast<unsigned char*>(p);
    // The flag is the character '0', not a zero byte, and it is reset in a reused segment as well.
    server().modem_ready_flags[0] = '0';
    return true;
}

// The high-priority job flags the modem daemon reads; the jobs floor attaches and writes them.
bool create_hp_jobexist_segment()
{
    // Without IPC_EXCL an existing segment is accepted with the contents it has.
    return shmget(instance_ipc_key(hp_jobexist_key), hp_jobexist_size, IPC_CREAT | 0777) >= 0;
}

// The store opened (status 1 when it cannot be), every waiting job counted, the flags raised.
bool open_job_store()
{
    server_state& s = server();
    if (!init_sqlite(s.jobs)) return false;
    count_waiting_p3_jobs(s.jobs);
    if (create_hp_jobexist_segment() && attach_hp_jobexist(s.jobs)) return true;
    DLOG_AT(LOG_ERR, 1, "High-priority job flags (key %d) not available", hp_jobexist_key);
    return false;
}

void arm_time_sync()
{
    // The default action of SIGALRM ends the process, so the handler must be in place before the
    // timer can fire.
    install(SIGALRM, on_time_sync_signal);
    start_time_sync_timer();
}

// Must run before ab_load, which needs the unpacked directory. The mkdir results are ignored
// because the directories normally exist already.
void prepare_files()
{
    unpack_address_book_tar();
    mkdir(instance_path("/var/AddressBook").c_str(), 0755);
    touch("/var/AddressBook/Address_Book");
    truncate_file("/var/run/init_address_book");
    mkdir(instance_path("/var/Jobs/").c_str(), 0755);
    zeros_unless_readable("/var/config/sms_stats_file", 24);
    zeros_unless_readable("/var/run/trig_stat", 8);
}

int unix_socket(const char* logical)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    std::string path = instance_path(logical);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    // A socket's file outlives the process that bound it, and bind would fail with EADDRINUSE on a
    // leftover one.
    unlink(path.c_str());
    // The length test comes first, so the copy and the bind run only when the path fits with its
    // NUL: with Linux's 108-byte sun_path, at most 107 characters.
    if (path.size() >= sizeof a.sun_path || (std::memcpy(a.sun_path, path.c_str(), path.size() + 1),
                                             bind(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) != 0)) {
        std::fprintf(stderr, "bind fails in msghub\n");
        close(fd);
        return -1;
    }
    return fd;
}

// Bound to 127.0.0.1 at the port when port is above 0, else unbound.
int udp_socket(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Returns a failed socket (-1) as well as an unbound one; the system gives the latter a port
    // when it first sends.
    if (fd < 0 || port <= 0) return fd;
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(instance_port(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Stops at the first failure, leaving the later descriptors at their initial -1.
bool create_sockets()
{
    server_state& s = server();
    if ((s.sql_sockfd = unix_socket("/var/run/SQL_SMSTEMP")) < 0) return false;
    if ((s.inboxsql_sockfd = unix_socket("/var/run/INBOXSQL_SMSTEMP")) < 0) return false;
    if ((s.lb_handler_fd = udp_socket(20207)) < 0) return false;
    if ((s.lb_fd = udp_socket(0)) < 0) return false;
    if ((s.gui_handler_fd = udp_socket(20205)) < 0) return false;
    if ((s.readfd = unix_socket("/var/run/UNIXSOCKET")) < 0) return false;
    std::fprintf(stderr,
                 "debug: %s: %d: %s: sql_sockfd:%d, inboxsql_sockfd:%d, lb_handler_fd:%d, lb_fd:%d, "
                 "gui_handler_fd:%d, readfd:%d\n",
                 source_basename(__FILE__), __LINE__, "main", s.sql_sockfd, s.inboxsql_sockfd, s.lb_handler_fd, s.lb_fd,
                 s.gui_handler_fd, s.readfd);
    return true;
}

void read_modem_enabled()
{
    std::string status;
    read_conf_value("/var/config/mdm0_initstrings", "status", status, 128);
    // Only the exact text "enable" gives 1; an empty or different status gives 0.
    server().modem_enabled[0] = status == "enable" ? 1 : 0;
}

// Steps up to the loop; an exit status when start-up ends the process, -1 to go on.
int start_up()
{
    touch("/var/run/init_address_book");
    log_open("modem");
    // Handlers come first because these signals would otherwise end the process. A SIGTERM during
    // start-up is remembered, and the loop then ends before its first select.
    install(SIGUSR1, on_save_signal);
    install(SIGUSR2, set_job_fn);
    install(SIGTERM, on_terminate_signal);
    install(SIGSEGV, on_segv);
    write_modem_list();
    // These ends keep the exit status the device's scripts expect (0), but say why: without the
    // line an operator sees the server vanish without a word.
    if (!attach_ready_segment()) {
        DLOG_AT(LOG_ERR, 1, "Modem-ready flags segment not available: %s", std::strerror(errno));
        return 0;
    }
    // Has to precede the next step, which overwrites the pid record with zeros.
    kill_recorded_mlink();
    if (!write_zeros("/var/run/mlink_pid_file", record_file_size)) {
        DLOG_AT(LOG_ERR, 1, "Cannot create /var/run/mlink_pid_file: %s", std::strerror(errno));
        return 0;
    }
    prepare_files();
    // Set before the book is loaded, so that no later group change finds the hook missing.
    server().book.on_group_changed = triggers_group_changed;
    ab_load(server().book);
    server().max_digits = read_max_digits("/var/config/international_dialing");
    if (!open_job_store()) return 1;
    if (!create_sockets()) {
        DLOG_AT(LOG_ERR, 1, "A socket of the server could not be created or bound: %s", std::strerror(errno));
        return 0;
    }
    DLOG(3, "Spawn initial MLINK for modems");
    if ((server().mlink_cmd_fd = udp_socket(0)) < 0) {
        DLOG_AT(LOG_ERR, 1, "The socket to the modem daemon could not be created: %s", std::strerror(errno));
        return 0;
    }
    read_modem_enabled();
    spawn_mlink_for_modem(modem_device);
    arm_time_sync();
    install(SIGCHLD, sigchld_handler);
    restart_httpclient();
    return -1;
}

int shut_down(int status)
{
    server_state& s = server();
    close(s.mlink_cmd_fd);
    close(s.lb_fd);
    close_job_store(s.jobs);
    // The segment is detached but not removed, so the next start finds it through the EEXIST path.
    // A failed detach replaces the given status with 0.
    if (s.modem_ready_flags && shmdt(s.modem_ready_flags) != 0) return 0;
    s.modem_ready_flags = nullptr;
    return status;
}

} // namespace

// The first matching line decides: "int-dialing=disable" ahead of "max-digits" gives 0, while
// "max-digits=12" ahead of it gives 12. A missing file also gives 0.
int read_max_digits(const std::string& logical_path)
{
    FILE* f = std::fopen(instance_path(logical_path).c_str(), "r");
    if (!f) return 0;
    int digits = 0;
    char line[30];
    // fgets takes at most 29 characters at a time, so a longer line is tested in pieces.
    while (std::fgets(line, sizeof line, f)) {
        if (std::strstr(line, "int-dialing=disable")) break;
        if (std::strstr(line, "max-digits")) {
            // strstr matches anywhere in the line but sscanf only from its start, so "max-digits="
            // without a number, or with text before it, gives 0.
            if (std::sscanf(line, "max-digits=%d", &digits) != 1) digits = 0;
            break;
        }
    }
    std::fclose(f);
    return digits;
}

int msghub_main()
{
    int status = start_up();
    // Zero or above means start-up ended early; the loop and shut_down are then both skipped.
    if (status >= 0) return status;
    start_waiting_on_select();
    // A terminating signal ends with status 1, a return of the loop with 0.
    return shut_down(server().terminate_requested ? 1 : 0);
}
