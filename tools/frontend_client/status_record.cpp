// Owns the API status record reader (see status_record.h).
#include "tools/frontend_client/status_record.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads at an absolute offset with pread, so the descriptor's own position does not matter. A
// short read counts as no record, which covers an empty file, an offset past the end and a slot
// cut off by the end of the file.
std::optional<api_status_record> read_record(int fd, long long offset)
{
    char record[api_status_record_size];
    if (pread(fd, record, sizeof record, offset) != static_cast<ssize_t>(sizeof record)) return std::nullopt;
    return decode_api_status_record(std::string_view(record, sizeof record));
}

} // namespace

// The place of a record follows from the id of the file's first record: open or create the file,
// read that first id, turn msg_id into an offset, then write the whole record there. The
// descriptor must be readable as well as writable for this.
status_write write_api_status(uint32_t msg_id, int status)
{
    std::string path = instance_path(api_status_file_path);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    // Creation is tried just for a missing file; another error, such as denied permission, ends as
    // no_file. O_EXCL makes the creation fail if another process made the file in between, so the
    // empty header cannot be written over that process's content; the plain open further down then
    // picks the file up.
    if (fd < 0 && errno == ENOENT) {
        // A fresh installation: the empty layout, as msghub makes it at its start.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const unsigned char header[api_status_header_size] = {};
        if (fd >= 0 && pwrite(fd, header, api_status_header_size, 0) != static_cast<ssize_t>(api_status_header_size)) {
            close(fd);
            return status_write::failed;
        }
        if (fd < 0) fd = open(path.c_str(), O_RDWR | O_CLOEXEC); // made by msghub meanwhile
    }
    if (fd < 0) return status_write::no_file;
    struct stat st {};
    // Starting from failed lets a failing fstat and a short or failing pwrite end with the right
    // result without branches of their own.
    status_write result = status_write::failed;
    if (fstat(fd, &st) == 0) {
        const auto header = static_cast<off_t>(api_status_header_size);
        const auto size = static_cast<off_t>(api_status_record_size);
        // Counts whole records: the division drops an incomplete one at the end, and a file no
        // longer than its header gives 0 instead of a negative count.
        off_t records = st.st_size > header ? (st.st_size - header) / size : 0;
        std::optional<long long> offset = header; // a file without records takes the id as its first
        if (records > 0) {
            // If the first record cannot be read or decoded there is no base to count from, so the
            // offset stays empty and the write is refused as out_of_range.
            std::optional<api_status_record> first = read_record(fd, header);
            offset = first ? api_status_offset(msg_id, first->msg_id) : std::nullopt;
            // The quotient is the slot's index from 0. With 5 records, index 5 appends directly
            // and index 10005 is the last one accepted, leaving 10000 zero slots between; 10006 is
            // refused. Without this limit a single stray id could stretch the file enormously.
            if (offset && (*offset - header) / size > records + api_status_max_gap) offset.reset();
        }
        if (!offset) {
            result = status_write::out_of_range;
        } else {
            api_status_record record;
            record.msg_id = msg_id;
            record.status = status;
            time_t now = time(nullptr);
            // The record holds local time, so its text depends on the time zone of the process
            // that wrote it.
            localtime_r(&now, &record.time);
            auto bytes = api_status_record_bytes(record);
            // Writing past the end leaves the slots between as zeros: records of no id.
            if (pwrite(fd, bytes.data(), bytes.size(), *offset) == static_cast<ssize_t>(bytes.size()))
                result = status_write::written;
        }
    }
    close(fd);
    return result;
}

std::string status_write_problem(status_write result, uint32_t msg_id)
{
    // Each case but failed returns its own text. The failed case leaves the switch for the general
    // message at the end, which also serves a value outside the enumeration.
    switch (result) {
    case status_write::written:
        return "";
    case status_write::no_file:
        return "cannot open or create the status file " + instance_path(api_status_file_path);
    case status_write::out_of_range:
        return "the status file cannot hold message id " + std::to_string(msg_id) +
               ": ids start at its first record and may run at most " + std::to_string(api_status_max_gap) +
               " past its last";
    case status_write::failed:
        break;
    }
    return "cannot write the status record of message " + std::to_string(msg_id);
}

// The result begins as no_file by default, becomes not_found once the file is open, and turns to
// found when the slot has been read and its id agrees. The record in the result is meaningful in
// that last case alone.
api_status_result read_api_status(uint32_t msg_id)
{
    api_status_result result;
    int fd = open(instance_path(api_status_file_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    result.lookup = status_lookup::not_found;
    if (std::optional<api_status_record> first = read_record(fd, api_status_header_size)) {
        std::optional<long long> offset = api_status_offset(msg_id, first->msg_id);
        std::optional<api_status_record> record = offset ? read_record(fd, *offset) : std::nullopt;
        // A readable slot is not enough: one skipped by write_api_status holds zeros, so the
        // stored id must equal the one asked for.
        if (record && record->msg_id == msg_id) {
            result.lookup = status_lookup::found;
            result.record = *record;
        }
    }
    close(fd);
    return result;
}

// The texts cover the codes of msghub and the modem daemon as well as the front end's own two,
// api_status_queued and api_status_failed (4). A code without a case, such as 5, gives an empty
// string, so a caller has to be ready for that.
std::string api_status_text(int status)
{
    switch (status) {
    case 0:
        return "done";
    case 1:
        return "done with errors";
    case 2:
        return "being sent";
    case api_status_queued:
        return "queued";
    case 4:
        return "failed";
    case 6:
        return "handed to a slave unit";
    case 7:
        return "failed on a slave unit";
    case 8:
        return "reported by a slave unit";
    case 606:
        return "unknown contact or group";
    case 608:
        return "job store full";
    case 610:
        return "no matching action trigger";
    case 611:
        return "no matching broadcast trigger, or no recipient";
    default:
        return "";
    }
}

std::string api_status_time(const api_status_record& r)
{
    char text[64];
    // The tm fields need shifting: tm_year counts from 1900 and tm_mon from 0, so a tm_year of 100
    // with a tm_mon of 0 prints as 2000-01.
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.time.tm_year + 1900, r.time.tm_mon + 1,
             r.time.tm_mday, r.time.tm_hour, r.time.tm_min, r.time.tm_sec);
    return text;
}
