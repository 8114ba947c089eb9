// Owns the text-mode character sets of AT+CSCS ("GSM", "IRA", "PCCP437", "HEX", "UCS2") to and from message
// bodies, and the set the modem powers up in. May call: gsm_alphabet, pdu_codec, sim_state.
#pragma once

#include "pdu_codec.h"
#include "sim_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool te_charset_known(std::string_view cscs);
// The set of the power-up settings and of the saved profile (--charset); false for a set it does not know.
bool set_power_up_charset(modem_settings& active, modem_settings& saved, std::string_view cscs);

// A typed text-mode body to the message body of the alphabet. "HEX" means hex digits of the codes or
// octets, "UCS2" four hex digits per character; UCS2 data always comes as hex of its octets. None for
// digits that do not parse.
std::optional<std::vector<uint8_t>> te_to_body(std::string_view typed, std::string_view cscs, sms_alphabet alphabet);

// A message body as the client reads it in text mode, and its length for the header: characters for the
// 7-bit alphabet, octets for 8-bit data, characters (octet pairs) for UCS2. 8-bit data is raw octets unless
// the set is "HEX"; UCS2 data is always hex; with a user-data header the whole user data (header included)
// is hex and the length counts its octets.
std::string body_to_te(const sms_message& message, std::string_view cscs, int* length);
