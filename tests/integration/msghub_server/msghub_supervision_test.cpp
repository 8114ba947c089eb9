// msghub against the real mlink and the simulated modem: the files of its start-up, mlink started
// and restarted when it dies (seen as a zombie first), dial-out lending the modem and taking it back.
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>

namespace {

using MsghubSupervision = msghub_fixture;

TEST_F(MsghubSupervision, StartUpCreatesItsFiles)
{
    std::string record = root.read_file("/var/run/mlink_pid_file");
    ASSERT_EQ(record.size(), 152u);
    EXPECT_EQ(record.substr(20), std::string(132, '\0')) << "only mlink's own record is written";
    EXPECT_EQ(this->record().device, "/dev/ttyS0");
    std::vector<pid_t> running = mlink_children();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(this->record().pid, static_cast<uint16_t>(running[0]));
    EXPECT_EQ(this->record().dialout, 0);

    EXPECT_EQ(root.read_file("/var/config/sms_stats_file"), std::string(24, '\0'));
    EXPECT_EQ(root.read_file("/var/run/trig_stat"), std::string(8, '\0'));
    EXPECT_EQ(root.read_file("/var/run/wirelessmodems"), "/dev/ttyS0\n");
    // The load at start-up takes the book into memory and removes the marker; the saved (here empty)
    // book stays until a newer save replaces it.
    EXPECT_FALSE(root.exists("/var/run/init_address_book"));
    EXPECT_TRUE(root.exists("/var/AddressBook/Address_Book"));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(root.path("/var/Jobs/PendingJobs.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "select sql from sqlite_master where name = 'job_table'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // SQLite keeps the statement as given, with its first two words in capitals.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                 "CREATE TABLE job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
                 "dt_time datetime, job_data varchar(5120))");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(MsghubSupervision, KilledMlinkIsRestarted)
{
    std::vector<pid_t> first = mlink_children();
    ASSERT_EQ(first.size(), 1u);
    kill(first[0], SIGKILL);
    // msghub looks at its child before reaping it, so the daemon is seen dead as a zombie.
    ASSERT_TRUE(wait_logged("MLINK process went zombie. Pid: " + std::to_string(first[0])));
    ASSERT_TRUE(wait_until(
        [&] {
            std::vector<pid_t> now = mlink_children();
            return now.size() == 1 && now[0] != first[0] && record().pid == static_cast<uint16_t>(now[0]);
        },
        limit));
    EXPECT_TRUE(wait_modem_ready());
    EXPECT_EQ(log_count("Respawn mlink. Device: [/dev/ttyS0]"), 1);
}

TEST_F(MsghubSupervision, DialOutLendsTheModemAndTakesItBack)
{
    std::vector<pid_t> first = mlink_children();
    ASSERT_EQ(first.size(), 1u);
    int checks = log_count("setting check_child_flag = 1");
    EXPECT_EQ(frontend.request("DialoutRequest /dev/ttyS0"), "");
    EXPECT_TRUE(mlink_children().empty());
    msghub_mlink_record lent = record();
    EXPECT_EQ(lent.device, "/dev/ttyS0");
    EXPECT_EQ(lent.pid, 0);
    EXPECT_EQ(lent.dialout, 1);
    // The daemon's end raised SIGCHLD; the monitor must leave the lent modem alone.
    ASSERT_TRUE(wait_until([&] { return log_count("setting check_child_flag = 1") > checks; }, limit));
    EXPECT_EQ(frontend.request("unrelated command"), "ERROR") << "the loop went on";
    EXPECT_TRUE(mlink_children().empty());
    EXPECT_EQ(log_count("Spawn MLINK."), 1);

    EXPECT_EQ(frontend.request("DialoutRelease /dev/ttyS0"), "");
    ASSERT_TRUE(wait_until([&] { return mlink_children().size() == 1; }, limit));
    EXPECT_TRUE(wait_modem_ready());
    EXPECT_EQ(record().dialout, 0);
    EXPECT_EQ(record().pid, static_cast<uint16_t>(mlink_children()[0]));

    // A second release must not start a second daemon on the same line.
    EXPECT_EQ(frontend.request("DialoutRelease /dev/ttyS0"), "");
    EXPECT_EQ(frontend.request("unrelated command"), "ERROR");
    EXPECT_EQ(mlink_children().size(), 1u);
}

TEST_F(MsghubSupervision, DialOutForAnotherDeviceChangesNothing)
{
    for (const char* body : {"DialoutRequest /dev/ttyS1", "DialoutRequest", "DialoutRelease /tmp/x"})
        EXPECT_EQ(frontend.request(body), "") << body;
    EXPECT_EQ(mlink_children().size(), 1u);
    EXPECT_EQ(record().dialout, 0);
    EXPECT_NE(record().pid, 0);
}

} // namespace
