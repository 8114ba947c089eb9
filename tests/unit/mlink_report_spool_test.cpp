// The spool of received-message records: a message is acknowledged (direct) or deleted (stored) only
// once its record was sent or spooled, the same in text and PDU mode; the spool goes out oldest first
// and before any new record once msghub's socket takes datagrams again.
#include "support/reception_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const std::string number = "+447123456789";
const std::string plain_pdu = "040B914417325476F80000208062917314080CE8329BFD06DDDF72363904"; // "hello world!"
const char* spool = "/var/run/mlink_spool0";

std::string text_cmt(const std::string& text)
{
    return "+CMT: \"" + number + "\",,\"08/12/15,10:20:30+04\",145,4,0,0,\"+447802000332\",145," +
           std::to_string(text.size()) + "\r\n" + text + "\r\n";
}

std::string text_cmgr(const std::string& text)
{
    return "\r\n+CMGR: \"REC UNREAD\",\"" + number + "\",,\"08/12/15,10:20:30+04\",145,4,0,0,\"+447802000332\",145," +
           std::to_string(text.size()) + "\r\n" + text + "\r\n\r\nOK\r\n";
}

// One message by each path; `command` is what tells the modem the message is taken.
struct path_case {
    const char* name;
    int cmgf_mode;
    void (*receive)();
    const char* command;
    const char* text;
};

const path_case paths[] = {
    {"direct, text mode", 0, [] { read_all_sms_from_buffer(text_cmt("direct text").c_str()); }, "AT+CNMA",
     "direct text"},
    {"direct, PDU mode", 1, [] { read_all_sms_from_buffer(("+CMT: ,30\r\n00" + plain_pdu + "\r\n").c_str()); },
     "AT+CNMA", "hello world!"},
    {"stored, text mode", 0, [] { CMGR_read_message(4); }, "AT+CMGD=4", "stored text"},
    {"stored, PDU mode", 1, [] { CMGR_read_message(5); }, "AT+CMGD=5", "hello world!"},
};

class ReportSpool : public reception_fixture {
  protected:
    ReportSpool()
    {
        modem.on("AT+CMGR=4", text_cmgr("stored text"));
        modem.on("AT+CMGR=5", "\r\n+CMGR: 0,,30\r\n00" + plain_pdu + "\r\n\r\nOK\r\n");
        answer_ok_to_everything();
    }
    // msghub's socket gone: the recorded address no longer leads anywhere.
    void lose_socket()
    {
        ::close(mlink().msghub_fd);
        mlink().msghub_fd = -1;
    }
    void restore_socket() { mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET"); }
};

TEST_F(ReportSpool, NeitherSentNorSpooledLeavesTheMessageWithTheModem)
{
    lose_socket();
    std::filesystem::create_directories(root.path(spool)); // a spool that cannot be written
    for (const path_case& c : paths) {
        SCOPED_TRACE(c.name);
        mlink().cmgf_mode = c.cmgf_mode;
        c.receive();
        EXPECT_EQ(modem.count(c.command), 0);
    }
    EXPECT_EQ(mlink().recv_count, 0);
}

TEST_F(ReportSpool, SpooledRecordsAreAcknowledgedAndSentOldestFirst)
{
    lose_socket();
    for (const path_case& c : paths) {
        SCOPED_TRACE(c.name);
        mlink().cmgf_mode = c.cmgf_mode;
        int before = modem.count(c.command);
        c.receive();
        EXPECT_EQ(modem.count(c.command), before + 1);
        EXPECT_NE(root.read_file(spool).find(c.text), std::string::npos);
    }
    EXPECT_EQ(msghub_send_spooled(), -1); // still no socket: everything stays
    EXPECT_TRUE(records().empty());

    restore_socket();
    mlink().cmgf_mode = 0;
    read_all_sms_from_buffer(text_cmt("newest").c_str()); // goes out behind the spooled ones
    ASSERT_TRUE(wait_until([&] { return records().size() == 5; }, 10));
    std::vector<std::string> r = records();
    for (size_t i = 0; i < std::size(paths); ++i)
        EXPECT_NE(r[i].find(std::string("^|^") + paths[i].text + "^|^"), std::string::npos) << r[i];
    EXPECT_NE(r[4].find("^|^newest^|^"), std::string::npos);
    EXPECT_FALSE(root.exists(spool));
    EXPECT_EQ(mlink().recv_count, 5);
}

// Datagrams from another sender until msghub's socket takes no more: a reader that stopped reading.
int fill_report_socket(const temp_root& root)
{
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", root.path("/var/run/UNIXSOCKET").c_str());
    int n = 0;
    while (::sendto(fd, "filler", 6, MSG_DONTWAIT, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) == 6)
        ++n;
    ::close(fd);
    return n;
}

TEST_F(ReportSpool, AFullSocketHoldsNoReportBackAndEveryKindKeepsItsOrder)
{
    int fillers = fill_report_socket(root);
    ASSERT_GT(fillers, 0);
    read_all_sms_from_buffer(text_cmt("first").c_str());
    EXPECT_EQ(request_pending_job(), 0);
    EXPECT_EQ(msghub_send_message("SMSGapi 12 0"), 0);
    read_all_sms_from_buffer(text_cmt("second").c_str());
    EXPECT_EQ(msghub_send_message("P_JB"), 0);
    EXPECT_EQ(modem.count("AT+CNMA"), 2) << "spooled records are acknowledged at once";
    EXPECT_EQ(msghub_send_spooled(), -1);

    // The reader starts again: the spool goes out as the socket takes it, none twice, none lost.
    std::vector<std::string> got;
    ASSERT_TRUE(wait_until(
        [&] {
            msghub_send_spooled();
            got = hub.datagrams();
            return got.size() >= static_cast<size_t>(fillers) + 5;
        },
        10));
    got.erase(got.begin(), got.begin() + fillers);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[0].find("^|^first^|^") != std::string::npos) << got[0];
    EXPECT_EQ(got[1], "P_JB");
    EXPECT_EQ(got[2], "SMSGapi 12 0");
    EXPECT_TRUE(got[3].find("^|^second^|^") != std::string::npos) << got[3];
    EXPECT_EQ(got[4], "P_JB");
    EXPECT_FALSE(root.exists(spool));
}

// A report longer than any datagram can never go: it must not hold the spool up for ever.
TEST_F(ReportSpool, AReportNoDatagramCanCarryIsDroppedNotKept)
{
    std::string huge(999999, 'x'); // far beyond the socket buffer, still a length the spool holds
    EXPECT_EQ(msghub_send_message(huge.c_str()), -1);
    EXPECT_FALSE(root.exists(spool));

    // The same report in a spool an earlier daemon left.
    root.write_file(spool, std::to_string(huge.size()) + "\n" + huge + "\n4\nP_JB\n");
    report_spool() = report_spool_state{};
    EXPECT_EQ(msghub_send_spooled(), 0);
    EXPECT_EQ(hub.datagrams(), std::vector<std::string>{"P_JB"});
    EXPECT_FALSE(root.exists(spool));
}

TEST_F(ReportSpool, RecordsWithLineFeedsAndATornTailSurviveARestart)
{
    // What a daemon killed in the middle of an append leaves: two whole records and a torn third.
    std::string first = "SMSG0^|^1^|^08/12/15^|^10:20:30^|^two\nlines^|^0^|^";
    std::string second = "SMSG0^|^2^|^08/12/15^|^10:20:30^|^x^|^0^|^";
    root.write_file(spool, std::to_string(first.size()) + "\n" + first + "\n" + std::to_string(second.size()) + "\n" +
                               second + "\n" + "40\nSMSG0^|^3");
    EXPECT_EQ(msghub_send_spooled(), 0);
    ASSERT_TRUE(wait_until([&] { return records().size() == 2; }, 10));
    EXPECT_EQ(records(), (std::vector<std::string>{first, second}));
    EXPECT_FALSE(root.exists(spool));
}

} // namespace
