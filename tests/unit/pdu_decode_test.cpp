// SMS-DELIVER decoding: fields, coding schemes, headers and fill bits, and refusal of bad PDUs.
// The vectors were packed by hand-written code independent of the daemon's septet functions.
#include "mlink/pdu_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Time stamp 20 80 62 91 73 14 08, sender 44712345678 (type 91), text "hello world!" (12 septets).
const std::string plain = "040B914417325476F80000208062917314080CE8329BFD06DDDF72363904";
// Concatenated 7-bit part: header 050003AB0201, user data length 160, 153 characters after 1 fill bit.
const std::string concatenated =
    "440B914417325476F8000020806291731408A0050003AB0201C2E231B96C3EA3D3EA35BBED7EC3E3F239BD6EBFE3F3FAB0784C2E9"
    "BCFE8B47ACD6EBBDFF0B87C4EAFDBEFF8BC3E2C1E93CBE6333AAD5EB3DBEE373C2E9FD3EBF63B3EAF0F8BC7E4B2F98C4EABD7ECB6F"
    "B0D8FCBE7F4BAFD8ECFEBC3E231B96C3EA3D3EA35BBED7EC3E3F239BD6EBFE3F3FAB0784C2E9BCFE8B47ACD6EBBDFF0B87C4EAFDBEF";
// 8-bit part with the same 6-octet header and user data length 10: 4 octets of text.
const std::string eight_bit = "440B914417325476F80004208062917314080A050003AB0201DEADBEEF";
// The user data length 04 counts octets: two UCS2 characters, 0041 and 00E9.
const std::string ucs2 = "040B914417325476F800082080629173140804004100E9";
// "Class one" from 12345 (type 81) with DCS 0x11 and 0xF1.
const std::string class1_general = "0405812143F5001120806291731408094376783E07BDDD65";
// Differs from the previous vector only in the coding scheme octet, F1 instead of 11, so both must
// give the same text.
const std::string class1_group = "0405812143F500F120806291731408094376783E07BDDD65";
// "hi" from InternetSMS: alphanumeric sender (type D0, 20 semi-octets of packed name).
const std::string alphanumeric = "0414D04937BD2C7797E9D3E61400002080629173140802E834";

// The repeating alphabet makes a lost, doubled or shifted character visible. With 153 characters
// it also crosses many octet boundaries of the packed septets.
std::string alphabet_run(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

struct good_case {
    const char* name;
    std::string tpdu;
    std::string number;
    std::string text;
    // 0 is 7-bit, 1 is 8-bit and 2 is UCS2.
    int encoding;
};

// The form of the text depends on the encoding: characters for 7-bit, raw octets for 8-bit, and
// hex digits for UCS2. In parts with a header, the header octets are not in the text. An
// international sender comes out without a plus sign.
TEST(PduDecode, DecodesDeliverPdus)
{
    const good_case cases[] = {
        {"plain 7-bit", plain, "44712345678", "hello world!", 0},
        {"concatenated 7-bit part", concatenated, "44712345678", alphabet_run(153), 0},
        {"8-bit part with header", eight_bit, "44712345678", "\xDE\xAD\xBE\xEF", 1},
        {"UCS2 stays hex", ucs2, "44712345678", "004100E9", 2},
        {"class 1, general group", class1_general, "12345", "Class one", 0},
        {"class 1, message class group", class1_group, "12345", "Class one", 0},
        {"alphanumeric sender", alphanumeric, "InternetSMS", "hi", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received_message m;
        ASSERT_EQ(pdu_decode_deliver(c.tpdu, m), pdu_decoded);
        EXPECT_EQ(m.number, c.number);
        // Each octet of the time stamp has its two digits swapped, so 20 80 62 reads as 02/08/26,
        // in the order year, month, day.
        EXPECT_EQ(m.date, "02/08/26");
        EXPECT_EQ(m.time, "19:37:41");
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.encoding, c.encoding);
    }
}

TEST(PduDecode, AlphabetFollowsTheCodingGroup)
{
    // -1 marks a scheme that is not decoded. The bit 0x20 means compression only in the general
    // groups: 0x24 gives -1, while 0xE0 also has that bit set and is UCS2. The reserved alphabet
    // in 0x0C falls back to 7-bit.
    const struct {
        int dcs;
        int alphabet;
    } cases[] = {
        {0x00, 0}, {0x04, 1}, {0x08, 2}, {0x0C, 0}, {0x11, 0}, {0x15, 1}, {0x18, 2},
        {0x20, -1}, {0x24, -1}, {0x3F, -1}, {0x48, 2}, {0x60, -1},  // compressed only in general groups
        {0xC0, 0}, {0xD3, 0}, {0xE0, 2}, {0xEF, 2},                 // message waiting
        {0xF0, 0}, {0xF1, 0}, {0xF4, 1}, {0xF7, 1},                 // message class
    };
    for (const auto& c : cases) EXPECT_EQ(pdu_dcs_alphabet(c.dcs), c.alphabet) << std::hex << c.dcs;
}

TEST(PduDecode, RefusesCompressedAndNonDeliverPdus)
{
    received_message m;
    // Compression has its own result because it is a well-formed message that cannot be decoded.
    // Direct delivery acknowledges it, which it does not do after a parse error.
    EXPECT_EQ(pdu_decode_deliver("0405812143F500202080629173140802E834", m), pdu_compressed);
    // The low two bits of the first octet give the message type: 04 has 00 for a deliver, 01 has
    // 01 for a submit, and 06 has 10 for a status report.
    EXPECT_EQ(pdu_decode_deliver("0105812143F500002080629173140802E834", m), pdu_parse_error);  // submit
    EXPECT_EQ(pdu_decode_deliver("0605812143F500002080629173140802E834", m), pdu_parse_error);  // status report
}

TEST(PduDecode, EveryTruncationIsAParseError)
{
    // The four vectors take different paths: plain septets, septets after a header with a fill
    // bit, octets after a header, and a packed sender name.
    for (const std::string& pdu : {plain, concatenated, eight_bit, alphanumeric}) {
        // The cut moves one hex digit at a time, so it also falls inside octets, and it starts
        // with empty input.
        for (size_t len = 0; len < pdu.size(); ++len) {
            received_message m;
            EXPECT_EQ(pdu_decode_deliver(std::string_view(pdu).substr(0, len), m), pdu_parse_error) << len;
        }
    }
}

TEST(PduDecode, RefusesPdusWhoseFieldsDisagree)
{
    // Each row breaks one length rule or the hex form. A length of 0D needs 13 septets, or 91 bits
    // in 12 octets, but 11 are present. A header length of 0F needs 16 octets where the user data
    // has 10. The last row's 0x91 is 145 octets, which makes 290 hex digits against a limit of
    // 280.
    const struct {
        const char* name;
        std::string tpdu;
    } cases[] = {
        {"non-hex digit", "040B914417325476F80000208062917314080CE8329BFD06DDDF7236390G"},
        {"user data length beyond the data", "040B914417325476F80000208062917314080DE8329BFD06DDDF72363904"},
        {"header longer than the user data", "440B914417325476F80004208062917314080A0F0003AB0201DEADBEEF"},
        {"7-bit header longer than the user data", "440B914417325476F80000208062917314080405000300"},
        {"header bit without user data", "440B914417325476F8000020806291731408" "00"},
        {"8-bit part with no text octet", "440B914417325476F800042080629173140806050003AB0201"},
        {"UCS2 text over 280 hex digits", "0405812143F500082080629173140891" + std::string(290, 'A')},
    };
    for (const auto& c : cases) {
        received_message m;
        EXPECT_EQ(pdu_decode_deliver(c.tpdu, m), pdu_parse_error) << c.name;
    }
}

TEST(PduDecode, TimeStampAndNumberHelpers)
{
    char out[16];
    EXPECT_EQ(pdu_decode_date("208062", out, sizeof out), 0);
    EXPECT_STREQ(out, "02/08/26");
    EXPECT_EQ(pdu_decode_time("91731408", out, sizeof out), 0);
    EXPECT_STREQ(out, "19:37:41");
    EXPECT_EQ(pdu_decode_date("20806", out, sizeof out), -1);
    EXPECT_EQ(pdu_decode_time("917314", out, sizeof out), -1);  // the zone octet must follow
    // "02/08/26" has eight characters, so a buffer of 8 has no room for the terminating zero.
    EXPECT_EQ(pdu_decode_date("208062", out, 8), -1);

    std::string number;
    // Digits are swapped in pairs, and F fills the unused half octet of an odd count: 21 43 F5
    // gives 12345.
    EXPECT_EQ(pdu_decode_number("2143F5", 5, number), 0);
    EXPECT_EQ(number, "12345");
    // Five digits take three octets, and only two are given.
    EXPECT_EQ(pdu_decode_number("2143", 5, number), -1);
}

TEST(PduDecode, LocatesTheTpduAfterTheServiceCentreAddress)
{
    // The first octet, 07, counts the octets that follow it. The length in the header line leaves
    // this address out: it says 30 although the line holds 8 + 30 octets. An address of "00" is
    // empty.
    const std::string sca = "07911326040000F0";
    std::string_view tpdu;
    int octets = 0;
    const struct {
        std::string text;
        const char* prefix;
        // How many commas come before the length field: one in "+CMT: ,30", two in "+CMGR: 0,,30".
        int comma;
    } good[] = {
        {"+CMT: ,30\r\n" + sca + plain + "\r\n", "+CMT:", 1},
        {"+CMT: \"\",30\r00" + plain, "+CMT:", 1},  // CR alone ends the line
        {"+CMGR: 0,,30\r\n" + sca + plain + "\r\n\r\nOK\r\n", "+CMGR:", 2},
        {"+CMT: ,30\r\n00" + plain + "0791AB", "+CMT:", 1},  // what follows the TPDU is not read
    };
    for (const auto& c : good) {
        ASSERT_EQ(pdu_locate_tpdu(c.text, c.prefix, c.comma, tpdu, octets), 0) << c.text;
        EXPECT_EQ(tpdu, plain);
        EXPECT_EQ(octets, 30);
    }

    // Here the input can no longer become valid: the line has ended too early, or its content is
    // wrong. A length of 31 with 30 octets before the line end is such a case.
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"too short", "+CMT: ,30\r\n00\r\n"},
        {"other prefix", "+CMGR: ,30\r\n00" + plain},
        {"length of 12 or less", "+CMT: ,12\r\n00" + plain},
        {"no length", "+CMT: ,\r\n00" + plain},
        {"line ended by a line feed alone", "+CMT: ,30\n00" + plain},
        {"PDU line shorter than its length", "+CMT: ,31\r\n00" + plain + "\r\n"},
        {"PDU line cut by the next line", "+CMT: ,30\r\n00" + plain.substr(0, 50) + "\r\n+CMT: ,30\r\n00" + plain},
        {"service-centre address beyond the line", "+CMT: ,30\r\nFF" + plain + "\r\n"},
        {"not hex", "+CMT: ,30\r\nZZ" + plain},
    };
    for (const auto& c : bad) EXPECT_EQ(pdu_locate_tpdu(c.text, "+CMT:", 1, tpdu, octets), -1) << c.name;

    // A read that stopped inside the message: its rest is still to come.
    const struct {
        const char* name;
        std::string text;
    } unfinished[] = {
        {"in the header line", "+CMT: ,3"},
        {"between CR and LF", "+CMT: ,30\r"},
        {"before the PDU", "+CMT: ,30\r\n"},
        {"inside the PDU", "+CMT: ,30\r\n00" + plain.substr(0, 40)},
        {"inside the service-centre address", "+CMT: ,30\r\nFF" + plain},
    };
    for (const auto& c : unfinished)
        EXPECT_EQ(pdu_locate_tpdu(c.text, "+CMT:", 1, tpdu, octets), pdu_unfinished) << c.name;
}

}  // namespace
