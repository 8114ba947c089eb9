// The LB agent's messages to msghub: a job request, or a report of a job handed to it.
#include "common/wire/lb_datagrams.h"

#include <gtest/gtest.h>

namespace {

// Writes the agent's messages with one function and parses them with the other. A bare request has
// two words; a report has five, adding a message id, a status and a detail that may hold remote
// data.
TEST(LbDatagramsWire, ReportsReadBackAsTheAgentMeantThem)
{
    EXPECT_EQ(lb_job_request_datagram(), "LB_OK request");
    lb_message ask = parse_lb_datagram(lb_job_request_datagram());
    EXPECT_EQ(ask.kind, lb_kind::job_request);
    EXPECT_TRUE(ask.request);

    EXPECT_EQ(lb_report_datagram({true, 17, 2, "x"}), "LB_OK request 17 2 x");
    struct report_case {
        lb_report_fields sent;
        std::string addr;
        int remote_id;
        int remote_value;
    };
    // A detail with three parts divided by colons gives address, id and value. A lone number sets
    // just the id, and a plain word leaves all three empty or zero.
    const report_case cases[] = {
        {{false, 17, 0, "10.0.0.2:3:77"}, "10.0.0.2", 3, 77},
        {{true, 18, 1, "5"}, "", 5, 0},
        {{false, 19, 2, "slaves"}, "", 0, 0},
        {{true, 0, -1, "ERROR"}, "", 0, 0},
    };
    for (const auto& c : cases) {
        lb_message m = parse_lb_datagram(lb_report_datagram(c.sent));
        SCOPED_TRACE(lb_report_datagram(c.sent));
        EXPECT_EQ(m.kind, lb_kind::report);
        EXPECT_EQ(m.fields, 5);
        EXPECT_EQ(m.request, c.sent.request);
        EXPECT_EQ(m.msg_id, c.sent.msg_id);
        EXPECT_EQ(m.status, c.sent.status);
        EXPECT_EQ(m.detail, c.sent.detail);
        EXPECT_EQ(m.remote_addr, c.addr);
        EXPECT_EQ(m.remote_id, c.remote_id);
        EXPECT_EQ(m.remote_value, c.remote_value);
    }
    // LB_OK counts only as the first word.
    EXPECT_EQ(parse_lb_datagram("LB_UP LB_OK").kind, lb_kind::ignored);
}

} // namespace
