// Owns the view of the waiting work (see gateway_queue.h).
#include "tools/frontend_client/gateway_queue.h"

#include "common/instance.h"
#include "common/job_handout.h"
#include "common/wire/meeting_points.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sqlite3.h>

namespace {

// A job file's head: recipient count, encoding and text length, 32-bit each.
constexpr size_t job_head = 12;
// Waiting work is gathered from two places into one job_queue: the rows of the pending-jobs
// database and the job files named in the list of unfinished jobs. Both are only read. Texts are
// cut to this many bytes for display. A job that cannot be parsed is still listed, with the fields
// that could not be read left at their defaults.
constexpr long text_shown_max = 160;

std::string column_text(sqlite3_stmt* stmt, int column)
{
    // SQLite owns this memory and reuses it at the next step, so the text is copied. A NULL column
    // becomes an empty string.
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// A send request's text form: user, encoding, length, text, then its sections, split at ")|(".
void request_fields(const std::string& data, stored_job& job)
{
    std::vector<std::string> fields;
    // Stops at four fields, so the sections behind the text are not split.
    // "admin)|(0)|(2)|(hi)|(NUMBER:0:" yields admin, 0, 2 and hi.
    for (size_t at = 0; fields.size() < 4;) {
        size_t end = data.find(")|(", at);
        fields.push_back(data.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 3;
    }
    // With fewer than four fields the data is not a full request, and user and text stay as they
    // were.
    if (fields.size() < 4) return;
    job.user = fields[0];
    job.text = fields[3].substr(0, text_shown_max);
}

void read_store(job_queue& q)
{
    sqlite3* db = nullptr;
    std::string path = instance_path(pending_jobs_db_path);
    // Read-only opening also keeps SQLite from creating a missing database.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        q.store_error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // A failed open usually still leaves a handle, which has to be closed; closing a null one
        // does nothing.
        sqlite3_close(db);
        return;
    }
    // Waits up to half a second for another process's lock before a call gives up as busy.
    sqlite3_busy_timeout(db, 500);
    sqlite3_stmt* stmt = nullptr;
    const char* sql =
        "select priority, modem_index, dt_time, job_header, job_data from job_table order by priority desc, rowid";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        q.store_error = std::string("cannot read the pending jobs: ") + sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        stored_job job;
        job.priority = sqlite3_column_int(stmt, 0);
        job.modem_index = sqlite3_column_int(stmt, 1);
        job.stored = column_text(stmt, 2);
        job.header = column_text(stmt, 3);
        request_fields(column_text(stmt, 4), job);
        q.stored.push_back(std::move(job));
    }
    // Only SQLITE_DONE means that all rows were seen. After an error the rows read so far stay in
    // q.stored, but store_read is not set.
    if (rc == SQLITE_DONE)
        q.store_read = true;
    else
        q.store_error = std::string("cannot read the pending jobs: ") + sqlite3_errmsg(db);
    // The statement goes first: sqlite3_close refuses a connection that still has one open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

held_job read_held(const std::string& job_file)
{
    held_job job{job_file, std::nullopt, ""};
    // The name comes from a file's contents, so only paths under /tmp/ without ".." are opened.
    // Others are returned with just their name.
    if (job_file.rfind("/tmp/", 0) != 0 || job_file.find("..") != std::string::npos) return job;
    std::ifstream in(instance_path(job_file), std::ios::binary);
    char head[job_head];
    if (!in.read(head, sizeof head)) return job;
    int32_t count, enctype, length;
    std::memcpy(&count, head, 4);
    std::memcpy(&enctype, head + 4, 4);
    std::memcpy(&length, head + 8, 4);
    // Checked before the length sizes a buffer; on nonsense the recipient count stays unset.
    if (count < 0 || length < 0 || length > 65536) return job;
    job.recipients = count;
    // A length of 500 reads 160 bytes. If the file holds fewer bytes than asked for, the text
    // stays empty while the recipient count is kept.
    std::string text(static_cast<size_t>(std::min<long>(length, text_shown_max)), '\0');
    if (in.read(text.data(), static_cast<std::streamsize>(text.size()))) job.text = text;
    return job;
}

} // namespace

job_queue read_job_queue()
{
    job_queue q;
    // A failure here is only recorded in q, so the held jobs are still read. If the list cannot be
    // opened, the loop below runs zero times.
    read_store(q);
    std::ifstream list(instance_path(unfinished_jobs_path));
    for (std::string line; std::getline(list, line);) {
        // These trailing characters would otherwise become part of the file name; a line made up
        // of nothing else is skipped.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0'))
            line.pop_back();
        if (!line.empty()) q.held.push_back(read_held(line));
    }
    return q;
}

std::string jobs_cancel_command(int priority)
{
    return "sms-jobs-cancel " + std::to_string(priority);
}
