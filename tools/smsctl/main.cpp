// Owns smsctl's start: the instance settings, --version and --help, finding the command in the table,
// the global options, and the exit status. May call: common/instance, tools/smsctl/commands,
// tools/smsctl/command_line, tools/smsctl/session.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/session.h"

#include "common/instance.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Turns the command line into one call of a command handler and gives the handler's result back as
// the exit status. main strips the leading global options, matches the next one or two words
// against the command table, then gives those options and the remaining arguments to that
// command's parser. Output mode and time-out go into a session, which the handler receives with
// the parsed arguments. Help, version and usage errors return before any handler runs.
constexpr const char* smsctl_version = "smsctl 1.0";

// The entry whose words the arguments begin with; `used` is how many arguments they took.
const command_syntax* find_command(const std::vector<std::string>& args, size_t& used)
{
    // Table order decides: the first entry that fits is returned, whether it has one word or two.
    for (const auto& c : command_table()) {
        std::string words = c.words;
        size_t space = words.find(' ');
        if (space == std::string::npos && !args.empty() && args[0] == words) {
            used = 1;
            return &c;
        }
        // The entry is split at its first blank, so "triggers list" matches two separate
        // arguments, not one quoted argument.
        if (space != std::string::npos && args.size() >= 2 && args[0] == words.substr(0, space) &&
            args[1] == words.substr(space + 1)) {
            used = 2;
            return &c;
        }
    }
    return nullptr;
}

// The added blank makes the match end at a word boundary: "trig" is no group where "triggers" is
// one.
bool is_group_word(const std::string& word)
{
    for (const auto& c : command_table())
        if (std::string(c.words).rfind(word + " ", 0) == 0) return true;
    return false;
}

bool read_timeout(const parsed_args& a, session& s)
{
    if (!a.has("--timeout")) return true;
    char* end = nullptr;
    std::string text = a.value("--timeout");
    double t = strtod(text.c_str(), &end);
    // The end pointer must reach the terminator, so "5s" is refused. !(t > 0) also refuses NaN,
    // which t <= 0 would let through, and the upper bound stops infinity.
    if (text.empty() || *end != '\0' || !(t > 0) || t > 86400) return false;
    s.timeout = t;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    instance_init_or_exit("smsctl");
    std::vector<std::string> args(argv + 1, argv + argc);
    // Global options may come before the command's words too; the command's parser takes them with its own.
    session s;
    std::vector<std::string> leading;
    // A --timeout without a value stays in place and is then reported as an unknown command.
    while (!args.empty() && (args[0] == "--json" || (args[0] == "--timeout" && args.size() > 1))) {
        size_t n = args[0] == "--json" ? 1 : 2;
        leading.insert(leading.end(), args.begin(), args.begin() + static_cast<long>(n));
        args.erase(args.begin(), args.begin() + static_cast<long>(n));
    }
    if (args.empty() || args[0] == "--help" || args[0] == "help") {
        print_command_list(command_table(), "");
        return args.empty() ? exit_usage : exit_ok;
    }
    if (args[0] == "--version") {
        printf("%s\n", smsctl_version);
        return exit_ok;
    }
    size_t used = 0;
    const command_syntax* c = find_command(args, used);
    if (!c) {
        if (is_group_word(args[0])) {
            bool help = args.size() >= 2 && args[1] == "--help";
            print_command_list(command_table(), args[0]);
            return help ? exit_ok : exit_usage;
        }
        return usage_error("unknown command '" + args[0] + "'");
    }
    parsed_args parsed;
    std::string error;
    std::vector<std::string> rest(leading);
    rest.insert(rest.end(), args.begin() + static_cast<long>(used), args.end());
    if (!parse_command_args(*c, rest, parsed, error)) return usage_error(std::string(c->words) + ": " + error);
    if (parsed.has("--help")) {
        print_command_help(*c);
        return exit_ok;
    }
    s.json = parsed.has("--json");
    // This default must be set before read_timeout, so that an explicit --timeout replaces it.
    if (std::string(c->words) == "import" || std::string(c->words) == "export") s.timeout = 60;
    if (!read_timeout(parsed, s)) return usage_error("--timeout takes a number of seconds above 0");
    return c->handler(parsed, s);
}
