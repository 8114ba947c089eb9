// Owns the pure reading of the peers' datagrams (see datagrams.h).
#include "msghub/server/datagrams.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Reads peers' datagrams as pure functions of their input, with no shared state. A modem daemon
// report is classified first, and the class decides whether it is split into a record or kept as
// text for the message processor. A record can then be laid out in the fixed action buffer.
// Front-end bodies are routed by their leading word alone.
bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

int count_tokens(const char* text, const char* delimiters, int& count)
{
    // strtok_r writes NULs into the text it splits, so it works on a copy; a null text counts as
    // empty.
    std::string copy = text ? text : "";
    char* save = nullptr;
    int n = 0;
    for (char* f = strtok_r(copy.data(), delimiters, &save); f; f = strtok_r(nullptr, delimiters, &save))
        ++n;
    // A count of 3 becomes 5 for two more fields, but falls back to 0 when the text has none.
    if (n == 0)
        count = 0;
    else
        count += n;
    return 1;
}

std::string build_action_buffer(const received_record& record)
{
    // Zero-filling ends both strings: the sender fills bytes 2 to 50 at most and the text 52 to
    // 398, so bytes 51 and 399 stay NUL.
    std::string buffer(action_buffer_size, '\0');
    if (record.tag.size() > 4) buffer[0] = record.tag[4];
    if (!record.encoding.empty()) buffer[1] = record.encoding[0];
    record.sender.copy(buffer.data() + 2, 49);
    record.text.copy(buffer.data() + 52, 347);
    return buffer;
}

report_action dispatch_report(std::string_view datagram)
{
    report_action a;
    a.kind = classify_report(datagram);
    switch (a.kind) {
    case report_kind::job_request:
        break;
    case report_kind::received_message:
        a.record = split_received_record(datagram, &a.fields);
        break;
    case report_kind::api_outcome:
    case report_kind::other:
        // The message processor gets the text from its fifth character on.
        a.processor_text = datagram.size() > 4 ? std::string(datagram.substr(4)) : std::string();
        break;
    }
    return a;
}

frontend_route classify_frontend_body(std::string_view body)
{
    if (starts_with(body, "send-sms")) return frontend_route::send_sms;
    if (starts_with(body, "CSVFILE")) return frontend_route::csv_import;
    if (starts_with(body, "CSVEXPORT")) return frontend_route::csv_export;
    if (starts_with(body, "DialoutRequest")) return frontend_route::dialout_request;
    if (starts_with(body, "DialoutRelease")) return frontend_route::dialout_release;
    return frontend_route::command;
}

std::string dialout_device(std::string_view body)
{
    std::string text(body);
    char* fields[7];
    int count = 0;
    split_fields(text.data(), fields, count, " ");
    return count >= 2 ? std::string(fields[1]) : std::string();
}
