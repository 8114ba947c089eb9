// Owns the job-file byte format as mlink reads it (header, text, 51-byte number slots; layout below).
// May call: common/instance and the C library. Logs nothing: results say what went wrong.
#pragma once

// Three 32-bit integers in host byte order (recipient count, encoding, text length), the text without
// terminator, then one 51-byte NUL-padded slot per destination number.

#include <cstdint>
#include <string>
#include <vector>

constexpr int job_file_header_size = 12;
constexpr int job_file_number_slot = 51;
// A number is read as the first 50 bytes of its slot; the 51st is its terminator.
constexpr int job_file_number_read = 50;

enum job_file_result {
    job_file_ok = 1,
    job_file_cannot_open = -1,
    job_file_bad_header = -2,   // truncated header, negative count or length, or slots beyond 2^31
    job_file_truncated = -3,    // the text is longer than what the file holds
    job_file_no_number = -4,    // no complete number slot at the position
};

struct job_file_contents {
    int32_t no_of_recp = 0;
    int32_t enctype = 0;
    std::vector<char> text;          // text length + 1 bytes, NUL-terminated
    char first_number[51] = {};
    int32_t next_pos = 0;            // start of the slot after the first number
};

// Reads the header, the text and the first number of the job file at the logical path. Every length
// is checked against the file's size before anything is read or allocated.
job_file_result job_file_read(const std::string& logical_path, job_file_contents& out);

// Reads the number of the slot at `pos`; `next_pos` becomes the start of the following slot.
job_file_result job_file_read_number(const std::string& logical_path, int32_t pos, char (&number)[51],
                                     int32_t& next_pos, int& bytes_read);
