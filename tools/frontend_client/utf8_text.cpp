// Owns the UTF-8 and Latin-1 conversions (see utf8_text.h).
#include "tools/frontend_client/utf8_text.h"

namespace {

// Length of the sequence a lead byte starts and the bits it carries; 0 for a byte that cannot lead.
int sequence_length(unsigned char lead, char32_t& value)
{
    if (lead < 0x80) {
        value = lead;
        return 1;
    }
    // C0 and C1 are refused as leads because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        value = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        value = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        value = lead & 0x07;
        return 4;
    }
    return 0;
}

// The smallest value each length may carry; anything below is an overlong form.
constexpr char32_t minimum_for_length[5] = {0, 0, 0x80, 0x800, 0x10000};

} // namespace

// The result is all or nothing: one bad sequence discards what was decoded before it. An empty
// text gives an empty string, not none.
std::optional<std::u32string> utf8_decode(std::string_view text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        char32_t value = 0;
        int length = sequence_length(static_cast<unsigned char>(text[i]), value);
        // This bound comes before the loop below, which reads the continuation bytes without
        // checking the end again.
        if (length == 0 || i + static_cast<size_t>(length) > text.size()) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        // The lead ranges alone let some bad values through: E0 80 80 carries 0, ED A0 80 a
        // surrogate, and F4 90 80 80 gives 0x110000.
        if (value < minimum_for_length[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::nullopt;
        out.push_back(value);
        i += static_cast<size_t>(length);
    }
    return out;
}

std::optional<std::string> utf8_to_latin1(std::string_view text)
{
    auto decoded = utf8_decode(text);
    if (!decoded) return std::nullopt;
    std::string out;
    out.reserve(decoded->size());
    for (char32_t c : *decoded) {
        // Latin-1 numbers its characters as the first 256 code points, so the narrowing below
        // loses nothing.
        if (c > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

void utf8_append(std::string& out, char32_t c)
{
    // U+00E9 takes the two-byte branch and becomes C3 A9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Without the unsigned cast, a byte such as 0xE9 would turn into a huge code point where char
    // is signed.
    for (char c : text)
        utf8_append(out, static_cast<unsigned char>(c));
    return out;
}
