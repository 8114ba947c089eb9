// Owns reading the job-file byte format (see job_file.h).
#include "mlink/job_file.h"

#include "common/instance.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

// Closes the file on every path.
struct file_closer {
    FILE* f;
    ~file_closer()
    {
        if (f) std::fclose(f);
    }
};

long long open_size(FILE* f)
{
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool read_at(FILE* f, long long pos, void* buf, size_t n)
{
    if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return false;
    return std::fread(buf, 1, n, f) == n;
}

// The slot must lie wholly inside the file: a number cut short by the end of the file is no number.
job_file_result read_slot(FILE* f, long long size, long long pos, char (&number)[51], int32_t& next_pos,
                          int& bytes_read)
{
    std::memset(number, 0, sizeof number);
    bytes_read = 0;
    if (pos <= 0 || pos + job_file_number_read > size) return job_file_no_number;
    if (!read_at(f, pos, number, job_file_number_read)) return job_file_no_number;
    bytes_read = job_file_number_read;
    next_pos = static_cast<int32_t>(pos + job_file_number_slot);
    return job_file_ok;
}

} // namespace

job_file_result job_file_read(const std::string& logical_path, job_file_contents& out)
{
    file_closer file{std::fopen(instance_path(logical_path).c_str(), "rb")};
    if (!file.f) return job_file_cannot_open;
    long long size = open_size(file.f);
    int32_t header[3];
    if (size < job_file_header_size || !read_at(file.f, 0, header, sizeof header)) return job_file_bad_header;

    out.no_of_recp = header[0];
    out.enctype = header[1];
    int32_t text_len = header[2];
    if (out.no_of_recp < 1 || text_len < 0) return job_file_bad_header;
    // The next-number offset is a signed 32-bit value: a count whose slots would lie beyond it cannot
    // be served, so such a header is refused as a whole.
    long long slots_end = job_file_header_size + static_cast<long long>(text_len) +
                          static_cast<long long>(job_file_number_slot) * out.no_of_recp;
    if (slots_end > std::numeric_limits<int32_t>::max()) return job_file_bad_header;
    if (text_len > size - job_file_header_size) return job_file_truncated;

    out.text.assign(static_cast<size_t>(text_len) + 1, '\0');
    if (text_len > 0 && !read_at(file.f, job_file_header_size, out.text.data(), static_cast<size_t>(text_len)))
        return job_file_truncated;
    int bytes_read = 0;
    return read_slot(file.f, size, job_file_header_size + static_cast<long long>(text_len), out.first_number,
                     out.next_pos, bytes_read);
}

job_file_result job_file_read_number(const std::string& logical_path, int32_t pos, char (&number)[51],
                                     int32_t& next_pos, int& bytes_read)
{
    std::memset(number, 0, sizeof number);
    bytes_read = 0;
    file_closer file{std::fopen(instance_path(logical_path).c_str(), "rb")};
    if (!file.f) return job_file_cannot_open;
    return read_slot(file.f, open_size(file.f), pos, number, next_pos, bytes_read);
}
