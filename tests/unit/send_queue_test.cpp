// The send queue: command forms, job files, spans, priority order and the unfinished-jobs file.
#include "mlink/send_queue.h"

#include "common/instance.h"
#include "mlink/send_scheduler.h"
#include "mlink/server_link.h"
#include "mlink/state.h"
#include "support/fake_msghub.h"
#include "common/wire/job_file.h"
#include "support/mlink_fixture.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace {

// A fresh instance, an empty queue, and a stand-in message server that records the reports.
class SendQueue : public ::testing::Test {
protected:
    temp_root root{0.01};
    fake_msghub hub{root};
    size_t reports_seen = 0;

    void SetUp() override
    {
        sendqueue() = sendqueue_state{};
        mlink() = mlink_state{};
        mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET");
    }
    void TearDown() override
    {
        sendqueue() = sendqueue_state{};
        close(mlink().msghub_fd);
    }

    // The reports that arrived since the last call.
    std::vector<std::string> reports()
    {
        std::vector<std::string> all = hub.datagrams();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(reports_seen, all.size())), all.end());
        reports_seen = all.size();
        return fresh;
    }

    static std::vector<const sendqueue_node*> queued()
    {
        std::vector<const sendqueue_node*> nodes;
        for (const sendqueue_node* n = sendqueue().sendqueue_front.get(); n; n = n->next.get()) nodes.push_back(n);
        return nodes;
    }

    std::string unfinished() const { return root.read_file("/var/run/unfinished_jobs"); }

    // A node holding `length` units of text, its spans calculated with the current settings.
    static sendqueue_node spanned(int enctype, int length, char fill = 'a')
    {
        sendqueue_node node;
        node.enctype = enctype;
        node.sms_text.assign(static_cast<size_t>(length), enctype == 2 ? '0' : fill);
        node.sms_text.push_back('\0');
        node.sms_len = length;
        EXPECT_EQ(sendqueue_node_calc_spans(&node), 1);
        return node;
    }
};

TEST_F(SendQueue, JobFileFormsTakeMessageIdAndPriorityFromTheName)
{
    struct form_case {
        const char* file;
        const char* command;
        int msg_id;
        int priority;
    } cases[] = {
        {"/tmp/tmpA1-77-0-3", "api /tmp/tmpA1-77-0-3", 77, 3},
        {"/tmp/tmpA2-0-1", "/tmp/tmpA2-0-1", 0, 1},
        {"/tmp/tmpA3", "/tmp/tmpA3", 0, 2},
        {"/tmp/tmpA4-0-0", "/tmp/tmpA4-0-0", 0, 2},  // a zero priority is the default
        {"/tmp/tmpB1-12-0-3", "ISABROADCASTTRIGGER 0 /tmp/tmpB1-12-0-3", 12, 3},
        {"/tmp/tmpB2-0-0-1", "ISABROADCASTTRIGGER 0 /tmp/tmpB2-0-0-1", 0, 1},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.command);
        sendqueue() = sendqueue_state{};
        root.write_file(c.file, job_file_bytes(1, "hello", {"+15551234567", "+15557654321"}));
        sendqueue_jobs_process_cmd(c.command);
        auto nodes = queued();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0]->msg_id, c.msg_id);
        EXPECT_EQ(nodes[0]->priority, c.priority);
        EXPECT_STREQ(nodes[0]->filename, c.file);
        EXPECT_STREQ(nodes[0]->send_number, "+15551234567");
        EXPECT_EQ(nodes[0]->no_of_recp, 2);
        EXPECT_EQ(nodes[0]->enctype, 1);
        EXPECT_STREQ(nodes[0]->sms_text.data(), "hello");
        EXPECT_EQ(nodes[0]->filepos, 12 + 5 + 51);
        EXPECT_NE(unfinished().find(std::string(c.file) + "\n"), std::string::npos);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(SendQueue, MessageCommandsQueueOneRecipient)
{
    struct message_case {
        const char* command;
        int msg_id;
        const char* number;
        int enctype;
        const char* text;
    } cases[] = {
        // The text is everything after the fourth separator, cut to the length.
        {"message 9^|^+4412345^|^1^|^7^|^ab^|^cdefgh", 9, "+4412345", 1, "ab^|^cd"},
        // A length beyond the text is believed only as far as the text goes.
        {"message 0^|^+1555^|^1^|^4000000^|^short", 0, "+1555", 1, "short"},
        {"message 2147483647^|^+1555^|^2^|^0^|^", 2147483647, "+1555", 2, ""},
    };
    for (const message_case& c : cases) {
        SCOPED_TRACE(c.command);
        sendqueue() = sendqueue_state{};
        sendqueue_node node;
        ASSERT_EQ(sendqueue_node_fill_from_message(c.command, &node), 1);
        EXPECT_EQ(node.msg_id, c.msg_id);
        EXPECT_STREQ(node.send_number, c.number);
        EXPECT_EQ(node.enctype, c.enctype);
        EXPECT_STREQ(node.sms_text.data(), c.text);
        EXPECT_EQ(node.sms_len, static_cast<int>(std::strlen(c.text)));
        EXPECT_EQ(node.priority, 2);
        EXPECT_EQ(node.no_of_recp, 1);
    }
    sendqueue_jobs_process_cmd("message 9^|^+4412345^|^1^|^5^|^hello");
    auto nodes = queued();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->filename[0], '\0');
    EXPECT_EQ(unfinished(), "");  // message jobs are not listed
}

TEST_F(SendQueue, CommandsOutsideTheFormsQueueNothing)
{
    for (const char* text :
         {"hello", "/var/tmp/job", "ISABROADCASTTRIGGER 0", "ISABROADCASTTRIGGERX0 /tmp/x", "cmd unknown"}) {
        SCOPED_TRACE(text);
        sendqueue_jobs_process_cmd(text);
        EXPECT_TRUE(queued().empty());
    }
    EXPECT_TRUE(reports().empty());
}

// Refused at intake, before the modem is ever asked: msghub hears that the modem is free and, when the
// id is good, that the job failed.
TEST_F(SendQueue, MessageCommandsThatCannotBeSentAreRefusedAtIntake)
{
    const std::vector<std::string> free_only = {"P_JB"};
    const std::vector<std::string> failed_7 = {"P_JB", "SMSGapi 7 4"};
    struct refused_case {
        const char* command;
        const std::vector<std::string>& reports;
    } cases[] = {
        {"message 0^|^+1555^|^0^|^5hello", free_only}, // three separators only
        {"message 0^|^+1555^|^0", free_only},
        {"message ", free_only},
        {"message 0^|^+1555^|^0^|^-5^|^hello", free_only}, // negative length
        {"message 0^|^^|^0^|^5^|^hello", free_only},       // empty number
        {"message 0^|^+ ab-c^|^0^|^5^|^hello", free_only}, // a number without a digit
        {"message 7^|^+1555^|^3^|^5^|^hello", failed_7},
        {"message 7^|^+1555^|^-5^|^5^|^hello", failed_7},
        {"message 7^|^+1555^|^x^|^5^|^hello", failed_7},
        {"message 7^|^+1555^|^^|^5^|^hello", failed_7},
        {"message 7^|^+1555^|^ 1^|^5^|^hello", failed_7},
        {"message 99999999999^|^+1555^|^0^|^5^|^hello", free_only},
        {"message 2147483648^|^+1555^|^0^|^5^|^hello", free_only}, // beyond what a node holds
        {"message -1^|^+1555^|^0^|^5^|^hello", free_only},
        {"message 12abc^|^+1555^|^0^|^5^|^hello", free_only},
        {"message ^|^+1555^|^0^|^5^|^hello", free_only},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.command);
        sendqueue_jobs_process_cmd(c.command);
        EXPECT_TRUE(queued().empty());
        EXPECT_EQ(reports(), c.reports);
    }
    EXPECT_EQ(occurrences(root.syslog(), "refused: [message "), static_cast<int>(std::size(cases)));
}

// A message id in a job file's name that is not a number a node holds cannot be reported: the job is
// refused and its file deleted, and msghub hears only that the modem is free.
TEST_F(SendQueue, JobFileNamesWithUnusableIdsAreRefused)
{
    for (const char* name : {"/tmp/tmpD1-99999999999-0-2", "/tmp/tmpD2-12x-0-2", "/tmp/tmpD3-2147483648-0-2"}) {
        SCOPED_TRACE(name);
        root.write_file(name, job_file_bytes(0, "hello", {"+15551234567"}));
        sendqueue_jobs_process_cmd((std::string("api ") + name).c_str());
        EXPECT_TRUE(queued().empty());
        EXPECT_FALSE(root.exists(name));
        EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB"}));
    }
    // In a list of several numbers a bad one fails only its own recipient, when its turn comes.
    root.write_file("/tmp/tmpD4-8-0-2", job_file_bytes(0, "hello", {"letters", "+15551234567"}));
    sendqueue_jobs_process_cmd("api /tmp/tmpD4-8-0-2");
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SendQueue, BadJobFilesAreRefusedDeletedAndReported)
{
    const std::vector<std::string> one = {"+15551234567"};
    // A job file whose header states what it likes: the count and the text length as given.
    auto as_stated = [](int32_t count, int32_t enctype, const std::string& text, const std::vector<std::string>& numbers,
                        std::optional<int32_t> text_len = {}) {
        std::string out = job_file_header_bytes(count, enctype, text_len.value_or(static_cast<int32_t>(text.size())));
        out += text;
        for (const auto& n : numbers) out += job_number_slot_bytes(n);
        return out;
    };
    struct bad_case {
        const char* what;
        std::string bytes;  // empty: no file at all
    } cases[] = {
        {"missing", ""},
        {"header cut short", as_stated(1, 0, "", {}).substr(0, 8)},
        {"negative count", as_stated(-1, 0, "hi", one)},
        {"zero count", as_stated(0, 0, "hi", one)},
        {"huge count", as_stated(0x7fffffff, 0, "hi", one)},
        {"negative text length", as_stated(1, 0, "hi", one, -5)},
        {"text longer than the file", as_stated(1, 0, "hi", {}, 1000)},
        {"huge text length", as_stated(1, 0, "hi", one, 0x7ffffff0)},
        {"no first number", as_stated(1, 0, "hello", {})},
        {"number slot cut short", as_stated(1, 0, "hello", one).substr(0, 12 + 5 + 20)},
        {"encoding 3", as_stated(1, 3, "hi", one)},
        {"encoding -5", as_stated(1, -5, "hi", one)},
        {"only number empty", as_stated(1, 0, "hi", {""})},
        {"only number without a digit", as_stated(1, 0, "hi", {"+ab-c"})},
    };
    for (const bad_case& c : cases) {
        for (bool api : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (api ? " (api)" : ""));
            const char* file = api ? "/tmp/tmpC1-31-0-2" : "/tmp/tmpC2-0-2";
            if (!c.bytes.empty()) root.write_file(file, c.bytes);
            sendqueue_jobs_process_cmd(api ? "api /tmp/tmpC1-31-0-2" : file);
            EXPECT_TRUE(queued().empty());
            EXPECT_FALSE(root.exists(file));
            std::vector<std::string> expected = {"P_JB"};
            if (api) expected.push_back("SMSGapi 31 4");
            EXPECT_EQ(reports(), expected);
            EXPECT_EQ(unfinished(), "");
        }
    }
}

TEST_F(SendQueue, JobFileNamesOutsideTmpAreNeitherLoadedNorDeleted)
{
    root.write_file("/var/config/api.conf-5-0-2", job_file_bytes(1, "hello", {"+15551234567"}));
    sendqueue_jobs_process_cmd("api /var/config/api.conf-5-0-2");
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(root.exists("/var/config/api.conf-5-0-2"));
    EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB", "SMSGapi 5 4"}));
}

TEST_F(SendQueue, PrioritiesLeaveInFallingOrderAndEqualOnesInArrivalOrder)
{
    int id = 1;
    for (int priority : {2, 3, 2, 1, 3}) {
        std::string name = "/tmp/tmpP" + std::to_string(id) + "-" + std::to_string(id) + "-0-" + std::to_string(priority);
        root.write_file(name, job_file_bytes(1, "x", {"+1555"}));
        sendqueue_jobs_process_cmd(("api " + name).c_str());
        ++id;
    }
    std::vector<std::pair<int, int>> order;
    for (const sendqueue_node* n : queued()) order.emplace_back(n->priority, n->msg_id);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{3, 2}, {3, 5}, {2, 1}, {2, 3}, {1, 4}}));
    EXPECT_EQ(sendqueue().sendqueue_rear, queued().back());

    // Leaving from the front takes each job's unfinished-jobs line with it.
    sendqueue_queue_remove_front();
    EXPECT_EQ(unfinished().find("/tmp/tmpP2-2-0-3"), std::string::npos);
    EXPECT_NE(unfinished().find("/tmp/tmpP5-5-0-3"), std::string::npos);
    while (sendqueue().sendqueue_front) sendqueue_queue_remove_front();
    EXPECT_EQ(sendqueue().sendqueue_rear, nullptr);
    EXPECT_EQ(unfinished(), "");
    EXPECT_TRUE(root.exists("/tmp/tmpP1-1-0-2"));  // the job file itself stays
}

TEST_F(SendQueue, NextNumbersComeSlotBySlotUntilTheListEnds)
{
    root.write_file("/tmp/tmpN-0-2", job_file_bytes(0, "text", {"111", "222", "333"}));
    sendqueue_jobs_process_cmd("/tmp/tmpN-0-2");
    sendqueue_node* node = sendqueue().sendqueue_front.get();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->send_number, "111");
    ASSERT_EQ(sendqueue_node_get_next_number(node), 1);
    EXPECT_STREQ(node->send_number, "222");
    ASSERT_EQ(sendqueue_node_get_next_number(node), 1);
    EXPECT_STREQ(node->send_number, "333");
    EXPECT_EQ(sendqueue_node_get_next_number(node), -1);
    EXPECT_STREQ(node->send_number, "");
    node->filepos = 0;
    EXPECT_EQ(sendqueue_node_get_next_number(node), -1);
}

TEST_F(SendQueue, StartUpRequeuesTheUnfinishedJobsAndReportsVanishedOnes)
{
    root.write_file("/tmp/tmpU1-0-1", job_file_bytes(0, "one", {"+1555"}));
    root.write_file("/tmp/tmpU2-44-0-3", job_file_bytes(0, "two", {"+1555"}));
    root.write_file("/tmp/tmpU3-0-0-3", job_file_bytes(0, "three", {"+1555"}));  // broadcast trigger, no message id
    root.write_file("/var/run/unfinished_jobs",
                    "/tmp/tmpU1-0-1\n/tmp/tmpGone-45-0-2\n/tmp/tmpU2-44-0-3\n/tmp/tmpU3-0-0-3\n");
    sendqueue_jobs_add_all_unfinished_jobs_file();

    std::vector<std::pair<int, int>> order;
    for (const sendqueue_node* n : queued()) order.emplace_back(n->priority, n->msg_id);
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{3, 44}, {3, 0}, {1, 0}}));
    // The vanished job asks for no work: the queued jobs' end does.
    EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 45 4"}));
    // The lines of the requeued jobs are not written twice; the vanished job's line is gone.
    EXPECT_EQ(unfinished(), "/tmp/tmpU1-0-1\n/tmp/tmpU2-44-0-3\n/tmp/tmpU3-0-0-3\n");
}

// msghub hands over one job for every "P_JB": asked for while other jobs are queued, that job would wait
// unread in the command socket and die with it if the daemon were killed. Only the last job's end asks.
TEST_F(SendQueue, WorkIsAskedForOnlyWhenNoOtherJobIsQueued)
{
    root.write_file("/tmp/tmpW1-51-0-2", job_file_bytes(0, "one", {"+1555"}));
    sendqueue_jobs_process_cmd("api /tmp/tmpW1-51-0-2");
    sendqueue_jobs_process_cmd("message 52^|^+1556^|^0^|^3^|^two");
    sendqueue_jobs_process_cmd("api /tmp/tmpMissing-53-0-2"); // refused while two jobs wait
    ASSERT_EQ(queued().size(), 2u);
    EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 53 4"}));

    sendqueue_front_done(0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"SMSGapi 51 -1"}));
    sendqueue_front_done(0);
    EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB", "SMSGapi 52 -1"}));
    EXPECT_TRUE(queued().empty());
}

TEST_F(SendQueue, AJobListedTwiceIsQueuedOnce)
{
    root.write_file("/tmp/tmpT1-0-2", job_file_bytes(0, "twice", {"+1555"}));
    root.write_file("/var/run/unfinished_jobs", "/tmp/tmpT1-0-2\n/tmp/tmpT1-0-2\n");
    sendqueue_jobs_add_all_unfinished_jobs_file();
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(SendQueue, StartUpWithoutUnfinishedJobsFileQueuesNothing)
{
    sendqueue_jobs_add_all_unfinished_jobs_file();
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(SendQueue, RemovingALineKeepsTheOthers)
{
    root.write_file("/var/run/unfinished_jobs", "/tmp/a-0-2\n/tmp/b-0-2\n/tmp/c-0-2\n");
    sendqueue_jobs_remove_file("/tmp/b-0-2");
    EXPECT_EQ(unfinished(), "/tmp/a-0-2\n/tmp/c-0-2\n");

    // Only the whole line: a name that begins another job's name, or lies inside it, leaves that one.
    root.write_file("/var/run/unfinished_jobs", "/tmp/d-1-0-2\n/tmp/d-1-0-23\n/tmp/xd-1-0-2\n" + std::string(120, 'z') +
                                                    "/tmp/d-1-0-2\n/tmp/d-1-0-2");
    sendqueue_jobs_remove_file("/tmp/d-1-0-2");
    EXPECT_EQ(unfinished(), "/tmp/d-1-0-23\n/tmp/xd-1-0-2\n" + std::string(120, 'z') + "/tmp/d-1-0-2\n");
}

// A name is read the same way whichever way it comes: as a command, or from the unfinished-jobs file
// at start-up.
TEST_F(SendQueue, CommandsAndStartUpReadANameAlike)
{
    struct name_case {
        const char* command;
        const char* name;
        int msg_id;
        int priority;
    } cases[] = {
        {"/tmp/tmpN1-0-3", "/tmp/tmpN1-0-3", 0, 3},
        {"api /tmp/tmpN2-5-0-3", "/tmp/tmpN2-5-0-3", 5, 3},
        {"api /tmp/tmpN3-0-1", "/tmp/tmpN3-0-1", 0, 1},
        {"/tmp/tmpN4-6-0-1", "/tmp/tmpN4-6-0-1", 6, 1},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.command);
        root.write_file(c.name, job_file_bytes(0, "hi", {"+1555"}));
        sendqueue() = sendqueue_state{};
        sendqueue_jobs_process_cmd(c.command);
        ASSERT_EQ(queued().size(), 1u);
        std::pair<int, int> live{queued()[0]->msg_id, queued()[0]->priority};

        sendqueue() = sendqueue_state{};
        root.write_file("/var/run/unfinished_jobs", std::string(c.name) + "\n");
        sendqueue_jobs_add_all_unfinished_jobs_file();
        ASSERT_EQ(queued().size(), 1u);
        EXPECT_EQ(live, (std::pair<int, int>{queued()[0]->msg_id, queued()[0]->priority}));
        EXPECT_EQ(live, (std::pair<int, int>{c.msg_id, c.priority}));
    }
}

// A job the previous daemon had begun goes on where its progress record says, with the outcome so far.
TEST_F(SendQueue, StartUpResumesAJobAtTheRecordedRecipient)
{
    struct resume_case {
        const char* record;
        const char* number; // the recipient the job goes on with; "" when it ended
        int status;
        std::vector<std::string> reports;
    } cases[] = {
        {"/tmp/tmpR-31-0-2 1 0\n", "+15550000002", 0, {}},           {"/tmp/tmpR-31-0-2 2 1\n", "+15550000003", 1, {}},
        {"/tmp/tmpOther-0-2 2 1\n", "+15550000001", -1, {}},         // another job's record changes nothing
        {"/tmp/tmpR-31-0-2 3 0\n", "", 0, {"P_JB", "SMSGapi 31 0"}}, // every recipient had finished
        {"/tmp/tmpR-31-0-2 9 4\n", "", 4, {"P_JB", "SMSGapi 31 4"}},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.record);
        sendqueue() = sendqueue_state{};
        reports();
        root.write_file("/tmp/tmpR-31-0-2", job_file_bytes(0, "hi", {"+15550000001", "+15550000002", "+15550000003"}));
        root.write_file("/var/run/unfinished_jobs", "/tmp/tmpR-31-0-2\n");
        root.write_file("/var/run/unfinished_jobs_progress", c.record);
        sendqueue_jobs_add_all_unfinished_jobs_file();
        EXPECT_EQ(reports(), c.reports);
        if (!*c.number) {
            EXPECT_TRUE(queued().empty());
            EXPECT_EQ(unfinished(), "");
            EXPECT_FALSE(root.exists("/var/run/unfinished_jobs_progress"));
            continue;
        }
        ASSERT_EQ(queued().size(), 1u);
        EXPECT_STREQ(queued()[0]->send_number, c.number);
        EXPECT_EQ(queued()[0]->api_job_stat, c.status);
        EXPECT_EQ(sendqueue_node_get_next_number(const_cast<sendqueue_node*>(queued()[0])),
                  std::strcmp(c.number, "+15550000003") == 0 ? -1 : 1);
    }

    // A record naming a recipient the file cannot give ends the job as Done with Error.
    sendqueue() = sendqueue_state{};
    root.write_file("/tmp/tmpR-31-0-2", root.read_file("/tmp/tmpR-31-0-2").substr(0, 12 + 2 + 51 + 20));
    root.write_file("/var/run/unfinished_jobs", "/tmp/tmpR-31-0-2\n");
    root.write_file("/var/run/unfinished_jobs_progress", "/tmp/tmpR-31-0-2 1 0\n");
    sendqueue_jobs_add_all_unfinished_jobs_file();
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(reports(), (std::vector<std::string>{"P_JB", "SMSGapi 31 1"}));
}

// Span counts: text-mode parts carry a marker, concatenated PDU parts a header.
TEST_F(SendQueue, SpanCounts)
{
    struct span_case {
        int enctype;
        int length;      // characters, octets or hex digits
        int pdu_mode;
        int combine;
        int spans;
        int capacity;
    } cases[] = {
        {0, 1, 0, 0, 1, 160},    {0, 160, 0, 0, 1, 160},  {0, 161, 0, 0, 2, 160},  {0, 161, 1, 1, 2, 160},
        {0, 306, 1, 1, 2, 160},  {0, 307, 1, 1, 3, 160},  {0, 308, 0, 0, 2, 160},  {0, 309, 0, 0, 3, 160},
        {1, 140, 0, 0, 1, 140},  {1, 141, 0, 0, 2, 140},  {1, 268, 1, 1, 2, 140},  {1, 269, 1, 1, 3, 140},
        {2, 280, 0, 0, 1, 280},  {2, 284, 0, 0, 2, 280},  {2, 512, 1, 1, 2, 280},  {2, 516, 1, 0, 3, 280},
    };
    for (const span_case& c : cases) {
        SCOPED_TRACE("enctype " + std::to_string(c.enctype) + " length " + std::to_string(c.length) + " pdu " +
                     std::to_string(c.pdu_mode) + std::to_string(c.combine));
        mlink().pdu_mode_status_config = c.pdu_mode;
        mlink().pdu_combine_send = c.combine;
        sendqueue_node node = spanned(c.enctype, c.length);
        EXPECT_EQ(node.total_spans, c.spans);
        EXPECT_EQ(node.max_span_len, c.capacity);
        EXPECT_EQ(node.sms_len, c.length);
        EXPECT_EQ(node.pdu_mode_status, c.pdu_mode);
        EXPECT_EQ(node.pdu_combine_send, c.combine);
    }
}

TEST_F(SendQueue, EscapedCharactersCountTwiceInTheGsmAlphabet)
{
    root.write_file("/var/config/api.conf", "sevenbit-charset=3gpp\n");
    sendqueue_node node = spanned(0, 81, '[');  // each needs the escape code
    EXPECT_EQ(node.sms_len, 162);
    EXPECT_EQ(node.total_spans, 2);
}

// From ten parts on the marker "(10of12)" is longer than the six characters the reserve counts,
// so the count makes room for the real markers: no part may exceed the capacity.
TEST_F(SendQueue, TenOrMorePartsReserveRoomForTheirRealMarkers)
{
    struct many_case {
        int enctype;
        int length;
        int spans;
    } cases[] = {
        {0, 9 * 154, 9},                  // nine one-digit markers: the reserve fits
        {0, 1540, 11},                    // 10 x 154 would need "(10of10)": 9 x 153 + 152 < 1540
        {0, 9 * 153 + 152, 10},           // exactly what ten parts hold with real markers
        {0, 9 * 153 + 152 + 1, 11},
        {1, 15 * 134, 16},
        {2, 10 * 256, 11},                // UCS2: "(1of10)" takes 28 hex digits
    };
    mlink().pdu_mode_status_config = 0;
    for (const many_case& c : cases) {
        SCOPED_TRACE("enctype " + std::to_string(c.enctype) + " length " + std::to_string(c.length));
        sendqueue_node node = spanned(c.enctype, c.length);
        EXPECT_EQ(node.total_spans, c.spans);
        long long room = 0;
        for (int span = 1; span <= node.total_spans; ++span)
            room += node.max_span_len - part_marker_room(node.enctype, span, node.total_spans);
        EXPECT_GE(room, c.length);
    }
}

TEST_F(SendQueue, PartMarkers)
{
    EXPECT_EQ(part_marker(0, 1, 1), "");
    EXPECT_EQ(part_marker(0, 2, 3), "(2of3)");
    EXPECT_EQ(part_marker(1, 10, 12), "(10of12)");
    EXPECT_EQ(part_marker(2, 1, 2), "00280031006F006600320029");
    EXPECT_EQ(part_marker(2, 10, 12), "002800310030006F0066003100320029");
    EXPECT_EQ(part_marker_room(2, 10, 12), 32);
}

TEST_F(SendQueue, ConcatenationReferencesStartAtFiveAndWrapAfter255)
{
    mlink().pdu_mode_status_config = 1;
    auto reference_of = [](int length) { return spanned(1, length).span_pdu_ref; };
    EXPECT_EQ(reference_of(10), 0);   // one part takes no reference
    EXPECT_EQ(reference_of(300), 5);
    EXPECT_EQ(reference_of(300), 6);
    sendqueue().span_pdu_ref_counter = 255;
    EXPECT_EQ(reference_of(300), 0);
    mlink().pdu_mode_status_config = 0;
    EXPECT_EQ(reference_of(300), 0);  // text mode takes none
    EXPECT_EQ(sendqueue().span_pdu_ref_counter, 0);
}

TEST_F(SendQueue, NodesWithoutTextAreNotQueued)
{
    EXPECT_EQ(sendqueue_queue_add_node(nullptr), -1);
    EXPECT_EQ(sendqueue_queue_add_node(std::make_unique<sendqueue_node>()), -1);
    EXPECT_TRUE(queued().empty());
}

} // namespace
