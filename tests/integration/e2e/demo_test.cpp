// The demo driver as an operator runs it: it brings the gateway up against the simulator in its root,
// says when the modem is ready, passes an injected message through to the transaction log, lets the
// clock setting reach only its date stand-in, serves the web console with the demo password, and on
// Ctrl-C saves the address book, stops exactly what it started and removes msghub's shared memory.
#include "e2e_fixture.h"

#include "common/instance.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <sys/shm.h>

namespace {

class Demo : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("BUILD", SMSGW_BIN_DIR "/..", 1);
        setenv("DEMO_ROOT", root.dir().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("BUILD");
        unsetenv("DEMO_ROOT");
        for (int key : {12, 99}) {
            int id = shmget(instance_ipc_key(key), 0, 0);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        }
    }
    std::string output() const { return read_whole_file(root.dir() + "/demo.out"); }
    bool wait_output(const std::string& text, double seconds = 90) const
    {
        return wait_until([&] { return output().find(text) != std::string::npos; }, seconds);
    }
    // The live processes of the demo, the mlink under msghub among them.
    std::vector<pid_t> started() const
    {
        std::vector<pid_t> all;
        for (pid_t child : children_of(demo.pid())) {
            all.push_back(child);
            for (pid_t grandchild : children_of(child))
                all.push_back(grandchild);
        }
        return all;
    }

    temp_root root{0.05};
    child_process demo;
};

TEST_F(Demo, RunsTheGatewayAndStopsWhatItStartedOnCtrlC)
{
    child_process bystander; // a process of the same instance that the demo did not start
    ASSERT_TRUE(bystander.start("/bin/sleep", {"120"}, root.dir() + "/bystander.out"));
    ASSERT_TRUE(demo.start(SMSGW_SOURCE_DIR "/scripts/demo", {}, root.dir() + "/demo.out"));
    ASSERT_TRUE(wait_output("The modem is ready")) << output();
    EXPECT_NE(output().find("smsctl send"), std::string::npos);

    program_result injected =
        run_program(root, "modemctl", {root.dir() + "/modemsim.sock", "deliver", "+15551230002", "Hello gateway"});
    EXPECT_EQ(injected.status, 0) << injected.output;
    EXPECT_TRUE(wait_until(
        [&] { return root.syslog().find("[RECV FROM] : +15551230002 : [MSG] : Hello gateway") != std::string::npos; },
        60));

    // The modem's time-setting message to its own number comes back; the clock setting it asks for
    // goes to the stand-in, which records the argument (MMDDhhmmYYYY.ss) instead of setting the clock.
    const std::regex clock_setting("bin/date [0-9]{12}\\.[0-9]{2}\n");
    EXPECT_TRUE(wait_until(
        [&] { return std::regex_search(read_whole_file(root.dir() + "/stand-ins.log"), clock_setting); }, 60))
        << read_whole_file(root.dir() + "/stand-ins.log");

    // The terminal is calm: the log at level 2, no line traffic, nothing alarming for what is normal on a
    // machine without the board's devices; the syslog copy keeps the whole log, with one line for each.
    const std::string terminal = output(), syslog = root.syslog();
    for (const char* quiet : {"livelog", "Read configured log level", "no push agent", "sql_sockfd", "FIONREAD"})
        EXPECT_EQ(terminal.find(quiet), std::string::npos) << quiet << "\n" << terminal;
    for (const char* alarm : {"Unable to open LED device", "Error opening pid file"})
        EXPECT_EQ((terminal + syslog).find(alarm), std::string::npos) << alarm;
    for (const char* once : {"no push agent", "no LED device"}) {
        EXPECT_NE(syslog.find(once), std::string::npos) << once;
        EXPECT_EQ(syslog.find(once), syslog.rfind(once)) << once;
    }

    // The web console answers on its port with the demo password, and reads the modem's state.
    EXPECT_NE(output().find("password: demo"), std::string::npos);
    httplib::Client web("127.0.0.1", 8080 + root.port_offset());
    std::string cookie;
    EXPECT_TRUE(wait_until(
        [&] {
            auto r = web.Post("/api/session", R"({"password": "demo"})", "application/json");
            if (r && r->status == 200) cookie = r->get_header_value("Set-Cookie");
            return !cookie.empty();
        },
        30));
    web.set_default_headers({{"Cookie", cookie.substr(0, cookie.find(';'))}});
    auto status = web.Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_NE(status->body.find(R"("ready":true)"), std::string::npos) << status->body;

    // The book lives in msghub's memory; stopping the demo saves it for the next run.
    program_result added = run_program(root, "smsctl", {"contacts", "add", "Ann Lee", "+15551230003"});
    EXPECT_EQ(added.status, 0) << added.output;
    // msghub only edits the action-trigger records it finds: the demo's store must hold one per action.
    program_result action = run_program(root, "smsctl", {"triggers", "action", "ADDENTRY", "JOIN"});
    EXPECT_EQ(action.status, 0) << action.output;

    std::vector<pid_t> pids = started();
    std::vector<std::string> names;
    for (pid_t pid : pids)
        names.push_back(process_name(pid));
    EXPECT_NE(std::find(names.begin(), names.end(), "msghub"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "mlink"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "modemsim"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "smsweb"), names.end());

    demo.signal(SIGINT);
    EXPECT_EQ(demo.wait_exit(60), 130) << output();
    for (pid_t pid : pids)
        EXPECT_TRUE(wait_until([&] { return process_name(pid).empty(); }, 30)) << pid << " " << process_name(pid);
    EXPECT_TRUE(bystander.running());
    EXPECT_NE(root.read_file("/var/AddressBook/Address_Book").find("Ann Lee"), std::string::npos);
    EXPECT_FALSE(root.exists("/modemsim.sock"));
    // msghub's two segments go with the demo.
    for (int key : {12, 99})
        EXPECT_LT(shmget(instance_ipc_key(key), 0, 0), 0) << key;
}

} // namespace
