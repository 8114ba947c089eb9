// Owns the LB agent's messages to msghub ("LB_OK ..." on UDP port 20207) and the tokenizer that
// splits them (and the front end's dial-out words).
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Splits text in place with the standard tokenizer (every character of the set separates, runs
// count as one, empty fields vanish) into fields[0..count-1] followed by a null entry; at most six
// fields are kept. 1, or -1 with count 0 when there is no field. fields must hold seven entries.
int split_fields(char* text, char* fields[7], int& count, const char* delimiters);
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

// What the LB agent sends: "LB_OK request" asks for a job; a report is "LB_OK", the word "request"
// (hand out the next job afterwards) or "done", the message id, the status and the detail.
struct lb_report_fields {
    bool request = false;
    long msg_id = 0;
    int status = 0;
    std::string detail; // no blank in it: the fields are split at blanks
};
std::string lb_job_request_datagram();
std::string lb_report_datagram(const lb_report_fields& report);
