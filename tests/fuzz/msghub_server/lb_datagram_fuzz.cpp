// Feeds arbitrary LB agent datagrams through their reader: only a text with "LB_OK" and without
// "LB_UP" in its first 63 bytes may ask for a job or report one.
#include "msghub/server/datagrams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    lb_message m = parse_lb_datagram(datagram);
    if (m.fields < 0 || m.fields > 6) __builtin_trap();
    if (m.kind != lb_kind::ignored) {
        std::string text(datagram.substr(0, lb_datagram_room).c_str());
        if (text.find("LB_OK") == std::string::npos || text.find("LB_UP") != std::string::npos) __builtin_trap();
        if (m.detail.size() > text.size() || m.remote_addr.size() > text.size()) __builtin_trap();
    }
    return 0;
}
