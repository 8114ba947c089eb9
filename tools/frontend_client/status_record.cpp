// Owns the API status record reader (see status_record.h).
#include "tools/frontend_client/status_record.h"

#include "common/instance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t header_size = 4;
constexpr off_t record_size = 72;

template <class T> T field_at(const unsigned char* record, size_t offset)
{
    T value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

bool read_record(int fd, off_t offset, unsigned char* record)
{
    return pread(fd, record, record_size, offset) == record_size;
}

api_status_record decode(const unsigned char* r)
{
    api_status_record out;
    out.msg_id = field_at<uint32_t>(r, 0);
    out.status = field_at<uint16_t>(r, 4) >> 6;
    for (int i = 0; i < 11; ++i)
        out.time_fields[i] = field_at<int32_t>(r, 8 + 4 * static_cast<size_t>(i));
    out.slave_address = field_at<uint32_t>(r, 52);
    out.remote_id = r[56] >> 5;
    out.remote_value = field_at<int32_t>(r, 60);
    out.slave_index = field_at<uint32_t>(r, 64);
    out.slave_count = field_at<uint16_t>(r, 68) >> 5;
    return out;
}

template <class T> void put_at(unsigned char* record, size_t offset, T value)
{
    memcpy(record + offset, &value, sizeof value);
}

void encode_now(unsigned char* r, uint32_t msg_id, int status)
{
    memset(r, 0, record_size);
    put_at<uint32_t>(r, 0, msg_id);
    put_at<uint16_t>(r, 4, static_cast<uint16_t>((status & 0x3ff) << 6));
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    const int fields[11] = {t.tm_sec,  t.tm_min,  t.tm_hour,  t.tm_mday, t.tm_mon, t.tm_year,
                            t.tm_wday, t.tm_yday, t.tm_isdst, static_cast<int>(t.tm_gmtoff), 0};
    for (int i = 0; i < 11; ++i)
        put_at<int32_t>(r, 8 + 4 * static_cast<size_t>(i), fields[i]);
}

} // namespace

status_write write_api_status(uint32_t msg_id, int status)
{
    std::string path = instance_path("/var/config/api_stat.st");
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A fresh installation: the empty layout, as msghub makes it at its start.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const unsigned char header[header_size] = {};
        if (fd >= 0 && pwrite(fd, header, header_size, 0) != header_size) {
            close(fd);
            return status_write::failed;
        }
        if (fd < 0) fd = open(path.c_str(), O_RDWR | O_CLOEXEC); // made by msghub meanwhile
    }
    if (fd < 0) return status_write::no_file;
    struct stat st {};
    unsigned char record[record_size];
    status_write result = status_write::failed;
    if (fstat(fd, &st) == 0) {
        off_t records = st.st_size > header_size ? (st.st_size - header_size) / record_size : 0;
        off_t slot = 0;
        if (records > 0 && read_record(fd, header_size, record)) {
            uint32_t base = field_at<uint32_t>(record, 0);
            slot = static_cast<off_t>(msg_id) - base;
            if (msg_id < base || slot > records + api_status_max_gap) slot = -1;
        }
        if (slot < 0) {
            result = status_write::out_of_range;
        } else {
            encode_now(record, msg_id, status);
            // Writing past the end leaves the slots between as zeros: records of no id.
            if (pwrite(fd, record, record_size, header_size + record_size * slot) == record_size)
                result = status_write::written;
        }
    }
    close(fd);
    return result;
}

std::string status_write_problem(status_write result, uint32_t msg_id)
{
    switch (result) {
    case status_write::written:
        return "";
    case status_write::no_file:
        return "cannot open or create the status file " + instance_path("/var/config/api_stat.st");
    case status_write::out_of_range:
        return "the status file cannot hold message id " + std::to_string(msg_id) +
               ": ids start at its first record and may run at most " + std::to_string(api_status_max_gap) +
               " past its last";
    case status_write::failed:
        break;
    }
    return "cannot write the status record of message " + std::to_string(msg_id);
}

api_status_result read_api_status(uint32_t msg_id)
{
    api_status_result result;
    int fd = open(instance_path("/var/config/api_stat.st").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return result;
    result.lookup = status_lookup::not_found;
    unsigned char record[record_size];
    if (read_record(fd, header_size, record)) {
        uint32_t base = field_at<uint32_t>(record, 0);
        off_t offset = header_size + record_size * static_cast<off_t>(msg_id - base);
        if (msg_id >= base && read_record(fd, offset, record) && field_at<uint32_t>(record, 0) == msg_id) {
            result.lookup = status_lookup::found;
            result.record = decode(record);
        }
    }
    close(fd);
    return result;
}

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
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.time_fields[5] + 1900, r.time_fields[4] + 1,
             r.time_fields[3], r.time_fields[2], r.time_fields[1], r.time_fields[0]);
    return text;
}
