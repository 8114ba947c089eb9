// Owns the reports mlink sends msghub on /var/run/UNIXSOCKET: the job request "P_JB", the outcome of
// an API job "SMSGapi <id> <status>" and the received-message record "SMSG<modem>^|^...".
// May call: the C and C++ libraries only (values in, values out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// mlink can take a job.
inline constexpr std::string_view job_request_report = "P_JB";

// Reports of the modem daemon, tested in this order on their first characters.
enum class report_kind { job_request, api_outcome, received_message, other };
report_kind classify_report(std::string_view datagram);

// A received-message record: "SMSG<digit>^|^sender^|^date^|^time^|^text^|^encoding^|^". It is
// split on the exact separator: the encoding comes from the last field and the text is everything
// between the fourth separator and the last one, so a text holding "^", "|" or "^|^" stays whole.
struct received_record {
    std::string tag; // "SMSG0"
    std::string sender;
    std::string date;
    std::string time;
    std::string text;
    std::string encoding; // "0", "1" or "2"
};
// None for a record of fewer than six fields; `fields` gets the number found either way.
std::optional<received_record> split_received_record(std::string_view record, int* fields = nullptr);

// "SMSG<modem index>", the tag of a record from that modem.
std::string received_record_tag(int modem_index);
// The record as mlink sends it, every field followed by the separator. The fields go as given: a
// separator inside one cannot be told from the record's own (the reader keeps the text whole).
std::string received_record_bytes(const received_record& record);

// "SMSGapi %u %d": an API job (message id above 0) ended with the status (mlink's job outcome).
struct api_outcome {
    uint32_t msg_id = 0;
    int32_t status = 0;
};
std::string api_outcome_report(const api_outcome& outcome);
// None unless the datagram is "SMSGapi", a blank, a decimal id, a blank and a signed decimal status;
// anything after the status is ignored, as a C reader of the two numbers would.
std::optional<api_outcome> parse_api_outcome(std::string_view datagram);
