// The AT exchange against a scripted modem on a pseudo-terminal: reads, waits, retries, verdicts.
#include "common/clock.h"
#include "common/log.h"
#include "mlink/at_exchange.h"
#include "support/line_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the line handed to the layers above, as the handlers a test installs record it.
struct recorded_events {
    std::vector<std::string> text_mode, pdu_mode, announcements, sim;
    delivery_route route = delivery_route::text_mode;
    int fd = -1;
};
recorded_events& events()
{
    static recorded_events e;
    return e;
}

void install_recording_handlers(int fd)
{
    events() = recorded_events{};
    events().fd = fd;
    line_handlers h;
    h.text_mode_delivery = [](const char* cmt) {
        events().text_mode.emplace_back(cmt);
        return delivery_result::handled;
    };
    h.pdu_mode_delivery = [](const char* cmt) {
        events().pdu_mode.emplace_back(cmt);
        return delivery_result::handled;
    };
    h.route = [] { return events().route; };
    h.stored_announcement = [](const char* text) { events().announcements.emplace_back(text); };
    h.sim_state = [](const char* text) { events().sim.emplace_back(text); };
    h.modem_fd = [] { return events().fd; };
    set_line_handlers(h);
}

class AtExchange : public ::testing::Test {
protected:
    // At this scale the 30-second answer time-outs are 600 ms of real time, room for an answer on a
    // busy machine; waits that must run out stay short enough.
    explicit AtExchange(double time_scale = 0.02) : root(time_scale)
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
        logging().tty = "/dev/ttyS0";
        install_recording_handlers(modem.slave_fd());
    }
    // Writes bytes to the daemon's side after a real-time delay, as a modem that answers late.
    void send_later(std::string bytes, int ms)
    {
        late = std::thread([this, bytes, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            modem.send(bytes);
        });
    }
    ~AtExchange() override
    {
        if (late.joinable()) late.join();
    }
    int received_count() { return occurrences(root.syslog(), "info: livelog: [RECV]"); }

    temp_root root;
    pty_modem modem;
    std::thread late;
    char buf[2048] = {};
};

TEST_F(AtExchange, ReadModemBufferTurnsControlBytesIntoSpaces)
{
    const std::string csq("+CSQ: 17,0\r\n\0\x07", 14);
    modem.send(csq);
    ASSERT_TRUE(wait_until([&] { return read_modem_buffer(modem.slave_fd(), buf, sizeof buf) != 0; }, 5));
    EXPECT_STREQ(buf, "+CSQ: 17,0\r\n  ");

    EXPECT_EQ(read_modem_buffer(modem.slave_fd(), buf, sizeof buf), 0) << "nothing waiting returns at once";
    EXPECT_EQ(read_modem_buffer(modem.slave_fd(), buf, 1), -1);
    EXPECT_EQ(read_modem_buffer(-1, buf, sizeof buf), -1);
}

TEST_F(AtExchange, ReadModemBufferNeverFillsTheLastByte)
{
    modem.send("0123456789");
    ASSERT_TRUE(wait_until([&] { return read_modem_buffer(modem.slave_fd(), buf, 5) != 0; }, 5));
    EXPECT_STREQ(buf, "0123");
}

TEST_F(AtExchange, ReadFromModemResults)
{
    EXPECT_EQ(read_from_modem(modem.slave_fd(), buf, 2047, 1), -2);
    EXPECT_EQ(read_from_modem(modem.slave_fd(), buf, 1, 1), -1);
    EXPECT_EQ(read_from_modem(-1, buf, 2047, 1), -4);
    modem.send("OK\r\n");
    EXPECT_EQ(read_from_modem(modem.slave_fd(), buf, 2047, 30), 4);
    EXPECT_STREQ(buf, "OK\r\n");
}

TEST_F(AtExchange, WaitForResponseGathersPiecesAndDispatchesOnce)
{
    modem.send("AT+CMEE=1\r\n");
    send_later("OK\r\n", 60);
    int rc = wait_for_response(modem.slave_fd(), buf, 2047, nullptr, 2000); // ends at the OK
    EXPECT_EQ(rc, static_cast<int>(std::strlen("AT+CMEE=1\r\nOK\r\n")));
    EXPECT_STREQ(buf, "AT+CMEE=1\r\nOK\r\n");
    EXPECT_EQ(received_count(), 1);
}

TEST_F(AtExchange, WaitForResponseWithPatternNeedsOkAfterIt)
{
    modem.send("OK\r\n+CMGR: \"REC UNREAD\"\r\n");
    send_later("hello\r\nOK\r\n", 60);
    int rc = wait_for_response(modem.slave_fd(), buf, 2047, "+CMGR:", 2000);
    EXPECT_GT(rc, 0);
    EXPECT_NE(std::strstr(buf, "hello\r\nOK"), nullptr) << buf;
}

TEST_F(AtExchange, WaitForResponseFailures)
{
    // Silence: nothing more can be read once the time is up.
    EXPECT_EQ(wait_for_response(modem.slave_fd(), buf, 2047, nullptr, 2), -2);
    EXPECT_NE(root.syslog().find("Error reading tty. returned error: -2"), std::string::npos);
    EXPECT_EQ(received_count(), 0) << "nothing is dispatched after a read error";

    // An error answer ends the wait at once but is still dispatched and kept. The time-out is
    // long in real time too (40 s at this scale), so only the error can have ended it.
    modem.send("+CMS ERROR: 500\r\n");
    time_t start = clock_seconds();
    EXPECT_EQ(wait_for_response(modem.slave_fd(), buf, 2047, nullptr, 2000), -1);
    EXPECT_LT(clock_seconds() - start, 2000);
    EXPECT_STREQ(buf, "+CMS ERROR: 500\r\n");
    EXPECT_EQ(received_count(), 1);

    // Text without a final result, then silence: -2, but what came is still dispatched. The wait
    // must still have time left after the first read (-1 otherwise), hence over a second of real time.
    modem.send("\r\n+WIND: 1\r\n");
    EXPECT_EQ(wait_for_response(modem.slave_fd(), buf, 2047, "+CMGR:", 60), -2);
    EXPECT_STREQ(buf, "\r\n+WIND: 1\r\n");
    EXPECT_EQ(events().sim.back(), "\r\n+WIND: 1\r\n");
    EXPECT_EQ(received_count(), 2);
}

TEST_F(AtExchange, WaitForResponseStopsWhenTheBufferIsFull)
{
    modem.send(std::string(100, 'x'));
    EXPECT_EQ(wait_for_response(modem.slave_fd(), buf, 20, nullptr, 30), -1);
    EXPECT_EQ(std::strlen(buf), 18u);
}

TEST_F(AtExchange, IssueCommandAndWaitForOk)
{
    struct scenario {
        const char* name;
        const char* first_reply;
        int first_times;
        int expected;
        int writes;
    };
    const scenario cases[] = {
        {"answered at once", "\r\nOK\r\n", -1, 0, 1},
        {"busy three times, then OK", "\r\n+CME ERROR: 515\r\n", 3, 0, 4},
        {"busy for ever", "\r\n+CME ERROR: 515\r\n", -1, -1, 30},
        {"error answers", "\r\n+CME ERROR: 3\r\n", -1, -1, 4},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.name);
        pty_modem m;
        m.on("AT+CMEE=1", c.first_reply, c.first_times);
        m.on("AT+CMEE=1", "\r\nOK\r\n");
        EXPECT_EQ(issue_command_and_wait_for_OK(m.slave_fd(), "AT+CMEE=1"), c.expected);
        EXPECT_EQ(m.count("AT+CMEE=1"), c.writes);
    }
}

TEST_F(AtExchange, IssueCommandAndWaitForOkGivesUpOnSilenceAndBadLine)
{
    EXPECT_EQ(issue_command_and_wait_for_OK(modem.slave_fd(), "AT"), -1);
    EXPECT_EQ(modem.count("AT"), 4);
    EXPECT_EQ(issue_command_and_wait_for_OK(-1, "AT"), -1);
}

TEST_F(AtExchange, IssueCommandAndReturnOkResponseFillsTheCallersBuffer)
{
    modem.on("AT+IPR?", "\r\n+IPR: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(issue_command_and_return_OK_response(modem.slave_fd(), "AT+IPR?", buf, 2047), 0);
    EXPECT_STREQ(buf, "\r\n+IPR: 0\r\n\r\nOK\r\n");
}

TEST_F(AtExchange, ExpectedResponse)
{
    modem.on("AT+CMGS", "\r\n> ");
    ASSERT_EQ(at_command_write(modem.slave_fd(), "AT+CMGS=\"123\""), 0);
    char out[100];
    EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, sizeof out, ">", 60, 0), 4);
    EXPECT_STREQ(out, "\r\n> ");

    EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, 2048, ">", 60, 0), -1) << "too large";

    // A final result ends the wait at once (-1, never "nothing received", -2), the answer in `out`;
    // one whose line has not ended yet, or that is only part of a line, does not.
    for (const char* answer : {"\r\nERROR\r\n", "\r\n+CMS ERROR: 305\r\n", "\r\n+CME ERROR: 515\r\n", "\r\nOK\r\n"}) {
        modem.send(answer);
        time_t start = clock_seconds();
        EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, sizeof out, ">", 60, 0), -1) << answer;
        EXPECT_LT(clock_seconds() - start, 30) << answer;
        EXPECT_STREQ(out, answer);
    }
    modem.send("\r\n+CMS ERROR: 30");
    send_later("5\r\n", 200);
    EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, sizeof out, ">", 60, 0), -1);
    EXPECT_STREQ(out, "\r\n+CMS ERROR: 305\r\n");
    late.join();
    modem.send("\r\n+CMT: ,23 was not OK\r\n");
    EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, sizeof out, ">", 2, 0), -1);
    EXPECT_STREQ(out, "\r\n+CMT: ,23 was not OK\r\n") << "waited out its time-out";

    // Silence: nothing received, output untouched.
    std::strcpy(out, "kept");
    EXPECT_EQ(modem_wait_for_expected_response(modem.slave_fd(), out, sizeof out, ">", 2, 0), -2);
    EXPECT_STREQ(out, "kept");
}

TEST_F(AtExchange, CommandWritesEndInCarriageReturn)
{
    EXPECT_EQ(at_command_write(modem.slave_fd(), "ATE0"), 0);
    const char body[] = {'h', 'i', '\0', 'x'};
    EXPECT_EQ(write_bytes_to_modem(modem.slave_fd(), body, 4), 0);
    ASSERT_TRUE(wait_until([&] { return modem.commands().size() == 2; }, 5));
    EXPECT_EQ(modem.commands()[0], "ATE0");
    EXPECT_EQ(modem.commands()[1], std::string("hi\0x", 4));
    EXPECT_EQ(at_command_write(-1, "ATE0"), -1);
    EXPECT_EQ(write_bytes_to_modem(-1, body, 4), -1);
}

// issue_command_to_modem gives the modem one second to answer before it writes again: at this
// scale that is 100 ms of real time, enough for an answer on a busy machine.
class AtExchangeSlowClock : public AtExchange {
protected:
    AtExchangeSlowClock() : AtExchange(0.1) {}
};

TEST_F(AtExchangeSlowClock, IssueCommandToModemStopsAtOk)
{
    modem.on("AT+CSCS", "\r\nOK\r\n");
    issue_command_to_modem("AT+CSCS=\"GSM\"");
    EXPECT_EQ(modem.count("AT+CSCS"), 1);
    issue_command_to_modem("AT+NOANSWER");
    EXPECT_EQ(modem.count("AT+NOANSWER"), 3);
}

TEST_F(AtExchange, EventsGoToTheInstalledHandlersInOrder)
{
    check_response_for_events("");
    EXPECT_TRUE(events().sim.empty()) << "an empty text is no event";

    const std::string two = "\r\n+CMT: \"+1555\",,\"t\"\r\nhi\r\n+CMT: \"+1666\",,\"t\"\r\nho\r\n";
    check_response_for_events(two.c_str());
    ASSERT_EQ(events().text_mode.size(), 2u) << "one call per delivery";
    EXPECT_EQ(events().text_mode[0], two.substr(2));
    EXPECT_EQ(events().text_mode[1], two.substr(two.find("+CMT: \"+1666")));
    EXPECT_TRUE(events().pdu_mode.empty());
    EXPECT_EQ(events().announcements.size(), 1u) << "every text goes to the announcement handler";
    EXPECT_EQ(events().sim.size(), 1u);

    events().route = delivery_route::pdu_mode;
    check_response_for_events("+CMT: ,24\r\n0791\r\n");
    EXPECT_EQ(events().pdu_mode.size(), 1u);
    events().route = delivery_route::held;
    check_response_for_events("+CMT: ,24\r\n0791\r\n");
    EXPECT_EQ(events().pdu_mode.size(), 1u) << "held deliveries stay with the modem";
    EXPECT_EQ(events().text_mode.size(), 2u);

    check_response_for_events("\r\n+CDS: 6,1\r\n");
    EXPECT_NE(root.syslog().find("Send Status Report Received:[\\r\\n+CDS: 6,1"), std::string::npos);

    set_line_handlers(line_handlers{});
    check_response_for_events("+CMT: ,24\r\n+CMTI: \"SM\",1\r\n+WIND: 4\r\n"); // ignored, no crash
    issue_command_to_modem("AT");                                              // no line: nothing written
    EXPECT_EQ(modem.count("AT"), 0);
}

// A delivery handler for messages "+CMT: <n>\r\n<text>\r\n": unfinished until the text's line has
// ended; the text "ack" stands for a message whose acknowledgement is answered with the next ones.
delivery_result record_message(const char* cmt)
{
    std::string_view rest(cmt);
    size_t header_end = rest.find("\r\n");
    size_t text_end = header_end == std::string_view::npos ? header_end : rest.find("\r\n", header_end + 2);
    if (text_end == std::string_view::npos) return delivery_result::unfinished;
    std::string text(rest.substr(header_end + 2, text_end - header_end - 2));
    events().pdu_mode.push_back(std::string(rest.substr(6, header_end - 6)) + ":" + text);
    if (text == "ack") check_response_for_events("\r\nOK\r\n\r\n+CMT: 4\r\nfour\r\n");
    return delivery_result::handled;
}

TEST_F(AtExchange, DeliveriesCutBetweenReadsOrReadInsideOneAreHandledWholeAndInOrder)
{
    line_handlers h;
    h.pdu_mode_delivery = record_message;
    h.route = [] { return delivery_route::pdu_mode; };
    set_line_handlers(h);
    events() = recorded_events{};

    check_response_for_events("\r\n+CMT: 1\r\nab");
    EXPECT_TRUE(events().pdu_mode.empty()) << "the rest of the message is still to come";
    check_response_for_events("c\r\n\r\n+CM"); // a read that ends inside the next tag
    check_response_for_events("T: 2\r\nack\r\n\r\n+CMT: 3\r\nthree\r\n");
    EXPECT_EQ(events().pdu_mode, (std::vector<std::string>{"1:abc", "2:ack", "3:three", "4:four"}))
        << "what came in the acknowledgement's answer is handled after the messages read before it";

    // A message that never ends is dropped once it is far longer than any message.
    check_response_for_events("\r\n+CMT: 5\r\n");
    check_response_for_events(std::string(5000, 'A').c_str());
    check_response_for_events("\r\n\r\n+CMT: 6\r\nsix\r\n");
    EXPECT_EQ(events().pdu_mode.back(), "6:six");
    EXPECT_EQ(events().pdu_mode.size(), 5u);
}

TEST(ClassifySendResponse, Verdicts)
{
    install_recording_handlers(-1);
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"+CMGS: 12\r\n\r\nOK", 1},  {"\r\nOK\r\n", 1},          {"+CMS ERROR: 512", 4},
        {"+CMS ERROR: 513", 4},      {"+CMS ERROR: 42", 4},      {"+CMS ERROR: 420", 4},
        {"+CMS ERROR: 500", 2},      {"+CME ERROR: 10", 2},      {"ERROR", 2},
        {"", 0},                     {"+WIND: 4", 0},            {"RING", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_send_response(c.text), c.expected) << c.text;
    EXPECT_EQ(events().sim.size(), std::size(cases)) << "every verdict also passes its text to the SIM state";
}

} // namespace
