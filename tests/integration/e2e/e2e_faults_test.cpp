// Modem faults end to end: the simulator answers busy, congested, not at all or loses its SIM while an
// API job is out, and the job's status record, as smsctl shows it, holds the outcome mlink reports.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<std::string> numbers(int count)
{
    std::vector<std::string> n;
    for (int k = 0; k < count; ++k)
        n.push_back("+155503000" + std::to_string(k));
    return n;
}

// Each case: faults set before the job goes out; faults set while the daemon retries a first congested
// attempt (the only way to aim faults that any command can meet, busy and silence, at the send itself);
// a control command for once the daemon has queued the job; and the outcome mlink reports (0 Done,
// 1 Done with Error, 4 Error).
struct fault_case {
    const char* name;
    int recipients;
    std::vector<std::string> before;
    std::vector<std::string> at_retry;
    const char* once_queued;
    int outcome;
};

void PrintTo(const fault_case& c, std::ostream* os)
{
    *os << c.name;
}

class E2eFaults : public e2e_fixture, public ::testing::WithParamInterface<fault_case> {};

TEST_P(E2eFaults, JobOutcomeIsTheOneMlinkReports)
{
    const fault_case& c = GetParam();
    std::vector<std::string> before = c.before;
    if (!c.at_retry.empty()) before.push_back("fault congestion 1");
    for (const auto& f : before)
        ASSERT_EQ(sim.command(f), "OK") << f;
    if (std::find(before.begin(), before.end(), "sim absent") != before.end()) {
        ASSERT_TRUE(wait_logged("Disabling the modem"));
    }
    const uint32_t id = first_status_id + 3;
    send(std::string("Fault ") + c.name, numbers(c.recipients), {"--api", std::to_string(id)});
    if (!c.at_retry.empty()) {
        ASSERT_TRUE(wait_logged("failed due to congestion"));
    }
    for (const auto& f : c.at_retry)
        ASSERT_EQ(sim.command(f), "OK") << f;
    if (c.once_queued[0]) {
        ASSERT_TRUE(wait_logged("Adding SMS to queue: msg_id: " + std::to_string(id)));
        ASSERT_EQ(sim.command(c.once_queued), "OK");
    }
    EXPECT_EQ(wait_outcome(id), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(Modem, E2eFaults,
                         ::testing::Values(
                             // Busy answers to the send command cost attempts; the fourth attempt goes out.
                             fault_case{"Busy", 1, {}, {"fault busy 3"}, "", 0},
                             // Ten congestion answers fail the first recipient's part; the second one goes out.
                             fault_case{"Congestion", 2, {"fault congestion 10"}, {}, "", 1},
                             // A send command the modem leaves unanswered costs a reset; the message still goes.
                             fault_case{"Silence", 1, {}, {"fault silent 1"}, "", 0},
                             // No prompt at four attempts fails the part; a failure on the last recipient is Done with
                             // Error, even for the only one.
                             fault_case{"NoPromptFourTimes", 1, {"fault noprompt 4"}, {}, "", 1},
                             // The SIM goes and comes back while the job waits: it is sent.
                             fault_case{"SimRemovedAndReinserted", 1, {"sim absent"}, {}, "sim ready", 0},
                             // The SIM stays away longer than the daemon waits: no recipient finished, so Error.
                             fault_case{"SimRemovedForGood", 1, {"sim absent"}, {}, "", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
