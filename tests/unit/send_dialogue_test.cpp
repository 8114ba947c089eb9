// The AT+CMGS dialogue against a scripted line: its limits where the simulated modem cannot reach them
// (SIM waits, answers it does not know), and the command and body exactly as written.
#include "mlink/send_queue.h"
#include "mlink/send_text.h"

#include "mlink/state.h"
#include "support/mlink_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class SendDialogue : public ::testing::Test {
protected:
    temp_root root{0.01};
    pty_modem modem;
    sendqueue_node node;

    void SetUp() override
    {
        prepare_mlink_test(root);
        sendqueue() = sendqueue_state{};
        mlink().ttyfd = modem.slave_fd();
        mlink().sim_enabled = true;
        std::string text = "hi\rthere";
        node.sms_text.assign(text.begin(), text.end());
        node.sms_text.push_back('\0');
        node.sms_len = static_cast<int>(text.size());
        ASSERT_EQ(sendqueue_node_calc_spans(&node), 1);
        std::snprintf(node.send_number, sizeof node.send_number, "%s", "+1 (555) 0100");
    }
    void TearDown() override { mlink() = mlink_state{}; }
};

TEST_F(SendDialogue, AnAcceptedPartIsOneCommandAndOneBody)
{
    modem.on("AT+CMGS=", "\r\n> ");
    modem.on("\x1a", "\r\n+CMGS: 7\r\n\r\nOK\r\n");
    EXPECT_EQ(textmode_sendsms(modem.slave_fd(), &node), 1);
    // The number is stripped to "+" and digits and written unquoted; the carriage return of the text
    // became a line feed, and Ctrl-Z ends the body.
    auto lines = modem.commands();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "AT+CMGS=\"+15550100\"");
    EXPECT_EQ(lines.back(), "hi\nthere\x1a");
    EXPECT_EQ(mlink().sent_count, 1);
    EXPECT_EQ(occurrences(root.syslog(), "sentlog: [SENT TO] : +15550100 : [MSG] : hi\\nthere"), 1);
}

TEST_F(SendDialogue, WithoutASimThreeWaitsAndNothingWritten)
{
    mlink().sim_enabled = false;
    EXPECT_EQ(textmode_sendsms(modem.slave_fd(), &node), -1);
    EXPECT_EQ(modem.count("AT+CMGS"), 0);
    EXPECT_EQ(occurrences(root.syslog(), "Modem is in state that doesn't allow sending."), 4);
    EXPECT_EQ(occurrences(root.syslog(), "Wait before retry. maxtime: 60, mintime: 60"), 3);
    EXPECT_EQ(occurrences(root.syslog(), "FAILED TO"), 0);
}

TEST_F(SendDialogue, FourUnknownAnswersFailThePart)
{
    modem.on("AT+CMGS=", "\r\n> ");
    modem.on("\x1a", "\r\nSOMETHING ELSE\r\n");
    EXPECT_EQ(textmode_sendsms(modem.slave_fd(), &node), -1);
    EXPECT_EQ(modem.count("AT+CMGS="), 4);
    EXPECT_EQ(occurrences(root.syslog(), "Current Send attempt failed due to an unknown response."), 4);
    EXPECT_EQ(occurrences(root.syslog(), "faillog: [FAILED TO] : +15550100"), 1);
    EXPECT_EQ(mlink().sent_count, 0);
}

} // namespace
