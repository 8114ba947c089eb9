// Owns the conversions between the operator's UTF-8 and the system's texts: decoding UTF-8 into code
// points, and Latin-1 (the system's own character set) in both directions. May call: the C++ library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The code points of a UTF-8 text; none when it is malformed (bad sequences, overlong forms,
// surrogates, values above U+10FFFF).
std::optional<std::u32string> utf8_decode(std::string_view text);

// The Latin-1 bytes of a UTF-8 text; none when it is malformed or holds a character above U+00FF.
std::optional<std::string> utf8_to_latin1(std::string_view text);

// Latin-1 bytes as UTF-8 (every byte is a character, so this cannot fail).
std::string latin1_to_utf8(std::string_view text);

// Appends one code point as UTF-8.
void utf8_append(std::string& out, char32_t c);
