// Feeds arbitrary job names through parse_job_name; the first byte picks the kind. An accepted name's
// numbers, written back after a stem, must read the same.
#include "msghub/jobs/request_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    job_name_kind kind = data[0] % 2 ? job_name_kind::with_id : job_name_kind::without_id;
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    job_name n = parse_job_name(name, kind);
    if (!n.ok) return 0;
    if (n.priority < 1 || n.priority > 3) __builtin_trap();
    std::string again = "/tmp/stem";
    if (kind == job_name_kind::with_id) again += "-" + std::to_string(n.msg_id);
    again += "-" + std::to_string(n.modem_index) + "-" + std::to_string(n.priority);
    job_name m = parse_job_name(again, kind);
    if (!m.ok || m.msg_id != n.msg_id || m.modem_index != n.modem_index || m.priority != n.priority) __builtin_trap();
    return 0;
}
