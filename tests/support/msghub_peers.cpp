// Owns the stand-ins for the message server's peers (see msghub_peers.h).
#include "support/msghub_peers.h"

#include "common/instance.h"
#include "common/wire/frontend_framing.h"
#include "common/wire/meeting_points.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Plays the message server's peers over datagram sockets. The recorders bind their address on
// construction and have no thread: arrivals wait in the kernel until a query drains them into
// received_. The front-end client keeps one socket for sending and receiving, so replies to its
// sender address reach it. Setup problems are recorded as test failures, and the constructor then
// carries on.
const char* const sql_logger_socket = sql_logger_socket_path;
const char* const inbox_logger_socket = inbox_logger_socket_path;

namespace {

struct sockaddr_in loopback(int port)
{
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    // The port is mapped by instance_port before it is put into network byte order.
    a.sin_port = htons(static_cast<uint16_t>(instance_port(port)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

struct sockaddr_un unix_address(const std::string& path)
{
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    // A path that fills sun_path leaves no byte for the NUL. ADD_FAILURE does not return, so
    // snprintf goes on to store a shortened path in a test already marked failed.
    if (path.size() >= sizeof a.sun_path) ADD_FAILURE() << "socket path too long: " << path;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return a;
}

} // namespace

datagram_recorder::~datagram_recorder()
{
    if (fd_ >= 0) close(fd_);
    // Closing a bound Unix socket leaves its file behind. The path is empty for the LB agent,
    // which uses a port.
    if (!unix_path_.empty()) unlink(unix_path_.c_str());
}

void datagram_recorder::drain()
{
    if (fd_ < 0) return;
    // Larger than the biggest UDP payload over IPv4 (65507 bytes), so such datagrams are not cut.
    std::vector<char> buf(65536);
    while (true) {
        // With MSG_DONTWAIT an empty queue gives an error, which ends the loop; an empty datagram
        // gives 0 and is recorded as an empty string.
        ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) return;
        received_.emplace_back(buf.data(), static_cast<size_t>(n));
    }
}

std::vector<std::string> datagram_recorder::datagrams()
{
    drain();
    // Hands out a copy of everything since construction, so counts in wait_for_count are totals
    // and not new arrivals.
    return received_;
}

bool datagram_recorder::wait_for_count(size_t n, double seconds)
{
    return wait_until([&] { return datagrams().size() >= n; }, seconds);
}

unix_logger_standin::unix_logger_standin(const temp_root& root, const std::string& logical_path)
{
    unix_path_ = root.path(logical_path);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = unix_address(unix_path_);
    // bind fails when the path already exists, so a leftover file has to go first.
    unlink(unix_path_.c_str());
    if (bind(fd_, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) != 0)
        ADD_FAILURE() << "cannot bind " << unix_path_;
}

lb_agent_standin::lb_agent_standin()
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = loopback(lb_agent_port);
    if (bind(fd_, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) != 0)
        ADD_FAILURE() << "cannot bind the LB agent's port";
}

bool lb_agent_standin::send(const std::string& bytes)
{
    struct sockaddr_in a = loopback(lb_report_port);
    // Goes out through the bound socket, so the receiver sees the agent's own port as the sender.
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

frontend_client::frontend_client() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    // Room for many queued replies and requests.
    int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

frontend_client::~frontend_client()
{
    if (fd_ >= 0) close(fd_);
}

bool frontend_client::send_raw(const std::string& bytes)
{
    struct sockaddr_in a = loopback(frontend_port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> frontend_client::receive(double seconds)
{
    struct pollfd p = {fd_, POLLIN, 0};
    // poll takes whole milliseconds: 0.25 becomes 250, and 0 just checks what is already queued.
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return std::nullopt;
    std::vector<char> buf(65536);
    ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0) return std::nullopt;
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::optional<std::string> frontend_client::request(const std::string& body, double seconds)
{
    // The length goes out as a datagram of its own ahead of the body. The next queued datagram is
    // taken as the reply, so earlier replies must have been received first.
    if (!send_raw(frontend_length_datagram(body)) || !send_raw(body)) return std::nullopt;
    return receive(seconds);
}

bool send_report(const temp_root& root, const std::string& bytes)
{
    // The socket is never bound, so the report carries no address to answer to.
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = unix_address(root.path(report_socket_path));
    ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&a), sizeof a);
    close(fd);
    return n == static_cast<ssize_t>(bytes.size());
}
