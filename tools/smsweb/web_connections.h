// Owns smsweb's connections: accepting them (a cap per client address and in all), reading each request
// until it is whole (a total deadline for the header block and another for the body, one
// Content-Length and no other framing), answering it and writing the answer back. A small pool of
// threads waits on one epoll set; each connection is armed for one event at a time, and the thread
// that takes the event reads what came, and answers only a request that is whole. No thread waits on a
// client: a connection that trickles its request holds a buffer, never a thread. Deadlines are seconds
// of the instance's scaled clock, and never less than a real second.
// May call: common/clock, common/instance, POSIX sockets and epoll.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct connection_limits {
    double header_seconds = 5; // from the connection's start (or the first byte of a later request) to the blank line
    double idle_seconds = 5;   // a kept-alive connection waiting for its next request
    double body_seconds = 10;  // for the body, from the end of its header, plus body_seconds_per_mib per MiB
    double body_seconds_per_mib = 15;
    double write_seconds = 30; // for an answer to be taken by the client
    size_t header_bytes = 16 * 1024;
    size_t body_bytes = 2 * 1024 * 1024;
    int per_address = 32; // open connections of one client address
    int total = 512;      // open connections in all
    int threads = 8;      // that read and answer requests
};

// A whole request as it came (request line, header block, body), and who sent it.
struct framed_request {
    std::string bytes;
    std::string remote_addr, local_addr;
    int remote_port = 0, local_port = 0;
};

// The whole answer (status line, headers, body) and whether the connection stays open for another.
struct framed_answer {
    std::string bytes;
    bool keep_alive = false;
};

// Runs in one of the connection threads: the answer to a whole request.
using request_answerer = std::function<framed_answer(const framed_request&)>;
// The answer given, before any handler, to a request refused for its framing (400, 411, 413, 431), to
// be closed after.
using refusal_answerer = std::function<std::string(int status, const std::string& message)>;

enum class conn_phase {
    idle,      // kept alive, no byte of the next request yet
    header,    // reading the request line and header block
    body,      // reading the body
    writing,   // the answer waits for the client to take it
    lingering, // answered and half-closed; the rest of a refused body is read and dropped
};

struct web_connection {
    std::mutex lock; // held by the thread that took its event, and by the sweep of deadlines
    bool closed = false;
    uint32_t generation = 0; // told apart from a later connection on the same descriptor
    int fd = -1;
    std::string peer, local;
    int peer_port = 0, local_port = 0;
    conn_phase phase = conn_phase::header;
    double deadline = 0;
    std::string in; // bytes received and not yet answered
    size_t header_end = 0, body_length = 0;
    size_t scanned = 0; // bytes of the header already searched for a bare line feed
    std::string out;    // the answer being sent; while the body comes in, the request's header block
    size_t sent = 0;
    bool close_after = false, linger = false;
};

struct web_connections {
    connection_limits limits;
    request_answerer answer;
    refusal_answerer refuse;

    int listen_fd = -1, epoll_fd = -1, wake_fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<uint32_t> generations{0};

    std::mutex table; // guards `open` and `per_address`; taken after a connection's own lock, never before
    std::map<int, std::shared_ptr<web_connection>> open;
    std::map<std::string, int> per_address;

    std::mutex sweeping;          // one thread at a time closes what is past its deadline
    std::atomic<double> swept{0}; // when that was last done
    std::vector<std::thread> threads;

    web_connections() = default;
    web_connections(const web_connections&) = delete;
    web_connections& operator=(const web_connections&) = delete;
    ~web_connections();
};

// Binds and listens on host:port (port 0: any free port); the port bound, or -1.
int connections_bind(web_connections& c, const std::string& host, int port);
// Serves in this thread and the others of the pool until connections_stop; false when not bound.
bool connections_run(web_connections& c);
// From any thread: every thread finishes the request in hand and ends; then every connection is closed.
void connections_stop(web_connections& c);
