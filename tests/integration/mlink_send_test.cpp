// mlink sending against the simulated modem: text and PDU mode, retries and faults, job outcomes,
// reports to the message server, and jobs that survive a restart.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "support/job_file_writer.h"
#include "support/mlink_fixture.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double patience = 60;  // real seconds any one result may take under a loaded machine

struct send_options {
    double scale = 0.02;
    bool pdu = false;
    bool combine = false;
};

// One instance root with the stand-in message server, the simulated modem and mlink itself.
struct send_bed {
    temp_root root;
    fake_msghub hub;
    modemsim_driver sim;
    child_process mlink;

    explicit send_bed(const send_options& o) : root(o.scale), hub(root), sim(root)
    {
        std::string api = std::string("pdu-status=") + (o.pdu ? "enable" : "disable") + "\n";
        if (o.combine) api += "pdu-combinesend=enable\n";
        root.write_file("/var/config/api.conf", api);
        root.write_file("/var/config/general_conf", "log_level=5\n");
    }

    bool start_mlink()
    {
        int requests = hub.count("P_JB");
        return mlink.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out") &&
               hub.wait_for_count("P_JB", requests + 1, patience);
    }

    void send_job(const std::string& name, bool api)
    {
        ASSERT_TRUE(api ? hub.send_command("api " + name, 120) : hub.send_command(name, 100));
    }

    // Outbox texts in order.
    std::vector<std::string> sent_texts() const
    {
        std::vector<std::string> texts;
        for (const std::string& line : sim.outbox_lines()) texts.push_back(json_string_field(line, "text").value_or("?"));
        return texts;
    }

    int log_count(const std::string& text) const { return occurrences(root.syslog(), text); }

    // The daemon reports a job's end before it takes the job's line out of the unfinished-jobs list,
    // so the list is polled until it reads as expected.
    bool unfinished_jobs_become(const std::string& expected) const
    {
        return wait_until([&] { return root.read_file("/var/run/unfinished_jobs") == expected; }, patience);
    }
};

class MlinkSend : public ::testing::Test {
protected:
    std::unique_ptr<send_bed> bed;

    void start(const send_options& options = {})
    {
        bed = std::make_unique<send_bed>(options);
        ASSERT_TRUE(bed->sim.start());
        ASSERT_TRUE(bed->start_mlink()) << "mlink did not ask for a job";
    }

    // Waits for the end of a job: its "P_JB" (the n-th since start-up) and, for an API job, its report.
    void expect_job_end(int p_jb_total, const std::string& report = "")
    {
        EXPECT_TRUE(bed->hub.wait_for_count("P_JB", p_jb_total, patience));
        if (!report.empty()) {
            EXPECT_TRUE(bed->hub.wait_for(report, patience)) << report;
        }
    }
};

// The wall-clock time (milliseconds of the day) of the first modemsim log line holding the text, -1
// when there is none. Lines begin "YYYY-MM-DD HH:MM:SS.mmm".
long long modemsim_log_ms(const std::string& log, const std::string& text)
{
    size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    int h = 0, m = 0, sec = 0, ms = 0;
    if (std::sscanf(log.c_str() + line + 11, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) return -1;
    return ((h * 60LL + m) * 60 + sec) * 1000 + ms;
}

std::string letters(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

TEST_F(MlinkSend, TextModeMessagesReachTheOutboxWithTheirMarkers)
{
    start();
    write_job_file(bed->root, "/tmp/tmpS1-0-2", 0, "line one\rline two", {"+15551234567"});
    bed->send_job("/tmp/tmpS1-0-2", false);
    ASSERT_TRUE(bed->sim.wait_outbox(1, patience));

    std::string long_text = letters(400);  // 154 + 154 + 92
    write_job_file(bed->root, "/tmp/tmpS2-33-0-2", 0, long_text, {"+15551234567"});
    bed->send_job("/tmp/tmpS2-33-0-2", true);
    ASSERT_TRUE(bed->sim.wait_outbox(4, patience));
    expect_job_end(3, "SMSGapi 33 0");

    auto lines = bed->sim.outbox_lines();
    EXPECT_EQ(json_string_field(lines[0], "mode"), "text");
    EXPECT_EQ(json_string_field(lines[0], "to"), "+15551234567");
    // A carriage return in the text reaches the modem as a line feed.
    EXPECT_EQ(bed->sent_texts(), (std::vector<std::string>{"line one\nline two", "(1of3)" + long_text.substr(0, 154),
                                                           "(2of3)" + long_text.substr(154, 154),
                                                           "(3of3)" + long_text.substr(308)}));
    // Both jobs are finished: their unfinished-jobs lines are gone and their files stay.
    EXPECT_TRUE(bed->unfinished_jobs_become("")) << bed->root.read_file("/var/run/unfinished_jobs");
    EXPECT_TRUE(bed->root.exists("/tmp/tmpS1-0-2"));
    EXPECT_EQ(bed->log_count("SENT TO"), 4);
}

TEST_F(MlinkSend, TextModeSwitchesTheCharacterSetForOtherEncodings)
{
    start();
    write_job_file(bed->root, "/tmp/tmpE1-0-2", 2, "004800E9", {"+15551234567"});  // "Hé" in UCS2
    bed->send_job("/tmp/tmpE1-0-2", false);
    write_job_file(bed->root, "/tmp/tmpE2-0-2", 1, "octets", {"+15551234567"});
    bed->send_job("/tmp/tmpE2-0-2", false);
    ASSERT_TRUE(bed->sim.wait_outbox(2, patience));
    expect_job_end(3);
    auto lines = bed->sim.outbox_lines();
    EXPECT_EQ(json_int_field(lines[0], "dcs"), 8);
    EXPECT_EQ(json_string_field(lines[0], "text"), "H\xc3\xa9");
    EXPECT_EQ(json_int_field(lines[1], "dcs"), 4);
    std::string octets = json_string_field(lines[1], "text").value_or("");
    for (char& c : octets) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(octets, "6f6374657473");  // 8-bit data is shown as the hex of its octets
}

TEST_F(MlinkSend, TenOrMorePartsCarryTheirRealMarkersWithinTheCapacity)
{
    start();
    std::string text = letters(1540);  // eleven parts once the two-digit markers are counted
    write_job_file(bed->root, "/tmp/tmpM1-0-2", 0, text, {"+15551234567"});
    bed->send_job("/tmp/tmpM1-0-2", false);
    ASSERT_TRUE(bed->sim.wait_outbox(11, patience));
    expect_job_end(2);
    std::string carried;
    auto texts = bed->sent_texts();
    ASSERT_EQ(texts.size(), 11u);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string marker = "(" + std::to_string(i + 1) + "of11)";
        ASSERT_EQ(texts[i].substr(0, marker.size()), marker);
        EXPECT_LE(texts[i].size(), 160u) << i;
        carried += texts[i].substr(marker.size());
    }
    EXPECT_EQ(carried, text);
}

TEST_F(MlinkSend, ConcatenatedPduPartsShareOneReference)
{
    start({.pdu = true, .combine = true});
    std::string text = letters(320);  // 153 + 153 + 14 septets
    write_job_file(bed->root, "/tmp/tmpC1-0-3", 0, text, {"+15551234567"});
    bed->send_job("/tmp/tmpC1-0-3", false);
    ASSERT_TRUE(bed->sim.wait_outbox(3, patience));
    expect_job_end(2);

    auto lines = bed->sim.outbox_lines();
    ASSERT_EQ(lines.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(json_string_field(lines[i], "mode"), "pdu");
        auto concat = json_object_field(lines[i], "concat");
        ASSERT_TRUE(concat.has_value());
        EXPECT_EQ(json_int_field(*concat, "ref"), 5);  // the first multi-part message of the daemon
        EXPECT_EQ(json_int_field(*concat, "total"), 3);
        EXPECT_EQ(json_int_field(*concat, "seq"), static_cast<long long>(i + 1));
        joined += json_string_field(lines[i], "text").value_or("");
    }
    EXPECT_EQ(joined, text);
}

TEST_F(MlinkSend, PduModeWithoutConcatenationAndOtherEncodings)
{
    start({.pdu = true});
    write_job_file(bed->root, "/tmp/tmpD1-0-2", 0, letters(200), {"0123456"});
    bed->send_job("/tmp/tmpD1-0-2", false);
    write_job_file(bed->root, "/tmp/tmpD2-0-2", 2, "004800E9", {"+4471234"});  // "Hé" in UCS2
    bed->send_job("/tmp/tmpD2-0-2", false);
    ASSERT_TRUE(bed->sim.wait_outbox(3, patience));
    expect_job_end(3);

    auto lines = bed->sim.outbox_lines();
    EXPECT_EQ(json_string_field(lines[0], "text"), "(1of2)" + letters(154));
    EXPECT_EQ(json_string_field(lines[1], "text"), "(2of2)" + letters(200).substr(154));
    EXPECT_EQ(json_string_field(lines[0], "to"), "0123456");
    EXPECT_FALSE(json_object_field(lines[0], "concat").has_value());
    EXPECT_EQ(json_string_field(lines[2], "text"), "H\xc3\xa9");
    EXPECT_EQ(json_int_field(lines[2], "dcs"), 8);
}

TEST_F(MlinkSend, ASecondNumberThatFailsCostsOneResetAndDoneWithError)
{
    // A slower clock widens the window between the first message's acceptance and the second
    // number's answer, in which the test arms the fault: at 0.1 it is some 200 ms of real time, which
    // a test process on a loaded machine still gets the processor within.
    start({.scale = 0.1});
    write_job_file(bed->root, "/tmp/tmpF1-21-0-2", 0, "hello", {"+15550000001", "+15550000002", "+15550000003"});
    bed->send_job("/tmp/tmpF1-21-0-2", true);
    ASSERT_TRUE(bed->sim.wait_outbox(1, patience));
    ASSERT_EQ(bed->sim.command("fault error 4"), "OK");
    expect_job_end(2, "SMSGapi 21 1");

    auto lines = bed->sim.outbox_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json_string_field(lines[0], "to"), "+15550000001");
    EXPECT_EQ(json_string_field(lines[1], "to"), "+15550000003");
    EXPECT_EQ(bed->log_count("Message failed max retries, reseting modem"), 1);
    EXPECT_EQ(bed->log_count("Current Send attempt failed due to an error response."), 4);
    // One line for the recipient's failure: the sender's, with the part it could not send.
    EXPECT_EQ(bed->log_count("[FAILED TO] : +15550000002"), 1);
    // "P_JB" comes before the report.
    auto got = bed->hub.datagrams();
    EXPECT_EQ(got.back(), "SMSGapi 21 1");
    EXPECT_EQ(got[got.size() - 2], "P_JB");
}

TEST_F(MlinkSend, CongestionFailsAPartOnlyAtTheTenthAnswer)
{
    struct congestion_case {
        int answers;
        const char* report;
        size_t sent;
    } cases[] = {{9, "SMSGapi 41 0", 1}, {10, "SMSGapi 42 1", 0}};
    // Each answer is waited for 30 scaled seconds: at 0.02 that is 0.6 s of real time, enough for a
    // loaded machine, so that no late answer is taken for the next attempt's and shifts the count.
    start({.scale = 0.02});
    int jobs = 0;
    for (const congestion_case& c : cases) {
        SCOPED_TRACE(c.answers);
        size_t before = bed->sim.outbox_lines().size();
        ASSERT_EQ(bed->sim.command("fault congestion " + std::to_string(c.answers)), "OK");
        std::string name = "/tmp/tmpG" + std::to_string(c.answers) + "-" + std::string(c.report).substr(8, 2) + "-0-2";
        write_job_file(bed->root, name, 0, "busy network", {"+15551234567"});
        bed->send_job(name, true);
        expect_job_end(2 + jobs++, c.report);
        EXPECT_EQ(bed->sim.outbox_lines().size(), before + c.sent);
        ASSERT_EQ(bed->sim.command("fault clear"), "OK");
    }
    EXPECT_EQ(bed->log_count("Congestion attempt: 10."), 1);
    EXPECT_EQ(bed->log_count("Congestion attempt: 9."), 2);
}

TEST_F(MlinkSend, ASimAbsentForMoreThanTheAllowedPeriodFailsTheFrontJob)
{
    start({.scale = 0.01});
    ASSERT_EQ(bed->sim.command("sim absent"), "OK");
    ASSERT_TRUE(wait_until([&] { return bed->log_count("Disabling the modem.") > 0; }, patience));
    write_job_file(bed->root, "/tmp/tmpA1-51-0-2", 0, "no sim", {"+15551234567"});
    bed->send_job("/tmp/tmpA1-51-0-2", true);
    expect_job_end(2, "SMSGapi 51 4");
    EXPECT_EQ(bed->log_count("Allow Send period timed out. Fail message."), 1);
    EXPECT_TRUE(bed->sim.outbox_lines().empty());
}

TEST_F(MlinkSend, AJobQueuedWhenTheDaemonIsKilledIsSentAfterItsRestart)
{
    start();
    // Without a SIM the job stays queued.
    ASSERT_EQ(bed->sim.command("sim absent"), "OK");
    ASSERT_TRUE(wait_until([&] { return bed->log_count("Disabling the modem.") > 0; }, patience));
    write_job_file(bed->root, "/tmp/tmpR1-61-0-3", 0, "survivor", {"+15551234567"});
    bed->send_job("/tmp/tmpR1-61-0-3", true);
    ASSERT_TRUE(bed->unfinished_jobs_become("/tmp/tmpR1-61-0-3\n"));
    bed->mlink.signal(9);
    bed->mlink.wait_exit(patience);

    ASSERT_EQ(bed->sim.command("sim ready"), "OK");
    ASSERT_TRUE(bed->start_mlink());
    expect_job_end(3, "SMSGapi 61 0");
    EXPECT_EQ(bed->sent_texts(), std::vector<std::string>{"survivor"});
    EXPECT_TRUE(bed->unfinished_jobs_become("")) << bed->root.read_file("/var/run/unfinished_jobs");
}

TEST_F(MlinkSend, ADaemonKilledMidJobResumesAtTheRecordedRecipient)
{
    // The first number fails at the modem (four error answers), and the modem reset that follows
    // (some 30 scaled seconds, 3 s of real time at this scale) holds the second number back long
    // enough to kill the daemon with one recipient recorded as finished.
    start({.scale = 0.1});
    ASSERT_EQ(bed->sim.command("fault error 4"), "OK");
    write_job_file(bed->root, "/tmp/tmpP1-91-0-2", 0, "resume", {"+15550000001", "+15550000002", "+15550000003"});
    bed->send_job("/tmp/tmpP1-91-0-2", true);
    ASSERT_TRUE(wait_until(
        [&] { return bed->root.read_file("/var/run/unfinished_jobs_progress") == "/tmp/tmpP1-91-0-2 1 4\n"; },
        patience))
        << bed->root.read_file("/var/run/unfinished_jobs_progress");
    bed->mlink.signal(9);
    bed->mlink.wait_exit(patience);
    ASSERT_EQ(bed->sim.outbox_lines().size(), 0u) << "killed before the second number";
    EXPECT_EQ(bed->root.read_file("/var/run/unfinished_jobs"), "/tmp/tmpP1-91-0-2\n");

    ASSERT_TRUE(bed->start_mlink());
    // The outcome so far (one failed) is carried over: Done with Error.
    expect_job_end(3, "SMSGapi 91 1");
    auto lines = bed->sim.outbox_lines();
    ASSERT_EQ(lines.size(), 2u) << "the first number is not tried again";
    EXPECT_EQ(json_string_field(lines[0], "to"), "+15550000002");
    EXPECT_EQ(json_string_field(lines[1], "to"), "+15550000003");
    EXPECT_TRUE(bed->unfinished_jobs_become(""));
    // The progress record goes just after the job's line: wait for it rather than race it.
    EXPECT_TRUE(wait_until([&] { return !bed->root.exists("/var/run/unfinished_jobs_progress"); }, patience));
}

TEST_F(MlinkSend, ANumberListShorterThanItsCountEndsDoneWithError)
{
    start();
    bed->root.write_file("/tmp/tmpL1-71-0-2", job_file_bytes(3, 0, "short list", {"+15550000001", "+15550000002"}));
    bed->send_job("/tmp/tmpL1-71-0-2", true);
    expect_job_end(2, "SMSGapi 71 1");
    EXPECT_EQ(bed->sim.outbox_lines().size(), 2u);
    EXPECT_EQ(bed->log_count("Message failed max retries, reseting modem"), 0);
}

TEST_F(MlinkSend, RefusedNumbersNeverReachTheModem)
{
    start({.scale = 0.01});
    ASSERT_TRUE(bed->hub.send_command("cmd set_international_num_dial 10", 100));
    write_job_file(bed->root, "/tmp/tmpI1-81-0-2", 0, "abroad", {"+441234567890", "letters", "0123456789"});
    bed->send_job("/tmp/tmpI1-81-0-2", true);
    expect_job_end(2, "SMSGapi 81 1");
    EXPECT_EQ(bed->sent_texts(), std::vector<std::string>{"abroad"});
    EXPECT_EQ(json_string_field(bed->sim.outbox_lines()[0], "to"), "0123456789");
    EXPECT_EQ(bed->log_count("International messaging is disabled, message cannot be sent."), 1);
    EXPECT_EQ(bed->log_count("Send number is invalid! Number: []"), 1);
    EXPECT_EQ(bed->sim.log_text().find("AT+CMGS=\"+44"), std::string::npos);
    EXPECT_EQ(bed->log_count("Message failed max retries, reseting modem"), 0) << "the modem did nothing wrong";
}

TEST_F(MlinkSend, UnloadableJobFilesAreDeletedAndReported)
{
    start();
    bed->root.write_file("/tmp/tmpB1-91-0-2", job_file_bytes(1, 0, "no number", {}));
    bed->send_job("/tmp/tmpB1-91-0-2", true);
    expect_job_end(2, "SMSGapi 91 4");
    bed->send_job("/tmp/tmpB2-92-0-2", true);  // no file at all
    expect_job_end(3, "SMSGapi 92 4");
    EXPECT_FALSE(bed->root.exists("/tmp/tmpB1-91-0-2"));
    EXPECT_TRUE(bed->unfinished_jobs_become("")) << bed->root.read_file("/var/run/unfinished_jobs");
    EXPECT_TRUE(bed->sim.outbox_lines().empty());
}

TEST_F(MlinkSend, BroadcastAndMessageCommandsAreSentLikeJobFiles)
{
    start();
    write_job_file(bed->root, "/tmp/tmpT1-0-0-3", 0, "to the group", {"+15550000001", "+15550000002"});
    ASSERT_TRUE(bed->hub.send_command("ISABROADCASTTRIGGER 0 /tmp/tmpT1-0-0-3", 120));
    ASSERT_TRUE(bed->sim.wait_outbox(2, patience));
    expect_job_end(2);
    ASSERT_TRUE(bed->hub.send_command("message 0^|^+15550000003^|^0^|^5^|^hello there"));
    ASSERT_TRUE(bed->sim.wait_outbox(3, patience));
    expect_job_end(3);
    EXPECT_EQ(bed->sent_texts(), (std::vector<std::string>{"to the group", "to the group", "hello"}));
    for (const std::string& d : bed->hub.datagrams()) EXPECT_EQ(d.find("SMSGapi"), std::string::npos) << d;
    EXPECT_TRUE(bed->unfinished_jobs_become("")) << bed->root.read_file("/var/run/unfinished_jobs");
}

TEST_F(MlinkSend, ANumberTheModemRefusesFailsAtOnceAndTheNextJobGoesOut)
{
    // Measured on the simulator's clock: 3 s of device time are 600 ms of real time at this scale.
    constexpr double scale = 0.2;
    start({.scale = scale});
    const std::string too_long = "+" + std::string(30, '5'); // more digits than an address holds
    write_job_file(bed->root, "/tmp/tmpN1-31-0-2", 0, "thirty digits", {too_long});
    write_job_file(bed->root, "/tmp/tmpN2-32-0-2", 0, "next job", {"+15551234567"});
    bed->send_job("/tmp/tmpN1-31-0-2", true);
    bed->send_job("/tmp/tmpN2-32-0-2", true);
    expect_job_end(2, "SMSGapi 31 1");
    expect_job_end(3, "SMSGapi 32 0");
    EXPECT_EQ(bed->sent_texts(), std::vector<std::string>{"next job"});

    const std::string log = bed->sim.log_text();
    EXPECT_EQ(occurrences(log, "RECV AT+CMGS=\"" + too_long + "\""), 1) << "asked once, never again";
    long long refused = modemsim_log_ms(log, "RECV AT+CMGS=\"" + too_long);
    long long next = modemsim_log_ms(log, "RECV AT+CMGS=\"+15551234567");
    ASSERT_GE(refused, 0);
    ASSERT_GT(next, refused);
    EXPECT_LT((next - refused) / 1000.0 / scale, 3.0) << "device seconds from the refused number to the next job";
    EXPECT_TRUE(wait_until(
        [&] { return bed->log_count("Message refused for good by the modem; no modem reset.") == 1; }, patience));
    EXPECT_EQ(bed->log_count("Message failed max retries, reseting modem"), 0);
}

// Which error answers to a message fail its recipient at once (no second try, no reset) and which are
// tried again, in both modes, as the simulated modem answers the body with each code.
TEST_F(MlinkSend, ErrorAnswersThatSayAMessageCanNeverGoEndItsTries)
{
    const struct {
        const char* fault;
        bool for_good;
    } codes[] = {
        {"cms 1", true},   {"cms 21", true},   {"cms 28", true},   {"cms 38", true},
        {"cms 96", true},  {"cms 97", true},   {"cms 300", true},  {"cms 301", true},
        {"cms 302", true}, {"cms 303", true},  {"cms 304", true},  {"cms 305", true},
        {"cms 41", false}, {"cms 331", false}, {"cms 500", false}, {"cme 100", false},
    };
    int id = 100;
    for (bool pdu : {false, true}) {
        SCOPED_TRACE(pdu ? "PDU mode" : "text mode");
        // At this scale the wait before a second try (30 s) is 0.6 s of real time.
        bed.reset(); // one instance root at a time: a root's end clears the instance settings
        start({.scale = 0.02, .pdu = pdu});
        int jobs = 1;
        size_t sent = 0;
        int refused = 0;
        for (const auto& c : codes) {
            SCOPED_TRACE(c.fault);
            ASSERT_EQ(bed->sim.command(std::string("fault ") + c.fault + " 1"), "OK");
            std::string name = "/tmp/tmpK" + std::to_string(id) + "-" + std::to_string(id) + "-0-2";
            write_job_file(bed->root, name, 0, "code", {"+15551234567"});
            bed->send_job(name, true);
            expect_job_end(++jobs, "SMSGapi " + std::to_string(id) + (c.for_good ? " 1" : " 0"));
            sent += c.for_good ? 0 : 1;
            refused += c.for_good ? 1 : 0;
            EXPECT_EQ(bed->sim.outbox_lines().size(), sent);
            // Logged just after the job's end is reported.
            EXPECT_TRUE(wait_until(
                [&] { return bed->log_count("Message refused for good by the modem; no modem reset.") == refused; },
                patience));
            ++id;
        }
        EXPECT_EQ(bed->log_count("Message failed max retries, reseting modem"), 0);
    }
}

TEST_F(MlinkSend, AMissingPromptIsAbortedAndRetried)
{
    // The prompt that does come must come within the scaled wait, or a second abort is counted.
    start({.scale = 0.02});
    ASSERT_EQ(bed->sim.command("fault noprompt 1"), "OK");
    write_job_file(bed->root, "/tmp/tmpQ1-95-0-2", 0, "second try", {"+15551234567"});
    bed->send_job("/tmp/tmpQ1-95-0-2", true);
    expect_job_end(2, "SMSGapi 95 0");
    EXPECT_EQ(bed->sent_texts(), std::vector<std::string>{"second try"});
    EXPECT_EQ(bed->log_count("No > response received from modem, aborting current attempt."), 1);
    // The abort character goes out without a carriage return behind it.
    std::string line = bed->sim.log_text();
    EXPECT_NE(line.find("\\x1B"), std::string::npos);
    EXPECT_EQ(line.find("\\x1B\\r"), std::string::npos);
}

} // namespace
