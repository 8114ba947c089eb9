// Owns the record frame shared by the four trigger and sender stores: reading records defensively,
// fields and lists, writing records, replacing a store through rename(2), and count_store_records.
// May call: common/instance, common/fd_io, common/text, common/log and the C library.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A store is a run of records with nothing between them: the record's length in decimal digits, then
// exactly that many bytes of record text. The text begins with "^|^" and every field is followed by
// "^|^"; a list inside a field has every element followed by "]|[" and an empty list is "[null]]|[".
inline constexpr std::string_view field_delimiter = "^|^";
inline constexpr std::string_view list_delimiter = "]|[";
inline constexpr std::string_view empty_list = "[null]]|[";

// One record as read: its text byte for byte (so that a record passed through is written unchanged)
// and the fields of the text after its leading three bytes, each one that a "^|^" follows.
struct store_record {
    std::string text;
    std::vector<std::string> fields;
};

// The records of a store's bytes. Reading ends at the end, at a length of 0, and at a length that is
// not a number, negative, or larger than what remains: the records before it stay valid.
std::vector<store_record> parse_store_records(std::string_view bytes);

// The fields of one record text.
std::vector<std::string> record_fields(std::string_view text);

// "^|^" and every field followed by "^|^".
std::string record_text(const std::vector<std::string>& fields);

// The bytes of a store holding these record texts: each one behind its decimal length.
std::string frame_records(const std::vector<std::string>& texts);

// The elements of a list field, each one that a "]|[" follows; "[null]]|[" gives one "[null]" element.
std::vector<std::string> split_list(std::string_view field);
// Every element followed by "]|[" ("" for none).
std::string join_list(const std::vector<std::string>& elements);

// The records of the store at a logical path; none when it cannot be read.
std::optional<std::vector<store_record>> load_store(const std::string& path);

// Writes the records to a new file in the store's directory and renames it over the store, so that a
// reader sees the old store or the new one, never a part. False (and no file left behind) on failure.
bool replace_store(const std::string& path, const std::vector<std::string>& texts);

// What a change makes of a store: its result text and, when the store is to be replaced, the new
// record texts. A refused change leaves `write` false and the store as it was.
struct store_change {
    std::string result;
    bool write = false;
    std::vector<std::string> texts;
};

// Loads the store, plans the change on its records and replaces the store when the plan says so.
// "ERROR" when the store cannot be read or replaced; otherwise the plan's result.
std::string change_store(const std::string& path,
                         const std::function<store_change(const std::vector<store_record>&)>& plan);

// Every record but the one at `position` (1-based, every record counted): "SUCCESS" and the rest, or
// "ERROR" and no change when there is no such record.
store_change plan_delete_record(const std::vector<store_record>& records, int position);

// Each list element equal to `old_name` dropped (`remove`) or replaced by `new_name`; true when one was.
bool rename_in_list(std::vector<std::string>& elements, const std::string& old_name, const std::string& new_name,
                    bool remove);

// The number of records of the store at a logical path in decimal, or "ERROR" when it cannot be read.
std::string count_store_records(const std::string& path);

// Byte comparisons that ignore the case of ASCII letters, as the stores' keys are compared.
bool equals_ignore_case(std::string_view a, std::string_view b);
int compare_ignore_case(std::string_view a, std::string_view b);

// Whether a value can be stored as one field (no "^|^" in it), or as one list element (no "]|[" either)
// without changing how the record splits.
bool fits_one_field(std::string_view value);
bool fits_one_element(std::string_view value);
