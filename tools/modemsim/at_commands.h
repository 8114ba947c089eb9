// Owns the AT command line: splitting it into commands, the busy and silent faults, dispatch, settings commands.
// May call: at_messages, at_engine, indications, sim_state, te_charset.
#pragma once

#include <string>

// Runs one command line (without its CR); returns the whole answer, final result included.
std::string at_run_line(const std::string& line);
