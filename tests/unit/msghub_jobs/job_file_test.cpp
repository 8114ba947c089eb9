// The job file the modem daemon reads, its name, and the SQL logger's record.
#include "msghub/jobs/job_file.h"
#include "msghub/jobs/request_file.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(JobFile, NamesCarryTheirNumbersUnderTmp)
{
    temp_root root;
    struct name_case {
        bool with_id;
        uint32_t msg_id;
        int priority;
    };
    // The last case has an id of 0, which must still be written: whether a name carries an id
    // depends on the flag and not on the value.
    for (const name_case c : {name_case{false, 0, 3}, name_case{true, 77, 1}, name_case{true, 0, 2}}) {
        std::string name = make_job_file_name(c.with_id, c.msg_id, 0, c.priority);
        ASSERT_TRUE(name.starts_with("/tmp/")) << name;
        job_name n = parse_job_name(name, c.with_id ? job_name_kind::with_id : job_name_kind::without_id);
        EXPECT_TRUE(n.ok) << name;
        EXPECT_EQ(n.msg_id, c.msg_id) << name;
        EXPECT_EQ(n.priority, c.priority) << name;
        // Each number has a dash before it: id, modem and priority make three, modem and priority
        // two. The generated part in front must therefore hold no dash.
        EXPECT_EQ(std::count(name.begin(), name.end(), '-'), c.with_id ? 3 : 2) << name;
        EXPECT_FALSE(root.exists(name)) << "a name, not a file yet";
    }
    // Equal arguments still give different names, so two jobs do not share a file.
    EXPECT_NE(make_job_file_name(false, 0, 0, 2), make_job_file_name(false, 0, 0, 2));
}

TEST(SqlLogRecord, LayoutAndRemoteIdOffset)
{
    temp_root root;
    sql_log_record record{",+1555,friends", 1, 0, 42, "hello", "admin"};
    std::string path = write_sql_log_record(record);
    ASSERT_TRUE(path.starts_with("/var/tmp/")) << path;
    std::string bytes = root.read_file(path);
    auto int_at = [&](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // Each of the three texts has its 4-byte length in front, and three plain numbers follow the
    // first text. With 14 characters there, the numbers stand at 18, 22 and 26 and the next length
    // at 30.
    ASSERT_EQ(bytes.size(), 4u + 14 + 4 + 4 + 4 + 4 + 5 + 4 + 5);
    EXPECT_EQ(int_at(0), 14);
    EXPECT_EQ(bytes.substr(4, 14), ",+1555,friends");
    EXPECT_EQ(int_at(sql_log_remote_id_offset(14)), 1);
    EXPECT_EQ(int_at(22), 0);
    EXPECT_EQ(int_at(26), 42);
    EXPECT_EQ(int_at(30), 5);
    EXPECT_EQ(bytes.substr(34, 5), "hello");
    EXPECT_EQ(int_at(39), 5);
    EXPECT_EQ(bytes.substr(43), "admin");
}

} // namespace
