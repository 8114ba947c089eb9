// Owns the modem's final result codes: the line that ends an answer ("OK", "ERROR", "+CMS ERROR: n",
// "+CME ERROR: n") and the table of error answers to a message that say it can never go.
// May call: the C++ library only.
#pragma once

#include <string_view>

enum class final_result_kind { none, ok, error, cms_error, cme_error };

struct final_result {
    final_result_kind kind = final_result_kind::none;
    int code = -1; // the number of "+CMS ERROR:" and "+CME ERROR:"; -1 for the others
};

// The first final result of the text that stands on a line of its own and whose line has ended (CR or
// LF): a read may stop inside "+CMS ERROR: 30" of "+CMS ERROR: 305". None when there is none yet.
final_result find_final_result(std::string_view text);

// True when the error answer to a message (the AT+CMGS line or its body) says that the destination or
// the message itself can never go (3GPP TS 24.011 RP causes, TS 27.005 message errors): asking again or
// resetting the modem cannot help, so the recipient fails at once. Every other error is worth a retry.
bool send_refused_for_good(const final_result& answer);
