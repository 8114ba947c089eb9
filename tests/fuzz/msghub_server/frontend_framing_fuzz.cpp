// Feeds arbitrary front-end requests through the framing: the first byte gives the size of the
// length datagram, the next bytes are that datagram and the rest is the body datagram.
#include "msghub/server/datagrams.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const size_t length_size = std::min<size_t>(data[0] % 10, size - 1);
    const std::string length_datagram(reinterpret_cast<const char*>(data + 1), length_size);
    const std::string body_datagram(reinterpret_cast<const char*>(data + 1 + length_size), size - 1 - length_size);
    std::optional<size_t> length = parse_frontend_length(length_datagram);
    if (length_datagram.size() > frontend_length_room && length) __builtin_trap();
    if (!length) return 0;
    std::string_view body = frontend_body(body_datagram, *length);
    if (body.size() > *length || body.size() > body_datagram.size()) __builtin_trap();
    frontend_route route = classify_frontend_body(body);
    std::string device = dialout_device(body);
    if (device.size() > body.size()) __builtin_trap();
    (void)route;
    return 0;
}
