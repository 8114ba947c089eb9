// modemsim's modem profiles on the line: the vendor commands, the character sets and indication modes
// each offers, its power-up set, and how it tells the client that the SIM went and came back.
#include "support/modemsim_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct profile_case {
    const char* name;
    const char* wind_answer;    // to AT+WIND=9
    const char* cscs_test;      // in the answer to AT+CSCS=?
    const char* power_up;       // in the answer to AT+CSCS?
    const char* cnmi_test;      // in the answer to AT+CNMI=?
    const char* refused_cnmi;   // an AT+CNMI the profile does not take
    const char* locked_cpin;    // in the answer to AT+CPIN? with "sim inactive"
    const char* removed;        // said unasked on "sim absent" (registration reports on where there are any)
    const char* back;           // said unasked on "sim ready"
};

void PrintTo(const profile_case& c, std::ostream* os)
{
    *os << c.name;
}

class ModemsimProfile : public modemsim_fixture, public ::testing::WithParamInterface<profile_case> {
  protected:
    ModemsimProfile() { start_args = {"--profile", GetParam().name}; }
};

TEST_P(ModemsimProfile, AnswersAndSimReportsAreThoseOfItsModem)
{
    const profile_case& c = GetParam();
    EXPECT_NE(at("AT+WIND=9").find(c.wind_answer), std::string::npos);
    EXPECT_NE(at("AT+CSCS=?").find(c.cscs_test), std::string::npos);
    EXPECT_NE(at("AT+CSCS?").find(c.power_up), std::string::npos);
    EXPECT_NE(at("AT+CNMI=?").find(c.cnmi_test), std::string::npos);
    EXPECT_NE(at(c.refused_cnmi).find("ERROR"), std::string::npos) << c.refused_cnmi;
    bool offers_pccp437 = std::string(c.cscs_test).find("PCCP437") != std::string::npos;
    EXPECT_NE(at("AT+CSCS=\"PCCP437\"").find(offers_pccp437 ? "OK" : "ERROR"), std::string::npos);
    ASSERT_NE(at("AT+CMEE=1").find("OK"), std::string::npos);
    ASSERT_NE(at("AT+CREG=2").find("OK"), std::string::npos);
    EXPECT_NE(at("AT+CREG?").find("+CREG: 2,1,\"00A1\",\"0000B2C3\""), std::string::npos);

    ASSERT_EQ(sim.command("sim inactive"), "OK");
    EXPECT_NE(at("AT+CPIN?").find(c.locked_cpin), std::string::npos);
    ASSERT_EQ(sim.command("sim absent"), "OK");
    EXPECT_NE(modem.read_until(c.removed, 10).find(c.removed), std::string::npos);
    EXPECT_NE(at("AT+CPIN?").find("+CME ERROR: 10"), std::string::npos);
    ASSERT_EQ(sim.command("sim ready"), "OK");
    EXPECT_NE(modem.read_until(c.back, 10).find(c.back), std::string::npos);
    EXPECT_NE(at("AT+CPIN?").find("+CPIN: READY"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, ModemsimProfile,
    ::testing::Values(
        // The wind modem: with AT+WIND=9 set, "+WIND: 0" and "+WIND: 4" (nothing on the registration).
        profile_case{"wind", "OK", "(\"GSM\",\"IRA\",\"PCCP437\",\"HEX\",\"UCS2\")", "\"GSM\"",
                     "(0-3),(0-3),(0,2),(0-2),(0,1)", "AT+CNMI=2,2,1,0,0", "+CME ERROR: 14", "+WIND: 0", "+WIND: 4"},
        profile_case{"generic", "ERROR", "(\"IRA\",\"GSM\",\"UCS2\")", "\"IRA\"", "(0-3),(0-3),(0,2),(0-2),(0,1)",
                     "AT+CNMI=2,2,1,0,0", "+CPIN: SIM PIN", "+CREG: 0", "+CREG: 1,\"00A1\""},
        profile_case{"quectel", "ERROR", "(\"GSM\",\"IRA\",\"UCS2\")", "\"GSM\"", "(0-2),(0-3),(0,2),(0-2),(0,1)",
                     "AT+CNMI=3,1,0,0,0", "+CPIN: SIM PIN", "+CPIN: NOT READY", "+QIND: SMS DONE"},
        profile_case{"simcom", "ERROR", "(\"IRA\",\"GSM\",\"UCS2\")", "\"IRA\"", "(0-2),(0-3),(0-2),(0-2),(0,1)",
                     "AT+CNMI=3,1,0,0,0", "+CPIN: SIM PIN", "+SIMCARD: NOT AVAILABLE", "PB DONE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemsimProfileOption, AnUnknownProfileIsAUsageError)
{
    temp_root root(0.02);
    modemsim_driver sim(root);
    EXPECT_FALSE(sim.start({"--profile", "acme"}, 3));
    EXPECT_EQ(sim.stop(), 2);
}

} // namespace
