// Owns import and export through the front end (see transfer_requests.h).
#include "tools/frontend_client/transfer_requests.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"
#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/utf8_text.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// These are logical paths. The direct file calls below pass them through instance_path first,
// whereas read_system_file is handed them unchanged.
constexpr const char* upload_path = csv_import_file_path;
constexpr const char* column_map_path = csv_column_map_path;
// The marker files msghub leaves when it refuses a whole import.
constexpr const char* empty_marker = csv_empty_marker_path;
constexpr const char* blank_marker = csv_blank_marker_path;
constexpr const char* full_marker = csv_full_marker_path;
// The counts of a finished import ("added=N", "skipped=N", "duplicates=N").
constexpr const char* report_path = csv_import_report_path;

// The flush comes before the result is taken because buffered bytes may fail only when they reach
// the file. A failed open also gives false, since the stream stays in its failed state. Binary
// mode keeps the line ends as they are.
bool write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

// Existence alone decides, so an empty marker file still counts as a refusal.
bool marker_present(const char* logical)
{
    return access(instance_path(logical).c_str(), F_OK) == 0;
}

// The refusal a marker stands for: its own text (the line and the reason) when it has one.
std::string marker_reason(const char* logical, const std::string& fallback)
{
    // An unreadable marker is treated like an empty one, and both lead to the fallback text.
    // Trailing line ends are cut so that the closing words follow on the same line.
    std::string text = read_system_file(logical, 4096).value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return (text.empty() ? fallback : text) + "; nothing was imported";
}

// The results of unlink are ignored because most of these files are normally absent. The report
// goes too, so that old counts cannot pass for those of the next import.
void remove_markers()
{
    for (const char* logical : {empty_marker, blank_marker, full_marker, report_path})
        unlink(instance_path(logical).c_str());
}

// Gives none only when the report cannot be read. Malformed lines and unknown keys are skipped, a
// count without a line stays 0, and a repeated key keeps its last value.
std::optional<import_counts> read_report()
{
    std::optional<std::string> text = read_system_file(report_path, 4096);
    if (!text) return std::nullopt;
    import_counts counts;
    std::stringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        // The length includes the equals sign, so a value has 1 to 9 digits: "added=123456789" has
        // eq 5 and size 15, and 15 - 5 = 10 just passes. Nine digits fit even a 32-bit long, so
        // std::stol below cannot throw.
        if (eq == std::string::npos || eq + 1 >= line.size() || line.size() - eq > 10 ||
            line.find_first_not_of("0123456789", eq + 1) != std::string::npos)
            continue;
        long value = std::stol(line.substr(eq + 1));
        std::string key = line.substr(0, eq);
        if (key == "added") counts.added = value;
        if (key == "skipped") counts.skipped = value;
        if (key == "duplicates") counts.duplicates = value;
    }
    return counts;
}

} // namespace

std::optional<std::vector<int>> parse_column_map(const std::string& text)
{
    std::vector<int> map;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        // Each item must be exactly one character, which refuses "", "10" and " 1" alike.
        if (item.size() != 1 || item[0] < '0' || item[0] > '4') return std::nullopt;
        map.push_back(item[0] - '0');
    }
    // Positions 0 and 2 are the first name and the mobile number, the two fields that may not be
    // 0.
    if (map.size() != 4 || map[0] == 0 || map[2] == 0) return std::nullopt;
    // Zeros are exempt from the comparison because several fields may go without a column:
    // "1,0,2,0" passes, while "1,2,1,0" fails as column 1 serves two fields.
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = i + 1; k < 4; ++k)
            if (map[i] != 0 && map[i] == map[k]) return std::nullopt;
    return map;
}

// Bytes that do not decode as UTF-8 are taken to be in the book's charset already. Plain ASCII
// does decode, but the conversion leaves it unchanged.
std::optional<std::string> csv_as_latin1(const std::string& content)
{
    if (!utf8_decode(content)) return content;
    return utf8_to_latin1(content);
}

import_outcome import_contacts(const frontend_asker& ask, const std::string& latin1_csv, const std::vector<int>& map)
{
    import_outcome out;
    std::string map_text;
    for (int column : map)
        map_text += std::to_string(column) + "\n";
    // Markers are cleared before the request, since one left by an earlier import would be read
    // below as this one's refusal. Both files must be in place before CSVFILE is sent.
    remove_markers();
    if (!write_file(instance_path(upload_path), latin1_csv) || !write_file(instance_path(column_map_path), map_text)) {
        out.local_error = "cannot write the upload into " + instance_path("/var/run");
        return out;
    }
    out.exchange = ask("CSVFILE");
    if (out.exchange.status != exchange_status::replied) return out;
    // If more than one marker is present the last check wins, so a full book takes precedence over
    // the blank marker, and that over the empty one. A refusal is never an empty string, because
    // marker_reason appends its closing words; the test for the counts relies on this.
    if (marker_present(empty_marker))
        out.refusal = marker_reason(empty_marker, "a line lacks a first name or a mobile number");
    if (marker_present(blank_marker))
        out.refusal = marker_reason(blank_marker, "a first name or mobile number begins with a blank");
    if (marker_present(full_marker)) out.refusal = marker_reason(full_marker, "the book has no room for the file");
    if (out.refusal.empty()) out.counts = read_report();
    remove_markers();
    return out;
}

// Content stays empty in three cases that the caller can tell apart: the exchange status shows
// that no reply came, other_reply that a different one came, and neither that the file could not
// be read.
export_outcome export_contacts(const frontend_asker& ask)
{
    export_outcome out;
    out.exchange = ask("CSVEXPORT");
    if (out.exchange.status != exchange_status::replied) return out;
    // Only the export file's own path is followed: a reply is not trusted to name any file to read.
    if (out.exchange.reply != csv_export_file_path) {
        out.other_reply = true;
        return out;
    }
    out.content = read_system_file(csv_export_file_path);
    return out;
}
