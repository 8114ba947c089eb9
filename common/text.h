// Owns the small text helpers both daemons share: the "^|^" field splitter, hexadecimal parsing,
// trimming, file sizes, SQL quoting, the digit test, the substring test and the test for texts that would
// break a record. May call: common/instance and the C library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// strtok for a delimiter of several characters, with one process-wide cursor: text starts a new
// split, nullptr goes on. Returns the next field (terminated in place) or nullptr. The text after the
// last delimiter is never returned; split_next_rest() gives where it starts.
char* split_next(char* text, const char* delimiter);
char* split_next_rest();

// Leading hexadecimal digits as a number, stopping at the first other character ("07A" is 122).
int hex_to_int(const char* text);

// Replaces trailing white space by terminators; returns text (nullptr for nullptr).
char* trim_trailing_space(char* text);

// Size of the file at the logical path, 0 when it cannot be examined.
long long file_size(const std::string& path);

// The text with every single quote doubled; none for none, for an empty text or for one longer
// than 5120 characters.
std::optional<std::string> sql_escape_quotes(const char* text);

// 1 when the text holds a decimal digit, else 0 (also for none).
int has_digit(const char* text);

// Whether `what` occurs in `text` (the test every reader of modem answers makes); false for none.
bool contains_text(const char* text, const char* what);

// True when the text holds a separator of the system's records ("^|^" between fields, ")|(" in request
// files and stored jobs, "]|[" between list elements), ends in a way that joins the separator behind it
// ("a^|" followed by "^|^" splits after "a"), or holds a C0 control character (the book's files keep
// one record per line; NUL ends a field). Such a text is refused wherever a name, number,
// description, group name, keyword or stored text enters the address book or a store: inside a record
// it would split into fields of the attacker's choosing when the record is read again.
bool breaks_record(std::string_view text);
