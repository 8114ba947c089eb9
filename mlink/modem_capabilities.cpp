// Owns the modem's capability answers and the choices made from them (see modem_capabilities.h).
#include "mlink/modem_capabilities.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

// "(a-b,c,...)" at the start of the text: the values it allows; *used is the length taken.
std::vector<int> read_value_list(std::string_view text, size_t* used)
{
    // Empty means no list, an unclosed one or a malformed one. "(0-2,5)" gives 0, 1, 2, 5; a space
    // inside the parentheses makes the whole list unreadable.
    std::vector<int> values;
    *used = 0;
    if (text.empty() || text[0] != '(') return values;
    size_t close = text.find(')');
    if (close == std::string_view::npos) return values;
    *used = close + 1;
    std::string_view inner = text.substr(1, close - 1);
    size_t i = 0;
    auto number = [&](int& out) {
        if (i >= inner.size() || !std::isdigit(static_cast<unsigned char>(inner[i]))) return false;
        out = 0;
        // Stops once the value reaches 1000, which rules out overflow. Of "12345" it takes 1234,
        // and the 5 left over fails the separator check below.
        while (i < inner.size() && std::isdigit(static_cast<unsigned char>(inner[i])) && out < 1000)
            out = out * 10 + (inner[i++] - '0');
        return true;
    };
    while (i < inner.size()) {
        int low = 0;
        if (!number(low)) return {};
        int high = low;
        if (i < inner.size() && inner[i] == '-') {
            ++i;
            // The span limit bounds how many values one range can add: "(0-300)" is rejected.
            if (!number(high) || high < low || high - low > 255) return {};
        }
        for (int v = low; v <= high; ++v)
            values.push_back(v);
        if (i < inner.size() && inner[i] != ',') return {};
        ++i;
    }
    return values;
}

// The first preference that is allowed wins. With nothing known about the field the top preference
// is used; when no preference is allowed, the modem's own first value is.
int pick(const std::vector<int>& allowed, std::initializer_list<int> preferred)
{
    for (int v : preferred)
        if (std::find(allowed.begin(), allowed.end(), v) != allowed.end()) return v;
    return allowed.empty() ? *preferred.begin() : allowed.front();
}

} // namespace

std::vector<std::string> read_cscs_test(std::string_view answer)
{
    std::vector<std::string> sets;
    size_t at = answer.find("+CSCS:");
    if (at == std::string_view::npos) return sets;
    size_t end = answer.find_first_of("\r\n", at);
    // Cut at the line end, so quoted text on later lines of the answer is not taken for a
    // character set.
    std::string_view line = answer.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    for (size_t open = line.find('"'); open != std::string_view::npos; open = line.find('"', open + 1)) {
        size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) break;
        std::string name(line.substr(open + 1, close - open - 1));
        // Upper case, because usable_charset compares names exactly.
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!name.empty()) sets.push_back(name);
        // Continues after the closing quote, which would otherwise open the next name.
        open = close;
    }
    return sets;
}

std::vector<std::vector<int>> read_cnmi_test(std::string_view answer)
{
    std::vector<std::vector<int>> fields;
    size_t at = answer.find("+CNMI:");
    if (at == std::string_view::npos) return fields;
    std::string_view rest = answer.substr(at + 6);
    while (!rest.empty() && rest[0] == ' ')
        rest.remove_prefix(1);
    // The first list that cannot be read ends the loop, and the fields before it are kept.
    while (fields.size() < 5) {
        size_t used = 0;
        std::vector<int> values = read_value_list(rest, &used);
        if (values.empty()) break;
        fields.push_back(std::move(values));
        rest.remove_prefix(used);
        if (rest.empty() || rest[0] != ',') break;
        rest.remove_prefix(1);
    }
    if (fields.size() < 2) fields.clear(); // mode and mt at least, or nothing usable
    return fields;
}

std::string usable_charset(const std::string& wanted, int type, const std::vector<std::string>& offered)
{
    auto offers = [&](const char* name) { return std::find(offered.begin(), offered.end(), name) != offered.end(); };
    // An empty offer means that no names were read, so there is nothing to choose from and the
    // wanted set stands.
    if (offered.empty() || std::find(offered.begin(), offered.end(), wanted) != offered.end()) return wanted;
    if (wanted == "HEX" && type == 2 && offers("UCS2")) return "UCS2";
    if (wanted == "HEX" && type != 2 && offers("GSM")) return "GSM";
    if (wanted == "PCCP437" && type != 2 && offers("IRA")) return "IRA";
    return wanted;
}

std::string choose_cnmi(const std::vector<std::vector<int>>& allowed, bool acknowledgement)
{
    // A field the modem did not report becomes an empty list, for which pick returns its top
    // preference. With nothing reported and acknowledgement on, the result is "AT+CNMI=2,2,0,0,0".
    auto field = [&](size_t i) { return i < allowed.size() ? allowed[i] : std::vector<int>{}; };
    int mode = pick(field(0), {2, 1, 3});
    // In TS 27.005 an mt of 2 delivers the message itself to the line, while 1 only announces
    // where it was stored.
    int mt = acknowledgement ? pick(field(1), {2, 1}) : pick(field(1), {1, 2});
    int bm = pick(field(2), {0});
    int ds = pick(field(3), {0});
    int bfr = pick(field(4), {0});
    return "AT+CNMI=" + std::to_string(mode) + "," + std::to_string(mt) + "," + std::to_string(bm) + "," +
           std::to_string(ds) + "," + std::to_string(bfr);
}
