// Owns the pending-job store (see job_store.h).
#include "msghub/jobs/job_store.h"

#include "common/clock.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/text.h"
#include "common/wire/counters.h"
#include "common/wire/meeting_points.h"
#include "msghub/jobs/job_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sqlite3.h>
#include <sys/shm.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* database_path = pending_jobs_db_path;
constexpr const char* jobfull_marker = "/var/Jobs/jobfull";
constexpr long long store_full_size = 4194304;
constexpr size_t mlink_name_datagram = 100;
constexpr size_t broadcast_datagram = 120;
constexpr std::string_view field_separator = ")|(";

constexpr double busy_wait_seconds = 1.0;

int busy_wait_ms()
{
    return std::max(1, static_cast<int>(busy_wait_seconds * instance().time_scale * 1000));
}

void remove_file(const std::string& logical)
{
    unlink(instance_path(logical).c_str());
}

int32_t wrapping_increment(int32_t value)
{
    return value == INT32_MAX ? 0 : value + 1;
}

std::string stored_time()
{
    time_t now = clock_wall_time().tv_sec;
    std::tm t{};
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d:%02d:%02d:%02d", t.tm_year - 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

void set_hp_flag(jobs_state& state, uint16_t value)
{
    if (state.hp_jobexist) state.hp_jobexist[0] = value;
}

void mark_store_full(jobs_state& state)
{
    write_file_bytes(jobfull_marker, "");
    state.jobfull_set = true;
}

bool bind_all(sqlite3_stmt* stmt, const std::vector<sql_value>& params)
{
    for (size_t i = 0; i < params.size(); ++i) {
        int at = static_cast<int>(i + 1);
        int rc = std::holds_alternative<int64_t>(params[i])
                     ? sqlite3_bind_int64(stmt, at, std::get<int64_t>(params[i]))
                     : sqlite3_bind_text(stmt, at, std::get<std::string>(params[i]).data(),
                                         static_cast<int>(std::get<std::string>(params[i]).size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) return false;
    }
    return true;
}

// The statement as it ran, for whoever looks at /var/run/query.
void write_query_trace(sqlite3_stmt* stmt)
{
    char* sql = sqlite3_expanded_sql(stmt);
    if (!sql) return;
    write_file_bytes("/var/run/query", sql);
    sqlite3_free(sql);
}

int64_t count_rows(jobs_state& state, const char* where, const std::vector<sql_value>& params)
{
    int64_t count = 0;
    exec_job_sql(state, std::string("select count(*) from job_table") + where, params,
                 [&](const sql_row& row) { count = row.empty() ? 0 : std::atoll(row[0].c_str()); });
    return count;
}

void count_row_in(jobs_state& state, int priority)
{
    state.pending_total = wrapping_increment(state.pending_total);
    state.pending_p[priority] = wrapping_increment(state.pending_p[priority]);
}

void count_row_out(jobs_state& state, int priority)
{
    if (state.pending_total > 0) --state.pending_total;
    if (state.pending_p[priority] > 0) --state.pending_p[priority];
}

// "send-sms[ api] <path>": the path of the request and the kind of its name; false without a path.
bool request_reference(std::string_view line, std::string& path, bool& api)
{
    line = line.substr(0, line.find_first_of("\r\n"));
    size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) return false;
    std::string_view ref = line.substr(space + 1);
    api = ref.starts_with("api ");
    path = std::string(api ? ref.substr(4) : ref);
    return true;
}

enum class selection { found, none, failed };

// The first row of the priority (modem 0, storage order). `failed` when the database could not be
// read (busy): the row may be there, so the take is to be tried again.
selection select_row(jobs_state& state, int priority, int64_t& rowid, sql_row& row)
{
    bool found = false;
    int rc = exec_job_sql(state,
                          "select rowid, job_header, modem_index, priority, dt_time, job_data from job_table "
                          "where modem_index = 0 and priority = ? order by rowid limit 1",
                          {int64_t{priority}}, [&](const sql_row& r) {
                              found = r.size() == 6;
                              if (!found) return;
                              rowid = std::atoll(r[0].c_str());
                              row.assign(r.begin() + 1, r.end());
                          });
    if (rc != 1) return selection::failed;
    return found ? selection::found : selection::none;
}

// False when the row could not be deleted: it and the counters stay as they were.
bool delete_row(jobs_state& state, int64_t rowid, int priority)
{
    if (exec_job_sql(state, "delete from job_table where rowid = ?", {rowid}) != 1) return false;
    count_row_out(state, priority);
    write_job_stats(state);
    if (state.jobfull_set) {
        remove_file(jobfull_marker);
        state.jobfull_set = false;
    }
    if (priority == 3 && --state.p3_waiting <= 0) {
        state.p3_waiting = 0;
        set_hp_flag(state, 0);
    }
    return true;
}

// Broadcast rows: "msg)|(modem)|(enc)|(len)|(sender)|(text)|(groups", the text taken by its length so
// that it may hold the separator itself.
bool read_broadcast_data(std::string_view data, broadcast_job& job)
{
    std::string f[5];
    std::optional<std::string_view> rest = data;
    for (auto& field : f)
        rest = split_field(rest, field_separator, field);
    uint32_t msg_id = 0;
    int modem = 0, len = 0;
    if (!rest || std::sscanf(f[0].c_str(), "%u", &msg_id) != 1 || std::sscanf(f[1].c_str(), "%d", &modem) != 1 ||
        std::sscanf(f[2].c_str(), "%d", &job.enctype) != 1 || std::sscanf(f[3].c_str(), "%d", &len) != 1)
        return false;
    if (len < 0 || rest->size() < static_cast<size_t>(len)) return false;
    job.msg_id = msg_id;
    job.modem_index = static_cast<uint8_t>(modem);
    job.sender = f[4].substr(0, 50);
    job.text = std::string(rest->substr(0, static_cast<size_t>(len)));
    std::string_view groups = rest->substr(static_cast<size_t>(len));
    if (groups.starts_with(field_separator)) groups.remove_prefix(field_separator.size());
    job.groups = std::string(groups);
    return true;
}

// The trigger's sender gets his copy before the LB agent takes the broadcast: stored, priority 3.
void store_sender_copy(jobs_state& state, const broadcast_job& job)
{
    std::string stem = fresh_temp_name("/tmp", "snd");
    if (stem.empty()) return;
    remove_file(stem);
    std::string path = stem + "-0-3";
    if (write_sender_request(job, path) == 0) store_send_request(state, "send-sms " + path);
}

std::string without_carriage_returns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// Elements separated by `delimiter`; a last element without its delimiter still counts.
std::vector<std::string> split_list(std::string_view text, std::string_view delimiter)
{
    std::vector<std::string> out;
    while (!text.empty()) {
        size_t at = text.find(delimiter);
        out.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + delimiter.size());
    }
    return out;
}

std::string padded(std::string text, size_t size)
{
    text.resize(std::max(size, text.size() + 1), '\0');
    return text;
}

} // namespace

jobs_state::~jobs_state()
{
    close_job_store(*this);
}

jobs_state& jobs_state::operator=(jobs_state&& other) noexcept
{
    if (this == &other) return *this;
    close_job_store(*this);
    db = std::exchange(other.db, nullptr);
    hp_jobexist = std::exchange(other.hp_jobexist, nullptr);
    pending_total = other.pending_total;
    std::copy(std::begin(other.pending_p), std::end(other.pending_p), pending_p);
    p3_waiting = other.p3_waiting;
    jobfull_set = other.jobfull_set;
    take_pending = other.take_pending;
    jobs_sent_to_lb = other.jobs_sent_to_lb;
    jobs_sent_to_mlink = other.jobs_sent_to_mlink;
    job_user = std::move(other.job_user);
    unstored_broadcasts = std::move(other.unstored_broadcasts);
    lb = other.lb;
    return *this;
}

namespace {

// What opening the store found: usable, not a database at all (moved aside), or not to be opened.
enum class store_open { ok, unusable, failed };

store_open open_store(jobs_state& state, const std::string& path)
{
    if (sqlite3_open(path.c_str(), &state.db) != SQLITE_OK) {
        std::fprintf(stderr, "debug: %s: %d: %s: Can't open database: %s\n", source_basename(__FILE__), __LINE__,
                     "init_sqlite", sqlite3_errmsg(state.db));
        int code = sqlite3_errcode(state.db);
        sqlite3_close(state.db);
        state.db = nullptr;
        return code == SQLITE_CANTOPEN ? store_open::failed : store_open::unusable;
    }
    // A reader from outside (a backup, an operator's query) holds its lock for a moment; a statement
    // waits that long rather than fail at once.
    sqlite3_busy_timeout(state.db, busy_wait_ms());
    // SQLite reads the file at the first statement: a file that is no database shows only here. A
    // busy one is a database all the same and is kept.
    int tables = -1;
    int rc = sqlite3_exec(
        state.db, "select count(*) from sqlite_master where type = 'table' and name = 'job_table'",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = values[0] ? std::atoi(values[0]) : 0;
            return 0;
        },
        &tables, nullptr);
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
        sqlite3_close(state.db);
        state.db = nullptr;
        return store_open::unusable;
    }
    // A new file, an empty one or one whose table went: without the table every stored job would be
    // refused for good.
    if (tables == 0)
        exec_job_sql(state,
                     "create table job_table (job_header varchar(300), modem_index INTEGER, priority INTEGER,  "
                     "dt_time datetime, job_data varchar(5120))",
                     {});
    return store_open::ok;
}

// The unusable store is kept for whoever can rescue its rows, under its name and the time it was
// found so ("PendingJobs.db.20260321-140709"); a fresh store takes its place.
bool move_store_aside(const std::string& logical)
{
    time_t now = clock_wall_time().tv_sec;
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::string aside = logical + "." + stamp;
    bool moved = std::rename(instance_path(logical).c_str(), instance_path(aside).c_str()) == 0;
    system_log(LOG_ERR, "debug: %s: %d: %s: Pending-job store %s cannot be opened as a database; %s",
               source_basename(__FILE__), __LINE__, "init_sqlite", logical.c_str(),
               moved ? ("moved to " + aside + ", a new one is made").c_str() : "it cannot be moved aside either");
    return moved;
}

} // namespace

bool init_sqlite(jobs_state& state)
{
    std::string path = instance_path(database_path);
    store_open opened = open_store(state, path);
    if (opened == store_open::unusable && move_store_aside(database_path)) opened = open_store(state, path);
    return opened == store_open::ok;
}

void close_job_store(jobs_state& state)
{
    if (state.db) sqlite3_close(state.db);
    state.db = nullptr;
    if (state.hp_jobexist) shmdt(state.hp_jobexist);
    state.hp_jobexist = nullptr;
}

bool attach_hp_jobexist(jobs_state& state)
{
    int id = shmget(instance_ipc_key(hp_jobexist_segment_key), hp_jobexist_segment_size, 0);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return false;
    state.hp_jobexist = static_cast<uint16_t*>(at);
    std::memset(state.hp_jobexist, 0, 4);
    set_hp_flag(state, state.p3_waiting > 0 ? 1 : 0);
    return true;
}

void count_waiting_p3_jobs(jobs_state& state)
{
    state.pending_total = 0;
    for (int p = 1; p <= 3; ++p) {
        state.pending_p[p] =
            static_cast<int32_t>(count_rows(state, " where modem_index = 0 and priority = ?", {int64_t{p}}));
        state.pending_total += state.pending_p[p];
    }
    state.p3_waiting = state.pending_p[3];
    set_hp_flag(state, state.p3_waiting > 0 ? 1 : 0);
    write_job_stats(state);
}

int exec_job_sql(jobs_state& state, const std::string& statement, const std::vector<sql_value>& params,
                 const std::function<void(const sql_row&)>& row_handler)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = state.db ? sqlite3_prepare_v2(state.db, statement.c_str(), -1, &stmt, nullptr) : SQLITE_MISUSE;
    if (rc == SQLITE_OK && !bind_all(stmt, params)) rc = SQLITE_RANGE;
    while (rc == SQLITE_OK || rc == SQLITE_ROW) {
        rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW || !row_handler) continue;
        sql_row row(static_cast<size_t>(sqlite3_column_count(stmt)));
        for (size_t i = 0; i < row.size(); ++i) {
            const auto* text = sqlite3_column_text(stmt, static_cast<int>(i));
            if (text)
                row[i].assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, static_cast<int>(i)));
        }
        row_handler(row);
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "SQL error: %s\n", state.db ? sqlite3_errmsg(state.db) : "no database");
        sqlite3_finalize(stmt);
        return -1;
    }
    if (statement.starts_with("insert")) write_query_trace(stmt);
    sqlite3_finalize(stmt);
    return 1;
}

int write_job_stats(const jobs_state& state)
{
    job_stats stats{state.pending_total, state.pending_p[1],    state.pending_p[2],
                    state.pending_p[3],  state.jobs_sent_to_lb, state.jobs_sent_to_mlink};
    return write_file_bytes(job_stats_file_path, job_stats_bytes(stats)) ? 1 : 0;
}

void count_job_sent_to_mlink(jobs_state& state)
{
    state.jobs_sent_to_mlink = wrapping_increment(state.jobs_sent_to_mlink);
    write_job_stats(state);
}

namespace {

// The row of a job whose text was read: 1 stored, 0 not (a database that stays busy keeps it out).
int insert_job_text(jobs_state& state, const job_name& name, const std::string& text, const std::string& header)
{
    int rc = exec_job_sql(state,
                          "insert into job_table (job_header, modem_index, priority, dt_time, job_data) "
                          "values (?, ?, ?, ?, ?)",
                          {header, int64_t{name.modem_index}, int64_t{name.priority}, stored_time(), text});
    if (rc != 1) return 0;
    count_row_in(state, name.priority);
    write_job_stats(state);
    if (name.priority == 3 && name.modem_index == 0 && state.p3_waiting++ == 0) set_hp_flag(state, 1);
    return 1;
}

} // namespace

int insert_job(jobs_state& state, const std::string& path, long long length, const std::string& header,
               job_name_kind kind)
{
    job_name name = parse_job_name(path, kind);
    auto bytes = name.ok && length > 0 ? read_file_bytes(path, static_cast<size_t>(length)) : std::nullopt;
    if (!bytes) {
        DLOG(2, "Job file refused: [%s]", path.c_str());
        if (name.ok && name.msg_id > 0) api_change_status(name.msg_id, api_status_bad_request_file, state.lb);
        remove_file(path);
        return 0;
    }
    if (bytes->empty() || bytes->size() > request_store_max) {
        remove_file(path);
        return 0;
    }
    // The file goes only once its text is safely in a row: a store that stayed busy loses nothing.
    if (insert_job_text(state, name, *bytes, header) != 1) {
        DLOG(2, "Job not stored, its file kept: [%s]", path.c_str());
        return 0;
    }
    remove_file(path);
    return 1;
}

int store_send_request(jobs_state& state, std::string_view request_line)
{
    std::string header(request_line.substr(0, request_line.find_first_of("\r\n")));
    std::string path;
    bool api = false;
    if (!request_reference(header, path, api)) return 0;
    job_name_kind kind = api ? job_name_kind::with_id : job_name_kind::without_id;
    job_name name = parse_job_name(path, kind);
    bool api_id = api && name.ok && name.msg_id > 0;
    opened_request file;
    request_access access = open_request(path, file);
    if (access == request_access::refused) {
        DLOG(2, "Request path refused, left as it is: [%s]", path.c_str());
        if (api_id) api_change_status(name.msg_id, api_status_bad_request_file, state.lb);
        return 0;
    }
    long long db_size = file_size(database_path);
    long long size = access == request_access::opened ? file.size() : 0;
    if (db_size >= store_full_size) {
        mark_store_full(state);
        if (api_id) api_change_status(name.msg_id, api_status_store_full, state.lb);
        file.remove();
        return 0;
    }
    std::optional<std::string> text;
    if (name.ok && size >= 1 && size <= static_cast<long long>(request_store_max))
        text = file.read(static_cast<size_t>(size));
    if (db_size <= 0 || !text || text->empty()) {
        if (db_size > 0 && api_id) api_change_status(name.msg_id, api_status_bad_request_file, state.lb);
        file.remove();
        return 0;
    }
    // The file goes only once its text is safely in a row: a store that stayed busy loses nothing.
    if (insert_job_text(state, name, *text, header) != 1) {
        DLOG(2, "Job not stored, its file kept: [%s]", path.c_str());
        return 0;
    }
    file.remove();
    return 1;
}

int store_broadcast_job(jobs_state& state, const std::string& path, long long length, int kind)
{
    job_name name = parse_job_name(path, job_name_kind::with_id);
    long long db_size = file_size(database_path);
    if (db_size >= store_full_size) {
        mark_store_full(state);
        if (name.msg_id > 0) api_change_status(name.msg_id, api_status_store_full, state.lb);
    } else if (db_size > 0 && length != -1) {
        char header[160];
        std::snprintf(header, sizeof header, "%s %s %d",
                      kind == broadcast_trigger ? "ISABROADCASTTRIGGER" : "SENDAPIBRD", state.job_user.c_str(),
                      name.priority);
        return insert_job(state, path, length, header, job_name_kind::with_id);
    }
    remove_file(path);
    return 0;
}

taken_job job_row_to_file(const sql_row& row)
{
    taken_job job;
    if (row.size() < 5 || row[4].empty()) return job;
    const std::string& header = row[0];
    if (header.starts_with("ISABROADCASTTRIGGER ") || header.starts_with("SENDAPIBRD ")) {
        job.trigger = header.starts_with("ISABROADCASTTRIGGER ");
        job.api_job = !job.trigger;
        if (!read_broadcast_data(row[4], job.broadcast)) return job;
        job.broadcast.priority = std::atoi(row[2].c_str());
        job.what = taken_job::kind::broadcast;
        return job;
    }
    std::string path;
    if (!request_reference(header, path, job.api_job) || !header.starts_with("send-sms ")) return job;
    request_parse parsed = read_request_text(row[4]);
    if (parsed.error != request_error::none) return job;
    // A row names its request file as the request did; only a place a request may name is written.
    if (!create_request(path, request_binary_bytes(parsed.request))) return job;
    job.request_line = header;
    job.what = taken_job::kind::send_request;
    return job;
}

namespace {

// The job is undone when its row cannot be deleted: the request file written from it goes again, so
// that the row, still there, is the one copy and the job is handed out once, on a later take.
void undo_taken_job(const taken_job& job)
{
    if (job.what != taken_job::kind::send_request) return;
    std::string path;
    bool api = false;
    if (request_reference(job.request_line, path, api)) remove_request(path);
}

// The first usable row of the priority, its row already deleted; rows that hold nothing usable are
// deleted and skipped. `busy` when the database refused a read or a delete.
taken_job take_row_of(jobs_state& state, int priority, bool& busy)
{
    taken_job job;
    int64_t rowid = 0;
    sql_row row;
    while (state.pending_p[priority] != 0) {
        selection found = select_row(state, priority, rowid, row);
        busy = found == selection::failed;
        if (found != selection::found) return {};
        job = job_row_to_file(row);
        if (job.what == taken_job::kind::none) DLOG(2, "Stored job unusable, dropped: [%s]", row[0].c_str());
        if (!delete_row(state, rowid, priority)) {
            DLOG(2, "Stored job not taken, its row could not be deleted: [%s]", row[0].c_str());
            undo_taken_job(job);
            busy = true;
            return {};
        }
        if (job.what == taken_job::kind::none) continue;
        if (job.what == taken_job::kind::broadcast) {
            std::vector<std::string> words = split_list(row[0], " ");
            state.job_user = words.size() > 1 ? words[1] : "";
        }
        return job;
    }
    return {};
}

} // namespace

taken_job create_job_from_pending_jobs(jobs_state& state, int receiver, bool mlink_job_active, const job_peers& peers)
{
    taken_job job;
    if (receiver == for_mlink && mlink_job_active) return job;
    bool busy = false;
    for (int priority = 3; priority >= 1 && job.what == taken_job::kind::none && !busy; --priority)
        job = take_row_of(state, priority, busy);
    state.take_pending = busy;
    if (busy) {
        // Nothing was handed out; the loop tries again while the receiver waits.
        job.store_busy = true;
        return job;
    }
    if (job.what == taken_job::kind::none && receiver == for_lb) {
        notify_lb(state, 2, false, "", peers);
        job.nojobs_sent = true;
    }
    if (job.what == taken_job::kind::broadcast && receiver == for_lb && job.trigger)
        store_sender_copy(state, job.broadcast);
    return job;
}

int write_sender_request(const broadcast_job& job, const std::string& path)
{
    std::string numbers;
    for (const auto& n : split_list(job.sender, ",")) {
        std::string number;
        for (char c : n)
            if (c != '"' && c != ' ') number += c;
        if (number.empty()) continue;
        if (!numbers.empty()) numbers += "^|^";
        numbers += number;
    }
    std::string text = "admin)|(" + std::to_string(job.enctype) + ")|(" + std::to_string(job.text.size()) + ")|(" +
                       job.text + ")|(NUMBER:" + std::to_string(numbers.size()) + ":" + numbers +
                       ")|(NAME:0:)|(GROUP:0:";
    return write_file_bytes(path, text) ? 0 : -1;
}

std::string broadcast_command(bool trigger, int modem_index, const std::string& job_file_name)
{
    std::string command =
        trigger ? "ISABROADCASTTRIGGER " + std::to_string(modem_index) + " " + job_file_name : "api " + job_file_name;
    return padded(command.substr(0, broadcast_datagram - 1), broadcast_datagram);
}

namespace {

bool file_present(const std::string& logical)
{
    return access(instance_path(logical).c_str(), F_OK) == 0;
}

// The broadcast's file: "/var/run/pending_jobs-<id>-0-<priority>", or, while a file of that name waits
// to be stored, the same numbers behind a stem of its own, so that it is not written over.
std::string deferred_file_name(const jobs_state& state, const broadcast_job& job)
{
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "-%u-%d-%d", job.msg_id, 0, job.priority);
    std::string path = std::string("/var/run/pending_jobs") + numbers;
    bool waiting = std::any_of(state.unstored_broadcasts.begin(), state.unstored_broadcasts.end(),
                               [&](const unstored_broadcast& u) { return u.path == path; });
    if (!waiting) return path;
    std::string stem = fresh_temp_name("/var/run", "pending_jobs");
    if (stem.empty()) return "";
    remove_file(stem);
    return stem + numbers;
}

// Stores the broadcast's file; one the database refused (busy) keeps its file and waits in the state
// for the loop to store it (retry_unstored_broadcasts). False when it waits.
bool store_or_keep(jobs_state& state, const unstored_broadcast& u)
{
    std::string user = std::exchange(state.job_user, u.user);
    int stored = store_broadcast_job(state, u.path, u.length, u.kind);
    state.job_user = std::move(user);
    return stored == 1 || !file_present(u.path);
}

broadcast_result defer_broadcast_job(jobs_state& state, const broadcast_job& job)
{
    broadcast_result result;
    result.deferred = true;
    std::string path = deferred_file_name(state, job);
    std::string data = std::to_string(job.msg_id) + ")|(" + std::to_string(job.modem_index) + ")|(" +
                       std::to_string(job.enctype) + ")|(" + std::to_string(job.text.size()) + ")|(" + job.sender +
                       ")|(" + job.text + ")|(" + job.groups;
    if (path.empty() || !write_file_bytes(path, data)) {
        DLOG(2, "Broadcast not deferred, its file not written: [%s]", path.c_str());
        if (job.msg_id > 0) api_change_status(job.msg_id, api_status_store_full, state.lb);
        return result;
    }
    unstored_broadcast u{path, static_cast<long long>(data.size()),
                         job.sender != "0" ? broadcast_trigger : broadcast_api, state.job_user};
    if (!store_or_keep(state, u)) {
        DLOG(2, "Broadcast not stored yet (store busy), kept to be stored again: [%s]", path.c_str());
        state.unstored_broadcasts.push_back(std::move(u));
    }
    return result;
}

} // namespace

void retry_unstored_broadcasts(jobs_state& state)
{
    std::erase_if(state.unstored_broadcasts, [&](const unstored_broadcast& u) {
        bool done = store_or_keep(state, u);
        if (done) DLOG(3, "Broadcast kept while the store was busy is stored now (or refused): [%s]", u.path.c_str());
        return done;
    });
}

broadcast_result build_broadcast_job(jobs_state& state, const broadcast_job& job, int receiver, bool mlink_job_active,
                                     const std::vector<std::string>& group_numbers, const job_peers& peers)
{
    if (receiver == for_mlink && mlink_job_active) return defer_broadcast_job(state, job);
    broadcast_result result;
    sql_log_record record;
    std::vector<std::string> numbers;
    bool sender_first = job.sender != "0" && receiver == for_mlink;
    if (sender_first) {
        numbers.push_back(job.sender);
        record.list += "," + job.sender;
    }
    for (const auto& group : split_list(job.groups, "]|["))
        record.list += "," + group;
    // A sender who is also a member of a group gets his one copy, in the first slot.
    for (const auto& number : group_numbers)
        if (!sender_first || number != job.sender) numbers.push_back(number);
    if (numbers.empty()) {
        result.no_recipients = true;
        return result;
    }
    result.job_file_name = make_job_file_name(true, job.msg_id, job.modem_index, job.priority);
    std::string text = without_carriage_returns(job.text);
    if (result.job_file_name.empty() || !write_job_file(result.job_file_name, job.enctype, text, numbers)) {
        DLOG(2, "Broadcast job file not written: [%s]", result.job_file_name.c_str());
        result.no_recipients = true;
        return result;
    }
    record.remote_id = receiver;
    record.enctype = job.enctype;
    record.msg_id = job.msg_id;
    record.text = text;
    record.user = state.job_user;
    std::string record_path = write_sql_log_record(record);
    if (receiver == for_lb)
        result.lb_record_path = record_path;
    else if (!record_path.empty() && (!peers.to_sql_logger || peers.to_sql_logger(record_path) <= 0))
        remove_file(record_path);
    result.mlink_job_active = receiver == for_mlink;
    return result;
}

void notify_lb(jobs_state& state, int mode, bool api_job, const std::string& job_file_name, const job_peers& peers)
{
    if (mode == 2) {
        if (peers.to_lb) peers.to_lb(std::string_view("NOJOBS", 7));
        return;
    }
    state.jobs_sent_to_lb = wrapping_increment(state.jobs_sent_to_lb);
    write_job_stats(state);
    std::string datagram = api_job ? job_file_name + "api" + '\0'
                                   : padded(job_file_name.substr(0, mlink_name_datagram - 1), mlink_name_datagram);
    if (peers.to_lb) peers.to_lb(datagram);
}

bool dispatch_send_request(jobs_state& state, const expanded_request& request, const job_peers& peers)
{
    if (request.unknown_recipient) {
        api_change_status(request.api_msg_id, api_status_unknown_recipient, state.lb);
        if (!request.job_file_name.empty()) remove_file(request.job_file_name);
        return false;
    }
    if (!request.built) return false;
    count_job_sent_to_mlink(state);
    std::string datagram = request.api_job
                               ? "api " + request.job_file_name + '\0'
                               : padded(request.job_file_name.substr(0, mlink_name_datagram - 1), mlink_name_datagram);
    if (peers.to_mlink) peers.to_mlink(datagram);
    return true;
}
