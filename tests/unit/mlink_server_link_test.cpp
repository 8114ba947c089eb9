// The msghub link: number limits, command datagrams and the report socket, against the fake msghub.
#include "common/instance.h"
#include "common/log.h"
#include "mlink/server_link.h"
#include "mlink/state.h"
#include "support/fake_msghub.h"
#include "support/mlink_fixture.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/shm.h>
#include <unistd.h>

namespace {

TEST(CheckNumberLength, StripsAndCounts)
{
    // Expected 1 means the number is within the limit. The leading "+" isn't counted, so "+44
    // (0)12-34" becomes "+4401234" with seven digits, which passes limit 7 and fails limit 6. A
    // "+" further in is dropped with the other non-digits, and limit 0 lets twelve digits through.
    const struct {
        const char* number;
        int limit;
        const char* stripped;
        int expected;
    } cases[] = {
        {"+441234567890", 10, "+441234567890", 0},
        {"0123456789", 10, "0123456789", 1},
        {"+441234567890", 0, "+441234567890", 1},
        {"+44 (0)12-34", 7, "+4401234", 1},
        {"+44 (0)12-34", 6, "+4401234", 0},
        {"12+34", 4, "1234", 1},
        {"++12", 2, "+12", 1},
        {"abc", 3, "", 1},
        {"", 5, "", 1},
        {"+", 1, "+", 1},
    };
    for (const auto& c : cases) {
        mlink().max_digits = c.limit;
        std::string number = c.number;
        EXPECT_EQ(check_number_length(number), c.expected) << c.number << " limit " << c.limit;
        EXPECT_EQ(number, c.stripped);
    }
    // The limit sits in process-wide state, so it is put back for the tests that run after this
    // one.
    mlink().max_digits = 0;
}

class ServerLink : public ::testing::Test {
protected:
    ServerLink()
    {
        prepare_mlink_test(root);
    }
    // Runs before hub and root are destroyed. A test that opened no descriptor leaves a negative
    // value, which must not reach close().
    ~ServerLink() override
    {
        if (mlink().commfd >= 0) close(mlink().commfd);
        if (mlink().msghub_fd >= 0) close(mlink().msghub_fd);
    }
    // Sends one datagram to the command port and lets the daemon's handler take it.
    void deliver(const std::string& bytes)
    {
        // A failed ASSERT here returns from deliver() only; the calling test carries on with its
        // own checks.
        ASSERT_TRUE(hub.send_raw(bytes));
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(mlink().commfd, &readable);
        // Waiting for readability first keeps the handler from running before the datagram is
        // there. An empty datagram also makes the socket readable.
        struct timeval tv = {5, 0};
        ASSERT_EQ(select(mlink().commfd + 1, &readable, nullptr, nullptr, &tv), 1);
        msghub_process_cmds();
    }

    // Must stay declared before hub, whose initialiser takes it.
    temp_root root{0.01};
    fake_msghub hub{root};
};

TEST_F(ServerLink, FakeMsghubPreparesWhatMlinkAttaches)
{
    // Size 0 without IPC_CREAT only looks up an existing segment, so this fails unless the fake
    // msghub has already created it.
    int job = shmget(instance_ipc_key(12), 0, 0);
    int ready = shmget(instance_ipc_key(99), 0, 0);
    ASSERT_GE(job, 0);
    ASSERT_GE(ready, 0);
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(job, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, 18u);
    ASSERT_EQ(shmctl(ready, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_segsz, 1u);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0666u);
    EXPECT_EQ(hub.ready_byte(), '0');
    EXPECT_EQ(root.read_file("/var/run/mlink_pid_file"), std::string(20, '\0'));
}

TEST_F(ServerLink, ReportsReachMsghubWithoutTerminator)
{
    mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET");
    ASSERT_GE(mlink().msghub_fd, 0);
    EXPECT_EQ(request_pending_job(), 0);
    EXPECT_EQ(msghub_send_message("SMSGapi 7 1"), 0);
    // The second report is the one waited for: datagrams on a local socket keep their order, so
    // "P_JB" is there too by then.
    ASSERT_TRUE(hub.wait_for("SMSGapi", 5));
    // The whole strings are compared, so a terminating zero sent along would make "P_JB" five
    // bytes and fail.
    EXPECT_EQ(hub.datagrams(), (std::vector<std::string>{"P_JB", "SMSGapi 7 1"}));
}

TEST_F(ServerLink, ReportToAnAbsentMsghubIsSpooled)
{
    report_spool() = report_spool_state{};
    mlink().msghub_fd = start_unix_domain("/var/run/NO_SUCH_SOCKET");
    ASSERT_GE(mlink().msghub_fd, 0);
    // Success here means the report was kept, not delivered.
    EXPECT_EQ(msghub_send_message("P_JB"), 0);
    EXPECT_NE(root.syslog().find("Message to Msghub failed."), std::string::npos);
    // A record is the byte count, a line feed, the bytes and a line feed.
    EXPECT_EQ(root.read_file("/var/run/mlink_spool0"), "4\nP_JB\n");
    // Neither sent nor spooled: the caller hears of it.
    std::filesystem::remove(root.path("/var/run/mlink_spool0"));
    // A directory at the spool's path can't be opened for writing, so the fallback fails as well.
    std::filesystem::create_directories(root.path("/var/run/mlink_spool0"));
    EXPECT_EQ(msghub_send_message("P_JB"), -1);
    report_spool() = report_spool_state{};
}

TEST_F(ServerLink, CommandPortIsTakenOnlyOnce)
{
    mlink().commfd = msghub_open_commfd();
    ASSERT_GE(mlink().commfd, 0);
    // The first descriptor is still open and holds the address, so a second bind must fail.
    EXPECT_EQ(msghub_open_commfd(), -1);
    EXPECT_NE(root.syslog().find("bind fails"), std::string::npos);
}

TEST_F(ServerLink, CommandDatagrams)
{
    mlink().commfd = msghub_open_commfd();
    ASSERT_GE(mlink().commfd, 0);
    struct command {
        std::string bytes;
        int max_digits;
        int pdu_mode;
        std::string signal_cmd; // "" = left as it was
    };
    auto padded = [](std::string text, size_t size) {
        text.resize(size, '\0');
        return text;
    };
    // The order matters, as state carries over from row to row. The limits 12 and 15 come just
    // before a missing and an unreadable argument, so the fall to 0 shows. A signal command
    // without an argument or without the "AT" prefix leaves AT+CESQ in place, and one of 62
    // characters is cut to 49. The overlong datagram asks for PDU mode 1, yet the mode stays 0.
    const command cases[] = {
        {"cmd set_international_num_dial 10", 10, 0, "AT+CSQ"},
        {padded("cmd set_international_num_dial 12", 100), 12, 0, "AT+CSQ"},
        {"cmd set_international_num_dial", 0, 0, "AT+CSQ"},
        {"cmd set_international_num_dial 15", 15, 0, "AT+CSQ"},
        {"cmd set_international_num_dial x", 0, 0, "AT+CSQ"},
        {"cmd set_pdu_mode 1", 0, 1, "AT+CSQ"},
        {padded("cmd set_pdu_mode 0", 120), 0, 0, "AT+CSQ"},
        {"cmd signal_strength_cmd AT+CESQ", 0, 0, "AT+CESQ"},
        {"cmd signal_strength_cmd", 0, 0, "AT+CESQ"},
        {"cmd signal_strength_cmd +CSQ", 0, 0, "AT+CESQ"},
        {"cmd signal_strength_cmd at+csq", 0, 0, "at+csq"},
        {"cmd signal_strength_cmd AT" + std::string(60, 'Q'), 0, 0, "AT" + std::string(47, 'Q')},
        {"cmd unknown_thing 5", 0, 0, ""},
        {"cmd set_pdu_mode 1" + std::string(5200, ' '), 0, 0, ""},
        {std::string(1, '\0'), 0, 0, ""},
        {"", 0, 0, ""},
    };
    std::string last_signal = "AT+CSQ";
    for (const command& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        deliver(c.bytes);
        if (!c.signal_cmd.empty()) last_signal = c.signal_cmd;
        EXPECT_EQ(mlink().max_digits, c.max_digits);
        EXPECT_EQ(mlink().pdu_mode_status_config, c.pdu_mode);
        EXPECT_EQ(mlink().signal_strength_cmd, last_signal);
    }
    std::string log = root.syslog();
    EXPECT_NE(log.find("Datagram from Msghub too long"), std::string::npos);
    EXPECT_NE(log.find("Empty datagram from Msghub ignored."), std::string::npos);
    EXPECT_NE(log.find("Finished processing message from msghub"), std::string::npos);
}

TEST_F(ServerLink, InternationalDialingFile)
{
    // Whichever key comes first decides: max-digits=12 ahead of "disable" gives 12, while
    // "disable" ahead of it gives 0. Without either key, or without the file, the start value
    // stays.
    const struct {
        const char* content;
        int start;
        int expected;
    } cases[] = {
        {"int-dialing=enable\nmax-digits=11\n", 0, 11},
        {"max-digits=12\nint-dialing=disable\n", 0, 12},
        {"int-dialing=disable\nmax-digits=12\n", 5, 0},
        {"something=else\n", 5, 5},
        {nullptr, 7, 7},
    };
    for (const auto& c : cases) {
        // Removes the previous row's file, so that the nullptr row really finds none.
        std::remove(root.path("/var/config/international_dialing").c_str());
        if (c.content) root.write_file("/var/config/international_dialing", c.content);
        mlink().max_digits = c.start;
        read_international_dialing();
        EXPECT_EQ(mlink().max_digits, c.expected) << (c.content ? c.content : "(no file)");
    }
}

} // namespace
