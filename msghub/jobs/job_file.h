// Owns the two files the server writes for a job: the job file the modem daemon sends from, and the
// record the SQL logger (or the LB agent's record keeper) reads. The only writer of both in msghub.
// May call: common/wire, msghub/jobs/request_file, common/instance and the C library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/wire/job_file.h"
#include "common/wire/sql_log_record.h"

// The job file (its bytes: common/wire/job_file.h) written at the logical path.
bool write_job_file(const std::string& logical_path, int32_t enctype, std::string_view text,
                    const std::vector<std::string>& numbers);

// A fresh job-file name under /tmp: a unique stem (no "-" in it) followed by "-modem-priority", or by
// "-msgid-modem-priority" when the job has a message id to carry. "" when no stem could be made.
std::string make_job_file_name(bool with_id, uint32_t msg_id, int modem_index, int priority);

// Writes it under a fresh name "/var/tmp/..." and gives that logical path ("" on failure).
std::string write_sql_log_record(const sql_log_record& record);
