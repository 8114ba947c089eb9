// Owns the byte level of the link: echo, assembling command lines (CR ends one), the message body after
// the "> " prompt (Ctrl-Z sends, ESC aborts), and the framing of final results by AT+CMEE.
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
