// Owns the readers of query results (see response_file.h).
#include "tools/frontend_client/response_file.h"

#include "common/instance.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

constexpr std::string_view sep = "^|^";
constexpr std::string_view trailer_tag = "MAX_ELEMENTS=";

// Reads a decimal length at `pos`; none without a digit or beyond seven digits (no record is that big).
std::optional<size_t> read_length(std::string_view text, size_t& pos)
{
    size_t start = pos, value = 0;
    while (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos])) && pos - start < 7)
        value = value * 10 + static_cast<size_t>(text[pos++] - '0');
    // An eighth digit gives none instead of a number cut short, which would put the record's start
    // in the wrong place.
    if (pos == start || (pos < text.size() && isdigit(static_cast<unsigned char>(text[pos])))) return std::nullopt;
    return value;
}

// Stops at the first character that is not a digit, so "20" and a line feed give 20. The bound
// lets in nine digits at most, which fit a 32-bit long. No digit gives -1, the same as no trailer.
long number_after(std::string_view text)
{
    long value = 0;
    size_t i = 0;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])) && value < 100000000)
        value = value * 10 + (text[i++] - '0');
    return i == 0 ? -1 : value;
}

} // namespace

// A file longer than `limit` is cut there, and the result does not show it.
std::optional<std::string> read_system_file(std::string_view logical_path, size_t limit)
{
    std::ifstream in(instance_path(logical_path), std::ios::binary);
    if (!in) return std::nullopt;
    // In chunks, so that a small file costs its own size and not the limit's.
    std::string out;
    char chunk[65536];
    while (out.size() < limit) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - out.size())));
        // The last, short read sets the stream's fail state but still delivers bytes, so they are
        // appended before the stream is tested.
        out.append(chunk, static_cast<size_t>(in.gcount()));
        if (!in) break;
    }
    return out;
}

std::vector<std::string> split_fields(std::string_view text)
{
    std::vector<std::string> fields;
    // Lets records with a leading separator and lookup lines without one share this splitter.
    // "^|^Ann^|^12^|^^|^" gives "Ann", "12" and an empty third field.
    if (text.substr(0, sep.size()) == sep) text.remove_prefix(sep.size());
    for (size_t at; (at = text.find(sep)) != std::string_view::npos; text.remove_prefix(at + sep.size()))
        fields.emplace_back(text.substr(0, at));
    return fields;
}

std::vector<std::string> split_list(std::string_view field)
{
    constexpr std::string_view list_sep = "]|[";
    std::vector<std::string> out;
    // "a]|[b]|[" gives "a" and "b"; text after the last separator is dropped.
    for (size_t at; (at = field.find(list_sep)) != std::string_view::npos; field.remove_prefix(at + list_sep.size()))
        if (field.substr(0, at) != "[null]") out.emplace_back(field.substr(0, at));
    return out;
}

contact_listing parse_contact_records(std::string_view text)
{
    contact_listing out;
    size_t pos = 0;
    while (pos < text.size()) {
        auto length = read_length(text, pos);
        // Compared with what is left after `pos`, so the substr below always gets a full record.
        // Contacts read before a bad record stay in the result.
        if (!length || *length > text.size() - pos) {
            out.well_formed = false;
            break;
        }
        std::string_view record = text.substr(pos, *length);
        pos += *length;
        // Must precede the field count: the trailer has no closing separator, so it would split
        // into no fields and be judged a bad record.
        if (record.substr(0, sep.size()) == sep && record.substr(sep.size(), trailer_tag.size()) == trailer_tag) {
            out.total = number_after(record.substr(sep.size() + trailer_tag.size()));
            continue;
        }
        auto fields = split_fields(record);
        // A good record is "17^|^Ann^|^12^|^^|^": 17 bytes after the length, three fields, the
        // description empty.
        if (record.substr(0, sep.size()) != sep || fields.size() != 3) {
            out.well_formed = false;
            break;
        }
        out.contacts.push_back({fields[0], fields[1], fields[2]});
    }
    return out;
}

name_listing parse_group_names(std::string_view text)
{
    name_listing out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is still taken, and the text is then emptied so the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.substr(0, trailer_tag.size()) == trailer_tag)
            out.total = number_after(line.substr(trailer_tag.size()));
        else if (!line.empty())
            out.names.emplace_back(line);
    }
    return out;
}

std::vector<contact_entry> parse_number_lines(std::string_view text)
{
    std::vector<contact_entry> out;
    while (!text.empty()) {
        size_t end = text.find('\n');
        auto fields = split_fields(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Shorter lines, blank ones included, are skipped without a sign; fields beyond the third
        // are ignored.
        if (fields.size() >= 3) out.push_back({fields[0], fields[1], fields[2]});
    }
    return out;
}

// Unlike parse_contact_records it does not report an early stop, and records may differ in their
// number of fields, so a caller must check the count before indexing.
std::vector<std::vector<std::string>> parse_store_records(std::string_view text)
{
    std::vector<std::vector<std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        auto length = read_length(text, pos);
        if (!length || *length == 0 || *length > text.size() - pos) break;
        out.push_back(split_fields(text.substr(pos, *length)));
        pos += *length;
    }
    return out;
}
