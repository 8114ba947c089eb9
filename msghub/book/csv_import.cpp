// Owns the CSV import (see csv_import.h).
#include "msghub/book/csv_import.h"

#include "msghub/book/contact_index.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"
#include "common/wire/meeting_points.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <set>
#include <unistd.h>
#include <utility>
#include <vector>

// The import's diagnostics carry the source name the front end's support staff know it by.
#define CSVLOG(level, fmt, ...)                                                                                        \
    debug_log(level, "%s: %d: %s: " fmt, "csv_api", __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

const char* const column_map_path = csv_column_map_path;
const char* const empty_marker = csv_empty_marker_path;
const char* const blank_marker = csv_blank_marker_path;
const char* const full_marker = csv_full_marker_path;
const char* const report_path = csv_import_report_path;
constexpr size_t map_line_limit = 9;
constexpr size_t csv_line_limit = 1998;
constexpr size_t min_line_length = 3;
constexpr size_t name_limit = 49;
// The field buffers of a line: 50 characters for names and the number, 199 for the description,
// 100 for columns that are not used.
constexpr size_t field_limits[max_csv_cols] = {50, 50, 50, 199};
constexpr size_t scratch_limit = 100;

struct column_cursor {
    std::string* text;
    size_t limit;
};

column_cursor column_destination(csv_import_state& csv, std::string& scratch, int column)
{
    int field = csv.csv_file_column_id[column];
    if (field >= 0 && field < max_csv_cols) {
        CSVLOG(5, "Column %d has matching address book field. Address Book Field ID(1-4): %d", column + 1, field + 1);
        return {&csv.fields[field], field_limits[field]};
    }
    CSVLOG(5, "Column %d not used.", column + 1);
    scratch.clear();
    return {&scratch, scratch_limit};
}

void strip_enclosing(std::string& text)
{
    if (text.empty() || text[0] != '"') return;
    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : "";
}

// Line feeds, carriage returns and double quotes become blanks; trailing white space goes.
std::string cleaned(std::string text)
{
    for (char& ch : text)
        if (ch == '\n' || ch == '\r' || ch == '"') ch = ' ';
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// Creates the marker with the reason as its text, so that a front end that reads it can say which
// line is wrong and why (one that only looks for the file sees it as before).
void touch(const char* logical, const std::string& reason)
{
    int fd = open(instance_path(logical).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::string text = reason + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        CSVLOG(2, "Error writing the marker: [%s]", logical);
    close(fd);
}

// The export's header names its columns; a first line that names all four fields (in any order, ASCII
// case ignored) sets the column map from itself and is not a contact.
bool take_header_map(csv_import_state& csv, std::string_view line)
{
    static const char* const names[max_csv_cols] = {"firstname", "lastname", "phone-number", "description"};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    std::array<int, max_csv_cols> ids{-2, -2, -2, -2};
    int column = 0;
    for (size_t start = 0; start <= line.size(); ++column) {
        size_t end = std::min(line.find(',', start), line.size());
        std::string cell(line.substr(start, end - start));
        for (char& ch : cell)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        int field = -1;
        for (int f = 0; f < max_csv_cols; ++f)
            if (cell == names[f]) field = f;
        if (column >= max_csv_cols || field < 0 || std::find(ids.begin(), ids.end(), field) != ids.end()) return false;
        ids[column] = field;
        start = end + 1;
    }
    if (column != max_csv_cols) return false;
    csv.csv_file_column_id = ids;
    CSVLOG(4, "Header line sets csv_file_column_id: [%d][%d][%d][%d]", ids[0], ids[1], ids[2], ids[3]);
    return true;
}

// Reads the next line with its line feed, cut to the length the import reads.
bool read_csv_line(std::ifstream& in, std::string& line)
{
    if (!std::getline(in, line)) return false;
    bool had_end = !in.eof();
    if (line.size() > csv_line_limit) line.resize(csv_line_limit);
    if (had_end && line.size() < csv_line_limit) line += '\n';
    return true;
}

void log_fields(const csv_import_state& csv)
{
    CSVLOG(5, "Finished parsing line. first_name: [%s], last_name: [%s], mobile_number: [%s], description: [%s]",
           csv.fields[0].c_str(), csv.fields[1].c_str(), csv.fields[2].c_str(), csv.fields[3].c_str());
}

// The checking pass: true when every line has a first name and a number that do not begin with a blank.
// The header line, when the file has one, was read already; `line_number` counts from it.
bool check_lines(csv_import_state& csv, std::ifstream& in, const std::string& path, size_t line_number)
{
    std::string line;
    while (read_csv_line(in, line)) {
        ++line_number;
        if (line.size() < min_line_length) continue;
        parse_required_fields(csv, line);
        const std::string& first = csv.fields[csv_first_name];
        const std::string& mobile = csv.fields[csv_mobile_number];
        const char* marker = nullptr;
        std::string reason;
        if (first.empty() || mobile.empty()) {
            CSVLOG(3,
                   "Error! String length of firstname or mobile number is zero. first_name: [%s], mobile_number: [%s]",
                   first.c_str(), mobile.c_str());
            marker = empty_marker;
            reason = first.empty() ? "the first name is empty" : "the mobile number is empty";
        } else if (first[0] == ' ' || mobile[0] == ' ') {
            CSVLOG(3, "Error! Firstname or mobile number starts with a space. first_name: [%s], mobile_number: [%s]",
                   first.c_str(), mobile.c_str());
            marker = blank_marker;
            reason = first[0] == ' ' ? "the first name begins with a blank" : "the mobile number begins with a blank";
        }
        if (marker) {
            touch(marker, "line " + std::to_string(line_number) + ": " + reason);
            if (truncate(instance_path(path).c_str(), 0) != 0) CSVLOG(2, "Error emptying file: [%s]", path.c_str());
            return false;
        }
    }
    return true;
}

// An entry whose name, number or description would break the book's record (a separator, a control
// character) is not stored: "Mal^|^+1555^|^x^|^" as a first name would load back as a contact of the
// attacker's number that the front end could never delete.
bool storable_entry(const std::string& name, const std::string& number, const std::string& description)
{
    if (!breaks_record(name) && !breaks_record(number) && !breaks_record(description)) return true;
    CSVLOG(2, "Error! Entry holds a field separator or control character, skipping entry. name: [%s], number: [%s]",
           name.c_str(), number.c_str());
    return false;
}

struct csv_contact {
    std::string key, other, description;
};

// The line's contact in the order of the key mode; none (the line is skipped) without a digit in its
// number or with a field that would break the book's record.
std::optional<csv_contact> contact_of_line(const address_book& ab, const csv_import_state& csv)
{
    const std::string& mobile = csv.fields[csv_mobile_number];
    if (!has_digit(mobile.c_str())) {
        CSVLOG(2, "Error! Mobile number not valid, skipping entry. Mobile number: [%s]", mobile.c_str());
        return std::nullopt;
    }
    std::string name = (csv.fields[csv_first_name] + " " + csv.fields[csv_last_name]).substr(0, name_limit);
    name = cleaned(name);
    std::string number = cleaned(mobile);
    std::string description = cleaned(csv.fields[csv_description]);
    if (!storable_entry(name, number, description)) return std::nullopt;
    // One line per contact only when asked for: a large import logs its summary.
    CSVLOG(5, "Adding Addressbook entry: name: [%s], number: [%s], desc: [%s]", name.c_str(), number.c_str(),
           description.c_str());
    if (ab.ab_key_mode == ab_number_mode) return csv_contact{number, name, description};
    return csv_contact{name, number, description};
}

// True when the book holds the contact already (key as the index folds it, other exact); the book's
// status text is left as it was.
bool book_holds(address_book& ab, const csv_contact& c)
{
    std::string status = ab.ab_status;
    bool held = ab_find_other(ab_find(ab, c.key), c.other) != nullptr;
    ab.ab_status = status;
    return held;
}

void write_report(const csv_import_report& r)
{
    std::string text = "added=" + std::to_string(r.added) + "\nskipped=" + std::to_string(r.skipped) +
                       "\nduplicates=" + std::to_string(r.duplicates) + "\n";
    int fd = open(instance_path(report_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        CSVLOG(2, "Error writing the import report: [%s]", report_path);
    if (fd >= 0) close(fd);
}

// The importing pass: every line's contact, then, when they all fit into the book, the new ones in.
csv_import_report import_lines(address_book& ab, csv_import_state& csv, std::ifstream& in, const std::string& path)
{
    csv_import_report report;
    std::vector<csv_contact> fresh;
    std::set<std::pair<std::string, std::string>> seen; // key folded as the index folds it, other exact
    std::string line;
    while (read_csv_line(in, line)) {
        if (line.size() < min_line_length) continue;
        parse_required_fields(csv, line);
        std::optional<csv_contact> c = contact_of_line(ab, csv);
        if (!c) {
            ++report.skipped;
            continue;
        }
        std::string folded;
        for (char ch : c->key)
            folded += static_cast<char>(ab_fold_char(ab.ab_key_mode, ch));
        if (book_holds(ab, *c) || !seen.emplace(folded, c->other).second) {
            ++report.duplicates;
            continue;
        }
        fresh.push_back(std::move(*c));
    }
    int room = std::max(0, ab_max_contacts - ab.ab_contact_count);
    if (static_cast<long>(fresh.size()) > room) {
        report.refused = true;
        report.reason = "the book holds " + std::to_string(ab.ab_contact_count) + " contacts and has room for " +
                        std::to_string(room) + " more; the file would add " + std::to_string(fresh.size());
        CSVLOG(2, "Error! The import does not fit, nothing imported: %s", report.reason.c_str());
        touch(full_marker, report.reason);
        if (truncate(instance_path(path).c_str(), 0) != 0) CSVLOG(2, "Error emptying file: [%s]", path.c_str());
        return report;
    }
    for (const auto& c : fresh)
        if (ab_insert(ab, c.key, c.other, c.description))
            ++report.added;
        else
            ++report.duplicates; // refused after all: the book's own rule decides
    CSVLOG(3, "Imported [%s]: %d added, %d skipped without a digit in the number, %d duplicates", path.c_str(),
           report.added, report.skipped, report.duplicates);
    return report;
}

} // namespace

int fill_column_locations(csv_import_state& csv)
{
    std::ifstream in(instance_path(column_map_path));
    if (!in) return 1;
    csv.csv_file_column_id = {-2, -2, -2, -2};
    std::string line;
    for (int k = 0; std::getline(in, line); ++k) {
        line.resize(std::min(line.size(), map_line_limit));
        CSVLOG(5, "Parsing line: [%s]", line.c_str());
        long v = std::strtol(line.c_str(), nullptr, 10);
        // Columns beyond the four that are read, and map lines beyond the four fields, carry nothing.
        if (v > 0 && v <= max_csv_cols && k < max_csv_cols) csv.csv_file_column_id[v - 1] = k;
    }
    CSVLOG(5, "Parsed csv_file_column_id: [%d][%d][%d][%d]", csv.csv_file_column_id[0], csv.csv_file_column_id[1],
           csv.csv_file_column_id[2], csv.csv_file_column_id[3]);
    return 0;
}

void parse_required_fields(csv_import_state& csv, std::string_view line)
{
    CSVLOG(5, "Starting to parse. line: [%.*s]", static_cast<int>(line.size()), line.data());
    for (auto& f : csv.fields)
        f.clear();
    std::string scratch;
    int column = 0;
    column_cursor dest = column_destination(csv, scratch, column);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char ch = line[i];
        bool after_quote = i > 0 && line[i - 1] == '"';
        if (ch == ',' && !quoted) {
            ++column;
            CSVLOG(5, "Increment col_count. col_count: %d, csv_file_column_id[%d]: %d ", column, column,
                   column < max_csv_cols ? csv.csv_file_column_id[column] : -2);
            if (column >= max_csv_cols) {
                CSVLOG(5, "max_csv_cols < col_count");
                break;
            }
            if (!dest.text->empty() && (*dest.text)[0] == '"') CSVLOG(5, "remove quote");
            strip_enclosing(*dest.text);
            dest = column_destination(csv, scratch, column);
        } else if (ch == '"' && !quoted) {
            // A quote right after a quote is a literal one, and the quoted part goes on.
            if (after_quote && dest.text->size() < dest.limit) dest.text->push_back('"');
            quoted = true;
        } else if (ch == '"') {
            quoted = false;
            if (i + 2 >= line.size()) strip_enclosing(*dest.text);
        } else if (dest.text->size() < dest.limit) {
            dest.text->push_back(ch);
        }
    }
    log_fields(csv);
}

csv_import_report parse_csv(address_book& ab, const std::string& path)
{
    csv_import_report report;
    report.refused = true;
    unlink(instance_path(report_path).c_str());
    csv_import_state csv;
    if (fill_column_locations(csv) != 0) {
        CSVLOG(2, "Error while filling column locations.");
        return report;
    }
    std::ifstream in(instance_path(path));
    if (!in) {
        CSVLOG(2, "Error opening file: [%s]", path.c_str());
        return report;
    }
    std::string first;
    bool header = read_csv_line(in, first) && take_header_map(csv, first);
    if (!header) {
        in.clear();
        in.seekg(0);
    }
    if (!check_lines(csv, in, path, header ? 1 : 0)) return report;
    in.close();
    std::ifstream again(instance_path(path));
    if (!again) {
        CSVLOG(2, "Error re-opening file: [%s]", path.c_str());
        return report;
    }
    if (header) read_csv_line(again, first);
    report = import_lines(ab, csv, again, path);
    if (!report.refused) write_report(report);
    return report;
}
