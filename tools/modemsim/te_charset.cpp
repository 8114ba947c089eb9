// Owns the text-mode character sets (see te_charset.h).
#include "te_charset.h"

#include "gsm_alphabet.h"

namespace {

// Converts message text between the form a client types or reads under its AT+CSCS set and the
// body a message holds. te_to_body serves the inward direction and body_to_te the outward one;
// both decide by the message's alphabet first and by the character set second. For 7-bit text, GSM
// and HEX handle the septet codes directly, while the other sets pass through Unicode.
std::optional<std::u32string> ucs2_hex_to_unicode(std::string_view hex)
{
    // A character is four hex digits, so "0041" is one letter. Six digits would be valid octets
    // but leave half a character, which from_hex alone would accept.
    if (hex.size() % 4 != 0) return std::nullopt;
    auto octets = from_hex(hex);
    if (!octets) return std::nullopt;
    return ucs2_to_unicode(*octets);
}

std::string unicode_to_ucs2_hex(std::u32string_view text)
{
    return to_hex(unicode_to_ucs2(text));
}

// IRA (ITU-T T.50) is plain ASCII: what it lacks is typed and shown as "?".
std::u32string ira_to_unicode(std::string_view bytes)
{
    std::u32string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out.push_back(b < 0x80 ? b : U'?');
    }
    return out;
}

std::string unicode_to_ira(std::u32string_view text)
{
    std::string out;
    for (char32_t cp : text)
        out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
    return out;
}

} // namespace

bool te_charset_known(std::string_view cscs)
{
    return cscs == "GSM" || cscs == "IRA" || cscs == "PCCP437" || cscs == "HEX" || cscs == "UCS2";
}

// Sets both copies because a restart resets the active settings to the saved ones; changing one
// alone would lose the choice. An unknown name changes neither.
bool set_power_up_charset(modem_settings& active, modem_settings& saved, std::string_view cscs)
{
    if (!te_charset_known(cscs)) return false;
    active.cscs = saved.cscs = std::string(cscs);
    return true;
}

std::optional<std::vector<uint8_t>> te_to_body(std::string_view typed, std::string_view cscs, sms_alphabet alphabet)
{
    // UCS2 data is typed as hex whatever the character set, so cscs is not consulted.
    if (alphabet == sms_alphabet::ucs2) return from_hex(typed);
    if (alphabet == sms_alphabet::eight_bit) {
        if (cscs == "HEX") return from_hex(typed);
        if (cscs == "UCS2") {
            auto text = ucs2_hex_to_unicode(typed);
            if (!text) return std::nullopt;
            std::vector<uint8_t> out;
            // Only the low octet of each character fits an 8-bit body: "0041" gives 0x41, and
            // "0141" gives 0x41 too.
            for (char32_t c : *text)
                out.push_back(static_cast<uint8_t>(c & 0xFF));
            return out;
        }
        return std::vector<uint8_t>(typed.begin(), typed.end());
    }
    if (cscs == "GSM") {
        std::vector<uint8_t> out;
        // Codes are septets, so the top bit is dropped: 0xC1 becomes 0x41.
        for (char c : typed)
            out.push_back(static_cast<uint8_t>(c) & 0x7F);
        return out;
    }
    if (cscs == "HEX") {
        auto codes = from_hex(typed);
        if (codes)
            for (auto& c : *codes)
                c &= 0x7F;
        return codes;
    }
    if (cscs == "UCS2") {
        auto text = ucs2_hex_to_unicode(typed);
        if (!text) return std::nullopt;
        return unicode_to_gsm(*text);
    }
    if (cscs == "IRA") return unicode_to_gsm(ira_to_unicode(typed));
    // Reached for PCCP437, and for any name not matched above, since this function does not reject
    // unknown sets.
    return unicode_to_gsm(cp437_to_unicode(typed));
}

std::string body_to_te(const sms_message& m, std::string_view cscs, int* length)
{
    auto info = dcs_alphabet(m.dcs);
    if (m.has_header) {
        // With a user-data header the whole user data is shown as hex, header included.
        auto ud = user_data_octets(m);
        *length = static_cast<int>(ud.size());
        // The length counts octets, not hex digits. A 5-octet header with 10 septets takes 1 + 5
        // octets, then 1 fill bit and 70 bits in 9 more: length 15, shown as 30 digits.
        return to_hex(ud);
    }
    // Compressed data is tested before the alphabet because its octets are not readable
    // characters; it is shown as hex under every set.
    if (info.compressed || info.alphabet == sms_alphabet::eight_bit) {
        *length = static_cast<int>(m.body.size());
        if (cscs == "HEX" || info.compressed) return to_hex(m.body);
        return std::string(m.body.begin(), m.body.end());
    }
    if (info.alphabet == sms_alphabet::ucs2) {
        *length = static_cast<int>(m.body.size() / 2);
        // The length is in 16-bit units: 10 octets give 5, shown as 20 digits.
        return to_hex(m.body);
    }
    if (cscs == "GSM") {
        *length = static_cast<int>(m.body.size());
        return std::string(m.body.begin(), m.body.end());
    }
    if (cscs == "HEX") {
        *length = static_cast<int>(m.body.size());
        return to_hex(m.body);
    }
    // From here the length counts characters after conversion, whereas the GSM and HEX branches
    // count septets.
    std::u32string text = gsm_to_unicode(m.body);
    *length = static_cast<int>(text.size());
    if (cscs == "UCS2") return unicode_to_ucs2_hex(text);
    if (cscs == "IRA") return unicode_to_ira(text);
    return unicode_to_cp437(text);
}
