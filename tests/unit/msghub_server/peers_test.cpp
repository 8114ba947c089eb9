// The byte forms the server sends: commands and job names in 100 bytes, the SQL logger's "add",
// the inbox logger's header, the LB hand-outs, the modems' command ports.
#include "msghub/server/peers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Compares outgoing datagrams as whole strings, so padding and closing NULs count as well as the
// text. Modem commands and plain LB jobs share one form of 100 bytes, while short logger lines and
// API jobs end right after their NUL.
TEST(PeerDatagrams, FixedSizeCommands)
{
    std::string d = mlink_command_datagram("cmd reset_modem");
    ASSERT_EQ(d.size(), 100u);
    EXPECT_EQ(d, "cmd reset_modem" + std::string(85, '\0'));
    std::string cut = mlink_command_datagram(std::string(150, 'a'));
    // 99 characters are kept so that the last byte can be a NUL.
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut, std::string(99, 'a') + '\0');
}

TEST(PeerDatagrams, LoggersAndLbAgent)
{
    // The explicit length of 17 keeps the final NUL, which a plain literal would lose.
    EXPECT_EQ(sql_logger_datagram("/var/tmp/rec"), std::string("add /var/tmp/rec\0", 17));
    std::string longest = sql_logger_datagram(std::string(200, 'p'));
    ASSERT_EQ(longest.size(), 100u);
    EXPECT_EQ(longest.back(), '\0');

    std::string header = inbox_header_datagram(1, 42);
    ASSERT_EQ(header.size(), 8u);
    int32_t words[2];
    std::memcpy(words, header.data(), 8);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 42);

    EXPECT_EQ(lb_nojobs_datagram(), std::string("NOJOBS\0", 7));
    EXPECT_EQ(lb_job_datagram("/tmp/job-1-0-2", false), mlink_command_datagram("/tmp/job-1-0-2"));
    EXPECT_EQ(lb_job_datagram("/tmp/job-1-0-2", true), std::string("/tmp/job-1-0-2api\0", 18));
}

TEST(PeerDatagrams, CommandPorts)
{
    // The index is the modem number. The ports are not a plain sum: 7 gives 40409 but 8 gives
    // 40411, and numbers outside 1 to 8 give 0.
    const int expected[] = {0, 40403, 40404, 40405, 40406, 40407, 40408, 40409, 40411, 0};
    for (int n = 0; n <= 9; ++n)
        EXPECT_EQ(mlink_command_port(n), expected[n]) << n;
}

} // namespace
