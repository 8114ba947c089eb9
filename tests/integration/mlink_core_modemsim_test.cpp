// mlink against the simulated modem and the fake msghub: the full start-up and the modem's state it
// leaves, SIM changes, a busy modem, automatic baud rate, re-registration, the reset command, SIGTERM,
// and a modem left waiting for a message body by a daemon that died at the prompt.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/mlink_fixture.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr double limit = 60; // real seconds; a start-up at this scale takes about one

class MlinkOnModemsim : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
        ASSERT_TRUE(sim.start());
    }
    void start_mlink() { ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out")); }
    bool logged(const std::string& text) { return root.syslog().find(text) != std::string::npos; }
    bool wait_logged(const std::string& text)
    {
        return wait_until([&] { return logged(text); }, limit);
    }
    // Commands the simulator received (its log writes each chunk read from the line as "RECV ...").
    int received(const std::string& command) { return occurrences(sim.log_text(), "RECV " + command); }
    std::string status() { return sim.command("status"); }

    temp_root root{0.01};
    fake_msghub hub{root};
    modemsim_driver sim{root};
    child_process daemon;
};

TEST_F(MlinkOnModemsim, FullStartUpLeavesTheModemConfigured)
{
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop.")) << read_whole_file(root.dir() + "/mlink.out");

    mlink_pid_record rec = hub.pid_record();
    EXPECT_EQ(rec.device, "/dev/ttyS0");
    EXPECT_EQ(rec.pid, static_cast<uint16_t>(daemon.pid()));
    EXPECT_EQ(rec.dialout, 0);
    EXPECT_EQ(hub.ready_byte(), '1');

    std::string s = status();
    EXPECT_EQ(json_bool_field(s.substr(3), "echo"), false) << s;
    EXPECT_EQ(json_int_field(s.substr(3), "cmee"), 1);
    EXPECT_EQ(json_int_field(s.substr(3), "csdh"), 1);
    EXPECT_EQ(json_int_field(s.substr(3), "wind"), 9);
    EXPECT_EQ(json_string_field(s.substr(3), "cnmi"), "2,2,0,0,0");
    EXPECT_EQ(json_string_field(s.substr(3), "format"), "text");
    // No board reset on a pseudo-terminal: after AT+CFUN=0 the daemon switched the radio back on.
    EXPECT_EQ(json_int_field(s.substr(3), "cfun"), 1) << s;
    EXPECT_TRUE(logged("Modem Reset unsuccessful"));

    ASSERT_TRUE(hub.send_command("cmd set_international_num_dial 9", 100));
    ASSERT_TRUE(wait_logged("Setting international number dialing."));
    EXPECT_EQ(hub.count("P_JB"), 1);
}

TEST_F(MlinkOnModemsim, PduModeFromApiConf)
{
    root.write_file("/var/config/api.conf", "pdu-status=enable\n");
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop."));
    EXPECT_EQ(json_string_field(status().substr(3), "format"), "pdu");
    EXPECT_TRUE(logged("PDU Mode is enabled."));
}

TEST_F(MlinkOnModemsim, SimInactiveThenReady)
{
    ASSERT_EQ(sim.command("sim inactive"), "OK");
    start_mlink();
    ASSERT_TRUE(wait_logged("Waiting for +WIND: 4"));
    ASSERT_EQ(sim.command("sim inactive"), "OK"); // reported now that the indications are on
    ASSERT_TRUE(wait_logged("Received a +WIND: 1. Disabling the modem."));
    EXPECT_EQ(hub.ready_byte(), '0');
    EXPECT_EQ(hub.count("P_JB"), 0);

    ASSERT_EQ(sim.command("sim ready"), "OK");
    ASSERT_TRUE(wait_logged("Start main loop."));
    EXPECT_TRUE(logged("Received a +WIND: 4. Enabling the modem."));
    EXPECT_EQ(hub.ready_byte(), '1');
    ASSERT_TRUE(hub.wait_for_count("P_JB", 1, limit));
    EXPECT_EQ(hub.count("P_JB"), 1);
}

TEST_F(MlinkOnModemsim, BusyModemDelaysThenSucceeds)
{
    ASSERT_EQ(sim.command("fault busy 5"), "OK");
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop."));
    EXPECT_TRUE(logged("Modem Busy. Retry: 0"));
    EXPECT_EQ(hub.ready_byte(), '1');
}

TEST_F(MlinkOnModemsim, AutomaticBaudRateGetsAFixedOne)
{
    ASSERT_EQ(sim.command("ipr 0"), "OK");
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop."));
    EXPECT_EQ(received("AT+IPR=115200"), 1);
    EXPECT_EQ(received("AT&W"), 1);
}

TEST_F(MlinkOnModemsim, ReRegistrationAndResetCommand)
{
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop."));
    EXPECT_GE(received("AT+CFUN=0"), 1);
    int cnmi = received("AT+CNMI=2,2,0,0,0");

    root.write_file("/var/run/reregister_now.0", "");
    ASSERT_TRUE(wait_until([&] { return !root.exists("/var/run/reregister_now.0"); }, limit));
    ASSERT_TRUE(wait_loop_idle(hub, root, limit));
    EXPECT_TRUE(wait_until([&] { return received("AT+CNMI=2,2,0,0,0") > cnmi; }, limit)) << "initialised again";
    EXPECT_GE(received("AT+CFUN=1"), 1);
    EXPECT_EQ(resets_begun(root.syslog(), "AT+CFUN=1"), 1);
    cnmi = received("AT+CNMI=2,2,0,0,0");
    int cfun = received("AT+CFUN=0");

    ASSERT_TRUE(hub.send_command("cmd reset_modem", 100));
    ASSERT_TRUE(wait_loop_idle(hub, root, limit));
    EXPECT_TRUE(wait_until([&] { return received("AT+CNMI=2,2,0,0,0") > cnmi; }, limit)) << "initialised again";
    EXPECT_GT(received("AT+CFUN=0"), cfun);
    EXPECT_EQ(resets_begun(root.syslog(), "AT+CFUN=0"), 2);
    EXPECT_EQ(hub.ready_byte(), '1');
    EXPECT_EQ(hub.count("P_JB"), 1) << "a job is asked for once per daemon";
}

TEST_F(MlinkOnModemsim, SigtermMarksTheModemNotReady)
{
    start_mlink();
    ASSERT_TRUE(wait_logged("Start main loop."));
    ASSERT_EQ(hub.ready_byte(), '1');
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(limit), 0);
    EXPECT_EQ(hub.ready_byte(), '0');
}

TEST_F(MlinkOnModemsim, ModemLeftAtThePromptIsCancelledAtStart)
{
    // A daemon killed after the "> " prompt leaves the modem collecting a body: the next daemon's
    // commands would be typed into it and the modem would never answer them.
    const struct {
        const char* mode;
        const char* format;
        const char* send;
        const char* half_body;
    } cases[] = {
        {"text", "AT+CMGF=1", "AT+CMGS=\"+15550004444\"", "half a bo"},
        {"pdu", "AT+CMGF=0", "AT+CMGS=18", "0001000B915155"},
    };
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        if (daemon.running()) daemon.stop(SIGKILL);
        modem_line line;
        ASSERT_TRUE(line.open(sim.link_path()));
        // The killed daemon's last answers may still be on the line: read past them to an answer of ours.
        ASSERT_TRUE(line.write("ATE0\rAT+CSQ=?\r"));
        std::string synced = line.read_until("+CSQ: (");
        if (synced.find("OK", synced.find("+CSQ: (")) == std::string::npos) line.read_until("OK");
        ASSERT_NE(line.command(c.format).find("OK"), std::string::npos);
        ASSERT_NE(line.command(c.send).find("> "), std::string::npos);
        ASSERT_TRUE(line.write(c.half_body));
        line.close();

        int loops = occurrences(root.syslog(), "Start main loop.");
        start_mlink();
        ASSERT_TRUE(wait_until([&] { return occurrences(root.syslog(), "Start main loop.") > loops; }, limit))
            << sim.log_text();
        ASSERT_TRUE(hub.send_command("message 0^|^+15550005555^|^0^|^5^|^hello"));
        ASSERT_TRUE(sim.wait_outbox(++sent, limit)) << sim.log_text();
        std::vector<std::string> outbox = sim.outbox_lines();
        ASSERT_EQ(outbox.size(), sent) << "the half-typed body is never sent";
        EXPECT_EQ(json_string_field(outbox.back(), "to"), "+15550005555");
    }
}

} // namespace
