// Owns the control socket: a command per line (deliver, store, sim, csq, ipr, fault, status, wait-sent), a reply each.
// May call: indications, pdu_codec, gsm_alphabet, pty_link, sim_state, common/clock, common/instance, POSIX sockets.
#pragma once

#include <string>
#include <sys/select.h>

// Binds the socket (replacing a stale one). False with the reason in *error.
bool control_open(const std::string& path, std::string* error);
void control_close();

// For the main loop: adds the descriptors to watch, and serves the ready ones.
int control_fill(fd_set* readable, int max_fd);
void control_serve(const fd_set* readable);
// Scaled-clock seconds until the earliest pending "wait-sent" must be answered; negative when none.
double control_next_deadline();
// Answers the "wait-sent" requests that are met or expired.
void control_check_waits();

// One command line (for tests of the grammar and for the socket): the reply without newline, or "" when
// the reply is deferred (wait-sent).
std::string control_command(const std::string& line);
