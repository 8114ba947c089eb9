// Owns the CSV import (see csv_import.h).
#include "msghub/book/csv_import.h"

#include "msghub/book/contact_index.h"

#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

// The import's diagnostics carry the source name the front end's support staff know it by.
#define CSVLOG(level, fmt, ...)                                                                                        \
    debug_log(level, "%s: %d: %s: " fmt, "csv_api", __LINE__, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

const char* const column_map_path = "/var/run/csv_frmt.dat";
const char* const empty_marker = "/var/tmp/csv_empty_err";
const char* const blank_marker = "/var/tmp/csv_lsp_err";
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

void touch(const char* logical)
{
    int fd = open(instance_path(logical).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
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
bool check_lines(csv_import_state& csv, std::ifstream& in, const std::string& path)
{
    std::string line;
    while (read_csv_line(in, line)) {
        if (line.size() < min_line_length) continue;
        parse_required_fields(csv, line);
        const std::string& first = csv.fields[csv_first_name];
        const std::string& mobile = csv.fields[csv_mobile_number];
        const char* marker = nullptr;
        if (first.empty() || mobile.empty()) {
            CSVLOG(3,
                   "Error! String length of firstname or mobile number is zero. first_name: [%s], mobile_number: [%s]",
                   first.c_str(), mobile.c_str());
            marker = empty_marker;
        } else if (first[0] == ' ' || mobile[0] == ' ') {
            CSVLOG(3, "Error! Firstname or mobile number starts with a space. first_name: [%s], mobile_number: [%s]",
                   first.c_str(), mobile.c_str());
            marker = blank_marker;
        }
        if (marker) {
            touch(marker);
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

void import_line(address_book& ab, const csv_import_state& csv)
{
    const std::string& mobile = csv.fields[csv_mobile_number];
    if (!has_digit(mobile.c_str())) {
        CSVLOG(2, "Error! Mobile number not valid, skipping entry. Mobile number: [%s]", mobile.c_str());
        return;
    }
    std::string name = (csv.fields[csv_first_name] + " " + csv.fields[csv_last_name]).substr(0, name_limit);
    name = cleaned(name);
    std::string number = cleaned(mobile);
    std::string description = cleaned(csv.fields[csv_description]);
    if (!storable_entry(name, number, description)) return;
    CSVLOG(3, "Adding Addressbook entry: name: [%s], number: [%s], desc: [%s]", name.c_str(), number.c_str(),
           description.c_str());
    // A duplicate or a full book only skips this line.
    if (ab.ab_key_mode == ab_number_mode)
        ab_insert(ab, number, name, description);
    else
        ab_insert(ab, name, number, description);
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

void parse_csv(address_book& ab, const std::string& path)
{
    csv_import_state csv;
    if (fill_column_locations(csv) != 0) {
        CSVLOG(2, "Error while filling column locations.");
        return;
    }
    std::ifstream in(instance_path(path));
    if (!in) {
        CSVLOG(2, "Error opening file: [%s]", path.c_str());
        return;
    }
    if (!check_lines(csv, in, path)) return;
    in.close();
    std::ifstream again(instance_path(path));
    if (!again) {
        CSVLOG(2, "Error re-opening file: [%s]", path.c_str());
        return;
    }
    std::string line;
    while (read_csv_line(again, line)) {
        if (line.size() < min_line_length) continue;
        parse_required_fields(csv, line);
        import_line(ab, csv);
    }
}
