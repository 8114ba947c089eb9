// Owns what the end-to-end tests share: running a program of the build to its end (smsctl, modemctl)
// with its output, and a gateway fixture driven only through smsctl and the simulator's control socket.
// May call: tests/support (msghub_fixture, modemsim_driver, child_process, temp_root), GoogleTest, kill(2).
#pragma once

#include "support/child_process.h"
#include "support/msghub_fixture.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct program_result {
    int status = -1;    // exit status; -1 when it did not end in time
    std::string output; // standard output and error
};

// Runs a built program with the root's environment until it ends (at most `seconds` of real time).
inline program_result run_program(const temp_root& root, const std::string& name, const std::vector<std::string>& args,
                                  double seconds = 120)
{
    static int runs = 0;
    std::string out = root.dir() + "/" + name + "." + std::to_string(++runs) + ".out";
    child_process p;
    program_result r;
    if (!p.start(built_program(name), args, out)) return r;
    r.status = p.wait_exit(seconds).value_or(-1);
    r.output = read_whole_file(out);
    std::remove(out.c_str());
    return r;
}

// mlink logs this last in its set-up, before its main loop.
inline constexpr const char* setup_done = "Process any unfinished jobs";
inline constexpr uint32_t first_status_id = 1;
inline constexpr uint32_t status_records = 40;
// Written into every status record beforehand, so that a record still holding it was never touched.
inline constexpr int untouched = 1000;

// The gateway of msghub_fixture, seen as an operator sees it: jobs go in through smsctl, API status
// records (made beforehand, as the HTTP API does) come out through smsctl, the modem's side is the
// simulator's outbox.
class e2e_fixture : public msghub_fixture {
  protected:
    program_result smsctl(const std::vector<std::string>& args) { return run_program(root, "smsctl", args); }
    // smsctl that must succeed; its output.
    std::string smsctl_ok(const std::vector<std::string>& args)
    {
        program_result r = smsctl(args);
        EXPECT_EQ(r.status, 0) << "smsctl " << join(args) << ": " << r.output;
        return r.output;
    }
    static std::string join(const std::vector<std::string>& words)
    {
        std::string s;
        for (const auto& w : words)
            s += (s.empty() ? "" : " ") + w;
        return s;
    }

    void SetUp() override
    {
        msghub_fixture::SetUp();
        // The SIM is ready before mlink's set-up ends; faults must not meet the set-up's commands.
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(wait_logged(setup_done));
    }
    void prepare_root() override
    {
        // The HTTP API owns the status file and makes its records; msghub only rewrites them.
        std::string records(4 + 72 * status_records, '\0');
        for (uint32_t k = 0; k < status_records; ++k) {
            uint32_t id = first_status_id + k;
            uint16_t bits = static_cast<uint16_t>(untouched << 6);
            std::memcpy(&records[4 + 72 * k], &id, 4);
            std::memcpy(&records[4 + 72 * k + 4], &bits, 2);
        }
        root.write_file("/var/config/api_stat.st", records);
        if (!api_conf.empty()) root.write_file("/var/config/api.conf", api_conf);
    }

    // The trigger and sender stores come with the installation, empty; msghub never creates them.
    void install_empty_stores() const
    {
        for (const char* store : {"/var/config/trigger_broadcast", "/var/config/trigger_ctrl",
                                  "/var/config/preconf_sms", "/var/config/authenticate_list"})
            root.write_file(store, "");
    }

    // Sends the text to the numbers through smsctl; extra options (--api ID) go first. smsctl's output.
    std::string send(const std::string& text, const std::vector<std::string>& numbers,
                     std::vector<std::string> options = {})
    {
        std::vector<std::string> args{"send"};
        args.insert(args.end(), options.begin(), options.end());
        for (const auto& n : numbers) {
            args.push_back("--to");
            args.push_back(n);
        }
        args.push_back(text);
        return smsctl_ok(args);
    }

    // The outbox lines whose text contains `mark`, in order.
    std::vector<std::string> sent_with(const std::string& mark) const
    {
        std::vector<std::string> found;
        for (const std::string& line : sim.outbox_lines())
            if (json_string_field(line, "text").value_or("").find(mark) != std::string::npos) found.push_back(line);
        return found;
    }
    std::set<std::string> numbers_sent(const std::string& mark) const
    {
        std::set<std::string> to;
        for (const std::string& line : sent_with(mark))
            to.insert(json_string_field(line, "to").value_or(""));
        return to;
    }
    // How often the outbox holds a message of exactly this text, per number.
    std::map<std::string, int> deliveries(const std::string& text) const
    {
        std::map<std::string, int> count;
        for (const std::string& line : sim.outbox_lines())
            if (json_string_field(line, "text") == text) ++count[json_string_field(line, "to").value_or("")];
        return count;
    }
    bool wait_numbers(const std::string& mark, size_t n) const
    {
        return wait_until([&] { return numbers_sent(mark).size() >= n; }, limit);
    }

    // The API status smsctl shows for the message id.
    int api_status(uint32_t id)
    {
        program_result r = smsctl({"--json", "status", std::to_string(id)});
        return static_cast<int>(json_int_field(r.output, "status").value_or(-1));
    }
    // Waits until the job left the states before its end (untouched, 3 = queued by the front end, 2 =
    // handed over); its status then.
    int wait_outcome(uint32_t id)
    {
        int status = -1;
        wait_until(
            [&] {
                status = api_status(id);
                return status != untouched && status != 3 && status != 2 && status != -1;
            },
            limit * 2);
        return status;
    }

    // Stops msghub (its mlink stays, as on the device) and starts it again; returns once the new mlink
    // has finished its set-up. The old record and ready byte would pass for a ready modem at once.
    // `while_stopped` runs between the stop and the start.
    void restart_msghub(const std::function<void()>& while_stopped = {})
    {
        pid_t old = record().pid;
        int setups = log_count(setup_done);
        hub.stop();
        if (while_stopped) while_stopped();
        ASSERT_TRUE(start_msghub());
        ASSERT_TRUE(wait_until(
            [&] { return record().pid != 0 && record().pid != old && log_count(setup_done) > setups; }, limit));
        ASSERT_TRUE(wait_modem_ready());
    }

    // Kills the modem daemon of the record and waits until msghub has started another one.
    void kill_mlink()
    {
        pid_t old = record().pid;
        ASSERT_NE(old, 0);
        kill(old, SIGKILL);
        ASSERT_TRUE(wait_until([&] { return record().pid != 0 && record().pid != old; }, limit));
    }

    std::string api_conf; // /var/config/api.conf, when not empty
};
