// Broadcast triggers end to end: set up with smsctl (contacts, a group, a trigger that only one sender
// may use), fired by messages injected at the simulated modem. The authorised sender's keyword reaches
// each member and the sender once; the same keyword from another number broadcasts nothing; the
// transaction log records both. In PDU mode an international sender's copy goes to his "+" number.
#include "e2e_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::vector<std::pair<std::string, std::string>> members{
    {"Ann Lee", "+15550500001"}, {"Bob Ray", "+15550500002"}, {"Cy Dunn", "+15550500003"}};
constexpr const char* authorised = "+15550509001";
constexpr const char* stranger = "+15550509002";
constexpr const char* broadcast_text = "Meeting moved to noon";

class E2eTriggers : public e2e_fixture {
  protected:
    void prepare_root() override
    {
        e2e_fixture::prepare_root();
        install_empty_stores();
    }
    void SetUp() override
    {
        e2e_fixture::SetUp();
        if (HasFatalFailure()) return;
        std::vector<std::string> group{"groups", "add", "Team"};
        for (const auto& [name, number] : members) {
            smsctl_ok({"contacts", "add", name, number});
            group.push_back(name);
            group.push_back(number);
        }
        smsctl_ok(group);
        smsctl_ok({"triggers", "add", "Alarm", broadcast_text, "--group", "Team", "--sender",
                   std::string("Boss:") + authorised});
    }
    void deliver(const std::string& from, const std::string& text)
    {
        ASSERT_EQ(sim.command("deliver " + from + " " + text), "OK");
        ASSERT_TRUE(wait_logged("[RECV FROM] : " + from + " : [MSG] : " + text));
    }
};

TEST_F(E2eTriggers, AuthorisedSenderBroadcastsOnceAndAnotherNumberNotAtAll)
{
    deliver(stranger, "Alarm");
    EXPECT_TRUE(wait_logged(std::string("[FAILED TO] : TRIGGER : [MSG] : Received Trigger from Unauthentic Number ") +
                            stranger));

    deliver(authorised, "Alarm");
    // Jobs of one priority go out in order: once this one is out, the broadcast before it has ended.
    send("Last one", {members[0].second});
    ASSERT_TRUE(wait_until([&] { return !deliveries("Last one").empty(); }, limit * 2));

    std::map<std::string, int> once{{authorised, 1}}; // the sender gets his own copy first
    for (const auto& [name, number] : members) {
        once[number] = 1;
        EXPECT_TRUE(logged("[SENT TO] : " + number + " : [MSG] : " + broadcast_text)) << number;
    }
    EXPECT_EQ(deliveries(broadcast_text), once);
    EXPECT_EQ(log_count("Received Trigger from Unauthentic Number"), 1);
}

// In PDU mode the modem gives an international sender as type of address 91 and digits; the record
// carries the "+" as text mode does, so the sender's copy goes to his "+" number, and a sender who is
// also a member of the group gets that one copy.
class E2eTriggersPdu : public E2eTriggers {
  protected:
    E2eTriggersPdu() { api_conf = "pdu-status=enable\n"; }
};

TEST_F(E2eTriggersPdu, AnInternationalSenderGetsHisCopyAtHisPlusNumber)
{
    smsctl_ok({"contacts", "add", "Boss", authorised});
    smsctl_ok({"groups", "join", "Team", "Boss", authorised});
    deliver(authorised, "Alarm");
    send("Last one", {members[0].second});
    ASSERT_TRUE(wait_until([&] { return !deliveries("Last one").empty(); }, limit * 2));

    std::map<std::string, int> once{{authorised, 1}};
    for (const auto& [name, number] : members)
        once[number] = 1;
    EXPECT_EQ(deliveries(broadcast_text), once);
    EXPECT_EQ(log_count(std::string("[SENT TO] : ") + authorised + " : "), 1); // the PDU follows
}

} // namespace
