// Pid files and the kernel's view of a process.
#include "common/process.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(PidFile, FourBytesInHostOrderRoundTrip)
{
    temp_root root;
    EXPECT_EQ(pidfile_set_pid("/var/run/http-client.pid", 1234), 1);
    std::string bytes = root.read_file("/var/run/http-client.pid");
    ASSERT_EQ(bytes.size(), 4u);
    int32_t expected = 1234;
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, 4), 0);
    EXPECT_EQ(pidfile_get_pid("/var/run/http-client.pid"), 1234);
}

TEST(PidFile, ShortMissingOrUnnamedFilesGiveMinusOne)
{
    temp_root root;
    root.write_file("/var/run/empty.pid", "");
    root.write_file("/var/run/two.pid", std::string("\x01\x02", 2));
    EXPECT_EQ(pidfile_get_pid("/var/run/empty.pid"), -1);
    EXPECT_EQ(pidfile_get_pid("/var/run/two.pid"), -1);
    EXPECT_EQ(pidfile_get_pid("/var/run/missing.pid"), -1);
    EXPECT_EQ(pidfile_get_pid(""), -1);
    EXPECT_EQ(pidfile_set_pid("", 1), -1);
    EXPECT_EQ(pidfile_set_pid("/var/none/x.pid", 1), -1);
    EXPECT_EQ(get_process_state_bypidfile("/var/run/missing.pid"), -1);
}

TEST(ProcessState, RunningGoneZombieAndInvalid)
{
    temp_root root;
    EXPECT_EQ(get_process_state_bypid(getpid()), 2);
    EXPECT_EQ(get_process_state_bypid(0), -1);
    EXPECT_EQ(get_process_state_bypid(-5), -1);

    pid_t child = fork();
    if (child == 0) _exit(0);
    // Not reaped yet: a zombie once it has ended.
    bool zombie = wait_until([&] { return get_process_state_bypid(child) == 1; }, 5.0);
    EXPECT_TRUE(zombie);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(get_process_state_bypid(child), 0);

    pidfile_set_pid("/var/run/self.pid", getpid());
    EXPECT_EQ(get_process_state_bypidfile("/var/run/self.pid"), 2);
}

TEST(StartProcess, StartsInsideTheRootAndReportsOnlyAnEmptyPath)
{
    temp_root root;
    EXPECT_EQ(start_process(""), -1);

    // A program that does not exist: the parent still gets 0 and the child ends at once.
    pid_t missing = start_process_pid("/bin/no-such-program");
    ASSERT_GT(missing, 0);
    int status = 0;
    waitpid(missing, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);

    // /bin/true of the root, not of the host: a root without it fails, a root with it succeeds.
    root.write_file("/bin/marker-true", "#!/bin/sh\nexit 0\n");
    chmod(root.path("/bin/marker-true").c_str(), 0755);
    pid_t found = start_process_pid("/bin/marker-true");
    ASSERT_GT(found, 0);
    waitpid(found, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
