// Owns the pure reading of the peers' datagrams (see datagrams.h).
#include "msghub/server/datagrams.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kept_fields = 6;

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// A decimal number at the start of the text, as atoi reads it; 0 for none.
long leading_number(const std::string& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

} // namespace

int split_fields(char* text, char* fields[7], int& count, const char* delimiters)
{
    count = 0;
    char* save = nullptr;
    for (char* f = text ? strtok_r(text, delimiters, &save) : nullptr; f && count < kept_fields;
         f = strtok_r(nullptr, delimiters, &save))
        fields[count++] = f;
    fields[count] = nullptr;
    return count > 0 ? 1 : -1;
}

int count_tokens(const char* text, const char* delimiters, int& count)
{
    std::string copy = text ? text : "";
    char* save = nullptr;
    int n = 0;
    for (char* f = strtok_r(copy.data(), delimiters, &save); f; f = strtok_r(nullptr, delimiters, &save))
        ++n;
    if (n == 0)
        count = 0;
    else
        count += n;
    return 1;
}

std::string build_action_buffer(const received_record& record)
{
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

namespace {

// "a.b.c.d:id:value": the address before the first colon, the numbers after the first two.
void split_remote_detail(lb_message& m)
{
    size_t first = m.detail.find(':');
    m.remote_addr = m.detail.substr(0, first);
    if (first == std::string::npos) return;
    size_t second = m.detail.find(':', first + 1);
    m.remote_id = static_cast<int>(leading_number(m.detail.substr(first + 1, second - first - 1)));
    if (second != std::string::npos) m.remote_value = static_cast<int>(leading_number(m.detail.substr(second + 1)));
}

} // namespace

lb_message parse_lb_datagram(std::string_view datagram)
{
    lb_message m;
    std::string text(datagram.substr(0, lb_datagram_room));
    text = text.c_str(); // the text ends at its first NUL, as the receive buffer holds it
    if (text.find("LB_UP") != std::string::npos || text.find("LB_OK") == std::string::npos) return m;
    char* f[7];
    split_fields(text.data(), f, m.fields, " ");
    m.request = m.fields >= 2 && starts_with(f[1], "request");
    if (m.fields == 1 || (m.fields == 2 && m.request)) {
        m.kind = lb_kind::job_request;
    } else if (m.fields >= 3 && m.fields <= 5) {
        m.kind = lb_kind::report;
        m.msg_id = leading_number(f[2]);
        m.status = m.fields >= 4 ? static_cast<int>(leading_number(f[3])) : 0;
        m.detail = m.fields >= 5 ? f[4] : "";
        if (m.status == 0) split_remote_detail(m);
        if (m.status == 1) m.remote_id = static_cast<int>(leading_number(m.detail));
    }
    return m;
}
