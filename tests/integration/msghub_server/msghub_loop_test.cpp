// msghub's select loop with the real mlink on the simulated modem: front-end framing and bad
// requests, 25 requests per wake-up before the LB agent, LB messages, received-message records
// (whole texts with separators in them, short records, those still waiting when the server is stopped),
// the SIGUSR1 save before waiting requests.
#include "support/msghub_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using MsghubLoop = msghub_fixture;

// SIGSTOP takes effect when the process next leaves the kernel; the requests must only go out once it
// has, or a select that already returned sees some of them and not the LB datagram.
bool wait_stopped(pid_t pid, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string parsed(const std::string& body)
{
    return "Front-end command: [" + body + "]";
}

TEST_F(MsghubLoop, FrontEndFraming)
{
    struct framing_case {
        std::vector<std::string> datagrams;
        std::string reply;  // shows what the dispatcher got: a cut body answers otherwise than a whole one
        std::string served; // what the dispatcher got, "" for nothing
    };
    const std::string long_body = "sort-address-book " + std::string(100, 'x') + " 1^|^";
    const framing_case cases[] = {
        {{"28", "get-sms total-entries groups^|^"}, "ERROR", "get-sms total-entries groups"},
        {{"31", "get-sms total-entries groups^|^ZZZZ"}, "0", "get-sms total-entries groups^|^"},
        {{"123", long_body}, "SUCCESS", long_body},
        {{"3", "foo bar"}, "Invalid String to Parse", "foo"},
        // Bad input: a body without its length, a length that is no number, a length longer than its
        // buffer, a zero length: each gets one reply and the next request is read afresh.
        {{"hello world"}, "ERROR", ""},
        {{"12ab"}, "ERROR", ""},
        {{"1234567"}, "ERROR", ""},
        {{""}, "ERROR", ""},
        {{"0", ""}, "Invalid String to Parse", ""},
        {{"4"}, "ERROR", ""}, // the body never comes
    };
    for (const framing_case& c : cases) {
        int before = c.served.empty() ? 0 : log_count(parsed(c.served));
        for (const std::string& d : c.datagrams)
            ASSERT_TRUE(frontend.send_raw(d));
        EXPECT_EQ(frontend.receive(limit), c.reply) << c.datagrams[0];
        if (!c.served.empty()) {
            EXPECT_EQ(log_count(parsed(c.served)), before + 1) << c.served;
        }
    }
    EXPECT_TRUE(logged("Front-end request without a valid length: [hello ]..."));
    // mlink asked for a job once the modem was ready, so a send request is dispatched at once. The LB
    // agent finding the store empty hands mlink nothing, so the next request goes to it at once too.
    EXPECT_EQ(frontend.request("send-sms /tmp/req"), "");
    ASSERT_TRUE(lb_agent.send("LB_OK"));
    ASSERT_TRUE(lb_agent.wait_for_count(1, limit));
    root.write_file("/tmp/req", "admin)|(0)|(2)|(hi)|(NUMBER:4:1234");
    EXPECT_EQ(frontend.request("send-sms /tmp/req"), "");
    EXPECT_FALSE(root.exists("/tmp/req"));
    ASSERT_TRUE(sim.wait_outbox(1, limit));
    EXPECT_EQ(frontend.request("CSVEXPORT"), "/var/run/QMX_Address_Book.csv");
    EXPECT_EQ(root.read_file("/var/run/csv_export_file_location_file"), "/var/run/QMX_Address_Book.csv\n");
    EXPECT_EQ(root.read_file("/var/config/httptimeout"), "3600");
    EXPECT_TRUE(hub.running());
}

TEST_F(MsghubLoop, ExportFailures)
{
    // The location file cannot be written: no export and no reply (the next reply is the probe's).
    std::filesystem::create_directories(root.path("/var/run/csv_export_file_location_file"));
    ASSERT_TRUE(frontend.send_raw("9"));
    ASSERT_TRUE(frontend.send_raw("CSVEXPORT"));
    EXPECT_EQ(frontend.request("probe x"), "ERROR");
    EXPECT_FALSE(logged("ab_export_csv"));

    // The saved time-out cannot be written: the server shuts down.
    root.write_file("/var/config/httptimeout", "120\n");
    std::filesystem::create_directories(root.path("/var/config/tmp_httptimeout"));
    ASSERT_TRUE(frontend.send_raw("9"));
    ASSERT_TRUE(frontend.send_raw("CSVEXPORT"));
    EXPECT_EQ(hub.wait_exit(limit), 0);
}

TEST_F(MsghubLoop, TwentyFiveRequestsPerWakeUpThenTheLbAgent)
{
    hub.signal(SIGSTOP);
    ASSERT_TRUE(wait_stopped(hub.pid(), limit));
    for (int i = 1; i <= 30; ++i) {
        std::string body = "req-" + std::to_string(i) + " x";
        ASSERT_TRUE(frontend.send_raw(std::to_string(body.size())));
        ASSERT_TRUE(frontend.send_raw(body));
    }
    ASSERT_TRUE(lb_agent.send("LB_OK"));
    hub.signal(SIGCONT);
    for (int i = 1; i <= 30; ++i)
        ASSERT_EQ(frontend.receive(limit), "ERROR") << i;
    ASSERT_TRUE(lb_agent.wait_for_count(1, limit));

    std::string log = root.syslog();
    size_t last_of_first = log.find(parsed("req-25 x"));
    size_t lb = log.find("recvfrom lb: n:5, buf:[LB_OK]");
    size_t first_of_second = log.find(parsed("req-26 x"));
    ASSERT_NE(last_of_first, std::string::npos);
    ASSERT_NE(lb, std::string::npos);
    ASSERT_NE(first_of_second, std::string::npos);
    EXPECT_LT(last_of_first, lb);
    EXPECT_LT(lb, first_of_second);
}

TEST_F(MsghubLoop, LbMessages)
{
    struct lb_case {
        std::string datagram;
        bool hands_out;     // "NOJOBS" comes back (the store is empty)
        std::string status; // the job status change it makes, "" for none
    };
    const lb_case cases[] = {
        {"LB_OK", true, ""},
        {"LB_OK request", true, ""},
        {"LB_OK later", false, ""},
        {"LB_OK request LB_UP", false, ""},
        {"LB_UP", false, ""},
        {"hello", false, ""},
        {"LB_OK request 17 2 x", true, "Msg ID: 17, Status: 8"},
        {"LB_OK report 18 1 42", false, "Msg ID: 18, Status: 6"},
        {"LB_OK report 19 0 10.0.0.7:4:5", false, "Msg ID: 19, Status: 6"},
        {"LB_OK request 0 -1 ERROR", true, ""},
        {"LB_OK report 20 -1 ERROR", false, "Msg ID: 20, Status: 7"},
        {"LB_OK report 21 -1 fine", false, ""},
        {"LB_OK report 22 3 x", false, ""},
    };
    // Status records of messages 17 to 22 for the reports to change.
    std::string records(4 + 6 * 72, '\0');
    for (uint32_t k = 0; k < 6; ++k) {
        uint32_t id = 17 + k;
        std::memcpy(&records[4 + 72 * k], &id, 4);
    }
    root.write_file("/var/config/api_stat.st", records);
    size_t seen = 0;
    for (const lb_case& c : cases) {
        int changes = c.status.empty() ? 0 : log_count("Changing job status. " + c.status);
        ASSERT_TRUE(lb_agent.send(c.datagram));
        ASSERT_TRUE(lb_agent.send("LB_OK")); // a probe: its answer comes after the case's
        seen += c.hands_out ? 2 : 1;
        ASSERT_TRUE(lb_agent.wait_for_count(seen, limit)) << c.datagram;
        EXPECT_EQ(lb_agent.datagrams().size(), seen) << c.datagram;
        if (!c.status.empty()) {
            EXPECT_EQ(log_count("Changing job status. " + c.status), changes + 1) << c.datagram;
        }
    }
    for (const std::string& d : lb_agent.datagrams())
        EXPECT_EQ(d, std::string("NOJOBS", 7));
    EXPECT_EQ(log_count("Changing job status."), 4);
    // The records carry the reports' values: status in bits 15-6, the slave's address, its unit
    // (the remote id modulo 8) in bits 7-5 and its value.
    struct record_case {
        uint32_t id;
        int status;
        const char* address;
        int unit;
        int32_t value;
    };
    const record_case expected[] = {
        {17, 8, "0.0.0.0", 0, 0}, {18, 6, "0.0.0.0", 42 % 8, 0}, {19, 6, "10.0.0.7", 4, 5},
        {20, 7, "0.0.0.0", 0, 0}, {21, 0, "0.0.0.0", 0, 0},
    };
    std::string got = root.read_file("/var/config/api_stat.st");
    ASSERT_EQ(got.size(), records.size());
    for (const record_case& e : expected) {
        const char* r = got.data() + 4 + 72 * (e.id - 17);
        uint16_t status_bits = 0;
        uint32_t address = 0;
        int32_t value = 0;
        std::memcpy(&status_bits, r + 4, 2);
        std::memcpy(&address, r + 52, 4);
        std::memcpy(&value, r + 60, 4);
        EXPECT_EQ(status_bits, e.status * 64) << e.id;
        EXPECT_EQ(address, inet_addr(e.address)) << e.id;
        EXPECT_EQ(static_cast<unsigned char>(r[56]), e.unit << 5) << e.id;
        EXPECT_EQ(value, e.value) << e.id;
    }
}

// The inbox logger's two datagrams of a record: the header (kind 1, length with NUL), the text.
void expect_inbox_record(const std::vector<std::string>& got, size_t at, const std::string& record)
{
    ASSERT_GE(got.size(), at + 2);
    int32_t header[2] = {};
    ASSERT_EQ(got[at].size(), sizeof header);
    std::memcpy(header, got[at].data(), sizeof header);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], static_cast<int32_t>(record.size() + 1));
    EXPECT_EQ(got[at + 1], record + std::string(1, '\0'));
}

TEST_F(MsghubLoop, ReceivedRecordsReachTheLoggerAndTheProcessorWhole)
{
    const std::string whole = "SMSG0^|^+15551234567^|^08/12/15^|^10:20:30^|^a|b^|^c^d ^|^0^|^";
    const std::string short_record = "SMSG0^|^+15551234567^|^08/12/15";
    ASSERT_TRUE(send_report(root, whole));
    ASSERT_TRUE(send_report(root, short_record));
    ASSERT_TRUE(send_report(root, "SMSG0^|^+1555^|^08/12/15^|^10:20:30^|^no encoding^|^"));
    const std::string long_record = "SMSG0^|^" + std::string(600, 'x');
    ASSERT_TRUE(send_report(root, long_record));
    ASSERT_TRUE(send_report(root, "SMSGapi 17 1"));
    ASSERT_TRUE(inbox_logger.wait_for_count(8, limit));
    ASSERT_TRUE(wait_logged("Send message to get action object. sms_text: [api 17 1]"));
    std::vector<std::string> got = inbox_logger.datagrams();
    expect_inbox_record(got, 0, whole);
    expect_inbox_record(got, 2, short_record);
    expect_inbox_record(got, 6, long_record.substr(0, 511));
    // The processor looks the whole text up as a keyword and names the sender on standard error.
    EXPECT_TRUE(logged("(trigname:[a|b^|^c^d ], enc_type:0)"));
    EXPECT_NE(read_whole_file(root.dir() + "/msghub.out").find("msghub sender_number - +15551234567\n"),
              std::string::npos);
    EXPECT_TRUE(logged("Received-message record with 3 fields, not processed"));
    EXPECT_TRUE(logged("Received-message record with 5 fields, not processed"));

    // And the same path from the modem: mlink's record of a message the simulated modem delivers.
    ASSERT_EQ(sim.command("deliver +15550001111 hello there"), "OK");
    ASSERT_TRUE(wait_logged("(trigname:[hello there], enc_type:0)"));
    EXPECT_TRUE(hub.running());
}

TEST_F(MsghubLoop, ReceivedRecordsWaitingAtTheStopReachTheLogger)
{
    // mlink counts a record msghub's socket took as delivered: a stop must not drop the unread ones,
    // neither received messages nor an API job's outcome (its status record says "being sent", 2).
    std::string status_record(4 + 72, '\0');
    const uint32_t id = 9;
    const uint16_t being_sent = 2 << 6;
    std::memcpy(&status_record[4], &id, 4);
    std::memcpy(&status_record[8], &being_sent, 2);
    root.write_file("/var/config/api_stat.st", status_record);
    hub.signal(SIGSTOP);
    ASSERT_TRUE(wait_stopped(hub.pid(), limit));
    std::vector<std::string> records;
    for (int i = 0; i < 3; ++i) {
        records.push_back("SMSG0^|^+1555000000" + std::to_string(i) + "^|^08/12/15^|^10:20:30^|^left " +
                          std::to_string(i) + "^|^0^|^");
        ASSERT_TRUE(send_report(root, records.back()));
    }
    ASSERT_TRUE(send_report(root, "SMSGapi 9 0"));
    hub.signal(SIGTERM);
    hub.signal(SIGCONT);
    ASSERT_TRUE(hub.wait_exit(limit).has_value());
    std::vector<std::string> got = inbox_logger.datagrams();
    ASSERT_EQ(got.size(), 2 * records.size());
    for (size_t i = 0; i < records.size(); ++i)
        expect_inbox_record(got, 2 * i, records[i]);
    std::string after = root.read_file("/var/config/api_stat.st");
    uint16_t bits = 0xffff;
    ASSERT_GE(after.size(), 10u);
    std::memcpy(&bits, after.data() + 8, 2);
    EXPECT_EQ(bits >> 6, 0) << "the outcome reached the job's status record";
}

TEST_F(MsghubLoop, SaveOnSigusr1BeforeWaitingRequests)
{
    hub.signal(SIGSTOP);
    ASSERT_TRUE(wait_stopped(hub.pid(), limit));
    const std::string late = "add-sms phone_book late^|^555^|^d^|^";
    ASSERT_TRUE(frontend.send_raw(std::to_string(late.size())));
    ASSERT_TRUE(frontend.send_raw(late));
    hub.signal(SIGUSR1);
    hub.signal(SIGCONT);
    ASSERT_EQ(frontend.receive(limit), "SUCCESS");
    // The book was saved before the waiting request added its contact.
    ASSERT_TRUE(root.exists("/var/AddressBook/Address_Book"));
    EXPECT_EQ(root.read_file("/var/AddressBook/Address_Book").find("late"), std::string::npos);
    std::string log = root.syslog();
    size_t save = log.find(parsed("save-address-book ^|^"));
    ASSERT_NE(save, std::string::npos);
    EXPECT_LT(save, log.find(parsed(late)));
    EXPECT_EQ(root.read_file("/var/run/save_flg_file"), "save_flag==1\nafter strcpy,parse\n");
    EXPECT_EQ(frontend.request("save-address-book ^|^"), "SUCCESS");
    EXPECT_NE(root.read_file("/var/AddressBook/Address_Book").find("late^|^555^|^d^|^"), std::string::npos);
}

} // namespace
