// Triggers end to end: SMS messages delivered by the simulated modem reach msghub through the real
// mlink and change the address book, broadcast a trigger's text to its groups, or set the clock.
#include "support/msghub_fixture.h"
#include "unit/msghub_stores/store_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class MessageTriggers : public msghub_fixture {
  protected:
    void prepare_root() override
    {
        write_store(root, "/var/config/trigger_ctrl",
                    {{"enc=0", "AE", "ADDENTRY", "NO"}, {"enc=0", "AG", "ADDGROUP", "NO"}});
        write_store(root, "/var/config/trigger_broadcast",
                    {{"enc=0", "3", "Fire", "Leave the building", "Staff]|[", "NO", "[null]]|["}});
        write_store(root, "/var/config/authenticate_list", {});
        write_store(root, "/var/config/preconf_sms", {});
    }

    // Delivers the message and waits until msghub ran the handler whose log line is given.
    void deliver(const std::string& from, const std::string& text, const std::string& handled)
    {
        int before = log_count(handled);
        ASSERT_EQ(sim.command("deliver " + from + " " + text), "OK");
        ASSERT_TRUE(wait_until([&] { return log_count(handled) > before; }, limit)) << text;
    }

    std::vector<std::string> sent_to() const
    {
        std::vector<std::string> to;
        for (const auto& line : sim.outbox_lines())
            to.push_back(json_string_field(line, "to").value_or("?"));
        std::sort(to.begin(), to.end());
        return to;
    }
};

TEST_F(MessageTriggers, BroadcastKeywordReachesEveryGroupMemberAndItsSender)
{
    deliver("+15550001", "AG:Staff;Ann;+15550001", "Action = Add Group.");
    deliver("+15550009", "AG:Staff;Bob;+15550002", "Action = Add Group.");
    deliver("+15550003", "fire", "Call update_trig_file(0)");
    ASSERT_TRUE(sim.wait_outbox(3, limit));
    EXPECT_EQ(sent_to(), (std::vector<std::string>{"+15550001", "+15550002", "+15550003"}));
    for (const auto& line : sim.outbox_lines())
        EXPECT_EQ(json_string_field(line, "text").value_or(""), "Leave the building");
    // Nothing is sent twice once the job is done.
    ASSERT_EQ(sim.command("wait-sent 3 30", 40), "OK");
    EXPECT_EQ(sim.outbox_lines().size(), 3u);
}

TEST_F(MessageTriggers, AddEntryAddsAContactTheFrontEndExports)
{
    deliver("+15550001", "AE:Carl;+1 (555) 000-7", "Action = Add Entry.");
    deliver("+15550001", "AE:Ca<rl;+15550008", "No action required.");
    EXPECT_EQ(frontend.request("CSVEXPORT"), "/var/run/QMX_Address_Book.csv");
    const std::string csv = root.read_file("/var/run/QMX_Address_Book.csv");
    EXPECT_NE(csv.find("Carl"), std::string::npos) << csv;
    EXPECT_NE(csv.find("+1 (555) 000-7"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("+15550008"), std::string::npos) << csv;
}

TEST_F(MessageTriggers, ApiCategoriesRunTheProcessorAndRecordTheirStatus)
{
    // Status records of messages 5 to 8.
    std::string records(4 + 4 * 72, '\0');
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t id = 5 + k;
        std::memcpy(&records[4 + 72 * k], &id, 4);
    }
    root.write_file("/var/config/api_stat.st", records);
    const struct {
        const char* category;
        uint32_t id;
        const char* text;
        int status;
    } cases[] = {
        {"api3", 6, "AG:Staff;Ann;+15550001", 0}, // an action: done
        {"api3", 7, "Fire", 610},                 // a broadcast keyword is no action
        {"api2", 8, "AE:Bob;+15550002", 611},     // an action keyword is no broadcast
        {"api2", 5, "fire", 2},                   // the broadcast goes to the modem daemon
    };
    for (const auto& c : cases) {
        const std::string path = "/tmp/rq-" + std::to_string(c.id) + "-0-2";
        root.write_file(path, std::string("admin)|(0)|(4)|(") + c.text + ")|(NUMBER:0:");
        EXPECT_EQ(frontend.request("send-sms " + std::string(c.category) + " " + path), "OK") << c.text;
        EXPECT_FALSE(root.exists(path));
        uint16_t status_bits = 0;
        std::memcpy(&status_bits, root.read_file("/var/config/api_stat.st").data() + 4 + 72 * (c.id - 5) + 4, 2);
        EXPECT_EQ(status_bits, c.status * 64) << c.text;
    }
    ASSERT_TRUE(sim.wait_outbox(1, limit));
    EXPECT_EQ(sent_to(), std::vector<std::string>{"+15550001"}); // no copy for the API as a sender
}

class ClockTrigger : public MessageTriggers {
  protected:
    void prepare_root() override
    {
        MessageTriggers::prepare_root();
        root.write_file("/var/config/mdm0_initstrings", "status=enable\nsim_number +15557777\n");
        root.write_file("/bin/date", "#!/bin/sh\necho \"$1\" >> \"" + root.path("/var/run/date_args") + "\"\n");
        chmod(root.path("/bin/date").c_str(), 0755);
    }
    std::vector<std::string> modemsim_arguments() const override { return {"--own-number", "+15557777"}; }
};

TEST_F(ClockTrigger, TheOwnNumbersLoopBackSetsTheClock)
{
    // mlink sends the time-setting message to the SIM's own number at start-up; it comes back.
    ASSERT_TRUE(wait_until([&] { return root.exists("/var/run/date_args"); }, limit)) << root.syslog();
    EXPECT_TRUE(std::regex_match(root.read_file("/var/run/date_args"), std::regex("[0-9]{12}\\.[0-9]{2}\n")))
        << root.read_file("/var/run/date_args");
    const std::string args = root.read_file("/var/run/date_args");
    EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1) << args;
}

} // namespace
