// The choice between GSM 7-bit and UCS2 and the part count, against the modem daemon's rules.
#include "tools/frontend_client/sms_encoding.h"
#include "tools/frontend_client/utf8_text.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

// Drives utf8_decode and choose_sms_encoding through a table of texts and settings, comparing the
// chosen encoding, the text to hand over, the length in units and the number of parts. The three
// settings constants matter because the same character can cost one code, two codes or force UCS2
// depending on them. Further tests cover 8-bit part counts, reading the settings from a
// configuration file in a temporary root, and the UTF-8 and Latin-1 conversions.
const sms_settings restricted{};                   // the daemon's default 7-bit set: plain ASCII
const sms_settings gsm_text{true, false, false};   // "3gpp", text mode
const sms_settings gsm_combined{true, true, true}; // "3gpp", PDU mode with concatenation headers

// Appends whole strings, so a multi-byte UTF-8 character stays intact and n counts characters, not
// bytes.
std::string repeat(const std::string& unit, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

// One row of the table. units depends on enctype: 7-bit codes with an escape pair counted as two,
// or hex digits for UCS2, four per 16-bit unit. "Hello [world]" has 13 characters but 15 units
// when its brackets are escape pairs.
struct encoding_case {
    const char* what;
    std::string utf8;
    sms_settings settings;
    bool force_ucs2;
    int enctype;
    std::string text; // "" when only the counts matter
    long units;
    int parts;
};

} // namespace

TEST(SmsEncoding, ChoosesTheEncodingAndCountsParts)
{
    // A single part holds 160 codes or 70 UCS2 characters; once a text is split, each part holds
    // less. Without headers that is 154 codes, so 308 = 2 x 154 still takes two parts and 309
    // takes three; with headers it is 153, so the step comes after 306. UCS2 drops to 64, which
    // puts the step between 128 and 129. 7-bit text is handed over as Latin-1, so a character
    // outside Latin-1 goes as UCS2 even where the GSM alphabet has it.
    const encoding_case cases[] = {
        {"plain ASCII", "hello", restricted, false, enctype_gsm7, "hello", 5, 1},
        {"160 codes fit one part", repeat("a", 160), restricted, false, enctype_gsm7, "", 160, 1},
        {"161 codes take two of 154", repeat("a", 161), restricted, false, enctype_gsm7, "", 161, 2},
        {"308 codes still two", repeat("a", 308), restricted, false, enctype_gsm7, "", 308, 2},
        {"309 codes take three", repeat("a", 309), restricted, false, enctype_gsm7, "", 309, 3},
        {"headers leave 153 per part", repeat("a", 306), gsm_combined, false, enctype_gsm7, "", 306, 2},
        {"307 codes with headers take three", repeat("a", 307), gsm_combined, false, enctype_gsm7, "", 307, 3},
        {"brackets are escape pairs", "Hello [world]", gsm_text, false, enctype_gsm7, "Hello [world]", 15, 1},
        {"brackets are single codes in the restricted set", "Hello [world]", restricted, false, enctype_gsm7, "", 13,
         1},
        // A PDU carries GSM codes whatever the 7-bit set: there the brackets are escape pairs again.
        {"brackets are escape pairs in PDU mode", "Hello [world]", sms_settings{false, true, false}, false,
         enctype_gsm7, "", 15, 1},
        {"80 escape pairs fill one part", repeat("[", 80), gsm_text, false, enctype_gsm7, "", 160, 1},
        {"81 escape pairs take two", repeat("[", 81), gsm_text, false, enctype_gsm7, "", 162, 2},
        {"e acute is Latin-1 in the GSM set", "é", gsm_text, false, enctype_gsm7, "\xE9", 1, 1},
        {"e acute would become a blank in the restricted set", "é", restricted, false, enctype_ucs2, "00e9", 4, 1},
        {"the euro sign never reaches the modem as 7-bit", "€5", gsm_text, false, enctype_ucs2, "20ac0035", 8, 1},
        {"Greek capitals are not Latin-1", "Δ", gsm_text, false, enctype_ucs2, "0394", 4, 1},
        {"c cedilla is not in the alphabet", "ç", gsm_text, false, enctype_ucs2, "00e7", 4, 1},
        {"the grave accent is not in the alphabet", "`", gsm_text, false, enctype_ucs2, "0060", 4, 1},
        {"a form feed would become a blank", "a\fb", gsm_text, false, enctype_ucs2, "0061000c0062", 12, 1},
        {"a tab is not in the alphabet", "a\tb", restricted, false, enctype_ucs2, "", 12, 1},
        {"line ends are kept", "a\r\nb", restricted, false, enctype_gsm7, "a\r\nb", 4, 1},
        {"beyond 16 bits a surrogate pair", "😀", gsm_text, false, enctype_ucs2, "d83dde00", 8, 1},
        {"70 UCS2 characters fit one part", repeat("é", 70), restricted, false, enctype_ucs2, "", 280, 1},
        {"71 take two of 64", repeat("é", 71), restricted, false, enctype_ucs2, "", 284, 2},
        {"128 still two", repeat("é", 128), restricted, false, enctype_ucs2, "", 512, 2},
        {"129 take three", repeat("é", 129), restricted, false, enctype_ucs2, "", 516, 3},
        {"forced UCS2", "hi", gsm_text, true, enctype_ucs2, "00680069", 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = utf8_decode(c.utf8);
        // Malformed input yields an empty optional, which must not be dereferenced below.
        ASSERT_TRUE(decoded);
        sms_encoding_choice got = choose_sms_encoding(*decoded, c.settings, c.force_ucs2);
        EXPECT_EQ(got.enctype, c.enctype);
        if (!c.text.empty()) {
            EXPECT_EQ(got.text, c.text);
        }
        EXPECT_EQ(got.units, c.units);
        EXPECT_EQ(got.parts, c.parts);
        // characters counts code points, so it differs from units: the emoji is one character but
        // a surrogate pair of 8 hex digits.
        EXPECT_EQ(got.characters, static_cast<long>(decoded->size()));
    }
}

TEST(SmsEncoding, EightBitPartsLeaveRoomForTheMarker)
{
    EXPECT_EQ(sms_part_count(enctype_8bit, 140, restricted), 1);
    EXPECT_EQ(sms_part_count(enctype_8bit, 141, gsm_combined), 2);
    // 269 is one more than 2 x 134, so three parts come out only if a split part holds at most 134
    // of the 140 bytes.
    EXPECT_EQ(sms_part_count(enctype_8bit, 269, restricted), 3);
}

TEST(SmsEncoding, SettingsComeFromTheDaemonsConfiguration)
{
    temp_root root;
    // A fresh root has no api.conf, so this reads the defaults.
    EXPECT_FALSE(read_sms_settings().charset_3gpp);
    // Concatenation is only read in PDU mode, as the daemon does.
    root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\npdu-combinesend=enable\n");
    sms_settings s = read_sms_settings();
    EXPECT_TRUE(s.charset_3gpp);
    EXPECT_FALSE(s.pdu_mode);
    EXPECT_FALSE(s.combine);
    // write_file truncates, so the charset line is gone and the charset must fall back to its
    // default.
    root.write_file("/var/config/api.conf", "pdu-status=enable\npdu-combinesend=enable\n");
    s = read_sms_settings();
    EXPECT_FALSE(s.charset_3gpp);
    EXPECT_TRUE(s.pdu_mode && s.combine);
}

TEST(Utf8Text, RejectsMalformedInputAndConvertsLatin1)
{
    // In order: a lead byte without its continuation, an overlong slash, the surrogate U+D800,
    // U+110000 just past the last code point, a lone continuation byte, and a three-byte sequence
    // cut short after a good character.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE2\x82"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        EXPECT_FALSE(utf8_decode(bad));
    }
    // The literal is split because a hex escape takes in every hex digit that follows, so the "e"
    // would become part of \xDF.
    EXPECT_EQ(utf8_to_latin1("Grüße"), std::optional<std::string>("Gr\xFC\xDF"
                                                                  "e"));
    EXPECT_FALSE(utf8_to_latin1("5€"));
    EXPECT_EQ(latin1_to_utf8("Gr\xFC\xDF"
                             "e"),
              "Grüße");
}
