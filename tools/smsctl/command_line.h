// Owns smsctl's command line: the command table's shape, parsing a command's options and operands,
// and the help texts. May call: the C++ library.
#pragma once

#include <map>
#include <string>
#include <vector>

struct session;

struct option_syntax {
    const char* name;  // "--to"
    const char* value; // placeholder of its value ("NUMBER"), nullptr for a flag
    const char* help;
};

struct parsed_args {
    std::vector<std::string> operands;
    std::map<std::string, std::vector<std::string>> options; // every value, in order; flags hold ""

    bool has(const std::string& name) const { return options.count(name) != 0; }
    const std::vector<std::string>& all(const std::string& name) const;
    // The last value given, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = "") const;
};

using command_handler = int (*)(const parsed_args& args, session& s);

struct command_syntax {
    const char* words;    // "contacts add"
    const char* operands; // "NAME NUMBER"
    const char* summary;
    std::vector<option_syntax> options;
    int min_operands;
    int max_operands; // -1: any number
    command_handler handler;
};

// Exit statuses of smsctl.
// exit_local: failed on this side, not at msghub: a file that cannot be read or written, a record that
// is not there, a reply smsctl cannot use.
enum exit_code : int { exit_ok = 0, exit_refused = 1, exit_usage = 2, exit_no_answer = 3, exit_local = 4 };

// Parses argv[first..] for `syntax` (plus the global options); on a usage error returns false with the
// message in `error`.
bool parse_command_args(const command_syntax& syntax, const std::vector<std::string>& args, parsed_args& out,
                        std::string& error);

// The options every command takes.
const std::vector<option_syntax>& global_options();

void print_command_help(const command_syntax& syntax);
// The commands whose words begin with `prefix` ("" for all), one line each.
void print_command_list(const std::vector<command_syntax>& table, const std::string& prefix);
