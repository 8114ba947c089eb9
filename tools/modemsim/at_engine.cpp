// Owns the byte level of the link (see at_engine.h).
#include "at_engine.h"

#include "at_commands.h"
#include "at_messages.h"
#include "indications.h"
#include "pty_link.h"
#include "sim_state.h"

namespace {

constexpr size_t max_line = 512;
constexpr size_t max_body = 2048;

constexpr char ctrl_z = 0x1A;
constexpr char esc = 0x1B;

const char* verbose_cme(int code)
{
    switch (code) {
    case 3:
        return "operation not allowed";
    case 4:
        return "operation not supported";
    case 10:
        return "SIM not inserted";
    case 14:
        return "SIM busy";
    case 21:
        return "invalid index";
    case 515:
        return "device busy";
    default:
        return nullptr;
    }
}

void command_byte(char c, std::string& out)
{
    auto& s = sim();
    if (c == '\r') {
        std::string line;
        line.swap(s.line);
        bool overflow = s.line_overflow;
        s.line_overflow = false;
        if (s.active.echo) out.push_back(c);
        // An empty line is ignored, as is the CR a client writes after its Ctrl-Z.
        if (overflow)
            out += at_final_text(at_error());
        else if (!line.empty())
            out += at_run_line(line);
        return;
    }
    if (c == '\n' || c == esc || c == ctrl_z || c == 0) return;
    if (c == '\b' || c == 0x7F) {
        if (!s.line.empty()) s.line.pop_back();
        if (s.active.echo) out.push_back(c);
        return;
    }
    if (s.line.size() < max_line)
        s.line.push_back(c);
    else
        s.line_overflow = true;
    if (s.active.echo) out.push_back(c);
}

void body_byte(char c, std::string& out)
{
    auto& s = sim();
    if (c == ctrl_z) {
        std::string body;
        body.swap(s.body);
        s.mode = link_mode::command;
        at_response response;
        at_result result = cmgs_finish(body, response);
        out += response.text + at_final_text(result);
        return;
    }
    if (c == esc) {
        s.body.clear();
        s.mode = link_mode::command;
        out += "\r\nOK\r\n";
        return;
    }
    if (s.active.echo) out.push_back(c);
    if (s.mode == link_mode::text_body && c == '\r') {
        // A line end inside a text body is kept, and the modem asks for the next line.
        out += "\n> ";
    }
    if (c == '\b' || c == 0x7F) {
        if (!s.body.empty()) s.body.pop_back();
        return;
    }
    if (s.mode == link_mode::pdu_body && (c == '\r' || c == '\n' || c == ' ')) return;
    // A body longer than any message is cut; what is left no longer matches its length and is refused.
    if (s.body.size() <= max_body) s.body.push_back(c);
}

} // namespace

std::string at_final_text(const at_result& r)
{
    int cmee = sim().active.cmee;
    switch (r.status) {
    case at_status::ok:
        return "\r\nOK\r\n";
    case at_status::error:
        return "\r\nERROR\r\n";
    case at_status::cme:
        if (cmee == 0) return "\r\nERROR\r\n";
        if (cmee == 2 && verbose_cme(r.code)) return std::string("\r\n+CME ERROR: ") + verbose_cme(r.code) + "\r\n";
        return "\r\n+CME ERROR: " + std::to_string(r.code) + "\r\n";
    case at_status::cms:
        if (cmee == 0) return "\r\nERROR\r\n";
        return "\r\n+CMS ERROR: " + std::to_string(r.code) + "\r\n";
    case at_status::prompt:
    case at_status::no_answer:
        return "";
    }
    return "";
}

void at_input(std::string_view bytes)
{
    auto& s = sim();
    if (restarting()) return;
    s.answering = true;
    std::string out;
    for (char c : bytes) {
        if (s.mode == link_mode::command)
            command_byte(c, out);
        else
            body_byte(c, out);
        if (restarting()) break; // AT+CFUN: the rest of the input is lost with the restart
    }
    link_write(out);
    s.answering = false;
    wind_check();
    flush_unsolicited();
}
