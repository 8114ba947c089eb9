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

// A deadline `seconds` from now, of the scaled clock but never nearer than one real second: a browser
// opens connections before it needs them and reuses them a moment later, which a test's small time
// scale would otherwise turn into closed connections under its feet.
double after(double seconds)
{
    // Dividing by the scale turns one real second into scaled ones: at a scale of 0.1, after(5)
    // lies max(5, 10) = 10 scaled seconds ahead, which is one real second.
    return now() + std::max(seconds, 1.0 / instance().time_scale);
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
    // The block must end in the blank line, as the one frame cuts out does. Each search for CR LF
    // below relies on that to find an end, and so does the arithmetic on its result.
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
            // Skips the append below, so the handler does not see an expectation that frame has
            // already dealt with.
            continue;
        }
        h.without_expect += line + "\r\n";
    }
    h.without_expect += "\r\n";
    if (lengths > 1) return refuse(400, "more than one Content-Length");
    if (hosts > 1) return refuse(400, "more than one Host");
    if (lengths == 1) {
        // Twelve digits at most, checked before the conversion: the largest value, 999999999999,
        // fits in 64 bits, so stoull cannot throw, and the limit on the body is then compared with
        // the true number.
        if (length_text.empty() || length_text.size() > 12 ||
            length_text.find_first_not_of("0123456789") != std::string::npos)
            return refuse(400, "Content-Length is not a number");
        h.body_length = std::stoull(length_text);
        if (h.body_length > body_limit) return refuse(413, "the body is larger than 2 MiB");
    }
    // Without a body there is nothing to invite, so frame sends no interim answer.
    if (h.body_length == 0) h.expects_continue = false;
    return h;
}

uint64_t event_key(const web_connection& conn)
{
    // The generation fills the upper 32 bits and the descriptor the lower: generation 3 on
    // descriptor 9 gives 3 * 2^32 + 9 = 12884901897. The listener and the wake descriptor use a
    // generation of 0, while connections count from 1.
    return static_cast<uint64_t>(conn.generation) << 32 | static_cast<uint32_t>(conn.fd);
}

// Arms the connection for its next event; one thread takes it.
void arm(web_connections& c, web_connection& conn, uint32_t events)
{
    epoll_event ev{};
    // One-shot disables the descriptor after one event until it is armed again. The event is
    // level-triggered, so bytes that came while the connection was being served are reported as
    // soon as it is armed.
    ev.events = events | EPOLLONESHOT;
    ev.data.u64 = event_key(conn);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_MOD, conn.fd, &ev);
}

// With the connection's lock held.
void close_connection(web_connections& c, web_connection& conn)
{
    // Makes a second call harmless. A sweep may still hold a connection that another thread
    // closed, and its descriptor number may by then belong to a newer client.
    if (conn.closed) return;
    conn.closed = true;
    // Closing the descriptor and erasing its entry happen under one hold of the table lock.
    // accept_all may be given the same number at once, but it can enter it only after the old
    // entry is gone. Callers keep a shared pointer, so the connection and its held lock outlive
    // the erase.
    std::lock_guard held(c.table);
    auto count = c.per_address.find(conn.peer);
    if (count != c.per_address.end() && --count->second <= 0) c.per_address.erase(count);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_DEL, conn.fd, nullptr);
    close(conn.fd);
    c.open.erase(conn.fd);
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
        // A full socket buffer is no failure: the result is true with bytes left over, and
        // write_out tells the two cases apart by comparing sent with the size of out.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

enum class step { wait_read, wait_write, done };

// Sends the answer; what the connection waits for next.
step write_out(web_connections& c, web_connection& conn)
{
    if (!send_some(conn)) {
        close_connection(c, conn);
        return step::done;
    }
    if (conn.sent < conn.out.size()) {
        // The deadline is set only on entering the writing phase. A client that takes a few bytes
        // at a time therefore gets write_seconds for the whole answer, not for each piece.
        if (conn.phase != conn_phase::writing) {
            conn.phase = conn_phase::writing;
            conn.deadline = after(c.limits.write_seconds);
        }
        return step::wait_write;
    }
    conn.out.clear();
    conn.sent = 0;
    if (conn.close_after) {
        if (!conn.linger) {
            close_connection(c, conn);
            return step::done;
        }
        // Half-closed, the rest of a refused request is read and dropped, so that the client reads the
        // refusal rather than a reset.
        shutdown(conn.fd, SHUT_WR);
        conn.phase = conn_phase::lingering;
        conn.deadline = after(2);
        conn.in.clear();
        return step::wait_read;
    }
    // Any bytes of a following request stay in conn.in; frame sees them on its next turn and
    // starts the header deadline.
    conn.phase = conn_phase::idle;
    conn.deadline = after(c.limits.idle_seconds);
    return step::wait_read;
}

step refuse(web_connections& c, web_connection& conn, int status, const std::string& message)
{
    // Replaces whatever out held, which may be the header block frame parked there. Lingering is
    // asked for because the rest of the refused request may still be on its way.
    conn.out = c.refuse(status, message);
    conn.sent = 0;
    conn.close_after = true;
    conn.linger = true;
    return write_out(c, conn);
}

// Moves the connection on as far as the bytes it holds allow: answers every whole request among them.
step frame(web_connections& c, web_connection& conn)
{
    for (;;) {
        // The first byte of a later request ends the idle time and starts the header deadline.
        // Further bytes do not renew it, so trickling gains a client no time.
        if (conn.phase == conn_phase::idle && !conn.in.empty()) {
            conn.phase = conn_phase::header;
            conn.deadline = after(c.limits.header_seconds);
        }
        if (conn.phase == conn_phase::header) {
            size_t end = conn.in.find(header_terminator);
            // A line that ends in a bare line feed ends the header for some parsers and not for others.
            size_t limit = std::min(end == std::string::npos ? conn.in.size() : end + 4, c.limits.header_bytes);
            // The search resumes where the last one stopped, yet looks back one byte, so a CR that
            // ended one read still pairs with the LF that begins the next. A request line ending
            // in a bare LF is refused here without waiting for a blank line.
            for (size_t i = conn.scanned; i < limit; ++i)
                if (conn.in[i] == '\n' && (i == 0 || conn.in[i - 1] != '\r'))
                    return refuse(c, conn, 400, "a header line must end in CR LF");
            conn.scanned = limit;
            // A header of exactly header_bytes, blank line included, still passes. A longer one is
            // refused once the buffer holds that many bytes, whether or not its end has been seen.
            if (end == std::string::npos || end + 4 > c.limits.header_bytes) {
                if (conn.in.size() >= c.limits.header_bytes)
                    return refuse(c, conn, 431, "the request header is too large");
                return step::wait_read;
            }
            header_check h = check_header(conn.in.substr(0, end + 4), c.limits.body_bytes);
            if (h.status != 0) return refuse(c, conn, h.status, h.message);
            conn.header_end = end + 4;
            conn.scanned = 0;
            conn.body_length = h.body_length;
            conn.out = std::move(h.without_expect); // the request as it will be answered, until then
            conn.phase = conn_phase::body;
            // With the default limits a body of 1 MiB gets 10 + 15 = 25 seconds and one of 2 MiB
            // gets 40, counted from the end of the header.
            conn.deadline = after(c.limits.body_seconds + c.limits.body_seconds_per_mib *
                                                              static_cast<double>(h.body_length) / (1024.0 * 1024.0));
            // A client that sent its body without waiting needs no invitation, so the interim
            // answer goes out only while part of the body is outstanding.
            if (h.expects_continue && conn.in.size() < conn.header_end + conn.body_length) {
                static const char interim[] = "HTTP/1.1 100 Continue\r\n\r\n";
                send(conn.fd, interim, sizeof interim - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        // A request without a body passes straight through, since its header alone makes it whole.
        if (conn.phase != conn_phase::body || conn.in.size() < conn.header_end + conn.body_length)
            return step::wait_read;
        framed_request request;
        request.bytes = std::move(conn.out);
        request.bytes.append(conn.in, conn.header_end, conn.body_length);
        // Removes just this request. What remains is the start of the next one, which the loop
        // goes on to examine once this answer is sent.
        conn.in.erase(0, conn.header_end + conn.body_length);
        request.remote_addr = conn.peer;
        request.remote_port = conn.peer_port;
        request.local_addr = conn.local;
        request.local_port = conn.local_port;
        framed_answer a;
        // An exception that left a pool thread would end the whole process, so it becomes a 500
        // answer and the connection closes after it.
        try {
            a = c.answer(request);
        } catch (...) {
            a = {c.refuse(500, "internal error"), false};
        }
        conn.out = std::move(a.bytes);
        conn.sent = 0;
        conn.close_after = !a.keep_alive;
        conn.linger = false;
        step next = write_out(c, conn);
        // The loop goes on only when the whole answer is out and the connection is kept alive. If
        // the client is slow to take it, a following request waits, so answers keep the order of
        // their requests.
        if (next != step::wait_read || conn.phase != conn_phase::idle) return next;
    }
}

step read_in(web_connections& c, web_connection& conn)
{
    char buffer[16384];
    for (;;) {
        // A connection holds at most one request and the header of the next one.
        size_t room = conn.phase == conn_phase::lingering ? sizeof buffer
                      : conn.phase == conn_phase::body    ? conn.header_end + conn.body_length + c.limits.header_bytes
                                                          : c.limits.header_bytes;
        if (conn.phase != conn_phase::lingering) {
            // Stops before a recv of zero bytes, whose result of 0 would look like a client that
            // closed. With 16000 bytes held and a limit of 16384, the next read takes at most 384;
            // what stays in the socket raises another event after arming.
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
        close_connection(c, conn); // the client closed, or the connection broke
        return step::done;
    }
    if (conn.phase == conn_phase::lingering) return step::wait_read;
    return frame(c, conn);
}

void arm_listener(web_connections& c)
{
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = static_cast<uint32_t>(c.listen_fd);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_MOD, c.listen_fd, &ev);
}

void accept_all(web_connections& c)
{
    for (;;) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(c.listen_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return; // EAGAIN, or out of descriptors: the listener is tried again at its next event
        }
        auto conn = std::make_shared<web_connection>();
        conn->fd = fd;
        // Taken before the connection is published, so an event can be matched to this connection
        // and not to an earlier one on the same descriptor.
        conn->generation = ++c.generations;
        address_text(peer, conn->peer, conn->peer_port);
        sockaddr_storage local{};
        size = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            address_text(local, conn->local, conn->local_port);
        int one = 1;
        // Small answers go out at once rather than waiting for the acknowledgement of the last ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conn->deadline = after(c.limits.header_seconds);
        std::lock_guard held(c.table);
        // The lookup creates a count of 0 for a new address, which is removed again if the
        // connection is turned away. With the default limits, the 33rd connection of an address is
        // closed while 32 are open.
        int& from_peer = c.per_address[conn->peer];
        if (from_peer >= c.limits.per_address || static_cast<int>(c.open.size()) >= c.limits.total) {
            if (from_peer == 0) c.per_address.erase(conn->peer);
            close(fd);
            continue;
        }
        ++from_peer;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = event_key(*conn);
        // Entered in the table before epoll knows the descriptor, and under the same lock, so a
        // thread that takes its first event finds the entry.
        c.open[fd] = conn;
        epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, fd, &ev);
    }
}

// How long a thread waits for an event before it looks at the deadlines, in real milliseconds.
int sweep_interval_ms(const web_connections& c)
{
    double shortest = std::min({c.limits.header_seconds, c.limits.idle_seconds, c.limits.body_seconds});
    // A twentieth of the shortest limit, kept between 50 and 250 ms. With limits of 5 seconds, a
    // scale of 1 gives 250 ms, 0.5 gives 125, and 0.1 gives 50 because the limit counts as at
    // least one real second.
    return std::clamp(static_cast<int>(std::max(shortest * instance().time_scale, 1.0) * 1000 / 20), 50, 250);
}

// Closes what is past its deadline. A connection whose lock is taken is being served: it has no deadline
// while its answer is made.
void sweep(web_connections& c)
{
    double t = now();
    double interval = sweep_interval_ms(c) / 1000.0 / instance().time_scale;
    // Every pool thread comes here after each wait, so this check lets most calls return without a
    // lock. The interval was turned into scaled seconds to match the clock.
    if (t - c.swept.load() < interval) return;
    std::unique_lock turn(c.sweeping, std::try_to_lock);
    if (!turn.owns_lock()) return;
    c.swept = t;
    // The connections are copied out so that the table lock is free before a connection's lock is
    // tried. Holding both here would reverse the lock order, and close_connection takes the table
    // lock itself.
    std::vector<std::shared_ptr<web_connection>> all;
    {
        std::lock_guard held(c.table);
        for (const auto& [fd, conn] : c.open)
            all.push_back(conn);
    }
    for (const auto& conn : all) {
        std::unique_lock serving(conn->lock, std::try_to_lock);
        if (serving.owns_lock() && conn->deadline <= t) close_connection(c, *conn);
    }
}

void serve_events(web_connections& c)
{
    const int wait_ms = sweep_interval_ms(c);
    while (!c.stopping) {
        epoll_event ev{};
        // Takes one event at a time, leaving others to idle threads. The timeout lets the
        // deadlines be checked even when no client sends anything.
        int n = epoll_wait(c.epoll_fd, &ev, 1, wait_ms);
        sweep(c);
        if (n <= 0 || c.stopping) continue;
        int fd = static_cast<int>(ev.data.u64 & 0xffffffffu);
        uint32_t generation = static_cast<uint32_t>(ev.data.u64 >> 32);
        // The wake event is not read, so it stays ready for the other threads; the loop condition
        // does the stopping.
        if (fd == c.wake_fd) continue;
        if (fd == c.listen_fd) {
            accept_all(c);
            arm_listener(c);
            continue;
        }
        std::shared_ptr<web_connection> conn;
        {
            std::lock_guard held(c.table);
            auto it = c.open.find(fd);
            // Between the wait and this lookup the connection may have been closed and its number
            // given to a new one. The generation then differs and the stale event is dropped.
            if (it != c.open.end() && it->second->generation == generation) conn = it->second;
        }
        if (!conn) continue;
        std::lock_guard serving(conn->lock);
        // Another thread may have closed it after the lookup, while this one waited for the lock.
        if (conn->closed) continue;
        step next = conn->phase == conn_phase::writing ? write_out(c, *conn) : read_in(c, *conn);
        // Arming comes last, when the state is settled. A thread that takes the new event at once
        // still waits for the lock held here. After step::done the descriptor is closed and must
        // not be armed.
        if (next == step::wait_read) arm(c, *conn, EPOLLIN);
        if (next == step::wait_write) arm(c, *conn, EPOLLOUT);
    }
}

} // namespace

web_connections::~web_connections()
{
    // The threads must be stopped and joined before any descriptor is closed, since they use them
    // until they end. After a finished connections_run, the thread list and the table are already
    // empty.
    connections_stop(*this);
    for (auto& t : threads)
        if (t.joinable()) t.join();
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
    // Tries the addresses in the order the resolver gave them and keeps the first that both binds
    // and listens.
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
    // Asks the socket for its port, because with port 0 the system chooses the number.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) address_text(bound, text, bound_port);
    c.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    c.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The listener is not yet stored in c, so it is closed here; whichever of the other two was
    // opened is left to the destructor. listen_fd stays -1, which makes connections_run return
    // false.
    if (c.epoll_fd < 0 || c.wake_fd < 0) {
        close(fd);
        return -1;
    }
    c.listen_fd = fd;
    epoll_event listener{};
    listener.events = EPOLLIN | EPOLLONESHOT;
    listener.data.u64 = static_cast<uint32_t>(c.listen_fd);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, c.listen_fd, &listener);
    // Not one-shot: once written, it wakes every thread, and they all see that the server stops.
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = static_cast<uint32_t>(c.wake_fd);
    epoll_ctl(c.epoll_fd, EPOLL_CTL_ADD, c.wake_fd, &wake);
    return bound_port;
}

bool connections_run(web_connections& c)
{
    if (c.listen_fd < 0) return false;
    // Counts from 1 because the calling thread serves too: a limit of 8 starts 7 more.
    for (int i = 1; i < c.limits.threads; ++i)
        c.threads.emplace_back([&c] { serve_events(c); });
    serve_events(c);
    for (auto& t : c.threads)
        t.join();
    c.threads.clear();
    // With the pool joined, nothing serves these connections any longer, so they are closed
    // without taking their own locks. The stopping flag stays set, so a later run would serve
    // nobody and return at once.
    std::lock_guard held(c.table);
    for (auto& [fd, conn] : c.open)
        close(fd);
    c.open.clear();
    c.per_address.clear();
    return true;
}

void connections_stop(web_connections& c)
{
    // The flag is set before the wake descriptor is written, so a thread roused by the write
    // already sees it. Before a successful bind there may be no wake descriptor, and the flag
    // alone is set.
    c.stopping = true;
    uint64_t one = 1;
    if (c.wake_fd >= 0) (void)!write(c.wake_fd, &one, sizeof one);
}
