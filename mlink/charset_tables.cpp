// Owns the constant tables of the 7-bit character sets (see charset_tables.h).
#include "mlink/charset_tables.h"

namespace {

// The GSM 7-bit default alphabet (3GPP TS 23.038), code by code, as Unicode code points. 0x1B is the
// escape to the extension table, not a character.
constexpr char32_t gsm_default_alphabet[128] = {
    // 0x00
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, // @ £ $ ¥ è é ù ì
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5, // ò Ç LF Ø ø CR Å å
    // 0x10
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, // Δ _ Φ Γ Λ Ω Π Ψ
    0x03A3, 0x0398, 0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9, // Σ Θ Ξ ESC Æ æ ß É
    // 0x20
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027, // SP ! " # ¤ % & '
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // ( ) * + , - . /
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0 - 7
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 8 9 : ; < = > ?
    // 0x40
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // ¡ A - G
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // H - O
    // 0x50
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // P - W
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, // X Y Z Ä Ö Ñ Ü §
    // 0x60
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // ¿ a - g
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // h - o
    // 0x70
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // p - w
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0, // x y z ä ö ñ ü à
};

// The characters of the extension table (3GPP TS 23.038), reached by the escape code and this code.
// Its control functions (0x0D, 0x1B) carry no character and are left out.
struct extension_entry {
    unsigned char code;
    char32_t ch;
};
constexpr extension_entry gsm_extension[] = {
    {0x0A, 0x000C}, // page break (form feed)
    {0x14, 0x005E}, // ^
    {0x28, 0x007B}, // {
    {0x29, 0x007D}, // }
    {0x2F, 0x005C}, // backslash
    {0x3C, 0x005B}, // [
    {0x3D, 0x007E}, // ~
    {0x3E, 0x005D}, // ]
    {0x40, 0x007C}, // |
    {0x65, 0x20AC}, // €
};

constexpr unsigned char space = 0x20;

// Extension characters that are used: the printable Latin-1 ones. The page break is the table's only
// control and is sent and read like the other controls; the euro sign has no Latin-1 form.
constexpr bool extension_used(const extension_entry& e)
{
    return e.ch >= 0x20 && e.ch <= 0xFF;
}

constexpr std::array<unsigned char, 256> make_pc_set()
{
    // Plain printable ASCII, LF and CR pass; everything else (controls, DEL, the upper half) is a space.
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = (b >= 0x20 && b <= 0x7E) || b == 0x0A || b == 0x0D ? static_cast<unsigned char>(b) : space;
    return t;
}

constexpr latin1_to_gsm_table make_latin1_to_gsm()
{
    latin1_to_gsm_table t{};
    t.code.fill(space);
    for (int g = 0; g < 128; ++g) {
        char32_t ch = gsm_default_alphabet[g];
        if (g != gsm_escape && ch <= 0xFF) t.code[ch] = static_cast<unsigned char>(g);
    }
    for (const extension_entry& e : gsm_extension) {
        if (!extension_used(e)) continue;
        t.code[e.ch] = gsm_escape;
        t.ext[e.ch] = e.code;
    }
    // Near equivalents for three Latin-1 characters the alphabet lacks, rather than a space.
    t.code[0x60] = 0x27;       // grave accent -> apostrophe
    t.code[0xA6] = gsm_escape; // broken bar -> vertical bar
    t.ext[0xA6] = 0x40;
    t.code[0xE7] = 0x09; // c cedilla -> the alphabet's only cedilla, the capital
    return t;
}

constexpr std::array<unsigned char, 128> make_gsm_to_latin1()
{
    // Codes without a Latin-1 form (the Greek capitals, the escape code itself) read as a space.
    std::array<unsigned char, 128> t{};
    for (int g = 0; g < 128; ++g) {
        char32_t ch = gsm_default_alphabet[g];
        t[g] = g != gsm_escape && ch <= 0xFF ? static_cast<unsigned char>(ch) : space;
    }
    return t;
}

constexpr std::array<unsigned char, 128> make_gsm_ext_to_latin1()
{
    // An escape before a code the extension table does not give us reads as that code alone, so an
    // unknown extension (the euro sign, say) loses only its escape.
    std::array<unsigned char, 128> t = make_gsm_to_latin1();
    for (const extension_entry& e : gsm_extension)
        if (extension_used(e)) t[e.code] = static_cast<unsigned char>(e.ch);
    return t;
}

} // namespace

constinit const std::array<unsigned char, 256> pc_set_from_latin1 = make_pc_set();
constinit const std::array<unsigned char, 256> pc_set_to_latin1 = make_pc_set();
constinit const latin1_to_gsm_table latin1_to_gsm = make_latin1_to_gsm();
constinit const std::array<unsigned char, 128> gsm_to_latin1 = make_gsm_to_latin1();
constinit const std::array<unsigned char, 128> gsm_ext_to_latin1 = make_gsm_ext_to_latin1();
