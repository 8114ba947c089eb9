// Owns the AT command line: splitting it into basic and extended commands, the line-level faults (busy,
// silent), the dispatch table, and the handlers of the settings, identification and power commands.
// May call: at_messages, at_engine (result framing), indications, sim_state, te_charset.
#pragma once

#include <string>

// Runs one command line (without its CR); returns the whole answer, final result included.
std::string at_run_line(const std::string& line);
