// Owns the layout of the API status file /var/config/api_stat.st that msghub rewrites and the HTTP API,
// smsctl and smsweb read: a 4-byte header, then one 72-byte record per message id (record k holds
// message id base + k, the base being record 0's id), integers in the device's byte order.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

inline constexpr size_t api_status_header_size = 4;

// One 72-byte record of the status file, in its fields.
struct api_status_record {
    uint32_t msg_id = 0;
    int status = 0; // 10 bits
    std::tm time{}; // local time of the change
    uint32_t slave_addr = 0;
    int unit = 0; // lb_remote_id, kept modulo 8
    int32_t remote_value = 0;
    uint32_t slave_first = 0; // first entry of the job in the slave-id file
    int slave_count = 0;      // 11 bits
};
constexpr size_t api_status_record_size = 72;
std::array<unsigned char, api_status_record_size> api_status_record_bytes(const api_status_record& record);
// The record's fields from its 72 bytes; none when fewer are given. The time's eleventh field has no
// meaning and is not read.
std::optional<api_status_record> decode_api_status_record(std::string_view bytes);
// Where the record of the message id lies, given the base; none below the base.
std::optional<long long> api_status_offset(uint32_t msg_id, uint32_t base);
