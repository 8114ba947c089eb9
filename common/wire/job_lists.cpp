// Owns the unfinished-jobs file's lines (see job_lists.h).
#include "common/wire/job_lists.h"

namespace {

// Hands each line to the callback without its newline, along with whether it had one. Both readers
// below run on this walk: one collects names, the other rebuilds the file.
template <class F> void each_line(std::string_view bytes, F f)
{
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        f(bytes.substr(0, end), end != std::string_view::npos);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
}

} // namespace

std::string unfinished_jobs_line(std::string_view job_name)
{
    return std::string(job_name) + "\n";
}

std::vector<std::string> unfinished_jobs_names(std::string_view bytes)
{
    std::vector<std::string> names;
    each_line(bytes, [&](std::string_view line, bool) {
        if (!line.empty()) names.emplace_back(line);
    });
    return names;
}

std::string unfinished_jobs_without(std::string_view bytes, std::string_view job_name)
{
    std::string out;
    each_line(bytes, [&](std::string_view line, bool ended) {
        // The match is on any part of the line, so "job1" also drops "job12", and an empty name
        // would drop every line.
        if (line.find(job_name) != std::string_view::npos) return;
        out += line;
        if (ended) out += '\n';
    });
    return out;
}
