// Time from mlink's start to its first message on the air, for each modem profile of the simulator:
// the reset, the initialisation (with the capability questions, and on a modem without "+WIND:" the
// SIM and registration questions) and one single-part text message. Run at a quarter of real time
// (every wait of the daemon and the simulator scaled alike); the figures are scaled back to device
// seconds. The job is handed over at the first "P_JB", which the daemon sends once the SIM is ready.
#include "support/child_process.h"
#include "support/fake_msghub.h"
#include "common/wire/job_file.h"
#include "support/modemsim_driver.h"
#include "support/temp_root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr double time_scale = 0.25;
const char* const profiles[] = {"wind", "generic", "quectel", "simcom"};

void BM_FirstMessageAfterStart(benchmark::State& state)
{
    const char* profile = profiles[state.range(0)];
    state.SetLabel(profile);
    for (auto _ : state) {
        temp_root root(time_scale);
        root.write_file("/var/config/api.conf", "pdu-status=disable\n");
        root.write_file("/var/config/general_conf", "log_level=3\n");
        fake_msghub hub(root);
        modemsim_driver sim(root);
        child_process mlink;
        if (!sim.start({"--profile", profile})) {
            state.SkipWithError("modemsim did not start");
            return;
        }
        const std::string job = "/tmp/tmpFirst-0-2";
        root.write_file(job, job_file_bytes(0, "first message", {"+15551234567"}));
        auto start = std::chrono::steady_clock::now();
        if (!mlink.start(built_program("mlink"), {"/dev/ttyS0"}, root.dir() + "/mlink.out") ||
            !hub.wait_for_count("P_JB", 1, 300)) {
            state.SkipWithError("mlink did not ask for work");
            return;
        }
        hub.send_command(job, 100);
        if (!sim.wait_outbox(1, 300)) {
            state.SkipWithError("the message was not sent");
            return;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["device_s"] = seconds / time_scale;
    }
}
BENCHMARK(BM_FirstMessageAfterStart)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
