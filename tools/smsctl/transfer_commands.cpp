// Owns "import" (a CSV file and its column map handed to msghub's "CSVFILE") and "export" (msghub's
// "CSVEXPORT" file copied out). The address book keeps Latin-1: UTF-8 files are converted on the way in
// and exports come out as UTF-8. May call: common/instance, tools/frontend_client, tools/smsctl/session.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "common/instance.h"
#include "tools/frontend_client/response_file.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

constexpr const char* upload_path = "/var/run/AddressBook.csv";
constexpr const char* column_map_path = "/var/run/csv_frmt.dat";
constexpr const char* export_path = "/var/run/QMX_Address_Book.csv";
// The marker files msghub leaves when it refuses a whole import.
constexpr const char* empty_marker = "/var/tmp/csv_empty_err";
constexpr const char* blank_marker = "/var/tmp/csv_lsp_err";

// "--map 1,2,3,4": the CSV column (1-4, 0 for none) of first name, last name, mobile number and
// description. The first name and the number are required, and no column serves two fields.
std::optional<std::vector<int>> column_map(const std::string& text)
{
    std::vector<int> map;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (item.size() != 1 || item[0] < '0' || item[0] > '4') return std::nullopt;
        map.push_back(item[0] - '0');
    }
    if (map.size() != 4 || map[0] == 0 || map[2] == 0) return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = i + 1; k < 4; ++k)
            if (map[i] != 0 && map[i] == map[k]) return std::nullopt;
    return map;
}

std::optional<std::string> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

bool marker_present(const char* logical)
{
    return access(instance_path(logical).c_str(), F_OK) == 0;
}

void remove_markers()
{
    unlink(instance_path(empty_marker).c_str());
    unlink(instance_path(blank_marker).c_str());
}

} // namespace

int run_import(const parsed_args& a, session& s)
{
    auto map = column_map(a.value("--map", "1,2,3,4"));
    if (!map)
        return usage_error("--map takes four columns 0-4 (first name, last name, number, description); "
                           "the first name and the number need a column, and no column serves twice");
    auto content = read_file(a.operands[0]);
    if (!content) return local_failure(s, "cannot read " + a.operands[0]);
    // A UTF-8 file is stored as the Latin-1 the address book keeps; any other file is taken as Latin-1.
    if (utf8_decode(*content)) {
        auto latin1 = utf8_to_latin1(*content);
        if (!latin1)
            return usage_error(a.operands[0] + " holds characters the address book cannot keep (Latin-1 only)");
        content = latin1;
    }
    std::string map_text;
    for (int column : *map)
        map_text += std::to_string(column) + "\n";
    remove_markers();
    if (!write_file(instance_path(upload_path), *content) || !write_file(instance_path(column_map_path), map_text))
        return local_failure(s, "cannot write the upload into " + instance_path("/var/run"));
    msghub_answer answer = ask_msghub(s, "CSVFILE");
    if (!answer.answered) return answer.exit_status;
    std::string refusal;
    if (marker_present(empty_marker)) refusal = "a line lacks a first name or a mobile number; nothing was imported";
    if (marker_present(blank_marker))
        refusal = "a first name or mobile number begins with a blank; nothing was imported";
    remove_markers();
    if (!refusal.empty()) return local_failure(s, refusal);
    return report_change(s, answer, "Imported " + a.operands[0] + " (lines whose number has no digit were skipped).");
}

int run_export(const parsed_args& a, session& s)
{
    msghub_answer answer = ask_msghub(s, "CSVEXPORT");
    if (!answer.answered) return answer.exit_status;
    // Only the export file's own path is followed: a reply is not trusted to name any file to read.
    if (answer.reply != export_path) return unexpected_reply(s, answer);
    auto content = read_system_file(export_path);
    if (!content) return local_failure(s, "cannot read the export " + instance_path(export_path));
    if (!write_file(a.operands[0], latin1_to_utf8(*content))) return local_failure(s, "cannot write " + a.operands[0]);
    long lines = 0;
    for (char c : *content)
        lines += c == '\n';
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("file", a.operands[0])
                           .add("contacts", lines > 0 ? lines - 1 : 0)
                           .str()
                           .c_str());
        return exit_ok;
    }
    printf("Exported %ld contact%s to %s\n", lines > 0 ? lines - 1 : 0, lines == 2 ? "" : "s", a.operands[0].c_str());
    return exit_ok;
}
