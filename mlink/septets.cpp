// Owns septet packing and the hexadecimal helpers (see septets.h).
#include "mlink/septets.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Clears the caller's buffer so every result, the failures included, is a terminated text.
bool clear(void* out, int out_size)
{
    if (!out || out_size <= 0) return false;
    std::memset(out, 0, static_cast<size_t>(out_size));
    return true;
}

constexpr std::array<unsigned char, 256> make_hex_values()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 10; ++i)
        t['0' + i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 6; ++i)
        t['a' + i] = t['A' + i] = static_cast<unsigned char>(10 + i);
    return t;
}
// A table rather than comparisons: user data is read digit by digit and this keeps it branch-free.
constexpr std::array<unsigned char, 256> hex_values = make_hex_values();

bool valid_fill(int fill_bits)
{
    return fill_bits >= 0 && fill_bits <= 7;
}

char* put_hex_octet(char* p, unsigned octet)
{
    static constexpr char digits[] = "0123456789abcdef";
    *p++ = digits[(octet >> 4) & 0x0F];
    *p++ = digits[octet & 0x0F];
    return p;
}

} // namespace

int pack_septets_hex(const unsigned char* codes, int count, int fill_bits, char* out, int out_size)
{
    if (!clear(out, out_size)) return -1;
    if (!codes || count < 0 || !valid_fill(fill_bits)) return -1;
    if (count == 0) count = static_cast<int>(std::strlen(reinterpret_cast<const char*>(codes)));
    // The fill bits can make the text longer than two digits per code (one code after seven fill
    // bits takes two octets), so the room is checked against the octets as well.
    long long octets = (7LL * count + fill_bits + 7) / 8;
    if (out_size < 2LL * std::max<long long>(count, octets) + 1) return -1;

    char* p = out;
    unsigned acc = 0;
    int bits = fill_bits; // bits of `acc` already taken
    for (int i = 0; i < count; ++i) {
        acc |= static_cast<unsigned>(codes[i] & 0x7F) << bits;
        bits += 7;
        if (bits >= 8) {
            p = put_hex_octet(p, acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) put_hex_octet(p, acc & 0xFF);
    return 0;
}

int unpack_septets_hex(const char* hex, int count, int fill_bits, unsigned char* out, int out_size)
{
    if (!clear(out, out_size)) return -1;
    if (!hex || count < 0 || !valid_fill(fill_bits) || out_size < 1LL + count) return -1;

    const char* p = hex;
    unsigned acc = 0;
    int bits = 0; // unread bits in `acc`
    int skip = fill_bits;
    int written = 0;
    while (written < count) {
        if (!p[0] || !p[1]) {
            clear(out, out_size);
            return -1;
        }
        unsigned octet = static_cast<unsigned>(hex_values[static_cast<unsigned char>(p[0])] << 4 |
                                               hex_values[static_cast<unsigned char>(p[1])]);
        acc |= (octet >> skip) << bits;
        bits += 8 - skip;
        skip = 0;
        p += 2;
        for (; bits >= 7 && written < count; bits -= 7, acc >>= 7)
            out[written++] = static_cast<unsigned char>(acc & 0x7F);
    }
    return written;
}

int hex_digit_value(char c)
{
    return hex_values[static_cast<unsigned char>(c)];
}

int hex_pair_to_byte(const char* text)
{
    if (!text || !text[0] || !text[1]) return 0;
    return hex_digit_value(text[0]) * 16 + hex_digit_value(text[1]);
}

int hex_to_bytes(const char* hex, int digits, unsigned char* out, int out_size)
{
    if (!clear(out, out_size)) return -1;
    int octets = digits / 2;
    if (!hex || octets <= 0 || out_size <= octets) return -1;
    if (strnlen(hex, static_cast<size_t>(digits)) < static_cast<size_t>(digits)) return -1;
    for (int i = 0; i < octets; ++i)
        out[i] = static_cast<unsigned char>(hex_pair_to_byte(hex + 2 * i));
    return octets;
}

int bytes_to_hex(const unsigned char* bytes, int count, char* out, int out_size)
{
    if (!clear(out, out_size)) return -1;
    if (count < 0 || (!bytes && count > 0) || out_size < 2LL * count + 1) return -1;
    char* p = out;
    for (int i = 0; i < count; ++i)
        p = put_hex_octet(p, bytes[i]);
    return 0;
}
