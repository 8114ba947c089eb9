// Owns the simulator's character tables: the GSM 7-bit default alphabet with its extension table, PC code
// page 437, UCS2 and UTF-8, all meeting in Unicode code points. May call: the C++ library only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// UTF-8 to code points; a malformed sequence becomes U+FFFD (the control socket takes any bytes).
std::u32string utf8_decode(std::string_view text);
std::string utf8_encode(std::u32string_view text);

// GSM default alphabet codes (one per byte, 0x1B introducing an extension code) to code points. A lone or
// unknown escape shows as the code that follows it, as a handset would display it.
std::u32string gsm_to_unicode(std::span<const uint8_t> codes);
// Code points to GSM codes; extension characters take two codes. What the alphabet lacks becomes '?',
// counted in *unmapped when given.
std::vector<uint8_t> unicode_to_gsm(std::u32string_view text, size_t* unmapped = nullptr);

// PC code page 437 (the byte values 0x00 to 0x1F pass as control characters).
std::u32string cp437_to_unicode(std::string_view bytes);
std::string unicode_to_cp437(std::u32string_view text);

// UCS2 octets, big-endian; characters outside the basic plane travel as UTF-16 surrogate pairs.
std::u32string ucs2_to_unicode(std::span<const uint8_t> octets);
std::vector<uint8_t> unicode_to_ucs2(std::u32string_view text);
