// Owns the simulator's start, its single poll loop and its stop: arguments, the link and the control
// socket, SIGTERM/SIGINT through a self-pipe, and the timers of the restart and of "wait-sent"; --help, --version.
// May call: every file of the simulator, common/clock, common/instance.
#include "at_engine.h"
#include "control_socket.h"
#include "indications.h"
#include "profiles.h"
#include "pty_link.h"
#include "sim_state.h"
#include "te_charset.h"

#include "common/clock.h"
#include "common/instance.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Brings the simulated modem up, then serves it from a single select loop. The arguments and the
// chosen profile fill the shared state behind sim(), the terminal link is opened next, and the
// control socket comes last. A pass of the loop waits for the stop pipe, the link or a control
// descriptor, hands link bytes to at_input and control traffic to control_serve, and ends by
// flushing queued indications. The signal handler does no more than write a byte to the pipe, so
// both endpoints are closed in ordinary code after the loop.
int stop_pipe[2] = {-1, -1};

// write() may be called from a signal handler. The byte stays in the pipe until select sees it, so
// a signal that arrives outside the wait still ends the loop.
void on_stop_signal(int)
{
    char b = 1;
    ssize_t ignored = write(stop_pipe[1], &b, 1);
    (void)ignored;
}

constexpr const char* usage_line =
    "usage: modemsim --link PATH --control SOCKET [--outbox FILE] [--own-number NUMBER] [--log FILE]\n"
    "                [--profile wind|generic|quectel|simcom] [--charset SET]\n";

int usage(const char* message)
{
    if (message) fprintf(stderr, "modemsim: %s\n", message);
    fputs(usage_line, stderr);
    return 2;
}

void print_help()
{
    fputs(usage_line, stdout);
    fputs("A simulated GSM modem on a pseudo-terminal, reached through the symbolic link PATH.\n"
          "  --link PATH          the link to the terminal (an existing link is replaced)\n"
          "  --control SOCKET     a Unix stream socket for control commands, one line each\n"
          "                       (deliver, deliver-ucs2, deliver-pdu, store, sim, csq, fault, status, wait-sent)\n"
          "  --outbox FILE        every accepted message as one JSON object per line\n"
          "  --own-number NUMBER  messages sent to NUMBER come back as incoming messages\n"
          "  --log FILE           every chunk on the line, with time and direction\n"
          "  --profile NAME       the modem played: wind (the default, with +WIND indications),\n"
          "                       generic (3GPP alone), quectel, simcom; see modemsim(1)\n"
          "  --charset SET        the AT+CSCS set at power-up: GSM, IRA, PCCP437, HEX or UCS2\n"
          "                       (by default the profile's: GSM on wind)\n"
          "SIGTERM or SIGINT stops it. Environment: SMSGW_TIME_SCALE scales its delays.\n",
          stdout);
}

// --help or --version anywhere: true when one was answered (the program then ends with status 0).
bool answer_help_or_version(int argc, char** argv)
{
    // Scans values as well as options, before anything is validated, so help works without the
    // required paths.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            print_help();
            return true;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("modemsim %s\n", SMSGW_VERSION);
            return true;
        }
    }
    return false;
}

bool parse_args(int argc, char** argv, modemsim_state& s)
{
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        std::string* target = opt == "--link"         ? &s.link_path
                              : opt == "--control"    ? &s.control_path
                              : opt == "--outbox"     ? &s.outbox_path
                              : opt == "--own-number" ? &s.own_number
                              : opt == "--log"        ? &s.log_path
                              : opt == "--profile"    ? &s.profile_name
                              : opt == "--charset"    ? &s.power_up_charset
                                                      : nullptr;
        // The next argument is taken as the value even when it starts with dashes: "--link
        // --control x" sets the link path to "--control" and then fails on "x". A repeated option
        // keeps its last value.
        if (!target || i + 1 >= argc || argv[i + 1][0] == '\0') return false;
        *target = argv[++i];
    }
    if (!s.power_up_charset.empty() && !set_power_up_charset(s.active, s.saved, s.power_up_charset)) return false;
    return !s.link_path.empty() && !s.control_path.empty();
}

void install_signals()
{
    // Non-blocking, so that a full pipe cannot hang the handler.
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a peer that has closed its socket then fails with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
}

// Scaled seconds the loop may sleep: until the restart ends or a wait-sent expires; negative = no limit.
double next_timeout()
{
    double timeout = control_next_deadline();
    if (sim().restart_until > 0) {
        // Clamped at zero because a negative result would mean no limit. With no control deadline
        // (-1) and 0.3 left the result is 0.3; with a deadline in 0.2 it is 0.2.
        double left = std::max(0.0, sim().restart_until - clock_now());
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
}

void run_loop()
{
    int link = link_fd();
    for (;;) {
        fd_set readable;
        // select overwrites the set with its result, so it is rebuilt on every pass.
        FD_ZERO(&readable);
        FD_SET(stop_pipe[0], &readable);
        FD_SET(link, &readable);
        int max_fd = control_fill(&readable, std::max(stop_pipe[0], link));
        double timeout = next_timeout();
        struct timeval tv {};
        if (timeout >= 0) {
            tv.tv_sec = static_cast<time_t>(timeout);
            // The extra microsecond makes up for truncation, so the loop does not wake just short
            // of the deadline: 0.25 becomes 0 s and 250001 us.
            tv.tv_usec = static_cast<suseconds_t>((timeout - static_cast<double>(tv.tv_sec)) * 1e6) + 1;
        }
        int n = clock_select(max_fd + 1, &readable, nullptr, nullptr, timeout >= 0 ? &tv : nullptr);
        if (n < 0 && errno != EINTR) break;
        if (n < 0) continue;
        if (FD_ISSET(stop_pipe[0], &readable)) break;
        // Ends the restart before link input is read, so bytes found in this pass reach a modem
        // that is listening again. restart_done zeroes restart_until, which keeps this to one call
        // per restart.
        if (sim().restart_until > 0 && !restarting()) restart_done();
        if (FD_ISSET(link, &readable)) {
            std::string bytes = link_read();
            if (!bytes.empty()) at_input(bytes);
        }
        control_serve(&readable);
        control_check_waits();
        // Comes last because input and control commands can both queue indications or free the
        // link.
        flush_unsolicited();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv)) return 0;
    instance_init_or_exit("modemsim");
    auto& s = sim();
    if (!parse_args(argc, argv, s)) return usage(nullptr);
    const modem_profile* chosen = find_profile(s.profile_name);
    if (!chosen) return usage(("unknown profile: " + s.profile_name).c_str());
    use_profile(*chosen);
    // The profile's power-up set unless --charset names another.
    if (s.power_up_charset.empty()) s.active.cscs = s.saved.cscs = chosen->power_up_charset;
    // Installed before the link exists: a stop signal during power-up waits in the pipe, and the
    // first pass of the loop then leads to the normal closing.
    install_signals();
    traffic_log_open(s.log_path);

    std::string error;
    if (link_open(s.link_path, &error) < 0) {
        fprintf(stderr, "modemsim: %s\n", error.c_str());
        return 1;
    }
    // Power-up: the modem takes a moment before it listens. The control socket appears once it does, so
    // a harness that waits for the socket never talks to a modem that is still starting.
    clock_sleep(0.5);
    while (!link_read().empty()) {
    }
    if (!control_open(s.control_path, &error)) {
        fprintf(stderr, "modemsim: %s\n", error.c_str());
        link_close();
        return 1;
    }
    traffic_log("INFO", "modemsim ready on " + s.link_path);
    run_loop();
    control_close();
    link_close();
    return 0;
}
