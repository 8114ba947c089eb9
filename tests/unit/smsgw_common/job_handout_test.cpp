// Records of job commands handed to mlink: which commands name a job, and a record's life.
#include "common/job_handout.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks which commands carry a job file and how long such a command stays on record.
// handout_job_path extracts the name; record_handout, unread_handouts and clear_handout then
// follow a command from being handed over to being taken.
TEST(JobHandout, TheJobFileACommandNames)
{
    // The explicit lengths keep the NUL bytes inside the strings. The second command is 18 bytes
    // long, yet its name ends at the NUL after 13.
    struct name_case {
        std::string command;
        std::string job;
    } cases[] = {
        {std::string("api /tmp/tmpA-5-0-2\0", 20), "/tmp/tmpA-5-0-2"},
        {std::string("/tmp/tmpB-0-3\0junk", 18), "/tmp/tmpB-0-3"},
        {"ISABROADCASTTRIGGER 0 /tmp/tmpC-0-0-3", "/tmp/tmpC-0-0-3"},
        {"message 0^|^+1555^|^0^|^2^|^hi", ""}, // no job file
        {"cmd reset", ""},
        {"/tmp/../var/config/api.conf", ""}, // not a plain name under /tmp
        {"/tmp/sub/dir-0-2", ""},
        {"/tmp/", ""},
    };
    for (const name_case& c : cases)
        EXPECT_EQ(handout_job_path(c.command), c.job) << c.command;
}

TEST(JobHandout, ARecordLastsUntilTheCommandIsTaken)
{
    temp_root root;
    EXPECT_TRUE(unread_handouts().empty());
    ASSERT_TRUE(record_handout("api /tmp/tmpA-5-0-2"));
    ASSERT_TRUE(record_handout("/tmp/tmpB-0-3"));
    // A command without a job file leaves no record, so the list below holds just two names.
    EXPECT_FALSE(record_handout("message 0^|^+1555^|^0^|^2^|^hi"));
    std::vector<std::string> unread = unread_handouts();
    std::sort(unread.begin(), unread.end());
    EXPECT_EQ(unread, (std::vector<std::string>{"/tmp/tmpA-5-0-2", "/tmp/tmpB-0-3"}));
    // Clearing takes the command as it was recorded, "api " included, and not the bare path.
    clear_handout("api /tmp/tmpA-5-0-2");
    clear_handout("/tmp/tmpB-0-3");
    EXPECT_TRUE(unread_handouts().empty());
}

} // namespace
