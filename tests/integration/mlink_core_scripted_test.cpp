// mlink as a whole against a scripted modem on a pseudo-terminal and the fake msghub: start-up
// order and records, SIM indications, busy and auto-baud modems, re-registration, command
// datagrams, SIGTERM, start-up failures, and modems that talk nonsense or nothing.
#include "common/instance.h"
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/mlink_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr double limit = 30; // real seconds: generous, a start-up takes well under one

const char* const ok = "\r\nOK\r\n";

// Each test gets its own root, hub, scripted modem and daemon object. A test scripts the modem
// first, calls start(), waits for a syslog line that marks the state it needs, and then checks the
// log, the hub's records and the commands the modem received. Waiting on the log replaces fixed
// sleeps.
class MlinkScripted : public ::testing::Test {
protected:
    MlinkScripted()
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
        // Links the device path inside the temporary root to the pseudo-terminal's slave side. A
        // fatal ASSERT_ macro cannot be used in a constructor, so a failed link is recorded with
        // ADD_FAILURE.
        if (symlink(modem.slave_path().c_str(), root.path("/dev/ttyS0").c_str()) != 0) ADD_FAILURE();
    }
    // A modem that answers every command "OK" and reports the SIM ready after "AT+WIND=9".
    void answer_like_a_good_modem()
    {
        modem.on("AT+IPR?", "\r\n+IPR: 115200\r\n\r\nOK\r\n");
        modem.on("AT+WIND=9", "\r\nOK\r\n\r\n+WIND: 4\r\n");
        modem.on("AT", ok);
    }
    void start(std::vector<std::string> args = {"/dev/ttyS0"})
    {
        // A failed ASSERT_ here returns from start() only, not from the test, so a test still has
        // to wait for a sign that the daemon came up.
        ASSERT_TRUE(daemon.start(built_program("mlink"), args, root.dir() + "/mlink.out"));
    }
    bool logged(const std::string& text) { return root.syslog().find(text) != std::string::npos; }
    // Searches the whole log since the start, so text logged earlier satisfies it at once. To see
    // a repeated event, compare occurrences or command counts instead.
    bool wait_logged(const std::string& text)
    {
        return wait_until([&] { return logged(text); }, limit);
    }
    bool wait_main_loop() { return wait_logged("Start main loop."); }
    // Position of the first command containing `match` in what the modem received, -1 if none.
    int command_index(const std::string& match)
    {
        // Matches by substring and reports the first hit only: "AT+CMGF=" finds the command
        // whatever value follows, and later repeats do not move the index.
        std::vector<std::string> c = modem.commands();
        for (size_t i = 0; i < c.size(); ++i)
            if (c[i].find(match) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    // The clock scale: at 0.01 a daemon wait of 100 seconds takes one real second. Root is
    // declared first because hub is built from it, and members are destroyed in reverse, so daemon
    // goes before the modem and root it uses.
    temp_root root{0.01};
    fake_msghub hub{root};
    pty_modem modem;
    child_process daemon;
};

TEST_F(MlinkScripted, StartUpRecordsAndOneJobRequest)
{
    answer_like_a_good_modem();
    start({"ignored", "/dev/ttyS0"}); // the last argument is the device
    ASSERT_TRUE(wait_main_loop()) << read_whole_file(root.dir() + "/mlink.out");

    mlink_pid_record rec = hub.pid_record();
    ASSERT_TRUE(rec.present);
    EXPECT_EQ(rec.device, "/dev/ttyS0");
    // The record holds 16 bits of the process id, so the expected value is cut the same way: 70000
    // would be stored as 4464.
    EXPECT_EQ(rec.pid, static_cast<uint16_t>(daemon.pid()));
    EXPECT_EQ(rec.dialout, 0);
    EXPECT_EQ(hub.ready_byte(), '1');
    EXPECT_TRUE(logged("Starting MLINK on /dev/ttyS0, argv[2]: [/dev/ttyS0]"));

    // The reset comes first (a pseudo-terminal has no board reset, so the radio is switched back on),
    // then the initialisation list in its order.
    const char* order[] = {"AT+CFUN=0", "AT+CFUN=1", "ATE0",      "AT+WIND=9", "AT+CMEE=1", "AT+IPR?",
                           "AT+CMGF=1", "AT+CSDH=1", "AT+WUSS=1", "AT+CSMS=1", "AT+CNMI=2,2,0,0,0"};
    int previous = -1;
    for (const char* cmd : order) {
        // A command that was never sent gives -1, which cannot exceed previous, so it fails under
        // its own name. The first command may sit at index 0, which is why previous starts at -1.
        int at = command_index(cmd);
        EXPECT_GT(at, previous) << cmd;
        previous = at;
    }

    // A command handled by the loop proves it runs; the job request still went out only once.
    ASSERT_TRUE(hub.send_command("cmd set_international_num_dial 9", 100));
    ASSERT_TRUE(wait_logged("Setting international number dialing."));
    EXPECT_EQ(hub.count("P_JB"), 1);
    EXPECT_TRUE(daemon.running());
}

TEST_F(MlinkScripted, SimInactiveThenReady)
{
    // This answer is used once; later commands get the plain OK. The ready report therefore has to
    // come from the unsolicited line the test sends below.
    modem.on("AT+WIND=9", "\r\nOK\r\n\r\n+WIND: 1\r\n", 1);
    modem.on("AT", ok);
    start();
    ASSERT_TRUE(wait_logged("Received a +WIND: 1. Disabling the modem."));
    ASSERT_TRUE(wait_logged("Waiting for +WIND: 4"));
    // Checked before "+WIND: 4" is sent: while the daemon waits for the SIM it must neither be
    // marked ready nor ask for a job.
    EXPECT_EQ(hub.ready_byte(), '0');
    EXPECT_EQ(hub.count("P_JB"), 0);
    modem.send("\r\n+WIND: 4\r\n");
    ASSERT_TRUE(wait_main_loop());
    std::string log = root.syslog();
    EXPECT_LT(log.find("Received a +WIND: 1. Disabling"), log.find("Received a +WIND: 4. Enabling"));
    EXPECT_EQ(hub.ready_byte(), '1');
    // The datagram may arrive after the main loop's log line, so wait for the first one, then
    // check that there is no second.
    EXPECT_TRUE(hub.wait_for_count("P_JB", 1, limit));
    EXPECT_EQ(hub.count("P_JB"), 1);
}

TEST_F(MlinkScripted, BusyModemDelaysTheInitialisation)
{
    modem.on("AT+CMEE=1", "\r\n+CME ERROR: 515\r\n", 3);
    answer_like_a_good_modem();
    start();
    ASSERT_TRUE(wait_main_loop());
    EXPECT_GE(modem.count("AT+CMEE=1"), 4) << "three busy answers, then the OK";
    EXPECT_TRUE(logged("Modem Busy. Retry: 0"));
    EXPECT_EQ(resets_begun(root.syslog(), "AT+CFUN=0"), 1) << "busy answers did not end the initialisation";
    EXPECT_EQ(hub.ready_byte(), '1');
}

TEST_F(MlinkScripted, AutomaticBaudRateIsFixed)
{
    // A reported speed of 0 means automatic baud rate. The test relies on this answer winning over
    // the 115200 one registered next.
    modem.on("AT+IPR?", "\r\n+IPR: 0\r\n\r\nOK\r\n");
    answer_like_a_good_modem();
    start();
    ASSERT_TRUE(wait_main_loop());
    int ipr = command_index("AT+IPR=115200");
    int save = command_index("AT&W");
    ASSERT_GE(ipr, 0);
    EXPECT_GT(save, ipr);
    EXPECT_GT(command_index("AT+CMGF="), save) << "the list goes on after the speed is saved";
}

TEST_F(MlinkScripted, ReRegistrationRequest)
{
    answer_like_a_good_modem();
    start();
    ASSERT_TRUE(wait_main_loop());
    int ate0 = modem.count("ATE0");
    root.write_file("/var/run/reregister_now.0", "");
    // The file's disappearance shows only that the request was taken. The idle wait that follows
    // lets the reset and initialisation finish before anything is counted.
    ASSERT_TRUE(wait_until([&] { return !root.exists("/var/run/reregister_now.0"); }, limit));
    ASSERT_TRUE(wait_loop_idle(hub, root, limit));
    EXPECT_GE(modem.count("AT+CFUN=1"), 1);
    EXPECT_GT(modem.count("ATE0"), ate0) << "initialised again";
    std::string log = root.syslog();
    EXPECT_EQ(occurrences(log, "Re-register modem. Call reset modem."), 1);
    // Start-up sends "AT+CFUN=1" too, but as the second half of a reset begun with "AT+CFUN=0", so
    // only the re-registration counts here.
    EXPECT_EQ(resets_begun(log, "AT+CFUN=1"), 1);
    EXPECT_EQ(resets_begun(log, "AT+CFUN=0"), 1) << "the start-up's reset only";
}

TEST_F(MlinkScripted, CommandDatagrams)
{
    answer_like_a_good_modem();
    start();
    ASSERT_TRUE(wait_main_loop());
    int cfun = modem.count("AT+CFUN=0");
    int cnmi = modem.count("AT+CNMI");

    ASSERT_TRUE(hub.send_command("cmd reset_modem", 100));
    ASSERT_TRUE(wait_loop_idle(hub, root, limit));
    EXPECT_TRUE(logged("Modem reset requested from Msghub."));
    EXPECT_GT(modem.count("AT+CFUN=0"), cfun);
    EXPECT_GT(modem.count("AT+CNMI"), cnmi) << "initialised again";
    // Takes a new baseline after the requested reset, so that the equality check below covers the
    // bad datagrams alone.
    cfun = modem.count("AT+CFUN=0");

    // Bad datagrams change nothing, are logged, and the daemon goes on.
    ASSERT_TRUE(hub.send_raw(""));
    ASSERT_TRUE(hub.send_raw(std::string(6000, 'x')));
    ASSERT_TRUE(hub.send_command("no known form at all"));
    // A valid command sent last serves as a marker: once its effect is logged, the datagrams
    // before it have been dealt with and their log lines can be checked.
    ASSERT_TRUE(hub.send_command("cmd set_pdu_mode 0", 120));
    ASSERT_TRUE(wait_logged("PDU/Text mode changed."));
    EXPECT_TRUE(logged("Empty datagram from Msghub ignored."));
    EXPECT_TRUE(logged("Datagram from Msghub too long (6000 bytes), ignored."));
    EXPECT_TRUE(logged("Processing command from Msghub: [no known form at all]"));
    std::string log = root.syslog();
    EXPECT_EQ(occurrences(log, "Modem reset requested from Msghub."), 1) << "one reset for one padded datagram";
    // One reset from start-up plus the one requested.
    EXPECT_EQ(resets_begun(log, "AT+CFUN=0"), 2);
    EXPECT_EQ(modem.count("AT+CFUN=0"), cfun) << "the bad datagrams reset nothing";
    EXPECT_TRUE(daemon.running());
}

TEST_F(MlinkScripted, Usr1GoesOnAndSigtermMarksTheModemNotReady)
{
    answer_like_a_good_modem();
    start();
    ASSERT_TRUE(wait_main_loop());
    ASSERT_EQ(hub.ready_byte(), '1');
    // The default action of SIGUSR1 ends a process, so a command handled afterwards shows that the
    // daemon catches it.
    daemon.signal(SIGUSR1);
    ASSERT_TRUE(hub.send_command("cmd set_pdu_mode 0"));
    ASSERT_TRUE(wait_logged("PDU/Text mode changed.")) << "the loop goes on after SIGUSR1";
    EXPECT_TRUE(daemon.running());
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(limit), 0);
    EXPECT_EQ(hub.ready_byte(), '0');
    EXPECT_TRUE(logged("calling exit(0)"));
}

TEST_F(MlinkScripted, GarbageNeverEndsTheDaemon)
{
    // The explicit length keeps the embedded zero bytes; built from the pointer alone, the string
    // would end after its first byte.
    const std::string garbage("\xff\x00\x1b+WIND: \r\n+CMT: \"\r\n\x80O K?ER\x00+CMTI: \"SM\",", 37);
    modem.on("AT", garbage);
    start();
    ASSERT_TRUE(wait_until([&] { return modem.count("AT+CFUN=0") >= 9; }, limit)) << "it keeps resetting";
    EXPECT_TRUE(daemon.running());
    EXPECT_TRUE(logged("Modem Reset unsuccessful"));
}

TEST_F(MlinkScripted, SilentModemNeverEndsTheDaemon)
{
    start();
    // Three unanswered radio commands per reset: two whole resets have been tried.
    ASSERT_TRUE(wait_until([&] { return modem.count("AT+CFUN=0") >= 6; }, limit));
    EXPECT_TRUE(daemon.running());
}

// One way for start-up to fail: segments decides whether both of msghub's shared segments exist,
// device whether the serial link exists, and message is the text syslog must contain.
struct failure_case {
    const char* name;
    bool segments;
    std::vector<std::string> args;
    bool device;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// failure_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const failure_case& c, std::ostream* os)
{
    *os << c.name;
}

// Does not build on MlinkScripted, whose constructor always makes the device link and the default
// hub; here both depend on the parameter.
class MlinkStartFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(MlinkStartFailure, ExitsWithStatusOneBeforeTalkingToTheModem)
{
    const failure_case& c = GetParam();
    temp_root root(0.01);
    root.write_file("/var/config/general_conf", "log_level=5\n");
    fake_msghub_options options;
    options.job_segment = options.ready_segment = c.segments;
    fake_msghub hub(root, options);
    pty_modem modem;
    if (c.device) {
        ASSERT_EQ(symlink(modem.slave_path().c_str(), root.path("/dev/ttyS0").c_str()), 0);
    }
    child_process daemon;
    ASSERT_TRUE(daemon.start(built_program("mlink"), c.args, root.dir() + "/mlink.out"));
    EXPECT_EQ(daemon.wait_exit(limit), 1);
    std::string log = root.syslog();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(modem.commands().size(), 0u);
    if (!c.segments) {
        EXPECT_EQ(log.find("In - /dev/ttyS0"), std::string::npos) << "the line was never opened";
    }
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, MlinkStartFailure,
    ::testing::Values(failure_case{"no_arguments", true, {}, true, "ERROR! MLINK started with no arguments!"},
                      failure_case{"short_path", true, {"/tt"}, true, "ERROR! MLINK started invalid global_ttySX: [/tt]!"},
                      failure_case{"no_segments", false, {"/dev/ttyS0"}, true, "calling exit(1) because shm_fd is -1"},
                      failure_case{"no_device", true, {"/dev/ttyS0"}, false, "Cannot open the serial device /dev/ttyS0"}),
    [](const ::testing::TestParamInfo<failure_case>& info) { return info.param.name; });

TEST(MlinkCommandPort, TakenPortEndsTheDaemon)
{
    temp_root root(0.01);
    fake_msghub hub(root);
    pty_modem modem;
    ASSERT_EQ(symlink(modem.slave_path().c_str(), root.path("/dev/ttyS0").c_str()), 0);
    // Occupies the command port before the daemon starts. Device link and hub are set up as usual,
    // leaving the port as the reason to fail, and the socket stays open until the daemon has
    // exited.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // Goes through instance_port() instead of using 40403 directly, so that the test holds the
    // port belonging to its own instance.
    addr.sin_port = htons(static_cast<uint16_t>(instance_port(40403)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr), 0);
    child_process daemon;
    ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
    EXPECT_EQ(daemon.wait_exit(limit), 1);
    EXPECT_NE(root.syslog().find("Cannot bind the command port"), std::string::npos);
    close(holder);
}

} // namespace
