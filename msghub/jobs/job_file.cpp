// Owns the job file and the SQL-log record (see job_file.h).
#include "msghub/jobs/job_file.h"

#include "common/instance.h"
#include "msghub/jobs/request_file.h"

#include <cstdio>
#include <unistd.h>

bool write_job_file(const std::string& logical_path, int32_t enctype, std::string_view text,
                    const std::vector<std::string>& numbers)
{
    return write_file_bytes(logical_path, job_file_bytes(enctype, text, numbers));
}

std::string make_job_file_name(bool with_id, uint32_t msg_id, int modem_index, int priority)
{
    std::string stem = fresh_temp_name("/tmp", "job");
    if (stem.empty()) return "";
    // The stem only reserved the name; the job file is the name with its numbers.
    unlink(instance_path(stem).c_str());
    char numbers[48];
    if (with_id)
        std::snprintf(numbers, sizeof numbers, "-%u-%d-%d", msg_id, modem_index, priority);
    else
        std::snprintf(numbers, sizeof numbers, "-%d-%d", modem_index, priority);
    return stem + numbers;
}

std::string write_sql_log_record(const sql_log_record& record)
{
    std::string path = fresh_temp_name("/var/tmp", "sqlrec");
    if (path.empty()) return "";
    if (!write_file_bytes(path, sql_log_record_bytes(record))) {
        unlink(instance_path(path).c_str());
        return "";
    }
    return path;
}
