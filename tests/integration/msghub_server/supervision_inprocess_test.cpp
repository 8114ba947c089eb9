// The supervision calls in this process, against small stand-in children: the push agent started,
// watched through its pid file and restarted (a zombie counts as dead), the modem daemon left
// alone when the modem is disabled, and signals only to this instance's programs.
#include "msghub/server/server_state.h"
#include "msghub/server/supervision.h"

#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A process that sleeps, started through a link of the given name so that the kernel knows it by
// that name, with SMSGW_ROOT set to `root_env` ("" for none).
pid_t start_sleeper(const std::string& link, const std::string& root_env)
{
    std::filesystem::create_symlink("/bin/sleep", link);
    pid_t pid = fork();
    if (pid == 0) {
        std::string env_root = "SMSGW_ROOT=" + root_env;
        char* envp[] = {root_env.empty() ? nullptr : env_root.data(), nullptr};
        char* argv[] = {const_cast<char*>("sleeper"), const_cast<char*>("30"), nullptr};
        execve(link.c_str(), argv, envp);
        _exit(127);
    }
    return pid;
}

bool gone_or_zombie(pid_t pid)
{
    std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    size_t p = stat.rfind(')');
    return stat.empty() || (p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'Z');
}

void finish(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class SupervisionInProcess : public ::testing::Test {
  protected:
    void SetUp() override
    {
        root.write_file("/var/config/general_conf", "log_level=5\n");
        server() = server_state{};
    }
    void TearDown() override
    {
        // Whatever the calls under test started.
        for (pid_t pid : {server().httpclient_pid, server().mlink_pid})
            if (pid > 0) finish(pid);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    bool logged(const std::string& text) { return root.syslog().find(text) != std::string::npos; }

    temp_root root{0.01};
};

TEST_F(SupervisionInProcess, OnlyThisInstancesProgramsAreSignalled)
{
    struct sleeper_case {
        std::string name, root_env;
        bool ours;
    };
    const sleeper_case cases[] = {
        {"mlink", root.dir(), true}, {"mlink", root.dir() + "/", true}, {"mlink", "/tmp/another-root", false},
        {"mlink", "", false},        {"mlinkx", root.dir(), false},
    };
    int n = 0;
    for (const sleeper_case& c : cases) {
        std::string dir = root.dir() + "/s" + std::to_string(n++);
        std::filesystem::create_directories(dir);
        pid_t pid = start_sleeper(dir + "/" + c.name, c.root_env);
        ASSERT_TRUE(
            wait_until([&] { return read_whole_file("/proc/" + std::to_string(pid) + "/comm") == c.name + "\n"; }, 10));
        EXPECT_EQ(is_instance_program(pid, "mlink"), c.ours) << c.name << " " << c.root_env;

        // The start-up's stop of a daemon left from before goes through the same check.
        root.write_file("/var/run/mlink_pid_file", std::string("/dev/ttyS0\0\0\0\0\0\0", 16) +
                                                       std::string(reinterpret_cast<const char*>(&pid), 2) +
                                                       std::string(2, '\0'));
        kill_recorded_mlink();
        // A process that must not be signalled gets a second to show that it was not.
        EXPECT_EQ(wait_until([&] { return gone_or_zombie(pid); }, c.ours ? 10 : 1), c.ours)
            << c.name << " " << c.root_env;
        finish(pid);
    }
}

TEST_F(SupervisionInProcess, PushAgentStartedWatchedAndRestarted)
{
    std::filesystem::create_symlink("/bin/sleep", root.path("/bin/http-client"));
    root.write_file("/var/config/http_server_conf", "status=enable\n");
    restart_httpclient();
    EXPECT_EQ(server().httpclient_monitored, 1);
    EXPECT_GT(server().httpclient_pid, 0);
    EXPECT_EQ(root.read_file("/var/run/httpclient_pid"), std::string("\xff\xff\xff\xff", 4));

    // The pid file still says -1: nothing to judge, nothing started.
    pid_t started = server().httpclient_pid;
    httpclient_monitor();
    EXPECT_TRUE(logged("Error processing Http-Client state."));
    EXPECT_EQ(server().httpclient_pid, started);

    // The agent writes its pid; while it runs it is left alone, once a zombie it is restarted.
    std::filesystem::create_directories(root.dir() + "/agent");
    pid_t agent = start_sleeper(root.dir() + "/agent/http-client", root.dir());
    int32_t pid32 = agent;
    root.write_file("/var/run/httpclient_pid", std::string(reinterpret_cast<const char*>(&pid32), 4));
    httpclient_monitor();
    EXPECT_TRUE(logged("Http-Client is running."));
    EXPECT_EQ(server().httpclient_pid, started);
    kill(agent, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return gone_or_zombie(agent); }, 10));
    httpclient_monitor();
    EXPECT_TRUE(logged("Http-Client went zombie."));
    EXPECT_TRUE(logged("Respawn Http-Client."));
    EXPECT_NE(server().httpclient_pid, started);
    finish(started);
    waitpid(agent, nullptr, 0);

    root.write_file("/var/config/http_server_conf", "status=disable\n");
    restart_httpclient();
    EXPECT_EQ(server().httpclient_monitored, 0);
    EXPECT_TRUE(logged("Non-polling is disabled, Don't monitor Http-Client."));
}

TEST_F(SupervisionInProcess, ModemDaemonRestartedOnlyWhenEnabledAndNotLentOut)
{
    std::filesystem::create_symlink("/bin/false", root.path("/bin/mlink"));
    struct monitor_case {
        int enabled;
        uint16_t dialout;
        bool zero_pid;
        bool restarts;
    };
    const monitor_case cases[] = {
        {1, 0, false, true},
        {0, 0, false, false},
        {1, 1, false, false},
        {1, 0, true, false},
    };
    for (const monitor_case& c : cases) {
        pid_t dead = fork();
        if (dead == 0) _exit(0);
        ASSERT_TRUE(wait_until([&] { return gone_or_zombie(dead); }, 10));
        server().mlink_pid = dead;
        server().modem_enabled[0] = c.enabled;
        uint16_t pid16 = c.zero_pid ? 0 : static_cast<uint16_t>(dead);
        root.write_file("/var/run/mlink_pid_file", std::string("/dev/ttyS0\0\0\0\0\0\0", 16) +
                                                       std::string(reinterpret_cast<const char*>(&pid16), 2) +
                                                       std::string(reinterpret_cast<const char*>(&c.dialout), 2));
        mlink_monitor();
        EXPECT_EQ(server().mlink_pid != dead, c.restarts) << c.enabled << c.dialout << c.zero_pid;
        if (server().mlink_pid != dead) waitpid(server().mlink_pid, nullptr, 0);
        waitpid(dead, nullptr, 0);
        server().mlink_pid = 0;
    }
    EXPECT_TRUE(logged("MLINK process went zombie."));
    EXPECT_TRUE(logged("Invalid MLINK Pid or Device. Pid: 0, Device: [/dev/ttyS0]"));
}

} // namespace
