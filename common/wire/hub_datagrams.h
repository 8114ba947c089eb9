// Owns the datagrams msghub sends its peers: commands and job names to mlink (the job hand-out),
// the SQL logger's "add", the inbox logger's header and the LB agent's hand-outs.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr size_t command_room = 100; // the receivers read commands into 100-byte buffers

// A command or job name in a zeroed 100-byte buffer (99 characters at most).
std::string mlink_command_datagram(std::string_view command);
// "add <path>" with its NUL, 100 bytes at most in all.
std::string sql_logger_datagram(std::string_view path);
// The 8-byte header of the inbox logger: two 32-bit integers in host byte order.
std::string inbox_header_datagram(int kind, int value);
// "NOJOBS" with its NUL; a job name as 100 bytes; or the name followed by "api" with its NUL.
std::string lb_nojobs_datagram();
std::string lb_job_datagram(std::string_view job_file_name, bool api_job);

// What a receiver reads from a command datagram: the text up to its first NUL.
std::string_view mlink_command_text(std::string_view datagram);
// The record path of an "add <path>" datagram; none for any other datagram.
std::optional<std::string> sql_logger_record_path(std::string_view datagram);
// A job name handed to the LB agent and whether it carries an API job ("api" after the name); none
// for "NOJOBS".
struct lb_job {
    std::string job_file_name;
    bool api_job = false;
};
std::optional<lb_job> decode_lb_job_datagram(std::string_view datagram);
