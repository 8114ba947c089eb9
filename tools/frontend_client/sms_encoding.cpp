// Owns the SMS encoding choice and the part count (see sms_encoding.h).
#include "tools/frontend_client/sms_encoding.h"

#include "common/conf.h"
#include "common/wire/meeting_points.h"

#include <cstdio>

namespace {

// The GSM 7-bit default alphabet, code by code; ESC (0x1B) has no character of its own.
constexpr char32_t gsm7_basic[128] = {
    U'@', U'£',  U'$', U'¥', U'è', U'é', U'ù', U'ì', U'ò', U'Ç', U'\n', U'Ø', U'ø', U'\r', U'Å', U'å', U'Δ', U'_', U'Φ',
    U'Γ', U'Λ',  U'Ω', U'Π', U'Ψ', U'Σ', U'Θ', U'Ξ', 0,    U'Æ', U'æ',  U'ß', U'É', U' ',  U'!', U'"', U'#', U'¤', U'%',
    U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/', U'0',  U'1', U'2', U'3',  U'4', U'5', U'6', U'7', U'8',
    U'9', U':',  U';', U'<', U'=', U'>', U'?', U'¡', U'A', U'B', U'C',  U'D', U'E', U'F',  U'G', U'H', U'I', U'J', U'K',
    U'L', U'M',  U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V',  U'W', U'X', U'Y',  U'Z', U'Ä', U'Ö', U'Ñ', U'Ü',
    U'§', U'¿',  U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i',  U'j', U'k', U'l',  U'm', U'n', U'o', U'p', U'q',
    U'r', U's',  U't', U'u', U'v', U'w', U'x', U'y', U'z', U'ä', U'ö',  U'ñ', U'ü', U'à',
};

// The characters of the extension table, each sent as ESC and a second code.
constexpr char32_t gsm7_extension[] = {U'\f', U'^', U'{', U'}', U'\\', U'[', U'~', U']', U'|', U'€'};

bool in_basic(char32_t c)
{
    for (char32_t g : gsm7_basic)
        if (g != 0 && g == c) return true;
    return false;
}

bool in_extension(char32_t c)
{
    for (char32_t g : gsm7_extension)
        if (g == c) return true;
    return false;
}

bool setting_is(const char* key, const char* wanted)
{
    std::string value;
    return get_conf_value(api_conf_path, key, value, 64) == 1 && value == wanted;
}

void append_ucs2_hex(std::string& out, char32_t c)
{
    char unit[16];
    if (c < 0x10000) {
        snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(c));
    } else {
        // Outside the 16-bit range a character goes as its UTF-16 surrogate pair, as phones read it.
        char32_t v = c - 0x10000;
        snprintf(unit, sizeof unit, "%04x%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                 static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
    out += unit;
}

} // namespace

sms_settings read_sms_settings()
{
    sms_settings s;
    s.charset_3gpp = setting_is("sevenbit-charset", "3gpp");
    s.pdu_mode = setting_is("pdu-status", "enable");
    s.combine = s.pdu_mode && setting_is("pdu-combinesend", "enable");
    return s;
}

int gsm7_units(char32_t c, const sms_settings& settings)
{
    if (!settings.charset_3gpp) {
        // The restricted set keeps printable ASCII, line feed and carriage return; the rest become blanks.
        if (!((c >= 0x20 && c <= 0x7E) || c == U'\n' || c == U'\r')) return 0;
        // A PDU carries GSM codes, where the ASCII characters of the extension table take two.
        return settings.pdu_mode && in_extension(c) ? 2 : 1;
    }
    // Text travels inside the system as Latin-1, so the Greek capitals and the euro sign never reach
    // the modem as 7-bit codes; the daemon turns a form feed into a blank.
    if (c > 0xFF || c == U'\f') return 0;
    if (in_basic(c)) return 1;
    return in_extension(c) ? 2 : 0;
}

long sms_units_per_part(int enctype, long units, const sms_settings& settings)
{
    long capacity = 280, reserve = 24;
    if (enctype == enctype_gsm7) {
        capacity = 160;
        reserve = settings.pdu_mode && settings.combine ? 7 : 6;
    } else if (enctype == enctype_8bit) {
        capacity = 140;
        reserve = 6;
    }
    return units <= capacity ? capacity : capacity - reserve;
}

int sms_part_count(int enctype, long units, const sms_settings& settings)
{
    long per_part = sms_units_per_part(enctype, units, settings);
    if (units <= per_part) return 1;
    return static_cast<int>((units + per_part - 1) / per_part);
}

sms_encoding_choice choose_sms_encoding(std::u32string_view text, const sms_settings& settings, bool force_ucs2)
{
    sms_encoding_choice choice;
    choice.characters = static_cast<long>(text.size());
    bool gsm7 = !force_ucs2;
    long codes = 0;
    for (char32_t c : text) {
        if (!gsm7) break;
        int u = gsm7_units(c, settings);
        gsm7 = u > 0;
        codes += u;
    }
    if (gsm7) {
        choice.enctype = enctype_gsm7;
        for (char32_t c : text)
            choice.text.push_back(static_cast<char>(c));
        choice.units = codes;
    } else {
        choice.enctype = enctype_ucs2;
        for (char32_t c : text)
            append_ucs2_hex(choice.text, c);
        choice.units = static_cast<long>(choice.text.size());
    }
    choice.parts = sms_part_count(choice.enctype, choice.units, settings);
    return choice;
}
