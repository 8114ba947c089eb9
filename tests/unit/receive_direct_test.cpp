// Direct delivery: the text-mode "+CMT:" parser, the received-message record, and the buffer walk that
// forwards and acknowledges each message in text and PDU mode against a scripted modem.
#include "mlink/pdu_decode.h"
#include "mlink/receive_direct.h"
#include "mlink/receive_stored.h"
#include "support/reception_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string number = "+447123456789";

// The length is passed apart from the text so that a case can make them disagree. The default
// first octet 4 has no user-data header; 68 is 64 + 4, with the header bit set.
std::string cmt(const std::string& dcs, const std::string& length, const std::string& text, const std::string& fo = "4")
{
    return "+CMT: \"" + number + "\",,\"08/12/15,10:20:30+04\",145," + fo + ",0," + dcs + ",\"+447802000332\",145," +
           length + "\r\n" + text + "\r\n";
}

struct parse_case {
    const char* name;
    std::string text;
    cmt_context context;
    cmt_outcome outcome;
    std::string body; // the text of a forwarded message
    int encoding;
};

TEST(CmtParse, HeaderCasesAndTexts)
{
    // The second value is the character set requested for messages whose coding scheme does not
    // decide it. The third is the byte that replaces a plus, with -1 for no replacement.
    const cmt_context plain{};
    const cmt_context hex_modem{te_charset::hex, 0, -1};
    const cmt_context mung_space{te_charset::unknown, 0, 32};
    // The length counts characters, or octets when there is a header: two UCS2 characters need 8
    // hex digits, and 8 octets need 16. In hex mode a pair that is not hex becomes one "?", so
    // "6G65" gives "?e". Fields missing from the header give lost_header, which is kept apart from
    // a bad number or date.
    const parse_case cases[] = {
        {"7-bit text", cmt("0", "5", "hello"), plain, cmt_outcome::forward, "hello", 0},
        {"UCS2 needs four hex digits a character", cmt("8", "2", "004100E9"), plain, cmt_outcome::forward, "004100E9",
         2},
        {"UCS2 text short of its length", cmt("8", "2", "004100"), plain, cmt_outcome::incomplete, "", 2},
        // With a user-data header the length counts octets, shown as two hex digits each; the next
        // message in the same read must not be taken into the text.
        {"UCS2 part with a header", cmt("8", "8", "0500030902010041", "68") + cmt("0", "2", "hi"), plain,
         cmt_outcome::forward, "0500030902010041", 2},
        {"8-bit", cmt("4", "3", "abc"), plain, cmt_outcome::forward, "abc", 1},
        {"other coding schemes take the requested set", cmt("17", "3", "abc"), cmt_context{te_charset::unknown, 1, -1},
         cmt_outcome::forward, "abc", 1},
        {"hex character set", cmt("0", "5", "68656C6C6F"), hex_modem, cmt_outcome::forward, "hello", 0},
        {"hex text with a non-hex character", cmt("0", "2", "6G65"), hex_modem, cmt_outcome::forward, "?e", 0},
        {"160 characters as 320 hex digits", cmt("0", "160", std::string(320, '6')), hex_modem, cmt_outcome::forward,
         std::string(160, 'f'), 0},
        {"plus mapped to a blank", cmt("0", "3", "a+b"), mung_space, cmt_outcome::forward, "a b", 0},
        {"zero length", cmt("0", "0", ""), plain, cmt_outcome::zero_length, "", 0},
        {"MMS notification", cmt("245", "5", "hello", "68"), plain, cmt_outcome::mms, "", 0},
        {"text split over two reads", cmt("0", "12", "hello"), plain, cmt_outcome::incomplete, "", 0},
        {"short header", "+CMT: \"" + number + "\",,\"08/12/15,10:20:30+04\"\r\nhello\r\n", plain,
         cmt_outcome::lost_header, "", 0},
        {"header cut after the first octet", "+CMT: \"" + number + "\",,\"08/12/15,10:20:30+04\",145,4\r\nhi\r\n",
         plain, cmt_outcome::lost_header, "", 0},
        {"length not a number", cmt("0", "-5", "hello"), plain, cmt_outcome::lost_header, "", 0},
        {"empty number", "+CMT: \"\",,\"08/12/15,10:20:30+04\",145,4,0,0,\"+44\",145,2\r\nhi\r\n", plain,
         cmt_outcome::error, "", 0},
        {"date of seven characters", "+CMT: \"1\",,\"8/12/15,10:20:30+04\",145,4,0,0,\"+44\",145,2\r\nhi\r\n", plain,
         cmt_outcome::error, "", 0},
        {"no quote after +CMT:", "+CMT: ,24\r\n0791", plain, cmt_outcome::error, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received_message m;
        // The outcome decides whether the message is forwarded and acknowledged, so a wrong one
        // ends the test before its fields are compared.
        ASSERT_EQ(cmt_parse_text(c.text, c.context, m), c.outcome);
        // Text and encoding are compared only for forwarded messages; the values in the other rows
        // are placeholders.
        if (c.outcome == cmt_outcome::forward) {
            EXPECT_EQ(build_received_record(0, m), "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^" + c.body + "^|^" +
                                                       std::to_string(c.encoding) + "^|^");
        }
    }
}

TEST(CmtParse, OverlongTextIsCutAt280Bytes)
{
    received_message m;
    // 100 UCS2 characters are 400 hex digits, all present. The message is still forwarded, with
    // its first 280 digits.
    ASSERT_EQ(cmt_parse_text(cmt("8", "100", std::string(400, 'A')), {}, m), cmt_outcome::forward);
    EXPECT_EQ(m.text.size(), 280u);
}

TEST(ReceivedRecord, FieldsInOrderEachFollowedBySeparator)
{
    received_message m{number, "08/12/15", "10:20:30", "hello", 0};
    EXPECT_EQ(build_received_record(0, m), "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^hello^|^0^|^");
    // Overlong values are cut without an error: a number of 60 characters to 49, a text of 300 to
    // 280. The fields after them keep their place in the record.
    m.number = std::string(60, '1');
    m.text = std::string(300, 'x');
    m.encoding = 2;
    EXPECT_EQ(build_received_record(0, m),
              "SMSG0^|^" + std::string(49, '1') + "^|^08/12/15^|^10:20:30^|^" + std::string(280, 'x') + "^|^2^|^");
}

TEST(MungConf, PlusMappingFromTheConfiguration)
{
    temp_root root;
    EXPECT_EQ(read_mung_plus(), -1); // no file
    // The value follows the C prefixes: 0x2D is hexadecimal and 040 is octal for 32. Only the low
    // byte counts, so 0x120 gives 0x20, a blank. 43 is the plus itself and 0 gives no usable byte,
    // so both mean no replacement.
    const struct {
        const char* value;
        int byte;
    } cases[] = {{"32", 32}, {"0x2D", '-'}, {"040", 32}, {"43", -1}, {"0", -1}, {"0x120", 32}};
    for (const auto& c : cases) {
        // The same file is rewritten for each value, so the function has to read it again on each
        // call.
        root.write_file("/var/config/mung.conf", std::string("mung_incoming_sms_plus ") + c.value + "\n");
        EXPECT_EQ(read_mung_plus(), c.byte) << c.value;
    }
}

class DirectDelivery : public reception_fixture {};

TEST_F(DirectDelivery, TwoMessagesInOneBufferGiveTwoRecordsAndTwoAcknowledgements)
{
    modem.on("AT+CNMA", "\r\nOK\r\n");
    // The first message must be consumed exactly up to its end, or the second header would be
    // missed or taken into the text.
    read_all_sms_from_buffer(("\r\n" + cmt("0", "5", "hello") + cmt("0", "5", "world")).c_str());
    // Records arrive over a socket, so the test waits for both before it looks at their order.
    ASSERT_TRUE(wait_until([&] { return records().size() == 2; }, 10));
    EXPECT_EQ(records()[0], "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^hello^|^0^|^");
    EXPECT_EQ(records()[1], "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^world^|^0^|^");
    // Each message needs its own acknowledgement; one for the whole buffer would not do.
    EXPECT_EQ(modem.count("AT+CNMA"), 2);
    EXPECT_EQ(mlink().recv_count, 2);
}

TEST_F(DirectDelivery, BurstLongerThanOneReadIsReceivedWhole)
{
    // 30 messages of about 100 bytes each: a message cut at the end of a 2048-byte read was lost.
    modem.on("AT+CNMA", "\r\nOK\r\n");
    std::string burst;
    // Counting from 10 to 39 keeps each text at ten characters, which matches the fixed length
    // "10" in the header.
    for (int i = 0; i < 30; ++i)
        burst += "\r\n" + cmt("0", "10", "message " + std::to_string(10 + i));
    // Guards the test itself: a burst that fits into one read would not show a message cut at its
    // end.
    ASSERT_GT(burst.size(), 2048u);
    modem.send(burst);
    // A single call has to drain the whole burst and join the message that lies across two reads.
    receive_new_sms();
    // The stand-in's socket queue holds ten datagrams; the rest wait in the spool.
    ASSERT_TRUE(wait_until(
        [&] {
            // Flushing the spool inside the wait lets the queued records follow as the receiver
            // makes room.
            msghub_send_spooled();
            return records().size() == 30;
        },
        10))
        << records().size();
    // The last record carries the last number, 10 + 29 = 39.
    EXPECT_EQ(records()[29], "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^message 39^|^0^|^");
}

TEST_F(DirectDelivery, MessageSeenDuringAPromptWaitIsLeftForTheNextRead)
{
    // The sender turns processing off while it waits for ">": the message is neither forwarded nor
    // acknowledged, so the modem keeps it, and the sweep reads it once.
    direct_receive().cmt_processing_enabled = false;
    // The message is complete and would be forwarded if processing were on, so the flag alone
    // holds it back.
    read_all_sms_from_buffer(cmt("0", "5", "hello").c_str());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(modem.count("AT+CNMA"), 0);

    direct_receive().cmt_processing_enabled = true;
    // The listing supplies the index 1; the message itself is then read with AT+CMGR=1, whose
    // longer header includes the coding scheme and the length.
    modem.on("AT+CMGL",
             "\r\n+CMGL: 1,\"REC UNREAD\",\"" + number + "\",,\"08/12/15,10:20:30+04\"\r\nhello\r\n\r\nOK\r\n");
    modem.on("AT+CMGR=1", "\r\n+CMGR: \"REC UNREAD\",\"" + number +
                              "\",,\"08/12/15,10:20:30+04\",145,4,0,0,\"+447802000332\",145,5\r\nhello\r\n\r\nOK\r\n");
    answer_ok_to_everything();
    CMGL_read_all_stored_messages();
    // Comparing the whole list proves that the message came through exactly once.
    EXPECT_EQ(records(), (std::vector<std::string>{"SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^hello^|^0^|^"}));
    // A stored message is removed by AT+CMGD after it is forwarded, where a direct one is
    // acknowledged with AT+CNMA.
    EXPECT_EQ(modem.count("AT+CMGD=1"), 1);
}

TEST_F(DirectDelivery, DroppedMessagesAreAcknowledgedOnlyWhenTheyAreEmptyOrMms)
{
    modem.on("AT+CNMA", "\r\nOK\r\n");
    // An empty message and an MMS notification give no record but are acknowledged, so that the
    // modem does not deliver them again.
    read_all_sms_from_buffer(cmt("0", "0", "").c_str());
    read_all_sms_from_buffer(cmt("245", "5", "hello", "68").c_str());
    EXPECT_EQ(modem.count("AT+CNMA"), 2);
    read_all_sms_from_buffer(cmt("0", "12", "hello").c_str()); // incomplete: left to the modem
    // The count covers the whole test, so an unchanged 2 means the incomplete message was not
    // acknowledged.
    EXPECT_EQ(modem.count("AT+CNMA"), 2);
    EXPECT_TRUE(records().empty());
}

TEST_F(DirectDelivery, ShortHeaderReRunsTheInitialisationCommands)
{
    answer_ok_to_everything();
    // The header ends after the time stamp, which is how it looks when the modem no longer shows
    // the extended fields that AT+CSDH=1 turns on. Without them the length and coding scheme are
    // unknown.
    read_all_sms_from_buffer(("+CMT: \"" + number + "\",,\"08/12/15,10:20:30+04\"\r\nhello\r\n").c_str());
    EXPECT_GE(modem.count("AT+CSDH=1"), 1);
    // The message could not be read, so it must not be acknowledged.
    EXPECT_EQ(modem.count("AT+CNMA"), 0);
    EXPECT_TRUE(records().empty());
    EXPECT_NE(root.syslog().find("Lost AT+CSDH=1 setting"), std::string::npos);
}

TEST_F(DirectDelivery, PduModeForwardsDecodedMessagesAndAcknowledges)
{
    // Selects PDU mode, in which the same "+CMT:" prefix is followed by a length and a line of hex
    // digits.
    mlink().cmgf_mode = 1;
    modem.on("AT+CNMA", "\r\nOK\r\n");
    const std::string plain = "040B914417325476F80000208062917314080CE8329BFD06DDDF72363904";
    const std::string compressed = "0405812143F500202080629173140802E834";
    // The length 30 leaves out the eight octets of the service-centre address in front of the PDU.
    read_all_sms_from_buffer(("+CMT: ,30\r\n07911326040000F0" + plain + "\r\n").c_str());
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0], "SMSG0^|^44712345678^|^02/08/26^|^19:37:41^|^hello world!^|^0^|^");
    EXPECT_EQ(modem.count("AT+CNMA"), 1);

    read_all_sms_from_buffer(("+CMT: ,18\r\n00" + compressed + "\r\n").c_str()); // acknowledged, dropped
    EXPECT_EQ(modem.count("AT+CNMA"), 2);
    // Only 20 of the 30 announced octets come before the line end.
    read_all_sms_from_buffer(("+CMT: ,30\r\n00" + plain.substr(0, 40) + "\r\n").c_str());   // truncated
    // Here the length is right, 58 digits and "ZZ" making 30 octets, so only the check for hex
    // digits can refuse it.
    read_all_sms_from_buffer(("+CMT: ,30\r\n00" + plain.substr(0, 58) + "ZZ\r\n").c_str()); // corrupt
    // Neither damaged message is acknowledged or recorded; the totals remain those of the good and
    // the compressed one.
    EXPECT_EQ(modem.count("AT+CNMA"), 2);
    EXPECT_EQ(records().size(), 1u);
}

} // namespace
