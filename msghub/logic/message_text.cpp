// Owns the text helpers of received messages (see message_text.h).
#include "msghub/logic/message_text.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_group(std::string_view group)
{
    return group.size() == 4 &&
           std::all_of(group.begin(), group.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

} // namespace

void remove_non_integers(std::string& text)
{
    std::erase_if(text, [](char c) { return !is_digit(c); });
}

void clean_phone_number(std::string& text)
{
    std::string kept;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '+' && i == 0) || is_digit(c) || c == '-' || c == '(' || c == ')' || c == ' ' || c == '.' || c == ',')
            kept += c;
    }
    text = kept;
}

std::string ucs2_separators_to_text(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 4) {
        std::string_view group = hex.substr(i, 4);
        if (group == "003A" || group == "003a")
            out += ':';
        else if (group == "003B" || group == "003b")
            out += ';';
        else
            out += group;
    }
    return out;
}

std::string ucs2_hex_to_text(std::string_view hex)
{
    std::string out;
    size_t i = 0;
    while (i < hex.size() && out.size() < ucs2_text_room) {
        if (hex[i] == ':' || hex[i] == ';') {
            out += hex[i++];
            continue;
        }
        std::string group(hex.substr(i, 4));
        i += group.size();
        if (!is_hex_group(group)) continue;
        char c = static_cast<char>(hex_to_int(group.c_str()) & 0xff);
        if (c != '\0') out += c;
    }
    return out;
}
