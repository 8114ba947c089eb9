// Owns the server's start-up in its fixed order (files, segments, sockets, the modem daemon, the
// push agent), its signal handlers and its shut-down.
// May call: msghub/server (server_state, supervision, server_loop, address_book_tar, job_dispatch,
// handed_jobs), msghub/jobs (the store, the time-sync timer), msghub/book (the load), msghub/stores
// (group renames), common (instance, log, conf, wire), System V shared memory, POSIX sockets.
#pragma once

#include <string>

// The first "max-digits=%d" of the international dialing settings, 0 when "int-dialing=disable"
// comes first, when there is none or the file is missing.
int read_max_digits(const std::string& logical_path);

// The server's main: runs start-up, the loop and the shut-down; the process's exit status.
int msghub_main();
