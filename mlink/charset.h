// Owns the 7-bit character sets: Latin-1 <-> GSM 03.38 ("3gpp") and the restricted PC set ("pccp437").
// May call: common/conf, common/instance ("sevenbit-charset" of api.conf), common/log, standard error.
#pragma once

#include "mlink/charset_tables.h"

// Both look up the "sevenbit-charset" key of /var/config/api.conf at every call (the file is parsed
// again only when it changed): "3gpp" selects the GSM default alphabet with its extension table,
// anything else (or no key, no file) the PC set.

// Latin-1 text to 7-bit codes, one per byte (two for an escaped character); NUL-terminated output.
// Returns the number of codes, or -1 when out_size is too small (2 * iso_len + 1 always suffices);
// on -1 the output is an empty text.
int convert_ISO_to_7bit(const unsigned char* iso, int iso_len, unsigned char* out, int out_size);

// 7-bit codes to Latin-1 (an escape pair gives one byte); NUL-terminated output. Returns the number
// of bytes written, or -1 when out_size is too small (out_size >= len + 1 always suffices); on -1 the
// output is an empty text. A trailing escape and, in "3gpp", codes above 127 read as a space.
int convert_7bit_to_ISO(const unsigned char* codes, int len, unsigned char* out, int out_size);

// The same for the codes of the GSM default alphabet, whatever the setting (see map_ISO_to_GSM): the
// codes of a PDU, and of a text typed or read in the modem's "GSM" or "HEX" character set.
int convert_ISO_to_GSM(const unsigned char* iso, int iso_len, unsigned char* out, int out_size);
int convert_GSM_to_ISO(const unsigned char* codes, int len, unsigned char* out, int out_size);

// The character set "sevenbit-charset" selects now (the lookup the two conversions make).
sevenbit_charset sevenbit_charset_setting();
