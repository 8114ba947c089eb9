// Owns reading an API job's status record from /var/config/api_stat.st (a 4-byte header, then records
// of 72 bytes, record k for message id base + k, integers in the device's byte order) and the meaning
// of its status codes. May call: common/instance, POSIX file calls.
#pragma once

#include <cstdint>
#include <string>

struct api_status_record {
    uint32_t msg_id = 0;
    int status = 0;           // 10 bits
    int time_fields[11] = {}; // second, minute, hour, day, month (0-11), year - 1900, weekday, yearday, dst, gmtoff, -
    uint32_t slave_address = 0; // IPv4 address as stored, 0 when none
    int remote_id = 0;          // 3 bits
    int32_t remote_value = 0;
    uint32_t slave_index = 0; // first entry in the slave-id file
    int slave_count = 0;      // 11 bits
};

enum class status_lookup {
    found,
    no_file,   // the status file cannot be opened
    not_found, // no record for that id (below the first, past the end, or a slot of another id)
};

struct api_status_result {
    status_lookup lookup = status_lookup::no_file;
    api_status_record record;
};

api_status_result read_api_status(uint32_t msg_id);

// What a status code means, in a few words ("" for codes the gateway does not define).
std::string api_status_text(int status);

// The time of the record's last change as "YYYY-MM-DD HH:MM:SS".
std::string api_status_time(const api_status_record& record);
