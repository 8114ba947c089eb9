// Owns what the operator's tools show of the work waiting in the gateway: the rows of msghub's
// pending-job database (opened read-only, in the order msghub takes them: priority 3 first, oldest
// first), the jobs the modem daemon holds (its unfinished-jobs list and their job files), and the
// command that cancels the stored jobs of a priority.
// May call: common/instance, common/job_handout, common/wire (meeting points), SQLite, POSIX file calls.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct stored_job {
    int priority = 0;
    int modem_index = 0;
    std::string stored;  // "yy/mm/dd:hh:mm:ss" as msghub wrote it
    std::string header;  // the request line (or broadcast header) msghub kept
    std::string text;    // the message text of a send request, "" when the row holds none
    std::string user;    // the user name of a send request
};

struct held_job {
    std::string job_file;           // as the modem daemon lists it (/tmp/...)
    std::optional<long> recipients; // from the job file, none when it cannot be read
    std::string text;               // the job file's text (as stored: hex for UCS2)
};

struct job_queue {
    bool store_read = false; // the database could be opened and read
    std::string store_error; // why not
    std::vector<stored_job> stored;
    std::vector<held_job> held;
};

job_queue read_job_queue();

// "sms-jobs-cancel N": msghub deletes the stored jobs of priority N (0: every priority).
std::string jobs_cancel_command(int priority);
