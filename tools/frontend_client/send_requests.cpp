// Owns a send through the front end (see send_requests.h).
#include "tools/frontend_client/send_requests.h"

#include "common/instance.h"
#include "tools/frontend_client/status_record.h"

#include <unistd.h>

std::optional<std::string> dialable_number(const std::string& typed)
{
    std::string out;
    for (char c : typed) {
        if (c >= '0' && c <= '9')
            out += c;
        else if (c == '+' && out.empty())
            out += c;
        else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')')
            return std::nullopt;
    }
    if (out.empty() || out == "+" || out.size() > 50) return std::nullopt;
    return out;
}

prepared_send prepare_send(send_order& request, std::u32string_view text, bool force_ucs2)
{
    prepared_send out;
    out.choice = choose_sms_encoding(text, read_sms_settings(), force_ucs2);
    request.enctype = out.choice.enctype;
    request.text = out.choice.text;
    out.problem = check_send_request(request);
    return out;
}

send_outcome submit_send(const frontend_asker& ask, const send_order& request, unsigned msg_id, int priority)
{
    send_outcome out;
    written_request file = write_request_file(request, msg_id, priority);
    out.device_path = file.device_path;
    out.write_error = file.error;
    if (file.device_path.empty()) return out;
    // An API job is tracked from here: its record says "queued" until msghub takes the job up, so that
    // its status can be read even on an installation whose status file had no record yet.
    if (msg_id != 0) {
        status_write made = write_api_status(msg_id, api_status_queued);
        if (made != status_write::written) {
            unlink(instance_path(file.device_path).c_str());
            out.device_path.clear();
            out.write_error = status_write_problem(made, msg_id);
            return out;
        }
    }
    out.exchange = ask(send_sms_command(file.device_path, msg_id != 0));
    if (out.exchange.status == exchange_status::not_listening) {
        unlink(instance_path(file.device_path).c_str());
        out.file_removed = true;
        if (msg_id != 0) write_api_status(msg_id, api_status_failed);
    }
    return out;
}
