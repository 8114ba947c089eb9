// Owns the job-file byte format as mlink reads it (header, text, 51-byte number slots; layout below),
// the numbers in a job file's name, and the progress record of the job being sent.
// May call: common/instance and the C library. Logs nothing: results say what went wrong.
#pragma once

// Three 32-bit integers in host byte order (recipient count, encoding, text length), the text without
// terminator, then one 51-byte NUL-padded slot per destination number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr int job_file_header_size = 12;
constexpr int job_file_number_slot = 51;
// A number is read as the first 50 bytes of its slot; the 51st is its terminator.
constexpr int job_file_number_read = 50;

enum job_file_result {
    job_file_ok = 1,
    job_file_cannot_open = -1,
    job_file_bad_header = -2, // truncated header, negative count or length, or slots beyond 2^31
    job_file_truncated = -3,  // the text is longer than what the file holds
    job_file_no_number = -4,  // no complete number slot at the position
};

struct job_file_contents {
    int32_t no_of_recp = 0;
    int32_t enctype = 0;
    std::vector<char> text; // text length + 1 bytes, NUL-terminated
    char first_number[51] = {};
    int32_t next_pos = 0; // start of the slot after the first number
};

// Reads the header, the text and the first number of the job file at the logical path. Every length
// is checked against the file's size before anything is read or allocated.
job_file_result job_file_read(const std::string& logical_path, job_file_contents& out);

// Reads the number of the slot at `pos`; `next_pos` becomes the start of the following slot.
job_file_result job_file_read_number(const std::string& logical_path, int32_t pos, char (&number)[51],
                                     int32_t& next_pos, int& bytes_read);

// The numbers a job file's name carries after its stem (the path up to the first "-"; every "-"
// separates). The message server writes "stem-modem-priority" for a job without API id and
// "stem-id-modem-priority" for an API job or a broadcast, so the count of numbers tells the two
// apart: three or more are id, modem and priority; two are modem and priority; one is the modem.
// The name alone decides, so a job gets the same reading from a command and from the
// unfinished-jobs file. A missing or zero priority is 2; what is not a number reads as 0.
struct job_name {
    uint32_t msg_id = 0;
    int32_t modem = 0;
    int32_t priority = 2;
    int numbers = 0; // how many numbers followed the stem
    // The message id is a whole decimal number that a queue node holds (at most 2^31 - 1); a job
    // whose id is anything else can be neither told apart from a plain job nor reported.
    bool id_valid = true;
};
job_name parse_job_file_name(std::string_view name);

// The progress of the job being sent: one line "<job-file name> <next recipient> <outcome>\n",
// written after every recipient and replaced in one step, so a daemon killed mid-job resumes at the
// recipient it had reached with the outcome so far, instead of sending the earlier ones again.
struct job_progress {
    std::string name;
    int32_t next_recipient = 0; // recipients finished
    int32_t status = -1;        // the job's outcome so far (api_job_stat)
};
// false when the record could not be written; the old one is then left as it was.
bool job_progress_write(const std::string& logical_path, const job_progress& progress);
// None when the file is missing or does not hold one well-formed record.
std::optional<job_progress> job_progress_read(const std::string& logical_path);
