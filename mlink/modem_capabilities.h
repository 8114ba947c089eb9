// Owns reading the modem's capability answers (AT+CSCS=?, AT+CNMI=?) and the choices made from them:
// the character set named for each encoding type and the new-message indication command.
// May call: the C++ library only (values in, values out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The quoted sets of "+CSCS: (...)", in upper case and in the modem's order; empty when there are none.
std::vector<std::string> read_cscs_test(std::string_view answer);

// The values each field of "+CNMI: (0-3),(0,1),..." allows, one list per field; empty when the answer
// has none.
std::vector<std::vector<int>> read_cnmi_test(std::string_view answer);

// The set selected for an encoding type (0 "PCCP437", 1 "GSM", 2 "HEX"), falling back in this order
// when the modem does not offer it: PCCP437, GSM, IRA for type 0; GSM, PCCP437, IRA for type 1; HEX,
// UCS2 for type 2. With no list (an old modem that does not answer AT+CSCS=?), or none of the order
// offered, the type's own set.
std::string charset_for_type(int type, const std::vector<std::string>& offered);

// The AT+CNMI command: mode 2 (buffer while the line is busy) before 1 and 3; with acknowledgement,
// new messages delivered directly (mt 2) before stored and announced (1), without it stored and
// announced first, since a direct delivery then goes unacknowledged; bm, ds and bfr 0 where allowed,
// else the first value offered. Without a usable answer: "AT+CNMI=2,2,0,0,0", or with mt 1 when
// there is no acknowledgement.
std::string choose_cnmi(const std::vector<std::vector<int>>& allowed, bool acknowledgement);
