// The SMS codec on its own: every field of an SMS-DELIVER, SMS-SUBMIT byte for byte, refusals, and the
// round trip of random texts of every alphabet through a submit, the network's relay and a deliver.
#include "mlink/charset_tables.h"
#include "mlink/sms_pdu.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// "hello world!" from 44712345678 (type 91), 02/08/26 19:37:41, zone +8 quarters.
const std::string plain = "040B914417325476F80000208062917314800CE8329BFD06DDDF72363904";
// 8-bit part: header 050003AB0201, 4 octets of text.
const std::string eight_bit = "440B914417325476F80004208062917314080A050003AB0201DEADBEEF";
// UCS2 "Aé" with DCS 0x18 (general group: UCS2, class 0), zone 4A (minus 24 quarters).
const std::string ucs2 = "040B914417325476F800182080629173144A04004100E9";
// 16-bit reference 0x1234, part 3 of 4, then a second element (IEI 0x0A, 2 octets), 8-bit text "xy".
const std::string two_elements = "440B914417325476F8000420806291731408"
                                 "0D"
                                 "0A"
                                 "080412340403"
                                 "0A020102"
                                 "7879";

// Turns each pair of digits into one octet. A lone digit at the end is dropped, and a pair that
// does not start with a hex digit makes std::stoi throw, which fails the test.
std::string from_hex(std::string_view hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

TEST(SmsPdu, DecodesEveryFieldOfADeliver)
{
    sms_deliver d;
    ASSERT_EQ(sms_decode_deliver_hex(plain, sevenbit_charset::gsm_3gpp, d), sms_decode_result::decoded);
    // The address 0B 91 4417325476F8 gives 11 digits with the two halves of each octet swapped: 44
    // 17 32 becomes 447123, and the F in the last octet is only filler. The international type 91
    // is reported apart, so the value has no plus sign.
    EXPECT_EQ(d.originator.value, "44712345678");
    EXPECT_EQ(d.originator.type, 0x91);
    // The time stamp octets are swapped too: 20 80 62 reads 02, 08, 26, in the order year, month,
    // day. The last octet, 80, reads 08: eight quarters of an hour, or two hours.
    EXPECT_EQ(d.time_stamp.date, "02/08/26");
    EXPECT_EQ(d.time_stamp.time, "19:37:41");
    EXPECT_EQ(d.time_stamp.zone_quarters, 8);
    EXPECT_EQ(d.alphabet, sms_alphabet::gsm7);
    EXPECT_EQ(d.message_class, -1);
    EXPECT_EQ(d.text, "hello world!");
    // The first octet, 04, lacks the 0x40 bit that announces a header, so no elements are listed,
    // and a total of 0 stands for a message that is not one of several parts.
    EXPECT_TRUE(d.header.empty());
    EXPECT_EQ(d.concat.total, 0);

    sms_deliver raw; // the same octets given as bytes
    ASSERT_EQ(sms_decode_deliver(from_hex(plain), sevenbit_charset::gsm_3gpp, raw), sms_decode_result::decoded);
    EXPECT_EQ(raw.text, d.text);
    EXPECT_EQ(raw.originator.value, d.originator.value);

    ASSERT_EQ(sms_decode_deliver_hex(ucs2, sevenbit_charset::pccp437, d), sms_decode_result::decoded);
    EXPECT_EQ(d.ucs2, u"A\u00e9");
    EXPECT_EQ(d.message_class, 0);
    // The low half of 4A holds the tens digit with the sign above it: A is 8 (minus) plus 2, and
    // the high half gives the 4, hence -24.
    EXPECT_EQ(d.time_stamp.zone_quarters, -24); // 4A: the sign bit and 24 quarters

    ASSERT_EQ(sms_decode_deliver_hex(eight_bit, sevenbit_charset::pccp437, d), sms_decode_result::decoded);
    // The user data length, 0A, counts the header as well: 6 octets of header and 4 of text. Only
    // the last 4 may appear in the text.
    EXPECT_EQ(d.text, "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(d.concat.reference, 0xAB);
    EXPECT_FALSE(d.concat.reference16);
    EXPECT_EQ(d.concat.total, 2);
    EXPECT_EQ(d.concat.sequence, 1);

    ASSERT_EQ(sms_decode_deliver_hex(two_elements, sevenbit_charset::pccp437, d), sms_decode_result::decoded);
    // The header length, 0A, spans both elements: 6 octets for the 16-bit reference and 4 for the
    // second one. An element with no meaning for concatenation is still listed, and must not
    // disturb the reference, total or sequence.
    ASSERT_EQ(d.header.size(), 2u);
    EXPECT_EQ(d.header[1].iei, 0x0A);
    EXPECT_EQ(d.header[1].data, "\x01\x02");
    EXPECT_EQ(d.concat.reference, 0x1234);
    EXPECT_TRUE(d.concat.reference16);
    EXPECT_EQ(d.concat.total, 4);
    EXPECT_EQ(d.concat.sequence, 3);
    EXPECT_EQ(d.text, "xy");
}

TEST(SmsPdu, SevenBitTextFollowsTheCharacterSetPassedIn)
{
    // "@[" as GSM codes 00 1B 3C, from 12345.
    const std::string tpdu = "0405812143F5000020806291731408"
                             "03"
                             "800D0F";
    // The three codes pack into 80 0D 0F: the low bit of 1B fills the top of the first octet, its
    // other bits give 0D, and 3C shifted right by two gives 0F.
    sms_deliver d;
    ASSERT_EQ(sms_decode_deliver_hex(tpdu, sevenbit_charset::gsm_3gpp, d), sms_decode_result::decoded);
    EXPECT_EQ(d.text, "@[");
    // A PDU's codes are GSM codes whatever the setting; the PC set only keeps plain ASCII of what they say.
    ASSERT_EQ(sms_decode_deliver_hex(tpdu, sevenbit_charset::pccp437, d), sms_decode_result::decoded);
    EXPECT_EQ(d.text, "@[");
    // "é" is GSM code 05: a space in the PC set.
    ASSERT_EQ(sms_decode_deliver_hex("0405812143F500002080629173140801" "05", sevenbit_charset::pccp437, d),
              sms_decode_result::decoded);
    EXPECT_EQ(d.text, " ");
}

// Each case breaks one rule: message type bits 01, the compression bit 0x20 in the DCS, an address
// length of 0x15 (21) digits, a user data length of 0x8D (141) octets, and a text cut in the
// middle of an octet.
TEST(SmsPdu, RefusalsLeaveTheResultCleared)
{
    const struct {
        const char* name;
        std::string tpdu;
        sms_decode_result result;
    } cases[] = {
        {"submit", "0105812143F500002080629173140802E834", sms_decode_result::not_deliver},
        {"compressed", "0405812143F500202080629173140802E834", sms_decode_result::compressed},
        {"address of 21 digits", "0415812143F500002080629173140802E834", sms_decode_result::malformed},
        {"user data over 140 octets",
         "0405812143F5000420806291731408"
         "8D" +
             std::string(282, '0'),
         sms_decode_result::malformed},
        {"odd hex digit count ends early", plain.substr(0, plain.size() - 1), sms_decode_result::malformed},
    };
    for (const auto& c : cases) {
        sms_deliver d;
        // Stale text from an earlier decode must not survive a refusal, or a caller that reuses
        // the structure could take it for the new message.
        d.text = "left over";
        EXPECT_EQ(sms_decode_deliver_hex(c.tpdu, sevenbit_charset::gsm_3gpp, d), c.result) << c.name;
        EXPECT_TRUE(d.text.empty()) << c.name;
        // User data comes after the time stamp, so an error there can be found once the date has
        // been read; even then no half-filled result may remain.
        EXPECT_TRUE(d.time_stamp.date.empty()) << c.name;
    }
}

TEST(SmsPdu, EncodesSubmitsByteForByte)
{
    const std::string hello = "\x68\x65\x6C\x6C\x6F";
    const struct {
        const char* name;
        // The braces give the destination, alphabet, validity period (-1 for none), concatenation
        // as reference, 16-bit flag, total and sequence, then the user data. Seven-bit user data
        // holds one GSM code per byte, still unpacked.
        sms_submit submit;
        std::string tpdu;
    } cases[] = {
        {"one part", {"+15551234567", sms_alphabet::gsm7, -1, {}, hello}, "01000b915155214365f7000005e8329bfd06"},
        {"national number", {"0123456", sms_alphabet::eight_bit, -1, {}, "\x01\x02"}, "01000781103254f60004020102"},
        {"validity period",
         {"0123456", sms_alphabet::ucs2, 167, {}, std::string_view("\0A", 2)},
         "11000781103254f60008a7020041"},
        {"8-bit reference",
         {"+15551234567", sms_alphabet::gsm7, -1, {7, false, 2, 1}, hello},
         "41000b915155214365f700000c050003070201d06536fb0d"},
        {"16-bit reference",
         {"+15551234567", sms_alphabet::eight_bit, -1, {0x1234, true, 2, 2}, "\x41"},
         "41000b915155214365f70004080608041234020241"},
    };
    // The first octet is built from flags: 01 for a submit, 10 more with a validity period, 40
    // more with a header. In the 8-bit reference case the length 0c is 12 septets: the 6 header
    // octets and one fill bit take 7, and "hello" takes 5.
    for (const auto& c : cases) {
        // The encoder appends, so what is already in the string must stay in front. The octet
        // count covers the TPDU alone: 18 for the first case, although the string then holds 19
        // octets.
        std::string out = "00";
        int octets = 0;
        ASSERT_EQ(sms_encode_submit(c.submit, out, octets), sms_encode_result::encoded) << c.name;
        EXPECT_EQ(out, "00" + c.tpdu) << c.name;
        EXPECT_EQ(octets, static_cast<int>(c.tpdu.size() / 2)) << c.name;
    }
}

TEST(SmsPdu, RefusesWhatASubmitCannotCarry)
{
    // One more than the 160 septets that fit in 140 octets. Behind an 8-bit reference header,
    // which costs 7 septets, the limit falls to 153, so 154 is the first length refused there.
    const std::string septets161(161, 'a');
    const struct {
        const char* name;
        sms_submit submit;
        sms_encode_result result;
    } cases[] = {
        {"no digits", {"+", sms_alphabet::gsm7, -1, {}, "a"}, sms_encode_result::bad_destination},
        {"a letter", {"12a4", sms_alphabet::gsm7, -1, {}, "a"}, sms_encode_result::bad_destination},
        {"21 digits", {"123456789012345678901", sms_alphabet::gsm7, -1, {}, "a"}, sms_encode_result::bad_destination},
        {"161 septets", {"1", sms_alphabet::gsm7, -1, {}, septets161}, sms_encode_result::too_long},
        {"154 septets after a header",
         {"1", sms_alphabet::gsm7, -1, {1, false, 2, 1}, septets161.substr(0, 154)},
         sms_encode_result::too_long},
        {"part 0", {"1", sms_alphabet::gsm7, -1, {1, false, 2, 0}, "a"}, sms_encode_result::bad_header},
        {"part beyond the total", {"1", sms_alphabet::gsm7, -1, {1, false, 2, 3}, "a"}, sms_encode_result::bad_header},
        {"256 parts", {"1", sms_alphabet::gsm7, -1, {1, false, 256, 1}, "a"}, sms_encode_result::bad_header},
    };
    for (const auto& c : cases) {
        std::string out = "00";
        int octets = 0;
        EXPECT_EQ(sms_encode_submit(c.submit, out, octets), c.result) << c.name;
        // A refusal must leave the string as it was, with no partly written PDU behind the prefix.
        EXPECT_EQ(out, "00") << c.name;
    }
}

// The network's relay: the SMS-SUBMIT the modem sent becomes the SMS-DELIVER the recipient's modem reads,
// with the destination as the originator and a time stamp; the user data passes unchanged.
std::string relay(const std::string& submit)
{
    // Positions are counted in octets, so each is doubled to index the hex digits.
    auto octet = [&](size_t at) { return std::stoi(submit.substr(at * 2, 2), nullptr, 16); };
    int first = octet(0);
    // The length octet counts digits, not octets, and an odd number is rounded up: 11 digits take
    // 6 octets, 8 with the length and type.
    size_t address_octets = 2 + static_cast<size_t>(octet(2) + 1) / 2;
    size_t after_address = 2 + address_octets;
    // Either validity bit is taken to mean one octet, which holds for the relative form the
    // encoder writes (11 ... a7), not for the seven-octet forms.
    size_t vp = (first & 0x18) ? 1 : 0;
    std::string deliver = (first & 0x40) ? "44" : "04";
    // Starting at digit 4 skips the first octet and the message reference, which a deliver does
    // not have.
    deliver += submit.substr(4, address_octets * 2);        // length, type and digits
    deliver += submit.substr(after_address * 2, 4);         // PID and DCS
    deliver += "20806291731480";                            // the service centre's time stamp
    deliver += submit.substr((after_address + 2 + vp) * 2); // UDL, header and text
    return deliver;
}

// Latin-1 characters the GSM alphabet carries both ways, the extension table's included.
std::string round_trip_characters()
{
    std::string out;
    for (int b = 1; b < 256; ++b) {
        // One character gives at most two codes, an escape and its partner, and both buffers keep
        // one more byte for the NUL.
        unsigned char in = static_cast<unsigned char>(b), codes[3], back[2];
        int n = map_ISO_to_7bit(sevenbit_charset::gsm_3gpp, &in, 1, codes, sizeof codes, nullptr);
        // The second conversion must give the same byte back, which drops substitutes: 0xE7 is
        // sent as code 09 and returns as 0xC7. With such characters in the pool, the random test
        // would report false failures.
        if (n > 0 && map_7bit_to_ISO(sevenbit_charset::gsm_3gpp, codes, n, back, sizeof back, nullptr) == 1 &&
            back[0] == in)
            out += static_cast<char>(in);
    }
    return out;
}

TEST(SmsPdu, RandomTextsSurviveSubmitRelayAndDeliver)
{
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distributions may draw other values with another one.
    std::mt19937 rng(20261221);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string characters = round_trip_characters();
    // Also guards the draws below: an empty pool would ask for a number between 0 and -1, which
    // the distribution does not allow.
    ASSERT_GT(characters.size(), 100u);
    for (int round = 0; round < 600; ++round) {
        // Relies on the three alphabets having the values 0 to 2. Since headers go to odd rounds,
        // every six rounds cover each alphabet with and without one.
        const auto alphabet = static_cast<sms_alphabet>(round % 3);
        sms_concat concat;
        if (round % 2) concat = {pick(0, 0xFFFF), pick(0, 1) == 1, pick(2, 255), 0};
        if (concat.total) concat.sequence = pick(1, concat.total);
        // An 8-bit reference travels in one octet, so the expected value is cut to match: 0x1234
        // would come back as 0x34.
        if (concat.total && !concat.reference16) concat.reference &= 0xFF;
        // Octets of the header including its own length octet, which is what the room left for
        // text depends on.
        int header = concat.total ? (concat.reference16 ? 7 : 6) : 0;

        std::string number = pick(0, 1) ? "+" : "";
        for (int i = pick(1, 20); i > 0; --i)
            number += static_cast<char>('0' + pick(0, 9));
        std::string text, user_data;
        std::u16string units;
        if (alphabet == sms_alphabet::gsm7) {
            // A 6-octet header leaves 153 septets; a 7-octet one is 56 bits, exactly 8 septets,
            // and leaves 152.
            int room = 160 - sms_header_septets(header);
            for (int n = pick(0, room); n > 0; --n) {
                unsigned char c = static_cast<unsigned char>(
                    characters[static_cast<size_t>(pick(0, static_cast<int>(characters.size()) - 1))]);
                unsigned char codes[3];
                int k = map_ISO_to_7bit(sevenbit_charset::gsm_3gpp, &c, 1, codes, sizeof codes, nullptr);
                // The draw counts characters, but those of the extension table need two codes.
                // Stopping before either string grows keeps the text and its codes in step: with
                // 152 of 153 used, a "[" no longer fits.
                if (static_cast<int>(user_data.size()) + k > room) break;
                user_data.append(reinterpret_cast<char*>(codes), static_cast<size_t>(k));
                text += static_cast<char>(c);
            }
        } else if (alphabet == sms_alphabet::eight_bit) {
            for (int n = pick(0, 140 - header); n > 0; --n)
                user_data += static_cast<char>(pick(0, 255));
        } else {
            // The division rounds down, so a 7-octet header leaves room for 66 whole units and one
            // octet unused.
            for (int n = pick(0, (140 - header) / 2); n > 0; --n) {
                // Any value is drawn, unpaired surrogates included: the codec has to pass units
                // through without checking them as UTF-16.
                char16_t u = static_cast<char16_t>(pick(0, 0xFFFF));
                units += u;
                // UCS2 goes out with the high octet first, whatever the byte order of the machine.
                user_data += static_cast<char>(u >> 8);
                user_data += static_cast<char>(u & 0xFF);
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        std::string submit;
        int octets = 0;
        ASSERT_EQ(
            sms_encode_submit({number, alphabet, pick(0, 1) ? -1 : pick(0, 255), concat, user_data}, submit, octets),
            sms_encode_result::encoded);

        sms_deliver d;
        ASSERT_EQ(sms_decode_deliver_hex(relay(submit), sevenbit_charset::gsm_3gpp, d), sms_decode_result::decoded)
            << submit;
        EXPECT_EQ(d.originator.value, number[0] == '+' ? number.substr(1) : number);
        EXPECT_EQ(d.originator.type, number[0] == '+' ? 0x91 : 0x81);
        EXPECT_EQ(d.alphabet, alphabet);
        if (alphabet == sms_alphabet::ucs2) {
            EXPECT_EQ(d.ucs2, units);
        } else {
            // Seven-bit text comes back converted to Latin-1, so it is compared with the
            // characters rather than the codes; 8-bit data must return unchanged.
            EXPECT_EQ(d.text, alphabet == sms_alphabet::gsm7 ? text : user_data);
        }
        EXPECT_EQ(d.concat.total, concat.total);
        EXPECT_EQ(d.concat.sequence, concat.sequence);
        EXPECT_EQ(d.concat.reference, concat.reference);
        EXPECT_EQ(d.concat.reference16, concat.reference16);
        EXPECT_EQ(d.header.size(), concat.total ? 1u : 0u);
    }
}

TEST(SmsPdu, SlicesNeverEndInAnEscape)
{
    // The literal is split because a hex escape takes every hex digit after it: "\x3Ccd" would be
    // read as a single character.
    const std::string codes = "ab\x1B\x3C"
                              "cd";
    const struct {
        sms_alphabet alphabet;
        int pos, room, slice;
    } cases[] = {
        {sms_alphabet::gsm7, 0, 3, 2},      // the pair goes whole into the next part
        {sms_alphabet::gsm7, 0, 4, 4},      // the pair fits
        {sms_alphabet::gsm7, 2, 10, 4},     // the rest of the text
        {sms_alphabet::eight_bit, 0, 3, 3}, // octets have no pairs
        {sms_alphabet::gsm7, 6, 5, 0},      {sms_alphabet::gsm7, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sms_slice_length(c.alphabet, codes, c.pos, c.room), c.slice) << c.pos << " " << c.room;
}

} // namespace
