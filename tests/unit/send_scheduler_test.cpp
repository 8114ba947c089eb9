// Sending the front job: outcome transitions, and a failed part that restarts the next recipient.
#include "mlink/send_scheduler.h"

#include "common/clock.h"
#include "mlink/send_queue.h"
#include "mlink/server_link.h"
#include "mlink/state.h"
#include "support/fake_msghub.h"
#include "common/wire/job_file.h"
#include "support/mlink_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(JobOutcome, RecipientResultsMoveTheStatus)
{
    // The status is -1 until a recipient has finished, 0 while each one succeeded, 4 while each
    // one failed and 1 once the results are mixed. A failure followed by a success goes -1, 4, 1,
    // and the other way round -1, 0, 1. Nothing leads out of 1.
    struct outcome_case {
        int before;
        int after_success;
        int after_failure;
    } cases[] = {{-1, 0, 4}, {0, 0, 1}, {1, 1, 1}, {4, 1, 4}};
    for (const outcome_case& c : cases) {
        EXPECT_EQ(job_stat_after_success(c.before), c.after_success) << c.before;
        EXPECT_EQ(job_stat_after_failure(c.before), c.after_failure) << c.before;
    }
}

// A scripted modem that accepts every part except the first recipient's part 2, which it refuses four
// times, and that answers the reset's commands.
TEST(SendScheduler, AFailedPartRestartsTheNextRecipientFromItsFirstPart)
{
    temp_root root(0.01);
    fake_msghub hub(root);
    pty_modem modem;
    prepare_mlink_test(root);
    sendqueue() = sendqueue_state{};
    mlink().ttyfd = modem.slave_fd();
    mlink().sim_enabled = true;
    mlink().job_requested = true;  // the reset's "+WIND: 4" must not look like the first ready SIM
    mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET");
    // The body of part 2 contains both "(2of3)" and the closing \x1a, so the refusal must win over
    // the general acceptance while its four uses last. After that the second recipient's part 2 is
    // answered by the \x1a rule.
    modem.on("AT+CMGS=", "\r\n> ");
    modem.on("(2of3)", "\r\n+CMS ERROR: 500\r\n", 4);
    modem.on("\x1a", "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    modem.on("AT+WIND", "\r\nOK\r\n\r\n+WIND: 4\r\n");
    modem.on("AT+CPMS", "\r\n+CPMS: 0,20,0,20,0,20\r\n\r\nOK\r\n");
    modem.on("AT", "\r\nOK\r\n");

    // A text-mode part holds 160 characters and its marker takes six, which leaves 154; 400 - 2 x
    // 154 = 92 remain for the third.
    std::string text(400, 'x');  // three parts of 154, 154 and 92
    root.write_file("/tmp/tmpK-17-0-2", job_file_bytes(0, text, {"+15550000001", "+15550000002"}));
    sendqueue_jobs_process_cmd("api /tmp/tmpK-17-0-2");
    ASSERT_NE(sendqueue().sendqueue_front, nullptr);
    // One call works through both recipients and takes the job off the queue. The result is 1
    // although the first recipient failed.
    EXPECT_EQ(sendqueue_send_next(modem.slave_fd()), 1);

    std::vector<std::string> bodies;
    // Only the lines that carry text end in \x1a, which leaves out the AT commands. With fewer
    // than ten parts a marker is exactly six characters, so the cut keeps just the marker.
    for (const std::string& line : modem.commands())
        if (line.find('\x1a') != std::string::npos) bodies.push_back(line.substr(0, 6));
    // The first recipient gets part 1 and four tries at part 2, and its part 3 is never sent. The
    // second begins again at "(1of3)" instead of going on from the part that failed.
    EXPECT_EQ(bodies, (std::vector<std::string>{"(1of3)", "(2of3)", "(2of3)", "(2of3)", "(2of3)", "(1of3)", "(2of3)",
                                                "(3of3)"}));
    EXPECT_EQ(occurrences(root.syslog(), "Message failed max retries, reseting modem"), 1);
    // The failure moves the status from -1 to 4 and the success moves it from 4 to 1. "P_JB" comes
    // along because no other job is queued.
    EXPECT_EQ(hub.datagrams(), (std::vector<std::string>{"P_JB", "SMSGapi 17 1"}));
    EXPECT_EQ(sendqueue().sendqueue_front, nullptr);
    // The count belongs to the queue and not to the job, so it must be back at zero before another
    // job reaches the front.
    EXPECT_EQ(sendqueue().recipients_done, 0);
    EXPECT_EQ(root.read_file("/var/run/unfinished_jobs"), "");
    EXPECT_FALSE(root.exists("/var/run/unfinished_jobs_progress")) << "the progress goes with the job";
    // Close the socket before the state is replaced, because the descriptor is kept only there.
    close(mlink().msghub_fd);
    mlink() = mlink_state{};
}

// Parts refused before anything was written to the modem fail their recipients and end the job as
// any failure does, but the modem, which did nothing wrong, is not reset.
TEST(SendScheduler, PartsRefusedBeforeTheModemCostNoReset)
{
    temp_root root(0.01);
    fake_msghub hub(root);
    pty_modem modem;
    prepare_mlink_test(root);
    // This lets commands such as setting the message format succeed, so that a refusal can only
    // come from the part itself.
    modem.on("AT", "\r\nOK\r\n");
    mlink().ttyfd = modem.slave_fd();
    mlink().sim_enabled = true;
    mlink().job_requested = true;
    mlink().msghub_fd = start_unix_domain("/var/run/UNIXSOCKET");
    mlink().cmgf_mode = -1; // no format set yet: whatever the job needs is set first

    struct refused_case {
        const char* what;
        int enctype;
        // The job without usable numbers needs two of them: a single number without a digit would
        // already be refused at intake and never reach the scheduler.
        std::vector<std::string> numbers;
        // The first case sets 6 against a number of eleven digits.
        int max_digits;
    } cases[] = {
        {"beyond the international limit", 0, {"+15551234567"}, 6},
        {"numbers without a digit", 1, {"letters", "+ -"}, 0},
        {"an unknown encoding", 3, {"+15551234567", "+15551234568"}, 0},
    };
    int id = 40;
    for (const refused_case& c : cases) {
        for (int pdu : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (pdu ? " (PDU mode)" : " (text mode)"));
            sendqueue() = sendqueue_state{};
            mlink().pdu_mode_status_config = pdu;
            mlink().max_digits = c.max_digits;
            // Each run has its own id, 41 to 46, so the report waited for below cannot be one left
            // from an earlier run.
            ++id;
            std::string name = "/tmp/tmpR" + std::to_string(id) + "-" + std::to_string(id) + "-0-2";
            // Intake refuses encoding 3, so the file says 0 and the queued node is changed
            // afterwards.
            root.write_file(name, job_file_bytes(c.enctype == 3 ? 0 : c.enctype, "refused", c.numbers));
            sendqueue_jobs_process_cmd(("api " + name).c_str());
            ASSERT_NE(sendqueue().sendqueue_front, nullptr);
            sendqueue().sendqueue_front->enctype = c.enctype; // past intake, as a job queued in-process
            EXPECT_EQ(sendqueue_send_next(modem.slave_fd()), -1);
            EXPECT_EQ(sendqueue().sendqueue_front, nullptr);
            EXPECT_TRUE(hub.wait_for("SMSGapi " + std::to_string(id) + " 1", 5));
        }
    }
    std::string log = root.syslog();
    // AT+CMGS starts each send, so a count of zero over all six runs shows that the refusals came
    // before it.
    EXPECT_EQ(modem.count("AT+CMGS"), 0);
    EXPECT_EQ(occurrences(log, "Message failed max retries, reseting modem"), 0);
    EXPECT_EQ(resets_begun(log, "AT+CFUN=0"), 0);
    // The cases have 1, 2 and 2 recipients and each runs in both modes: 5 x 2 = 10, one line for
    // each recipient.
    EXPECT_EQ(occurrences(log, "Message refused before it reached the modem; no modem reset."), 10);
    close(mlink().msghub_fd);
    sendqueue() = sendqueue_state{};
    mlink() = mlink_state{};
}

TEST(SendScheduler, NothingToSendOrNotAllowedYet)
{
    temp_root root(0.01);
    prepare_mlink_test(root);
    sendqueue() = sendqueue_state{};
    EXPECT_EQ(sendqueue_send_next(-1), -1);

    sendqueue_jobs_process_cmd("message 0^|^+1555^|^0^|^5^|^hello");
    mlink().sim_enabled = false;
    // The period starts now, so practically none of it has passed when the scheduler looks at the
    // job.
    mlink().sim_disabled_since = clock_seconds();
    EXPECT_EQ(sendqueue_send_next(-1), -1);
    EXPECT_NE(sendqueue().sendqueue_front, nullptr) << "within the allowed period the job waits";
    sendqueue() = sendqueue_state{};
    mlink() = mlink_state{};
}

} // namespace
