// The spool of received-message records: a message is acknowledged (direct) or deleted (stored) only
// once its record was sent or spooled, the same in text and PDU mode; the spool goes out oldest first
// and before any new record once msghub's socket takes datagrams again.
#include "support/reception_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
