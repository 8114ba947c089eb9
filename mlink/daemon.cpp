// Owns the daemon's start-up order, main loop, signal handlers, pid record, shared-memory segments
// and wait_before_retry (see daemon.h).
#include "mlink/daemon.h"

#include "common/wire/meeting_points.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "mlink/at_exchange.h"
#include "mlink/modem_setup.h"
#include "mlink/modem_status.h"
#include "mlink/pdu_decode.h"
#include "mlink/receive_direct.h"
#include "mlink/receive_stored.h"
#include "mlink/send_queue.h"
#include "mlink/send_scheduler.h"
#include "mlink/serial_line.h"
#include "mlink/server_link.h"
#include "mlink/state.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/select.h>
#include <sys/shm.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// What the modem sent unasked is read first, so the signal query's answer is not mixed with it.
void refresh_signal_strength()
{
    receive_new_sms();
    update_signal_strength(mlink().ttyfd);
}

constexpr int job_segment_key = 12;
constexpr size_t job_segment_size = 18;
constexpr int ready_segment_key = 99;
constexpr const char* pid_file = "/var/run/mlink_pid_file";
constexpr const char* report_socket = "/var/run/UNIXSOCKET";

// The loop's periodic work: each task runs once `period` seconds (scaled clock) have passed since it
// last ran, and is told how many have. A period of 0 runs on every pass.
struct periodic_check {
    time_t period;
    time_t last_run;
    void (*task)(time_t elapsed);
};

// The handlers' lines are made ready before the handlers are installed: a handler may stop the loop
// anywhere, even inside the allocator or syslog, so it only writes them (write_signal_line).
signal_log_line exit_line;
signal_log_line segv_line;

void prepare_signal_lines()
{
    char text[300];
    std::snprintf(text, sizeof text, "%s: %d: %s: tty[%s]: calling exit(0)", source_basename(__FILE__), __LINE__,
                  "sig_term", logging().tty.c_str());
    prepare_signal_line(exit_line, 1, text);
    std::snprintf(text, sizeof text, "%s: %d: %s: tty[%s]: segment violation", source_basename(__FILE__), __LINE__,
                  "sig_segv", logging().tty.c_str());
    prepare_signal_line(segv_line, 1, text, LOG_ERR);
}

// Only async-signal-safe calls: the ready byte, close(2), the prepared line, _exit (the loop may have
// been stopped anywhere, so the static objects must not be torn down here). _exit detaches the shared
// memory segments.
void sig_term(int)
{
    mlink_state& m = mlink();
    set_modem_ready('0');
    if (m.msghub_fd >= 0) close(m.msghub_fd);
    write_signal_line(exit_line);
    _exit(0);
}

void sig_segv(int signal_number)
{
    write_signal_line(segv_line);
    sig_term(signal_number);
}

// write_sms_stats writes the statistics file from fixed buffers and plain numbers only, so it is
// safe to run on top of whatever the loop was doing; it must stay async-signal-safe.
void sig_usr1(int)
{
    int saved = errno;
    write_sms_stats();
    errno = saved;
}

void install_handlers()
{
    prepare_signal_lines();
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = sig_usr1;
    sigaction(SIGUSR1, &sa, nullptr);
    sa.sa_flags = 0;
    sa.sa_handler = sig_term;
    sigaction(SIGTERM, &sa, nullptr);
    // A fault inside the handler itself must end the process, not loop back into it.
    sa.sa_flags = SA_RESETHAND;
    sa.sa_handler = sig_segv;
    sigaction(SIGSEGV, &sa, nullptr);
}

void attach_sharedmemory()
{
    int id = shmget(instance_ipc_key(job_segment_key), job_segment_size, 0);
    if (id < 0) {
        TLOGP_AT(LOG_ERR, 2, "calling exit(1) because shm_fd is -1\n");
        std::exit(1);
    }
    void* p = shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) {
        TLOGP_AT(LOG_ERR, 2, "calling exit(0) because hp_jobexist is -1\n");
        std::exit(0);
    }
    mlink().hp_jobexist = p;
}

void attach_ready_segment()
{
    int id = shmget(instance_ipc_key(ready_segment_key), 1, 0666);
    if (id < 0) std::exit(0);
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) std::exit(0);
    mlink().modem_ready_flags = static_cast<unsigned char*>(p);
}

// The 20-byte record msghub reads: device path (16 bytes, NUL-padded), pid and the dial-out flag.
void write_pid_file()
{
    mlink_state& m = mlink();
    int fd = open(instance_path(pid_file).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    TLOG(4, "device name:[%s]", m.global_ttySX.c_str());
    unsigned char record[20] = {};
    std::memcpy(record, m.global_ttySX.data(), std::min<size_t>(m.global_ttySX.size(), 15));
    uint16_t pid = static_cast<uint16_t>(getpid());
    uint16_t dialout = 0;
    std::memcpy(record + 16, &pid, sizeof pid);
    std::memcpy(record + 18, &dialout, sizeof dialout);
    TLOG(4, "mlink pid:%d", static_cast<int>(getpid()));
    ssize_t written = pwrite(fd, record, sizeof record, 0);
    (void)written;
    close(fd);
}

// The daemon cannot run on without its line or its command port; msghub restarts a daemon that ended.
void open_channels_or_exit()
{
    mlink_state& m = mlink();
    m.ttyfd = getserialfd(m.global_ttySX);
    if (m.ttyfd < 0) {
        TLOG_AT(LOG_ERR, 1, "Cannot open the serial device %s. calling exit(1)", m.global_ttySX.c_str());
        std::exit(1);
    }
    m.commfd = msghub_open_commfd();
    if (m.commfd < 0) {
        TLOG_AT(LOG_ERR, 1, "Cannot bind the command port %d. calling exit(1)", instance_port(mlink_port));
        std::exit(1);
    }
}

std::string reregister_file()
{
    return "/var/run/reregister_now." + std::to_string(mlink().modem_index);
}

// Waits up to a second for the line or the command port; false when select failed outright.
bool wait_for_input(fd_set& readable)
{
    mlink_state& m = mlink();
    struct timeval tv = {1, 0};
    while (true) {
        FD_ZERO(&readable);
        FD_SET(m.commfd, &readable);
        FD_SET(m.ttyfd, &readable);
        errno = 0;
        int rc = clock_select(std::max(m.commfd, m.ttyfd) + 1, &readable, nullptr, nullptr, &tv);
        if (rc >= 0) return true;
        if (errno != EINTR) {
            FD_ZERO(&readable);
            return false;
        }
        TLOG(5, "Select was interupted.");
    }
}

// Messages the modem kept without announcing them are looked for every twenty minutes.
void check_stored_messages(time_t)
{
    receive_new_sms();
    process_rec_unread(mlink().ttyfd);
}

// A modem without "+WIND:" says nothing of its SIM unasked; one with them is left alone.
void check_sim_reports(time_t)
{
    poll_sim_state(mlink().ttyfd);
}

void check_sim_absence(time_t)
{
    if (!mlink().sim_enabled) check_allow_send_timeout(mlink().ttyfd);
}

// The rates of the statistics file are per minute of the period that ends now.
void update_statistics(time_t elapsed)
{
    refresh_signal_strength();
    close_rate_period(static_cast<int>(elapsed / 60));
}

std::array<periodic_check, 4> periodic_checks(time_t now)
{
    return {{
        {1201, now, check_stored_messages}, // more than 1200 s
        {0, now, check_sim_reports},        // keeps its own period
        {0, now, check_sim_absence},
        {120, now, update_statistics}, // two whole minutes
    }};
}

void run_periodic_checks(std::span<periodic_check> checks)
{
    for (periodic_check& c : checks) {
        time_t elapsed = clock_seconds() - c.last_run;
        if (elapsed < c.period) continue;
        c.task(elapsed);
        c.last_run = clock_seconds();
    }
}

void main_loop_pass(std::span<periodic_check> checks)
{
    mlink_state& m = mlink();
    if (unlink(instance_path(reregister_file()).c_str()) == 0) {
        TLOG(3, "Re-register modem. Call reset modem.");
        resetmodem2(m.ttyfd, "AT+CFUN=1");
    }
    msghub_send_spooled();
    fd_set readable;
    wait_for_input(readable);
    if (FD_ISSET(m.ttyfd, &readable)) receive_new_sms();
    if (FD_ISSET(m.commfd, &readable)) msghub_process_cmds();
    if (m.cmgf_mode != m.pdu_mode_status_config) issue_init_commands(m.ttyfd);
    sendqueue_send_next(m.ttyfd);
    if (m.pdu_mode_status_config == 0 && !sms_encoding_selected(m.charset_requested))
        set_sms_encoding(m.charset_requested);
    CMTI_process_queue();
    run_periodic_checks(checks);
    publish_sms_stats();
}

} // namespace

void install_line_handlers()
{
    line_handlers h;
    h.text_mode_delivery = [](const char* cmt) {
        return parse_CMT_message(cmt) == cmt_outcome::incomplete ? delivery_result::unfinished
                                                                 : delivery_result::handled;
    };
    h.pdu_mode_delivery = [](const char* cmt) {
        return PDU_CMT_parse_msg(cmt) == pdu_unfinished ? delivery_result::unfinished : delivery_result::handled;
    };
    h.route = [] {
        if (direct_deliveries_held()) return delivery_route::held;
        return mlink().cmgf_mode == 1 ? delivery_route::pdu_mode : delivery_route::text_mode;
    };
    h.stored_announcement = CMGR_read_all_CMTI;
    h.sim_state = update_sim_status;
    h.modem_fd = [] { return mlink().ttyfd; };
    set_line_handlers(h);
    set_store_location_check(check_store_location);
}

namespace {

// The device is the last argument; false (logged) when there is none or it is too short for a path.
bool take_device_argument(int argc, char** argv)
{
    mlink_state& m = mlink();
    if (argc < 2) {
        TLOG_AT(LOG_ERR, 1, "ERROR! MLINK started with no arguments!");
        return false;
    }
    restart_sim_disabled_clock();
    int last = argc - 1;
    m.global_ttySX = argv[last];
    logging().tty = m.global_ttySX;
    TLOG(1, "Starting MLINK on %s, argv[%d]: [%s]", m.global_ttySX.c_str(), last, argv[last]);
    if (m.global_ttySX.size() <= 3) {
        TLOG_AT(LOG_ERR, 1, "ERROR! MLINK started invalid global_ttySX: [%s]!", m.global_ttySX.c_str());
        return false;
    }
    m.modem_index = 0; // one modem: every device path maps to index 0
    return true;
}

// Segments, the report socket, the settings of the previous run, the handlers and the pid record;
// false (logged) when the report socket cannot be had.
bool prepare_process(int last)
{
    mlink_state& m = mlink();
    attach_sharedmemory();
    m.msghub_fd = start_unix_domain(report_socket);
    if (m.msghub_fd < 0) {
        TLOGP_AT(LOG_ERR, 2, "Cannot open Unix Domain Socket\n");
        return false;
    }
    read_sms_stats(m.modem_index);
    read_international_dialing();
    install_handlers();
    write_pid_file();
    system_log(LOG_DEBUG, "debug: %s: %s: global_ttySX:[%s]  argv[%d]:[%s]", source_basename(__FILE__), "main",
               m.global_ttySX.c_str(), last, m.global_ttySX.c_str());
    return true;
}

void bring_up_modem()
{
    init_led_thresholds();
    open_channels_or_exit();
    attach_ready_segment();
    // Output left on the line by the previous daemon's modem is in the format that daemon set, the
    // configured one; the reset's first read hands it on in that format.
    get_pdu_mode();
    mlink().cmgf_mode = mlink().pdu_mode_status_config;
    TLOGP(2, "Main startup. Calling resetmodem(ttyfd:%d)\n", mlink().ttyfd);
    resetmodem(mlink().ttyfd);
    refresh_signal_strength();
}

// What waits from before the start: the time message, the unfinished jobs, then the first job request
// unless that queued work will make it.
void queue_start_up_work()
{
    TLOGP(4, "Send time setting sms.");
    send_time_setting_sms();
    TLOGP(4, "Check unfinished_jobs file.");
    sendqueue_jobs_add_all_unfinished_jobs_file();
    if (sendqueue_holds_work_besides(nullptr)) {
        // The end of the last queued job asks for work; a request now would bring a second job to
        // wait unread behind them (see sendqueue_job_ended).
        TLOGP(4, "Jobs are queued from before the start: the first job is asked for when they are done.");
        mlink().job_requested = true;
        return;
    }
    if (mlink().sim_enabled) request_first_job();
}

} // namespace

int mlink_main(int argc, char** argv)
{
    install_line_handlers();
    logging().cut_recv_at_ok = true;
    log_open("modem");
    if (!take_device_argument(argc, argv)) return 1;
    if (!prepare_process(argc - 1)) return 1;
    bring_up_modem();
    std::array<periodic_check, 4> checks = periodic_checks(clock_seconds());
    queue_start_up_work();
    TLOGP(4, "Start main loop.");
    while (true)
        main_loop_pass(checks);
}
