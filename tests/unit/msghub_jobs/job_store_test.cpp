// The pending-job store: storing while a job is out, taking by priority and age, the counters and the
// statistics file, the full store, the high-priority flag, broadcasts, the hand-over datagrams, a
// store that an outside reader keeps busy, and a store file that start-up finds empty or broken.
#include "common/instance.h"
#include "msghub/jobs/job_store.h"
#include "msghub/jobs/request_file.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

constexpr const char* database = "/var/Jobs/PendingJobs.db";
constexpr const char* status_file = "/var/config/api_stat.st";

// A request file in the front end's text form to the number given.
std::string request_text(const std::string& text, const std::string& number = "+15550001")
{
    // For the text "one" and the default number this gives
    // alice)|(0)|(3)|(one)|(NUMBER:9:+15550001)|( with the lengths of text and number in front of
    // each.
    return "alice)|(0)|(" + std::to_string(text.size()) + ")|(" + text + ")|(NUMBER:" + std::to_string(number.size()) +
           ":" + number + ")|(";
}

// Gives each test a fresh root, a shared flag segment, an open store and a status file, and
// replaces the three receivers with lists, so that what would be sent can be compared. The helpers
// store() and take() stand for the two ends of a job's way through the store.
class JobStore : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // IPC_EXCL makes the set-up fail if a segment with this key is left from elsewhere,
        // instead of sharing its flags. The segment has to exist before open_store(), which
        // attaches to it.
        segment_ = shmget(instance_ipc_key(12), 18, IPC_CREAT | IPC_EXCL | 0666);
        ASSERT_GE(segment_, 0);
        flags_ = static_cast<uint16_t*>(shmat(segment_, nullptr, 0));
        // Values other than 0 and 1, so that the zeroing at start-up can be seen.
        flags_[0] = 7;
        flags_[1] = 7;
        open_store();
        // Record 0 holds id 1, and the rest are found by position, so their zero ids do not
        // matter. Ids 1 to 101 thus have a record.
        std::string status(4 + 72, '\0');
        uint32_t base = 1;
        std::memcpy(status.data() + 4, &base, 4);
        root_.write_file(status_file, status + std::string(72 * 100, '\0'));
        peers_.to_mlink = [this](std::string_view b) { return mlink_.emplace_back(b), true; };
        peers_.to_lb = [this](std::string_view b) { return lb_.emplace_back(b), true; };
        // Returns logger_result_ so that a test can play a logger that refuses the record by
        // setting it to 0.
        peers_.to_sql_logger = [this](const std::string& p) { return logged_.push_back(p), logger_result_; };
    }
    void TearDown() override
    {
        // The state goes first, while the segment it has attached still exists. System V segments
        // outlive the process, so without IPC_RMID the next set-up would fail at IPC_EXCL.
        state_.reset();
        shmdt(flags_);
        shmctl(segment_, IPC_RMID, nullptr);
    }
    // Takes the start-up steps in their order; also called again by tests that play a restart. The
    // waiting rows are counted before the flag is attached, because attaching zeroes it and then
    // raises it if a priority-3 row was counted.
    void open_store()
    {
        state_ = std::make_unique<jobs_state>();
        ASSERT_TRUE(init_sqlite(*state_));
        count_waiting_p3_jobs(*state_);
        ASSERT_TRUE(attach_hp_jobexist(*state_));
    }
    // Writes the request file and has it stored; the result is 1 for a stored job and 0 for one
    // that was not. The prefix must end in a space, since the path is put right after it.
    int store(const std::string& path, const std::string& content, const std::string& prefix = "send-sms ")
    {
        root_.write_file(path, content);
        return store_send_request(*state_, prefix + path);
    }
    taken_job take(int receiver = for_mlink) { return create_job_from_pending_jobs(*state_, receiver, false, peers_); }
    // Reads the status from the upper ten bits of the word 4 bytes into the record. For id 9 that
    // is offset 4 + 72 * 8 + 4 = 584. The id must be at least 1, the base of the file.
    uint16_t status_of(uint32_t msg_id) const
    {
        uint16_t v = 0;
        std::memcpy(&v, root_.read_file(status_file).data() + 4 + 72 * (msg_id - 1) + 4, 2);
        return static_cast<uint16_t>(v >> 6);
    }
    int64_t rows() { return count_rows_of(""); }
    int64_t count_rows_of(const std::string& where)
    {
        // Stays at -1 if the query yields no row, so that a failed query is not taken for an empty
        // table. A condition passed in needs its leading space.
        int64_t n = -1;
        exec_job_sql(*state_, "select count(*) from job_table" + where, {},
                     [&](const sql_row& r) { n = std::atoll(r[0].c_str()); });
        return n;
    }

    temp_root root_{0.05}; // the store's busy wait is scaled with the rest
    int segment_ = -1;
    uint16_t* flags_ = nullptr;
    std::unique_ptr<jobs_state> state_;
    job_peers peers_;
    std::vector<std::string> mlink_, lb_, logged_;
    int logger_result_ = 1;
};

TEST_F(JobStore, TakenByPriorityThenAgeWithTheNumbersTheNameGives)
{
    ASSERT_EQ(store("/tmp/a-0-1", request_text("one")), 1);
    ASSERT_EQ(store("/tmp/b-0-3", request_text("three")), 1);
    ASSERT_EQ(store("/tmp/c-5-0-2", request_text("api two"), "send-sms api "), 1);
    ASSERT_EQ(store("/tmp/d-0-3", request_text("three again")), 1);
    EXPECT_FALSE(root_.exists("/tmp/b-0-3")) << "a stored request file is deleted";
    // The lines are the total, the jobs of priority 1, 2 and 3, and two counters for hand-overs,
    // which taking and storing leave at 0.
    EXPECT_EQ(root_.read_file("/var/run/job_stats_file"), "4\n1\n1\n2\n0\n0");

    EXPECT_EQ(create_job_from_pending_jobs(*state_, for_mlink, true, peers_).what, taken_job::kind::none)
        << "nothing is taken for the modem daemon while a job is out";
    // Priority 3 goes first, and the older of two equals before the younger, so b comes before d.
    // That c is an API job does not move it ahead.
    const struct {
        const char* line;
        const char* text;
        bool api;
    } expected[] = {{"send-sms /tmp/b-0-3", "three", false},
                    {"send-sms /tmp/d-0-3", "three again", false},
                    {"send-sms api /tmp/c-5-0-2", "api two", true},
                    {"send-sms /tmp/a-0-1", "one", false}};
    for (const auto& e : expected) {
        taken_job job = take();
        ASSERT_EQ(job.what, taken_job::kind::send_request) << e.line;
        EXPECT_EQ(job.request_line, e.line);
        EXPECT_EQ(job.api_job, e.api);
        std::string path = job.request_line.substr(job.request_line.find('/'));
        // Storing deleted the request file and taking writes it again under its old path, but in
        // the binary form: text goes in, binary comes out.
        request_parse back = read_request_binary(root_.read_file(path));
        ASSERT_EQ(back.error, request_error::none) << e.line;
        EXPECT_EQ(back.request.text, e.text);
        EXPECT_EQ(back.request.user, "alice");
        EXPECT_EQ(back.request.number, "+15550001");
    }
    EXPECT_EQ(take().what, taken_job::kind::none);
    EXPECT_TRUE(mlink_.empty()) << "an empty store sends the modem daemon nothing";
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(root_.read_file("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n0");
}

TEST_F(JobStore, RowsOfAnEarlierRunAreCountedAndSentAfterARestart)
{
    ASSERT_EQ(store("/tmp/a-0-2", request_text("before")), 1);
    ASSERT_EQ(store("/tmp/b-0-3", request_text("urgent")), 1);
    // Dropping the state stands for the end of the process; the rows stay in the database file.
    state_.reset();
    // Storing the priority-3 job has already raised the flag, so it is lowered by hand; the 1 seen
    // after open_store() can then come from start-up alone.
    flags_[0] = 0;
    open_store();
    EXPECT_EQ(root_.read_file("/var/run/job_stats_file"), "2\n0\n1\n1\n0\n0");
    EXPECT_EQ(flags_[0], 1) << "a waiting priority-3 row raises the flag at start-up";
    EXPECT_EQ(flags_[1], 0) << "the first 4 bytes are zeroed";
    EXPECT_EQ(take().request_line, "send-sms /tmp/b-0-3");
    EXPECT_EQ(flags_[0], 0);
    EXPECT_EQ(take().request_line, "send-sms /tmp/a-0-2");
}

TEST_F(JobStore, PriorityThreeRaisesTheFlagUntilTheLastIsTaken)
{
    EXPECT_EQ(flags_[0], 0);
    store("/tmp/a-0-3", request_text("a"));
    store("/tmp/b-0-3", request_text("b"));
    // The flag says whether such jobs wait and not how many: two waiting jobs still give 1, and it
    // drops when the second is taken.
    EXPECT_EQ(flags_[0], 1);
    take();
    EXPECT_EQ(flags_[0], 1);
    take();
    EXPECT_EQ(flags_[0], 0);
}

TEST_F(JobStore, TextsAndPathsWithQuotesAreStoredUnchanged)
{
    // The quote would end a string literal if the text were pasted into the SQL statement. Text
    // and path, which has a quote too, must reach the database as values.
    const std::string text = "it's '); drop table job_table; --";
    ASSERT_EQ(store("/tmp/it's-0-2", request_text(text)), 1);
    taken_job job = take();
    ASSERT_EQ(job.what, taken_job::kind::send_request);
    EXPECT_EQ(job.request_line, "send-sms /tmp/it's-0-2");
    EXPECT_EQ(read_request_binary(root_.read_file("/tmp/it's-0-2")).request.text, text);
}

TEST_F(JobStore, RequestFilesOfTheWrongSizeAreDeletedWithStatusFour)
{
    // 5120 bytes is the largest size accepted; one byte more or an empty file is refused. The
    // request file is gone in all three cases, but the refused ones leave status 4 in their
    // record.
    const struct {
        std::string path;
        size_t size;
        int stored;
    } cases[] = {{"/tmp/a-1-0-2", 5121, 0}, {"/tmp/b-2-0-2", 0, 0}, {"/tmp/c-3-0-2", 5120, 1}};
    for (const auto& c : cases) {
        std::string content;
        // Lengthens the text until the whole request has the wanted size. The frame takes 43 bytes
        // once the text length has four digits, so 5077 letters give 5120. The total jumps by two
        // where that length gains a digit, so a size that falls in such a gap would keep the loop
        // running.
        for (size_t t = 0; c.size && content.size() != c.size; ++t)
            content = request_text(std::string(t, 'x'));
        ASSERT_EQ(content.size(), c.size);
        EXPECT_EQ(store(c.path, content, "send-sms api "), c.stored) << c.path;
        EXPECT_FALSE(root_.exists(c.path)) << c.path;
        EXPECT_EQ(status_of(parse_job_name(c.path, job_name_kind::with_id).msg_id), c.stored ? 0 : 4) << c.path;
    }
}

TEST_F(JobStore, PathsThatMayNotBeTouchedAreRefusedWithoutDeletingAnything)
{
    // The target holds a well-formed request, so the refusal can only be due to the path being a
    // link. The link carries id 4, which still gets its status, while link and target stay.
    root_.write_file("/var/keep", request_text("x"));
    ASSERT_EQ(symlink(root_.path("/var/keep").c_str(), root_.path("/tmp/link-4-0-2").c_str()), 0);
    EXPECT_EQ(store_send_request(*state_, "send-sms api /tmp/link-4-0-2"), 0);
    EXPECT_TRUE(root_.exists("/var/keep"));
    EXPECT_TRUE(std::filesystem::is_symlink(root_.path("/tmp/link-4-0-2")));
    EXPECT_EQ(status_of(4), 4);
    // The path begins with /tmp/ but leads out of it, so comparing the start of the path would not
    // be enough.
    EXPECT_EQ(store_send_request(*state_, "send-sms /tmp/../var/keep"), 0);
    EXPECT_EQ(store_send_request(*state_, "send-sms"), 0);
    // Only files directly inside the request directories are taken into the store (and deleted).
    EXPECT_EQ(store_send_request(*state_, "send-sms /var/keep"), 0);
    root_.write_file("/var/config/trigger_ctrl", request_text("x"));
    EXPECT_EQ(store_send_request(*state_, "send-sms api /var/config/trigger_ctrl"), 0);
    EXPECT_EQ(root_.read_file("/var/config/trigger_ctrl"), request_text("x"));
    EXPECT_EQ(root_.read_file("/var/keep"), request_text("x"));
    // A stored row is written back only where a request may be: an older row naming a store is dropped.
    EXPECT_EQ(job_row_to_file({"send-sms /var/config/trigger_ctrl", "0", "2", "t", request_text("y")}).what,
              taken_job::kind::none);
    // Writing a row back would overwrite the file named in it, so the old content shows that
    // nothing was written.
    EXPECT_EQ(root_.read_file("/var/config/trigger_ctrl"), request_text("x"));
    EXPECT_EQ(store("/tmp/bad-0-9", request_text("x")), 0) << "a priority that does not fit";
    EXPECT_EQ(rows(), 0);
}

TEST_F(JobStore, AFullStoreRefusesJobsUntilARowIsTaken)
{
    ASSERT_EQ(store("/tmp/a-0-2", request_text("kept")), 1);
    std::string db = root_.path(database);
    // Lengthens the database file to 4 MiB by adding zeros at its end, which leaves the stored row
    // readable. At this size a job is refused, and at one byte less it is accepted.
    ASSERT_EQ(truncate(db.c_str(), 4194304), 0);
    EXPECT_EQ(store("/tmp/b-9-0-2", request_text("refused"), "send-sms api "), 0);
    EXPECT_FALSE(root_.exists("/tmp/b-9-0-2"));
    // A full store has its own status, 608, unlike the 4 of a request that is unfit. The request
    // file is deleted all the same.
    EXPECT_EQ(status_of(9), 608);
    EXPECT_TRUE(root_.exists("/var/Jobs/jobfull"));
    ASSERT_EQ(truncate(db.c_str(), 4194303), 0);
    EXPECT_EQ(store("/tmp/c-0-2", request_text("accepted")), 1);
    EXPECT_EQ(take().request_line, "send-sms /tmp/a-0-2");
    // Taking a row removes the marker file that the refusal created.
    EXPECT_FALSE(root_.exists("/var/Jobs/jobfull"));
}

TEST_F(JobStore, OnlyModemZeroRowsAreTaken)
{
    // In a name without an id the first number is the modem, here 1, and the second the priority.
    // Even the highest priority does not get the row taken, and it stays in the table.
    ASSERT_EQ(store("/tmp/a-1-3", request_text("other modem")), 1);
    EXPECT_EQ(take().what, taken_job::kind::none);
    EXPECT_EQ(count_rows_of(" where modem_index = 1"), 1);
}

TEST_F(JobStore, TheLbAgentAskingAnEmptyStoreGetsNojobs)
{
    taken_job job = take(for_lb);
    EXPECT_EQ(job.what, taken_job::kind::none);
    EXPECT_TRUE(job.nojobs_sent);
    ASSERT_EQ(lb_.size(), 1u);
    // Seven bytes, the closing null included. The modem daemon, in contrast, is sent nothing when
    // the store is empty.
    EXPECT_EQ(lb_[0], std::string("NOJOBS", 7));
}

// Another connection that has read the store and keeps its transaction open: until it ends, no row
// can be deleted or inserted.
class outside_reader {
  public:
    explicit outside_reader(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // A plain begin takes no lock yet; the select does, and the open transaction keeps it
        // after the select is done. Without the begin the lock would be released at once and the
        // store would not be busy.
        EXPECT_EQ(sqlite3_exec(db_, "begin; select count(*) from job_table;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Closing also ends a transaction still open, so a test that stops early does not leave the
    // store locked.
    ~outside_reader() { sqlite3_close(db_); }
    void finish() { sqlite3_exec(db_, "commit", nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
};

TEST_F(JobStore, ABusyStoreHandsOutNothingAndLaterEachJobOnce)
{
    ASSERT_EQ(store("/tmp/a-0-2", request_text("first")), 1);
    ASSERT_EQ(store("/tmp/b-0-1", request_text("second")), 1);
    outside_reader reader(root_.path(database));
    for (int receiver : {for_mlink, for_lb}) {
        taken_job job = take(receiver);
        EXPECT_EQ(job.what, taken_job::kind::none) << receiver;
        // The caller can tell a busy store from an empty one by store_busy, and take_pending
        // remembers that a take is still owed.
        EXPECT_TRUE(job.store_busy) << receiver;
        EXPECT_TRUE(state_->take_pending) << receiver;
    }
    EXPECT_TRUE(lb_.empty()) << "a busy store is not an empty one: no NOJOBS";
    EXPECT_FALSE(root_.exists("/tmp/a-0-2")) << "no request file is left behind for a job not taken";
    // A take that failed must not have counted its row as gone.
    EXPECT_EQ(root_.read_file("/var/run/job_stats_file"), "2\n1\n1\n0\n0\n0");
    // A job refused because the store is busy keeps its request file, so it can be stored later; a
    // full store deletes the file instead.
    EXPECT_EQ(store("/tmp/c-0-2", request_text("third")), 0);
    EXPECT_TRUE(root_.exists("/tmp/c-0-2")) << "a request the store could not take keeps its file";

    reader.finish();
    const char* expected[] = {"send-sms /tmp/a-0-2", "send-sms /tmp/b-0-1"};
    for (const char* line : expected) {
        taken_job job = take();
        EXPECT_EQ(job.request_line, line);
        EXPECT_FALSE(job.store_busy);
        // The 9 skips "send-sms " and leaves the path. The file appears once the row is really
        // taken.
        EXPECT_TRUE(root_.exists(job.request_line.substr(9))) << line;
    }
    EXPECT_FALSE(state_->take_pending);
    EXPECT_EQ(take().what, taken_job::kind::none);
    EXPECT_EQ(rows(), 0);
}

// A store that a crash or a copy left empty, without its table or as no database at all mends itself
// at the next start: every job stored afterwards is kept.
TEST_F(JobStore, AStoreWithoutItsTableOrNoDatabaseAtAllIsMendedAtStart)
{
    // A proper database with some other table: it opens without error, and just job_table has to
    // be created.
    auto table_less = [&] {
        sqlite3* db = nullptr;
        sqlite3_open(root_.path(database).c_str(), &db);
        sqlite3_exec(db, "create table other (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool moved_aside;
    } cases[] = {
        {"zero length", [&] { root_.write_file(database, ""); }, false},
        {"a database without the table", table_less, false},
        {"not a database", [&] { root_.write_file(database, std::string(4096, 'x')); }, true},
    };
    for (const auto& c : cases) {
        // The old connection must be closed before its file is removed, or it would hold on to the
        // deleted one.
        state_.reset();
        // Also clears away what the case before may have set aside, so that the count below
        // belongs to this case.
        for (const auto& e : std::filesystem::directory_iterator(root_.path("/var/Jobs")))
            std::filesystem::remove(e.path());
        c.make();
        open_store();
        EXPECT_EQ(store("/tmp/a-0-2", request_text("kept")), 1) << c.what;
        EXPECT_EQ(take().request_line, "send-sms /tmp/a-0-2") << c.what;
        // Just the file that is no database is renamed; the other two are mended in place, with
        // nothing in them to rescue.
        std::vector<std::string> aside;
        for (const auto& e : std::filesystem::directory_iterator(root_.path("/var/Jobs")))
            if (e.path().filename().string().starts_with("PendingJobs.db.")) aside.push_back(e.path().string());
        ASSERT_EQ(aside.size(), c.moved_aside ? 1u : 0u) << c.what;
        if (!c.moved_aside) continue;
        // Kept for a rescue under its name and the date, and said so at LOG_ERR.
        EXPECT_EQ(read_whole_file(aside[0]), std::string(4096, 'x'));
        EXPECT_EQ(std::filesystem::path(aside[0]).filename().string().size(),
                  std::string("PendingJobs.db.").size() + 15);
        EXPECT_NE(root_.syslog().find("err: "), std::string::npos) << root_.syslog();
    }
}

broadcast_job sample_broadcast(const std::string& sender)
{
    broadcast_job job;
    job.msg_id = sender == "0" ? 12 : 0;
    job.enctype = 0;
    job.priority = 3;
    job.sender = sender;
    // The groups are split at ]|[, while )|( is the mark between the fields of a stored request.
    // Having it inside a group and in the text shows that such content comes back whole.
    job.groups = "staff]|[night)|(shift";
    job.text = "Meet at 8)|(bring badges";
    return job;
}

TEST_F(JobStore, ABroadcastWhileAJobIsOutIsStoredAndTakenBackWhole)
{
    state_->job_user = "ops";
    broadcast_job sent = sample_broadcast("+15557777");
    // The fourth argument says that a job is out, so the broadcast is put into the store and no
    // recipients are needed yet.
    broadcast_result r = build_broadcast_job(*state_, sent, for_mlink, true, {}, peers_);
    EXPECT_TRUE(r.deferred);
    EXPECT_EQ(count_rows_of(" where job_header = 'ISABROADCASTTRIGGER ops 3' and priority = 3"), 1);
    state_->job_user = "admin";

    taken_job job = take();
    ASSERT_EQ(job.what, taken_job::kind::broadcast);
    EXPECT_TRUE(job.trigger);
    // The user who started the broadcast travels in the row's header: it was stored under ops, and
    // taking it sets job_user back from admin to ops.
    EXPECT_EQ(state_->job_user, "ops");
    EXPECT_EQ(job.broadcast.sender, sent.sender);
    EXPECT_EQ(job.broadcast.text, sent.text);
    EXPECT_EQ(job.broadcast.groups, sent.groups);
    EXPECT_EQ(job.broadcast.priority, 3);
    EXPECT_EQ(rows(), 0);
}

// A broadcast deferred while the store is busy keeps its file and is stored from the loop once the
// store is free again; a second one meanwhile does not write over the first one's file.
TEST_F(JobStore, ABroadcastTheBusyStoreRefusedIsStoredLater)
{
    outside_reader reader(root_.path(database));
    broadcast_job first = sample_broadcast("+15557777"), second = sample_broadcast("0");
    // Both broadcasts now have id 0 and priority 3, so both would be kept under pending_jobs-0-0-3
    // if the name did not give way.
    second.msg_id = 0;
    second.text = "second";
    EXPECT_TRUE(build_broadcast_job(*state_, first, for_mlink, true, {}, peers_).deferred);
    EXPECT_TRUE(build_broadcast_job(*state_, second, for_mlink, true, {}, peers_).deferred);
    ASSERT_EQ(state_->unstored_broadcasts.size(), 2u);
    EXPECT_NE(state_->unstored_broadcasts[0].path, state_->unstored_broadcasts[1].path);
    retry_unstored_broadcasts(*state_);
    EXPECT_EQ(state_->unstored_broadcasts.size(), 2u) << "still busy: both wait";

    reader.finish();
    retry_unstored_broadcasts(*state_);
    EXPECT_TRUE(state_->unstored_broadcasts.empty());
    EXPECT_EQ(rows(), 2);
    std::vector<std::string> texts;
    // Ends at the first take that yields no broadcast. Both have the same priority, so they come
    // out in the order they were stored.
    for (taken_job job = take(); job.what == taken_job::kind::broadcast; job = take())
        texts.push_back(job.broadcast.text);
    EXPECT_EQ(texts, (std::vector<std::string>{first.text, "second"}));
    EXPECT_FALSE(root_.exists("/var/run/pending_jobs-0-0-3"));
}

TEST_F(JobStore, TheLbAgentTakingATriggerStoresTheSendersCopy)
{
    build_broadcast_job(*state_, sample_broadcast("\"+1555 1234\""), for_mlink, true, {}, peers_);
    // Besides handing out the broadcast, this take stores an ordinary send request addressed to
    // the sender, which the next take finds.
    ASSERT_EQ(take(for_lb).what, taken_job::kind::broadcast);
    taken_job copy = take(for_lb);
    ASSERT_EQ(copy.what, taken_job::kind::send_request);
    EXPECT_FALSE(copy.api_job);
    std::string path = copy.request_line.substr(9);
    EXPECT_EQ(parse_job_name(path, job_name_kind::without_id).priority, 3);
    request_parse back = read_request_binary(root_.read_file(path));
    ASSERT_EQ(back.error, request_error::none);
    EXPECT_EQ(back.request.user, "admin");
    // Quotes and spaces are dropped from the sender before it becomes the number of the copy.
    EXPECT_EQ(back.request.number, "+15551234");
    EXPECT_EQ(back.request.text, sample_broadcast("0").text);
}

TEST_F(JobStore, ABuiltBroadcastHasTheSenderFirstAndItsRecordGoesToTheLogger)
{
    // No job is out, so the job file is built at once. The sender is also in the member list,
    // which must not lead to a second message.
    broadcast_result r = build_broadcast_job(*state_, sample_broadcast("+15557777"), for_mlink, false,
                                             {"+1111", "+15557777", "+2222"}, peers_);
    ASSERT_FALSE(r.deferred || r.no_recipients);
    EXPECT_TRUE(r.mlink_job_active);
    // A job built for the LB agent leaves the modem daemon free.
    EXPECT_FALSE(
        build_broadcast_job(*state_, sample_broadcast("0"), for_lb, false, {"+1111"}, peers_).mlink_job_active);
    std::string bytes = root_.read_file(r.job_file_name);
    int32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 3) << "the sender, also a member, is sent to once";
    // Twelve bytes of header, the text, then 51 bytes per recipient: 12 + 24 + 3 * 51 = 189. The
    // first recipient entry directly follows the text.
    EXPECT_EQ(bytes.size(), 12 + sample_broadcast("0").text.size() + 3 * 51);
    std::string text = sample_broadcast("0").text;
    EXPECT_EQ(bytes.substr(12 + text.size(), 9), std::string("+15557777"));
    // The record comes from the first build; the one for the LB agent has added none.
    ASSERT_EQ(logged_.size(), 1u);
    std::string record = root_.read_file(logged_[0]);
    // The record lists sender and groups behind commas: ]|[ has become a comma, and )|( inside a
    // group name is left alone.
    EXPECT_EQ(record.substr(4, 30), ",+15557777,staff,night)|(shift");
    EXPECT_EQ(broadcast_command(true, 0, r.job_file_name).substr(0, 22), "ISABROADCASTTRIGGER 0 ");
    // The command is padded to a fixed 120 bytes, whatever the length of the file name.
    EXPECT_EQ(broadcast_command(true, 0, r.job_file_name).size(), 120u);

    logger_result_ = 0;
    r = build_broadcast_job(*state_, sample_broadcast("0"), for_mlink, false, {"+1111"}, peers_);
    ASSERT_EQ(logged_.size(), 2u);
    EXPECT_FALSE(root_.exists(logged_[1])) << "a record the logger did not take is removed";

    // A sender of "0" does not count as a recipient, so an empty member list leaves nobody to send
    // to, and no record is written.
    r = build_broadcast_job(*state_, sample_broadcast("0"), for_mlink, false, {}, peers_);
    EXPECT_TRUE(r.no_recipients);
    EXPECT_EQ(logged_.size(), 2u);
}

TEST_F(JobStore, HandOverDatagrams)
{
    root_.write_file("/tmp/job-7-0-2", "x");
    // Such a request is not handed over: its record gets status 606 and its file is deleted, so
    // nothing stays behind for a job that will not run.
    EXPECT_FALSE(dispatch_send_request(*state_, {true, "/tmp/job-7-0-2", true, 7, true}, peers_));
    EXPECT_EQ(status_of(7), 606);
    EXPECT_FALSE(root_.exists("/tmp/job-7-0-2"));
    EXPECT_FALSE(dispatch_send_request(*state_, {false, "", false, 0, false}, peers_));
    EXPECT_TRUE(mlink_.empty());

    EXPECT_TRUE(dispatch_send_request(*state_, {true, "/tmp/job-8-0-2", true, 8, false}, peers_));
    EXPECT_TRUE(dispatch_send_request(*state_, {true, "/tmp/job-0-2", false, 0, false}, peers_));
    ASSERT_EQ(mlink_.size(), 2u);
    // For an API job the datagram is as long as its content: 4 for "api ", 14 for the path and the
    // null make 19. One without an id is filled up to 100 bytes.
    EXPECT_EQ(mlink_[0], std::string("api /tmp/job-8-0-2\0", 19));
    EXPECT_EQ(mlink_[1].size(), 100u);
    EXPECT_STREQ(mlink_[1].c_str(), "/tmp/job-0-2");

    notify_lb(*state_, 1, true, "/tmp/job-8-0-2", peers_);
    notify_lb(*state_, 1, false, "/tmp/job-0-2", peers_);
    ASSERT_EQ(lb_.size(), 2u);
    // The LB agent gets the word api after the path and with nothing between them, unlike the
    // modem daemon: 14 + 3 + 1 = 18 bytes.
    EXPECT_EQ(lb_[0], std::string("/tmp/job-8-0-2api\0", 18));
    EXPECT_EQ(lb_[1].size(), 100u);
    // The last two lines count the datagrams for the modem daemon and the LB agent, two each; the
    // requests refused at the top are not counted.
    EXPECT_EQ(root_.read_file("/var/run/job_stats_file"), "0\n0\n0\n0\n2\n2");
}

} // namespace
