// Owns the front-end framing: each request is a length datagram (the body's size in decimal), then
// the body in a second datagram; msghub answers with one reply datagram.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Front-end framing: a length datagram of 1 to 6 decimal digits, then a body of that many bytes.
inline constexpr size_t frontend_length_room = 6;
// The announced length; none when the datagram is not 1 to 6 digits (a body sent unannounced, a
// length that is not a number, a length datagram longer than its buffer). 0 is a valid length.
std::optional<size_t> parse_frontend_length(std::string_view datagram);
// The body as served: cut to the announced length.
std::string_view frontend_body(std::string_view datagram, size_t length);

// The length datagram that announces a body (a body over 999999 bytes cannot be announced: "").
std::string frontend_length_datagram(std::string_view body);
