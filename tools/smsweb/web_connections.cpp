// Owns smsweb's connections (see web_connections.h).
#include "tools/smsweb/web_connections.h"

#include "common/clock.h"
#include "common/instance.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* header_terminator = "\r\n\r\n";

double now()
{
    return clock_now();
}

void address_text(const sockaddr_storage& a, std::string& text, int& port)
{
    char buffer[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, buffer, sizeof buffer);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, buffer, sizeof buffer);
        port = ntohs(v6->sin6_port);
    }
    text = buffer;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return s;
}

std::string trimmed(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

struct header_check {
    int status = 0; // 0: usable
    std::string message;
    size_t body_length = 0;
    bool expects_continue = false;
    std::string without_expect; // the header block less an "Expect: 100-continue" line the loop answered
};

// Reads the header block the way the request parser behind will, and refuses what the two could read
// differently: a line ending in a bare line feed, a folded line, a line without a colon, more than one
// Content-Length (or Host), a Content-Length that is not a plain number, any Transfer-Encoding.
header_check check_header(const std::string& block, size_t body_limit)
{
    header_check h;
    auto refuse = [&](int status, const std::string& message) {
        h.status = status;
        h.message = message;
        return h;
    };
    for (size_t i = 0; i < block.size(); ++i)
        if (block[i] == '\n' && (i == 0 || block[i - 1] != '\r')) return refuse(400, "a header line must end in CR LF");
    size_t line_end = block.find("\r\n");
    h.without_expect = block.substr(0, line_end + 2);
    int lengths = 0, hosts = 0;
    std::string length_text;
    for (size_t at = line_end + 2; at < block.size();) {
        size_t end = block.find("\r\n", at);
        std::string line = block.substr(at, end - at);
        at = end + 2;
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') return refuse(400, "folded header lines are not accepted");
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return refuse(400, "a header line without a name");
        std::string name = lower(line.substr(0, colon));
        if (name.find_first_of(" \t") != std::string::npos) return refuse(400, "a header name holds a blank");
        std::string value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            ++lengths;
            length_text = value;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            return lengths > 0 ? refuse(400, "Content-Length and Transfer-Encoding conflict")
                               : refuse(411, "send the body with a Content-Length");
        } else if (name == "expect" && lower(value) == "100-continue") {
            h.expects_continue = true;
            continue;
        }
        h.without_expect += line + "\r\n";
    }
    h.without_expect += "\r\n";
    if (lengths > 1) return refuse(400, "more than one Content-Length");
    if (hosts > 1) return refuse(400, "more than one Host");
    if (lengths == 1) {
        if (length_text.empty() || length_text.size() > 12 ||
            length_text.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length is not a number");
        h.body_length = std::stoull(length_text);
        if (h.body_length > body_limit) return refuse(413, "the body is larger than 2 MiB");
    }
    if (h.body_length == 0) h.expects_continue = false;
    return h;
}

void set_events(web_connections& c, web_connection& conn, uint32_t events)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = conn.fd;
    if (epoll_ctl(c.epoll_fd, EPOLL_CTL_MOD, conn.fd, &ev) != 0 && errno == ENOENT)
        epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, conn.fd, &ev);
}

void close_connection(web_connections& c, int fd)
{
    auto it = c.open.find(fd);
    if (it == c.open.end()) return;
    auto count = c.per_address.find(it->second->peer);
    if (count != c.per_address.end() && --count->second <= 0) c.per_address.erase(count);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    c.open.erase(it);
}

// Sends what it can without waiting; false when the connection broke.
bool send_some(web_connection& conn)
{
    while (conn.sent < conn.out.size()) {
        ssize_t n =
            send(conn.fd, conn.out.data() + conn.sent, conn.out.size() - conn.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            conn.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void frame(web_connections& c, web_connection& conn);

// The answer was sent in full: close, linger, or wait for the next request.
void answered(web_connections& c, web_connection& conn)
{
    conn.out.clear();
    conn.sent = 0;
    if (conn.close_after) {
        if (!conn.linger) return close_connection(c, conn.fd);
        shutdown(conn.fd, SHUT_WR);
        conn.phase = conn_phase::lingering;
        conn.deadline = now() + 2;
        conn.in.clear();
        return set_events(c, conn, EPOLLIN);
    }
    conn.phase = conn_phase::idle;
    conn.deadline = now() + c.limits.idle_seconds;
    set_events(c, conn, EPOLLIN);
    frame(c, conn);
}

void write_out(web_connections& c, web_connection& conn)
{
    if (!send_some(conn)) return close_connection(c, conn.fd);
    if (conn.sent < conn.out.size()) {
        if (conn.phase != conn_phase::writing) {
            conn.phase = conn_phase::writing;
            conn.deadline = now() + c.limits.write_seconds;
        }
        return set_events(c, conn, EPOLLOUT);
    }
    answered(c, conn);
}

void refuse(web_connections& c, web_connection& conn, int status, const std::string& message)
{
    conn.out = c.refuse(status, message);
    conn.sent = 0;
    conn.close_after = true;
    conn.linger = true;
    write_out(c, conn);
}

// Moves the connection on as far as the bytes it holds allow.
void frame(web_connections& c, web_connection& conn)
{
    if (conn.phase == conn_phase::idle && !conn.in.empty()) {
        conn.phase = conn_phase::header;
        conn.deadline = now() + c.limits.header_seconds;
    }
    if (conn.phase == conn_phase::header) {
        size_t end = conn.in.find(header_terminator);
        // A line that ends in a bare line feed ends the header for some parsers and not for others.
        size_t limit = std::min(end == std::string::npos ? conn.in.size() : end + 4, c.limits.header_bytes);
        for (size_t i = conn.scanned; i < limit; ++i)
            if (conn.in[i] == '\n' && (i == 0 || conn.in[i - 1] != '\r'))
                return refuse(c, conn, 400, "a header line must end in CR LF");
        conn.scanned = limit;
        if (end == std::string::npos || end + 4 > c.limits.header_bytes) {
            if (conn.in.size() >= c.limits.header_bytes) refuse(c, conn, 431, "the request header is too large");
            return;
        }
        header_check h = check_header(conn.in.substr(0, end + 4), c.limits.body_bytes);
        if (h.status != 0) return refuse(c, conn, h.status, h.message);
        conn.header_end = end + 4;
        conn.scanned = 0;
        conn.body_length = h.body_length;
        conn.request.bytes = std::move(h.without_expect);
        conn.phase = conn_phase::body;
        conn.deadline = now() + c.limits.body_seconds +
                        c.limits.body_seconds_per_mib * static_cast<double>(h.body_length) / (1024.0 * 1024.0);
        if (h.expects_continue && conn.in.size() < conn.header_end + conn.body_length) {
            static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
            send(conn.fd, interim, sizeof interim - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    if (conn.phase == conn_phase::body && conn.in.size() >= conn.header_end + conn.body_length) {
        conn.request.bytes.append(conn.in, conn.header_end, conn.body_length);
        conn.in.erase(0, conn.header_end + conn.body_length);
        conn.request.remote_addr = conn.peer;
        conn.request.remote_port = conn.peer_port;
        conn.request.local_addr = conn.local;
        conn.request.local_port = conn.local_port;
        conn.phase = conn_phase::working;
        // Out of the loop's set while a worker has it, so a hang-up cannot wake the loop again and again.
        epoll_ctl(c.epoll_fd, EPOLL_CTL_DEL, conn.fd, nullptr);
        std::lock_guard held(c.lock);
        c.queue.push_back(&conn);
        c.work_ready.notify_one();
    }
}

void read_in(web_connections& c, web_connection& conn)
{
    char buffer[16384];
    for (;;) {
        // A connection holds at most one request and the header of the next one.
        size_t room = conn.phase == conn_phase::lingering ? sizeof buffer
                      : conn.phase == conn_phase::body    ? conn.header_end + conn.body_length + c.limits.header_bytes
                                                          : c.limits.header_bytes;
        if (conn.phase != conn_phase::lingering) {
            if (conn.in.size() >= room) break;
            room = std::min(room - conn.in.size(), sizeof buffer);
        }
        ssize_t n = recv(conn.fd, buffer, room, 0);
        if (n > 0) {
            if (conn.phase != conn_phase::lingering) conn.in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        return close_connection(c, conn.fd); // the client closed, or the connection broke
    }
    if (conn.phase == conn_phase::lingering) return;
    frame(c, conn);
}

void accept_all(web_connections& c)
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(c.listen_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN, or out of descriptors: the listener is tried again at the next wake-up
        }
        auto conn = std::make_unique<web_connection>();
        conn->fd = fd;
        address_text(peer, conn->peer, conn->peer_port);
        int& from_peer = c.per_address[conn->peer];
        if (from_peer >= c.limits.per_address || static_cast<int>(c.open.size()) >= c.limits.total) {
            if (from_peer == 0) c.per_address.erase(conn->peer);
            close(fd);
            continue;
        }
        ++from_peer;
        sockaddr_storage local{};
        size = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            address_text(local, conn->local, conn->local_port);
        int one = 1;
        // Small answers go out at once rather than waiting for the acknowledgement of the last ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conn->deadline = now() + c.limits.header_seconds;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
        c.open[fd] = std::move(conn);
    }
}

void take_finished(web_connections& c)
{
    uint64_t count;
    while (read(c.wake_fd, &count, sizeof count) > 0) {
    }
    std::vector<web_connection*> back;
    {
        std::lock_guard held(c.lock);
        back.swap(c.finished);
    }
    for (web_connection* conn : back) {
        conn->phase = conn_phase::header; // anything but working: write_out decides what follows
        write_out(c, *conn);
    }
}

// Closes what is past its deadline; the time to the next deadline in real milliseconds.
int sweep(web_connections& c)
{
    double t = now(), next = t + 1;
    std::vector<int> expired;
    for (const auto& [fd, conn] : c.open) {
        if (conn->phase == conn_phase::working) continue;
        if (conn->deadline <= t)
            expired.push_back(fd);
        else
            next = std::min(next, conn->deadline);
    }
    for (int fd : expired)
        close_connection(c, fd);
    double real_ms = (next - t) * instance().time_scale * 1000;
    return std::clamp(static_cast<int>(real_ms) + 1, 1, 1000);
}

void worker(web_connections& c)
{
    for (;;) {
        web_connection* conn = nullptr;
        {
            std::unique_lock held(c.lock);
            c.work_ready.wait(held, [&] { return c.stopping || !c.queue.empty(); });
            if (c.stopping) return;
            conn = c.queue.front();
            c.queue.pop_front();
        }
        framed_answer a;
        try {
            a = c.answer(conn->request);
        } catch (...) {
            a = {c.refuse(500, "internal error"), false};
        }
        conn->request.bytes.clear();
        conn->out = std::move(a.bytes);
        conn->sent = 0;
        conn->close_after = !a.keep_alive;
        conn->linger = false;
        // Most answers fit the socket's buffer: sent here, the loop only has to take the connection back.
        send_some(*conn);
        std::lock_guard held(c.lock);
        c.finished.push_back(conn);
        uint64_t one = 1;
        (void)!write(c.wake_fd, &one, sizeof one);
    }
}

} // namespace

web_connections::~web_connections()
{
    connections_stop(*this);
    for (auto& w : workers)
        if (w.joinable()) w.join();
    for (auto& [fd, conn] : open)
        close(fd);
    for (int fd : {listen_fd, epoll_fd, wake_fd})
        if (fd >= 0) close(fd);
}

int connections_bind(web_connections& c, const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 128) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    std::string text;
    int bound_port = -1;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) address_text(bound, text, bound_port);
    c.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    c.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (c.epoll_fd < 0 || c.wake_fd < 0) {
        close(fd);
        return -1;
    }
    c.listen_fd = fd;
    for (int watched : {c.listen_fd, c.wake_fd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = watched;
        epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, watched, &ev);
    }
    return bound_port;
}

bool connections_run(web_connections& c)
{
    if (c.listen_fd < 0) return false;
    for (int i = 0; i < c.limits.workers; ++i)
        c.workers.emplace_back([&c] { worker(c); });
    epoll_event events[64];
    for (;;) {
        {
            std::lock_guard held(c.lock);
            if (c.stopping) break;
        }
        int n = epoll_wait(c.epoll_fd, events, 64, sweep(c));
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == c.listen_fd) {
                accept_all(c);
            } else if (fd == c.wake_fd) {
                take_finished(c);
            } else if (auto it = c.open.find(fd); it != c.open.end()) {
                web_connection& conn = *it->second;
                if (conn.phase == conn_phase::writing)
                    write_out(c, conn);
                else if (conn.phase != conn_phase::working)
                    read_in(c, conn);
            }
        }
    }
    c.work_ready.notify_all();
    for (auto& w : c.workers)
        w.join();
    c.workers.clear();
    for (auto& [fd, conn] : c.open)
        close(fd);
    c.open.clear();
    c.per_address.clear();
    return true;
}

void connections_stop(web_connections& c)
{
    {
        std::lock_guard held(c.lock);
        c.stopping = true;
    }
    c.work_ready.notify_all();
    uint64_t one = 1;
    if (c.wake_fd >= 0) (void)!write(c.wake_fd, &one, sizeof one);
}
