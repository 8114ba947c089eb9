// Owns the view of the modem (see modem_report.h).
#include "tools/frontend_client/modem_report.h"

#include "common/conf.h"
#include "common/instance.h"
#include "common/wire/meeting_points.h"

#include <sys/shm.h>
#include <sys/stat.h>

namespace {

// Kept without the instance root, which read_modem_report adds for stat.
const std::string stats_path = modem_stats_path(0);

// Nine digits at most keep std::stol in range even where long has 32 bits (999999999 is below
// 2147483647). A sign, space or decimal point gives none.
std::optional<long> stats_number(const char* key)
{
    std::string value;
    if (get_conf_value(stats_path, key, value, 100) != 1 || value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stol(value);
}

} // namespace

std::optional<bool> read_modem_ready()
{
    // Size 0 without IPC_CREAT only looks up an existing segment and never makes one.
    int id = shmget(instance_ipc_key(ready_segment_key), 0, 0);
    if (id < 0) return std::nullopt;
    void* at = shmat(id, nullptr, SHM_RDONLY);
    // shmat reports failure as -1, so a null test would miss it.
    if (at == reinterpret_cast<void*>(-1)) return std::nullopt;
    bool ready = *static_cast<const char*>(at) == '1';
    // The byte was copied first, because `at` is invalid once detached.
    shmdt(at);
    return ready;
}

modem_report read_modem_report()
{
    modem_report r;
    r.ready = read_modem_ready();
    struct stat st {};
    if (stat(instance_path(stats_path).c_str(), &st) != 0) return r;
    r.stats_present = true;
    r.stats_written = st.st_mtime;
    // A figure of 120 is dropped, leaving none.
    if (auto rssi = stats_number("sigVal"); rssi && *rssi <= 99) r.rssi = static_cast<int>(*rssi);
    r.sent = stats_number("smsCount");
    r.send_rate = stats_number("send_rate");
    r.recv_rate = stats_number("recv_rate");
    std::string sim;
    if (get_conf_value(stats_path, "sim_status", sim, 30) == 1) r.sim_status = sim;
    return r;
}
