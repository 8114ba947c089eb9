// Status reporting: the signal answer, the LED table, the statistics file and the signal query against
// a scripted modem.
#include "mlink/modem_status.h"
#include "support/reception_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SignalAnswer, StrengthFromTheQueryAnswer)
{
    const struct {
        const char* answer;
        const char* cmd;
        int strength;
    } cases[] = {
        {"\r\n+CSQ: 17,0\r\n\r\nOK\r\n", "AT+CSQ", 17},
        {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n", "AT+CSQ", 99},
        {"+CSQ: 24,0", "AT+CSQ", 24},
        {"+CSQ:", "AT+CSQ", -1},          // nothing after the colon: never read past the end
        {"+CSQ: x,0", "AT+CSQ", -1},
        {"\r\nERROR\r\n", "AT+CSQ", -2},
        {"+CSQ: 17,0", "ATI", -2},        // a query without "+" leaves the answer alone
        {"+XSQ: 17,0", "AT+XSQ", 17},     // the query's own "+" part is looked for
    };
    for (const auto& c : cases) EXPECT_EQ(parse_signal_answer(c.answer, c.cmd), c.strength) << c.answer;
}

TEST(SignalLeds, LitAboveTheThresholdsAndBelowFifty)
{
    init_led_thresholds();
    const struct {
        int strength;
        bool seven, eight, nine;
    } cases[] = {
        {-1, false, false, false}, {0, false, false, false},  {6, false, false, false},  {7, true, false, false},
        {14, true, false, false},  {15, true, true, false},   {17, true, true, false},   {23, true, true, false},
        {24, true, true, true},    {49, true, true, true},    {50, false, false, false}, {99, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(led_lit(7, c.strength), c.seven) << c.strength;
        EXPECT_EQ(led_lit(8, c.strength), c.eight) << c.strength;
        EXPECT_EQ(led_lit(9, c.strength), c.nine) << c.strength;
    }
}

class Statistics : public ::testing::Test {
protected:
    Statistics() { mlink() = mlink_state{}; }
    ~Statistics() override { mlink() = mlink_state{}; }
    void set_values()
    {
        std::strcpy(mlink().sig_val, "17");
        mlink().sms_count = 42;
        mlink().send_rate = 1;
        mlink().recv_rate = 0;
        std::strcpy(mlink().sim_status, "Enabled");
    }
    temp_root root;
};

TEST_F(Statistics, FileHoldsExactlyTheFiveLines)
{
    set_values();
    read_sms_stats(0);  // resolves the path; no file yet, the values stay
    EXPECT_EQ(mlink().sms_count, 42);
    write_sms_stats();
    EXPECT_EQ(root.read_file("/var/run/sms_stats_modem0"),
              "sigVal=17\nsmsCount=42\nsend_rate=1\nrecv_rate=0\nsim_status=Enabled\n");

    char small[20];
    EXPECT_EQ(format_sms_stats(small, sizeof small), -1);
    mlink().sms_count = -7;
    char out[256];
    ASSERT_GT(format_sms_stats(out, sizeof out), 0);
    EXPECT_NE(std::strstr(out, "smsCount=-7\n"), nullptr);
}

TEST_F(Statistics, RestartedDaemonContinuesTheTotals)
{
    set_values();
    read_sms_stats(0);
    write_sms_stats();
    mlink() = mlink_state{};
    read_sms_stats(0);
    EXPECT_EQ(mlink().sms_count, 42);
    EXPECT_STREQ(mlink().sig_val, "17");
    EXPECT_EQ(mlink().send_rate, 1);
    EXPECT_STREQ(mlink().sim_status, "Enabled");

    root.write_file("/var/run/sms_stats_modem0", "smsCount=5\nsim_status=" + std::string(40, 'x') + "\n");
    mlink() = mlink_state{};
    read_sms_stats(0);
    EXPECT_EQ(mlink().sms_count, 5);
    EXPECT_STREQ(mlink().sig_val, "0");  // missing key: start value
    EXPECT_EQ(std::string(mlink().sim_status), std::string(29, 'x'));
}

// The query is answered once: a late answer would be read by the next query, so its pause before the
// read gets 200 ms of real time.
class SignalQuery : public reception_fixture {
protected:
    SignalQuery() : reception_fixture(0.2) {}
};

TEST_F(SignalQuery, StoresTheStrengthAndSetsTheLeds)
{
    init_led_thresholds();
    modem.on("AT+CSQ", "\r\n+CSQ: 17,0\r\n\r\nOK\r\n", 1);
    update_signal_strength(mlink().ttyfd);
    EXPECT_STREQ(mlink().sig_val, "17");
    // No LED driver in the instance: the strength is still stored, and the missing driver is said once.
    EXPECT_NE(root.syslog().find("no LED device"), std::string::npos);

    update_signal_strength(mlink().ttyfd);  // no answer: the previous value stays
    EXPECT_STREQ(mlink().sig_val, "17");
    toggle_gpio_pins(20);
    std::string log = root.syslog();
    EXPECT_EQ(log.find("no LED device"), log.rfind("no LED device")) << "said once";
}

TEST_F(SignalQuery, EveryOutputIsSetEvenWhenARequestFails)
{
    root.write_file("/dev/ledman", "");  // a plain file refuses the driver's requests
    EXPECT_EQ(toggle_gpio_pins(17), 1);
    std::string log = root.syslog();
    for (const char* line : {"GPIO SEVEN set to ON Failed", "GPIO EIGHT set to ON Failed", "GPIO NINE set to OFF Failed"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(toggle_gpio_pins(99), 1);
    EXPECT_NE(root.syslog().find("GPIO SEVEN set to OFF Failed"), std::string::npos);
}

}  // namespace
