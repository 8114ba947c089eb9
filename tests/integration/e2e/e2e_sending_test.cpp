// Sending end to end, as an operator drives it: smsctl hands msghub the jobs, the simulated modem takes
// the messages. Long texts arrive in order with their part markers (text mode) or concatenation headers
// (PDU mode); no recipient is lost when mlink is killed in the middle of a job or msghub is restarted
// with jobs waiting.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using E2e = e2e_fixture;

std::vector<std::string> numbers(int first, int count)
{
    std::vector<std::string> n;
    for (int k = 0; k < count; ++k)
        n.push_back("+1555020" + std::to_string(first + k));
    return n;
}

// A text of exactly `length` characters.
std::string long_text(const std::string& tag, size_t length)
{
    std::string text = tag;
    for (int k = 0; text.size() < length; ++k)
        text += " word" + std::to_string(k);
    return text.substr(0, length);
}

struct long_message_case {
    const char* name;
    const char* api_conf;
    bool concatenated;
};

void PrintTo(const long_message_case& c, std::ostream* os)
{
    *os << c.name;
}

class E2eLongMessage : public e2e_fixture, public ::testing::WithParamInterface<long_message_case> {
  protected:
    E2eLongMessage() { api_conf = GetParam().api_conf; }
};

TEST_P(E2eLongMessage, ArrivesInOrderWithItsMarkersOrHeaders)
{
    const std::string text = long_text("Longtext", 400); // 3 parts of at most 154 (153 with a header)
    send(text, {"+15550201001"});
    ASSERT_TRUE(sim.wait_outbox(3, limit));
    std::vector<std::string> parts = sim.outbox_lines();
    ASSERT_EQ(parts.size(), 3u);
    std::string joined;
    std::set<long long> refs;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string body = json_string_field(parts[k], "text").value_or("");
        std::optional<std::string> concat = json_object_field(parts[k], "concat");
        EXPECT_EQ(json_string_field(parts[k], "to"), "+15550201001");
        if (GetParam().concatenated) {
            ASSERT_TRUE(concat) << parts[k];
            EXPECT_EQ(json_int_field(*concat, "seq"), static_cast<long long>(k + 1));
            EXPECT_EQ(json_int_field(*concat, "total"), 3);
            refs.insert(json_int_field(*concat, "ref").value_or(-1));
        } else {
            EXPECT_FALSE(concat) << parts[k];
            std::string marker = "(" + std::to_string(k + 1) + "of3)";
            ASSERT_EQ(body.substr(0, marker.size()), marker) << parts[k];
            body = body.substr(marker.size());
        }
        joined += body;
    }
    EXPECT_EQ(joined, text);
    if (GetParam().concatenated) {
        EXPECT_EQ(refs.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, E2eLongMessage,
                         ::testing::Values(long_message_case{"TextMode", "", false},
                                           long_message_case{"PduModeConcatenated",
                                                             "pdu-status=enable\npdu-combinesend=enable\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2e, MlinkKilledInTheMiddleOfAJobIsRestartedAndNoRecipientIsLost)
{
    const std::vector<std::string> to = numbers(100, 8);
    send("Killed midway", to);
    ASSERT_TRUE(wait_numbers("Killed midway", 2));
    // Congestion keeps the daemon retrying the next part, so the job is surely unfinished when it dies.
    ASSERT_EQ(sim.command("fault congestion 1000"), "OK");
    ASSERT_TRUE(wait_logged("failed due to congestion"));
    size_t before = numbers_sent("Killed midway").size();
    ASSERT_LT(before, to.size());
    kill_mlink();
    ASSERT_EQ(sim.command("fault clear"), "OK");
    ASSERT_TRUE(wait_numbers("Killed midway", to.size()));
    EXPECT_EQ(numbers_sent("Killed midway"), std::set<std::string>(to.begin(), to.end()));
}

TEST_F(E2e, MsghubRestartedWithJobsWaitingSendsThem)
{
    // The first job is held by congestion; the two behind it wait in msghub's pending-job store.
    ASSERT_EQ(sim.command("fault congestion 1000"), "OK");
    send("Held job", numbers(200, 2));
    ASSERT_TRUE(wait_logged("failed due to congestion"));
    EXPECT_NE(send("Waiting one", numbers(210, 3)).find("Queued by msghub"), std::string::npos);
    EXPECT_NE(send("Waiting two", numbers(220, 2), {"--priority", "3"}).find("Queued by msghub"), std::string::npos);
    restart_msghub([&] { EXPECT_EQ(sim.command("fault clear"), "OK"); });
    EXPECT_TRUE(wait_numbers("Waiting one", 3));
    EXPECT_TRUE(wait_numbers("Waiting two", 2));
    EXPECT_TRUE(wait_numbers("Held job", 2));
}

} // namespace

namespace {

// A new installation: no status file, no record made beforehand.
class E2eFreshInstallation : public e2e_fixture {
  protected:
    void prepare_root() override {}
};

} // namespace

TEST_F(E2eFreshInstallation, AnApiJobIsTrackedFromQueuedToItsOutcome)
{
    EXPECT_EQ(root.read_file("/var/config/api_stat.st"), std::string(4, '\0')) << "msghub makes the empty layout";
    EXPECT_EQ(root.read_file("/var/config/api_slavemsgid_stat.st"), std::string(8, '\0'));
    send("tracked on a new root", {"+15550209001"}, {"--api", "77"});
    EXPECT_EQ(wait_outcome(77), 0);
    EXPECT_NE(smsctl_ok({"status", "77"}).find("status 0 (done)"), std::string::npos);
    EXPECT_NE(smsctl_ok({"modem"}).find("Modem ready          yes"), std::string::npos);
    EXPECT_NE(smsctl_ok({"queue"}).find("0 jobs waiting"), std::string::npos);
    // A later id lies after the first record; one far below it cannot be tracked and is not sent.
    send("the next one", {"+15550209002"}, {"--api", "80"});
    EXPECT_EQ(wait_outcome(80), 0);
    program_result below = smsctl({"send", "--api", "5", "--to", "+15550209003", "not tracked"});
    EXPECT_NE(below.status, 0);
    EXPECT_NE(below.output.find("cannot hold message id 5"), std::string::npos) << below.output;
}
