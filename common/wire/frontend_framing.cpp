// Owns the front-end framing (see frontend_framing.h).
#include "common/wire/frontend_framing.h"

// Reads and writes the decimal length that announces a body, and cuts the body to it; the caller
// carries the length from one datagram to the next.
std::optional<size_t> parse_frontend_length(std::string_view datagram)
{
    if (datagram.empty() || datagram.size() > frontend_length_room) return std::nullopt;
    size_t n = 0;
    for (char c : datagram) {
        if (c < '0' || c > '9') return std::nullopt;
        // Six digits at most keep n within 999999, so it cannot overflow.
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

std::string_view frontend_body(std::string_view datagram, size_t length)
{
    return datagram.substr(0, length);
}

std::string frontend_length_datagram(std::string_view body)
{
    std::string length = std::to_string(body.size());
    return length.size() <= frontend_length_room ? length : std::string();
}
