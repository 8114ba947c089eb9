// Owns the pure reading of what the server's peers send: the token count, the dispatch of the modem
// daemon's reports and the routing of front-end bodies (the formats themselves: common/wire).
// May call: common/wire, the C and C++ libraries (no sockets, no state: the fuzz targets call these).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/wire/frontend_framing.h"
#include "common/wire/lb_datagrams.h"
#include "common/wire/reports.h"

// The same split without keeping the fields: adds the number of fields to count (0 when none); 1.
int count_tokens(const char* text, const char* delimiters, int& count);

// The 400-byte action buffer of the message processor: byte 0 the modem digit, byte 1 the
// encoding digit, from byte 2 the sender (49 characters at most), from byte 52 the text (347).
inline constexpr size_t action_buffer_size = 400;
std::string build_action_buffer(const received_record& record);

// What the loop does with one report datagram (at most 511 bytes).
struct report_action {
    report_kind kind = report_kind::other;
    std::string processor_text;            // for the message processor ("SMSGapi" and others)
    std::optional<received_record> record; // "SMSG" when it has its six fields
    int fields = 0;                        // fields found in an "SMSG" record
};
report_action dispatch_report(std::string_view datagram);

enum class frontend_route { send_sms, csv_import, csv_export, dialout_request, dialout_release, command };
frontend_route classify_frontend_body(std::string_view body);
// The device path of "DialoutRequest /dev/ttyS0" (the second word); empty when there is none.
std::string dialout_device(std::string_view body);
