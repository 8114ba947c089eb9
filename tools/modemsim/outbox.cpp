// Owns the outbox (see outbox.h).
#include "outbox.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Turns an accepted message into one line of JSON and appends it to a file. outbox_line joins the
// fields by hand and passes free text through json_quote, whose escaping keeps a line break inside
// a message from splitting the record. outbox_append opens and closes the file for each record, so
// no descriptor is held between messages.
std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20 || b == 0x7F) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", b);
                out += esc;
            } else {
                out.push_back(ch);
            }
        }
    }
    return out + "\"";
}

std::string outbox_line(const sms_message& m, bool pdu_mode, std::string_view pdu_hex, int ref)
{
    std::string to = (address_is_international(m.address_type) ? "+" : "") + m.address;
    std::string line = "{\"mode\":";
    line += pdu_mode ? "\"pdu\"" : "\"text\"";
    line += ",\"to\":" + json_quote(to);
    line += ",\"toa\":" + std::to_string(m.address_type);
    line += ",\"dcs\":" + std::to_string(m.dcs);
    line += ",\"text\":" + json_quote(message_text_utf8(m));
    line += ",\"pdu\":" + (pdu_mode ? json_quote(pdu_hex) : std::string("null"));
    if (m.concat) {
        line += ",\"concat\":{\"ref\":" + std::to_string(m.concat->ref) +
                ",\"total\":" + std::to_string(m.concat->total) + ",\"seq\":" + std::to_string(m.concat->seq) + "}";
    } else {
        line += ",\"concat\":null";
    }
    line += ",\"ref\":" + std::to_string(ref);
    line += ",\"pid\":" + std::to_string(m.pid);
    line += ",\"vp\":" + json_quote(to_hex(m.validity));
    // In an SMS-SUBMIT, bit 5 of the first octet requests a status report and bit 2 asks for
    // duplicates to be rejected.
    line += std::string(",\"srr\":") + ((m.first_octet & 0x20) ? "true" : "false");
    line += std::string(",\"rd\":") + ((m.first_octet & 0x04) ? "true" : "false");
    line += ",\"udh\":" + json_quote(to_hex(m.header));
    return line + "}";
}

bool outbox_append(const std::string& path, const std::string& line)
{
    if (path.empty()) return true;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return false;
    std::string data = line + "\n";
    // Line and newline go out in one write in append mode; a short write counts as failure.
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    close(fd);
    return ok;
}
