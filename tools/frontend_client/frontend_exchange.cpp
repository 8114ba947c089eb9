// Owns the front-end datagram exchange (see frontend_exchange.h).
#include "tools/frontend_client/frontend_exchange.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/wire/frontend_framing.h"
#include "common/wire/meeting_points.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One request runs over a fresh UDP socket on the loopback address: connect, send the length, send
// the body, wait for one reply. The helpers write their outcome into a shared exchange_result,
// which starts out as failed, so early returns need only add the error text. This type owns the
// descriptor and closes it on every way out of the request.
struct socket_fd {
    int fd = -1;
    ~socket_fd()
    {
        if (fd >= 0) close(fd);
    }
};

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + strerror(errno);
}

bool send_datagram(int fd, std::string_view bytes, exchange_result& result)
{
    if (send(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) return true;
    // On a connected UDP socket a send can report the refusal of an earlier datagram, so the
    // body's send may reveal that nobody took the length.
    if (errno == ECONNREFUSED) {
        result.status = exchange_status::not_listening;
    } else {
        result.status = exchange_status::failed;
        result.error = errno_text("send");
    }
    return false;
}

// Waits for the reply; a refused connection (ICMP port unreachable) shows up here as ECONNREFUSED.
void receive_reply(int fd, double timeout_seconds, exchange_result& result)
{
    // Splits the seconds into whole and fractional parts: 2.5 becomes 2 s and 500000 µs.
    struct timeval left {};
    left.tv_sec = static_cast<time_t>(timeout_seconds);
    left.tv_usec = static_cast<suseconds_t>((timeout_seconds - static_cast<double>(left.tv_sec)) * 1e6);
    for (;;) {
        // Rebuilt on each pass, since select overwrites the set.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int ready = clock_select(fd + 1, &readable, nullptr, nullptr, &left);
        // A signal is no result; the wait goes on without setting the time-out anew.
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            result.status = exchange_status::failed;
            result.error = errno_text("select");
            return;
        }
        if (ready == 0) {
            result.status = exchange_status::timed_out;
            return;
        }
        // Larger than any UDP payload over IPv4 (65507 bytes), so a reply is not cut off.
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = errno == ECONNREFUSED ? exchange_status::not_listening : exchange_status::failed;
            if (errno != ECONNREFUSED) result.error = errno_text("recv");
            return;
        }
        // An empty datagram (n of 0) counts as a reply too; for UDP it does not mean a closed
        // connection.
        result.status = exchange_status::replied;
        result.reply.assign(buffer, static_cast<size_t>(n));
        return;
    }
}

} // namespace

exchange_result frontend_request(std::string_view body, double timeout_seconds)
{
    exchange_result result;
    // Checked before a socket exists: a longer body would need more than the six digits of the
    // length datagram.
    if (body.size() > frontend_max_body) {
        result.error = "request too long for the front-end protocol";
        return result;
    }
    socket_fd sock;
    sock.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) {
        result.error = errno_text("socket");
        return result;
    }
    struct sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(instance_port(frontend_port)));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // For UDP this sends nothing. It fixes the peer, which filters out other senders and lets the
    // kernel report a refused port as ECONNREFUSED.
    if (connect(sock.fd, reinterpret_cast<const struct sockaddr*>(&server), sizeof server) != 0) {
        result.error = errno_text("connect");
        return result;
    }
    std::string length = frontend_length_datagram(body);
    // The length has to go first, and the body is not sent once the length has failed.
    if (!send_datagram(sock.fd, length, result) || !send_datagram(sock.fd, body, result)) return result;
    receive_reply(sock.fd, timeout_seconds, result);
    return result;
}
