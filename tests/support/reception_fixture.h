// Owns the bench for unit tests of mlink's reception and status paths: an instance root, a scripted
// pty modem on ttyfd and a stand-in msghub whose report socket collects the records.
// May call: support/temp_root, support/pty_modem, support/fake_msghub, support/mlink_fixture, mlink/state,
// mlink/server_link, common/wire.
#pragma once

#include "common/log.h"
#include "common/wire/meeting_points.h"
#include "mlink/receive_direct.h"
#include "mlink/receive_stored.h"
#include "mlink/server_link.h"
#include "mlink/state.h"
#include "support/fake_msghub.h"
#include "support/mlink_fixture.h"
#include "support/pty_modem.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

class reception_fixture : public ::testing::Test {
protected:
    // The code under test waits a fixed scaled pause before it reads an answer and retries when the
    // answer is not there yet; the pause must stay long enough in real time for the modem thread to
    // answer on a loaded machine, or a test sees extra commands and stale answers.
    explicit reception_fixture(double time_scale = 0.05) : root(time_scale), hub(root, hub_options())
    {
        prepare_mlink_test(root);
        mlink().ttyfd = modem.slave_fd();
        mlink().msghub_fd = start_unix_domain(report_socket_path);
        direct_receive() = direct_receive_state{};
        stored_receive() = stored_receive_state{};
        report_spool() = report_spool_state{};
    }
    ~reception_fixture() override
    {
        if (mlink().msghub_fd >= 0) ::close(mlink().msghub_fd);
        mlink() = mlink_state{};
    }
    // The received-message records that reached msghub, in order.
    std::vector<std::string> records()
    {
        std::vector<std::string> out;
        for (const std::string& d : hub.datagrams())
            if (d.rfind("SMSG", 0) == 0) out.push_back(d);
        return out;
    }
    // Answers every command with OK unless an earlier rule takes it.
    void answer_ok_to_everything() { modem.on("AT", "\r\nOK\r\n"); }

    temp_root root;
    fake_msghub hub;
    pty_modem modem;

private:
    static fake_msghub_options hub_options()
    {
        fake_msghub_options o;
        o.job_segment = false;
        o.ready_segment = false;
        o.pid_file = false;
        return o;
    }
};
