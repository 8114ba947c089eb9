// The simulated modem driven over its line exactly as a modem client drives it: the set-up commands, the
// probing forms, sending in text and PDU mode, receiving directly and from storage, the restart.
#include "support/modemsim_driver.h"

#include <gtest/gtest.h>

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using link_test = modemsim_fixture;

TEST_F(link_test, answers_the_set_up_and_probing_commands_as_a_modem_does)
{
    struct step {
        const char* command;
        const char* answer; // the whole answer
    };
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
        {"AT+CSCS=?", "\r\n+CSCS: (\"GSM\",\"PCCP437\",\"HEX\",\"UCS2\")\r\n\r\nOK\r\n"},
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
    for (const auto& s : steps) EXPECT_EQ(at(s.command), s.answer) << s.command;
}

TEST_F(link_test, echo_follows_ate_and_empty_lines_and_lone_escapes_are_ignored)
{
    EXPECT_EQ(at("ATE1"), "\r\nOK\r\n");
    EXPECT_EQ(at("AT"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(modem.write("\r\x1b\r"));
    EXPECT_EQ(modem.read_for(0.3), "\r\r");
    EXPECT_EQ(at("ATE0"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(at("AT"), "\r\nOK\r\n");
}

TEST_F(link_test, reports_the_sim_ready_once_indications_are_enabled)
{
    EXPECT_EQ(modem.read_for(0.2), "");
    std::string answer = at("AT+WIND=9");
    if (!contains(answer, "+WIND: 4")) answer += modem.read_until("+WIND: 4");
    EXPECT_EQ(answer, "\r\nOK\r\n\r\n+WIND: 4\r\n");
    // Enabling them again does not repeat it: the modem has already said so since it started.
    EXPECT_TRUE(contains(at("AT+WIND=9"), "OK"));
    EXPECT_EQ(modem.read_for(0.3), "");
}

TEST_F(link_test, sends_in_text_mode_and_writes_the_outbox)
{
    at("AT+CMGF=1");
    EXPECT_EQ(at("AT+CMGS=+15551234567"), "\r\n> ");
    ASSERT_TRUE(modem.write("Hello \"you\"\x1a"));
    std::string answer = modem.read_until("OK");
    EXPECT_TRUE(contains(answer, "\r\n+CMGS: 0\r\n\r\nOK\r\n")) << answer;
    ASSERT_TRUE(sim.wait_outbox(1));
    auto line = sim.outbox_lines()[0];
    EXPECT_EQ(json_string_field(line, "mode"), "text");
    EXPECT_EQ(json_string_field(line, "to"), "+15551234567");
    EXPECT_EQ(json_int_field(line, "dcs"), 0);
    EXPECT_EQ(json_string_field(line, "text"), "Hello \"you\"");
    EXPECT_EQ(json_string_field(line, "pdu"), std::nullopt);
    EXPECT_EQ(json_object_field(line, "concat"), std::nullopt);
    EXPECT_EQ(json_int_field(line, "ref"), 0);

    // UCS2 in the HEX set, and an unquoted national number: the next reference.
    at("AT+CSMP=1,167,0,8");
    at("AT+CSCS=\"HEX\"");
    EXPECT_EQ(at("AT+CMGS=0123456"), "\r\n> ");
    ASSERT_TRUE(modem.write("00480069002120AC\x1a"));
    EXPECT_TRUE(contains(modem.read_until("OK"), "+CMGS: 1"));
    ASSERT_TRUE(sim.wait_outbox(2));
    line = sim.outbox_lines()[1];
    EXPECT_EQ(json_string_field(line, "to"), "0123456");
    EXPECT_EQ(json_int_field(line, "dcs"), 8);
    EXPECT_EQ(json_string_field(line, "text"), "Hi!\u20ac");
}

TEST_F(link_test, aborts_a_send_on_escape)
{
    at("AT+CMGF=1");
    EXPECT_EQ(at("AT+CMGS=\"+15551234567\""), "\r\n> ");
    ASSERT_TRUE(modem.write("never sent\x1b"));
    EXPECT_TRUE(contains(modem.read_until("OK"), "OK"));
    EXPECT_EQ(at("AT"), "\r\nOK\r\n");
    EXPECT_TRUE(sim.outbox_lines().empty());
    EXPECT_EQ(json_int_field(sim.command("status").substr(3), "sent"), 0);
}

// Submit PDUs as clients build them; the expected fields are worked out by hand.
TEST_F(link_test, decodes_pdu_sends_with_headers_validity_and_service_centre)
{
    struct pdu_case {
        const char* pdu;
        int length;
        const char* text;
        int dcs;
        const char* concat; // "ref,total,seq" or ""
    };
    const pdu_case cases[] = {
        // hello to +1 555 123 4567, no service centre, no validity period
        {"0001000b915155214365f7000005e8329bfd06", 18, "hello", 0, ""},
        // 7-bit part 1 of 2 with an 8-bit reference header and one fill bit
        {"0041000B915155214365F700000C050003AB0201906536FB0D", 24, "Hello", 0, "171,2,1"},
        // 8-bit part 2 of 3, 16-bit reference, relative validity period
        {"0051000B915155214365F70004AA0A060804123403020102FF", 24, "0102FF", 4, "4660,3,2"},
        // UCS2 with a service-centre address and a status report request
        {"07915155100000F021070B915155214365F700080E0047007200FC00DF0065002020AC", 27,
         "Gr\u00fc\u00dfe \u20ac", 8, ""},
    };
    for (const auto& c : cases) {
        size_t before = sim.outbox_lines().size();
        EXPECT_EQ(at("AT+CMGS=" + std::to_string(c.length)), "\r\n> ") << c.pdu;
        ASSERT_TRUE(modem.write(std::string(c.pdu) + "\x1a\r"));
        EXPECT_TRUE(contains(modem.read_until("OK"), "+CMGS: ")) << c.pdu;
        ASSERT_TRUE(sim.wait_outbox(before + 1)) << c.pdu;
        auto line = sim.outbox_lines()[before];
        EXPECT_EQ(json_string_field(line, "mode"), "pdu");
        EXPECT_EQ(json_string_field(line, "to"), "+15551234567");
        EXPECT_EQ(json_string_field(line, "pdu"), c.pdu);
        EXPECT_EQ(json_string_field(line, "text"), c.text);
        EXPECT_EQ(json_int_field(line, "dcs"), c.dcs);
        auto concat = json_object_field(line, "concat");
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
}

TEST_F(link_test, refuses_malformed_pdus_and_wrong_lengths)
{
    at("AT+CMEE=1");
    const std::pair<const char*, int> cases[] = {
        {"0001000b915155214365f7000005e8329bfd06", 17},       // length one short
        {"0001000b915155214365f7000005e8329bfd", 17},         // user data cut off
        {"0001000b915155214365f7000005e8329bfd0600", 19},     // trailing octet
        {"0000000b915155214365f7000005e8329bfd06", 18},       // a deliver, not a submit
        {"0041000b915155214365f700000c0a0003ab0201906536fb0d", 24}, // header longer than it says
        {"0001000b915155214365f7000005e8329bfdzz", 18},       // not hex
    };
    for (const auto& [pdu, length] : cases) {
        EXPECT_EQ(at("AT+CMGS=" + std::to_string(length)), "\r\n> ") << pdu;
        ASSERT_TRUE(modem.write(std::string(pdu) + "\x1a"));
        EXPECT_EQ(modem.read_until("304\r\n"), "\r\n+CMS ERROR: 304\r\n") << pdu;
    }
    EXPECT_TRUE(sim.outbox_lines().empty());
}

} // namespace
