// Owns a stand-in for msghub's front-end socket in tests of its clients: a UDP responder on 127.0.0.1
// at instance_port(20205) that records every request (length datagram, then body) and answers each
// with a scripted reply, writing the response file first when the script says so.
// May call: common/instance, common/wire, support/temp_root, POSIX sockets and threads.
#pragma once

#include "support/temp_root.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

struct frontend_request_seen {
    std::string length; // the first datagram, as sent
    std::string body;   // the second
};

struct frontend_reply {
    frontend_reply(std::string reply_text = {}, std::optional<std::string> file = std::nullopt, bool no_reply = false)
        : reply(std::move(reply_text)), response_file(std::move(file)), silent(no_reply)
    {
    }
    std::string reply;                        // sent back as it stands (empty: a 0-byte datagram)
    std::optional<std::string> response_file; // written to /var/run/RESPONSE_FILE before replying
    bool silent = false;                      // send no reply at all
};

// Build it after the temp_root; it answers from its own thread until it is destroyed.
class fake_frontend_peer {
  public:
    using handler = std::function<frontend_reply(const std::string& body)>;

    // Every request gets `answer(body)`; by default "SUCCESS".
    explicit fake_frontend_peer(const temp_root& root, handler answer = nullptr);
    ~fake_frontend_peer();
    fake_frontend_peer(const fake_frontend_peer&) = delete;
    fake_frontend_peer& operator=(const fake_frontend_peer&) = delete;

    bool bound() const { return fd_ >= 0; }
    std::vector<frontend_request_seen> requests();
    // The bodies alone, in order of arrival.
    std::vector<std::string> bodies();

  private:
    void serve();
    void answer(const frontend_request_seen& request, const void* peer, unsigned peer_length);

    const temp_root& root_;
    handler answer_;
    int fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<frontend_request_seen> seen_;
    std::thread thread_;
};
