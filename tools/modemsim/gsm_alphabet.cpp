// Owns the simulator's character tables (see gsm_alphabet.h).
#include "gsm_alphabet.h"

#include <array>

namespace {

// Stands in for malformed UTF-8, lone surrogates and values above 0x10FFFF.
constexpr char32_t replacement = 0xFFFD;

// Indexed by the 7-bit code, giving its code point. Slot 0x1B is the escape: unicode_to_gsm skips
// it, and gsm_to_unicode reads it just for an escape that follows an escape.
constexpr std::array<char32_t, 128> gsm_default = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8,
    0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398,
    0x039E, 0x00A0, 0x00C6, 0x00E6, 0x00DF, 0x00C9, 0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x00A1,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,
};

// code is the value that follows the escape 0x1B.
struct extension_entry {
    uint8_t code;
    char32_t unicode;
};
// No character here is also in gsm_default, so each has a single encoding and the order of lookup
// does not matter.
constexpr std::array<extension_entry, 10> gsm_extension = {{
    {0x0A, 0x000C},
    {0x14, 0x005E},
    {0x28, 0x007B},
    {0x29, 0x007D},
    {0x2F, 0x005C},
    {0x3C, 0x005B},
    {0x3D, 0x007E},
    {0x3E, 0x005D},
    {0x40, 0x007C},
    {0x65, 0x20AC},
}};

// Indexed by the byte minus 0x80; bytes below 0x80 are taken as ASCII by both converters.
constexpr std::array<char32_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

std::u32string utf8_decode(std::string_view text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // Counts the continuation bytes from the lead byte; a stray continuation byte or 0xF8 and
        // above gives -1. A sequence cut off by the end of text is malformed too.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out.push_back(replacement);
            // Moves on by one byte, so the rest is looked at again: a cut-off E2 82 gives two
            // replacements.
            ++i;
            continue;
        }
        // Masks off the length bits: C3 A9 gives 0x03, and the loop makes it 0x03 << 6 | 0x29 =
        // 0xE9.
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(replacement);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string utf8_encode(std::u32string_view text)
{
    std::string out;
    for (char32_t cp : text) {
        // Surrogates and values past the Unicode range have no UTF-8 form, so they are replaced
        // before encoding.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // 0x20AC comes out as E2 82 AC: the top 4 bits, then 6 and 6.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u32string gsm_to_unicode(std::span<const uint8_t> codes)
{
    std::u32string out;
    for (size_t i = 0; i < codes.size(); ++i) {
        // Expects one code per byte, already unpacked, and ignores the top bit.
        uint8_t c = codes[i] & 0x7F;
        if (c == 0x1B && i + 1 < codes.size()) {
            uint8_t next = codes[++i] & 0x7F;
            // An escaped code missing from gsm_extension falls back to the default table: 1B 65
            // gives U+20AC, 1B 41 a plain 'A'.
            char32_t cp = gsm_default[next];
            for (const auto& e : gsm_extension)
                if (e.code == next) cp = e.unicode;
            out.push_back(cp);
            continue;
        }
        // An escape as the last code has nothing to escape and becomes a space.
        out.push_back(c == 0x1B ? U' ' : gsm_default[c]);
    }
    return out;
}

std::vector<uint8_t> unicode_to_gsm(std::u32string_view text, size_t* unmapped)
{
    // One byte per 7-bit code, unpacked, so the size is the message length in codes: U+20AC
    // becomes 1B 65 and counts as two.
    std::vector<uint8_t> out;
    for (char32_t cp : text) {
        bool found = false;
        for (size_t c = 0; c < gsm_default.size() && !found; ++c) {
            // Without the test for 0x1B, U+00A0 would be written as a bare escape and change the
            // code after it.
            if (gsm_default[c] == cp && c != 0x1B) {
                out.push_back(static_cast<uint8_t>(c));
                found = true;
            }
        }
        for (const auto& e : gsm_extension) {
            if (!found && e.unicode == cp) {
                out.push_back(0x1B);
                out.push_back(e.code);
                found = true;
            }
        }
        if (!found) {
            out.push_back(0x3F);
            // Added to the caller's value, which is not reset here.
            if (unmapped) ++*unmapped;
        }
    }
    return out;
}

std::u32string cp437_to_unicode(std::string_view bytes)
{
    std::u32string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out.push_back(b < 0x80 ? b : cp437_high[b - 0x80]);
    }
    return out;
}

std::string unicode_to_cp437(std::u32string_view text)
{
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Kept when the table has no match, so each character still gives one byte.
        char mapped = '?';
        for (size_t i = 0; i < cp437_high.size(); ++i)
            if (cp437_high[i] == cp) mapped = static_cast<char>(0x80 + i);
        out.push_back(mapped);
    }
    return out;
}

std::u32string ucs2_to_unicode(std::span<const uint8_t> octets)
{
    std::u32string out;
    // Reads the high octet first; an odd octet at the end is ignored.
    for (size_t i = 0; i + 1 < octets.size(); i += 2) {
        char32_t unit = static_cast<char32_t>(octets[i] << 8 | octets[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < octets.size()) {
            char32_t low = static_cast<char32_t>(octets[i + 2] << 8 | octets[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // skips the low half.
                out.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner is replaced; the unit after it is still read on its own.
        out.push_back(unit >= 0xD800 && unit <= 0xDFFF ? replacement : unit);
    }
    return out;
}

std::vector<uint8_t> unicode_to_ucs2(std::u32string_view text)
{
    std::vector<uint8_t> out;
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<uint8_t>(unit >> 8));
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
    };
    for (char32_t cp : text) {
        if (cp >= 0x10000) {
            // The reverse of ucs2_to_unicode: 0x1F600 leaves 0xF600, whose top bits 0x3D and low
            // ten bits 0x200 give D83D DE00.
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}
