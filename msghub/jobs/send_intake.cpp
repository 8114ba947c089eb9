// Owns the intake of send requests (see send_intake.h).
#include "msghub/jobs/send_intake.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"
#include "msghub/jobs/job_file.h"
#include "msghub/jobs/job_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Each accepted direct request overwrites this one file, so it holds the text of the latest
// request only.
constexpr const char* direct_copy = "/var/run/file_to_mlink";
constexpr size_t action_text_at = 51;
constexpr size_t job_user_max = 51;

// The path is logical: instance_path turns it into the real one before the unlink. The result is
// ignored, so a file that is already gone is not an error.
void remove_file(const std::string& logical)
{
    unlink(instance_path(logical).c_str());
}

std::string_view up_to_line_end(std::string_view text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

// Fills the action buffer: the encoding digit and the category digit, then the text from offset 51.
// False when field 1 is not one of the encodings 0, 1 and 2: the processor reads the buffer's first
// two characters as encoding and category, so "-1" or "12" would move the request into another
// category ("-12": category 2 for an action request).
bool fill_action(api_trigger_request& r, std::string_view bytes)
{
    std::string fields[4];
    std::optional<std::string_view> rest = bytes;
    for (auto& f : fields)
        rest = split_field(rest, ")|(", f);
    if (fields[1] != "0" && fields[1] != "1" && fields[1] != "2") return false;
    // The check above leaves exactly one character in field 1, so taking its first character loses
    // nothing.
    r.action[0] = fields[1][0];
    // Uses r.category, so the caller must set it first; at its default of 0 the buffer would carry
    // '0' instead of '2' or '3'.
    r.action[1] = static_cast<char>('0' + r.category);
    // One byte is held back so that the zero-filled array still ends the text with a NUL: 400 - 51
    // - 1 leaves at most 348 bytes, and a longer text is cut there.
    size_t n = std::min(fields[3].size(), r.action.size() - action_text_at - 1);
    std::memcpy(r.action.data() + action_text_at, fields[3].data(), n);
    return true;
}

std::string user_of(std::string_view bytes)
{
    std::string user;
    split_field(bytes, ")|(", user);
    return user.substr(0, job_user_max);
}

} // namespace

// Classifies by prefix and cuts out the path: "send-sms api2 /tmp/x" leaves "api2 /tmp/x" after
// nine characters, and skipping five more gives "/tmp/x". The path is not checked here;
// open_request does that. Bad numbers in the name do not change the kind either, so users of the
// result must look at name.ok.
request_line parse_request_line(std::string_view line)
{
    request_line r;
    // Anything of nine characters or fewer has no room for a path and stays kind none.
    if (!line.starts_with("send-sms") || line.size() <= 9) return r;
    std::string_view after = line.substr(9); // "send-sms" and the one character after it
    size_t skip = 0;
    if (after.starts_with("api2 "))
        r.kind = request_kind::api_broadcast_trigger, skip = 5;
    else if (after.starts_with("api3 "))
        r.kind = request_kind::api_action_trigger, skip = 5;
    else if (line.starts_with("send-sms api "))
        r.kind = request_kind::api_send, skip = 4;
    else
        r.kind = request_kind::send;
    r.path = std::string(up_to_line_end(after.substr(skip)));
    r.name = parse_job_name(r.path, r.kind == request_kind::send ? job_name_kind::without_id : job_name_kind::with_id);
    return r;
}

api_trigger_request api_ProcessTrigs(std::string_view line, jobs_state& state)
{
    // The line is a view and need not end in a NUL, hence the explicit length.
    std::fprintf(stderr, "debug: %s: %s:(message:[%.*s])\n", source_basename(__FILE__), "api_ProcessTrigs",
                 static_cast<int>(line.size()), line.data());
    api_trigger_request r;
    request_line req = parse_request_line(line);
    if (req.kind != request_kind::api_broadcast_trigger && req.kind != request_kind::api_action_trigger) return r;
    // Set before the file is looked at, so a refused or missing file still counts as a handled
    // line, with category 0 telling the caller there is nothing to process.
    r.handled = 1;
    opened_request file;
    request_access access = open_request(req.path, file);
    if (access == request_access::refused) {
        DLOG(2, "Request path refused, left as it is: [%s]", req.path.c_str());
        return r;
    }
    if (access == request_access::missing) return r;
    // A name with bad numbers skips the read but not the removal below, so such a request does not
    // stay behind.
    std::optional<std::string> bytes = req.name.ok ? file.read(request_read_max) : std::nullopt;
    file.remove();
    if (!bytes) return r;
    r.category = req.kind == request_kind::api_broadcast_trigger ? 2 : 3;
    r.msg_id = req.name.msg_id;
    r.modem_index = req.name.modem_index;
    r.priority = req.name.priority;
    state.job_user = user_of(*bytes);
    if (!fill_action(r, *bytes)) {
        DLOG(2, "API request with an encoding other than 0, 1 or 2 refused: [%s]", req.path.c_str());
        api_change_status(r.msg_id, api_status_bad_request_file, state.lb);
        // The ids and job_user stay filled in; only the category is taken back, so the refused
        // request is not processed.
        r.category = 0;
    }
    return r;
}

// Converts the request file in place: read, remove, keep a copy of the text, parse, then write the
// binary form under the same name. Each early return leaves ok at 0, and once the file has been
// opened it is also gone by then.
direct_request prepare_direct_send(std::string_view line)
{
    direct_request r;
    request_line req = parse_request_line(line);
    if (req.kind != request_kind::send && req.kind != request_kind::api_send) return r;
    r.api_job = req.kind == request_kind::api_send;
    r.path = req.path;
    r.name = req.name;
    opened_request file;
    request_access access = open_request(r.path, file);
    if (access != request_access::opened) {
        if (access == request_access::refused) DLOG(2, "Request path refused, left as it is: [%s]", r.path.c_str());
        return r;
    }
    // A file longer than one read would lose its end: refused rather than cut. The text is copied from
    // the file opened (not moved by its name, which may meanwhile name something else) to the copy
    // the device keeps of the last direct request.
    std::optional<std::string> bytes = file.size() <= static_cast<long long>(request_read_max) && r.name.ok
                                           ? file.read(request_read_max)
                                           : std::nullopt;
    // Must come before recreate below, which creates the name exclusively and would fail while the
    // old file still held it.
    file.remove();
    // The copy is written before parsing, so it also holds the text of a request that is then
    // refused.
    if (!bytes || !write_file_bytes(direct_copy, *bytes)) return r;
    request_parse parsed = read_request_text(*bytes);
    if (parsed.error != request_error::none) {
        DLOG(2, "Request file refused (%d): [%s]", static_cast<int>(parsed.error), r.path.c_str());
        return r;
    }
    // Created anew and exclusively: nothing put at the path since the removal is written through.
    r.ok = file.recreate(request_binary_bytes(parsed.request)) ? 1 : 0;
    if (!r.ok) DLOG(2, "Request file not re-created: [%s]", r.path.c_str());
    return r;
}

// Goes through numbers, names and groups in that order. NUMBER "5551" with GROUP "Ops" gives
// ",5551,Ops".
std::string sql_log_list(const send_request& request)
{
    std::string list;
    const std::optional<std::string>* sections[] = {&request.number, &request.name, &request.group};
    for (size_t s = 0; s < 3; ++s) {
        if (!*sections[s] || (*sections[s])->empty()) continue;
        const std::string& data = **sections[s];
        std::vector<std::string> elements = section_elements(data);
        for (size_t i = 0; i < elements.size(); ++i) {
            // In the NAME section i stands on the first place of a pair here, so a number in
            // second place is not tested. Returning at once also drops the sections that follow.
            if (is_everyone_word(elements[i])) return list + "," + elements[i];
            if (s != 1)
                list += "," + elements[i];
            else if (elements[i] == "0")
                list += "," + (i + 1 < elements.size() ? elements[++i] : std::string());
            else
                list += "," + elements[i++];
        }
    }
    return list;
}

// The job file gets the expanded numbers, while the log record gets the recipients as the request
// wrote them.
expanded_request write_send_job(const request_line& line, const send_request& request, const request_expansion& found,
                                int receiver, jobs_state& state, const job_peers& peers, std::string* lb_record_path)
{
    expanded_request out;
    out.api_job = line.kind == request_kind::api_send;
    out.api_msg_id = out.api_job ? line.name.msg_id : 0;
    out.unknown_recipient = found.unknown_recipient;
    if (out.api_job) api_change_status(out.api_msg_id, api_status_accepted, state.lb);
    out.job_file_name = make_job_file_name(out.api_job, out.api_msg_id, line.name.modem_index, line.name.priority);
    bool written =
        !out.job_file_name.empty() && write_job_file(out.job_file_name, request.enctype, request.text, found.numbers);
    // Done whether or not the job file was written, so a failed request is not left to be picked
    // up again.
    remove_request(line.path);
    if (!written) {
        DLOG(2, "Job file not written: [%s]", out.job_file_name.c_str());
        out.job_file_name.clear();
        return out;
    }
    out.built = true;
    sql_log_record record{sql_log_list(request), receiver, request.enctype, out.api_msg_id, request.text, request.user};
    std::string record_path = write_sql_log_record(record);
    if (receiver == for_lb) {
        if (lb_record_path) *lb_record_path = record_path;
    } else if (!record_path.empty() && (!peers.to_sql_logger || peers.to_sql_logger(record_path) <= 0)) {
        remove_file(record_path);
    }
    return out;
}
