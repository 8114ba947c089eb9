// Modem set-up against a scripted pty modem: SIM-state transitions, the periodic reset while the SIM
// is unusable, init strings and character sets, message format, and init_modem's limits.
#include "common/clock.h"
#include "common/log.h"
#include "mlink/modem_setup.h"
#include "mlink/server_link.h"
#include "mlink/state.h"
#include "support/fake_msghub.h"
#include "support/mlink_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ModemSetup : public ::testing::Test {
  protected:
    explicit ModemSetup(double time_scale = 0.005) : root(time_scale)
    {
        prepare_mlink_test(root);
        mlink().ttyfd = modem.slave_fd();
        mlink().modem_ready_flags = &ready;
        mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET");
    }
    ~ModemSetup() override
    {
        close(mlink().msghub_fd);
        mlink() = mlink_state{};
    }
    void answer_ok()
    {
        modem.on("AT+WIND=9", "\r\nOK\r\n\r\n+WIND: 4\r\n");
        modem.on("AT", "\r\nOK\r\n");
    }

    temp_root root;
    fake_msghub hub{root};
    pty_modem modem;
    unsigned char ready = '0';
};

// The modem set-up reads an answer after a fixed wait (one second after issue_command_to_modem,
// three after each command of init_modem) or within a time-out (30 s per command elsewhere). At
// this scale those are 50 ms, 150 ms and 1.5 s of real time: room for the scripted modem's answer
// on a busy machine, where a pty can stall for a few hundred milliseconds.
class ModemSetupSlowClock : public ModemSetup {
  protected:
    ModemSetupSlowClock() : ModemSetup(0.05) {}
    // Waits for the next tick of the scaled clock, so that a whole scaled second (50 ms) lies ahead
    // and a case set up relative to clock_seconds() is read by the daemon in the same second.
    void at_the_start_of_a_second()
    {
        time_t now = clock_seconds();
        ASSERT_TRUE(wait_until([&] { return clock_seconds() != now; }, 5));
    }
};

TEST_F(ModemSetup, SimStateFollowsTheIndications)
{
    struct step {
        const char* text;
        const char* status;
        bool enabled;
        char ready_byte;
        int job_requests;
    };
    const step steps[] = {
        {"\r\nRING\r\n", "Disabled - No SIM", false, '0', 0},
        {"\r\n+WIND: 1\r\n", "Disabled - SIM Inactive", false, '0', 0},
        {"\r\n+WIND: 4\r\n", "Enabled", true, '1', 1},
        {"\r\n+WIND: 0\r\n", "Disabled - No SIM", false, '0', 1},
        {"\r\n+WIND: 0\r\n+WIND: 4\r\n", "Enabled", true, '1', 1},
        {"\r\n+WIND: 4\r\n+WIND: 1\r\n", "Enabled", true, '1', 1}, // the checks run 0, 1, 4 whatever the order
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.text);
        update_sim_status(s.text);
        EXPECT_STREQ(mlink().sim_status, s.status);
        EXPECT_EQ(mlink().sim_enabled, s.enabled);
        EXPECT_EQ(ready, s.ready_byte);
        if (s.job_requests > 0) {
            EXPECT_TRUE(hub.wait_for_count("P_JB", s.job_requests, 5));
        }
        EXPECT_EQ(hub.count("P_JB"), s.job_requests);
    }
    EXPECT_NE(root.syslog().find("Received a +WIND: 1. Disabling the modem."), std::string::npos);
}

TEST_F(ModemSetup, DisablingRecordsTheTime)
{
    mlink().sim_disabled_since = 0;
    update_sim_status("+WIND: 0");
    EXPECT_GE(mlink().sim_disabled_since, clock_seconds() - 1);
}

TEST_F(ModemSetupSlowClock, SimReadyAfterInitialisationAppliesTheCommandsOnce)
{
    // Every answer repeats "+WIND: 4": the commands must still be applied once, not without end.
    modem.on("AT", "\r\nOK\r\n+WIND: 4\r\n");
    mlink().modem_initialised = true;
    mlink().job_requested = true;
    update_sim_status("+WIND: 4");
    EXPECT_EQ(modem.count("ATE0"), 1);
    EXPECT_EQ(modem.count("AT+CNMI=2,2,0,0,0"), 1);
    EXPECT_EQ(hub.count("P_JB"), 0) << "a job was asked for already";
}

TEST_F(ModemSetupSlowClock, ResetWhileTheSimStaysUnusable)
{
    answer_ok();
    const struct {
        long disabled_for; // scaled seconds before now
        bool sim_enabled;
        int resets;
        bool since_restarted;
    } cases[] = {
        {600, false, 0, false}, {601, false, 1, true}, {1201, false, 0, true},
        {-50, false, 0, true},  {900, true, 0, false},
    };
    int resets = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disabled_for);
        mlink().sim_enabled = c.sim_enabled;
        at_the_start_of_a_second();
        time_t since = clock_seconds() - c.disabled_for;
        mlink().sim_disabled_since = since;
        check_allow_send_timeout(modem.slave_fd());
        resets += c.resets;
        EXPECT_EQ(resets_begun(root.syslog(), "AT+CFUN=0"), resets);
        EXPECT_GE(modem.count("AT+CFUN=0"), resets);
        if (c.since_restarted) {
            EXPECT_GE(mlink().sim_disabled_since, clock_seconds() - 10);
            EXPECT_LE(mlink().sim_disabled_since, clock_seconds());
        } else {
            EXPECT_EQ(mlink().sim_disabled_since, since);
        }
        mlink().sim_enabled = false;
    }
}

// The set is selected after the init strings, never assumed: an init string's set is what the modem
// ends in only when it agrees with the 7-bit setting.
TEST_F(ModemSetup, InitStringsAndTheCharacterSet)
{
    answer_ok();
    auto last_cscs = [&] {
        std::string last;
        for (const std::string& c : modem.commands())
            if (c.rfind("AT+CSCS=", 0) == 0) last = c;
        return last;
    };
    const struct {
        const char* api_conf;
        const char* file; // nullptr: no settings file
        int requested_after;
        const char* sent;
        const char* selected;
    } cases[] = {
        {"", "initstring1=AT+CSCS=\"HEX\"\n", 2, "AT+CSCS=\"HEX\"", "AT+CSCS=\"HEX\""},
        {"", "initstring1=AT+CSCS=\"GSM\"\r\n", 2, "AT+CSCS=\"GSM\"", "AT+CSCS=\"HEX\""}, // CR LF: set unchanged
        {"", "sim_number +15551234567\ninitstring2=AT+CSCS=\"GSM\"\n", 1, "AT+CSCS=\"GSM\"", "AT+CSCS=\"GSM\""},
        {"", "initstring3=AT+CSCS=\"PCCP437\"\ninitstring4=ATS0=0\n", 0, "ATS0=0", "AT+CSCS=\"PCCP437\""},
        // GSM codes typed raw would lose "@" and everything behind an escape: "3gpp" types them as hex.
        {"sevenbit-charset=3gpp\n", "initstring3=AT+CSCS=\"PCCP437\"\n", 0, "AT+CSCS=\"PCCP437\"", "AT+CSCS=\"HEX\""},
        {"sevenbit-charset=3gpp\n", nullptr, 0, "AT+CSMP=1,167,0,0", "AT+CSCS=\"HEX\""},
        {"", nullptr, 0, "AT+CSMP=1,167,0,0", "AT+CSCS=\"PCCP437\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.api_conf) + (c.file ? c.file : "(no file)"));
        root.write_file("/var/config/api.conf", c.api_conf);
        if (c.file)
            root.write_file("/var/config/mdm0_initstrings", c.file);
        else
            std::remove(root.path("/var/config/mdm0_initstrings").c_str());
        mlink().charset_current = -1;
        mlink().modem_charset = te_charset::unknown;
        int before = modem.count(c.sent);
        issue_modem_init_strings();
        EXPECT_EQ(mlink().charset_requested, c.requested_after);
        EXPECT_EQ(mlink().charset_current, c.requested_after);
        EXPECT_GT(modem.count(c.sent), before);
        EXPECT_EQ(last_cscs(), c.selected);
        EXPECT_TRUE(sms_encoding_selected(c.requested_after));
    }
    root.write_file("/var/config/api.conf", "");
    root.write_file("/var/config/mdm0_initstrings", "initstring5=\nnothing=AT+X\n");
    size_t sent = modem.commands().size();
    issue_modem_init_strings();
    EXPECT_EQ(modem.commands().size(), sent + 2) << "lines that do not qualify send nothing; the set is selected";
}

TEST_F(ModemSetup, PduSettingsFromApiConf)
{
    const struct {
        const char* file;
        int pdu;
        int combine;
        const char* message;
    } cases[] = {
        {nullptr, 0, 0, "Error reading PDU status setting. Default to disabled."},
        {"pdu-status=disable\npdu-combinesend=enable\n", 0, 0, "PDU Mode is disabled."},
        {"pdu-status=enable\n", 1, 0, "Error reading PDU status setting"},
        {"pdu-status=enable\npdu-combinesend=enable\n", 1, 1, "Concatenate Multipart PDU Send messages is enabled."},
        {"pdu-status=enable\npdu-combinesend=no\n", 1, 0, "Concatenate Multipart PDU Send messages is disabled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        std::remove(root.path("/var/config/api.conf").c_str());
        if (c.file) root.write_file("/var/config/api.conf", c.file);
        std::remove(root.syslog_file().c_str());
        mlink().pdu_combine_send = 0;
        get_pdu_mode();
        EXPECT_EQ(mlink().pdu_mode_status_config, c.pdu);
        EXPECT_EQ(mlink().pdu_combine_send, c.combine);
        EXPECT_NE(root.syslog().find(c.message), std::string::npos);
    }
}

TEST_F(ModemSetupSlowClock, FormatAndEncodingSwitches)
{
    answer_ok();
    root.write_file("/var/config/api.conf", "pdu-status=enable\n");
    EXPECT_EQ(issue_init_commands(modem.slave_fd()), 0);
    EXPECT_EQ(mlink().cmgf_mode, 1);
    EXPECT_EQ(modem.count("AT+CMGF=0"), 1);

    EXPECT_EQ(set_message_format(modem.slave_fd(), 0), -1);
    EXPECT_EQ(mlink().cmgf_mode, 0);
    EXPECT_EQ(modem.count("AT+CMGF=1"), 1);

    EXPECT_EQ(set_sms_encoding(2), 0);
    EXPECT_EQ(mlink().charset_current, 2);
    std::vector<std::string> c = modem.commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[c.size() - 2], "AT+CSMP=1,167,0,8");
    EXPECT_EQ(c.back(), "AT+CSCS=\"HEX\"");
    EXPECT_EQ(set_sms_encoding(3), -1);
    EXPECT_EQ(set_sms_encoding(-1), -1);
    EXPECT_EQ(modem.commands().size(), c.size());
}

// The 21 looks for the SIM take 420 scaled seconds, about 21 s of real time at this scale.
TEST_F(ModemSetupSlowClock, InitModemLimits)
{
    // Silence: the first command fails three times.
    EXPECT_EQ(init_modem(modem.slave_fd()), -1);
    EXPECT_EQ(modem.count("ATE0"), 3);

    // No "+WIND: 4": 21 looks before "AT+CMEE=1", then the list goes on.
    modem.on("AT", "\r\nOK\r\n");
    std::remove(root.syslog_file().c_str());
    EXPECT_EQ(init_modem(modem.slave_fd()), 1);
    EXPECT_EQ(occurrences(root.syslog(), "Waiting for +WIND: 4"), 21);
    EXPECT_EQ(modem.count("AT+CNMI=2,2,0,0,0"), 1);
}

TEST_F(ModemSetupSlowClock, InitModemAnErrorAnswerThreeTimesFails)
{
    modem.on("AT+CSDH=1", "\r\n+CME ERROR: 3\r\n");
    answer_ok();
    EXPECT_EQ(init_modem(modem.slave_fd()), -1);
    EXPECT_EQ(modem.count("AT+CSDH=1"), 3);
    EXPECT_EQ(modem.count("AT+CNMI"), 0);
}

// A modem that refuses AT+CSMS=1 is not reset for it: new messages are stored and announced, which
// needs no acknowledgement.
TEST_F(ModemSetupSlowClock, RefusedSmsServiceChoosesStoredIndications)
{
    modem.on("AT+CSMS=1", "\r\n+CMS ERROR: 302\r\n");
    modem.on("AT+CNMI=?", "\r\n+CNMI: (0-3),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n");
    answer_ok();
    EXPECT_EQ(init_modem(modem.slave_fd()), 1);
    EXPECT_EQ(modem.count("AT+CSMS=1"), 1);
    EXPECT_EQ(modem.count("AT+CNMI=2,1,0,0,0"), 1);
    EXPECT_EQ(issue_init_commands(modem.slave_fd()), 0); // the refused command is left out
    EXPECT_EQ(modem.count("AT+CSMS=1"), 1);
    EXPECT_EQ(modem.count("AT+CNMI=2,1,0,0,0"), 2);
}

// A 3GPP modem without "+WIND:": the SIM state comes from AT+CPIN? and the registration, with the same
// texts, ready byte and job request as the indications give; the vendor commands are asked once and
// left out afterwards.
TEST_F(ModemSetupSlowClock, ModemWithoutWindIndications)
{
    root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\n"); // GSM codes, typed as hex where there is "HEX"
    const char* ready_answer = "\r\n+CPIN: READY\r\n\r\nOK\r\n";
    modem.on("AT+WIND", "\r\nERROR\r\n");
    modem.on("AT+WUSS", "\r\nERROR\r\n");
    modem.on("AT+CPIN?", ready_answer, 1);
    modem.on("AT+CPIN?", "\r\n+CME ERROR: 10\r\n", 1);
    modem.on("AT+CPIN?", ready_answer);
    modem.on("AT+CSCS=?", "\r\n+CSCS: (\"IRA\",\"GSM\",\"UCS2\")\r\n\r\nOK\r\n");
    modem.on("AT+CNMI=?", "\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n\r\nOK\r\n");
    modem.on("AT+CREG?", "\r\n+CREG: 2,1,\"00A1\",\"0000B2C3\"\r\n\r\nOK\r\n");
    modem.on("+CEREG", "\r\nERROR\r\n"); // no LTE
    modem.on("AT", "\r\nOK\r\n");
    int fd = modem.slave_fd();
    EXPECT_EQ(init_modem(fd), 1);
    EXPECT_EQ(modem.count("AT+WIND=9"), 1);
    EXPECT_EQ(modem.count("AT+WUSS=1"), 1);
    EXPECT_EQ(occurrences(root.syslog(), "Waiting for"), 0);
    EXPECT_EQ(modem.count("AT+CREG=2;+CEREG=2"), 1); // refused: no LTE
    EXPECT_EQ(modem.count("AT+CREG=2"), 2);
    EXPECT_EQ(modem.count("AT+CNMI=2,2,0,0,0"), 1);
    EXPECT_TRUE(mlink().sim_enabled);
    EXPECT_STREQ(mlink().sim_status, "Enabled");
    EXPECT_EQ(ready, '1');
    EXPECT_NE(root.syslog().find("Received a +CPIN: READY. Enabling the modem."), std::string::npos);
    EXPECT_NE(root.syslog().find("7-bit texts in GSM, UCS2 texts in UCS2"), std::string::npos); // 3gpp: GSM for HEX
    int in_gsm = modem.count("AT+CSCS=\"GSM\"");
    EXPECT_EQ(set_sms_encoding(0), 0); // no "HEX" here: the GSM codes go as they are, in "GSM"
    EXPECT_EQ(modem.count("AT+CSCS=\"GSM\""), in_gsm + 1);
    EXPECT_TRUE(sms_encoding_selected(0));
    EXPECT_EQ(set_sms_encoding(2), 0);
    EXPECT_EQ(modem.count("AT+CSCS=\"UCS2\""), 1);
    EXPECT_EQ(modem.count("AT+CSCS=\"HEX\""), 0);

    mlink().modem_initialised = true;
    EXPECT_EQ(issue_init_commands(fd), 0);
    EXPECT_EQ(modem.count("AT+WIND=9"), 1);
    EXPECT_EQ(modem.count("AT+WUSS=1"), 1);

    // The SIM taken out: the registration goes, the poll it brings on says why.
    update_sim_status("\r\n+CREG: 0\r\n");
    EXPECT_FALSE(mlink().sim_enabled);
    EXPECT_EQ(ready, '0');
    poll_sim_state(fd);
    EXPECT_STREQ(mlink().sim_status, "Disabled - No SIM");
    int polls = modem.count("AT+CPIN?");
    poll_sim_state(fd); // not due again within its period
    EXPECT_EQ(modem.count("AT+CPIN?"), polls);
    // Back on the network: enabled, the commands applied again, one job request in all.
    int applied = modem.count("AT+CSDH=1");
    update_sim_status("\r\n+CREG: 1,\"00A1\",\"0000B2C3\"\r\n");
    EXPECT_TRUE(mlink().sim_enabled);
    EXPECT_STREQ(mlink().sim_status, "Enabled");
    EXPECT_EQ(ready, '1');
    EXPECT_EQ(modem.count("AT+CSDH=1"), applied + 1);
    // A cell change says nothing new.
    update_sim_status("\r\n+CREG: 1,\"00A2\",\"0000B2C4\"\r\n");
    EXPECT_EQ(modem.count("AT+CSDH=1"), applied + 1);
    EXPECT_EQ(occurrences(root.syslog(), "Enabling the modem"), 2);
}

} // namespace
