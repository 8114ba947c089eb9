// wait_before_retry: how long it waits on a silent line and on one that speaks.
#include "common/clock.h"
#include "common/log.h"
#include "mlink/daemon.h"
#include "mlink/state.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(WaitBeforeRetry, EndsAtTheSameTimeWhetherOrNotTheModemSpeaks)
{
    temp_root root(0.01);
    pty_modem modem;
    mlink() = mlink_state{};
    mlink().ttyfd = modem.slave_fd();

    double start = clock_now();
    wait_before_retry(30, 30);
    double silent = clock_now() - start;
    EXPECT_GE(silent, 29.0);
    EXPECT_LT(silent, 35.0);

    std::thread speaker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // 5 scaled seconds in
        modem.send("\r\nRING\r\n"); // an announcement would start a stored-message read here
    });
    start = clock_now();
    wait_before_retry(30, 30);
    double spoken = clock_now() - start;
    speaker.join();
    EXPECT_GE(spoken, 29.0);
    EXPECT_LT(spoken, 35.0);

    modem.send("\r\nRING\r\n");
    start = clock_now();
    wait_before_retry(60, 10);
    EXPECT_GE(clock_now() - start, 9.0) << "data waiting: ends once mintime has passed";
    EXPECT_LT(clock_now() - start, 15.0);
    mlink() = mlink_state{};
}

} // namespace
