// Owns the datagrams to the modem daemon, the loggers and the LB agent (see peers.h).
#include "msghub/server/peers.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/job_handout.h"
#include "common/log.h"
#include "common/wire/meeting_points.h"
#include "msghub/server/handed_jobs.h"
#include "msghub/server/server_state.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct sockaddr_in loopback(int port)
{
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(instance_port(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

ssize_t send_udp(int fd, std::string_view bytes, int port)
{
    struct sockaddr_in a = loopback(port);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
}

ssize_t send_unix(int fd, std::string_view bytes, const char* logical_path, int flags = 0)
{
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::string path = instance_path(logical_path);
    if (path.size() >= sizeof a.sun_path) return -1;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return sendto(fd, bytes.data(), bytes.size(), flags, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
}

struct logger_link {
    int fd;
    const char* logical_path;
    const char* name;
    logger_backlog& backlog;
};

logger_link sql_logger()
{
    return {server().sql_sockfd, sql_logger_socket_path, "SQL logger", server().sql_backlog};
}

logger_link inbox_logger()
{
    return {server().inboxsql_sockfd, inbox_logger_socket_path, "inbox logger", server().inbox_backlog};
}

enum class sent { all, queue_full, failed };

// Sends the datagrams from the front without waiting, removing each one that went.
sent send_without_waiting(const logger_link& link, std::vector<std::string>& datagrams)
{
    while (!datagrams.empty()) {
        if (send_unix(link.fd, datagrams.front(), link.logical_path, MSG_DONTWAIT) < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? sent::queue_full : sent::failed;
        datagrams.erase(datagrams.begin());
    }
    return sent::all;
}

void drop_record(const logger_link& link, const logger_backlog::entry& e, const char* why)
{
    DLOG(2, "Record for the %s dropped (%s): %zu datagram(s)%s%s", link.name, why, e.datagrams.size(),
         e.record_path.empty() ? "" : ", record ", e.record_path.c_str());
    if (!e.record_path.empty()) unlink(instance_path(e.record_path).c_str());
}

// Oldest first, until the logger's queue is full again. A record the logger cannot take at all (it is
// not there) is dropped, as a record sent without a backlog would have been.
void flush_backlog(const logger_link& link)
{
    std::deque<logger_backlog::entry>& records = link.backlog.records;
    while (!records.empty()) {
        sent r = send_without_waiting(link, records.front().datagrams);
        if (r == sent::queue_full) return;
        if (r == sent::failed) drop_record(link, records.front(), std::strerror(errno));
        records.pop_front();
    }
}

// The record's datagrams in order, or behind those already waiting. Returns how far it went: the
// first datagram refused (not sent, not queued) is `failed`; anything sent or queued is `all`.
sent send_record(const logger_link& link, std::vector<std::string> datagrams, const std::string& record_path)
{
    flush_backlog(link);
    size_t total = datagrams.size();
    sent r = link.backlog.records.empty() ? send_without_waiting(link, datagrams) : sent::queue_full;
    if (r != sent::queue_full) return r == sent::failed && datagrams.size() == total ? sent::failed : sent::all;
    if (link.backlog.records.size() >= logger_backlog_room) {
        // Only a record behind others meets a full backlog, so none of it went. The newest goes: what
        // waits keeps its order and the logger gets it once it reads again.
        DLOG(2, "The %s does not read: %zu records wait, a new one is dropped", link.name, link.backlog.records.size());
        return sent::failed;
    }
    if (link.backlog.records.empty()) DLOG(3, "The %s's queue is full: records wait in msghub", link.name);
    link.backlog.records.push_back({std::move(datagrams), record_path});
    return sent::all;
}

} // namespace

int mlink_command_port(int modem_number)
{
    return modem_number >= 1 && modem_number <= 8 ? mlink_ports[modem_number - 1] : 0;
}

std::string send_to_mlink(const std::string& command, int modem_number)
{
    // A modem without a command port has no daemon to tell: nothing is sent, and it is no success.
    int port = mlink_command_port(modem_number);
    if (port == 0) {
        DLOG(3, "No command port for modem %d", modem_number);
        return "ERROR";
    }
    clock_sleep(2);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "ERROR";
    send_udp(fd, mlink_command_datagram(command), port);
    close(fd);
    return "SUCCESS";
}

ssize_t send_job_name_to_mlink(const std::string& job_file_name)
{
    return send_datagram_to_mlink(mlink_command_datagram(job_file_name));
}

ssize_t send_datagram_to_mlink(std::string_view bytes)
{
    // A job command is recorded before it goes: should mlink die before reading it, the next mlink
    // is given it (relist_unread_handouts) instead of the job being lost with the socket.
    std::string job = handout_job_path(bytes);
    if (!job.empty() && !record_handout(bytes))
        DLOG(2, "Cannot record the job handed to mlink: [%s]", std::string(bytes.substr(0, bytes.find('\0'))).c_str());
    // Its file goes once the job is over; one without a record is left, as it could go too soon.
    else if (!job.empty())
        note_handed_job(job);
    return send_udp(server().mlink_cmd_fd, bytes, mlink_command_port(1));
}

ssize_t send_to_sql_logger(const std::string& path)
{
    std::string datagram = sql_logger_datagram(path);
    ssize_t size = static_cast<ssize_t>(datagram.size());
    return send_record(sql_logger(), {std::move(datagram)}, path) == sent::all ? size : -1;
}

int send_to_inbox_logger(int kind, int value, std::string_view text)
{
    std::vector<std::string> datagrams;
    if (kind == 1) {
        std::string body(text);
        body.push_back('\0');
        datagrams = {inbox_header_datagram(1, static_cast<int>(text.size()) + 1), std::move(body)};
    } else if (kind == 4) {
        datagrams = {inbox_header_datagram(4, value)};
    } else {
        return -1;
    }
    return send_record(inbox_logger(), std::move(datagrams), "") == sent::all ? 1 : -1;
}

void flush_logger_backlogs()
{
    flush_backlog(sql_logger());
    flush_backlog(inbox_logger());
}

ssize_t send_to_lb(std::string_view bytes)
{
    return send_udp(server().lb_fd, bytes, lb_agent_port);
}
