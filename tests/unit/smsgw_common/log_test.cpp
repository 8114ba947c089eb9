// Diagnostic log threshold and stamp, the line-traffic log and the transaction log, as they reach
// standard error and the syslog mirror.
#include "common/clock.h"
#include "common/log.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Sends messages through the diagnostic, line-traffic and transaction logs, then searches what
// arrived on captured standard error and in the temp_root's syslog mirror. The threshold comes
// from general_conf under that root and is kept between calls, so a test that needs a certain
// level writes the file before its first message. Counting occurrences, and not just finding one,
// also catches duplicated lines.
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    // The search resumes one character further on, so overlapping matches count: "xx" is found
    // twice in "xxx". LongMessagesAreCut depends on this.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

TEST(DebugLog, ThresholdFiltersAndBothOutputsCarryTheSameStamp)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=3\n");
    CaptureStderr();
    debug_log(4, "too verbose");
    debug_log(3, "normal %d", 42);
    std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "too verbose"), 0);
    // The notice shows that the first message logged is what loads the threshold.
    EXPECT_NE(err.find("Read configured log level value: 3."), std::string::npos);

    std::smatch m;
    // m keeps iterators into err, so err must stay unchanged until m[1], the bracketed stamp, has
    // been compared with the mirror's copy.
    ASSERT_TRUE(
        std::regex_search(err, m, std::regex(R"((\[\d\d/\d\d/\d\d \d{1,2}:\d\d:\d{1,2}\.\d{3}\]) normal 42\n)")))
        << err;
    std::string sys = root.syslog();
    EXPECT_EQ(count(sys, "normal 42"), 1);
    EXPECT_NE(sys.find("debug: " + m[1].str() + " normal 42"), std::string::npos) << sys;
    EXPECT_EQ(count(sys, "too verbose"), 0);
}

// One line per event: a stamp that is zero-padded, exactly one line end however the message ends, the
// priority named once in the mirror, and the operator's events at the priority they are alerted on.
TEST(DebugLog, OneWellFormedLinePerMessage)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=3\n");
    CaptureStderr();
    DLOG(3, "ends with its own newline\n");
    // The message brings its own "debug: " and a CR LF. The mirror must replace the first with the
    // real priority and drop the second.
    debug_log_at(LOG_WARNING, 2, "debug: lost the SIM\r\n");
    debug_log_at(LOG_ERR, 1, "stopping");
    // The level, not the syslog priority, is held against the threshold: a warning at level 4 is
    // dropped when the threshold is 3.
    debug_log_at(LOG_WARNING, 4, "above the threshold");
    transaction_log("+15551234567", "FAILED TO", "faillog", "hello");
    std::string err = GetCapturedStderr();
    std::string sys = root.syslog();

    EXPECT_TRUE(std::regex_search(err, std::regex(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\] )"))) << err;
    EXPECT_EQ(count(err, "newline\n"), 1);
    EXPECT_EQ(count(err, "newline\n\n"), 0);
    // These look for a backslash followed by a letter, the form in which the mirror shows a line
    // end that is still part of the message.
    EXPECT_EQ(count(sys, "\\n"), 0) << sys;
    EXPECT_EQ(count(sys, "\\r"), 0) << sys;
    EXPECT_EQ(count(sys, "] debug: "), 0) << "the mirror names the priority once: " << sys;
    // DLOG puts the source file, line and function ahead of the text. The pattern lets the line
    // open the mirror or follow another, since the threshold notice may come first.
    EXPECT_TRUE(std::regex_search(
        sys, std::regex(R"((^|\n)debug: \[[^\]]+\] log_test\.cpp: \d+: \w+: ends with its own newline\n)")))
        << sys;
    EXPECT_TRUE(std::regex_search(sys, std::regex(R"(\nwarning: \[[^\]]+\] lost the SIM\n)"))) << sys;
    EXPECT_TRUE(std::regex_search(sys, std::regex(R"(\nerr: \[[^\]]+\] stopping\n)"))) << sys;
    EXPECT_EQ(count(sys, "above the threshold"), 0);
    // A failed send is mirrored as a warning, whereas sent and received messages go out as info.
    EXPECT_NE(sys.find("warning: faillog: [FAILED TO] : +15551234567 : [MSG] : hello\n"), std::string::npos) << sys;
    // Standard error keeps the message as written, its own "debug: " included.
    EXPECT_EQ(count(err, "] debug: lost the SIM\n"), 1) << err;
}

TEST(DebugLog, ThresholdIsReReadOnlyAfterSixtySeconds)
{
    temp_root root(0.001); // 60 seconds of the daemon's clock are 60 ms
    root.write_file("/var/config/general_conf", "log_level=3\n");
    CaptureStderr();
    debug_log(3, "first");
    root.write_file("/var/config/general_conf", "log_level=5\n");
    // The file already says 5, but the 3 read by the first message is still in force.
    debug_log(5, "still filtered");
    // 80 real milliseconds are 80 daemon seconds at this scale, past the sixty after which the
    // file is read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    debug_log(5, "now written");
    std::string err = GetCapturedStderr();
    EXPECT_EQ(count(err, "still filtered"), 0);
    size_t notice = err.find("Read configured log level value: 5.");
    ASSERT_NE(notice, std::string::npos) << err;
    // The new threshold has to be loaded before the message that triggers the reading is filtered,
    // or that message would be lost.
    EXPECT_LT(notice, err.find("now written"));
}

TEST(DebugLog, MissingSettingDefaultsToThree)
{
    temp_root root;
    CaptureStderr();
    debug_log(3, "written");
    debug_log(4, "not written");
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Error reading log level setting. Default to 3."), std::string::npos);
    // "not written" contains "written" too, so a count of one also proves that the level 4 message
    // was dropped.
    EXPECT_EQ(count(err, "written"), 1);
}

TEST(DebugLog, LongMessagesAreCut)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=3\n");
    std::string huge(8000, 'x');
    CaptureStderr();
    debug_log(1, "%s", huge.c_str());
    std::string err = GetCapturedStderr();
    // A run of 5021 would contain 5020 twice, so this count of one already fixes the length
    // exactly.
    EXPECT_EQ(count(err, std::string(5020, 'x')), 1);
    EXPECT_EQ(count(err, std::string(5021, 'x')), 0);
}

TEST(TransactionLog, LineFormatAndTheReceivedTextCutAtOk)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=0\n");
    transaction_log("+15551234567", "SENT TO", "sentlog", "Meeting at 10");
    // The flag lives in shared logging state, so it is switched off again before the last message,
    // which shows the uncut text. It affects received texts only: "BOOK" becomes "BO" under RECV
    // FROM and stays whole under SENT TO.
    logging().cut_recv_at_ok = true;
    transaction_log("+15551234567", "RECV FROM", "recvlog", "Hello\r\nOK\r\n");
    transaction_log("+15551234567", "RECV FROM", "recvlog", "BOOK");
    transaction_log("+15551234567", "SENT TO", "sentlog", "BOOK");
    logging().cut_recv_at_ok = false;
    transaction_log("+15551234567", "RECV FROM", "recvlog", "BOOK");
    std::string sys = root.syslog();
    EXPECT_NE(sys.find("info: sentlog: [SENT TO] : +15551234567 : [MSG] : Meeting at 10\n"), std::string::npos);
    // The CR LF before the cut appears as visible escapes, and the real newline after them ends
    // the log line.
    EXPECT_NE(sys.find("info: recvlog: [RECV FROM] : +15551234567 : [MSG] : Hello\\r\\n\n"), std::string::npos);
    EXPECT_NE(sys.find("info: recvlog: [RECV FROM] : +15551234567 : [MSG] : BO\n"), std::string::npos);
    EXPECT_NE(sys.find("info: sentlog: [SENT TO] : +15551234567 : [MSG] : BOOK\n"), std::string::npos);
    EXPECT_NE(sys.find("info: recvlog: [RECV FROM] : +15551234567 : [MSG] : BOOK\n"), std::string::npos);
}

TEST(Livelog, ReachesSyslogEvenWhenTheDiagnosticLogIsSilent)
{
    temp_root root;
    root.write_file("/var/config/general_conf", "log_level=0\n");
    logging().tty = "/dev/ttyS0";
    livelog("AT+CSQ", "SEND");
    std::string sys = root.syslog();
    EXPECT_NE(sys.find("info: livelog: [SEND] : AT+CSQ\n"), std::string::npos);
    // The copy that names the tty belongs to the diagnostic log, so level 0 suppresses it while
    // the info line still gets through.
    EXPECT_EQ(count(sys, "tty[/dev/ttyS0]: livelog"), 0);

    root.write_file("/var/config/general_conf", "log_level=1\n");
    // Zeroing the time of the last reading makes the threshold stale, so the next message picks up
    // level 1 without a sixty-second wait.
    logging().last_read = 0;
    livelog("OK", "RECV");
    EXPECT_NE(root.syslog().find("tty[/dev/ttyS0]: livelog: [RECV] : [OK]"), std::string::npos);
}

} // namespace
