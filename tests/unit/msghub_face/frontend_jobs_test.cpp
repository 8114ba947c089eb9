// Cancelling pending jobs: by priority or all, the counters and the statistics file, the cleaner of
// the API statistics started with the priority, and refusals that delete nothing.
#include "frontend_fixture.h"

#include "common/instance.h"

#include <filesystem>
#include <unistd.h>

namespace {

// Adds a job database to the front-end fixture, with four pending jobs of priorities 1, 2, 2 and
// 3, and a small script in place of the statistics cleaner. The tests send a cancel command, then
// compare the remaining rows, the counters in memory, the statistics file and the line the script
// wrote.
class JobsCancel : public frontend_test {
  protected:
    void SetUp() override
    {
        frontend_test::SetUp();
        ASSERT_TRUE(init_sqlite(jobs));
        state.links.jobs = &jobs;
        // The cleaner leaves its argument behind so that the test sees it ran.
        root.write_file("/bin/api_stats_cleanup", "#!/bin/sh\necho \"$1\" >> \"$SMSGW_ROOT/var/run/cleaned\"\n");
        // The script is started as a program, so it needs the execute permission.
        std::filesystem::permissions(root.path("/bin/api_stats_cleanup"), std::filesystem::perms::owner_all);
        setenv("PATH", (std::string("/bin:") + getenv("PATH")).c_str(), 1);
        for (int priority : {1, 2, 2, 3})
            store_job(priority);
    }
    void store_job(int priority)
    {
        ASSERT_EQ(exec_job_sql(jobs,
                               "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
                               "values (?, 0, ?, '2026-01-01 00:00:00', 'data')",
                               {std::string("send-sms /var/tmp/x"), int64_t{priority}}),
                  1);
        // The insert goes straight to the table, so the counters are raised by hand to agree with
        // the rows.
        ++jobs.pending_p[priority];
        ++jobs.pending_total;
    }
    std::vector<std::string> priorities()
    {
        std::vector<std::string> out;
        exec_job_sql(jobs, "select priority from job_table order by rowid", {},
                     [&](const sql_row& row) { out.push_back(row[0]); });
        return out;
    }
    bool cleaned(const std::string& line)
    {
        // Polls, so that the script may finish after the reply has arrived.
        return wait_until([&] { return root.read_file("/var/run/cleaned").find(line + "\n") != std::string::npos; },
                          30);
    }

    jobs_state jobs;
};

TEST_F(JobsCancel, OnePriority)
{
    EXPECT_EQ(run("sms-jobs-cancel 2"), "SUCCESS");
    EXPECT_EQ(priorities(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(jobs.pending_total, 2);
    EXPECT_EQ(jobs.pending_p[2], 0);
    EXPECT_EQ(jobs.pending_p[1], 1);
    EXPECT_EQ(jobs.pending_p[3], 1);
    // The total comes first, then the counts for priorities 1 to 5.
    EXPECT_EQ(root.read_file("/var/run/job_stats_file"), "2\n1\n0\n1\n0\n0");
    EXPECT_TRUE(cleaned("2"));
}

TEST_F(JobsCancel, AllAndRefusals)
{
    // The cleaner still gets the refused value, but the four jobs stay.
    EXPECT_EQ(run("sms-jobs-cancel -1"), "ERROR");
    EXPECT_TRUE(cleaned("-1"));
    EXPECT_EQ(priorities().size(), 4u);
    // No job has priority 7, which is a success that deletes nothing; 0 cancels every job.
    EXPECT_EQ(run("sms-jobs-cancel 7"), "SUCCESS");
    EXPECT_EQ(priorities().size(), 4u);
    EXPECT_EQ(run("sms-jobs-cancel 0"), "SUCCESS");
    EXPECT_TRUE(priorities().empty());
    EXPECT_EQ(root.read_file("/var/run/job_stats_file"), "0\n0\n0\n0\n0\n0");
    state.links.jobs = nullptr;
    EXPECT_EQ(run("sms-jobs-cancel 1"), "ERROR");
}

} // namespace
