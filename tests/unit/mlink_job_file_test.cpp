// The numbers in a job file's name and the progress record of the job being sent.
#include "mlink/job_file.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

TEST(JobFileName, TheCountOfNumbersTellsTheLayout)
{
    struct name_case {
        const char* name;
        uint32_t msg_id;
        int modem;
        int priority;
    } cases[] = {
        {"/tmp/x-0-3", 0, 0, 3},   // "send-sms " request: modem, priority
        {"/tmp/x-5-0-3", 5, 0, 3}, // "send-sms api " request: id, modem, priority
        {"/tmp/x-0-0-1", 0, 0, 1}, // a broadcast trigger: id 0, still three numbers
        {"/tmp/x", 0, 0, 2},       // no numbers: the default priority
        {"/tmp/x-1", 0, 1, 2},     // the modem alone
        {"/tmp/x-0-0", 0, 0, 2},   // a zero priority is the default
        {"/tmp/x-4294967295-0-1", 4294967295u, 0, 1},
        {"/tmp/x-7-0-3-9", 7, 0, 3}, // a fourth number changes nothing
        {"/tmp/x-a-0-3", 0, 0, 3},   // what is not a number reads as 0
        {"/tmp/x--3", 0, 0, 3},
        {"/tmp/x-4294967296-0-3", 0, 0, 3}, // out of range reads as 0, never wraps
    };
    for (const name_case& c : cases) {
        job_name n = parse_job_file_name(c.name);
        EXPECT_EQ(n.msg_id, c.msg_id) << c.name;
        EXPECT_EQ(n.modem, c.modem) << c.name;
        EXPECT_EQ(n.priority, c.priority) << c.name;
    }
}

TEST(JobProgress, WrittenWholeAndReadDefensively)
{
    temp_root root(0.01);
    const std::string file = "/var/run/unfinished_jobs_progress";
    EXPECT_FALSE(job_progress_read(file)) << "no record yet";

    ASSERT_TRUE(job_progress_write(file, {"/tmp/tmpP-9-0-2", 2, 1}));
    EXPECT_EQ(root.read_file(file), "/tmp/tmpP-9-0-2 2 1\n");
    ASSERT_TRUE(job_progress_write(file, {"/tmp/tmpP-9-0-2", 3, -1}));
    auto p = job_progress_read(file);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name, "/tmp/tmpP-9-0-2");
    EXPECT_EQ(p->next_recipient, 3);
    EXPECT_EQ(p->status, -1);

    const char* broken[] = {
        "",
        "/tmp/tmpP-9-0-2 2 1", // cut before its end
        "/tmp/tmpP-9-0-2 2\n",
        "/tmp/tmpP-9-0-2 x 1\n",
        "/tmp/tmpP-9-0-2 -1 1\n", // no negative count
        " 2 1\n",
        "/tmp/tmpP-9-0-2 99999999999 1\n",
    };
    for (const char* text : broken) {
        root.write_file(file, text);
        EXPECT_FALSE(job_progress_read(file)) << text;
    }
    root.write_file(file, std::string(200, 'a') + " 1 1\n");
    EXPECT_FALSE(job_progress_read(file)) << "longer than any record";
}

} // namespace
