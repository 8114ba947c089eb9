// Owns the LB agent's messages (see lb_datagrams.h).
#include "common/wire/lb_datagrams.h"

#include <cstdlib>
#include <cstring>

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

std::string lb_job_request_datagram()
{
    return "LB_OK request";
}

std::string lb_report_datagram(const lb_report_fields& r)
{
    return std::string("LB_OK ") + (r.request ? "request" : "done") + " " + std::to_string(r.msg_id) + " " +
           std::to_string(r.status) + " " + r.detail;
}
