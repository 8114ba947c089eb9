// Owns how a received message reads on the line: the "+CMT:" indication and the "+CMGR:" and "+CMGL:"
// answers, in PDU mode and in text mode (short or full header). May call: pdu_codec, te_charset, sim_state.
#pragma once

#include "sms_store.h"

#include <optional>
#include <string>

// The "+CMT: ..." text with its data line (no framing); none when a text-mode header cannot be made
// because the PDU does not decode.
std::optional<std::string> render_cmt(const std::string& pdu_hex);
std::optional<std::string> render_cmgr(const stored_sms& sms);
std::optional<std::string> render_cmgl(int index, const stored_sms& sms);
