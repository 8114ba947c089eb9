// The unfinished-jobs file: one job-file name a line.
#include "common/wire/job_lists.h"

#include <gtest/gtest.h>

namespace {

TEST(JobListsWire, LinesRoundTripAndRemovalTakesEveryLineHoldingTheName)
{
    std::string file = unfinished_jobs_line("/tmp/jobA-0-2") + unfinished_jobs_line("/tmp/jobB-5-0-3");
    EXPECT_EQ(file, "/tmp/jobA-0-2\n/tmp/jobB-5-0-3\n");
    EXPECT_EQ(unfinished_jobs_names(file), (std::vector<std::string>{"/tmp/jobA-0-2", "/tmp/jobB-5-0-3"}));
    EXPECT_EQ(unfinished_jobs_names("a\n\nb"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(unfinished_jobs_without(file, "/tmp/jobA-0-2"), "/tmp/jobB-5-0-3\n");
    // The name is matched as a part of a line, as the daemon has always removed them.
    EXPECT_EQ(unfinished_jobs_without("/tmp/jobA-0-2\n/tmp/jobA-0-2x\nother", "/tmp/jobA-0-2"), "other");
    EXPECT_EQ(unfinished_jobs_without("", "x"), "");
}

} // namespace
