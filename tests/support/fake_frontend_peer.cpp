// Owns the stand-in for msghub's front-end socket (see fake_frontend_peer.h).
#include "support/fake_frontend_peer.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Answers requests on a loopback UDP socket from one background thread. serve() pairs the
// datagrams, length then body, and records each pair in seen_; answer() then asks the handler for
// a reply and sends it to the body's sender. requests() copies seen_ under the same mutex, so a
// test can look while the thread is serving.
fake_frontend_peer::fake_frontend_peer(const temp_root& root, handler answer) : root_(root), answer_(std::move(answer))
{
    if (!answer_) answer_ = [](const std::string&) { return frontend_reply{"SUCCESS"}; };
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(instance_port(frontend_port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
    // After a failed bind fd_ is -1, so bound() is false and no thread starts.
    if (fd_ < 0 || pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
}

fake_frontend_peer::~fake_frontend_peer()
{
    if (thread_.joinable()) {
        char b = 1;
        ssize_t ignored = write(stop_pipe_[1], &b, 1);
        (void)ignored;
        // The thread uses the descriptors and members, so it has to end before they are closed.
        thread_.join();
    }
    for (int fd : {fd_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0) close(fd);
}

std::vector<frontend_request_seen> fake_frontend_peer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

std::vector<std::string> fake_frontend_peer::bodies()
{
    std::vector<std::string> out;
    for (const auto& r : requests())
        out.push_back(r.body);
    return out;
}

void fake_frontend_peer::serve()
{
    std::optional<std::string> length;
    for (;;) {
        struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // The stop pipe is checked before the socket, so requests still queued at destruction go
        // unanswered.
        if (fds[1].revents) return;
        char buffer[65536];
        struct sockaddr_in peer {};
        socklen_t peer_length = sizeof peer;
        ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<struct sockaddr*>(&peer), &peer_length);
        if (n < 0) continue;
        std::string datagram(buffer, static_cast<size_t>(n));
        // As msghub does: the first datagram is the length, the next one the body.
        if (!length) {
            length = datagram;
            continue;
        }
        frontend_request_seen request{*length, datagram};
        length.reset();
        {
            // Recorded before the answer is sent, so a client holding its reply can count on
            // requests() listing it. The lock ends before the handler runs, which may therefore
            // call requests() itself.
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(request);
        }
        answer(request, &peer, peer_length);
    }
}

void fake_frontend_peer::answer(const frontend_request_seen& request, const void* peer, unsigned peer_length)
{
    frontend_reply r = answer_(request.body);
    // Written before the reply, so the file is there when the client hears back; a silent reply
    // still writes it.
    if (r.response_file) root_.write_file(response_file_path, *r.response_file);
    if (r.silent) return;
    sendto(fd_, r.reply.data(), r.reply.size(), 0, static_cast<const struct sockaddr*>(peer), peer_length);
}
