// mlink receiving from the simulated modem: direct delivery in text and PDU mode, announced and swept
// stored messages, the short-header fault, bad PDUs, and the statistics file on SIGUSR1 and restart.
// Each message must reach the stand-in msghub exactly once.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr double limit = 30; // real seconds, generous
const std::string sender = "+447123456789";
// "hello world!" from 44712345678, time stamp 02/08/26 19:37:41, behind an empty service-centre address.
const std::string plain_pdu = "00040B914417325476F80000208062917314080CE8329BFD06DDDF72363904";

class MlinkReceive : public ::testing::Test {
  protected:
    explicit MlinkReceive(double scale = 0.01) : root(scale), hub(root), sim(root)
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
    }
    ~MlinkReceive() override { daemon.stop(); }

    void start(bool pdu_mode)
    {
        if (pdu_mode) root.write_file("/var/config/api.conf", "pdu-status=enable\n");
        if (!sim.running()) {
            ASSERT_TRUE(sim.start());
        }
        if (daemon.running()) daemon.stop();
        int loops = occurrences("Start main loop.");
        ASSERT_TRUE(daemon.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out"));
        ASSERT_TRUE(wait_until([&] { return occurrences("Start main loop.") > loops; }, limit))
            << read_whole_file(root.dir() + "/mlink.out");
    }
    bool logged(const std::string& text) { return root.syslog().find(text) != std::string::npos; }
    int occurrences(const std::string& text)
    {
        std::string log = root.syslog();
        int n = 0;
        for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
            ++n;
        return n;
    }
    std::vector<std::string> records()
    {
        std::vector<std::string> out;
        for (const std::string& d : hub.datagrams())
            if (d.rfind("SMSG", 0) == 0) out.push_back(d);
        return out;
    }
    bool wait_records(size_t n)
    {
        return wait_until([&] { return records().size() >= n; }, limit);
    }
    // A simulator control command that must succeed.
    void control(const std::string& line) { ASSERT_EQ(sim.command(line), "OK") << line; }
    std::string status_json()
    {
        std::string reply = sim.command("status");
        size_t brace = reply.find('{');
        return brace == std::string::npos ? "" : reply.substr(brace);
    }
    std::optional<long long> status(const std::string& field) { return json_int_field(status_json(), field); }
    // Asks for the statistics file with SIGUSR1 until it satisfies the check: a signal that comes before
    // the daemon has queried the modem rightly writes the values it had then.
    template <class Check> bool signal_until_statistics(Check check)
    {
        return wait_until(
            [&] {
                daemon.signal(SIGUSR1);
                return wait_until([&] { return check(root.read_file("/var/run/sms_stats_modem0")); }, 0.5);
            },
            limit);
    }
    std::optional<long long> stored(const char* memory)
    {
        auto counts = json_object_field(status_json(), "stored");
        return counts ? json_int_field(*counts, memory) : std::nullopt;
    }
    // The record's fields after the leading "SMSG0": number, date, time, text, encoding.
    static void expect_record(const std::string& record, const std::string& number, const std::string& text,
                              int encoding)
    {
        const std::regex layout(
            "SMSG0\\^\\|\\^(.*)\\^\\|\\^\\d\\d/\\d\\d/\\d\\d\\^\\|\\^\\d\\d:\\d\\d:\\d\\d\\^\\|\\^(.*)"
            "\\^\\|\\^(\\d)\\^\\|\\^");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(record, m, layout)) << record;
        EXPECT_EQ(m[1], number);
        EXPECT_EQ(m[2], text);
        EXPECT_EQ(m[3], std::to_string(encoding));
    }

    // Starts mlink in the mode, has the simulator store two messages with `verb` and expects exactly
    // their two records, in order, and both memories emptied.
    void store_and_expect_both(bool pdu_mode, const std::string& verb, const std::string& memory1,
                               const std::string& text1, const std::string& memory2, const std::string& text2)
    {
        SCOPED_TRACE(pdu_mode ? "PDU mode" : "text mode");
        root.write_file("/var/config/api.conf", "");
        size_t before = records().size();
        start(pdu_mode);
        control(verb + " " + memory1 + " " + sender + " " + text1);
        control(verb + " " + memory2 + " " + sender + " " + text2);
        ASSERT_TRUE(wait_records(before + 2));
        const std::string number = pdu_mode ? sender.substr(1) : sender; // PDU numbers carry no "+"
        expect_record(records()[before], number, text1, 0);
        expect_record(records()[before + 1], number, text2, 0);
        EXPECT_TRUE(wait_until([&] { return stored("SM") == 0 && stored("ME") == 0; }, limit));
        EXPECT_EQ(records().size(), before + 2);
    }

    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process daemon;
};

TEST_F(MlinkReceive, TextModeDirectDeliveryIsForwardedOnceAndAcknowledged)
{
    start(false);
    control("deliver " + sender + " hello there");
    control("deliver " + sender + " a+b");
    ASSERT_TRUE(wait_records(2));
    expect_record(records()[0], sender, "hello there", 0);
    expect_record(records()[1], sender, "a+b", 0);
    EXPECT_TRUE(wait_until([&] { return status("unacked") == 0; }, limit));
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(MlinkReceive, DirectDeliveryToAKilledDaemonReachesTheNextOne)
{
    // msghub's restart kills its mlink: a message the modem delivers before the new daemon is there
    // waits on the line, unread and unacknowledged, and the new daemon must receive it.
    for (bool pdu_mode : {false, true}) {
        SCOPED_TRACE(pdu_mode ? "PDU mode" : "text mode");
        root.write_file("/var/config/api.conf", "");
        size_t before = records().size();
        start(pdu_mode);
        daemon.stop(SIGKILL);
        control("deliver " + sender + " while no daemon listens");
        start(pdu_mode);
        ASSERT_TRUE(wait_records(before + 1)) << sim.log_text();
        expect_record(records()[before], pdu_mode ? sender.substr(1) : sender, "while no daemon listens", 0);
        EXPECT_TRUE(wait_until([&] { return status("unacked") == 0; }, limit)) << status_json();
        EXPECT_EQ(records().size(), before + 1);
    }
}

TEST_F(MlinkReceive, HexCharacterSetTextsAreTurnedBackIntoBytes)
{
    root.write_file("/var/config/mdm0_initstrings", "initstring1=AT+CSCS=\"HEX\"\n");
    root.write_file("/var/config/mung.conf", "mung_incoming_sms_plus 32\n");
    start(false);
    control("deliver " + sender + " a+b in hex");
    control("store SM " + sender + " stored in hex");
    ASSERT_TRUE(wait_records(2));
    expect_record(records()[0], sender, "a b in hex", 0);
    expect_record(records()[1], sender, "stored in hex", 0);
    EXPECT_TRUE(logged("Modem in Hex mode, Need to convert message to ASCII:[612B6220696E20686578]")) << root.syslog();
}

TEST_F(MlinkReceive, PduModeDirectDeliveryDecodesEveryAlphabet)
{
    start(true);
    control("deliver " + sender + " hello");
    control("deliver-ucs2 " + sender + " Aé");
    control("deliver-pdu 000405812143F500F120806291731408094376783E07BDDD65");   // class 1, DCS 0xF1
    control("deliver-pdu 000414D04937BD2C7797E9D3E61400002080629173140802E834"); // alphanumeric sender
    ASSERT_TRUE(wait_records(4));
    std::vector<std::string> r = records();
    expect_record(r[0], "447123456789", "hello", 0); // PDU numbers carry no "+"
    expect_record(r[1], "447123456789", "004100E9", 2);
    expect_record(r[2], "12345", "Class one", 0);
    expect_record(r[3], "InternetSMS", "hi", 0);
    EXPECT_TRUE(wait_until([&] { return status("unacked") == 0; }, limit));
}

TEST_F(MlinkReceive, BadPdusGiveNoRecordAndAreLeftUnacknowledged)
{
    start(true);
    const char* bad[] = {
        "00040B914417325476F80000208062917314080DE8329BFD06DDDF72363904", // length beyond the data
        "00440B914417325476F80004208062917314080A0F0003AB0201DEADBEEF",   // header longer than the data
        "00010B914417325476F80000208062917314080CE8329BFD06DDDF72363904", // a submit
        "00040B91441732",                                                 // truncated
    };
    for (const char* pdu : bad)
        control(std::string("deliver-pdu ") + pdu);
    control("deliver-pdu " + plain_pdu);
    ASSERT_TRUE(wait_records(1));
    expect_record(records()[0], "44712345678", "hello world!", 0);
    EXPECT_TRUE(wait_until([&] { return occurrences("Error parsing PDU +CMT message!") == 4; }, limit));
    // The good message's acknowledgement follows its record; only the four bad ones stay unacknowledged.
    EXPECT_TRUE(wait_until([&] { return status("unacked") == 4; }, limit)) << status_json();
    EXPECT_TRUE(daemon.running());
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(MlinkReceive, AnnouncedStoredMessagesAreReadAndDeleted)
{
    for (bool pdu_mode : {false, true})
        store_and_expect_both(pdu_mode, "store", "SM", "first", "SM", "second");
}

TEST_F(MlinkReceive, AnnouncedMessageInTheModemMemoryIsReadThere)
{
    // Read from the SIM, the announcement of "ME",1 would take the SIM's message 1 out of turn.
    for (bool pdu_mode : {false, true})
        store_and_expect_both(pdu_mode, "store", "ME", "in the modem", "SM", "on the sim");
}

TEST_F(MlinkReceive, ShortHeaderFaultReRunsTheInitialisationCommands)
{
    start(false);
    int set_ups = occurrences("Preparing to send command to modem: [AT+CSDH=1]");
    control("fault short-header");
    control("deliver " + sender + " lost");
    ASSERT_TRUE(wait_until([&] { return logged("Lost AT+CSDH=1 setting"); }, limit));
    EXPECT_TRUE(
        wait_until([&] { return occurrences("Preparing to send command to modem: [AT+CSDH=1]") > set_ups; }, limit));
    control("fault clear");
    control("deliver " + sender + " found");
    ASSERT_TRUE(wait_records(1));
    expect_record(records()[0], sender, "found", 0);
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(MlinkReceive, StatisticsFileOnSignalAndAfterRestart)
{
    root.write_file("/var/run/sms_stats_modem0",
                    "sigVal=3\nsmsCount=42\nsend_rate=0\nrecv_rate=0\nsim_status=Disabled - No SIM\n");
    start(false);
    const std::string expected = "sigVal=20\nsmsCount=42\nsend_rate=0\nrecv_rate=0\nsim_status=Enabled\n";
    EXPECT_TRUE(signal_until_statistics([&](const std::string& file) { return file == expected; }))
        << root.read_file("/var/run/sms_stats_modem0");
    EXPECT_TRUE(daemon.running());

    control("csq 99");
    start(false);
    EXPECT_TRUE(signal_until_statistics([](const std::string& file) {
        return file.find("smsCount=42\n") != std::string::npos && file.rfind("sigVal=99\n", 0) == 0;
    })) << root.read_file("/var/run/sms_stats_modem0");
}

// The console reads the file without signalling: it follows the values by itself, and a SIM lost or back
// shows at once (and the loss goes to syslog as a warning).
TEST_F(MlinkReceive, StatisticsFileFollowsTheSimWithoutASignal)
{
    start(false);
    auto file_holds = [&](const std::string& text) {
        return wait_until([&] { return root.read_file("/var/run/sms_stats_modem0").find(text) != std::string::npos; },
                          limit);
    };
    EXPECT_TRUE(file_holds("sigVal=20\n")) << root.read_file("/var/run/sms_stats_modem0");
    EXPECT_TRUE(file_holds("sim_status=Enabled\n"));
    control("sim absent");
    EXPECT_TRUE(file_holds("sim_status=Disabled - No SIM\n")) << root.read_file("/var/run/sms_stats_modem0");
    EXPECT_TRUE(std::regex_search(
        root.syslog(), std::regex(R"(\nwarning: \[[^\]]+\] [^\n]*Received a \+WIND: 0\. Disabling the modem\.\n)")))
        << root.syslog();
    control("sim ready");
    EXPECT_TRUE(file_holds("sim_status=Enabled\n")) << root.read_file("/var/run/sms_stats_modem0");
    EXPECT_EQ(root.read_file("/var/run/sms_stats_modem0").rfind("sigVal=", 0), 0u) << "five whole lines";
}

class MlinkSweep : public MlinkReceive {
  protected:
    // Not faster: at 0.005 the daemon's pauses before each read are 5 ms, short enough for a loaded
    // machine to overrun, and the sweep was seen to miss the limit there.
    MlinkSweep() : MlinkReceive(0.01) {}
};

TEST_F(MlinkSweep, UnannouncedMessagesInBothMemoriesAreFoundBySweep)
{
    // Nothing announces them: the sweep every 1200 scaled seconds (12 real ones) finds them.
    for (bool pdu_mode : {false, true})
        store_and_expect_both(pdu_mode, "store-quiet", "SM", "on the sim", "ME", "in the modem");
}

} // namespace
