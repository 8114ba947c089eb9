// Owns the pending-job store: the SQLite database /var/Jobs/PendingJobs.db, its counters and the job
// statistics file, the full-store marker, the high-priority flags of the key-12 segment, the broadcast
// job and the hand-over of jobs to the LB agent and the modem daemon through the senders it is given.
// May call: msghub/jobs/request_file, msghub/jobs/job_file, msghub/jobs/job_status, common/clock,
// common/wire, common/instance, common/log, common/text, SQLite, System V shared memory.
#pragma once

#include "msghub/jobs/job_status.h"
#include "msghub/jobs/request_file.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

// A deferred broadcast whose file the database did not take (busy): stored again from the loop.
struct unstored_broadcast {
    std::string path;
    long long length = 0;
    int kind = 0;     // broadcast_kind
    std::string user; // job_user of the broadcast, for its row's header
};

// What the jobs floor keeps between calls. The server owns one and passes it down; it closes the
// database and detaches the segment when it goes.
struct jobs_state {
    sqlite3* db = nullptr;
    int32_t pending_total = 0;
    int32_t pending_p[4] = {};       // by priority 1 to 3; a priority at 0 is not looked up
    int32_t p3_waiting = 0;          // priority-3 rows of modem 0
    uint16_t* hp_jobexist = nullptr; // the key-12 segment, one 16-bit flag per modem
    bool jobfull_set = false;
    bool take_pending = false; // the last take met a busy database: rows wait that were not taken
    int32_t jobs_sent_to_lb = 0;
    int32_t jobs_sent_to_mlink = 0;
    std::string job_user = "admin"; // user of the broadcast being stored or dispatched
    lb_report lb;                   // the LB agent's last report, filled by the server
    std::vector<unstored_broadcast> unstored_broadcasts;

    jobs_state() = default;
    jobs_state(const jobs_state&) = delete;
    jobs_state& operator=(const jobs_state&) = delete;
    // A state put in the place of another (a fresh one, in tests) closes what the old one held.
    jobs_state& operator=(jobs_state&& other) noexcept;
    ~jobs_state();
};

// The datagrams the jobs floor hands out go through these; the server fills them with its sockets.
struct job_peers {
    std::function<bool(std::string_view bytes)> to_mlink;
    std::function<bool(std::string_view bytes)> to_lb;
    std::function<int(const std::string& record_path)> to_sql_logger; // "add <path>"; > 0 when sent
};

// Opens (or creates) the database and creates its one table when the file lacks it (a new, empty or
// table-less file). A file that is no database is moved aside under its name and the date
// ("PendingJobs.db.YYYYMMDD-HHMMSS", logged at LOG_ERR) and a new store made. False when no store can
// be opened: the server then ends with status 1.
bool init_sqlite(jobs_state& state);
void close_job_store(jobs_state& state);

// Attaches the key-12 segment the server created, zeroes its first 4 bytes and raises modem 0's flag
// when priority-3 rows wait. False when there is no such segment.
bool attach_hp_jobexist(jobs_state& state);

// The start-up count: every pending counter (not only priority 3) is taken from the rows stored, so
// rows left by an earlier run are dispatched after a restart; the statistics file shows them.
void count_waiting_p3_jobs(jobs_state& state);

using sql_value = std::variant<int64_t, std::string>;
using sql_row = std::vector<std::string>;
// Runs one statement with bound parameters, calling the handler for each row (none: rows ignored).
// 1 on success; -1 with "SQL error: ..." on standard error.
int exec_job_sql(jobs_state& state, const std::string& statement, const std::vector<sql_value>& params,
                 const std::function<void(const sql_row&)>& row_handler = {});

// Rewrites /var/run/job_stats_file: total, priorities 1 to 3, sent to LB, sent to mlink.
int write_job_stats(const jobs_state& state);
// A job went to the modem daemon: counted (wrapping to 0) and the statistics file rewritten.
void count_job_sent_to_mlink(jobs_state& state);

// Stores the file's text as one row (the file is deleted once the row is in; a database that stays
// busy keeps the row out and the file in place): 1 stored, 0 not.
int insert_job(jobs_state& state, const std::string& path, long long length, const std::string& header,
               job_name_kind kind);

// A "send-sms [api ]<path>" request that arrived while a job is out: 1 when it was stored.
int store_send_request(jobs_state& state, std::string_view request_line);

// A broadcast as the server writes it ("msg)|(modem)|(enc)|(len)|(sender)|(text)|(groups").
struct broadcast_job {
    uint32_t msg_id = 0;
    uint8_t modem_index = 0;
    int32_t enctype = 0;
    int priority = 2;
    std::string sender = "0"; // "0" for a broadcast the API asked for
    std::string groups;       // names separated by "]|["
    std::string text;
};
enum broadcast_kind { broadcast_api = 0, broadcast_trigger = 1 };
// Stores the broadcast file at path (length -1: refused, the file deleted): 1 stored, 0 not.
int store_broadcast_job(jobs_state& state, const std::string& path, long long length, int kind);
// Stores the deferred broadcasts the database refused while busy; those it refuses again keep waiting.
// One the store turns away for good (full, file gone) is dropped with the status of that refusal.
void retry_unstored_broadcasts(jobs_state& state);

// What one selection took out of the store; its row is already deleted. A job is handed out only once
// its row is gone: when the database is busy (an outside reader holds its lock past the busy wait),
// nothing is taken, the row stays and `store_busy` asks the caller to try again later.
struct taken_job {
    enum class kind { none, send_request, broadcast } what = kind::none;
    std::string request_line; // send request: its line; the request file is back in binary form
    bool api_job = false;
    broadcast_job broadcast;  // broadcast: the job to build
    bool trigger = false;     // broadcast from a received trigger (else one the API asked for)
    bool nojobs_sent = false; // the LB agent asked and got "NOJOBS" (the modem daemon stays free)
    bool store_busy = false;  // the database refused the read or the delete: nothing taken, try again
};
enum job_receiver { for_mlink = 0, for_lb = 1 };

// Takes the most urgent stored job for the receiver (3 before 2 before 1, oldest first; modem 0 only)
// and turns its row back into what the receiver needs. Nothing for the modem daemon while a job is
// out. For the LB agent an empty store answers "NOJOBS", and a trigger's sender gets his own copy
// stored as a send request. The caller expands and hands over the job taken.
taken_job create_job_from_pending_jobs(jobs_state& state, int receiver, bool mlink_job_active, const job_peers& peers);

// One selected row (header, modem, priority, time, data) turned into the job: the request file
// written back in binary form, or the broadcast read. kind::none when the row holds nothing usable.
taken_job job_row_to_file(const sql_row& row);

// The sender's own copy of a trigger's broadcast as a request file the store takes (text form, user
// "admin", the sender's numbers with quotes, spaces and commas dropped). 0 written, -1 not.
int write_sender_request(const broadcast_job& job, const std::string& path);

// Broadcast built into a job file (or deferred into the store while a job is out).
struct broadcast_result {
    bool deferred = false;      // stored: nothing to send now
    bool no_recipients = false; // nothing written, nothing to send
    std::string job_file_name;
    std::string lb_record_path;    // for the LB agent: the record kept until the agent reports
    bool mlink_job_active = false; // built for the modem daemon: it is busy once the job is handed over
};
// `group_numbers`: the distinct numbers of the job's groups, already expanded from the address book.
broadcast_result build_broadcast_job(jobs_state& state, const broadcast_job& job, int receiver, bool mlink_job_active,
                                     const std::vector<std::string>& group_numbers, const job_peers& peers);
// The 120-byte datagram that hands a built broadcast to the modem daemon.
std::string broadcast_command(bool trigger, int modem_index, const std::string& job_file_name);

// Mode 2: "NOJOBS"; otherwise the job file name (100 bytes, or "<name>api" for an API job) counted.
void notify_lb(jobs_state& state, int mode, bool api_job, const std::string& job_file_name, const job_peers& peers);

// The result of expanding a send request (the expansion itself needs the address book).
struct expanded_request {
    bool built = false; // a job file was written
    std::string job_file_name;
    bool api_job = false;
    uint32_t api_msg_id = 0;
    bool unknown_recipient = false;
};
// Hands an expanded request to the modem daemon; an API request that named an unknown contact or group
// gets status 606 and its job file goes. True when a job went out (the server marks it active).
bool dispatch_send_request(jobs_state& state, const expanded_request& request, const job_peers& peers);
