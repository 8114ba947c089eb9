// Septet packing and the hexadecimal helpers of PDU user data.
#include "mlink/septets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// An independent packer: the bit stream written bit by bit, the fill bits first, then each septet
// least significant bit first, eight bits to an octet.
std::string reference_pack(const std::string& codes, int fill)
{
    std::vector<int> bits(fill, 0);
    for (unsigned char c : codes)
        for (int i = 0; i < 7; ++i) bits.push_back((c >> i) & 1);
    while (bits.size() % 8) bits.push_back(0);
    std::string hex;
    char buf[4];
    for (size_t k = 0; k < bits.size(); k += 8) {
        int octet = 0;
        for (int i = 0; i < 8; ++i) octet |= bits[k + i] << i;
        std::snprintf(buf, sizeof buf, "%02x", octet);
        hex += buf;
    }
    return hex;
}

// Packs into exactly the room needed (so the sanitizer build sees any write past it); "FAILED" on -1.
std::string pack(const std::string& codes, int fill, int count = -1)
{
    int n = count < 0 ? static_cast<int>(codes.size()) : count;
    size_t octets = (7 * codes.size() + fill + 7) / 8;
    std::vector<char> out(2 * std::max(codes.size(), octets) + 1, 'x');
    if (pack_septets_hex(u(codes), n, fill, out.data(), static_cast<int>(out.size())) != 0) return "FAILED";
    EXPECT_EQ(out.back(), 0) << "not terminated";
    return out.data();
}

std::string unpack(const std::string& hex, int count, int fill)
{
    std::vector<unsigned char> out(count + 1, 0xEE);
    int n = unpack_septets_hex(hex.c_str(), count, fill, out.data(), static_cast<int>(out.size()));
    if (n < 0) return "FAILED";
    EXPECT_EQ(n, count);
    EXPECT_EQ(out[n], 0) << "not terminated";
    return std::string(out.begin(), out.begin() + n);
}

} // namespace

TEST(Septets, KnownVectorsPackAndUnpack)
{
    struct vector_case {
        std::string codes;
        int fill;
        std::string hex;
    };
    const vector_case cases[] = {
        {"hellohello", 0, "e8329bfd4697d9ec37"},
        {"12345678", 0, "31d98c56b3dd70"},        // 8 codes fill exactly 7 octets
        {"ABCDEFG", 0, "41e19058341e01"},         // 7 codes: the last octet holds one bit
        {"hello", 1, "d06536fb0d"},               // one fill bit, as after a concatenation header
        {"hellohello", 3, "4097d9ec37bacc66bf01"},
        {"A", 0, "41"},
        {"A", 7, "8020"},                          // more fill bits than codes: two octets for one code
        {std::string("\x7F\x00\x7F", 3), 0, "7fc01f"},
    };
    for (const vector_case& c : cases) {
        SCOPED_TRACE(c.codes + " fill " + std::to_string(c.fill));
        EXPECT_EQ(pack(c.codes, c.fill), c.hex);
        EXPECT_EQ(unpack(c.hex, static_cast<int>(c.codes.size()), c.fill), c.codes);
    }
}

TEST(Septets, PackingAndUnpackingAgreeForEveryLengthAndFill)
{
    unsigned seed = 12345;
    for (int len = 0; len <= 200; ++len) {
        std::string codes;
        for (int i = 0; i < len; ++i) {
            seed = seed * 1103515245u + 12345u;
            codes.push_back(static_cast<char>((seed >> 16) & 0x7F));  // 0x00 included: counts are explicit
        }
        for (int fill = 0; fill <= 7; ++fill) {
            SCOPED_TRACE("length " + std::to_string(len) + " fill " + std::to_string(fill));
            std::string hex = len == 0 ? pack("", fill, 0) : pack(codes, fill);
            ASSERT_EQ(hex, reference_pack(codes, fill));
            ASSERT_EQ(unpack(hex, len, fill), codes);
        }
    }
}

TEST(Septets, PackingRules)
{
    // A count of 0 packs up to the first NUL; only the low 7 bits of a code are packed.
    EXPECT_EQ(pack("hellohello", 0, 0), "e8329bfd4697d9ec37");
    EXPECT_EQ(pack("\xC1", 0), "41");

    struct size_case {
        std::string codes;
        int fill;
        int out_size;
        int result;
        std::string hex;
    };
    const size_case cases[] = {
        {"hello", 0, 11, 0, "e8329bfd06"},  // twice the count + 1
        {"hello", 0, 10, -1, ""},
        {"A", 7, 5, 0, "8020"},
        {"A", 7, 3, -1, ""},                // twice the count + 1 is not room for two octets
        {"ABCDEFGH", 0, 17, 0, "41e19058341e91"},
        {"A", 8, 16, -1, ""},
        {"A", -1, 16, -1, ""},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.codes + " fill " + std::to_string(c.fill) + " in " + std::to_string(c.out_size));
        std::vector<char> buf(c.out_size + 8, 'x');
        EXPECT_EQ(pack_septets_hex(u(c.codes), static_cast<int>(c.codes.size()), c.fill, buf.data(), c.out_size),
                  c.result);
        EXPECT_EQ(std::string(buf.data()), c.hex);
        // The whole buffer is cleared, and nothing past it touched.
        for (int i = static_cast<int>(c.hex.size()); i < c.out_size; ++i) ASSERT_EQ(buf[i], 0) << i;
        for (size_t i = c.out_size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 'x') << i;
    }
}

TEST(Septets, UnpackingRules)
{
    EXPECT_EQ(unpack("E8329BFD4697D9EC37", 10, 0), "hellohello");  // either case
    EXPECT_EQ(unpack("e8329bfd4697d9ec37", 3, 0), "hel");          // stops at the count
    EXPECT_EQ(unpack("e8329bfd4697d9ec37", 0, 0), "");

    struct fail_case {
        std::string hex;
        int count, fill, out_size;
    };
    const fail_case cases[] = {
        {"e8329bfd4697d9ec", 10, 0, 11},  // 8 octets hold 9 septets only
        {"e8329", 3, 0, 4},               // half an octet at the end
        {"", 1, 0, 2},
        {"e8329bfd4697d9ec37", 10, 0, 10},  // no room for the NUL
        {"e8329bfd4697d9ec37", 1, 8, 2},
        {"e8329bfd4697d9ec37", -1, 0, 2},
    };
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.hex + " count " + std::to_string(c.count));
        std::vector<unsigned char> buf(c.out_size + 8, 0xEE);
        EXPECT_EQ(unpack_septets_hex(c.hex.c_str(), c.count, c.fill, buf.data(), c.out_size), -1);
        for (int i = 0; i < c.out_size; ++i) ASSERT_EQ(buf[i], 0) << i;
        for (size_t i = c.out_size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << i;
    }
}

TEST(Hex, DigitsAndPairs)
{
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                           {'g', 0}, {'G', 0},  {'/', 0},  {':', 0},  {'@', 0},  {'`', 0},
                                           {' ', 0}, {'\0', 0}};
    for (auto [c, value] : digits) EXPECT_EQ(hex_digit_value(c), value) << "'" << c << "'";

    const std::pair<const char*, int> pairs[] = {{"41", 0x41}, {"e9", 0xE9}, {"FF", 0xFF}, {"7aZZ", 0x7A},
                                                 {"4g", 0x40}, {"4", 0},       {"", 0},       {nullptr, 0}};
    for (auto [text, value] : pairs) EXPECT_EQ(hex_pair_to_byte(text), value) << (text ? text : "(none)");
}

TEST(Hex, ToBytes)
{
    struct bytes_case {
        const char* hex;
        int digits, out_size, result;
        std::string octets;
    };
    const bytes_case cases[] = {
        {"41F", 3, 8, 1, "A"},  // an odd digit at the end is ignored
        {"00ff7E", 6, 4, 3, std::string("\x00\xFF\x7E", 3)},
        {"00ff7E", 4, 3, 2, std::string("\x00\xFF", 2)},
        {"00ff7E", 6, 3, -1, ""},   // the output must be above the number of octets
        {"41", 4, 8, -1, ""},       // text shorter than the digits
        {"41", 1, 8, -1, ""},
        {"41", 0, 8, -1, ""},
        {"41", -2, 8, -1, ""},
    };
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(std::string(c.hex) + " digits " + std::to_string(c.digits) + " in " + std::to_string(c.out_size));
        std::vector<unsigned char> buf(c.out_size + 8, 0xEE);
        ASSERT_EQ(hex_to_bytes(c.hex, c.digits, buf.data(), c.out_size), c.result);
        int n = c.result < 0 ? 0 : c.result;
        EXPECT_EQ(std::string(buf.begin(), buf.begin() + n), c.octets);
        for (int i = n; i < c.out_size; ++i) ASSERT_EQ(buf[i], 0) << i;
        for (size_t i = c.out_size; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xEE) << i;
    }
}

TEST(Hex, FromBytesAndBackForEveryOctet)
{
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    char hex[513];
    ASSERT_EQ(bytes_to_hex(all, 256, hex, sizeof hex), 0);
    EXPECT_EQ(std::string(hex, 8), "00010203");
    EXPECT_EQ(std::string(hex + 2 * 0xE9, 2), "e9");  // lower case
    unsigned char back[257];
    ASSERT_EQ(hex_to_bytes(hex, 512, back, sizeof back), 256);
    EXPECT_EQ(std::memcmp(all, back, 256), 0);

    char small[8];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(bytes_to_hex(all, 3, small, 6), -1);  // twice the count without the NUL
    EXPECT_EQ(small[6], 'x');
    EXPECT_EQ(bytes_to_hex(all, 3, small, 7), 0);
    EXPECT_STREQ(small, "000102");
    EXPECT_EQ(bytes_to_hex(all, 0, small, 1), 0);
    EXPECT_STREQ(small, "");
}
