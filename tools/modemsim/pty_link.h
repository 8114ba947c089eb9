// Owns the simulated serial line: the pseudo-terminal, the symbolic link to its slave side, and the
// traffic log of every chunk sent and received. May call: POSIX terminal and file calls, common/clock.
#pragma once

#include <string>
#include <string_view>

// Opens the pseudo-terminal and points `link_path` at its slave (replacing an existing link). The
// simulator keeps a slave descriptor of its own, so that the line stays up while no client has it open.
// Returns the master descriptor, or -1 with the reason in *error.
int link_open(const std::string& link_path, std::string* error);
void link_close();
int link_fd();

// Writes everything to the client side of the line (logged "SEND").
void link_write(std::string_view bytes);
// Reads what is waiting; "" when nothing was (logged "RECV").
std::string link_read();

// The traffic log (--log): one line per chunk with wall-clock time and direction; "" disables it.
void traffic_log_open(const std::string& path);
void traffic_log(const char* direction, std::string_view bytes);
