// wait_before_retry: how long it waits on a silent line and on one that speaks.
#include "common/clock.h"
#include "common/log.h"
#include "mlink/modem_wait.h"
#include "mlink/state.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The upper limits tell a correct wait from a wrong one (a wait begun again when the line speaks
// would end near 40 scaled seconds, one that ignores mintime near 60) with several scaled seconds
// to spare; at this scale those are hundreds of milliseconds of real time, enough on a busy machine.
TEST(WaitBeforeRetry, EndsAtTheSameTimeWhetherOrNotTheModemSpeaks)
{
    constexpr double scale = 0.05;
    temp_root root(scale);
    pty_modem modem;
    mlink() = mlink_state{};
    mlink().ttyfd = modem.slave_fd();

    double start = clock_now();
    wait_before_retry(30, 30);
    double silent = clock_now() - start;
    EXPECT_GE(silent, 29.0);
    EXPECT_LT(silent, 37.0);

    std::thread speaker([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(10 * scale)); // 10 scaled seconds in
        modem.send("\r\nRING\r\n"); // an announcement would start a stored-message read here
    });
    start = clock_now();
    wait_before_retry(30, 30);
    double spoken = clock_now() - start;
    speaker.join();
    EXPECT_GE(spoken, 29.0);
    EXPECT_LT(spoken, 37.0);

    modem.send("\r\nRING\r\n");
    start = clock_now();
    wait_before_retry(60, 10);
    EXPECT_GE(clock_now() - start, 9.0) << "data waiting: ends once mintime has passed";
    EXPECT_LT(clock_now() - start, 40.0);
    mlink() = mlink_state{};
}

} // namespace
