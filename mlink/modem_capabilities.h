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

// The set to select for an encoding type (0 and 1 the 7-bit texts, 2 the UCS2 texts, carried as hex
// digits) where the modem is to be put in `wanted`: `wanted` itself when the modem offers it or gave no
// list; otherwise, in place of "HEX", "UCS2" for type 2 (a UCS2 text is typed and shown as the same hex
// digits there) and "GSM" for types 0 and 1 (GSM codes, typed as they are instead of as hex digits);
// in place of "PCCP437" for types 0 and 1 "IRA" (the ASCII codes are the same in both; the others show
// as "?"); otherwise `wanted` still, which such a modem refuses (its ERROR is in the line log).
std::string usable_charset(const std::string& wanted, int type, const std::vector<std::string>& offered);

// The AT+CNMI command: mode 2 (buffer while the line is busy) before 1 and 3; with acknowledgement,
// new messages delivered directly (mt 2) before stored and announced (1), without it stored and
// announced first, since a direct delivery then goes unacknowledged; bm, ds and bfr 0 where allowed,
// else the first value offered. Without a usable answer: "AT+CNMI=2,2,0,0,0", or with mt 1 when
// there is no acknowledgement.
std::string choose_cnmi(const std::vector<std::vector<int>>& allowed, bool acknowledgement);
