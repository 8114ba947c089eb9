// Owns the gateway's figures (see gateway_status.h).
#include "tools/smsweb/gateway_status.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"
#include "common/wire/counters.h"
#include "common/wire/meeting_points.h"
#include "tools/frontend_client/modem_report.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Gathers the gateway's figures from separate sources and serves them as one cached reading.
// read_gateway_status fills a fresh struct from the modem report, then the job database, then the
// trigger counters; a source that cannot be read leaves its own figures unset and does not stop
// the next. current_gateway_status keeps the result in a snapshot whose lock is held through the
// reading, so requests arriving meanwhile wait and then share it.
void read_pending(gateway_status& s)
{
    sqlite3* db = nullptr;
    std::string path = instance_path(pending_jobs_db_path);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when the open fails, so it has to be closed
        // here as well.
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 200);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select priority, count(*) from job_table group by priority", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        // The grouping has no row for a priority without jobs, so zero comes first: rows (1, 4)
        // and (3, 2) give 4, 0, 2.
        for (auto& p : s.pending)
            p = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            int priority = sqlite3_column_int(stmt, 0);
            if (priority >= 1 && priority <= 3) s.pending[priority - 1] = sqlite3_column_int64(stmt, 1);
        }
        // Any other end, such as a database still locked after 200 ms, may have left partial
        // counts, so all three go back to none.
        if (rc != SQLITE_DONE)
            for (auto& p : s.pending)
                p.reset();
    }
    // The statement must go before the connection: sqlite3_close refuses while one is still open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void read_trigger_counts(gateway_status& s)
{
    int fd = open(instance_path(trig_stat_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char bytes[trigger_counts_size];
    // A shorter file is not decoded, and both counts stay none.
    if (pread(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
        // The counters are signed where the figures were read before.
        trigger_counts counts = decode_trigger_counts(std::string_view(bytes, sizeof bytes));
        s.broadcast_triggers_run = static_cast<int32_t>(counts.broadcasts);
        s.action_triggers_run = static_cast<int32_t>(counts.actions);
    }
    close(fd);
}

} // namespace

int signal_bars(int rssi)
{
    // Without this the unknown value 99 would light all three. Below it each comparison adds one:
    // 18 passes 6 and 14, giving 2.
    if (rssi >= 50) return 0;
    return (rssi > 6) + (rssi > 14) + (rssi > 23);
}

gateway_status read_gateway_status()
{
    gateway_status s;
    modem_report modem = read_modem_report();
    s.modem_ready = modem.ready;
    s.sim_status = modem.sim_status;
    s.rssi = modem.rssi;
    if (s.rssi) s.bars = signal_bars(*s.rssi);
    s.sent = modem.sent;
    read_pending(s);
    read_trigger_counts(s);
    return s;
}

gateway_status current_gateway_status(status_snapshot& snapshot, const std::function<bool()>& hub_answers)
{
    std::lock_guard held(snapshot.lock);
    double now = clock_now();
    // A clock that went back also forces a reading; otherwise the old one would be served until
    // the clock caught up with it.
    if (!snapshot.valid || now - snapshot.taken >= status_snapshot_age || now < snapshot.taken) {
        snapshot.status = read_gateway_status();
        snapshot.status.hub_answered = hub_answers();
        snapshot.taken = now;
        snapshot.valid = true;
    }
    return snapshot.status;
}
