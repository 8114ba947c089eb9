// Feeds arbitrary report datagrams (cut to the 511 bytes the server reads) through the dispatcher
// and the received-record splitter: a record that splits must rebuild to the datagram it came from.
#include "msghub/server/datagrams.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string datagram(reinterpret_cast<const char*>(data), std::min<size_t>(size, 511));
    report_action a = dispatch_report(datagram);
    if (a.fields < 0 || a.fields > 6) __builtin_trap();
    if (a.record) {
        const received_record& r = *a.record;
        std::string rebuilt =
            r.tag + "^|^" + r.sender + "^|^" + r.date + "^|^" + r.time + "^|^" + r.text + "^|^" + r.encoding;
        if (rebuilt != datagram && rebuilt + "^|^" != datagram) __builtin_trap();
        if (r.tag.find("^|^") != std::string::npos || r.sender.find("^|^") != std::string::npos ||
            r.date.find("^|^") != std::string::npos || r.time.find("^|^") != std::string::npos ||
            r.encoding.find("^|^") != std::string::npos)
            __builtin_trap();
        if (build_action_buffer(r).size() != action_buffer_size) __builtin_trap();
    }
    std::string copy = datagram;
    char* fields[7];
    int count = 0;
    split_fields(copy.data(), fields, count, "^|");
    if (count < 0 || count > 6 || fields[count] != nullptr) __builtin_trap();
    return 0;
}
