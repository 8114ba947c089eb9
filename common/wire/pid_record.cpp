// Owns the pid record (see pid_record.h).
#include "common/wire/pid_record.h"

#include <cstdint>
#include <cstring>

// Packs and unpacks one fixed-size record; both directions must use the same offsets, 0 for the
// device, 16 for the pid and 18 for the flag.
std::string mlink_record_bytes(const mlink_record& record)
{
    std::string bytes(mlink_record_size, '\0');
    record.device.substr(0, 15).copy(bytes.data(), 15);
    uint16_t pid = static_cast<uint16_t>(record.pid);
    uint16_t dialout = static_cast<uint16_t>(record.dialout);
    std::memcpy(bytes.data() + 16, &pid, 2);
    std::memcpy(bytes.data() + 18, &dialout, 2);
    return bytes;
}

mlink_record parse_mlink_record(const std::string& bytes)
{
    mlink_record r;
    if (bytes.size() < mlink_record_size) return r;
    // strnlen stops at 16 bytes, so a device field without a NUL does not run on into the pid.
    r.device = std::string(bytes.data(), strnlen(bytes.data(), 16));
    uint16_t pid, dialout;
    std::memcpy(&pid, bytes.data() + 16, 2);
    std::memcpy(&dialout, bytes.data() + 18, 2);
    r.pid = pid;
    r.dialout = dialout;
    return r;
}
