// Owns the argument helpers of the AT commands (see at_types.h).
#include "at_types.h"

// Spaces outside quotes are dropped and an empty argument still counts: 1,,"a, b" gives three
// entries, and empty args gives one. *quoted is appended to, not cleared.
std::vector<std::string> at_split_args(std::string_view args, std::vector<bool>* quoted)
{
    std::vector<std::string> out;
    std::string current;
    bool in_quotes = false, was_quoted = false;
    for (char c : args) {
        if (c == '"') {
            in_quotes = !in_quotes;
            was_quoted = true;
        } else if (c == ',' && !in_quotes) {
            out.push_back(current);
            if (quoted) quoted->push_back(was_quoted);
            current.clear();
            was_quoted = false;
        } else if (in_quotes || c != ' ') {
            current.push_back(c);
        }
    }
    out.push_back(current);
    if (quoted) quoted->push_back(was_quoted);
    return out;
}

std::optional<int> at_int(std::string_view text, int low, int high)
{
    // Nine digits at most keep value inside an int, so the sum needs no overflow check; a sign or
    // a space is refused.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}
