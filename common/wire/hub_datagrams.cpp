// Owns the datagrams msghub sends its peers (see hub_datagrams.h).
#include "common/wire/hub_datagrams.h"

#include <cstdint>

// Builds the byte strings sent to the peers and reads the text ones back. Each text builder leaves
// a NUL in its result, and the readers cut at the first NUL before they look at the content, so
// padding does not end up in a name or path.
std::string mlink_command_datagram(std::string_view command)
{
    std::string d(command_room, '\0');
    command.substr(0, command_room - 1).copy(d.data(), command_room - 1);
    return d;
}

std::string sql_logger_datagram(std::string_view path)
{
    std::string d = "add " + std::string(path);
    // Cutting to 99 leaves room for the NUL; "add " takes four of these, so 95 characters of the
    // path fit.
    if (d.size() > command_room - 1) d.resize(command_room - 1);
    d.push_back('\0');
    return d;
}

std::string inbox_header_datagram(int kind, int value)
{
    int32_t words[2] = {kind, value};
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

std::string lb_nojobs_datagram()
{
    // The length 7 takes in the literal's own terminator.
    return std::string("NOJOBS", 7);
}

std::string lb_job_datagram(std::string_view job_file_name, bool api_job)
{
    if (!api_job) return mlink_command_datagram(job_file_name);
    std::string d = std::string(job_file_name) + "api";
    d.push_back('\0');
    return d;
}

std::string_view mlink_command_text(std::string_view datagram)
{
    return datagram.substr(0, datagram.find('\0'));
}

std::optional<std::string> sql_logger_record_path(std::string_view datagram)
{
    std::string_view text = mlink_command_text(datagram);
    if (!text.starts_with("add ")) return std::nullopt;
    return std::string(text.substr(4));
}

std::optional<lb_job> decode_lb_job_datagram(std::string_view datagram)
{
    std::string_view text = mlink_command_text(datagram);
    if (text == "NOJOBS") return std::nullopt;
    // An API job's name ends in "api"; a plain job's name ends in its priority digit.
    if (text.ends_with("api")) return lb_job{std::string(text.substr(0, text.size() - 3)), true};
    return lb_job{std::string(text), false};
}
