// The server's hand-out of stored jobs: what the LB agent is given never marks the modem daemon busy,
// so a send request that comes next goes to the daemon at once instead of waiting in the store.
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/server/job_dispatch.h"
#include "msghub/server/server_state.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

TEST(JobDispatch, TheLbAgentsJobsAndItsNojobsLeaveTheModemDaemonFree)
{
    temp_root root;
    server_state& s = server();
    ASSERT_TRUE(init_sqlite(s.jobs));
    ab_contact* ann = ab_find_other(ab_insert(s.book, "ann", "+1001", ""), "+1001");
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(group_add(s.book, "staff"), nullptr);
    group_add_member(s.book, "staff", ann);

    // A broadcast stored while a job was out, then a stored send request.
    broadcast_job b;
    b.groups = "staff";
    b.text = "to the staff";
    EXPECT_TRUE(build_broadcast_job(s.jobs, b, for_mlink, true, {}, server_job_peers()).deferred);
    root.write_file("/tmp/req-0-1", "web)|(0)|(2)|(hi)|(NUMBER:5:+1002");
    ASSERT_EQ(store_send_request(s.jobs, "send-sms /tmp/req-0-1"), 1);
    ASSERT_EQ(s.jobs.pending_total, 2);

    s.mlink_job_active = 0;
    for (int taken = 1; taken <= 3; ++taken) { // the broadcast, the request, then "NOJOBS"
        hand_out_job_to_lb();
        EXPECT_EQ(s.jobs.pending_total, std::max(0, 2 - taken)) << taken;
        EXPECT_EQ(s.mlink_job_active, 0) << taken;
    }
    EXPECT_EQ(s.jobs.jobs_sent_to_lb, 2);
    close_job_store(s.jobs);
}

} // namespace
