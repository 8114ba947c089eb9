// Owns the conversion to hexadecimal code units (see frontend_encoding.h).
#include "msghub/face/frontend_encoding.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

constexpr long max_unit = 0xFFFF;
// Enough for 65535, the largest unit. Leading zeros count too, so "&#000065;" is refused although
// its value would fit.
constexpr size_t max_reference_digits = 5;

// Pads to four digits, so 65 becomes "0041". Callers pass 0 to max_unit only; a larger value would
// take more digits and shift the units after it.
void append_unit(std::string& out, long unit)
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04lx", unit);
    out += digits;
}

// Tokens as strtok gives them: runs of ";" separate, empty tokens vanish.
std::vector<std::string_view> tokens(std::string_view text)
{
    // The views point into the given text, which has to outlive them. "41;;42;" gives "41" and
    // "42".
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The leading digits of the token in the base; a token without them is 0, as the device reads it.
// -1 when the value does not fit a code unit.
long leading_value(std::string_view token, int base)
{
    size_t at = 0;
    bool negative = false;
    // A sign is read in base 10 only; in base 16 it ends the number at once and the value is 0.
    if (base == 10 && at < token.size() && (token[at] == '-' || token[at] == '+')) negative = token[at++] == '-';
    long value = 0;
    for (; at < token.size(); ++at) {
        int c = std::tolower(static_cast<unsigned char>(token[at]));
        int digit = std::isdigit(c) ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        value = value * base + digit;
        // Tested after each digit, which also keeps a long token from overflowing the value.
        if (value > max_unit) return -1;
    }
    // "-0" is still 0, but "-5" has no code unit. "12x" gives 12 in base 10.
    return negative && value != 0 ? -1 : value;
}

std::optional<std::string> convert_values(std::string_view text, int base)
{
    std::string out;
    for (std::string_view token : tokens(text)) {
        long unit = leading_value(token, base);
        // One value that does not fit discards the whole conversion, so no partial text is
        // returned. Empty text gives an empty result, not none.
        if (unit < 0) return std::nullopt;
        append_unit(out, unit);
    }
    return out;
}

std::optional<std::string> convert_references(std::string_view text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.substr(at).starts_with("&#") ? text.find(';', at + 2) : std::string_view::npos;
        std::string_view digits = end == std::string_view::npos ? "" : text.substr(at + 2, end - at - 2);
        bool all_digits = !digits.empty();
        for (char c : digits)
            all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
        // Only one character is consumed here, so the rest of a malformed reference is read again:
        // "&#x;" comes out as four units.
        if (!all_digits) {
            append_unit(out, static_cast<unsigned char>(text[at++]));
            continue;
        }
        if (digits.size() > max_reference_digits) return std::nullopt;
        long unit = leading_value(digits, 10);
        // Five digits can still be too large: "&#65536;" ends here.
        if (unit < 0) return std::nullopt;
        append_unit(out, unit);
        at = end + 1;
    }
    return out;
}

} // namespace

// The text before the "=" is not looked at. After it only digits are allowed, so a sign or a blank
// gives none.
std::optional<int> encoding_number(std::string_view field)
{
    size_t eq = field.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view number = field.substr(eq + 1);
    // Nine digits, at most 999999999, always fit an int of 32 bits.
    if (number.empty() || number.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : number) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::string> convert_to_hex_units(std::string_view text, int encoding)
{
    if (encoding < 2) return std::string(text);
    if (encoding == 2) return convert_values(text, 16);
    if (encoding == 3) return convert_values(text, 10);
    return convert_references(text);
}
