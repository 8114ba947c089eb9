// Owns the datagrams the server sends: commands and job names to the modem daemon, records to the
// SQL logger, received messages and notices to the inbox logger, job hand-outs to the LB agent. The
// loggers are never waited for: a record that finds a logger's queue full waits in a small backlog.
// May call: msghub/server (server_state, handed_jobs), common/instance, common/clock, common/log,
// common/job_handout, common/wire, POSIX sockets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "common/wire/hub_datagrams.h"

// Command port of modem 1 to 8 (the eighth is 40411, not 40410); 0 for a number out of range.
int mlink_command_port(int modem_number);

// Waits 2 seconds, sends the command as 100 bytes to the modem's command port on a new socket;
// "SUCCESS", or "ERROR" (nothing sent) when the modem has no command port or no socket can be opened.
std::string send_to_mlink(const std::string& command, int modem_number);
// The 100 bytes of job_file_name on mlink_cmd_fd; what sendto returned.
ssize_t send_job_name_to_mlink(const std::string& job_file_name);
// Bytes the jobs floor formed (a job name, "api <name>", a broadcast command) on mlink_cmd_fd to the
// modem daemon's command port; what sendto returned.
ssize_t send_datagram_to_mlink(std::string_view bytes);
// Records to the loggers go without blocking. One that finds the logger's queue full (or records
// queued before it) waits in the server's backlog, at most logger_backlog_room records per logger,
// and counts as sent; one that finds the backlog full is dropped with a log line and counts as not
// sent (the caller then removes its record file).
inline constexpr size_t logger_backlog_room = 64;
// "add <path>" from sql_sockfd to /var/run/SQL_SMS; the bytes sent or queued, or -1.
ssize_t send_to_sql_logger(const std::string& path);
// Kind 1: the header (1, length + 1), then the text with its NUL; kind 4: the header (4, value).
// 1 (sent or queued), or -1 when the header could not be sent or the kind is unknown.
int send_to_inbox_logger(int kind, int value, std::string_view text);
// From the loop: the loggers' backlogs, oldest first, as far as their queues take them now.
void flush_logger_backlogs();
// The bytes from lb_fd to 127.0.0.1 port 20208; what sendto returned.
ssize_t send_to_lb(std::string_view bytes);
