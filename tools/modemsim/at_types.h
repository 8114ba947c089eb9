// Owns the shapes shared by the AT command parser and its handlers: one parsed command, the response being
// built, the result, and the argument helpers. May call: the C++ library only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class at_form { exec, set, read, test };

struct at_command {
    std::string name; // upper case: "+CMGF", "E", "&W"
    at_form form = at_form::exec;
    std::string args; // after "=" for the set form, the digits of a basic command
};

// Information text of the answer, each line framed "\r\n...\r\n" as with verbose results.
struct at_response {
    std::string text;
    void info(std::string_view line)
    {
        text += "\r\n";
        text += line;
        text += "\r\n";
    }
};

enum class at_status { ok, error, cme, cms, prompt, no_answer };
struct at_result {
    at_status status = at_status::ok;
    int code = 0;
};
inline at_result at_ok()
{
    return {at_status::ok, 0};
}
inline at_result at_error()
{
    return {at_status::error, 0};
}
inline at_result cme_error(int code)
{
    return {at_status::cme, code};
}
inline at_result cms_error(int code)
{
    return {at_status::cms, code};
}

// Splits arguments at commas outside double quotes; quotes are removed, and *quoted says which were quoted.
std::vector<std::string> at_split_args(std::string_view args, std::vector<bool>* quoted = nullptr);
// A whole decimal number within [low, high]; none otherwise (an empty text included).
std::optional<int> at_int(std::string_view text, int low, int high);
