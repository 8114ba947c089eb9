// Owns reading what msghub's queries leave in files: the response file and the listings in it
// (length-prefixed contact records with their "MAX_ELEMENTS=" trailer, group names, lookup lines),
// and the four trigger stores whose paths the trigger queries reply. Every reader checks lengths
// against what is there. May call: common/instance, common/wire (meeting points), the
// C++ library.
#pragma once

#include "common/wire/meeting_points.h" // response_file_path

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The file at a logical path, at most `limit` bytes; none when it cannot be read.
std::optional<std::string> read_system_file(std::string_view logical_path, size_t limit = 8u << 20);

struct contact_entry {
    std::string name, number, description;
};

struct contact_listing {
    std::vector<contact_entry> contacts;
    long total = -1;         // the trailer's number, -1 when there was none
    bool well_formed = true; // false when the text ended inside a record or a record was bad
};

// Records "L^|^name^|^number^|^description^|^" (L counting what follows it) and the trailer
// "L^|^MAX_ELEMENTS=n".
contact_listing parse_contact_records(std::string_view text);

struct name_listing {
    std::vector<std::string> names;
    long total = -1;
};

// One group name per line, then the line "MAX_ELEMENTS=n".
name_listing parse_group_names(std::string_view text);

// Lookup lines by number: "name^|^number^|^description^|^" and a line feed each.
std::vector<contact_entry> parse_number_lines(std::string_view text);

// The fields of a "^|^"-framed text: every field is followed by "^|^" (a leading "^|^" is skipped);
// text after the last separator is not a field.
std::vector<std::string> split_fields(std::string_view text);

// The elements of a list field, each followed by "]|["; "[null]" (the empty list) gives none.
std::vector<std::string> split_list(std::string_view field);

// The records of a trigger store: decimal length, then that many bytes of "^|^"-framed fields.
// Reading stops at a length of 0, a missing length, or a record running past the end.
std::vector<std::vector<std::string>> parse_store_records(std::string_view text);
