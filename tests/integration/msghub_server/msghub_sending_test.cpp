// Sending end to end: msghub with the real mlink on the simulated modem. Requests expanded through the
// address book reach the modem once per distinct number, directly or after waiting in the pending-job
// store (priority 3 before 2 before 1, oldest first, also across a restart); API jobs get their status
// records; the SQL logger and the LB agent get their records and jobs; the store refuses jobs when full;
// loggers that stop reading hold nothing up and get their records, in order, once they read again.
#include "common/instance.h"
#include "msghub/server/peers.h"
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <sqlite3.h>
#include <sys/shm.h>
#include <sys/stat.h>

namespace {

constexpr uint32_t first_status_id = 1;
constexpr uint32_t status_records = 40;

// A request file in the front end's text form.
std::string request_text(const std::string& text, const std::string& numbers, const std::string& names = "",
                         const std::string& groups = "")
{
    return "web)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" + std::to_string(numbers.size()) +
           ":" + numbers + ")|(NAME:" + std::to_string(names.size()) + ":" + names +
           ")|(GROUP:" + std::to_string(groups.size()) + ":" + groups;
}

class MsghubSending : public msghub_fixture {
  protected:
    // alice +1001 and bob +1002 are friends; a second alice +1003; carol +1004 is the team.
    void prepare_root() override
    {
        root.write_file("/var/AddressBook/groups", "friends\nteam\n");
        root.write_file("/var/AddressBook/Address_Book", "alice^|^+1001^|^^|^1,^|^\n"
                                                         "alice^|^+1003^|^^|^^|^\n"
                                                         "bob^|^+1002^|^^|^1,^|^\n"
                                                         "carol^|^+1004^|^^|^2,^|^\n");
        std::string records(4 + 72 * status_records, '\0');
        for (uint32_t k = 0; k < status_records; ++k) {
            uint32_t id = first_status_id + k;
            std::memcpy(&records[4 + 72 * k], &id, 4);
        }
        root.write_file("/var/config/api_stat.st", records);
        root.write_file("/bin/msntp", "#!/bin/sh\necho started >> \"$SMSGW_ROOT/msntp_started\"\n");
        chmod(root.path("/bin/msntp").c_str(), 0755);
    }

    int status_of(uint32_t id) const
    {
        std::string bytes = root.read_file("/var/config/api_stat.st");
        uint16_t bits = 0;
        size_t at = 4 + 72 * (id - first_status_id) + 4;
        if (bytes.size() >= at + 2) std::memcpy(&bits, bytes.data() + at, 2);
        return bits >> 6;
    }

    // The numbers the modem accepted a message of this text for, in order.
    std::vector<std::string> sent_to(const std::string& text) const
    {
        std::vector<std::string> to;
        for (const std::string& line : sim.outbox_lines())
            if (json_string_field(line, "text") == text) to.push_back(json_string_field(line, "to").value_or(""));
        return to;
    }
    bool wait_sent(const std::string& text, size_t n) const
    {
        return wait_until([&] { return sent_to(text).size() >= n; }, limit);
    }

    // A job is out while mlink holds one: mlink is stopped once it asked for its first job, and a first
    // request ("holder") goes to it and waits unread, so the requests after it are stored until
    // release_jobs lets mlink go on (it sends the holder, then asks for the stored jobs).
    void hold_jobs()
    {
        ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
        std::vector<pid_t> daemons = mlink_children();
        ASSERT_EQ(daemons.size(), 1u);
        held_ = daemons[0];
        ASSERT_EQ(kill(held_, SIGSTOP), 0);
        ASSERT_EQ(request("send-sms ", "/tmp/holder-0-2", request_text("holder", "+1999")), "");
    }
    void release_jobs()
    {
        if (held_ > 0 && process_name(held_) == "mlink") kill(held_, SIGCONT);
        held_ = 0;
    }
    void TearDown() override
    {
        release_jobs();
        msghub_fixture::TearDown();
    }
    pid_t held_ = 0;

    // Writes the request file and sends its "send-sms" line; the reply.
    std::string request(const std::string& line_prefix, const std::string& path, const std::string& text)
    {
        root.write_file(path, text);
        return frontend.request(line_prefix + path).value_or("(no reply)");
    }

    // The job files msghub wrote under /tmp that are still there.
    std::vector<std::string> job_files() const
    {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(root.path("/tmp")))
            if (e.path().filename().string().starts_with("job")) found.push_back(e.path().filename().string());
        return found;
    }
    // Once mlink is done with them, no job file (numbers and text) stays behind.
    bool wait_job_files_gone() const
    {
        return wait_until([&] { return job_files().empty(); }, limit);
    }

    uint16_t hp_jobexist() const
    {
        int id = shmget(instance_ipc_key(12), 0, 0);
        if (id < 0) return 0xffff;
        void* p = shmat(id, nullptr, SHM_RDONLY);
        if (p == reinterpret_cast<void*>(-1)) return 0xffff;
        uint16_t flag = *static_cast<uint16_t*>(p);
        shmdt(p);
        return flag;
    }
};

// The SQL-log record: list, remote id, encoding, message id, text, user.
struct sql_record {
    std::string list;
    int32_t remote_id = -1, enctype = -1, msg_id = -1;
    std::string text, user;
};
std::optional<sql_record> read_sql_record(const std::string& bytes)
{
    sql_record r;
    size_t at = 0;
    auto int32 = [&](int32_t& v) {
        if (bytes.size() < at + 4) return false;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return true;
    };
    auto counted = [&](std::string& s) {
        int32_t n = 0;
        if (!int32(n) || n < 0 || bytes.size() < at + static_cast<size_t>(n)) return false;
        s = bytes.substr(at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        return true;
    };
    if (!counted(r.list) || !int32(r.remote_id) || !int32(r.enctype) || !int32(r.msg_id) || !counted(r.text) ||
        !counted(r.user) || at != bytes.size())
        return std::nullopt;
    return r;
}

// The path of an "add <path>" datagram.
std::string added_path(const std::string& datagram)
{
    if (!datagram.starts_with("add ") || datagram.back() != '\0') return "";
    return datagram.substr(4, datagram.size() - 5);
}

TEST_F(MsghubSending, DirectRequestReachesEachDistinctNumberOnce)
{
    ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
    const std::string text = "hello all";
    EXPECT_EQ(request("send-sms ", "/tmp/direct-0-2",
                      request_text(text, "+1009^|^+1002", "0^|^alice^|^+1010^|^word", "friends")),
              "");
    ASSERT_TRUE(wait_sent(text, 5));
    // The job ended (mlink asks again) and nothing more came of it.
    ASSERT_TRUE(wait_until([&] { return log_count("Modem daemon asks for a job") >= 2; }, limit));
    std::vector<std::string> to = sent_to(text);
    EXPECT_EQ(std::multiset<std::string>(to.begin(), to.end()),
              (std::multiset<std::string>{"+1001", "+1002", "+1003", "+1009", "+1010"}));
    EXPECT_FALSE(root.exists("/tmp/direct-0-2"));
    EXPECT_TRUE(wait_job_files_gone()) << testing::PrintToString(job_files());

    ASSERT_TRUE(sql_logger.wait_for_count(1, limit));
    std::string path = added_path(sql_logger.datagrams()[0]);
    ASSERT_TRUE(path.starts_with("/var/")) << path;
    std::optional<sql_record> r = read_sql_record(root.read_file(path));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->list, ",+1009,+1002,alice,+1010,friends");
    EXPECT_EQ(r->remote_id, 0);
    EXPECT_EQ(r->msg_id, 0);
    EXPECT_EQ(r->text, text);
    EXPECT_EQ(r->user, "web");
}

// A job whose datagram still waits in mlink's socket when mlink dies would die with the socket: the
// next daemon is given it through the unfinished-jobs list, and it goes out once.
TEST_F(MsghubSending, AJobTheDaemonNeverReadGoesToTheNextOneOnce)
{
    ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
    std::vector<pid_t> daemons = mlink_children();
    ASSERT_EQ(daemons.size(), 1u);
    ASSERT_EQ(kill(daemons[0], SIGSTOP), 0); // it reads nothing from now on
    auto records = [&] {
        std::error_code ec;
        std::filesystem::directory_iterator it(root.path("/var/run/mlink_handout"), ec);
        return ec ? 0 : std::distance(it, std::filesystem::directory_iterator{});
    };
    const std::string text = "never read";
    EXPECT_EQ(request("send-sms ", "/tmp/unread-0-2", request_text(text, "+1009")), "");
    ASSERT_TRUE(wait_until([&] { return records() == 1; }, limit)) << "the hand-out is recorded";
    ASSERT_EQ(kill(daemons[0], SIGKILL), 0);
    ASSERT_TRUE(wait_sent(text, 1));
    ASSERT_TRUE(wait_until([&] { return log_count("Modem daemon asks for a job") >= 2; }, limit));
    EXPECT_EQ(sent_to(text), std::vector<std::string>{"+1009"});
    EXPECT_EQ(records(), 0);
    EXPECT_TRUE(logged("Job handed to the previous mlink and never read by it"));

    // A job the daemon read leaves no record behind.
    EXPECT_EQ(request("send-sms ", "/tmp/read-0-2", request_text("read at once", "+1002")), "");
    ASSERT_TRUE(wait_sent("read at once", 1));
    EXPECT_TRUE(wait_until([&] { return records() == 0; }, limit));
}

TEST_F(MsghubSending, StoredJobsGoOutByPriorityThenAge)
{
    hold_jobs();
    // A front-end name carries modem and priority only: "-0-3" is priority 3, not modem 3.
    EXPECT_EQ(request("send-sms ", "/tmp/low-0-1", request_text("low", "+2001")), "OK");
    EXPECT_EQ(request("send-sms ", "/tmp/first-0-3", request_text("it's urgent", "+2003")), "OK");
    EXPECT_EQ(request("send-sms ", "/tmp/mid-0-2", request_text("mid", "+2002")), "OK");
    EXPECT_EQ(request("send-sms api ", "/tmp/api-5-0-3", request_text("urgent too", "+2004")), "OK");
    EXPECT_FALSE(root.exists("/tmp/first-0-3"));
    EXPECT_EQ(root.read_file("/var/run/job_stats_file"), "4\n1\n1\n2\n0\n1");
    EXPECT_EQ(hp_jobexist(), 1);

    release_jobs();
    ASSERT_TRUE(wait_sent("low", 1));
    std::vector<std::string> order;
    for (const std::string& line : sim.outbox_lines())
        order.push_back(json_string_field(line, "text").value_or(""));
    std::erase_if(order, [](const std::string& t) {
        return t != "low" && t != "it's urgent" && t != "mid" && t != "urgent too";
    });
    EXPECT_EQ(order, (std::vector<std::string>{"it's urgent", "urgent too", "mid", "low"}));
    EXPECT_EQ(sent_to("it's urgent"), std::vector<std::string>{"+2003"});
    EXPECT_EQ(hp_jobexist(), 0);
    EXPECT_TRUE(wait_until([&] { return root.read_file("/var/run/job_stats_file") == "0\n0\n0\n0\n0\n5"; }, limit))
        << root.read_file("/var/run/job_stats_file");
    // The API job was taken (2) when it was dispatched; mlink's outcome "SMSGapi 5 0" then makes its
    // record "sent" (0) and "last-done" follows.
    EXPECT_TRUE(wait_until([&] { return status_of(5) == 0; }, limit)) << status_of(5);
    EXPECT_TRUE(wait_until(
        [&] { return root.read_file("/var/config/api.conf").find("last-done=5") != std::string::npos; }, limit))
        << root.read_file("/var/config/api.conf");
    EXPECT_TRUE(wait_job_files_gone()) << testing::PrintToString(job_files());
}

// A received-message record as mlink reports it, numbered.
std::string received(int k)
{
    return "SMSG0^|^+15551234567^|^08/12/15^|^10:20:30^|^note " + std::to_string(k) + "^|^0^|^";
}

TEST_F(MsghubSending, LoggersThatStopReadingHoldNothingUp)
{
    // Neither stand-in reads until the end: their queues fill after a few records.
    ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
    // Few enough that a server stuck on a logger still takes every report (no test hangs on it).
    constexpr int records = 12, jobs = 12;
    for (int k = 0; k < records; ++k)
        ASSERT_TRUE(send_report(root, received(k)));
    for (int k = 0; k < jobs; ++k) {
        std::string reply = request("send-sms ", "/tmp/stall" + std::to_string(k) + "-0-2",
                                    request_text("stall", "+30" + std::to_string(10 + k)));
        ASSERT_TRUE(reply == "" || reply == "OK") << k << ": " << reply;
    }
    ASSERT_TRUE(wait_sent("stall", jobs));
    EXPECT_EQ(frontend.request("get-sms total-entries groups^|^"), "2");
    EXPECT_TRUE(logged("The inbox logger's queue is full: records wait in msghub"));

    // Reading again, the loggers get everything, oldest first.
    ASSERT_TRUE(inbox_logger.wait_for_count(2 * records, limit));
    std::vector<std::string> inbox = inbox_logger.datagrams();
    ASSERT_EQ(inbox.size(), 2u * records);
    for (int k = 0; k < records; ++k)
        EXPECT_EQ(inbox[2 * k + 1], received(k) + '\0') << k;
    ASSERT_TRUE(sql_logger.wait_for_count(jobs, limit));
    std::set<std::string> paths;
    for (const std::string& d : sql_logger.datagrams()) {
        ASSERT_TRUE(read_sql_record(root.read_file(added_path(d)))) << d;
        paths.insert(added_path(d));
    }
    EXPECT_EQ(paths.size(), static_cast<size_t>(jobs));

    // A logger that never reads again: its backlog is bounded, the newest records go with a log line,
    // and those kept still come in order.
    const int more = static_cast<int>(logger_backlog_room) + 30;
    for (int k = 0; k < more; ++k)
        ASSERT_TRUE(send_report(root, received(100 + k)));
    ASSERT_TRUE(wait_logged("The inbox logger does not read: 64 records wait, a new one is dropped"));
    EXPECT_EQ(frontend.request("get-sms total-entries groups^|^"), "2");
    ASSERT_TRUE(wait_logged("(trigname:[note " + std::to_string(100 + more - 1) + "]"));
    ASSERT_TRUE(inbox_logger.wait_for_count(2 * (records + logger_backlog_room), limit));
    std::vector<std::string> later = inbox_logger.datagrams();
    later.erase(later.begin(), later.begin() + 2 * records);
    ASSERT_GE(later.size(), 2 * logger_backlog_room);
    ASSERT_LT(later.size(), 2u * more);
    for (size_t i = 1; i < later.size(); i += 2)
        EXPECT_EQ(later[i], received(100 + static_cast<int>(i / 2)) + '\0') << i;
}

TEST_F(MsghubSending, ApiJobNamingAnUnknownGroupSendsNothing)
{
    ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
    EXPECT_EQ(request("send-sms api ", "/tmp/ghost-7-0-2", request_text("to nobody", "", "", "ghost^|^friends")), "");
    ASSERT_TRUE(wait_until([&] { return status_of(7) == 606; }, limit));
    // The next job goes out at once: nothing of the refused one was handed over.
    EXPECT_EQ(request("send-sms ", "/tmp/after-0-2", request_text("after", "+1009")), "");
    ASSERT_TRUE(wait_sent("after", 1));
    EXPECT_TRUE(sent_to("to nobody").empty());
    for (const auto& e : std::filesystem::directory_iterator(root.path("/tmp")))
        EXPECT_FALSE(e.path().filename().string().ends_with("-7-0-2")) << e.path();
}

TEST_F(MsghubSending, FullStoreRefusesTheJob)
{
    hold_jobs();
    std::filesystem::resize_file(root.path("/var/Jobs/PendingJobs.db"), 4194304);
    EXPECT_EQ(request("send-sms api ", "/tmp/full-8-0-2", request_text("no room", "+5001")), "");
    EXPECT_EQ(status_of(8), 608);
    EXPECT_TRUE(root.exists("/var/Jobs/jobfull"));
    EXPECT_FALSE(root.exists("/tmp/full-8-0-2"));
}

TEST_F(MsghubSending, LbAgentGetsStoredJobsAndItsReportsAreRecorded)
{
    hold_jobs();
    EXPECT_EQ(request("send-sms ", "/tmp/lb-0-2", request_text("via slave", "+3001")), "OK");
    EXPECT_EQ(request("send-sms api ", "/tmp/lbapi-9-0-3", request_text("api via slave", "+3002")), "OK");

    ASSERT_TRUE(lb_agent.send("LB_OK request"));
    ASSERT_TRUE(lb_agent.wait_for_count(1, limit));
    std::string api_name = lb_agent.datagrams()[0];
    ASSERT_TRUE(api_name.ends_with(std::string("-9-0-3api") + '\0')) << api_name;
    api_name = api_name.substr(0, api_name.size() - 4);
    EXPECT_EQ(root.read_file(api_name).size(), 12 + std::string("api via slave").size() + 51);
    EXPECT_EQ(status_of(9), 2);

    // The slave sent it: the record goes to the SQL logger with the slave's id, the status is 6, and the
    // agent's "request" hands it the next job.
    ASSERT_TRUE(lb_agent.send("LB_OK request 9 0 10.0.0.7:4:5"));
    ASSERT_TRUE(lb_agent.wait_for_count(2, limit));
    std::string name = lb_agent.datagrams()[1];
    ASSERT_EQ(name.size(), 100u);
    EXPECT_TRUE(std::string(name.c_str()).ends_with("-0-2")) << name;
    EXPECT_EQ(status_of(9), 6);
    // The holder's record went to the logger when the holder went to mlink; then the slave's.
    ASSERT_TRUE(sql_logger.wait_for_count(2, limit));
    std::optional<sql_record> r = read_sql_record(root.read_file(added_path(sql_logger.datagrams()[1])));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->list, ",+3002");
    EXPECT_EQ(r->remote_id, 4);
    EXPECT_EQ(r->msg_id, 9);

    ASSERT_TRUE(lb_agent.send("LB_OK request"));
    ASSERT_TRUE(lb_agent.wait_for_count(3, limit));
    EXPECT_EQ(lb_agent.datagrams()[2], std::string("NOJOBS", 7));
    EXPECT_TRUE(sent_to("via slave").empty());

    // What the agent was given leaves mlink free: once it sent the holder, the next request goes to it
    // at once rather than into the store.
    release_jobs();
    ASSERT_TRUE(wait_sent("holder", 1));
    ASSERT_TRUE(wait_until([&] { return log_count("Modem daemon asks for a job") >= 2; }, limit));
    EXPECT_EQ(request("send-sms ", "/tmp/direct-0-2", request_text("straight on", "+3003")), "");
    ASSERT_TRUE(wait_sent("straight on", 1));
}

TEST_F(MsghubSending, RowsLeftByAnEarlierRunAreSentAfterARestart)
{
    hold_jobs();
    EXPECT_EQ(request("send-sms ", "/tmp/later-0-1", request_text("later", "+4002")), "OK");
    EXPECT_EQ(request("send-sms ", "/tmp/sooner-0-2", request_text("sooner", "+4001")), "OK");
    hub.stop();
    ASSERT_TRUE(start_msghub());
    ASSERT_TRUE(wait_modem_ready());
    ASSERT_TRUE(wait_sent("later", 1));
    EXPECT_EQ(sent_to("sooner"), std::vector<std::string>{"+4001"});
    EXPECT_EQ(sent_to("later"), std::vector<std::string>{"+4002"});
}

TEST_F(MsghubSending, TimeClientIsStartedOnce)
{
    ASSERT_TRUE(wait_until([&] { return root.exists("/msntp_started"); }, limit));
    EXPECT_EQ(frontend.request("probe x"), "ERROR"); // the loop went on
    EXPECT_EQ(root.read_file("/msntp_started"), "started\n");
}

TEST_F(MsghubSending, BadRequestFilesAreRefusedAndNothingElseIsLost)
{
    // The store takes any file of 1 to 5120 bytes as it is ("OK") and drops a bad one when it is taken;
    // the direct path reads the file at once. Either way nothing of a bad file is sent.
    struct bad_case {
        const char* name;
        std::string bytes;
        const char* stored_reply;
    };
    const bad_case cases[] = {
        {"empty", "", ""},
        {"cut", "web)|(0)|(5)|(hello)|(NUMBER:12:+1001", "OK"},
        {"negative", "web)|(0)|(-1)|(hello)|(NUMBER:5:+1001", "OK"},
        {"huge", "web)|(0)|(2147483647)|(hello)|(NUMBER:5:+1001", "OK"},
        {"large", request_text(std::string(5400, 'x'), "+1001"), ""},
        // Sections count only at their own places: this one names nobody (and goes last, as the direct
        // path hands its empty job to mlink).
        {"order", "web)|(0)|(5)|(hello)|(GROUP:7:friends)|(NUMBER:5:+1001", "OK"},
    };
    root.write_file("/var/keep", request_text("not a request", "+1001"));
    std::filesystem::create_symlink(root.path("/var/keep"), root.path("/tmp/link-0-2"));
    for (bool stored : {false, true}) {
        if (stored) {
            hold_jobs();
        } else {
            ASSERT_TRUE(wait_logged("Modem daemon asks for a job"));
        }
        int asked = log_count("Modem daemon asks for a job");
        EXPECT_EQ(frontend.request("send-sms /tmp/link-0-2"), "");
        EXPECT_TRUE(std::filesystem::is_symlink(root.path("/tmp/link-0-2")));
        for (const bad_case& c : cases) {
            std::string path = std::string("/tmp/") + c.name + "-0-2";
            EXPECT_EQ(request("send-sms ", path, c.bytes), stored ? c.stored_reply : "") << path;
            EXPECT_FALSE(root.exists(path)) << path;
        }
        const std::string good = stored ? "good after stored" : "good after direct";
        request("send-sms ", "/tmp/good-0-2", request_text(good, "+1009"));
        if (stored) release_jobs();
        ASSERT_TRUE(wait_sent(good, 1));
        // mlink is idle again once it asked after the empty job and the good one.
        ASSERT_TRUE(wait_until([&] { return log_count("Modem daemon asks for a job") >= asked + 2; }, limit));
    }
    EXPECT_EQ(root.read_file("/var/keep"), request_text("not a request", "+1001"));
    EXPECT_TRUE(sent_to("hello").empty());
    EXPECT_TRUE(sent_to("not a request").empty());
    EXPECT_EQ(log_count("Stored job unusable, dropped"), 3);
}

// Broadcast rows a message processor stored before the restart: built from the groups when taken.
class MsghubStoredBroadcasts : public MsghubSending {
  protected:
    void prepare_root() override
    {
        MsghubSending::prepare_root();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(root.path("/var/Jobs/PendingJobs.db").c_str(), &db), SQLITE_OK);
        const char* statements[] = {
            "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
            "dt_time datetime, job_data varchar(5120))",
            "insert into job_table values ('SENDAPIBRD web 3', 0, 3, '26/12/21:03:00:00', "
            "'11)|(0)|(0)|(6)|(0)|(nobody)|(ghost')",
            "insert into job_table values ('ISABROADCASTTRIGGER admin 2', 0, 2, '26/12/21:03:00:01', "
            "'0)|(0)|(0)|(9)|(+1555)|(broadcast)|(friends]|[team')",
            "insert into job_table values ('SENDAPIBRD web 1', 0, 1, '26/12/21:03:00:02', "
            "'12)|(0)|(0)|(7)|(0)|(via api)|(team')",
        };
        for (const char* sql : statements)
            EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }
};

TEST_F(MsghubStoredBroadcasts, GroupsAreExpandedWhenTheRowIsTaken)
{
    // The first row's group holds nobody: status 611, and the next row goes out without waiting.
    ASSERT_TRUE(wait_sent("via api", 1));
    EXPECT_EQ(status_of(11), 611);
    EXPECT_TRUE(sent_to("nobody").empty());
    std::vector<std::string> to = sent_to("broadcast");
    EXPECT_EQ(std::multiset<std::string>(to.begin(), to.end()),
              (std::multiset<std::string>{"+1555", "+1001", "+1002", "+1004"}));
    EXPECT_EQ(to.front(), "+1555"); // the trigger's sender comes first
    EXPECT_EQ(sent_to("via api"), std::vector<std::string>{"+1004"});

    ASSERT_TRUE(sql_logger.wait_for_count(2, limit));
    std::optional<sql_record> r = read_sql_record(root.read_file(added_path(sql_logger.datagrams()[0])));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->list, ",+1555,friends,team");
    EXPECT_EQ(r->user, "admin");
}

// The server takes no arguments: one given (a mistyped option) prints the usage and starts nothing.
TEST(MsghubStartUp, AnyArgumentPrintsTheUsageAndStartsNothing)
{
    temp_root root(0.02);
    const std::vector<std::string> arguments[] = {{"--bogus"}, {"start"}, {"--help", "now"}, {""}};
    for (const auto& args : arguments) {
        child_process hub;
        std::string out = root.dir() + "/msghub-" + std::to_string(&args - arguments) + ".out";
        ASSERT_TRUE(hub.start(built_program("msghub"), args, out));
        EXPECT_EQ(hub.wait_exit(60), 2) << args[0];
        EXPECT_NE(read_whole_file(out).find("usage: msghub"), std::string::npos) << args[0];
    }
    EXPECT_FALSE(root.exists("/var/run/mlink_pid_file"));
    EXPECT_FALSE(root.exists("/var/run/init_address_book"));
    EXPECT_LT(shmget(instance_ipc_key(99), 0, 0), 0);
}

TEST(MsghubStartUp, AStoreThatCannotBeOpenedEndsWithStatusOne)
{
    temp_root root(0.02);
    std::filesystem::remove_all(root.path("/var/Jobs"));
    root.write_file("/var/Jobs", "not a directory");
    child_process hub;
    ASSERT_TRUE(hub.start(built_program("msghub"), {}, root.dir() + "/msghub.out"));
    EXPECT_EQ(hub.wait_exit(60), 1);
    int id = shmget(instance_ipc_key(99), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

} // namespace
