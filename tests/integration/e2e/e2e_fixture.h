// Owns what the end-to-end tests share: running a program of the build to its end (smsctl, modemctl)
// with its output, and a gateway fixture driven only through smsctl and the simulator's control socket.
// May call: tests/support (msghub_fixture, child_process, temp_root), GoogleTest.
#pragma once

#include "support/child_process.h"
#include "support/msghub_fixture.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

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
    return r;
}

// The gateway of msghub_fixture, seen as an operator sees it.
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
};
