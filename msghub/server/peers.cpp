// Owns the datagrams to the modem daemon, the loggers and the LB agent (see peers.h).
#include "msghub/server/peers.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "msghub/server/server_state.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t command_room = 100;
constexpr int lb_agent_port = 20208;
constexpr const char* sql_logger_path = "/var/run/SQL_SMS";
constexpr const char* inbox_logger_path = "/var/run/INBOXSQL_SMS";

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

ssize_t send_unix(int fd, std::string_view bytes, const char* logical_path)
{
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::string path = instance_path(logical_path);
    if (path.size() >= sizeof a.sun_path) return -1;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
}

} // namespace

std::string mlink_command_datagram(std::string_view command)
{
    std::string d(command_room, '\0');
    command.substr(0, command_room - 1).copy(d.data(), command_room - 1);
    return d;
}

std::string sql_logger_datagram(std::string_view path)
{
    std::string d = "add " + std::string(path);
    if (d.size() > command_room - 1) d.resize(command_room - 1);
    d.push_back('\0');
    return d;
}

std::string inbox_header_datagram(int kind, int value)
{
    int32_t words[2] = {kind, value};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string lb_nojobs_datagram()
{
    return std::string("NOJOBS", 7);
}

std::string lb_job_datagram(std::string_view job_file_name, bool api_job)
{
    if (!api_job) return mlink_command_datagram(job_file_name);
    std::string d = std::string(job_file_name) + "api";
    d.push_back('\0');
    return d;
}

int mlink_command_port(int modem_number)
{
    static constexpr int ports[8] = {40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411};
    return modem_number >= 1 && modem_number <= 8 ? ports[modem_number - 1] : 0;
}

std::string send_to_mlink(const std::string& command, int modem_number)
{
    clock_sleep(2);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "ERROR";
    int port = mlink_command_port(modem_number);
    if (port != 0)
        send_udp(fd, mlink_command_datagram(command), port);
    else
        DLOG(3, "No command port for modem %d", modem_number);
    close(fd);
    return "SUCCESS";
}

ssize_t send_job_name_to_mlink(const std::string& job_file_name)
{
    return send_udp(server().mlink_cmd_fd, mlink_command_datagram(job_file_name), mlink_command_port(1));
}

ssize_t send_datagram_to_mlink(std::string_view bytes)
{
    return send_udp(server().mlink_cmd_fd, bytes, mlink_command_port(1));
}

ssize_t send_to_sql_logger(const std::string& path)
{
    return send_unix(server().sql_sockfd, sql_logger_datagram(path), sql_logger_path);
}

int send_to_inbox_logger(int kind, int value, std::string_view text)
{
    int fd = server().inboxsql_sockfd;
    if (kind == 1) {
        if (send_unix(fd, inbox_header_datagram(1, static_cast<int>(text.size()) + 1), inbox_logger_path) < 0)
            return -1;
        std::string body(text);
        body.push_back('\0');
        send_unix(fd, body, inbox_logger_path);
        return 1;
    }
    if (kind == 4) return send_unix(fd, inbox_header_datagram(4, value), inbox_logger_path) < 0 ? -1 : 1;
    return -1;
}

ssize_t send_to_lb(std::string_view bytes)
{
    return send_udp(server().lb_fd, bytes, lb_agent_port);
}
