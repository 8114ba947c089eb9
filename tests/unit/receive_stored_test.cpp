// Stored messages: the text-mode AT+CMGR parser, the announcement queue, reading, retrying and deleting
// against a scripted modem, the sweep of both memories and the storage check.
#include "mlink/receive_stored.h"
#include "support/reception_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string number = "+447123456789";
// Follows the sender in cmgr(). The leading comma leaves the name field empty, and the trailing
// one lets cmgr() append the coding scheme. record() repeats this date and time without the "+04"
// zone, so change both together.
const std::string header_tail = ",\"08/12/15,10:20:30+04\",145,4,0,";
// 60 hex digits, so 30 octets: the length the scripted PDU answers announce. It has no
// service-centre part, so a test must put one in front, at least "00" for an empty address.
const std::string plain_pdu = "040B914417325476F80000208062917314080CE8329BFD06DDDF72363904";

// Builds a complete text-mode answer. The last header field is the size of the text as it is sent,
// so a hex text counts its digits: "68656C6C6F" gives 10, not 5.
std::string cmgr(const std::string& text, const std::string& dcs = "0")
{
    return "\r\n+CMGR: \"REC UNREAD\",\"" + number + "\"," + header_tail + dcs + ",\"+447802000332\",145," +
           std::to_string(text.size()) + "\r\n" + text + "\r\n\r\nOK\r\n";
}

// The record expected for a message built by cmgr() with the same text. Sender, date and time are
// fixed to the header constants, so a message from another header needs its record written out.
std::string record(const std::string& text)
{
    return "SMSG0^|^" + number + "^|^08/12/15^|^10:20:30^|^" + text + "^|^0^|^";
}

TEST(CmgrParse, AnswerCases)
{
    // The bad headers have separate outcomes because CMGR_read_message recovers differently from
    // each. Hex is decoded pair by pair: "68656" gives "h", "e" and "?" for the single digit left
    // over, and "6X65" gives "?" and "e". The pair 280 and 281 fixes the size limit from both
    // sides.
    const struct {
        const char* name;
        std::string text;
        cmgr_context context;
        cmgr_outcome outcome;
        std::string body;
    } cases[] = {
        {"full header", cmgr("hello"), {}, cmgr_outcome::forward, "hello"},
        {"empty text", cmgr(""), {}, cmgr_outcome::forward, ""},
        {"hex character set", cmgr("68656C6C6F"), {te_charset::hex, 1}, cmgr_outcome::forward, "hello"},
        // A garbled hex text is forwarded with "?" for each bad pair: the message is never deleted unread.
        {"hex of odd length", cmgr("68656"), {te_charset::hex, 1}, cmgr_outcome::forward, "he?"},
        {"hex with a non-hex character", cmgr("6X65"), {te_charset::hex, 1}, cmgr_outcome::forward, "?e"},
        {"160 characters as 320 hex digits",
         cmgr(std::string(320, '6')),
         {te_charset::hex, 1},
         cmgr_outcome::forward,
         std::string(160, 'f')},
        {"280 bytes", cmgr(std::string(280, 'a')), {}, cmgr_outcome::forward, std::string(280, 'a')},
        {"281 bytes", cmgr(std::string(281, 'a')), {}, cmgr_outcome::too_long, ""},
        {"MMS notification",
         "\r\n+CMGR: \"REC UNREAD\",\"1\",,\"08/12/15,10:20:30+04\",145,68,0,245,\"+44\",145,2\r\nhi\r\n\r\nOK\r\n",
         {},
         cmgr_outcome::mms,
         ""},
        {"short header",
         "\r\n+CMGR: \"REC UNREAD\",\"" + number + "\",,\"08/12/15,10:20:30+04\"\r\nhello\r\n\r\nOK\r\n",
         {},
         cmgr_outcome::lost_header,
         ""},
        {"no service-centre address",
         "\r\n+CMGR: \"REC UNREAD\",\"1\",,\"08/12/15,10:20:30+04\",145,4,0,0,,145,2\r\nhi\r\n\r\nOK\r\n",
         {},
         cmgr_outcome::no_sca,
         ""},
        {"no final OK",
         "\r\n+CMGR: \"REC UNREAD\",\"1\",,\"08/12/15,10:20:30+04\",145,4,0,0,\"+44\",145,2\r\nhi\r\n",
         {},
         cmgr_outcome::parse_error,
         ""},
        {"not an answer", "\r\nOK\r\n", {}, cmgr_outcome::parse_error, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received_message m;
        ASSERT_EQ(cmgr_parse_text(c.text, c.context, m), c.outcome);
        // For the other outcomes the body in the table is just a filler, and the contents of m are
        // not checked.
        if (c.outcome == cmgr_outcome::forward) {
            EXPECT_EQ(build_received_record(0, m), record(c.body));
        }
    }
}

class StoredMessages : public reception_fixture {
  protected:
    // The commands of the listed kinds, in the order the modem received them.
    std::vector<std::string> commands_of(std::initializer_list<const char*> kinds)
    {
        std::vector<std::string> out;
        // Matches a kind anywhere in the command and adds the command once per matching kind, so
        // kinds that overlap, such as "AT+CMGR" and "AT+CMGR=3", would list one command twice.
        for (const std::string& c : modem.commands())
            for (const char* k : kinds)
                if (c.find(k) != std::string::npos) out.push_back(c);
        return out;
    }
    // Folds runs of the same reset command into one.
    static std::vector<std::string> without_repeated_resets(const std::vector<std::string>& commands)
    {
        std::vector<std::string> out;
        // A command is dropped when it equals the last one kept and starts with AT+CFUN. Two equal
        // reads in a row both stay, so an unexpected extra read still fails the test.
        for (const std::string& c : commands)
            if (out.empty() || c != out.back() || c.rfind("AT+CFUN", 0) != 0) out.push_back(c);
        return out;
    }
};

TEST_F(StoredMessages, AnnouncementsAreQueuedReadAndDeletedInOrder)
{
    modem.on("AT+CMGR=3", cmgr("three"));
    modem.on("AT+CMGR=7", cmgr("seven"));
    // Comes after the specific answers, which take precedence, and covers the commands that have
    // none of their own.
    answer_ok_to_everything();
    CMGR_read_all_CMTI(
        "\r\n+CMTI: \"SM\",3\r\n\r\n+CMTI: \"SM\",7\r\n\r\n+CMTI: \"SM\",100\r\n\r\n+CMTI: \"SM\",0\r\n");
    // Index 0 is refused when the announcements are queued. Index 100 is queued, but processing
    // removes it without sending a read, as the command list below shows.
    EXPECT_EQ(stored_receive().cmti_queue, "3,7,100,");
    CMTI_process_queue();
    EXPECT_EQ(stored_receive().cmti_queue, "");
    EXPECT_EQ(commands_of({"AT+CMGR", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CMGR=3", "AT+CMGD=3", "AT+CMGR=7", "AT+CMGD=7"}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("three"), record("seven")}));
    EXPECT_EQ(mlink().recv_count, 2);
}

TEST_F(StoredMessages, QueueIsBoundedAndIgnoredDuringTheListRead)
{
    // Each call adds "99,", three bytes, and repeats are not merged. 200 calls would need 600
    // bytes; 170 entries make 510, which is within the limits checked below, while 169 would make
    // 507 and fail the lower one.
    for (int i = 0; i < 200; ++i)
        CMTI_add_to_queue(99);
    EXPECT_LE(stored_receive().cmti_queue.size(), 511u);
    EXPECT_GE(stored_receive().cmti_queue.size(), 508u);
    // Empties the full queue; otherwise the second half could not tell an ignored announcement
    // from one that found no room.
    stored_receive() = stored_receive_state{};
    stored_receive().cmgl_in_progress = true;
    CMGR_read_all_CMTI("+CMTI: \"SM\",3\r\n");
    EXPECT_EQ(stored_receive().cmti_queue, "");
}

TEST_F(StoredMessages, EmptySlotIsLeftAsItIs)
{
    // Deleting it could only destroy a message stored there after the answer.
    answer_ok_to_everything();
    // The modem answers a bare OK without a +CMGR header. That counts as an empty slot, so there
    // is one read, no retry and no deletion.
    CMGR_read_message(5);
    EXPECT_EQ(commands_of({"AT+CMGR", "AT+CMGD"}), (std::vector<std::string>{"AT+CMGR=5"}));
    EXPECT_TRUE(records().empty());
}

TEST_F(StoredMessages, AnnouncementsAreReadInTheMemoryTheyName)
{
    // 0 stands for the SIM and 1 for the modem memory. Starting at 0 makes the "ME" entry force
    // one switch and the "SM" entry a second one back.
    stored_receive().reading_location = 0;
    modem.on("AT+CMGR=3", cmgr("in the modem"), 1);
    modem.on("AT+CMGR=4", cmgr("on the sim"), 1);
    answer_ok_to_everything();
    CMGR_read_all_CMTI("\r\n+CMTI: \"ME\",3\r\n\r\n+CMTI: \"SM\",4\r\n");
    // An entry for the modem memory carries the prefix "ME:", while a SIM entry is the bare index.
    EXPECT_EQ(stored_receive().cmti_queue, "ME:3,4,");
    CMTI_process_queue();
    EXPECT_EQ(commands_of({"AT+CPMS", "AT+CMGR", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CPMS=\"ME\"", "AT+CMGR=3", "AT+CMGD=3", "AT+CPMS=\"SM\"", "AT+CMGR=4",
                                        "AT+CMGD=4"}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("in the modem"), record("on the sim")}));
}

TEST_F(StoredMessages, ForwardedMessageWhoseDeletionFailedIsNotForwardedAgain)
{
    // The same message as the modem reports it after a first read: the status becomes "REC READ"
    // and the rest of the answer is unchanged.
    const std::string read_again =
        "\r\n+CMGR: \"REC READ\"" + cmgr("once").substr(std::strlen("\r\n+CMGR: \"REC UNREAD\""));
    // The three answers are used up in this order, one for each read. The third puts a different
    // message in the same slot, so remembering the slot number alone would wrongly suppress it.
    modem.on("AT+CMGR=2", cmgr("once"), 1);
    modem.on("AT+CMGR=2", read_again, 1);
    modem.on("AT+CMGR=2", cmgr("a new one"), 1);
    // Fails the first deletion only. The second read must delete again without forwarding, which
    // frees the slot for the new message.
    modem.on("AT+CMGD=2", "\r\n+CMS ERROR: 500\r\n", 1);
    answer_ok_to_everything();
    for (int read = 0; read < 3; ++read)
        CMGR_read_message(2);
    EXPECT_EQ(commands_of({"AT+CMGR", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CMGR=2", "AT+CMGD=2", "AT+CMGR=2", "AT+CMGD=2", "AT+CMGR=2", "AT+CMGD=2"}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("once"), record("a new one")}));
}

TEST_F(StoredMessages, LostHeaderReInitialisesBeforeTheNextAttempt)
{
    // The header stops after the timestamp. AT+CSDH=1 asks the modem for the detailed header
    // fields again, so the second attempt can be parsed.
    modem.on("AT+CMGR=4", "\r\n+CMGR: \"REC UNREAD\",\"" + number + "\",,\"08/12/15,10:20:30+04\"\r\nhi\r\n\r\nOK\r\n",
             1);
    modem.on("AT+CMGR=4", cmgr("hi"));
    answer_ok_to_everything();
    CMGR_read_message(4);
    EXPECT_EQ(commands_of({"AT+CMGR", "AT+CSDH", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CMGR=4", "AT+CSDH=1", "AT+CMGR=4", "AT+CMGD=4"}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("hi")}));
}

TEST_F(StoredMessages, SilentModemLeavesTheMessageStored)
{
    // AT+CMGR has no answer here, unlike in the tests that answer OK to everything. Three
    // unanswered reads say nothing about the message, so it must not be deleted, whereas three
    // unparsable answers do lead to deletion.
    modem.on("AT+CPMS", "\r\nOK\r\n");
    CMGR_read_message(6);
    EXPECT_EQ(modem.count("AT+CMGR=6"), 3);
    EXPECT_EQ(modem.count("AT+CMGD"), 0);
}

TEST_F(StoredMessages, UnparsableMessagesAreRetriedThenDeleted)
{
    // Each case breaks a different check. The truncated PDU has 15 of its 30 octets; the corrupt
    // one has the right length but ends in "QQ", which is not hex. In the last, the user data is
    // 0A (10) octets long while its header claims 0F (15) more.
    const struct {
        const char* name;
        int cmgf_mode;
        std::string answer;
    } cases[] = {
        {"text over 280 bytes", 0, cmgr(std::string(300, 'a'))},
        {"truncated PDU", 1, "\r\n+CMGR: 0,,30\r\n00" + plain_pdu.substr(0, 30) + "\r\n\r\nOK\r\n"},
        {"corrupt PDU", 1, "\r\n+CMGR: 0,,30\r\n00" + plain_pdu.substr(0, 58) + "QQ\r\n\r\nOK\r\n"},
        {"header longer than the user data", 1,
         "\r\n+CMGR: 0,,29\r\n00440B914417325476F80004208062917314080A0F0003AB0201DEADBEEF\r\n\r\nOK\r\n"},
    };
    // Each case gets its own slot, 11 to 14, so the counts below are not mixed between cases.
    for (size_t i = 0; i < std::size(cases); ++i)
        modem.on("AT+CMGR=" + std::to_string(11 + i), cases[i].answer);
    answer_ok_to_everything();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Here 0 means text and 1 means PDU, the reverse of the values AT+CMGF takes.
        mlink().cmgf_mode = cases[i].cmgf_mode;
        int index = static_cast<int>(11 + i);
        CMGR_read_message(index);
        EXPECT_EQ(modem.count("AT+CMGR=" + std::to_string(index)), 3);
        EXPECT_EQ(modem.count("AT+CMGD=" + std::to_string(index)), 1);
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(StoredMessages, MissingServiceCentreAddressResetsTheModemBeforeEachRetry)
{
    // The field between the coding scheme and the last 145 is empty: that is the missing address.
    // The answer has no use limit, so every retry meets the same fault.
    modem.on("AT+CMGR=8",
             "\r\n+CMGR: \"REC UNREAD\",\"1\",,\"08/12/15,10:20:30+04\",145,4,0,0,,145,2\r\nhi\r\n\r\nOK\r\n");
    modem.on("AT+IPR?", "\r\n+IPR: 115200\r\n\r\nOK\r\n");
    modem.on("AT+WIND=9", "\r\nOK\r\n\r\n+WIND: 4\r\n");
    answer_ok_to_everything();
    CMGR_read_message(8);
    // A reset command is sent again when its answer was late; what counts is one reset between reads.
    EXPECT_EQ(without_repeated_resets(commands_of({"AT+CMGR", "AT+CFUN=0", "AT+CMGD"})),
              (std::vector<std::string>{"AT+CMGR=8", "AT+CFUN=0", "AT+CMGR=8", "AT+CFUN=0", "AT+CMGR=8", "AT+CFUN=0",
                                        "AT+CMGD=8"}));
    EXPECT_TRUE(records().empty());
}

TEST_F(StoredMessages, PduAnswerIsDecodedAndDeleted)
{
    mlink().cmgf_mode = 1;
    // 07 announces seven octets of service-centre address, which the length 30 does not count. The
    // decoder has to skip them before it reaches the message itself.
    modem.on("AT+CMGR=2", "\r\n+CMGR: 1,,30\r\n07911326040000F0" + plain_pdu + "\r\n\r\nOK\r\n");
    answer_ok_to_everything();
    CMGR_read_message(2);
    // Digits and dates are stored with swapped nibbles: 20 80 62 reads as 02/08/26. The sender
    // appears without a "+".
    EXPECT_EQ(records(), (std::vector<std::string>{"SMSG0^|^44712345678^|^02/08/26^|^19:37:41^|^hello world!^|^0^|^"}));
    EXPECT_EQ(modem.count("AT+CMGD=2"), 1);
    EXPECT_EQ(mlink().recv_count, 1);
}

TEST_F(StoredMessages, SweepReadsTheSimThenTheModemMemory)
{
    mlink().cmgf_mode = 1;
    const std::string pdu = "00" + plain_pdu;
    // Each listing is used once, so the first sweep step sees slot 2 and the second slot 9.
    modem.on("AT+CMGL=4", "\r\n+CMGL: 2,1,,30\r\n" + pdu + "\r\n\r\nOK\r\n", 1);
    modem.on("AT+CMGL=4", "\r\n+CMGL: 9,1,,30\r\n" + pdu + "\r\n\r\nOK\r\n", 1);
    // The prefix matches reads of both slots, so both return an identical message. Two records are
    // still expected: equal content in another slot is not taken for a repeat.
    modem.on("AT+CMGR=", "\r\n+CMGR: 1,,30\r\n" + pdu + "\r\n\r\nOK\r\n");
    answer_ok_to_everything();
    process_rec_unread(mlink().ttyfd);
    EXPECT_EQ(commands_of({"AT+CPMS", "AT+CMGL", "AT+CMGR", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CMGL=4", "AT+CMGR=2", "AT+CMGD=2", "AT+CPMS=\"ME\"",
                                        "AT+CMGL=4", "AT+CMGR=9", "AT+CMGD=9", "AT+CPMS=\"SM\""}));
    EXPECT_EQ(records().size(), 2u);
    // If the flag stayed set, later announcements would be ignored.
    EXPECT_FALSE(stored_receive().cmgl_in_progress);
}

TEST_F(StoredMessages, TextModeSweepReadsMessagesWhateverTheirReadState)
{
    // A message listed before (so marked read) whose read then failed is found by the next sweep.
    modem.on("AT+CMGL=\"ALL\"",
             "\r\n+CMGL: 6,\"REC READ\",\"" + number + "\",,\"08/12/15,10:20:30+04\",145,4\r\nseen\r\n\r\nOK\r\n");
    modem.on("AT+CMGR=6", cmgr("seen"));
    answer_ok_to_everything();
    stored_receive().reading_location = 0;
    CMGL_read_all_stored_messages();
    EXPECT_EQ(commands_of({"AT+CMGL", "AT+CMGR", "AT+CMGD"}),
              (std::vector<std::string>{"AT+CMGL=\"ALL\"", "AT+CMGR=6", "AT+CMGD=6"}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("seen")}));
}

TEST_F(StoredMessages, SweepOfTheModemMemoryListsItAfterAnnouncedSimMessages)
{
    // Announced SIM messages read first select the SIM; the listing must still be of the modem memory.
    modem.on("AT+CMGR=1", cmgr("announced"), 1);
    answer_ok_to_everything();
    stored_receive().reading_location = 1;
    // No memory is named, so the entry counts as a SIM one and its read switches away from the
    // modem memory chosen above.
    CMTI_add_to_queue(1);
    CMGL_read_all_stored_messages();
    EXPECT_EQ(commands_of({"AT+CPMS", "AT+CMGL"}),
              (std::vector<std::string>{"AT+CPMS=\"SM\"", "AT+CPMS=\"ME\"", "AT+CMGL=\"ALL\""}));
    EXPECT_EQ(records(), (std::vector<std::string>{record("announced")}));
}

TEST_F(StoredMessages, StorageInModemMemoryIsMovedToTheSim)
{
    // Only the first of the three memories is wrong, yet the correction sets all three. The second
    // answer shows the state after the move.
    modem.on("AT+CPMS?", "\r\n+CPMS: \"ME\",1,40,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n", 1);
    modem.on("AT+CPMS?", "\r\n+CPMS: \"SM\",1,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n");
    answer_ok_to_everything();
    EXPECT_EQ(check_store_location(), 1);
    EXPECT_EQ(modem.count("AT+CPMS=\"SM\",\"SM\",\"SM\""), 1);
    EXPECT_EQ(modem.count("AT&W"), 1);
    // With the SIM already in place the result is 0. The counts run over the whole test, so AT&W
    // still at 1 means the settings were not saved a second time.
    EXPECT_EQ(check_store_location(), 0);
    EXPECT_EQ(modem.count("AT&W"), 1);
    EXPECT_EQ(stored_receive().reading_location, 1); // the memory read before is selected again
}

} // namespace
