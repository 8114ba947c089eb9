// Owns the constant tables of the two 7-bit character sets and the byte-by-byte mapping over them.
// May call: nothing but the given diagnostics stream (the caller decides where diagnostics go).
#pragma once

#include <array>
#include <cstdio>

enum class sevenbit_charset { pccp437, gsm_3gpp };

inline constexpr unsigned char gsm_escape = 0x1B;

// Latin-1 to GSM: `code` per byte; where it is gsm_escape, `ext` holds the extension code that follows.
struct latin1_to_gsm_table {
    std::array<unsigned char, 256> code{};
    std::array<unsigned char, 256> ext{};
};

extern const std::array<unsigned char, 256> pc_set_from_latin1;
extern const std::array<unsigned char, 256> pc_set_to_latin1;
extern const latin1_to_gsm_table latin1_to_gsm;
extern const std::array<unsigned char, 128> gsm_to_latin1;
extern const std::array<unsigned char, 128> gsm_ext_to_latin1; // the code after an escape

// The conversions without the setting and the entry diagnostic; diagnostics go to `diag` (none when
// nullptr). Same results and buffer rules as convert_ISO_to_7bit and convert_7bit_to_ISO.
int map_ISO_to_7bit(sevenbit_charset set, const unsigned char* iso, int iso_len, unsigned char* out, int out_size,
                    FILE* diag);
int map_7bit_to_ISO(sevenbit_charset set, const unsigned char* codes, int len, unsigned char* out, int out_size,
                    FILE* diag);

// The codes of the GSM default alphabet, whatever the setting: what a PDU carries and what the modem's
// "GSM" and "HEX" character sets stand for. "pccp437" narrows the text to its repertoire first (plain
// ASCII, every other character a space), so an "@" still travels as the GSM "@" and not as the code
// 0x40, which the GSM alphabet reads as an inverted exclamation mark. Same buffer rules as above.
int map_ISO_to_GSM(sevenbit_charset set, const unsigned char* iso, int iso_len, unsigned char* out, int out_size,
                   FILE* diag);
int map_GSM_to_ISO(sevenbit_charset set, const unsigned char* codes, int len, unsigned char* out, int out_size,
                   FILE* diag);
