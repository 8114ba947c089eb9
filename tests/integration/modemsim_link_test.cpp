// The simulated modem driven over its line exactly as a modem client drives it: the set-up commands, the
// probing forms, sending in text and PDU mode, receiving directly and from storage, the restart.
#include "support/modemsim_driver.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using link_test = modemsim_fixture;

TEST_F(link_test, answers_the_set_up_and_probing_commands_as_a_modem_does)
{
    struct step {
        const char* command;
        const char* answer; // the whole answer
    };
    // The steps share one modem and build on each other. +CMEE=1 at the start is why later
    // refusals carry numbers, and +CMEE=0 near the end turns the same bad +CPMS from 302 into a
    // plain ERROR. An unknown command gives a plain ERROR even with numeric errors on. Two queries
    // on one line give two results and one OK, and the lower-case at+cmgf=0 must work like the
    // upper-case form; it also selects PDU mode, where +CMGL takes the numbers 0 to 4.
    const step steps[] = {
        {"AT+CMEE=1", "\r\nOK\r\n"},
        {"AT+IPR?", "\r\n+IPR: 115200\r\n\r\nOK\r\n"},
        {"AT+CMGF=1", "\r\nOK\r\n"},
        {"AT+CMGF?", "\r\n+CMGF: 1\r\n\r\nOK\r\n"},
        {"AT+CMGF=?", "\r\n+CMGF: (0,1)\r\n\r\nOK\r\n"},
        {"AT+CSDH=1", "\r\nOK\r\n"},
        {"AT+WUSS=1", "\r\nOK\r\n"},
        {"AT+CSMS=1", "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n"},
        {"AT+CNMI=2,2,0,0,0", "\r\nOK\r\n"},
        {"AT+CNMI?", "\r\n+CNMI: 2,2,0,0,0\r\n\r\nOK\r\n"},
        {"AT+CSMP=1,167,0,8", "\r\nOK\r\n"},
        {"AT+CSMP?", "\r\n+CSMP: 1,167,0,8\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"PCCP437\"", "\r\nOK\r\n"},
        {"AT+CSCS?", "\r\n+CSCS: \"PCCP437\"\r\n\r\nOK\r\n"},
        {"AT+CSCS=?", "\r\n+CSCS: (\"GSM\",\"IRA\",\"PCCP437\",\"HEX\",\"UCS2\")\r\n\r\nOK\r\n"},
        {"AT+CSCS=\"KOI8\"", "\r\n+CME ERROR: 4\r\n"},
        {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
        {"AT+CPMS?", "\r\n+CPMS: \"SM\",0,20,\"SM\",0,20,\"SM\",0,20\r\n\r\nOK\r\n"},
        {"AT+CPMS=?", "\r\n+CPMS: (\"SM\",\"ME\"),(\"SM\",\"ME\"),(\"SM\",\"ME\")\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"ME\"", "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n"},
        {"AT+CPMS=\"XX\"", "\r\n+CMS ERROR: 302\r\n"},
        {"AT&W", "\r\nOK\r\n"},
        {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"AT+CREG?", "\r\n+CREG: 0,1\r\n\r\nOK\r\n"},
        {"AT+CGMI;+CGSN", "\r\nSMSGW\r\n\r\n358000000000012\r\n\r\nOK\r\n"},
        {"at+cmgf=0", "\r\nOK\r\n"},
        {"AT+CMGL=?", "\r\n+CMGL: (0-4)\r\n\r\nOK\r\n"},
        {"AT+XYZ", "\r\nERROR\r\n"},
        {"HELLO", "\r\nERROR\r\n"},
        {"AT+CMEE=0", "\r\nOK\r\n"},
        {"AT+CPMS=\"XX\"", "\r\nERROR\r\n"}, // without numeric errors
    };
    // A mismatch does not stop the loop, but a setting that failed can make later steps fail with
    // it.
    for (const auto& s : steps)
        EXPECT_EQ(at(s.command), s.answer) << s.command;
}

TEST_F(link_test, echo_follows_ate_and_empty_lines_and_lone_escapes_are_ignored)
{
    // The line ATE1 was typed while echo was still off, so only its OK comes back.
    EXPECT_EQ(at("ATE1"), "\r\nOK\r\n");
    EXPECT_EQ(at("AT"), "AT\r\r\nOK\r\n");
    // Two empty lines with an escape between them: both carriage returns are echoed, the escape is
    // not, and neither line gets an OK. The extra 0.3 s is there to catch one.
    ASSERT_TRUE(modem.write("\r\x1b\r"));
    std::string echoed = modem.read_until_count("\r", 2);
    EXPECT_EQ(echoed + modem.read_for(0.3), "\r\r");
    // ATE0 is itself still echoed, because echo ends only when the command runs.
    EXPECT_EQ(at("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(at("AT"), "\r\nOK\r\n");
    // A line longer than the modem buffers is refused as a whole, not run cut short.
    EXPECT_EQ(at("AT+CSCS=\"HEX\"" + std::string(600, ' ') + ";+CMGF=1"), "\r\nERROR\r\n");
    // The character set is still GSM, so even the first command of the overlong line, valid by
    // itself, did not run.
    EXPECT_EQ(at("AT+CSCS?"), "\r\n+CSCS: \"GSM\"\r\n\r\nOK\r\n");
}

TEST_F(link_test, reports_the_sim_ready_once_indications_are_enabled)
{
    // Before +WIND is enabled the modem says nothing about the SIM unasked.
    EXPECT_EQ(modem.read_for(0.2), "");
    std::string answer = at("AT+WIND=9");
    // The indication can arrive in the same read as the OK or after it; both cases end up in one
    // string, so that the order can be checked exactly.
    if (!contains(answer, "+WIND: 4")) answer += modem.read_until("+WIND: 4");
    EXPECT_EQ(answer, "\r\nOK\r\n\r\n+WIND: 4\r\n");
    // Enabling them again does not repeat it: the modem has already said so since it started.
    EXPECT_TRUE(contains(at("AT+WIND=9"), "OK"));
    EXPECT_EQ(modem.read_for(0.3), "");
}

TEST_F(link_test, sends_in_text_mode_in_each_character_set_and_writes_the_outbox)
{
    // The typed text is a std::string because it may contain a zero byte.
    struct send_case {
        const char* setup; // character set and message parameters
        const char* number;
        std::string typed;
        const char* to;
        int dcs;
        const char* text; // in the outbox, UTF-8 (hex for 8-bit data)
    };
    // Settings last from row to row, so the rows after the one with coding 8 set +CSMP again. In
    // the HEX set 48691B3C is H, i, and the escape pair 1B 3C for "[". With coding 8 the hex
    // digits are UCS2 units: 0048 0069 0021 20AC is "Hi!" and the euro sign. The UCS2 set with
    // coding 0 takes such units too, but the message goes out in the 7-bit alphabet. The PCCP437
    // literal is split before "5", which the compiler would otherwise read as part of the \x9c
    // escape.
    const send_case cases[] = {
        {"AT+CSCS=\"GSM\"", "+15551234567", "Hello \"you\"", "+15551234567", 0, "Hello \"you\""},
        // GSM codes: 0x00 is @, 0x5B is A with diaeresis (an escape code would abort the send)
        {"AT+CSCS=\"GSM\"", "\"+15551234567\"", std::string("a\0b[", 4), "+15551234567", 0, "a@b\u00c4"},
        {"AT+CSCS=\"PCCP437\"", "0123456",
         "caf\x82 \x9c"
         "5",
         "0123456", 0, "caf\u00e9 \u00a35"},
        {"AT+CSCS=\"HEX\"", "\"0123456\",129", "48691B3C", "0123456", 0, "Hi["},
        {"AT+CSCS=\"HEX\";+CSMP=17,167,0,8", "+15551234567", "00480069002120AC", "+15551234567", 8, "Hi!\u20ac"},
        {"AT+CSCS=\"UCS2\";+CSMP=17,167,0,0", "+15551234567", "004800E9", "+15551234567", 0, "H\u00e9"},
        {"AT+CSCS=\"GSM\";+CSMP=17,167,0,4", "+15551234567", "\x01\xff(", "+15551234567", 4, "01FF28"},
    };
    ASSERT_EQ(at("AT+CMGF=1"), "\r\nOK\r\n");
    // Serves as both the expected message reference and the index of the outbox line. The two
    // agree because references start at 0 and each row sends exactly one message.
    int ref = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(at(c.setup), "\r\nOK\r\n") << c.setup;
        EXPECT_EQ(at(std::string("AT+CMGS=") + c.number), "\r\n> ") << c.setup;
        ASSERT_TRUE(modem.write(c.typed + "\x1a"));
        std::string answer = modem.read_until("OK\r\n");
        EXPECT_EQ(answer, "\r\n+CMGS: " + std::to_string(ref) + "\r\n\r\nOK\r\n") << c.setup;
        // Message number ref is on line ref, counted from 0, so ref + 1 lines must be there before
        // it is indexed.
        ASSERT_TRUE(sim.wait_outbox(static_cast<size_t>(ref) + 1));
        auto line = sim.outbox_lines()[static_cast<size_t>(ref)];
        EXPECT_EQ(json_string_field(line, "mode"), "text");
        EXPECT_EQ(json_string_field(line, "to"), c.to);
        EXPECT_EQ(json_int_field(line, "dcs"), c.dcs);
        EXPECT_EQ(json_string_field(line, "text"), c.text) << c.setup;
        // A text-mode send has neither a raw PDU nor a multipart header, and the fields must be
        // left out, not written empty.
        EXPECT_EQ(json_string_field(line, "pdu"), std::nullopt);
        EXPECT_EQ(json_object_field(line, "concat"), std::nullopt);
        EXPECT_EQ(json_int_field(line, "ref"), ref);
        ++ref;
    }
    at("AT+CMEE=1;+CSCS=\"HEX\";+CSMP=17,167,0,0");
    EXPECT_EQ(at("AT+CMGS=\"+1555\""), "\r\n> ");
    // G is no hex digit. The modem can tell only once the body is complete, so this error comes
    // after the prompt, while the bad number below is refused before one.
    ASSERT_TRUE(modem.write("4G\x1a"));
    EXPECT_EQ(modem.read_until("305\r\n"), "\r\n+CMS ERROR: 305\r\n"); // not hex
    EXPECT_EQ(at("AT+CMGS=\"+15x5\""), "\r\n+CMS ERROR: 305\r\n");
}

TEST_F(link_test, aborts_a_send_on_escape)
{
    at("AT+CMGF=1");
    EXPECT_EQ(at("AT+CMGS=\"+15551234567\""), "\r\n> ");
    // 0x1B (escape) ends the input without sending, where 0x1A would send it.
    ASSERT_TRUE(modem.write("never sent\x1b"));
    EXPECT_TRUE(contains(modem.read_until("OK"), "OK"));
    // A normal answer shows that the modem is back in command mode and no longer collects a body.
    EXPECT_EQ(at("AT"), "\r\nOK\r\n");
    EXPECT_TRUE(sim.outbox_lines().empty());
    EXPECT_EQ(json_int_field(sim.command("status").substr(3), "sent"), 0);
}

// Submit PDUs as clients build them; the expected fields are worked out by hand.
TEST_F(link_test, decodes_pdu_sends_with_headers_validity_and_service_centre)
{
    // The length is the number given to +CMGS: the octets of the PDU without the service-centre
    // address at its front.
    struct pdu_case {
        const char* pdu;
        int length;
        const char* text;
        int dcs;
        const char* concat; // "ref,total,seq" or ""
    };
    // The first PDU has 19 octets; less the single 00 for "no service centre" that makes 18. The
    // last has 35, of which 8 are the address, so 27. In the second the user-data length 0C is 12
    // septets: the 6 header octets are 48 bits, filled up to 49, or 7 septets, and "Hello" adds 5.
    // Its reference AB is 171; the two-octet 1234 in the third is 4660.
    const pdu_case cases[] = {
        // hello to +1 555 123 4567, no service centre, no validity period
        {"0001000b915155214365f7000005e8329bfd06", 18, "hello", 0, ""},
        // 7-bit part 1 of 2 with an 8-bit reference header and one fill bit
        {"0041000B915155214365F700000C050003AB0201906536FB0D", 24, "Hello", 0, "171,2,1"},
        // 8-bit part 2 of 3, 16-bit reference, relative validity period
        {"0051000B915155214365F70004AA0A060804123403020102FF", 24, "0102FF", 4, "4660,3,2"},
        // absolute validity period and reject-duplicates
        {"001D000B915155214365F700006210224100000005E8329BFD06", 25, "hello", 0, ""},
        // UCS2 with a service-centre address and a status report request
        {"07915155100000F021070B915155214365F700080E0047007200FC00DF0065002020AC", 27, "Gr\u00fc\u00dfe \u20ac", 8, ""},
    };
    for (const auto& c : cases) {
        // The number of lines before the send is the index of the line this send adds.
        size_t before = sim.outbox_lines().size();
        EXPECT_EQ(at("AT+CMGS=" + std::to_string(c.length)), "\r\n> ") << c.pdu;
        // A carriage return after Ctrl-Z must do no harm: it counts as an empty line, which gets
        // no answer.
        ASSERT_TRUE(modem.write(std::string(c.pdu) + "\x1a\r"));
        EXPECT_TRUE(contains(modem.read_until("OK"), "+CMGS: ")) << c.pdu;
        ASSERT_TRUE(sim.wait_outbox(before + 1)) << c.pdu;
        auto line = sim.outbox_lines()[before];
        EXPECT_EQ(json_string_field(line, "mode"), "pdu");
        EXPECT_EQ(json_string_field(line, "to"), "+15551234567");
        // The PDU is recorded exactly as typed; the first row would show a change of case.
        EXPECT_EQ(json_string_field(line, "pdu"), c.pdu);
        EXPECT_EQ(json_string_field(line, "text"), c.text);
        EXPECT_EQ(json_int_field(line, "dcs"), c.dcs);
        auto concat = json_object_field(line, "concat");
        // An empty string in the table stands for a single message, whose outbox line must have no
        // concat field at all.
        if (*c.concat) {
            ASSERT_TRUE(concat) << line;
            std::string fields = std::to_string(*json_int_field(*concat, "ref")) + "," +
                                 std::to_string(*json_int_field(*concat, "total")) + "," +
                                 std::to_string(*json_int_field(*concat, "seq"));
            EXPECT_EQ(fields, c.concat);
        } else {
            EXPECT_EQ(concat, std::nullopt) << line;
        }
    }
    auto lines = sim.outbox_lines();
    // Stops the test if a line is missing, since the checks below index up to lines[4].
    ASSERT_EQ(lines.size(), 5u);
    // The header is given without its length octet 05.
    EXPECT_EQ(json_string_field(lines[1], "udh"), "0003AB0201");
    EXPECT_EQ(json_string_field(lines[2], "vp"), "AA");
    // The absolute validity period stays as the raw seven octets, not turned into a date. The
    // relative one above is likewise the plain octet AA.
    EXPECT_EQ(json_string_field(lines[3], "vp"), "62102241000000");
    EXPECT_EQ(json_bool_field(lines[3], "rd"), true);
    EXPECT_EQ(json_bool_field(lines[4], "srr"), true);
    // Unlike concat, this flag is written even when it is not set.
    EXPECT_EQ(json_bool_field(lines[0], "srr"), false);
}

TEST_F(link_test, refuses_malformed_pdus_and_wrong_lengths)
{
    at("AT+CMEE=1");
    // Except in the first row the length matches the octets typed, so the content itself has to be
    // refused. In the second, 5 septets need 5 octets and only 4 are left. In the fifth, the
    // header length 0A makes a header of 11 octets, or 13 septets, while the user-data length
    // gives only 12.
    const std::pair<const char*, int> cases[] = {
        {"0001000b915155214365f7000005e8329bfd06", 17},             // length one short
        {"0001000b915155214365f7000005e8329bfd", 17},               // user data cut off
        {"0001000b915155214365f7000005e8329bfd0600", 19},           // trailing octet
        {"0000000b915155214365f7000005e8329bfd06", 18},             // a deliver, not a submit
        {"0041000b915155214365f700000c0a0003ab0201906536fb0d", 24}, // header longer than it says
        {"0001000b915155214365f7000005e8329bfdzz", 18},             // not hex
    };
    for (const auto& [pdu, length] : cases) {
        // The prompt comes even for a wrong length, because the modem can compare it only with a
        // finished body.
        EXPECT_EQ(at("AT+CMGS=" + std::to_string(length)), "\r\n> ") << pdu;
        ASSERT_TRUE(modem.write(std::string(pdu) + "\x1a"));
        EXPECT_EQ(modem.read_until("304\r\n"), "\r\n+CMS ERROR: 304\r\n") << pdu;
    }
    EXPECT_TRUE(sim.outbox_lines().empty());
}

} // namespace

namespace {

// Searches anywhere in the text, so a pattern must carry ^ and $ itself where nothing may stand
// before or after it. Several patterns below leave out ^ and check only the end of an indication.
bool matches(const std::string& text, const std::string& pattern)
{
    return std::regex_search(text, std::regex(pattern));
}

// The time stamp changes from run to run, so only its form is checked: date, time, and a signed
// two-digit zone.
const std::string stamp = R"(\d\d/\d\d/\d\d,\d\d:\d\d:\d\d[+-]\d\d)";

class receive_test : public modemsim_fixture {
  protected:
    void SetUp() override
    {
        modemsim_fixture::SetUp();
        // +CSMS=1 selects the service in which the client acknowledges direct deliveries with
        // +CNMA, and +CNMI=2,2 routes new messages straight to the line.
        ASSERT_EQ(at("AT+CMEE=1;+CSMS=1;+CNMI=2,2,0,0,0"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
    }
    // Returns "none" for an absent field, so a comparison fails with a readable value instead of
    // reading an empty optional.
    std::string status_field(const char* name)
    {
        auto v = json_int_field(sim.command("status").substr(3), name);
        return v ? std::to_string(*v) : "none";
    }
};

TEST_F(receive_test, delivers_directly_in_each_format_and_counts_acknowledgements)
{
    struct delivery {
        const char* setup; // command line before the delivery
        const char* control;
        std::string expected; // regular expression of the indication
    };
    // Settings carry over: the HEX rows show the extra fields because of the +CSDH=1 before them.
    // The last header field counts septets in 7-bit text, so "a", euro and "[" make 1 + 2 + 2 = 5,
    // but octets when a header is present, so 11. In PDU mode the number after +CMT leaves out the
    // service-centre address: "hi" gives 1 + 8 + 2 + 7 + 1 + 2 = 21 for first octet, sender,
    // protocol and coding, time stamp, length and text.
    const delivery cases[] = {
        {"AT+CMGF=1;+CSDH=1", "deliver +15551234567 hi",
         "^\r\n\\+CMT: \"\\+15551234567\",,\"" + stamp + "\",145,4,0,0,\"\\+15550100000\",145,2\r\nhi\r\n$"},
        {"AT+CMGF=1;+CSDH=0", "deliver 0123 hi", "^\r\n\\+CMT: \"0123\",,\"" + stamp + "\"\r\nhi\r\n$"},
        {"AT+CMGF=1;+CSDH=1", "deliver-ucs2 +15551234567 Hi", ",145,4,0,8,\"\\+15550100000\",145,2\r\n00480069\r\n$"},
        {"AT+CMGF=1;+CSCS=\"HEX\"", "deliver +15551234567 hi", ",0,\"\\+15550100000\",145,2\r\n6869\r\n$"},
        // the euro sign and a bracket take two septets each
        {"AT+CMGF=1;+CSCS=\"HEX\"", "deliver +15551234567 a\u20ac[", ",145,5\r\n611B651B3C\r\n$"},
        {"AT+CMGF=1;+CSCS=\"PCCP437\"", "deliver +15551234567 \u00e9t\u00e9", ",145,3\r\n\x82t\x82\r\n$"},
        // service centre, deliver with no more messages, sender, pid, dcs, time stamp, "hi" in septets
        {"AT+CMGF=0", "deliver +15551234567 hi",
         "^\r\n\\+CMT: ,21\r\n07915155100000F0040B915155214365F70000[0-9A-F]{14}02E834\r\n$"},
        // a raw deliver shown in text mode: its own time stamp (zone octet 08 is minus zero) and sender
        {"AT+CMGF=1;+CSCS=\"GSM\"", "deliver-pdu 07915155100000F0040B915155214365F700002080629173140802E834",
         "^\r\n\\+CMT: \"\\+15551234567\",,\"02/08/26,19:37:41-00\",145,4,0,0,\"\\+15550100000\",145,2\r\nhi\r\n$"},
        // with a user-data header the whole user data reads as hex, header included
        {"AT+CMGF=1", "deliver-pdu 07915155100000F0440B915155214365F70000208062917314080C050003AB0201906536FB0D",
         ",145,68,0,0,\"\\+15550100000\",145,11\r\n050003AB0201906536FB0D\r\n$"},
        {"AT+CMGF=0", "deliver-pdu 0011000000000000000000000000",
         "^\r\n\\+CMT: ,13\r\n0011000000000000000000000000\r\n$"},
    };
    int n = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(at(c.setup), "\r\nOK\r\n") << c.setup;
        ASSERT_EQ(sim.command(c.control), "OK") << c.control;
        // The indication is three line ends long; anything after it within 0.1 s is a fault.
        std::string cmt = modem.read_until_count("\r\n", 3);
        cmt += modem.read_for(0.1);
        EXPECT_TRUE(matches(cmt, c.expected)) << c.control << ": " << cmt;
        // Each direct delivery is acknowledged before the next, so the counter in the status must
        // rise by exactly one per row.
        EXPECT_EQ(at("AT+CNMA"), "\r\nOK\r\n");
        EXPECT_EQ(status_field("acks"), std::to_string(++n));
    }
    // Every delivery has been acknowledged by now, so one more +CNMA has nothing to refer to and
    // is refused.
    EXPECT_EQ(at("AT+CNMA"), "\r\n+CMS ERROR: 340\r\n");
}

TEST_F(receive_test, keeps_stored_messages_in_both_memories_until_deleted)
{
    ASSERT_EQ(at("AT+CMGF=1;+CSDH=1"), "\r\nOK\r\n");
    ASSERT_EQ(sim.command("store SM +15551234567 on the sim"), "OK");
    EXPECT_EQ(modem.read_until("\r\n+CMTI: \"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    // Slots are numbered separately in each memory, so this message is number 1 in ME as the other
    // is in SM.
    ASSERT_EQ(sim.command("store-quiet ME 0123 in the modem"), "OK");
    EXPECT_EQ(modem.read_for(0.2), "");
    // The three groups are the memories for reading, for writing and for receiving. All are SM at
    // first, so the message in ME does not show.
    EXPECT_EQ(at("AT+CPMS?"), "\r\n+CPMS: \"SM\",1,20,\"SM\",1,20,\"SM\",1,20\r\n\r\nOK\r\n");

    std::string read = at("AT+CMGR=1");
    EXPECT_TRUE(matches(read, "^\r\n\\+CMGR: \"REC UNREAD\",\"\\+15551234567\",,\"" + stamp +
                                  "\",145,4,0,0,\"\\+15550100000\",145,10\r\non the sim\r\n\r\nOK\r\n$"))
        << read;
    EXPECT_TRUE(contains(at("AT+CMGR=1"), "\"REC READ\"")); // reading marked it read
    // The only message in SM has just been read, so a list of the unread ones is empty, and that
    // is a success.
    EXPECT_EQ(at("AT+CMGL=\"REC UNREAD\""), "\r\nOK\r\n");
    EXPECT_EQ(at("AT+CMGR=2"), "\r\nOK\r\n"); // an empty slot
    // Slot 21 is beyond the capacity of 20, which is an error, unlike the empty slot 2 above.
    EXPECT_EQ(at("AT+CMGR=21"), "\r\n+CMS ERROR: 321\r\n");

    ASSERT_EQ(at("AT+CPMS=\"ME\""), "\r\n+CPMS: 1,20,1,20,1,20\r\n\r\nOK\r\n");
    std::string listed = at("AT+CMGL=\"ALL\"");
    EXPECT_TRUE(matches(listed, "^\r\n\\+CMGL: 1,\"REC UNREAD\",\"0123\",,\"" + stamp +
                                    "\",129,12\r\nin the modem\r\n\r\nOK\r\n$"))
        << listed;
    ASSERT_EQ(at("AT+CMGF=0"), "\r\nOK\r\n");
    // In PDU mode the status filter is a number, and 4 stands for all messages.
    listed = at("AT+CMGL=4");
    // The status is now 1, received and read, because the text-mode listing above marked the
    // message as read.
    EXPECT_TRUE(matches(listed, "^\r\n\\+CMGL: 1,1,,\\d+\r\n07915155100000F0[0-9A-F]+\r\n\r\nOK\r\n$")) << listed;
    EXPECT_EQ(at("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_EQ(at("AT+CMGR=1"), "\r\nOK\r\n");
    // Commands on one line run in order: +CPMS still counts the message in SM that +CMGD then
    // deletes.
    EXPECT_EQ(at("AT+CPMS=\"SM\";+CMGD=1"), "\r\n+CPMS: 1,20,1,20,1,20\r\n\r\nOK\r\n");
    EXPECT_EQ(sim.command("status").find("\"stored\":{\"SM\":0,\"ME\":0}") != std::string::npos, true);
}

TEST_F(receive_test, announces_new_messages_in_the_receive_memory_when_told_to_store)
{
    // With 1 as the second +CNMI value a new message is stored and only its place is announced.
    // The third +CPMS memory receives it, so it must land in ME although reading stays on SM.
    ASSERT_EQ(at("AT+CNMI=2,1;+CPMS=\"SM\",\"SM\",\"ME\""), "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n");
    ASSERT_EQ(sim.command("deliver +15551234567 kept"), "OK");
    EXPECT_EQ(modem.read_until("\r\n+CMTI: \"ME\",1\r\n"), "\r\n+CMTI: \"ME\",1\r\n");
    // With 0 as the second value the message is stored without any announcement; the count of 2
    // below shows that it did arrive.
    ASSERT_EQ(at("AT+CNMI=2,0"), "\r\nOK\r\n");
    ASSERT_EQ(sim.command("deliver +15551234567 silently kept"), "OK");
    EXPECT_EQ(modem.read_for(0.2), "");
    EXPECT_TRUE(contains(at("AT+CPMS?"), "\"ME\",2,20\r\n"));
}

TEST_F(receive_test, holds_indications_back_while_a_command_or_a_body_is_typed)
{
    ASSERT_EQ(at("AT+CMGF=1"), "\r\nOK\r\n");
    // Half a command without its carriage return: the modem has to treat the line as busy until
    // the rest comes.
    ASSERT_TRUE(modem.write("AT+CS"));
    ASSERT_EQ(sim.command("deliver +15551234567 one"), "OK");
    EXPECT_EQ(modem.read_for(0.2), "");
    ASSERT_TRUE(modem.write("Q\r"));
    std::string answer = modem.read_until("one\r\n");
    // The pattern fixes the order: the full answer to the command first, the held delivery after
    // its OK.
    EXPECT_TRUE(matches(answer, "^\r\n\\+CSQ: 20,99\r\n\r\nOK\r\n\r\n\\+CMT: [^\r]+\r\none\r\n$")) << answer;

    ASSERT_EQ(at("AT+CMGS=\"+15557654321\""), "\r\n> ");
    // This delivery arrives at the prompt, where output would get mixed into the typing of the
    // body. The first message was never acknowledged, and that does not hold this one back.
    ASSERT_EQ(sim.command("deliver +15551234567 two"), "OK");
    EXPECT_EQ(modem.read_for(0.2), "");
    ASSERT_TRUE(modem.write("body\x1a"));
    answer = modem.read_until("two\r\n");
    EXPECT_TRUE(matches(answer, "^\r\n\\+CMGS: 0\r\n\r\nOK\r\n\r\n\\+CMT: [^\r]+\r\ntwo\r\n$")) << answer;
}

TEST_F(receive_test, buffers_or_drops_indications_as_the_cnmi_mode_says)
{
    // Mode 0: kept in the modem until the mode changes, then given after that command's answer.
    ASSERT_EQ(at("AT+CNMI=0,1"), "\r\nOK\r\n");
    ASSERT_EQ(sim.command("deliver +15551234567 one"), "OK");
    ASSERT_EQ(sim.command("deliver +15551234567 two"), "OK");
    EXPECT_EQ(modem.read_for(0.2), "");
    std::string answer = at("AT+CNMI=2,1");
    // Reading goes on up to the second announcement, so that both, and their order, are in the
    // string compared.
    if (!contains(answer, "\r\n+CMTI: \"SM\",2\r\n")) answer += modem.read_until("\r\n+CMTI: \"SM\",2\r\n");
    EXPECT_EQ(answer, "\r\nOK\r\n\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n");
    // Mode 1: an indication that finds the client typing is lost.
    ASSERT_EQ(at("AT+CNMI=1,1"), "\r\nOK\r\n");
    ASSERT_TRUE(modem.write("AT"));
    ASSERT_EQ(sim.command("deliver +15551234567 three"), "OK");
    ASSERT_TRUE(modem.write("\r"));
    std::string ok = modem.read_until("\r\nOK\r\n");
    // The extra read would catch an announcement that was merely late.
    EXPECT_EQ(ok + modem.read_for(0.3), "\r\nOK\r\n");
    // Only the announcement is lost: the third message itself is in the memory.
    EXPECT_TRUE(contains(at("AT+CPMS?"), "\"SM\",3,20"));
}

class loop_back_test : public receive_test {
  protected:
    // googletest constructs the fixture before it calls SetUp, so the arguments are in place
    // before any set-up code runs.
    loop_back_test() { start_args = {"--own-number", "+15550009999"}; }
};

TEST_F(loop_back_test, returns_a_message_sent_to_the_own_number)
{
    ASSERT_EQ(at("AT+CMGF=0"), "\r\nOK\r\n");
    // To 15550009999 as a national number: compared by digits. Part 1 of 2, "Hello" with a header.
    const std::string pdu = "0041000B815155009099F900000C050003AB0201906536FB0D";
    // The PDU has 25 octets including the empty service-centre octet, so the length is 24.
    ASSERT_EQ(at("AT+CMGS=24"), "\r\n> ");
    ASSERT_TRUE(modem.write(pdu + "\x1a"));
    // Reads past the answer to the send up to the end of the returned message; the pattern below
    // therefore has no ^. The 30 there is 24 less the submit's reference octet, plus the 7 octets
    // of the time stamp.
    std::string answer = modem.read_until("906536FB0D\r\n");
    // Back from +15550009999 with the header and the text as sent.
    EXPECT_TRUE(matches(
        answer, "\r\n\\+CMT: ,30\r\n07915155100000F0440B915155009099F90000[0-9A-F]{14}0C050003AB0201906536FB0D\r\n$"))
        << answer;
    EXPECT_EQ(at("AT+CNMA"), "\r\nOK\r\n");
}

TEST_F(receive_test, restarts_on_cfun_with_the_saved_settings)
{
    std::string answer = at("AT+WIND=9");
    if (!contains(answer, "+WIND: 4")) answer += modem.read_until("+WIND: 4");
    // &W saves what holds at that point in the line. The two commands after it change the running
    // settings only, so the restart has to undo them.
    ASSERT_EQ(at("AT+CMGF=1;&W;+CMEE=0;+CMGF=0"), "\r\nOK\r\n"); // saved: text mode, echo off, numeric errors
    EXPECT_EQ(at("AT+CFUN=1"), "\r\nOK\r\n");
    // The OK alone is not relied on here; the status says when the restart is over.
    ASSERT_TRUE(wait_until([&] { return contains(sim.command("status"), "\"restarting\":false"); }, 30));
    EXPECT_EQ(at("AT+CMGF?;+CMEE?"), "\r\n+CMGF: 1\r\n\r\n+CMEE: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.read_for(0.2), ""); // indications are off again after the restart
    answer = at("AT+WIND=9");
    if (!contains(answer, "+WIND: 4")) answer += modem.read_until("+WIND: 4");
    // The SIM is reported again, although enabling the indications a second time without a restart
    // stays silent.
    EXPECT_EQ(answer, "\r\nOK\r\n\r\n+WIND: 4\r\n");
}

TEST_F(receive_test, cfun_zero_switches_the_radio_off_and_cfun_one_answers_after_its_restart)
{
    ASSERT_EQ(at("AT&W"), "\r\nOK\r\n"); // the restart below keeps echo off and numeric errors
    EXPECT_EQ(at("AT+CFUN=0"), "\r\nOK\r\n");
    std::string status = sim.command("status");
    EXPECT_TRUE(contains(status, "\"restarting\":false") && contains(status, "\"cfun\":0")) << status;
    EXPECT_EQ(at("AT+CFUN?;+CNMI?"), "\r\n+CFUN: 0\r\n\r\n+CNMI: 2,2,0,0,0\r\n\r\nOK\r\n")
        << "no restart: the settings stay";
    // Both message formats must be refused at +CMGS, before any prompt. The +CMGF in front of it
    // still takes effect, so the modem is left in PDU mode.
    const char* sends[] = {"AT+CMGF=1;+CMGS=\"+15551234567\"", "AT+CMGF=0;+CMGS=24"};
    for (const char* send : sends)
        EXPECT_EQ(at(send), "\r\n+CMS ERROR: 331\r\n") << send;
    EXPECT_EQ(sim.command("deliver +15551234567 hi"), "ERROR radio off");
    EXPECT_EQ(modem.read_for(0.2), "") << "nothing reaches the client while the radio is off";

    EXPECT_EQ(at("AT+CFUN=1"), "\r\nOK\r\n");
    // Asked straight after the OK and without polling, so an OK sent too early would show up here.
    EXPECT_TRUE(contains(sim.command("status"), "\"restarting\":false")) << "the OK comes when the restart is over";
    EXPECT_EQ(at("AT+CFUN?"), "\r\n+CFUN: 1\r\n\r\nOK\r\n") << "the command right after the OK is answered";
    // Selects text mode again, so that the body of the delivery can be recognised as "hi".
    ASSERT_EQ(at("AT+CMGF=1"), "\r\nOK\r\n");
    EXPECT_EQ(sim.command("deliver +15551234567 hi"), "OK");
    EXPECT_TRUE(contains(modem.read_until("hi\r\n"), "+CMT: "));
}

} // namespace
