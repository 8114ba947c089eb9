// Owns the select loop: the modem daemon's reports, up to 25 front-end requests per wake-up (length
// and body paired by sender, one reply each), the LB agent, in that order; the save on SIGUSR1, within a
// second of a change and at the stop; supervision on SIGCHLD.
// May call: msghub/server (server_state, datagrams, peers, supervision, job_dispatch, frontend_commands,
// frontend_pairing, handed_jobs, message_hand_off), msghub/jobs/job_status (status codes), msghub/book (import,
// export, save), common/clock, common/instance, common/log, common/process, POSIX sockets.
#pragma once

#include <optional>
#include <string>

inline constexpr int requests_per_wakeup = 25;

// Returns only when the server must shut down (a terminating signal, or a failure that ends it).
void start_waiting_on_select();

// The reply to one front-end body, none when the request gets no reply; false in `keep_running`
// when the server must shut down.
std::optional<std::string> handle_frontend_body(const std::string& body, bool& keep_running);
