// Owns the client side of msghub's front-end socket: a length datagram, the body, one reply datagram.
// May call: common/instance, common/clock, common/wire (meeting points, framing), POSIX sockets.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The length datagram carries at most six decimal digits.
constexpr size_t frontend_max_body = 999999;

enum class exchange_status {
    replied,       // `reply` holds the reply datagram (possibly empty)
    timed_out,     // nothing came back within the time-out
    not_listening, // the kernel reported that nothing is bound to the port
    failed,        // a local error (socket, send); `error` says which
};

struct exchange_result {
    exchange_status status = exchange_status::failed;
    std::string reply;
    std::string error;
};

// Sends one request and waits up to `timeout_seconds` of the scaled clock for its reply. The socket is
// connected to msghub's address, so a datagram from any other sender is never taken for the reply.
exchange_result frontend_request(std::string_view body, double timeout_seconds);

// One request as the request builders of this library make it. Each program says how: smsctl with its
// time-out and its messages, smsweb under the lock that keeps msghub's single response file to one
// request at a time.
using frontend_asker = std::function<exchange_result(std::string_view body)>;
