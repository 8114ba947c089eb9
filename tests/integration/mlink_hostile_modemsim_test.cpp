// mlink against the simulated modem under what a slow msghub and a buggy front end do to it: a report
// socket nobody reads never stalls the daemon (reports wait in the spool and arrive once, in order),
// and message commands that cannot be sent never cost a modem reset.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "common/wire/job_file.h"
#include "support/mlink_fixture.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr double limit = 30; // real seconds, generous; a stalled daemon takes minutes or for ever
constexpr double scale = 0.05;
const std::string sender = "+447123456789";
const char* spool = "/var/run/mlink_spool0";

class MlinkHostile : public ::testing::Test {
  protected:
    MlinkHostile() : root(scale), hub(root), sim(root) { root.write_file("/var/config/general_conf", "log_level=5\n"); }
    ~MlinkHostile() override { daemon.stop(); }

    // mlink up, its first "P_JB" read: from here on the test decides when msghub reads.
    void start_mlink()
    {
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
        ASSERT_TRUE(hub.wait_for_count("P_JB", 1, limit)) << read_whole_file(root.dir() + "/mlink.out");
        // The first pass of the loop re-applies the modem's settings after the command it takes;
        // once a second command was taken, messages are delivered directly and acknowledged.
        const std::string no_limit = "cmd set_international_num_dial 0";
        for (int taken = 1; taken <= 2; ++taken) {
            ASSERT_TRUE(hub.send_command(no_limit, 100));
            ASSERT_TRUE(wait_until(
                [&] {
                    return occurrences(root.syslog(), "Processing command from Msghub: [" + no_limit + "]") >= taken;
                },
                limit));
        }
    }
    long long acks()
    {
        std::string reply = sim.command("status");
        size_t brace = reply.find('{');
        return brace == std::string::npos ? -1 : json_int_field(reply.substr(brace), "acks").value_or(-1);
    }

    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process daemon;
};

// What a report is, for comparing sequences: "SMSG <text>" for a received-message record.
std::string report_kind(const std::string& datagram)
{
    if (datagram.rfind("SMSG", 0) != 0 || datagram.rfind("SMSGapi", 0) == 0) return datagram;
    size_t text = datagram.find("^|^hostile ");
    if (text == std::string::npos) return "SMSG ?";
    return "SMSG " + datagram.substr(text + 3, datagram.find("^|^", text + 3) - text - 3);
}

TEST_F(MlinkHostile, AReportSocketNobodyReadsStallsNothing)
{
    start_mlink();
    auto began = std::chrono::steady_clock::now();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        std::string text = "hostile " + std::to_string(i);
        long long before = acks();
        ASSERT_EQ(sim.command("deliver " + sender + " " + text), "OK");
        EXPECT_TRUE(wait_until([&] { return acks() > before; }, limit)) << "delivery not acknowledged";
        expected.push_back("SMSG " + text);
        if (i >= 5) continue;
        std::string job = "/tmp/tmpH" + std::to_string(i) + "-" + std::to_string(100 + i) + "-0-2";
        root.write_file(job, job_file_bytes(0, "job " + std::to_string(i), {"+1555000000" + std::to_string(i)}));
        ASSERT_TRUE(hub.send_command("api " + job, 120));
        EXPECT_TRUE(sim.wait_outbox(static_cast<size_t>(i) + 1, limit)) << "job not sent";
        // The job's reports are out (or spooled) before its line leaves the unfinished-jobs file.
        EXPECT_TRUE(wait_until([&] { return root.read_file("/var/run/unfinished_jobs").empty(); }, limit));
        expected.push_back("P_JB");
        expected.push_back("SMSGapi " + std::to_string(100 + i) + " 0");
    }
    // The reader stays away for a minute of the daemon's clock in all.
    double minute = 60 * scale;
    wait_until(
        [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() >= minute; },
        minute + 1);
    EXPECT_TRUE(root.exists(spool)) << "the socket never filled: the test proves nothing";

    // The reader starts: every report arrives, once and in order, behind the first "P_JB".
    std::vector<std::string> got;
    wait_until(
        [&] {
            got = hub.datagrams();
            return got.size() >= expected.size() + 1;
        },
        limit);
    ASSERT_FALSE(got.empty());
    got.erase(got.begin());
    std::vector<std::string> kinds;
    for (const std::string& d : got)
        kinds.push_back(report_kind(d));
    EXPECT_EQ(kinds, expected);
    EXPECT_TRUE(wait_until([&] { return !root.exists(spool); }, limit));
}

TEST_F(MlinkHostile, MessageCommandsThatCannotBeSentCostNoReset)
{
    start_mlink();
    ASSERT_TRUE(hub.send_command("cmd set_international_num_dial 8", 100));
    const std::vector<std::string> bad = {
        "message 0^|^^|^0^|^5^|^hello",              // empty number
        "message 0^|^+ - ^|^0^|^5^|^hello",          // no digit
        "message 0^|^+15551234567^|^3^|^5^|^hello",  // encoding 3
        "message 0^|^+15551234567^|^-5^|^5^|^hello", // encoding -5
        "message 99999999999^|^+15551234567^|^0^|^5^|^hello",
        "message 0^|^+15551234567^|^0^|^5^|^hello", // beyond the international limit: refused when sent
    };
    int resets_at_start = resets_begun(root.syslog(), "AT+CFUN=0");
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(hub.send_command(bad[static_cast<size_t>(i) % bad.size()], 100));
    ASSERT_TRUE(hub.send_command("message 0^|^1234567^|^0^|^4^|^good", 100));

    ASSERT_TRUE(sim.wait_outbox(1, limit)) << "the good message waited behind the bad ones";
    EXPECT_TRUE(hub.wait_for_count("P_JB", 1 + 51, limit)) << "every command, refused or sent, frees the modem";
    auto lines = sim.outbox_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(json_string_field(lines[0], "to"), "1234567");
    EXPECT_EQ(json_string_field(lines[0], "text"), "good");
    std::string log = root.syslog();
    EXPECT_EQ(occurrences(log, "Message failed max retries, reseting modem"), 0);
    EXPECT_EQ(resets_begun(log, "AT+CFUN=0"), resets_at_start);
}

} // namespace
