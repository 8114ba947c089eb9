// Owns the API status record reader (see status_record.h).
#include "tools/frontend_client/status_record.h"

#include "common/instance.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

} // namespace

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
