// Owns smsctl's tables and JSON (see output.h).
#include "tools/smsctl/output.h"

#include <algorithm>
#include <cstdio>

namespace {

// Characters on the terminal: UTF-8 continuation bytes take no column.
size_t display_width(std::string_view text)
{
    // A continuation byte has the bits 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
    // to 80 and does not, so the width is 1.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Line breaks and tabs inside a cell would break the table's rows.
std::string one_line(std::string_view text)
{
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return out;
}

} // namespace

std::string json_quote(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test below
        // 0x20; as unsigned they are copied unchanged.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The value goes in unquoted, so the caller must pass finished JSON; the key is quoted here.
// Returning the object lets calls be chained.
json_object& json_object::add_raw(std::string_view key, std::string_view json)
{
    // An empty body marks the first member, which takes no comma before it.
    if (!body_.empty()) body_ += ",";
    body_ += json_quote(key);
    body_ += ":";
    body_ += json;
    return *this;
}

json_object& json_object::add(std::string_view key, std::string_view text)
{
    return add_raw(key, json_quote(text));
}
json_object& json_object::add(std::string_view key, long number)
{
    return add_raw(key, std::to_string(number));
}
json_object& json_object::add(std::string_view key, bool flag)
{
    return add_raw(key, flag ? "true" : "false");
}

std::string json_array(const std::vector<std::string>& json_values)
{
    std::string out = "[";
    for (size_t i = 0; i < json_values.size(); ++i)
        out += (i ? "," : "") + json_values[i];
    return out + "]";
}

std::string json_string_array(const std::vector<std::string>& texts)
{
    std::vector<std::string> quoted;
    for (const auto& t : texts)
        quoted.push_back(json_quote(t));
    return json_array(quoted);
}

void print_table(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<size_t> width(headings.size());
    for (size_t c = 0; c < headings.size(); ++c)
        width[c] = display_width(headings[c]);
    // Widths are measured on the text that print_row will print, after one_line. Cells beyond the
    // headings are left out here and there.
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size() && c < width.size(); ++c)
            width[c] = std::max(width[c], display_width(one_line(row[c])));
    auto print_row = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (size_t c = 0; c < headings.size(); ++c) {
            std::string cell = c < cells.size() ? one_line(cells[c]) : "";
            line += cell;
            // Each column but the last is filled to its width plus two blanks: a cell of 3 in a
            // column of 7 gets 6. The subtraction cannot go below zero, as width holds the
            // column's maximum.
            if (c + 1 < headings.size()) line += std::string(width[c] - display_width(cell) + 2, ' ');
        }
        // Empty cells at the end of a row would otherwise leave padding behind.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        printf("%s\n", line.c_str());
    };
    print_row(headings);
    for (const auto& row : rows)
        print_row(row);
}
