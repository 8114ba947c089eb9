// Owns septet packing and the hexadecimal helpers of PDU user data.
// May call: nothing (pure functions). Every output buffer is cleared first and NUL-terminated.
#pragma once

// count 0 = strlen(codes). 0, or -1 when out_size < 2 * count + 1.
int pack_septets_hex(const unsigned char* codes, int count, int fill_bits, char* out, int out_size);
// Septets written, or -1 (out too small, or hex ends before `count` septets).
int unpack_septets_hex(const char* hex, int count, int fill_bits, unsigned char* out, int out_size);
int hex_digit_value(char c);
int hex_pair_to_byte(const char* text);
// Octets written (digits / 2), or -1.
int hex_to_bytes(const char* hex, int digits, unsigned char* out, int out_size);
// 0, or -1 when out_size < 2 * count + 1.
int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size);
