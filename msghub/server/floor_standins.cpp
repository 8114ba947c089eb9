// Owns the stand-ins for the lower floors' calls (see floor_standins.h).
#include "msghub/server/floor_standins.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "msghub/server/peers.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sqlite3.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

constexpr const char* database_path = "/var/Jobs/PendingJobs.db";
constexpr int job_flags_key = 12;
constexpr size_t job_flags_size = 18;

sqlite3* database = nullptr;
uint16_t* job_flags = nullptr;

// Resolved before the timer is armed: the handler only forks and executes.
char msntp_program[4096];

void time_sync_handler(int)
{
    if (!msntp_program[0]) return;
    if (fork() == 0) {
        char* argv[] = {const_cast<char*>("/bin/msntp"), nullptr};
        execv(msntp_program, argv);
        _exit(127);
    }
}

} // namespace

void standin_init_sqlite()
{
    std::string path = instance_path(database_path);
    bool existed = std::filesystem::exists(path);
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) {
        std::fprintf(stderr, "debug: %s: %d: %s: Can't open database: %s\n", source_basename(__FILE__), __LINE__,
                     "init_sqlite", sqlite3_errmsg(database));
        sqlite3_close(database);
        std::exit(1);
    }
    if (existed) return;
    char* error = nullptr;
    if (sqlite3_exec(database,
                     "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
                     "dt_time datetime, job_data varchar(5120))",
                     nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL error: %s\n", error ? error : "");
        sqlite3_free(error);
    }
}

void standin_close_sqlite()
{
    if (database) sqlite3_close(database);
    database = nullptr;
}

bool standin_count_waiting_p3_jobs()
{
    int id = shmget(instance_ipc_key(job_flags_key), job_flags_size, IPC_CREAT | 0777);
    if (id < 0) return false;
    void* p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) return false;
    job_flags = static_cast<uint16_t*>(p);
    std::memset(job_flags, 0, 4);
    return true;
}

void standin_detach_job_flags()
{
    if (job_flags) shmdt(job_flags);
    job_flags = nullptr;
}

bool standin_api_ProcessTrigs(const std::string& request)
{
    DLOG(5, "stand-in: api_ProcessTrigs: [%s]", request.c_str());
    return false;
}

bool standin_store_send_request(const std::string& request)
{
    DLOG(5, "stand-in: store_send_request: [%s]", request.c_str());
    return true;
}

void standin_dispatch_send_request(const std::string& request)
{
    DLOG(5, "stand-in: dispatch_send_request: [%s]", request.c_str());
}

std::string standin_create_job_from_pending_jobs(int caller, int& mlink_job_active)
{
    DLOG(5, "stand-in: create_job_from_pending_jobs: caller %d", caller);
    if (caller != 1) return "";
    mlink_job_active = 1;
    return lb_nojobs_datagram();
}

int standin_message_processor(const std::string& input, int origin)
{
    if (input.size() == 400)
        DLOG(5, "stand-in: message_processor: origin %d, modem [%c], encoding [%c], sender [%s], text [%s]", origin,
             input[0] ? input[0] : '-', input[1] ? input[1] : '-', input.c_str() + 2, input.c_str() + 52);
    else
        DLOG(5, "stand-in: message_processor: origin %d, [%s]", origin, input.c_str());
    return -1;
}

void standin_write_job_stats(int jobs_sent_to_mlink)
{
    DLOG(5, "stand-in: write_job_stats: %d jobs sent to mlink", jobs_sent_to_mlink);
}

void standin_api_change_status(long msg_id, int status)
{
    DLOG(5, "stand-in: api_change_status: %ld %d", msg_id, status);
}

void standin_start_time_sync_timer()
{
    std::string program = instance_program("/bin/msntp");
    std::snprintf(msntp_program, sizeof msntp_program, "%s", program.c_str());
    struct sigaction sa = {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = time_sync_handler;
    sigaction(SIGALRM, &sa, nullptr);
    clock_set_timer(1);
}
