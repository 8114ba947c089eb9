// The simulator's control socket and its faults, seen from both sides: what a command changes on the line,
// what a malformed command answers (and that it changes nothing), and the program's start and stop.
#include "support/modemsim_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <unistd.h>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The tests use both ends of one simulator: at() and modem speak on the serial line as a client
// does, while sim.command() sends one line to the control socket and returns its one-line reply.
class control_test : public modemsim_fixture {
  protected:
    void SetUp() override
    {
        modemsim_fixture::SetUp();
        // Numeric errors and text mode are assumed by the tests below, which compare +CME and +CMS
        // codes and type message bodies as plain text. Of the three commands only +CSMS prints a
        // line of its own, and a single OK closes the whole line.
        ASSERT_EQ(at("AT+CMEE=1;+CMGF=1;+CSMS=1"), "\r\n+CSMS: 1,1,1\r\n\r\nOK\r\n");
    }
    // A text-mode send: the answer to AT+CMGS, and after a prompt the answer to the body.
    std::string send_text(double seconds = 30)
    {
        std::string answer = modem.command("AT+CMGS=\"+15551234567\"", seconds);
        // Without a prompt no body may be typed, since the modem would read it as a command. The
        // caller gets the error that came instead, or an empty string if nothing came in time.
        if (!answer.ends_with("> ")) return answer;
        // 0x1A (Ctrl-Z) ends the body and starts the send.
        modem.write("hello\x1a");
        std::string result = modem.read_answer(seconds);
        // The short extra read adds whatever follows the answer, so a stray second answer makes an
        // exact comparison fail.
        return result + modem.read_for(0.05);
    }
    // The answer to one plain command, or to a whole send.
    std::string exchange(bool send, double seconds = 30)
    {
        return send ? send_text(seconds) : modem.command("AT+CSQ", seconds);
    }
};

TEST_F(control_test, spoils_the_next_answers_as_each_fault_says)
{
    struct fault_case {
        const char* fault;
        bool send;           // the fault concerns a whole send, not a plain command
        const char* spoiled; // the answer while the fault lasts ("" = none at all)
    };
    // "busy" stands here twice because it must hit plain commands and sends alike. For cms and cme
    // the error code comes before the count: "cms 305 2" means code 305, twice.
    const fault_case cases[] = {
        {"fault busy 2", false, "\r\n+CME ERROR: 515\r\n"},
        {"fault busy 2", true, "\r\n+CME ERROR: 515\r\n"},
        {"fault silent 2", false, ""},
        {"fault noprompt 2", true, ""},
        {"fault congestion 2", true, "\r\n+CMS ERROR: 42\r\n"},
        {"fault error 2", true, "\r\n+CMS ERROR: 500\r\n"},
        {"fault cms 305 2", true, "\r\n+CMS ERROR: 305\r\n"},
        {"fault cme 100 2", true, "\r\n+CME ERROR: 100\r\n"},
    };
    for (const auto& c : cases) {
        // substr(3) cuts the "OK " in front of the JSON object.
        long sent_before = *json_int_field(sim.command("status").substr(3), "sent");
        ASSERT_EQ(sim.command(c.fault), "OK") << c.fault;
        double wait = *c.spoiled ? 30 : 0.3;  // a spoiled answer is waited for; silence only briefly
        // The same exchange runs twice to use up the count of 2; the third one, below, must
        // already be healthy.
        EXPECT_EQ(exchange(c.send, wait), c.spoiled) << c.fault;
        EXPECT_EQ(exchange(c.send, wait), c.spoiled) << c.fault;
        std::string healthy = exchange(c.send);
        EXPECT_TRUE(contains(healthy, c.send ? "+CMGS: " : "+CSQ: 20,99")) << c.fault << ": " << healthy;
        // Only the healthy third send may count: with sent at 4 before a send case it must be 5
        // afterwards, not 7. Plain commands leave it as it was.
        EXPECT_EQ(*json_int_field(sim.command("status").substr(3), "sent"), sent_before + (c.send ? 1 : 0));
    }
}

TEST_F(control_test, fault_clear_ends_every_fault)
{
    // Each counted fault is armed for 5 uses, more than this test makes, so none can run out by
    // itself and only "fault clear" can explain the healthy answers.
    for (const char* f :
         {"fault busy 5", "fault silent 5", "fault noprompt 5", "fault error 5", "fault cms 1 5", "fault short-header"})
        ASSERT_EQ(sim.command(f), "OK");
    ASSERT_EQ(sim.command("fault clear"), "OK");
    EXPECT_TRUE(contains(send_text(), "\r\nOK\r\n"));
    ASSERT_EQ(at("AT+CSDH=1;+CNMI=2,2"), "\r\nOK\r\n");
    ASSERT_EQ(sim.command("deliver +15551234567 hi"), "OK");
    // The fields after the time stamp are back, which shows that short-header is gone too. The
    // last one, 2, is the length of "hi".
    EXPECT_TRUE(contains(modem.read_until("hi\r\n"), ",145,4,0,0,\"+15550100000\",145,2\r\n"));
}

TEST_F(control_test, short_header_drops_the_fields_after_the_time_stamp)
{
    // +CSDH=1 asks for the extra header fields, so their absence below is the work of the fault.
    // +CNMI=2,2 sends a delivered message straight to the line as +CMT.
    ASSERT_EQ(at("AT+CSDH=1;+CNMI=2,2"), "\r\nOK\r\n");
    ASSERT_EQ(sim.command("fault short-header"), "OK");
    ASSERT_EQ(sim.command("deliver +15551234567 hi"), "OK");
    std::string cmt = modem.read_until("hi\r\n");
    EXPECT_TRUE(cmt.starts_with("\r\n+CMT: \"+15551234567\",,\"") && contains(cmt, "\"\r\nhi\r\n")) << cmt;
    EXPECT_FALSE(contains(cmt, ",145,")) << cmt;
    // The message goes to slot 1 without an indication on the line. Reading it back shows that the
    // fault shortens the +CMGR header as well as +CMT.
    ASSERT_EQ(sim.command("store-quiet SM +15551234567 kept"), "OK");
    std::string read = at("AT+CMGR=1");
    EXPECT_TRUE(contains(read, "\"\r\nkept\r\n\r\nOK\r\n") && !contains(read, ",145,")) << read;
}

TEST_F(control_test, changes_the_sim_and_the_values_the_modem_reports)
{
    // The first +WIND: 4 may come together with the OK or a little later. It is read here in
    // either case, so that the loop below starts with nothing left over on the line.
    std::string answer = at("AT+WIND=9");
    if (!contains(answer, "+WIND: 4")) answer += modem.read_until("+WIND: 4");
    struct sim_case {
        const char* command;
        const char* indication;
        const char* cpin;
        const char* deliver; // the reply to a delivery in that state
    };
    // The order matters: "sim ready" comes last, so its row shows the way back from a state
    // without a usable SIM.
    const sim_case cases[] = {
        {"sim absent", "\r\n+WIND: 0\r\n", "\r\n+CME ERROR: 10\r\n", "ERROR sim not ready"},
        {"sim inactive", "\r\n+WIND: 1\r\n", "\r\n+CME ERROR: 14\r\n", "ERROR sim not ready"},
        {"sim ready", "\r\n+WIND: 4\r\n", "\r\n+CPIN: READY\r\n\r\nOK\r\n", "OK"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim.command(c.command), "OK");
        EXPECT_EQ(modem.read_until(c.indication), c.indication) << c.command;
        EXPECT_EQ(at("AT+CPIN?"), c.cpin) << c.command;
        EXPECT_EQ(sim.command("store-quiet SM +1555 x"), c.deliver) << c.command;
    }
    ASSERT_EQ(sim.command("sim absent"), "OK");
    modem.read_until("+WIND: 0\r\n");
    // A message command reports the missing SIM as +CMS ERROR 310 at once, without a prompt, where
    // +CPIN? above gave +CME ERROR 10.
    EXPECT_EQ(modem.command("AT+CMGS=\"+15551234567\""), "\r\n+CMS ERROR: 310\r\n");

    ASSERT_EQ(sim.command("csq 17"), "OK");
    ASSERT_EQ(sim.command("ipr 0"), "OK");
    EXPECT_EQ(at("AT+CSQ;+IPR?"), "\r\n+CSQ: 17,99\r\n\r\n+IPR: 0\r\n\r\nOK\r\n");
}

TEST_F(control_test, refuses_malformed_commands_without_changing_anything)
{
    // The snapshot is compared as a whole string after all the refused commands, so a change in
    // any field it holds shows up.
    std::string before = sim.command("status");
    ASSERT_TRUE(before.starts_with("OK {\"sim\":\"ready\",\"format\":\"text\",\"charset\":\"GSM\",\"echo\":false,"))
        << before;
    // The long texts are one character over what a single message holds: 160 septets in the 7-bit
    // alphabet, 70 characters in UCS2. "0F00" announces a service-centre address of 15 octets and
    // brings only one.
    const std::pair<std::string, const char*> cases[] = {
        {"", "ERROR empty command"},
        {"reboot", "ERROR unknown command"},
        {"deliver", "ERROR bad number"},
        {"deliver +15x5 hi", "ERROR bad number"},
        {"deliver +1555 " + std::string(161, 'a'), "ERROR text too long"},
        {"deliver-ucs2 +1555 " + std::string(71, 'a'), "ERROR text too long"},
        {"deliver-pdu 07915", "ERROR bad pdu"},
        {"deliver-pdu 0F00", "ERROR bad pdu"},
        {"deliver-pdu 0004 00", "ERROR bad pdu"},
        {"store XX +1555 hi", "ERROR bad memory"},
        {"store-pdu SM zz", "ERROR bad pdu"},
        {"sim", "ERROR bad arguments"},
        {"sim gone", "ERROR unknown sim state"},
        {"sim ready now", "ERROR bad arguments"},
        {"csq 32", "ERROR bad value"},
        {"csq -1", "ERROR bad value"},
        {"ipr fast", "ERROR bad value"},
        {"fault", "ERROR unknown fault"},
        {"fault melt 1", "ERROR unknown fault"},
        {"fault busy", "ERROR bad count"},
        {"fault busy -2", "ERROR bad count"},
        {"fault busy 1 2", "ERROR bad fault"},
        {"fault clear 1", "ERROR bad fault"},
        {"fault cms", "ERROR bad code"},
        {"fault cme x 1", "ERROR bad code"},
        {"fault cms 1000 1", "ERROR bad code"},
        {"fault cms 305", "ERROR bad count"},
        {"fault cms 305 1 2", "ERROR bad count"},
        {"status please", "ERROR bad arguments"},
        {"wait-sent", "ERROR bad arguments"},
        {"wait-sent 1 soon", "ERROR bad arguments"},
        {"wait-sent -1 1", "ERROR bad arguments"},
    };
    for (const auto& [line, reply] : cases)
        EXPECT_EQ(sim.command(line), reply) << line;
    EXPECT_EQ(sim.command("status"), before);
    // The values that the csq and ipr commands would have set are read on the modem's side too,
    // and still have their defaults.
    EXPECT_EQ(at("AT+CSQ;+IPR?"), "\r\n+CSQ: 20,99\r\n\r\n+IPR: 115200\r\n\r\nOK\r\n");
    // No refused delivery may have put anything on the line.
    EXPECT_EQ(modem.read_for(0.2), "");
}

TEST_F(control_test, wait_sent_answers_once_the_messages_are_out_or_the_time_is_up)
{
    // The arguments are a message count and a time limit in seconds. A count already reached
    // answers at once.
    EXPECT_EQ(sim.command("wait-sent 0 1"), "OK");
    EXPECT_EQ(sim.command("wait-sent 1 0.2"), "ERROR timeout");
    // The wait blocks its caller, so it needs a thread of its own while this one sends.
    // launch::async forces that; a deferred call would start only at get(), after both sends. The
    // 30 given to the call is longer than the 20 in the command, so a timeout would still arrive
    // as a reply.
    auto waiting = std::async(std::launch::async, [this] { return sim.command("wait-sent 2 20", 30); });
    EXPECT_TRUE(contains(send_text(), "+CMGS: 0"));
    EXPECT_TRUE(contains(send_text(), "+CMGS: 1"));
    EXPECT_EQ(waiting.get(), "OK");
    EXPECT_EQ(sim.outbox_lines().size(), 2u);
}

TEST(modemsim_program, refuses_bad_arguments_with_status_2)
{
    temp_root root(0.02);
    // In turn: nothing, each required option alone, an option without its value, and an unknown
    // option after a complete set.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--link", root.dir() + "/dev/ttyS0"},
        {"--control", root.dir() + "/s"},
        {"--link", root.dir() + "/dev/ttyS0", "--control"},
        {"--link", root.dir() + "/dev/ttyS0", "--control", root.dir() + "/s", "--speed", "9600"},
    };
    for (const auto& args : cases) {
        child_process p;
        ASSERT_TRUE(p.start(built_program("modemsim"), args, root.dir() + "/out"));
        EXPECT_EQ(p.wait_exit(10), 2);
    }
    EXPECT_TRUE(contains(read_whole_file(root.dir() + "/out"), "usage: modemsim --link PATH --control SOCKET"));
}

TEST(modemsim_program, replaces_an_old_link_and_removes_link_and_socket_at_the_end)
{
    temp_root root(0.02);
    modemsim_driver sim(root);
    // A dangling link stands in for one left by an earlier run. It has to exist before start(),
    // which is why this test builds its own driver instead of using the fixture.
    ASSERT_EQ(symlink("/nonexistent/pts", sim.link_path().c_str()), 0);
    ASSERT_TRUE(sim.start());
    EXPECT_TRUE(std::filesystem::read_symlink(sim.link_path()).string().starts_with("/dev/pts/"));
    modem_line modem;
    ASSERT_TRUE(modem.open(sim.link_path()));
    EXPECT_EQ(modem.command("AT"), "AT\r\r\nOK\r\n"); // echo is on at power-up
    EXPECT_EQ(sim.stop(), 0);
    // symlink_status looks at the link itself. Following it would report a link to a vanished
    // terminal as absent, and a leftover would go unnoticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.link_path())));
    EXPECT_FALSE(std::filesystem::exists(sim.control_path()));
    // The log writes control characters as escapes, so the text searched for holds a backslash and
    // an "r", not a carriage return.
    EXPECT_TRUE(contains(sim.log_text(), "RECV AT\\r"));
    EXPECT_TRUE(contains(sim.log_text(), "SEND AT\\r\\r\\nOK\\r\\n"));
}

} // namespace
