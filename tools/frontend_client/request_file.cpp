// Owns the send request file (see request_file.h).
#include "tools/frontend_client/request_file.h"

#include "common/fd_io.h"
#include "common/instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::string_view field_separator = ")|(";
constexpr std::string_view element_separator = "^|^";
constexpr size_t max_element = 50;

// Every element, the last included, ends with the separator: "12" and "34" give "12^|^34^|^". An
// empty list gives "".
std::string elements(const std::vector<std::string>& values, std::string_view prefix)
{
    std::string data;
    for (const auto& v : values) {
        data += prefix;
        data += v;
        data += element_separator;
    }
    return data;
}

// Stops at the first bad value and returns its description, "" when all pass. Sizes are in bytes:
// 50 passes, 51 does not.
std::string check_elements(const std::vector<std::string>& values, const char* what)
{
    for (const auto& v : values) {
        if (v.empty()) return std::string("an empty ") + what;
        if (v.size() > max_element) return std::string(what) + " longer than 50 characters: " + v;
        // A value such as "a^|^b" would read as two elements once elements() has joined the list.
        if (v.find(element_separator) != std::string::npos || v.find(field_separator) != std::string::npos)
            return std::string(what) + " holding \"^|^\" or \")|(\": " + v;
        // to_send_request writes "__ALL__" itself to mean every contact, so a value spelt that way
        // must not be mixed up with it.
        if (v == "__ALL__" || v == "__GALL__") return std::string(what) + " with a reserved name: " + v;
    }
    return "";
}

} // namespace

std::string check_send_request(const send_order& r)
{
    if (r.user.empty() || r.user.size() > request_user_max || r.user.find(field_separator) != std::string::npos)
        return "the user name must have 1 to 49 characters and no \")|(\"";
    if (r.text.find(field_separator) != std::string::npos) return "the text may not hold \")|(\"";
    if (!r.all_contacts && r.numbers.empty() && r.names.empty() && r.groups.empty()) return "no recipient";
    // The pairs hold pointers, so the lists are not copied; the word goes into the message.
    for (auto [values, what] : {std::pair{&r.numbers, "number"}, {&r.names, "name"}, {&r.groups, "group"}}) {
        std::string problem = check_elements(*values, what);
        if (!problem.empty()) return problem;
    }
    // Measured on the same bytes write_request_file writes, so separators and name prefixes count
    // too: 5120 bytes pass, 5121 do not.
    size_t size = request_text_bytes(to_send_request(r)).size();
    if (size > request_file_max)
        return "the request takes " + std::to_string(size) + " bytes; msghub takes at most " +
               std::to_string(request_file_max);
    return "";
}

send_request to_send_request(const send_order& r)
{
    // Every contact makes the group list redundant; "__ALL__" goes last so the sections before it are
    // still read (msghub stops at it).
    send_request out;
    out.user = r.user;
    out.enctype = r.enctype;
    out.text = r.text;
    out.number = elements(r.numbers, "");
    // Each name carries its own prefix: "Ann" becomes "0^|^Ann^|^".
    out.name = elements(r.names, std::string("0") + "^|^");
    out.group = r.all_contacts ? std::string("__ALL__") : elements(r.groups, "");
    return out;
}

// Stem "/tmp/x" with modem 0 and priority 3 gives "/tmp/x-7-0-3" for id 7 and "/tmp/x-0-3" for id
// 0.
std::string request_file_name(std::string_view stem, unsigned msg_id, int modem, int priority)
{
    std::string name(stem);
    if (msg_id != 0) name += "-" + std::to_string(msg_id);
    return name + "-" + std::to_string(modem) + "-" + std::to_string(priority);
}

written_request write_request_file(const send_order& order, unsigned msg_id, int priority)
{
    written_request result;
    // The stem is a fresh name of mkstemp (letters and digits only, so no "-" that would read as a
    // number); the content is written there and linked to its final name, which fails if it exists.
    std::string stem_real = instance_path("/tmp/smsctl") + "XXXXXX";
    // mkstemp replaces the six X in place, so from here stem_real holds the name of the file
    // created.
    int fd = mkstemp(stem_real.data());
    if (fd < 0) {
        result.error = "cannot create a request file in " + instance_path("/tmp") + ": " + strerror(errno);
        return result;
    }
    bool written = write_all(fd, request_text_bytes(to_send_request(order)));
    // Closed even after a failed write, so the descriptor does not leak; a failed close also
    // counts as a failed write.
    bool closed = close(fd) == 0;
    // Keeps only the last path component, which drops the instance root from the name msghub is
    // given.
    std::string stem_device = "/tmp/" + stem_real.substr(stem_real.rfind('/') + 1);
    std::string device_path = request_file_name(stem_device, msg_id, 0, priority);
    bool linked = written && closed && link(stem_real.c_str(), instance_path(device_path).c_str()) == 0;
    // Saved because the unlink below may change errno before the message is built.
    int link_errno = errno;
    // Removes the stem name in either case. After a successful link the content lives on under its
    // final name; otherwise nothing is left behind.
    unlink(stem_real.c_str());
    if (!linked) {
        result.error = "cannot write the request file " + instance_path(device_path) + ": " + strerror(link_errno);
        return result;
    }
    result.device_path = device_path;
    return result;
}

// `api` must agree with the file name: submit_send passes true exactly when msg_id is not 0.
std::string send_sms_command(std::string_view device_path, bool api)
{
    return std::string(api ? "send-sms api " : "send-sms ") + std::string(device_path);
}
