// Send rate of mlink at the real time scale: 20 single-part text-mode messages through the simulated
// modem, which answers at once. Sending is paced by the modem exchange itself: every read that finds
// data waits one second first, and a part takes two such reads (the ">" prompt, then "+CMGS:"), so
// two seconds per message is the floor. The daemon's own overhead is what the counters show above it.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "common/wire/job_file.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int messages = 20;
constexpr double floor_seconds_per_message = 2.0;

void BM_SendTwentySinglePartMessages(benchmark::State& state)
{
    for (auto _ : state) {
        temp_root root(1.0);
        root.write_file("/var/config/api.conf", "pdu-status=disable\n");
        root.write_file("/var/config/general_conf", "log_level=4\n");  // "Start main loop." is level 4
        fake_msghub hub(root);
        modemsim_driver sim(root);
        child_process mlink;
        if (!sim.start() || !mlink.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out") ||
            !hub.wait_for_count("P_JB", 1, 120) ||
            !wait_until([&] { return root.syslog().find("Start main loop.") != std::string::npos; }, 120)) {
            state.SkipWithError("mlink did not come up against modemsim");
            return;
        }
        for (int i = 0; i < messages; ++i) {
            std::string name = "/tmp/tmpBench" + std::to_string(i) + "-0-2";
            root.write_file(name, job_file_bytes(0, "benchmark message " + std::to_string(i), {"+15551234567"}));
        }
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < messages; ++i) hub.send_command("/tmp/tmpBench" + std::to_string(i) + "-0-2", 100);
        if (!hub.wait_for_count("P_JB", messages + 1, 600) || sim.outbox_lines().size() != messages) {
            state.SkipWithError("not every message was sent");
            return;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double per_message = seconds / messages;
        state.SetIterationTime(seconds);
        state.counters["s_per_msg"] = per_message;
        state.counters["floor_s_per_msg"] = floor_seconds_per_message;
        state.counters["overhead_pct"] = 100.0 * (per_message - floor_seconds_per_message) / floor_seconds_per_message;
    }
}
BENCHMARK(BM_SendTwentySinglePartMessages)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
