// The 7-bit character sets: the GSM default alphabet with its extension table ("3gpp"), the PC set,
// the setting that chooses between them, the buffer rules and the diagnostics.
#include "mlink/charset.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Converts with exactly the room the callers give (2 * length + 1), so a write past it is caught by
// the sanitizer build. The result is the codes, or "FAILED".
std::string to_7bit(const std::string& iso)
{
    std::vector<unsigned char> out(2 * iso.size() + 1, 0xEE);
    int n = convert_ISO_to_7bit(u(iso), static_cast<int>(iso.size()), out.data(), static_cast<int>(out.size()));
    if (n < 0) return "FAILED";
    EXPECT_EQ(out[n], 0) << "not terminated";
    return std::string(out.begin(), out.begin() + n);
}

std::string to_iso(const std::string& codes)
{
    std::vector<unsigned char> out(codes.size() + 1, 0xEE);
    int n = convert_7bit_to_ISO(u(codes), static_cast<int>(codes.size()), out.data(), static_cast<int>(out.size()));
    if (n < 0) return "FAILED";
    EXPECT_EQ(out[n], 0) << "not terminated";
    return std::string(out.begin(), out.begin() + n);
}

std::string hex(const std::string& s)
{
    std::string h;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        h += buf;
    }
    return h;
}

class ThreeGpp : public ::testing::Test {
protected:
    void SetUp() override { root.write_file("/var/config/api.conf", "pdu-status=1\nsevenbit-charset=3gpp\n"); }
    temp_root root;
};

// Latin-1 bytes the alphabet does not hold, as ranges, with the codes they are sent as.
struct not_held {
    int first, last;
    std::string codes;
};
const std::vector<not_held> not_held_bytes = {
    {0x00, 0x09, " "}, {0x0B, 0x0C, " "}, {0x0E, 0x1F, " "},  // controls but LF and CR (ESC too)
    {0x60, 0x60, "'"},                                        // grave accent
    {0x7F, 0xA0, " "},  {0xA2, 0xA2, " "},  {0xA6, 0xA6, bytes({0x1B, 0x40})},  // broken bar as |
    {0xA8, 0xBE, " "},  {0xC0, 0xC3, " "},  {0xC8, 0xC8, " "},  {0xCA, 0xD0, " "}, {0xD2, 0xD5, " "},
    {0xD7, 0xD7, " "},  {0xD9, 0xDB, " "},  {0xDD, 0xDE, " "},  {0xE1, 0xE3, " "},
    {0xE7, 0xE7, bytes({0x09})},  // c cedilla as the capital
    {0xEA, 0xEB, " "},  {0xED, 0xF0, " "},  {0xF3, 0xF5, " "},  {0xF7, 0xF7, " "}, {0xFA, 0xFB, " "},
    {0xFD, 0xFF, " "},
};

const not_held* find_not_held(int b)
{
    for (const not_held& n : not_held_bytes)
        if (b >= n.first && b <= n.last) return &n;
    return nullptr;
}

} // namespace

TEST_F(ThreeGpp, EveryLatin1ByteTheAlphabetHoldsRoundTripsAndTheOthersBecomeTheirSubstitute)
{
    int held = 0;
    for (int b = 0; b < 256; ++b) {
        std::string iso(1, static_cast<char>(b));
        std::string codes = to_7bit(iso);
        if (const not_held* n = find_not_held(b)) {
            EXPECT_EQ(hex(codes), hex(n->codes)) << "Latin-1 " << std::hex << b;
            continue;
        }
        ++held;
        EXPECT_EQ(hex(to_iso(codes)), hex(iso)) << "Latin-1 " << std::hex << b << " sent as " << hex(codes);
    }
    // 128 codes less the ten Greek capitals and the escape, plus the eight extension characters.
    EXPECT_EQ(held, 125);
}

TEST_F(ThreeGpp, EveryCodeOfTheDefaultAlphabetDecodesToItsLatin1Character)
{
    // The default alphabet in code order; the Greek capitals and the escape read as spaces.
    const std::string alphabet = std::string("@\xA3$\xA5\xE8\xE9\xF9\xEC\xF2\xC7\n\xD8\xF8\r\xC5\xE5") +
                                 " _          \xC6\xE6\xDF\xC9" + " !\"#\xA4%&'()*+,-./" + "0123456789:;<=>?" +
                                 "\xA1" "ABCDEFGHIJKLMNO" + "PQRSTUVWXYZ\xC4\xD6\xD1\xDC\xA7" +
                                 "\xBF" "abcdefghijklmno" + "pqrstuvwxyz\xE4\xF6\xF1\xFC\xE0";
    ASSERT_EQ(alphabet.size(), 128u);
    const std::string extensions = bytes({0x14, '^', 0x28, '{', 0x29, '}', 0x2F, '\\', 0x3C, '[', 0x3D, '~',
                                          0x3E, ']', 0x40, '|'});
    for (int c = 0; c < 128; ++c) {
        std::string code(1, static_cast<char>(c));
        EXPECT_EQ(hex(to_iso(code)), hex(alphabet.substr(c, 1))) << "code " << std::hex << c;
        // After an escape only the eight extension characters differ from the default alphabet.
        std::string expected = alphabet.substr(c, 1);
        for (size_t i = 0; i < extensions.size(); i += 2)
            if (static_cast<unsigned char>(extensions[i]) == c) expected = extensions.substr(i + 1, 1);
        EXPECT_EQ(hex(to_iso("\x1B" + code)), hex(expected)) << "escape + " << std::hex << c;
    }
}

TEST_F(ThreeGpp, EncodesKnownTexts)
{
    struct encode_case {
        std::string iso, codes;
    };
    const encode_case cases[] = {
        {"Hello [world]", std::string("Hello \x1B\x3Cworld\x1B\x3E")},
        {"\xE9", "\x05"},
        {"\xE7", "\x09"},
        {"`", "'"},
        {"\xA6", "\x1B\x40"},
        {"\xE1", " "},
        {"@$_", bytes({0x00, 0x02, 0x11})},
        {"\xC4\xE0", bytes({0x5B, 0x7F})},
        {"a\nb\rc", "a\nb\rc"},
        {"\f", " "},           // form feed is not sent as the page break
        {"\x1B" "A", " A"},    // a Latin-1 escape never starts an escape sequence
        {"^{}\\~|", bytes({0x1B, 0x14, 0x1B, 0x28, 0x1B, 0x29, 0x1B, 0x2F, 0x1B, 0x3D, 0x1B, 0x40})},
        {"", ""},
    };
    for (const encode_case& c : cases) EXPECT_EQ(hex(to_7bit(c.iso)), hex(c.codes)) << "[" << c.iso << "]";
}

TEST_F(ThreeGpp, DecodesKnownCodesAndLeftoversAsSpaces)
{
    struct decode_case {
        std::string codes, iso;
    };
    const decode_case cases[] = {
        {"\x1B\x65", "e"},              // the euro sign has no Latin-1 form
        {"\x1B\x0A", "\n"},             // nor is the page break read as a form feed
        {bytes({0x10}), " "},
        {bytes({0x24}), "\xA4"},
        {bytes({0x00}), "@"},
        {"Hi\x1B\x3Cx\x1B\x3E", "Hi[x]"},
        {"ab\x1B", "ab "},              // an escape with nothing after it
        {"\x1B\x1B" "A", " A"},         // two escapes: the pair reads as a space
        {bytes({0x80, 'a', 0xFF}), " a "},
        {bytes({0x1B, 0xC1}), " "},
        {"", ""},
    };
    for (const decode_case& c : cases) EXPECT_EQ(hex(to_iso(c.codes)), hex(c.iso)) << hex(c.codes);
}

TEST(PcSet, IsTheSetWithoutTheKeyOrWithAnyOtherValue)
{
    const char* const configs[] = {nullptr, "pdu-status=1\n", "sevenbit-charset=pccp437\n",
                                   "sevenbit-charset=3GPP\n", "sevenbit-charset= 3gpp\n", " sevenbit-charset=3gpp\n"};
    for (const char* config : configs) {
        SCOPED_TRACE(config ? config : "(no api.conf)");
        temp_root root;
        if (config) root.write_file("/var/config/api.conf", config);
        for (int b = 0; b < 256; ++b) {
            bool kept = (b >= 0x20 && b <= 0x7E) || b == '\n' || b == '\r';
            std::string one(1, static_cast<char>(b));
            std::string expected = kept ? one : " ";
            ASSERT_EQ(hex(to_7bit(one)), hex(expected)) << "Latin-1 " << std::hex << b;
            ASSERT_EQ(hex(to_iso(one)), hex(expected)) << "code " << std::hex << b;
        }
        EXPECT_EQ(to_7bit("a\nb\xE9[x]"), "a\nb [x]");
        EXPECT_EQ(to_iso("a\x1B\x3C"), "a <");
    }
}

TEST(Charset, TheSettingIsReadAtEveryCall)
{
    temp_root root;
    EXPECT_EQ(hex(to_7bit("@")), "40");
    root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\n");
    EXPECT_EQ(hex(to_7bit("@")), "00");
    EXPECT_EQ(to_iso(bytes({0x00})), "@");
    root.write_file("/var/config/api.conf", "sevenbit-charset=pccp437\n");
    EXPECT_EQ(hex(to_7bit("@")), "40");
    EXPECT_EQ(to_iso(bytes({0x00})), " ");
}

// The setting is looked up once a call but parsed only when the file changed; a change that keeps the
// size (the front end writes a temporary file and moves it over api.conf) must be seen all the same.
TEST(Charset, ASettingChangeOfTheSameSizeIsSeen)
{
    temp_root root;
    const std::string replacement = root.path("/var/config/api.conf.new");
    auto replace_with = [&](const std::string& content) {
        std::FILE* f = std::fopen(replacement.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(content.c_str(), f);
        std::fclose(f);
        ASSERT_EQ(std::rename(replacement.c_str(), root.path("/var/config/api.conf").c_str()), 0);
    };
    for (int round = 0; round < 3; ++round) {
        replace_with("sevenbit-charset=3gpp\n");
        EXPECT_EQ(hex(to_7bit("@")), "00");
        replace_with("sevenbit-charset=xgpp\n");
        EXPECT_EQ(hex(to_7bit("@")), "40");
    }
    std::remove(root.path("/var/config/api.conf").c_str());
    EXPECT_EQ(hex(to_7bit("@")), "40");  // no file: the PC set
}

TEST_F(ThreeGpp, OutputSizesAreHonouredToTheByte)
{
    enum direction { encode, decode };
    struct size_case {
        direction dir;
        std::string in;
        int out_size;
        int result;
    };
    const size_case cases[] = {
        {encode, "Hello [world]", 27, 15},  // twice the length + 1
        {encode, "Hello [world]", 16, 15},  // the codes and the NUL
        {encode, "Hello [world]", 15, -1},  // as many bytes as codes
        {encode, "ab[", 5, 4},
        {encode, "ab[", 4, -1},             // room for the escape but not for the code after it
        {encode, "ab[", 3, -1},             // no room for the escape
        {encode, "", 1, 0},
        {encode, "", 0, -1},
        {decode, "abc", 4, 3},
        {decode, "abc", 3, -1},
        {decode, "\x1B\x3C\x1B\x3E", 3, 2},  // an escape pair needs one byte
        {decode, "\x1B\x3C\x1B\x3E", 2, -1},
        {decode, "", 1, 0},
        {decode, "a", 0, -1},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE((c.dir == encode ? "encode " : "decode ") + hex(c.in) + " in " + std::to_string(c.out_size));
        std::vector<unsigned char> buf(c.out_size + 8, 0xEE);
        int len = static_cast<int>(c.in.size());
        int n = c.dir == encode ? convert_ISO_to_7bit(u(c.in), len, buf.data(), c.out_size)
                                : convert_7bit_to_ISO(u(c.in), len, buf.data(), c.out_size);
        EXPECT_EQ(n, c.result);
        for (size_t i = c.out_size; i < buf.size(); ++i) {
            ASSERT_EQ(buf[i], 0xEE) << "written past the size at " << i;
        }
        if (c.out_size > 0) {
            EXPECT_EQ(buf[n < 0 ? 0 : n], 0) << "not terminated";
        }
    }
}

TEST_F(ThreeGpp, DiagnosticsGoToStandardError)
{
    unsigned char out[8];
    const std::string text = "a[";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(convert_ISO_to_7bit(u(text), 2, out, 5), 3);
    EXPECT_EQ(convert_ISO_to_7bit(u(text), 2, out, 2), -1);
    EXPECT_EQ(convert_7bit_to_ISO(out, 0, out, 8), 0);
    const unsigned char pair[] = {'x', 0x1B, 0x3C};
    EXPECT_EQ(convert_7bit_to_ISO(pair, 3, out, 8), 2);
    std::string err = ::testing::internal::GetCapturedStderr();
    for (const char* line : {
             ": convert_ISO_to_7bit: converting ISO to 7 bit. sms text: [a[], iso size: 2, 7 bit buffer size: 5\n",
             ": Escaped special character iso[1]:[5b] to 1B + pcc[2]:[3c]\n",
             ": Error! 7 bit buffer overflow. pcc_pos: 2, 7 bit buffer size: 2\n",
             ": Escaped pcc[1]: 1b 3c to ISO: 5b\n",
         })
        EXPECT_NE(err.find(line), std::string::npos) << "missing: " << line << "in:\n" << err;
    EXPECT_EQ(err.rfind("debug: charset.cpp: ", 0), 0u) << err;
}
