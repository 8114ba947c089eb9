// Owns septet packing and the hexadecimal helpers of PDU user data.
// May call: nothing (pure functions). Every output buffer is cleared first and NUL-terminated.
#pragma once

// Septets are laid down least significant bit first after `fill_bits` (0 to 7) zero bits; the hex
// text takes (7 * count + fill_bits + 7) / 8 octets, in lower case. Only the low 7 bits of a code count.
// count 0 = strlen(codes). 0, or -1 when out_size < 2 * count + 1, when out_size cannot hold the
// octets (more fill bits than codes) or when fill_bits is outside 0 to 7.
int pack_septets_hex(const unsigned char* codes, int count, int fill_bits, char* out, int out_size);
// Septets written (0 for a count of 0), or -1 (out_size < count + 1, hex ends before `count`
// septets, fill_bits outside 0 to 7). Hex digits are read in either case.
int unpack_septets_hex(const char* hex, int count, int fill_bits, unsigned char* out, int out_size);
// 0 to 15 for 0-9, a-f, A-F; 0 for any other character.
int hex_digit_value(char c);
// The octet of the first two characters; 0 when the text is shorter than two.
int hex_pair_to_byte(const char* text);
// Octets written (digits / 2), or -1 (no octet, text shorter than digits, out_size <= octets).
int hex_to_bytes(const char* hex, int digits, unsigned char* out, int out_size);
// 0, or -1 when out_size < 2 * count + 1.
int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size);
