// Owns the diagnostic log (debug_log), the modem line-traffic log (livelog), the transaction log and
// the syslog mirror file. May call: common/conf, common/clock, common/instance, syslog.
#pragma once

#include <string>
#include <string_view>
#include <syslog.h>

// Process-wide logging state. The threshold and its last read start at zero so that the first
// message of a process reads general_conf.
struct log_state {
    int log_level = 0;
    long last_read = 0;          // scaled clock seconds of the last threshold read
    std::string tty;             // serial device of mlink, written as tty[...] (empty in msghub)
    bool cut_recv_at_ok = false; // mlink's transaction log cuts received texts at their first "OK"
};
log_state& logging();

// openlog with the given identity, no options, facility LOG_LOCAL0.
void log_open(const char* ident);
void log_close();

// syslog(3) plus one line in the SMSGW_SYSLOG_FILE mirror, prefixed by the priority name.
void system_log(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes the message (stamped) to syslog and standard error when level <= the configured threshold.
int debug_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with another syslog priority (same facility), for the events an operator alerts on: a SIM
// lost, a modem reset, a failed send, a daemon restarted (LOG_WARNING), a failure that stops a daemon
// (LOG_ERR). The level still decides whether the line is written.
int debug_log_at(int priority, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The stamp of diagnostic lines: "[%02d/%02d/%02d %02d:%02d:%06.3f]" of the current local time.
std::string log_stamp();

// A diagnostic line made ready outside a signal handler and written from inside one, where nothing
// may allocate, format or call syslog(3): prepare_signal_line formats it (without a stamp, which would
// be the time of preparing; the threshold is the one of now) and opens what it goes to; write_signal_line only calls
// write(2) and send(2) on that fixed storage: the mirror file, standard error and the syslog socket. A line above the
// threshold writes nothing. Async-signal-safe: write_signal_line.
struct signal_log_line {
    char mirror[600] = {};  // "debug: text\n"
    char console[600] = {}; // "text\n"
    char syslog[600] = {};  // "<priority>ident: text"
    int mirror_length = 0;
    int console_length = 0;
    int syslog_length = 0;
    int mirror_fd = -1;
    int syslog_fd = -1;
};
void prepare_signal_line(signal_log_line& line, int level, const char* text, int priority = LOG_DEBUG);
void write_signal_line(const signal_log_line& line);

// The syslog line at LOG_INFO unless told otherwise (the outcome of a modem reset is a warning).
void livelog(const char* text, const char* direction, int priority = LOG_INFO);
// "FAILED TO" lines go to syslog at LOG_WARNING, the others at LOG_INFO.
void transaction_log(const char* number, const char* action, const char* log_name, const char* message);

// "common/log.cpp" for "/path/to/common/log.cpp": diagnostic lines name the source file alone.
constexpr const char* source_basename(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') base = p + 1;
    return base;
}

// The prefixes every caller puts before its message: source file, line and function, and in mlink
// the serial device. DLOG is the "debug: %s: %d: %s: " form; TLOG adds "tty[%s]: "; TLOGP is TLOG
// without the leading "debug: ".
#define DLOG(level, fmt, ...)                                                                                          \
    debug_log(level, "debug: %s: %d: %s: " fmt, source_basename(__FILE__), __LINE__,                                   \
              __func__ __VA_OPT__(, ) __VA_ARGS__)
#define TLOG(level, fmt, ...)                                                                                          \
    debug_log(level, "debug: %s: %d: %s: tty[%s]: " fmt, source_basename(__FILE__), __LINE__, __func__,                \
              logging().tty.c_str() __VA_OPT__(, ) __VA_ARGS__)
#define TLOGP(level, fmt, ...)                                                                                         \
    debug_log(level, "%s: %d: %s: tty[%s]: " fmt, source_basename(__FILE__), __LINE__, __func__,                       \
              logging().tty.c_str() __VA_OPT__(, ) __VA_ARGS__)
// The same at another syslog priority (debug_log_at).
#define DLOG_AT(priority, level, fmt, ...)                                                                             \
    debug_log_at(priority, level, "debug: %s: %d: %s: " fmt, source_basename(__FILE__), __LINE__,                      \
                 __func__ __VA_OPT__(, ) __VA_ARGS__)
#define TLOG_AT(priority, level, fmt, ...)                                                                             \
    debug_log_at(priority, level, "debug: %s: %d: %s: tty[%s]: " fmt, source_basename(__FILE__), __LINE__, __func__,   \
                 logging().tty.c_str() __VA_OPT__(, ) __VA_ARGS__)
#define TLOGP_AT(priority, level, fmt, ...)                                                                            \
    debug_log_at(priority, level, "%s: %d: %s: tty[%s]: " fmt, source_basename(__FILE__), __LINE__, __func__,          \
                 logging().tty.c_str() __VA_OPT__(, ) __VA_ARGS__)
