// Owns smsctl's command-line parsing and help (see command_line.h).
#include "tools/smsctl/command_line.h"

#include <cstdio>

namespace {

// Splits a command's arguments into operands and options as its command_syntax entry says, and
// prints help from the same entries, so parsing and help cannot drift apart. parse_command_args
// looks up each option in the command's own list, then in the global one, and stores both kinds in
// one map; has, all and value read that map afterwards. The operand count is checked last, so
// handlers can rely on the entry's limits.
const option_syntax* find_option(const std::vector<option_syntax>& options, const std::string& name)
{
    for (const auto& o : options)
        if (name == o.name) return &o;
    return nullptr;
}

void print_options(const std::vector<option_syntax>& options)
{
    for (const auto& o : options) {
        std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        printf("  %-22s %s\n", left.c_str(), o.help);
    }
}

} // namespace

const std::vector<std::string>& parsed_args::all(const std::string& name) const
{
    // A static empty list lets an absent option return a reference that stays valid; looking it up
    // does not add it to the map.
    static const std::vector<std::string> none;
    auto it = options.find(name);
    return it == options.end() ? none : it->second;
}

std::string parsed_args::value(const std::string& name, const std::string& fallback) const
{
    auto it = options.find(name);
    // A flag is stored with an empty value, so asking for its value gives "" and not the fallback.
    return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

const std::vector<option_syntax>& global_options()
{
    static const std::vector<option_syntax> options = {
        {"--json", nullptr, "print the result as one JSON object, for scripts"},
        {"--timeout", "SECONDS", "how long to wait for msghub's reply (default 10; import and export 60)"},
        {"--help", nullptr, "show this help"},
    };
    return options;
}

bool parse_command_args(const command_syntax& syntax, const std::vector<std::string>& args, parsed_args& out,
                        std::string& error)
{
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is an operand, and so is everything after "--": the arguments "--" "--json"
        // give the operand "--json".
        if (options_done || a.size() < 2 || a[0] != '-' || a == "-") {
            out.operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        const option_syntax* o = find_option(syntax.options, a);
        if (!o) o = find_option(global_options(), a);
        if (!o) {
            error = "unknown option " + a;
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--name --json" sets the
        // name to "--json".
        if (o->value && i + 1 >= args.size()) {
            error = a + " needs a value (" + o->value + ")";
            return false;
        }
        out.options[a].push_back(o->value ? args[++i] : "");
    }
    // Help skips the operand count, so "contacts add --help" works without operands; the caller
    // must test for it before running the handler.
    if (out.has("--help")) return true;
    int n = static_cast<int>(out.operands.size());
    if (n < syntax.min_operands || (syntax.max_operands >= 0 && n > syntax.max_operands)) {
        error = std::string("expected ") + (syntax.operands[0] ? syntax.operands : "no operands") + ", got " +
                std::to_string(n) + " operand" + (n == 1 ? "" : "s");
        return false;
    }
    return true;
}

void print_command_help(const command_syntax& syntax)
{
    printf("usage: smsctl %s%s%s%s\n\n%s\n", syntax.words, syntax.options.empty() ? "" : " [options]",
           syntax.operands[0] ? " " : "", syntax.operands, syntax.summary);
    if (!syntax.options.empty()) {
        printf("\noptions:\n");
        print_options(syntax.options);
    }
    printf("\ncommon options:\n");
    print_options(global_options());
}

void print_command_list(const std::vector<command_syntax>& table, const std::string& prefix)
{
    printf("usage: smsctl [--json] [--timeout SECONDS] COMMAND ...\n\ncommands:\n");
    for (const auto& c : table) {
        std::string words = c.words;
        // The space after the prefix makes it match whole words: "groups" takes "groups list", but
        // "group" does not.
        if (!prefix.empty() && words.compare(0, prefix.size() + 1, prefix + " ") != 0 && words != prefix) continue;
        std::string left = words + (c.operands[0] ? std::string(" ") + c.operands : "");
        std::string summary = c.summary;
        // Keeps the first sentence with its full stop: in "Sends it. Then waits." the match is at
        // 8, so 9 characters stay. A summary without ". " is kept whole.
        summary = summary.substr(0, summary.find(". ") == std::string::npos ? summary.size() : summary.find(". ") + 1);
        printf("  %-36s %s\n", left.c_str(), summary.c_str());
    }
    printf("\n'smsctl COMMAND --help' describes a command; 'smsctl --version' prints the version.\n"
           "Exit status: 0 done, 1 refused by msghub (or the book lacks what was named), 2 usage error, 3 msghub did\n"
           "not answer, 4 failed here (a file that cannot be read or written, a missing record, an unusable reply).\n");
}
