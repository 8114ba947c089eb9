// Owns the pid record of a modem daemon, the first 20 bytes of /var/run/mlink_pid_file: written by
// mlink when it starts, read by msghub to supervise it and marked by msghub during a dial-out.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstddef>
#include <string>

// The first record of /var/run/mlink_pid_file (host byte order): device path in 16 bytes, pid and
// dial-out flag in 16 bits each.
struct mlink_record {
    std::string device;
    unsigned pid = 0;
    unsigned dialout = 0;
};
inline constexpr size_t mlink_record_size = 20;
std::string mlink_record_bytes(const mlink_record& record); // the device is cut to 15 characters
// Fewer than 20 bytes read as an empty record (no device, no pid).
mlink_record parse_mlink_record(const std::string& bytes);
