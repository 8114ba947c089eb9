// Owns the bytes of the link: echo, command lines ended by CR, the body after "> " (Ctrl-Z sends, ESC aborts), results.
// May call: at_commands, at_messages, indications, pty_link, sim_state.
#pragma once

#include "at_types.h"

#include <string>
#include <string_view>

// Everything the client wrote; answers (and then any waiting indications) are written back at once.
void at_input(std::string_view bytes);

// "\r\nOK\r\n", "\r\n+CME ERROR: 515\r\n" ... for the result under the current AT+CMEE; "" for a prompt or
// no answer.
std::string at_final_text(const at_result& result);
