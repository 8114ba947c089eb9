// Owns the link to msghub: report socket, command port, command datagrams, dialing limit and the
// time-setting message (see server_link.h).
#include "mlink/server_link.h"

#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"
#include "mlink/modem_setup.h"
#include "mlink/send_queue.h"
#include "mlink/state.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int command_port = 40403;
constexpr size_t datagram_size = 5120;
constexpr size_t signal_command_room = 49;
constexpr const char* time_setting_body = "TIMESETTINGS_LOOP_BACK_MSG";

struct sockaddr_un msghub_address = {};

// Reports msghub could not take wait in this file, oldest first, each as its decimal length, a line
// feed, the report's bytes and a line feed (a received text may itself hold line feeds).
constexpr const char* spool_path = "/var/run/mlink_spool0";

enum class datagram_result { sent, not_now, never };

// One datagram to msghub without waiting: msghub may be slow, stopped or hung, and the daemon must go
// on serving the modem meanwhile. A full queue, a missing or refusing socket are "not now"; a report
// too long for any datagram is "never", so it cannot hold up the reports behind it for ever.
datagram_result send_report_datagram(std::string_view report)
{
    ssize_t n = sendto(mlink().msghub_fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const struct sockaddr*>(&msghub_address), sizeof msghub_address);
    if (n == static_cast<ssize_t>(report.size())) return datagram_result::sent;
    return n < 0 && errno == EMSGSIZE ? datagram_result::never : datagram_result::not_now;
}

bool spool_append(std::string_view report)
{
    std::string entry = std::to_string(report.size()) + "\n";
    entry.append(report);
    entry += '\n';
    int fd = open(instance_path(spool_path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat before;
    bool sized = fstat(fd, &before) == 0;
    // One write per report, so a report is in the file whole or (after a crash mid-write) as a torn
    // tail; a write cut short by a full disk is taken back, so later reports do not land behind it.
    ssize_t n = write(fd, entry.data(), entry.size());
    bool whole = n == static_cast<ssize_t>(entry.size());
    if (!whole && n > 0 && sized && ftruncate(fd, before.st_size) != 0) {
        TLOG(2, "Spool left with a torn report.");
    }
    bool closed = close(fd) == 0;
    return whole && closed;
}

std::string read_spool()
{
    std::string data;
    int fd = open(instance_path(spool_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
    close(fd);
    return data;
}

// The next report of the spool at `pos`; false at the end or at a record that is not whole.
bool next_spooled(std::string_view data, size_t& pos, std::string_view& report)
{
    size_t line_end = data.find('\n', pos);
    if (line_end == std::string_view::npos || line_end == pos || line_end - pos > 6) return false;
    size_t length = 0;
    for (size_t i = pos; i < line_end; ++i) {
        if (data[i] < '0' || data[i] > '9') return false;
        length = length * 10 + static_cast<size_t>(data[i] - '0');
    }
    size_t start = line_end + 1;
    if (data.size() - start < length + 1 || data[start + length] != '\n') return false;
    report = data.substr(start, length);
    pos = start + length + 1;
    return true;
}

// Keeps the reports from `pos` on: the rest is written beside the spool and moved over it.
void spool_keep_from(std::string_view data, size_t pos)
{
    std::string path = instance_path(spool_path);
    if (pos >= data.size()) {
        unlink(path.c_str());
        return;
    }
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return; // the sent ones go again next time: sent twice rather than lost
    std::string_view rest = data.substr(pos);
    bool ok = write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
    if (close(fd) != 0) ok = false;
    if (ok) rename(temp.c_str(), path.c_str());
    else unlink(temp.c_str());
}

bool contains(const char* text, const char* what)
{
    return std::strstr(text, what) != nullptr;
}

// The text after the space that ends the second word ("cmd set_pdu_mode 1" gives "1"); none when
// the text has fewer than three words.
const char* rest_after_second_word(const char* text)
{
    const char* p = text;
    for (int word = 0; word < 2; ++word) {
        while (*p == ' ') ++p;
        if (!*p) return nullptr;
        while (*p && *p != ' ') ++p;
    }
    if (*p != ' ' || !p[1]) return nullptr;
    return p + 1;
}

int number_after_second_word(const char* text)
{
    const char* rest = rest_after_second_word(text);
    return rest ? std::atoi(rest) : 0;
}

void set_signal_strength_command(const char* text)
{
    TLOG(3, "Signal strength requested");
    if (!contains(text, "AT") && !contains(text, "at")) return;
    const char* rest = rest_after_second_word(text);
    if (!rest) return;
    mlink().signal_strength_cmd = std::string(rest).substr(0, signal_command_room);
}

// The "cmd" forms; false when none of their keywords is in the text, so it goes to the job handler.
bool process_modem_command(const char* text)
{
    mlink_state& m = mlink();
    TLOG(2, "Process CMD");
    if (contains(text, "signal_strength_cmd")) {
        set_signal_strength_command(text);
    } else if (contains(text, "reset_modem")) {
        TLOG(2, "Modem reset requested from Msghub.");
        resetmodem(m.ttyfd);
    } else if (contains(text, "set_international_num_dial")) {
        TLOG(3, "Setting international number dialing.");
        m.max_digits = number_after_second_word(text);
    } else if (contains(text, "set_pdu_mode")) {
        TLOG(3, "PDU/Text mode changed.");
        m.pdu_mode_status_config = number_after_second_word(text);
    } else {
        return false;
    }
    return true;
}

// A spool found at start: a daemon that died in the middle of an append leaves a torn last report,
// which is cut off so the reports appended after it stay readable.
void spool_check_left_over()
{
    std::string data = read_spool();
    if (data.empty()) {
        unlink(instance_path(spool_path).c_str());
        return;
    }
    size_t pos = 0;
    for (std::string_view report; next_spooled(data, pos, report);) {
    }
    report_spool().pending = pos > 0;
    if (pos < data.size()) {
        TLOG(2, "Spool ends in %zu bytes that are not a whole report; cut off.", data.size() - pos);
        if (truncate(instance_path(spool_path).c_str(), static_cast<off_t>(pos)) != 0) return;
    }
    if (pos > 0) TLOG(2, "Spool of reports found; sending it once msghub takes reports.");
    else unlink(instance_path(spool_path).c_str());
}

} // namespace

report_spool_state& report_spool()
{
    static report_spool_state s;
    return s;
}

int start_unix_domain(const char* path)
{
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TLOGP(2, "Cannot open AF_UNIX Socket\n");
        return -1;
    }
    std::string real_path = instance_path(path);
    msghub_address = {};
    msghub_address.sun_family = AF_UNIX;
    std::snprintf(msghub_address.sun_path, sizeof msghub_address.sun_path, "%s", real_path.c_str());
    TLOGP(4, "cliAddr_domain.sun_path:[%s]\n", path);
    return fd;
}

int msghub_send_message(const char* text)
{
    return msghub_send_or_spool(text) < 0 ? -1 : 0;
}

int msghub_send_spooled()
{
    report_spool_state& spool = report_spool();
    if (!spool.checked) {
        spool.checked = true;
        spool_check_left_over();
    }
    if (!spool.pending) return 0;
    std::string data = read_spool();
    size_t pos = 0;
    bool blocked = false;
    for (std::string_view report;;) {
        size_t at = pos;
        if (!next_spooled(data, at, report)) break;
        datagram_result sent = send_report_datagram(report);
        if (sent == datagram_result::not_now) {
            blocked = true;
            break;
        }
        if (sent == datagram_result::never)
            TLOG(2, "Spooled report too long for a datagram; dropped: [%.*s]", static_cast<int>(report.size()),
                 report.data());
        else
            TLOG(3, "Spooled report sent to Msghub: [%.*s]", static_cast<int>(report.size()), report.data());
        pos = at;
    }
    if (!blocked && pos < data.size()) {
        TLOG(2, "Spool holds %zu bytes that are not a whole report; dropped.", data.size() - pos);
        pos = data.size();
    }
    if (pos > 0 || data.empty()) spool_keep_from(data, pos);
    spool.pending = pos < data.size();
    return spool.pending ? -1 : 0;
}

int msghub_send_or_spool(const std::string& report)
{
    TLOG(3, "Send Message to Msghub: [%s]", report.c_str());
    if (msghub_send_spooled() == 0) {
        datagram_result sent = send_report_datagram(report);
        if (sent == datagram_result::sent) return 0;
        if (sent == datagram_result::never) {
            TLOG(2, "Report too long for a datagram; dropped: [%s]", report.c_str());
            return -1;
        }
        TLOG(3, "Message to Msghub failed.");
    }
    if (spool_append(report)) {
        report_spool().pending = true;
        TLOG(2, "Msghub cannot take reports now; spooled: [%s]", report.c_str());
        return 1;
    }
    TLOG(1, "Report neither sent nor spooled: [%s]", report.c_str());
    return -1;
}

int request_pending_job()
{
    msghub_send_message("P_JB");
    return 0;
}

int msghub_open_commfd()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(instance_port(command_port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        TLOGP(3, "bind fails\n");
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return fd;
}

void msghub_process_cmds()
{
    char buf[datagram_size] = {};
    // MSG_TRUNC reports the datagram's real length, so an over-long one is recognised rather than
    // acted on as its first 5119 bytes.
    ssize_t n = recv(mlink().commfd, buf, datagram_size - 1, MSG_TRUNC);
    if (n < 0) return;
    if (n == 0) {
        TLOG(3, "Empty datagram from Msghub ignored.");
        return;
    }
    if (static_cast<size_t>(n) > datagram_size - 1) {
        TLOG(2, "Datagram from Msghub too long (%zd bytes), ignored.", n);
        return;
    }
    TLOG(2, "Processing command from Msghub: [%s]", buf);
    if (contains(buf, "cmd") && process_modem_command(buf)) return;
    TLOG(2, "Finished processing message from msghub");
    sendqueue_jobs_process_cmd(buf);
}

void read_international_dialing()
{
    FILE* file = std::fopen(instance_path("/var/config/international_dialing").c_str(), "r");
    if (!file) return;
    char line[30];
    while (std::fgets(line, sizeof line, file)) {
        if (contains(line, "int-dialing=disable")) {
            mlink().max_digits = 0;
            break;
        }
        if (contains(line, "max-digits")) {
            std::sscanf(line, "max-digits=%d", &mlink().max_digits);
            break;
        }
    }
    std::fclose(file);
}

int check_number_length(std::string& number)
{
    std::string stripped;
    size_t from = 0;
    if (!number.empty() && number[0] == '+') {
        stripped = "+";
        from = 1;
    }
    for (size_t i = from; i < number.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(number[i]))) stripped += number[i];
    number = stripped;
    int digits = static_cast<int>(stripped.size() - from);
    int limit = mlink().max_digits;
    return limit > 0 && digits > limit ? 0 : 1;
}

void send_time_setting_sms()
{
    std::string number;
    if (read_config_entry(modem_settings_path(), "sim_number", number, 128) != 0 || !has_digit(number.c_str())) return;
    char text[256];
    std::snprintf(text, sizeof text, "message 0^|^%s^|^0^|^%zu^|^%s", number.c_str(), std::strlen(time_setting_body),
                  time_setting_body);
    sendqueue_jobs_process_cmd(text);
}
