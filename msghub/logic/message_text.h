// Owns the text helpers of received messages: digits-only numbers, cleaned phone numbers and the
// UCS2 hex text of a message turned into separators and 8-bit characters.
// May call: common/text and the C++ library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The conversion of a UCS2 argument holds at most this many characters.
inline constexpr size_t ucs2_text_room = 281;

// Removes every character that is not a decimal digit ("+49 (171)" becomes "49171").
void remove_non_integers(std::string& text);
// Keeps a leading '+' and every digit, '-', '(', ')', space, '.' and ','; drops the rest.
void clean_phone_number(std::string& text);
// Walks the hex text in groups of four: "003A"/"003a" become ':', "003B"/"003b" become ';', every
// other group (and a short last group) is kept as it is.
std::string ucs2_separators_to_text(std::string_view hex);
// Each group of four hex digits becomes one character (the low 8 bits of its value). The ':' and ';'
// that ucs2_separators_to_text put back are kept as they are; a group that is not four hex digits
// and a character of value 0 are dropped, so the text never ends early or holds a NUL. At most
// ucs2_text_room characters.
std::string ucs2_hex_to_text(std::string_view hex);
