// Owns one run of smsctl against msghub: the output mode and time-out, asking msghub one front-end
// request (with the message when it does not answer), what counts as a refusal, the conversions of
// operands into the system's Latin-1 fields, and the common ways to report.
// May call: tools/frontend_client, tools/smsctl/output, tools/smsctl/command_line.
#pragma once

#include "tools/frontend_client/frontend_query.h"
#include "tools/smsctl/command_line.h"

#include <optional>
#include <string>
#include <string_view>

struct session {
    bool json = false;
    double timeout = 10; // seconds of the instance's scaled clock
};

// msghub's reply, or none when it did not answer (the message is printed and `exit_status` is 3).
struct msghub_answer {
    bool answered = false;
    std::string reply; // as sent: Latin-1
    int exit_status = exit_ok;
    bool nobody_listens = false; // the kernel said nothing is bound to msghub's port
};
msghub_answer ask_msghub(session& s, std::string_view body);
// The same exchange for the request builders of tools/frontend_client: a failure is printed here.
frontend_asker msghub_asker(session& s);
// The exit status of an exchange that got no reply (its message was printed by the asker), else 0.
int no_answer_status(const exchange_result& exchange);

// An operand as a field of a command: UTF-8 to Latin-1, no "^|^", at most `limit` characters. On a
// problem prints it (naming `what`) and returns none.
std::optional<std::string> field_operand(std::string_view text, const char* what, size_t limit);

// Prints a usage error for the command and returns 2.
int usage_error(const std::string& message);
// Prints a failure that is not msghub's refusal (a file that cannot be read) and returns 4.
int local_failure(session& s, const std::string& message);
// Prints msghub's refusal (or what the book lacks) and returns 1; --json keeps the raw reply.
int refusal(session& s, const std::string& message, const std::string& reply = "");
// Reports a change: "SUCCESS" prints `done` and returns 0; a refusal prints it in plain words and
// returns 1.
int report_change(session& s, const msghub_answer& answer, const std::string& done);
// A reply that is neither the expected data nor a refusal: returns 4.
int unexpected_reply(session& s, const msghub_answer& answer);
