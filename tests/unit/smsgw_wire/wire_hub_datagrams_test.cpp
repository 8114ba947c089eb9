// The datagrams msghub sends mlink, the loggers and the LB agent, and how their receivers read them.
#include "common/wire/hub_datagrams.h"

#include <gtest/gtest.h>

#include <bit>

// Builds each datagram with the sender's function and passes it to the receiver's reader, so both
// sides must agree on the layout. The inbox header is compared with literal little-endian words
// instead.
static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

TEST(HubDatagramsWire, CommandsAndJobNamesRoundTripThroughTheirReceivers)
{
    for (const char* command : {"/tmp/jobA-0-2", "api /tmp/jobB-7-0-2", "cmd reset_modem", ""}) {
        std::string d = mlink_command_datagram(command);
        EXPECT_EQ(d.size(), command_room);
        EXPECT_EQ(mlink_command_text(d), command);
    }
    // An over-long command is cut to 99 characters and not refused.
    EXPECT_EQ(mlink_command_text(mlink_command_datagram(std::string(150, 'a'))), std::string(99, 'a'));

    EXPECT_EQ(sql_logger_record_path(sql_logger_datagram("/var/tmp/sqlrecAb12")), "/var/tmp/sqlrecAb12");
    // The "no jobs" answer must not be taken for a record path.
    EXPECT_FALSE(sql_logger_record_path("NOJOBS\0"s));

    EXPECT_EQ(inbox_header_datagram(1, 258), "\x01\x00\x00\x00\x02\x01\x00\x00"s);

    EXPECT_FALSE(decode_lb_job_datagram(lb_nojobs_datagram()));
    // Both flag values are tried with one name, so the flag must survive on its own.
    for (bool api : {false, true}) {
        auto job = decode_lb_job_datagram(lb_job_datagram("/tmp/job-1-0-2", api));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->job_file_name, "/tmp/job-1-0-2");
        EXPECT_EQ(job->api_job, api);
    }
}

} // namespace
