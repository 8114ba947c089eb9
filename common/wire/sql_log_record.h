// Owns the record msghub writes under /var/tmp for the SQL logger (or the LB agent's record keeper),
// which reads it once it gets the "add <path>" datagram.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The SQL-log record: the 32-bit length of the list, the list (each recipient element prefixed by
// ","), then remote id, encoding, message id, text length and text, user-name length and user name.
struct sql_log_record {
    std::string list;
    int32_t remote_id = 0; // 0 modem daemon, 1 LB agent (until the agent reports its own id)
    int32_t enctype = 0;
    uint32_t msg_id = 0;
    std::string text;
    std::string user;
};
std::string sql_log_record_bytes(const sql_log_record& record);
// The byte offset of the remote id in a record whose list is `list_length` bytes long.
constexpr long sql_log_remote_id_offset(int32_t list_length)
{
    return 4L + list_length;
}
// None when a length is negative or runs past the end.
std::optional<sql_log_record> decode_sql_log_record(std::string_view bytes);
