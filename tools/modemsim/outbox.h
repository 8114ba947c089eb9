// Owns the outbox: one JSON object per line for every message the simulated network accepted.
// May call: pdu_codec, POSIX file calls.
#pragma once

#include "pdu_codec.h"

#include <string>
#include <string_view>

// A JSON string literal of UTF-8 text (quotes included), control characters escaped.
std::string json_quote(std::string_view text);

// The outbox line of an accepted message: mode ("text" or "pdu"), to, toa, dcs, text, pdu (the hex as
// received, null in text mode), concat, ref, plus pid, vp, srr, rd and udh.
std::string outbox_line(const sms_message& message, bool pdu_mode, std::string_view pdu_hex, int ref);

// Appends the line (and a newline) to the outbox file; "" as path writes nothing. False on a write error.
bool outbox_append(const std::string& path, const std::string& line);
