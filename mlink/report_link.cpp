// Owns the report socket to msghub and the spool of the reports it could not take (see report_link.h).
#include "mlink/report_link.h"

#include "common/instance.h"
#include "common/log.h"
#include "mlink/state.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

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
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        data.append(buf, static_cast<size_t>(n));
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
    if (ok)
        rename(temp.c_str(), path.c_str());
    else
        unlink(temp.c_str());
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
    if (pos > 0)
        TLOG(2, "Spool of reports found; sending it once msghub takes reports.");
    else
        unlink(instance_path(spool_path).c_str());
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

int request_first_job()
{
    mlink_state& m = mlink();
    if (m.job_requested) return 0;
    request_pending_job();
    m.job_requested = true;
    return 1;
}
