// mlink receiving while msghub's report socket is missing: every record waits in the spool, the modem
// is told the message is taken only once it is spooled, and the spool reaches msghub, in order and once,
// as soon as the socket is there again, also after mlink was killed and started anew.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double limit = 30; // real seconds, generous
const std::string sender = "+447123456789";
// "hello world!" from 44712345678 behind an empty service-centre address.
const std::string plain_pdu = "00040B914417325476F80000208062917314080CE8329BFD06DDDF72363904";
const char* spool = "/var/run/mlink_spool0";

fake_msghub_options without_socket()
{
    fake_msghub_options o;
    o.report_socket = false;
    return o;
}

fake_msghub_options socket_only()
{
    fake_msghub_options o;
    o.job_segment = o.ready_segment = o.pid_file = false;
    return o;
}

class MlinkSpool : public ::testing::Test {
  protected:
    // The root's time scale of 0.01 turns a 30-second device wait into 0.3 s of real time.
    MlinkSpool() : root(0.01), hub(root, without_socket()), sim(root)
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
    }
    // Runs before any member is destroyed, so mlink ends while its root, segments and modem still
    // exist.
    ~MlinkSpool() override { daemon.stop(); }

    void start_mlink()
    {
        // The simulator keeps running across a daemon restart, and its ack count and stored
        // messages carry over with it.
        if (!sim.running()) {
            ASSERT_TRUE(sim.start());
        }
        // The syslog still holds the lines of earlier starts, so a restart is recognised by one
        // line more than before: with 1 already there, the wait ends at 2.
        size_t loops = occurrences("Start main loop.");
        ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
        ASSERT_TRUE(wait_until([&] { return occurrences("Start main loop.") > loops; }, limit))
            << read_whole_file(root.dir() + "/mlink.out");
    }
    size_t occurrences(const std::string& text)
    {
        std::string log = root.syslog();
        size_t n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
            ++n;
        return n;
    }
    void control(const std::string& line) { ASSERT_EQ(sim.command(line), "OK") << line; }
    std::optional<long long> status(const std::string& field)
    {
        // The JSON object follows other text in the reply, so parsing begins at the first brace; a
        // reply without one gives nullopt.
        std::string reply = sim.command("status");
        size_t brace = reply.find('{');
        return brace == std::string::npos ? std::nullopt : json_int_field(reply.substr(brace), field);
    }
    // A failed query gives nullopt, which is not equal to 0, so it can't pass for an empty SIM.
    std::optional<long long> stored_on_sim()
    {
        std::string reply = sim.command("status");
        size_t brace = reply.find('{');
        auto counts = brace == std::string::npos ? std::nullopt : json_object_field(reply.substr(brace), "stored");
        return counts ? json_int_field(*counts, "SM") : std::nullopt;
    }
    bool spooled(const std::string& text)
    {
        return wait_until([&] { return root.read_file(spool).find(text) != std::string::npos; }, limit);
    }
    // The socket appears: a stand-in msghub with only the report socket (the segments stay).
    std::vector<std::string> records_once_socket_appears(size_t n)
    {
        report = std::make_unique<fake_msghub>(root, socket_only());
        std::vector<std::string> out;
        // A timeout isn't reported here: the caller gets whatever arrived and checks the count
        // itself.
        wait_until(
            [&] {
                // Each poll reads the whole list again, so without clearing, earlier records would
                // be counted twice.
                out.clear();
                for (const std::string& d : report->datagrams())
                    if (d.rfind("SMSG", 0) == 0) out.push_back(d);
                return out.size() >= n;
            },
            limit);
        return out;
    }

    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process daemon;
    std::unique_ptr<fake_msghub> report;
};

bool has_text(const std::string& record, const std::string& text)
{
    // Separators on both sides make the text match a complete field, not part of a longer one.
    return record.find("^|^" + text + "^|^") != std::string::npos;
}

TEST_F(MlinkSpool, RecordsWaitForTheSocketAndArriveInOrderOnce)
{
    start_mlink();
    auto acks = status("acks").value_or(0);
    control("deliver " + sender + " first in text mode");
    ASSERT_TRUE(spooled("first in text mode"));
    EXPECT_TRUE(wait_until([&] { return status("acks").value_or(0) > acks; }, limit)) << "spooled but not acked";

    // PDU mode is a setting read at start; the spool outlives the daemon that wrote it.
    daemon.stop();
    root.write_file("/var/config/api.conf", "pdu-status=enable\n");
    start_mlink();
    // Taken afresh, since the count already includes the first message's ack.
    acks = status("acks").value_or(0);
    control("deliver-pdu " + plain_pdu);
    ASSERT_TRUE(spooled("hello world!"));
    EXPECT_TRUE(wait_until([&] { return status("acks").value_or(0) > acks; }, limit)) << "spooled but not acked";

    control("store SM " + sender + " third from the sim");
    // An empty SIM store shows the message was deleted. The spool is then read once, without
    // polling, because a wait would hide a deletion that came before the spooling.
    ASSERT_TRUE(wait_until([&] { return stored_on_sim() == 0; }, limit));
    EXPECT_NE(root.read_file(spool).find("third from the sim"), std::string::npos) << "deleted before spooled";

    std::vector<std::string> r = records_once_socket_appears(3);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(has_text(r[0], "first in text mode")) << r[0];
    EXPECT_TRUE(has_text(r[1], "hello world!")) << r[1];
    EXPECT_TRUE(has_text(r[2], "third from the sim")) << r[2];
    EXPECT_TRUE(wait_until([&] { return !root.exists(spool); }, limit));

    // With the socket back, a new message goes straight through, after the spooled ones.
    control("deliver " + sender + " after the spool");
    ASSERT_TRUE(report->wait_for("after the spool", limit));
    std::vector<std::string> all;
    for (const std::string& d : report->datagrams())
        if (d.rfind("SMSG", 0) == 0) all.push_back(d);
    // Three spooled records plus the new one; a record sent twice would make five.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(has_text(all[3], "after the spool"));
}

TEST_F(MlinkSpool, ARestartedDaemonSendsTheSpoolItFinds)
{
    start_mlink();
    control("deliver " + sender + " kept across a restart");
    ASSERT_TRUE(spooled("kept across a restart"));
    // SIGKILL leaves the daemon no chance to save anything on exit, so the record must already be
    // in the file. Waiting for the exit keeps the old process from delivering it once the socket
    // appears.
    daemon.signal(SIGKILL);
    ASSERT_TRUE(daemon.wait_exit(limit).has_value());

    report = std::make_unique<fake_msghub>(root, socket_only());
    start_mlink();
    ASSERT_TRUE(wait_until([&] { return report->wait_for("kept across a restart", 0.1); }, limit));
    // Copies are counted only after the spool file is gone, when its sending is over.
    EXPECT_TRUE(wait_until([&] { return !root.exists(spool); }, limit));
    int copies = 0;
    for (const std::string& d : report->datagrams())
        copies += has_text(d, "kept across a restart");
    EXPECT_EQ(copies, 1);
}

} // namespace
