// What a modem without "+WIND:" says of its SIM and registration, read into the SIM state of the status
// table; and the character sets and indication modes chosen from its capability answers.
#include "mlink/modem_capabilities.h"
#include "mlink/sim_reports.h"

#include <gtest/gtest.h>

namespace {

struct report_case {
    const char* text;
    sim_pin pin;
    int creg;
    int cereg;
};

TEST(SimReports, EachFormIsRead)
{
    const report_case cases[] = {
        {"\r\n+CPIN: READY\r\n\r\nOK\r\n", sim_pin::ready, -1, -1},
        {"\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", sim_pin::locked, -1, -1},
        {"\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n", sim_pin::locked, -1, -1},
        {"\r\n+CPIN: NOT READY\r\n", sim_pin::absent, -1, -1},
        {"\r\n+CME ERROR: 10\r\n", sim_pin::absent, -1, -1},
        {"\r\n+CME ERROR: SIM not inserted\r\n", sim_pin::absent, -1, -1},
        {"\r\n+CME ERROR: 13\r\n", sim_pin::failed, -1, -1},
        {"\r\n+CME ERROR: 14\r\n", sim_pin::unknown, -1, -1},  // busy: not an answer about the SIM yet
        {"\r\n+CME ERROR: 100\r\n", sim_pin::unknown, -1, -1}, // not the code 10
        {"\r\n+CME ERROR: 515\r\n", sim_pin::unknown, -1, -1},
        {"\r\n+CMS ERROR: 310\r\n", sim_pin::absent, -1, -1},
        {"\r\n+CMS ERROR: 314\r\n", sim_pin::unknown, -1, -1},
        {"\r\n+SIMCARD: NOT AVAILABLE\r\n", sim_pin::absent, -1, -1},
        {"\r\n+QSIMSTAT: 1,0\r\n", sim_pin::absent, -1, -1},
        {"\r\n+QSIMSTAT: 1,1\r\n", sim_pin::unknown, -1, -1},
        // the read answer (<n>,<stat>) and the unsolicited forms (<stat> alone or with the location)
        {"\r\n+CREG: 2,1,\"00A1\",\"0000B2C3\"\r\n\r\nOK\r\n", sim_pin::unknown, 1, -1},
        {"\r\n+CREG: 0,3\r\n\r\nOK\r\n", sim_pin::unknown, 3, -1},
        {"\r\n+CREG: 5,\"00A1\",\"0000B2C3\"\r\n", sim_pin::unknown, 5, -1},
        {"\r\n+CREG: 0\r\n", sim_pin::unknown, 0, -1},
        {"\r\n+CEREG: 1,\"00A1\",\"0000B2C3\",7\r\n", sim_pin::unknown, -1, 1},
        {"\r\n+CGREG: 1\r\n", sim_pin::unknown, -1, -1}, // packet registration says nothing here
        // the last of each kind counts
        {"\r\n+CPIN: NOT READY\r\n\r\n+CPIN: READY\r\n\r\n+CREG: 2\r\n\r\n+CREG: 1\r\n", sim_pin::ready, 1, -1},
        {"\r\n+WIND: 4\r\n\r\nOK\r\n", sim_pin::unknown, -1, -1},
    };
    for (const report_case& c : cases) {
        sim_reports r = read_sim_reports(c.text);
        EXPECT_EQ(r.pin, c.pin) << c.text;
        EXPECT_EQ(r.creg, c.creg) << c.text;
        EXPECT_EQ(r.cereg, c.cereg) << c.text;
    }
    EXPECT_EQ(read_sim_reports("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n").pin_evidence, "+CPIN: SIM PIN");
}

// A sequence of texts as a modem sends them, and the status text after each.
TEST(SimReports, SequencesGiveTheStatusTableTexts)
{
    struct step {
        const char* text;
        const char* status;
    };
    const std::vector<std::vector<step>> sequences = {
        // power-up: ready, then searching, then registered
        {{"+CPIN: READY", "Enabled"}, {"+CREG: 0,2", "Disabled - SIM Inactive"}, {"+CREG: 1", "Enabled"}},
        // SIM taken out: the registration goes first, the poll says why; back: registered again
        {{"+CREG: 0,1", "Enabled"},
         {"+CREG: 0", "Disabled - SIM Inactive"},
         {"+CME ERROR: 10", "Disabled - No SIM"},
         {"+CREG: 1,\"00A1\",\"0000B2C3\"", "Enabled"}},
        // an LTE modem: not on the circuit-switched network, registered on LTE
        {{"+CPIN: READY", "Enabled"}, {"+CREG: 0,0", "Disabled - SIM Inactive"}, {"+CEREG: 0,1", "Enabled"}},
        {{"+CPIN: SIM PIN", "Disabled - SIM Inactive"}, {"+CME ERROR: 13", "Disabled - SIM Inactive"}},
        {{"+CREG: 0,5", "Enabled"}}, // roaming with no word of the SIM: it is ready
    };
    for (const auto& sequence : sequences) {
        portable_sim picture;
        for (const step& s : sequence) {
            merge_sim_reports(picture, read_sim_reports(s.text));
            EXPECT_STREQ(sim_verdict_text(judge_sim(picture)), s.status) << s.text;
        }
    }
    EXPECT_EQ(judge_sim(portable_sim{}), sim_verdict::unknown);
    portable_sim searching;
    merge_sim_reports(searching, read_sim_reports("+CREG: 0,2"));
    EXPECT_EQ(judge_sim(searching), sim_verdict::unknown); // nothing known of the SIM yet
}

TEST(ModemCapabilities, CharacterSetsAndTheirFallbacks)
{
    EXPECT_EQ(read_cscs_test("\r\n+CSCS: (\"IRA\",\"GSM\",\"ucs2\")\r\n\r\nOK\r\n"),
              (std::vector<std::string>{"IRA", "GSM", "UCS2"}));
    EXPECT_TRUE(read_cscs_test("\r\nOK\r\n").empty());
    EXPECT_TRUE(read_cscs_test("\r\nERROR\r\n").empty());

    const std::vector<std::string> wind{"GSM", "PCCP437", "HEX", "UCS2"};
    const std::vector<std::string> generic{"IRA", "GSM", "UCS2"};
    const std::vector<std::string> gsm_only{"GSM", "UCS2"};
    const std::vector<std::string> none;
    struct choice {
        const char* wanted;
        int type;
        const std::vector<std::string>& offered;
        const char* set;
    };
    const choice cases[] = {
        {"PCCP437", 0, wind, "PCCP437"}, {"HEX", 0, wind, "HEX"},       {"HEX", 2, wind, "HEX"},
        {"HEX", 2, generic, "UCS2"},     {"HEX", 0, generic, "GSM"},    {"GSM", 1, generic, "GSM"},
        {"PCCP437", 0, generic, "IRA"},     {"PCCP437", 0, gsm_only, "PCCP437"}, // no stand-in there
        {"HEX", 2, none, "HEX"},         {"PCCP437", 0, none, "PCCP437"},
    };
    for (const choice& c : cases)
        EXPECT_EQ(usable_charset(c.wanted, c.type, c.offered), c.set) << c.wanted << " " << c.type;
}

TEST(ModemCapabilities, IndicationModeFromTheTestAnswer)
{
    const char* wind = "\r\n+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n";
    const char* quectel = "\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n";
    const char* no_direct = "\r\n+CNMI: (1,3),(0,1),(0),(0,1),(1)\r\n\r\nOK\r\n";
    EXPECT_EQ(read_cnmi_test(wind).size(), 5u);
    EXPECT_EQ(read_cnmi_test(wind)[2], (std::vector<int>{0, 2}));
    EXPECT_EQ(choose_cnmi(read_cnmi_test(wind), true), "AT+CNMI=2,2,0,0,0");
    EXPECT_EQ(choose_cnmi(read_cnmi_test(quectel), true), "AT+CNMI=2,2,0,0,0");
    EXPECT_EQ(choose_cnmi(read_cnmi_test(quectel), false), "AT+CNMI=2,1,0,0,0");
    EXPECT_EQ(choose_cnmi(read_cnmi_test(no_direct), true), "AT+CNMI=1,1,0,0,1");
    // no usable answer: the standard command, or the one needing no acknowledgement
    EXPECT_TRUE(read_cnmi_test("\r\nERROR\r\n").empty());
    EXPECT_TRUE(read_cnmi_test("\r\n+CNMI: (0-9\r\n").empty());
    EXPECT_EQ(choose_cnmi({}, true), "AT+CNMI=2,2,0,0,0");
    EXPECT_EQ(choose_cnmi({}, false), "AT+CNMI=2,1,0,0,0");
}

} // namespace
