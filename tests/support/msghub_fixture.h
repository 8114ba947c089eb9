// Owns a test with the message server running in a temporary root against the simulated modem: the
// real mlink under /bin of the root, the logger and LB stand-ins listening, msghub started and the
// modem ready; everything it started is stopped and its segments removed at the end.
// May call: support (temp_root, child_process, modemsim_driver, msghub_peers), common/instance,
// common/wire, System V shared memory, /proc.
#pragma once

#include "support/child_process.h"
#include "support/modemsim_driver.h"
#include "support/msghub_peers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The first record of /var/run/mlink_pid_file as it is now.
struct msghub_mlink_record {
    std::string device;
    uint16_t pid = 0;
    uint16_t dialout = 0;
};

class msghub_fixture : public ::testing::Test {
  protected:
    static constexpr double limit = 60; // real seconds for anything the daemons do

    void SetUp() override;
    void TearDown() override;
    // Runs before msghub starts: files a test wants in the root.
    virtual void prepare_root() {}
    // The simulated modem's extra arguments (e.g. {"--own-number", "+15550001111"}).
    virtual std::vector<std::string> modemsim_arguments() const { return {}; }

    bool start_msghub();
    // Until mlink wrote its record and the modem-ready byte is "1".
    bool wait_modem_ready();
    msghub_mlink_record record() const;
    char ready_byte() const;
    // The live mlink processes msghub started.
    std::vector<pid_t> mlink_children() const;
    bool logged(const std::string& text) const { return root.syslog().find(text) != std::string::npos; }
    bool wait_logged(const std::string& text) const;
    // How often the text is in the syslog mirror.
    int log_count(const std::string& text) const;

    temp_root root{0.02};
    modemsim_driver sim{root};
    unix_logger_standin sql_logger{root, sql_logger_socket};
    unix_logger_standin inbox_logger{root, inbox_logger_socket};
    lb_agent_standin lb_agent;
    frontend_client frontend;
    child_process hub;
};

// Pids of the processes whose parent is `parent` (from /proc).
std::vector<pid_t> children_of(pid_t parent);
// The command name of a process ("" when it is gone).
std::string process_name(pid_t pid);
