// Owns reading an API job's status record from the status file (its layout is the wire floor's),
// making the record of a new API job as the HTTP API does, and the meaning of its status codes.
// May call: common/instance, common/wire (meeting points, status record), POSIX file calls.
#pragma once

#include "common/wire/status_record.h"

#include <cstdint>
#include <string>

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

// The status the front end gives an API job it hands to msghub, before msghub takes it up (2, being
// sent) and the modem daemon reports its outcome. msghub and the modem daemon never write it.
constexpr int api_status_queued = 3;
// The status of a job whose request msghub never got (nothing listened on its port).
constexpr int api_status_failed = 4;
// How far past the last record a new message id may lie: the slots between are written as zeros.
constexpr uint32_t api_status_max_gap = 10000;

enum class status_write {
    written,
    no_file,      // the status file cannot be opened or created
    out_of_range, // below the first record's id, or more than api_status_max_gap past the last
    failed,       // the write failed
};
// Writes the record of `msg_id` with `status` and the time of now: in its slot when that lies in the
// file, appended when it lies after it (a file without records takes the id as its first); the file
// is created with its empty layout (4 zero bytes) when missing. One write per record.
status_write write_api_status(uint32_t msg_id, int status);
// What a refused write means, for a message ("" for written).
std::string status_write_problem(status_write result, uint32_t msg_id);

// What a status code means, in a few words ("" for codes the gateway does not define).
std::string api_status_text(int status);

// The time of the record's last change as "YYYY-MM-DD HH:MM:SS".
std::string api_status_time(const api_status_record& record);
