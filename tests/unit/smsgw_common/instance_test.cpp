// The instance settings: mapped paths, offsets, validation, and the scaled clock.
#include "common/clock.h"
#include "common/instance.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Checks how the SMSGW_ environment settings redirect paths, shift ports and IPC keys, and scale
// the daemon's clock. The settings are shared by the whole process, so a case that edits the
// environment by hand calls instance_reload() before checking a result, and cleans up before it
// ends. The other cases take their settings from a temp_root held for the length of the test.
TEST(Instance, MapsAbsolutePathsIntoTheRootButNotProc)
{
    temp_root root;
    EXPECT_EQ(instance_path("/var/run/UNIXSOCKET"), root.dir() + "/var/run/UNIXSOCKET");
    EXPECT_EQ(instance_path("/proc/1/status"), "/proc/1/status");
    EXPECT_EQ(instance_path("relative/file"), "relative/file");
}

TEST(Instance, WithoutSettingsEverythingIsTheDevicesOwn)
{
    // Clearing all four first keeps the result independent of the shell that started the tests.
    for (const char* v : {"SMSGW_ROOT", "SMSGW_PORT_OFFSET", "SMSGW_IPC_KEY_OFFSET", "SMSGW_TIME_SCALE"})
        unsetenv(v);
    instance_reload();
    EXPECT_EQ(instance_path("/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(instance_port(40403), 40403);
    EXPECT_EQ(instance_ipc_key(99), 99);
    EXPECT_EQ(instance().time_scale, 1.0);
    EXPECT_EQ(instance_check_environment(), "");
}

TEST(Instance, OffsetsAreAddedToPortsAndKeys)
{
    temp_root root;
    EXPECT_EQ(instance_port(40403), 40403 + root.port_offset());
    EXPECT_EQ(instance_ipc_key(12), 12 + root.ipc_key_offset());
}

TEST(Instance, BadValuesAreReported)
{
    struct bad_case {
        const char* var;
        const char* value;
    };
    // Each variable is tried alone, and the report must name it. "12x" begins with a valid number,
    // so the whole text has to parse; 0 and -1 do parse but are refused as time scales.
    for (auto c : {bad_case{"SMSGW_ROOT", "relative/root"}, bad_case{"SMSGW_PORT_OFFSET", "12x"},
                   bad_case{"SMSGW_IPC_KEY_OFFSET", "abc"}, bad_case{"SMSGW_TIME_SCALE", "0"},
                   bad_case{"SMSGW_TIME_SCALE", "-1"}, bad_case{"SMSGW_TIME_SCALE", "fast"}}) {
        setenv(c.var, c.value, 1);
        instance_reload();
        EXPECT_NE(instance_check_environment().find(c.var), std::string::npos) << c.var << "=" << c.value;
        // A bad value left behind would still be reported by the check after the loop.
        unsetenv(c.var);
    }
    instance_reload();
    EXPECT_EQ(instance_check_environment(), "");
}

TEST(Instance, BadValueExitsWithStatusTwo)
{
    setenv("SMSGW_TIME_SCALE", "nonsense", 1);
    instance_reload();
    // The exit happens in a child process, so this process still holds the bad setting and must
    // clear it below.
    EXPECT_EXIT(instance_init_or_exit("prog"), testing::ExitedWithCode(2), "SMSGW_TIME_SCALE");
    unsetenv("SMSGW_TIME_SCALE");
    instance_reload();
}

TEST(Clock, ScaledSleepAndElapsedClockAgreeWithTheRealClock)
{
    temp_root root(0.01);
    double before = clock_now();
    auto start = std::chrono::steady_clock::now();
    clock_sleep(20); // 20 daemon seconds are 0.2 real seconds
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double scaled = clock_now() - before;
    // The lower bounds sit just under the ideal 0.2 and 20 seconds, and the upper ones leave room
    // for a busy machine: 1.5 real seconds at scale 0.01 are the 150 scaled seconds allowed below.
    EXPECT_GE(real, 0.19);
    EXPECT_LT(real, 1.5);
    EXPECT_GE(scaled, 19.0);
    EXPECT_LT(scaled, 150.0);
}

TEST(Clock, ScaledSelectTimesOutAndReportsNoTimeLeft)
{
    temp_root root(0.01);
    struct timeval tv = {30, 0};
    auto start = std::chrono::steady_clock::now();
    // With no descriptors to watch, only the timeout can end the call: 30 daemon seconds at scale
    // 0.01 are 0.3 real seconds.
    EXPECT_EQ(clock_select(0, nullptr, nullptr, nullptr, &tv), 0);
    double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(real, 0.29);
    EXPECT_LT(real, 2.0);
    EXPECT_EQ(tv.tv_sec, 0);
}
