// Owns the modem's final result codes (see final_results.h).
#include "mlink/final_results.h"

#include <algorithm>
#include <array>

namespace {

// "+CMS ERROR:" codes that fail a recipient at once. Below 128 they are the network's RP causes of TS
// 24.011 (annex E), 300 and above the modem's own errors of TS 27.005 (3.2.5). Congestion (42), the
// network's temporary failures, a SIM or network not ready (310-332) and the unknown error (500) are
// not here: they may pass, and the retries of the send dialogue are for them.
constexpr std::array refused_for_good_codes = {
    1,   // unassigned (unallocated) number
    21,  // short message transfer rejected by the destination
    28,  // unidentified subscriber
    30,  // unknown subscriber
    38,  // network out of order, "likely to last a relatively long period"
    95,  // semantically incorrect message
    96,  // invalid mandatory information
    97,  // message type non-existent or not implemented
    99,  // information element non-existent or not implemented
    195, // invalid destination address
    196, // destination barred
    300, // ME failure: the modem cannot handle this message
    301, // SMS service of the ME reserved
    302, // operation not allowed
    303, // operation not supported
    304, // invalid PDU mode parameter
    305, // invalid text mode parameter (a number the modem does not take)
};

bool line_end(char c)
{
    return c == '\r' || c == '\n';
}

// The code after "+CMS ERROR:" or "+CME ERROR:", up to the end of the line; -1 when it is no number.
int error_code(std::string_view rest)
{
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    int code = 0;
    size_t digits = 0;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && digits < 6; ++i, ++digits)
        code = code * 10 + (rest[i] - '0');
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    return digits > 0 && i == rest.size() ? code : -1;
}

final_result classify_line(std::string_view line)
{
    constexpr std::string_view cms = "+CMS ERROR:";
    constexpr std::string_view cme = "+CME ERROR:";
    while (!line.empty() && line.back() == ' ')
        line.remove_suffix(1);
    if (line == "OK") return {final_result_kind::ok, -1};
    if (line == "ERROR") return {final_result_kind::error, -1};
    if (line.starts_with(cms)) {
        int code = error_code(line.substr(cms.size()));
        if (code >= 0) return {final_result_kind::cms_error, code};
    }
    if (line.starts_with(cme)) {
        int code = error_code(line.substr(cme.size()));
        if (code >= 0) return {final_result_kind::cme_error, code};
    }
    return {};
}

} // namespace

final_result find_final_result(std::string_view text)
{
    size_t start = 0;
    bool message_text = false; // the line after a "+CMT:" header is a text: someone may well text "OK"
    for (size_t i = 0; i < text.size(); ++i) {
        if (!line_end(text[i])) continue;
        std::string_view line = text.substr(start, i - start);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
        if (message_text) {
            message_text = false;
            continue;
        }
        if (line.starts_with("+CMT:")) {
            message_text = true;
            continue;
        }
        final_result r = classify_line(line);
        if (r.kind != final_result_kind::none) return r;
    }
    return {};
}

bool send_refused_for_good(const final_result& answer)
{
    if (answer.kind != final_result_kind::cms_error) return false;
    return std::find(refused_for_good_codes.begin(), refused_for_good_codes.end(), answer.code) !=
           refused_for_good_codes.end();
}
