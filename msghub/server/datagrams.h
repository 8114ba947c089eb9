// Owns the pure reading of what the server's peers send: the field splitters, the dispatch of the
// modem daemon's reports, the routing of front-end bodies, the LB messages.
// May call: common/wire (report and framing formats), the C and C++ libraries (no sockets, no state:
// the fuzz targets call these).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/wire/frontend_framing.h"
#include "common/wire/reports.h"

// Splits text in place with the standard tokenizer (every character of the set separates, runs
// count as one, empty fields vanish) into fields[0..count-1] followed by a null entry; at most six
// fields are kept. 1, or -1 with count 0 when there is no field. fields must hold seven entries.
int split_fields(char* text, char* fields[7], int& count, const char* delimiters);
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

// LB agent messages (shorter than 64 bytes).
inline constexpr size_t lb_datagram_room = 63;
enum class lb_kind { ignored, job_request, report };
struct lb_message {
    lb_kind kind = lb_kind::ignored;
    int fields = 0;
    bool request = false;    // field 1 begins with "request": hand out the next job afterwards
    long msg_id = 0;         // field 2
    int status = 0;          // field 3: -1, 0, 1 or 2
    std::string detail;      // field 4
    std::string remote_addr; // status 0: "a.b.c.d:id:value"
    int remote_id = 0;       // status 0 and 1
    int remote_value = 0;    // status 0
};
// Missing fields of a three- or four-field report count as empty (number 0, empty text).
lb_message parse_lb_datagram(std::string_view datagram);
