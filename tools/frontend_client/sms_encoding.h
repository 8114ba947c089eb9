// Owns the choice of a text's SMS encoding and its part count: GSM 7-bit when every character has a
// place in the 7-bit set the gateway uses, otherwise UCS2, and how many parts the modem daemon will
// send it in. May call: common/conf, common/wire (meeting points), the C++ library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Encoding types of request files and job files.
enum sms_enctype : int { enctype_gsm7 = 0, enctype_8bit = 1, enctype_ucs2 = 2 };

// The modem daemon's settings that decide what survives 7-bit sending and how texts are cut.
struct sms_settings {
    bool charset_3gpp = false; // "sevenbit-charset" is "3gpp"; otherwise only plain ASCII survives
    bool pdu_mode = false;     // "pdu-status" is "enable"
    bool combine = false;      // "pdu-combinesend" is "enable" (read only in PDU mode)
};

// Reads the settings from /var/config/api.conf as the modem daemon does (missing file: defaults).
sms_settings read_sms_settings();

// The number of 7-bit codes the character takes (1, or 2 for an escape pair), or 0 when it has no
// place in the 7-bit set of these settings and would arrive changed.
int gsm7_units(char32_t c, const sms_settings& settings);

// Parts a text of `units` (7-bit codes, octets, or UCS2 hex digits) takes, by the daemon's rule: one
// part up to the capacity, otherwise the capacity less the room of the part marker or header per part.
int sms_part_count(int enctype, long units, const sms_settings& settings);
// The units one part carries for a text of `units`: the whole capacity when it fits one part, else the
// capacity less the room of the part marker or header.
long sms_units_per_part(int enctype, long units, const sms_settings& settings);

struct sms_encoding_choice {
    int enctype = enctype_gsm7;
    std::string text;    // as the request file carries it: Latin-1 bytes, or UCS2 as hex digits
    long units = 0;      // 7-bit codes or hex digits, as the daemon counts them
    long characters = 0; // code points of the text
    int parts = 1;
};

// Chooses the encoding of a text of code points; `force_ucs2` skips the 7-bit test.
sms_encoding_choice choose_sms_encoding(std::u32string_view text, const sms_settings& settings, bool force_ucs2);
