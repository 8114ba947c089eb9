// Owns debug_log, livelog, transaction_log and the syslog mirror (see log.h).
#include "common/log.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr size_t message_size = 5021;
constexpr size_t stamp_size = 81;
constexpr int default_level = 3;

const char* priority_name(int priority)
{
    switch (priority & LOG_PRIMASK) {
    case LOG_EMERG:
        return "emerg";
    case LOG_ALERT:
        return "alert";
    case LOG_CRIT:
        return "crit";
    case LOG_ERR:
        return "err";
    case LOG_WARNING:
        return "warning";
    case LOG_NOTICE:
        return "notice";
    case LOG_INFO:
        return "info";
    default:
        return "debug";
    }
}

// One write(2) per line with O_APPEND, so lines of several processes never interleave. Control
// characters inside the text are written as escapes to keep one line per syslog line.
void mirror_line(int priority, const char* text)
{
    const std::string& file = instance().syslog_file;
    if (file.empty()) return;
    std::string line = priority_name(priority);
    line += ": ";
    // The priority's name leads the line, so a diagnostic message's own "debug: " (behind its stamp, if
    // it has one) is not written a second time.
    const char* stamp_end = text[0] == '[' ? std::strstr(text, "] ") : nullptr;
    if (stamp_end && std::strncmp(stamp_end + 2, "debug: ", 7) == 0) {
        line.append(text, static_cast<size_t>(stamp_end + 2 - text));
        text = stamp_end + 9;
    } else if (std::strncmp(text, "debug: ", 7) == 0) {
        text += 7;
    }
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            line += "\\n";
        else if (*p == '\r')
            line += "\\r";
        else
            line += *p;
    }
    line += '\n';
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}

void refresh_threshold()
{
    log_state& st = logging();
    long now = static_cast<long>(clock_seconds());
    if (now - st.last_read <= 60) return;
    std::string stamp = log_stamp();
    std::string value;
    if (get_conf_value("/var/config/general_conf", "log_level", value, 100) != 1) {
        st.log_level = default_level;
        std::fprintf(stderr, "%s Error reading log level setting. Default to %d.\n", stamp.c_str(), default_level);
    } else {
        st.log_level = std::atoi(value.c_str());
        std::fprintf(stderr, "%s Read configured log level value: %d.\n", stamp.c_str(), st.log_level);
    }
    st.last_read = now;
}

} // namespace

log_state& logging()
{
    static log_state s;
    return s;
}

// The identity given to openlog, for the lines a signal handler sends to the syslog socket itself.
std::string& log_ident()
{
    static std::string ident;
    return ident;
}

void log_open(const char* ident)
{
    log_ident() = ident ? ident : "";
    openlog(ident, 0, LOG_LOCAL0);
}

void log_close()
{
    closelog();
}

void system_log(int priority, const char* fmt, ...)
{
    char text[message_size];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    syslog(priority, "%s", text);
    mirror_line(priority, text);
}

std::string log_stamp()
{
    struct timeval tv = clock_wall_time();
    struct tm tm;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    char stamp[stamp_size];
    // Zero-padded throughout, so stamps line up and sort as text: 14:05:07.250, not 14:5:7.250.
    snprintf(stamp, sizeof stamp, "[%02d/%02d/%02d %02d:%02d:%06.3f]", tm.tm_mon + 1, tm.tm_mday, tm.tm_year - 100,
             tm.tm_hour, tm.tm_min, tm.tm_sec + tv.tv_usec / 1000000.0);
    return stamp;
}

namespace {

int vdebug_log(int priority, int level, const char* fmt, va_list ap)
{
    // Most calls are above the threshold: they cost a clock reading and nothing is formatted.
    refresh_threshold();
    if (level > logging().log_level) return 0;
    std::string stamp = log_stamp();
    char message[message_size];
    vsnprintf(message, sizeof message, fmt, ap);
    // Many messages end with their own newline; the line gets exactly one.
    size_t length = std::strlen(message);
    while (length > 0 && (message[length - 1] == '\n' || message[length - 1] == '\r'))
        message[--length] = '\0';
    system_log(priority, "%s %s", stamp.c_str(), message);
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), message);
    return 1;
}

} // namespace

int debug_log(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int written = vdebug_log(LOG_DEBUG, level, fmt, ap);
    va_end(ap);
    return written;
}

int debug_log_at(int priority, int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int written = vdebug_log(priority, level, fmt, ap);
    va_end(ap);
    return written;
}

void livelog(const char* text, const char* direction, int priority)
{
    if (!text) text = "";
    if (!direction) direction = "";
    system_log(priority, "livelog: [%s] : %s", direction, text);
    debug_log(1, "debug: %s: %d: %s: tty[%s]: livelog: [%s] : [%s]", source_basename(__FILE__), __LINE__, "livelog",
              logging().tty.c_str(), direction, text);
}

void transaction_log(const char* number, const char* action, const char* log_name, const char* message)
{
    if (!number) number = "";
    if (!action) action = "";
    if (!log_name) log_name = "";
    if (!message) message = "";
    // mlink's received texts still carry the modem's final "OK"; only the log line is cut, the
    // caller's buffer stays as it was.
    std::string text = message;
    if (logging().cut_recv_at_ok && std::strcmp(action, "RECV FROM") == 0) {
        size_t ok = text.find("OK");
        if (ok != std::string::npos) text.resize(ok);
    }
    // A failure is what an operator alerts on: it goes out as a warning.
    int priority = std::strcmp(action, "FAILED TO") == 0 ? LOG_WARNING : LOG_INFO;
    system_log(priority, "%s: [%s] : %s : [MSG] : %s", log_name, action, number, text.c_str());
}

namespace {

// The length written, cut to the buffer (snprintf's result is what it wanted to write).
int bounded(int wanted, size_t size)
{
    if (wanted < 0) return 0;
    return static_cast<size_t>(wanted) >= size ? static_cast<int>(size) - 1 : wanted;
}

int open_syslog_socket()
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", "/dev/log");
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void prepare_signal_line(signal_log_line& line, int level, const char* text, int priority)
{
    if (line.mirror_fd >= 0) close(line.mirror_fd);
    if (line.syslog_fd >= 0) close(line.syslog_fd);
    line = signal_log_line{};
    refresh_threshold();
    if (level > logging().log_level) return;
    line.mirror_length = bounded(
        std::snprintf(line.mirror, sizeof line.mirror, "%s: %s\n", priority_name(priority), text), sizeof line.mirror);
    line.console_length = bounded(std::snprintf(line.console, sizeof line.console, "%s\n", text), sizeof line.console);
    line.syslog_length = bounded(
        std::snprintf(line.syslog, sizeof line.syslog, "<%d>%s: %s", LOG_LOCAL0 | priority, log_ident().c_str(), text),
        sizeof line.syslog);
    const std::string& file = instance().syslog_file;
    if (!file.empty()) line.mirror_fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    line.syslog_fd = open_syslog_socket();
}

void write_signal_line(const signal_log_line& line)
{
    if (line.mirror_fd >= 0 && line.mirror_length > 0) {
        ssize_t ignored = write(line.mirror_fd, line.mirror, static_cast<size_t>(line.mirror_length));
        (void)ignored;
    }
    if (line.console_length > 0) {
        ssize_t ignored = write(STDERR_FILENO, line.console, static_cast<size_t>(line.console_length));
        (void)ignored;
    }
    if (line.syslog_fd >= 0 && line.syslog_length > 0)
        send(line.syslog_fd, line.syslog, static_cast<size_t>(line.syslog_length), MSG_DONTWAIT | MSG_NOSIGNAL);
}
