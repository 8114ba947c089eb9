// Owns the conversion of trigger texts into hexadecimal code units that the front end asks for with
// an encoding field ("enc=2"). May call: the C++ library only (the fuzz target calls these).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The number after the first "=" of an encoding field; none without "=" or without a number there.
std::optional<int> encoding_number(std::string_view field);

// For encodings 2 and above, four lower-case hexadecimal digits per code unit:
//   2: ";"-separated hexadecimal values ("41;42" is "00410042"),
//   3: ";"-separated decimal values ("65;66" is "00410042"),
//   4 and above: characters (their byte values) and references "&#" digits ";" ("A&#8364;" is
//      "004120ac"); "&#;" and an unterminated "&#" stand for their characters.
// Below 2 the text comes back unchanged. None when a value does not fit four digits or a reference
// has more than 5 digits.
std::optional<std::string> convert_to_hex_units(std::string_view text, int encoding);
