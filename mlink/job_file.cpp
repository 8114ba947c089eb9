// Owns reading the job-file byte format (see job_file.h).
#include "mlink/job_file.h"

#include "common/instance.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the file on every path.
struct file_closer {
    // Null when fopen failed; the destructor then does nothing, so a caller can build the closer
    // first and test f afterwards.
    FILE* f;
    ~file_closer()
    {
        if (f) std::fclose(f);
    }
};

// Measures the open descriptor, not the path, so the size belongs to the very file being read. The
// -1 of a failed fstat needs no test of its own: it is below the header size and below the end of
// any slot.
long long open_size(FILE* f)
{
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

// fseek may succeed beyond the end of the file, so it is the short fread that reports missing
// bytes.
bool read_at(FILE* f, long long pos, void* buf, size_t n)
{
    if (std::fseek(f, static_cast<long>(pos), SEEK_SET) != 0) return false;
    return std::fread(buf, 1, n, f) == n;
}

// The slot must lie wholly inside the file: a number cut short by the end of the file is no number.
job_file_result read_slot(FILE* f, long long size, long long pos, char (&number)[51], int32_t& next_pos,
                          int& bytes_read)
{
    // All 51 bytes are cleared but only 50 are read, so even a number that fills its slot stays
    // terminated.
    std::memset(number, 0, sizeof number);
    bytes_read = 0;
    // The terminator byte of the slot is not required: with an empty text the first slot starts at
    // 12, and a file of 62 bytes is long enough.
    if (pos <= 0 || pos + job_file_number_read > size) return job_file_no_number;
    if (!read_at(f, pos, number, job_file_number_read)) return job_file_no_number;
    bytes_read = job_file_number_read;
    next_pos = static_cast<int32_t>(pos + job_file_number_slot);
    return job_file_ok;
}

// A decimal number that fills the whole text, or 0.
uint32_t name_number(std::string_view text)
{
    // Stays 0 for an empty token, a sign, an overflow or trailing characters, so "12a" reads as 0,
    // just like a real "0".
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// A whole signed decimal number, or none.
std::optional<int32_t> record_number(std::string_view text)
{
    // Unlike name_number this accepts a minus sign, because the outcome in a progress record may
    // be -1, and it keeps a real 0 apart from bad text.
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

constexpr size_t progress_record_max = 128; // a name of at most 49 characters and two numbers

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
    // With an empty text the largest count accepted is 42107522: 12 + 51 * 42107522 = 2147483634
    // still fits, one more slot does not. Slots missing from the file are not noticed here, only
    // when they are read.
    if (slots_end > std::numeric_limits<int32_t>::max()) return job_file_bad_header;
    // Must come before the assign below, so that the length in the header cannot ask for more
    // memory than the file has bytes.
    if (text_len > size - job_file_header_size) return job_file_truncated;

    out.text.assign(static_cast<size_t>(text_len) + 1, '\0');
    if (text_len > 0 && !read_at(file.f, job_file_header_size, out.text.data(), static_cast<size_t>(text_len)))
        return job_file_truncated;
    int bytes_read = 0;
    // A text of 20 bytes puts the first slot at 32 and next_pos at 83. When the slot is missing,
    // the header fields and the text are already filled in.
    return read_slot(file.f, size, job_file_header_size + static_cast<long long>(text_len), out.first_number,
                     out.next_pos, bytes_read);
}

job_file_result job_file_read_number(const std::string& logical_path, int32_t pos, char (&number)[51],
                                     int32_t& next_pos, int& bytes_read)
{
    // Cleared before the open, so a file that cannot be opened also leaves an empty number and a
    // zero count.
    std::memset(number, 0, sizeof number);
    bytes_read = 0;
    file_closer file{std::fopen(instance_path(logical_path).c_str(), "rb")};
    if (!file.f) return job_file_cannot_open;
    return read_slot(file.f, open_size(file.f), pos, number, next_pos, bytes_read);
}

// "job-17-2-1" gives id 17, modem 2 and priority 1; "job-2-1" gives modem 2 and priority 1 with
// msg_id left at 0.
job_name parse_job_file_name(std::string_view name)
{
    std::vector<uint32_t> numbers;
    std::string_view first_token;
    // Each token runs from one dash to the next or to the end of the name. Empty tokens count too:
    // "job-" carries one number, 0.
    for (size_t dash = name.find('-'); dash != std::string_view::npos;) {
        size_t next = name.find('-', dash + 1);
        size_t end = next == std::string_view::npos ? name.size() : next;
        std::string_view token = name.substr(dash + 1, end - dash - 1);
        if (numbers.empty()) first_token = token;
        numbers.push_back(name_number(token));
        dash = next;
    }
    job_name out;
    out.numbers = static_cast<int>(numbers.size());
    size_t modem_at = numbers.size() >= 3 ? 1 : 0;
    if (numbers.size() >= 3) {
        out.msg_id = numbers[0];
        int32_t id = 0;
        // The id is parsed a second time as a signed value, because name_number accepts up to 2^32
        // - 1 and hides errors as 0. An id of 3000000000 is stored in msg_id but leaves id_valid
        // false.
        auto [end, ec] = std::from_chars(first_token.data(), first_token.data() + first_token.size(), id);
        out.id_valid = !first_token.empty() && first_token[0] != '-' && ec == std::errc() &&
                       end == first_token.data() + first_token.size();
    }
    if (numbers.size() > modem_at) out.modem = static_cast<int32_t>(numbers[modem_at]);
    if (numbers.size() > modem_at + 1) out.priority = static_cast<int32_t>(numbers[modem_at + 1]);
    if (out.priority == 0) out.priority = 2;
    return out;
}

bool job_progress_write(const std::string& logical_path, const job_progress& progress)
{
    std::string path = instance_path(logical_path);
    // The temporary file sits beside the record, so the rename stays within one directory.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    std::string line =
        progress.name + " " + std::to_string(progress.next_recipient) + " " + std::to_string(progress.status) + "\n";
    // A short write counts as a failure. The fsync comes before the rename, so the new name never
    // points at data that has not been flushed.
    bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write; otherwise the
    // descriptor would leak.
    written = close(fd) == 0 && written;
    // rename replaces the record in one step: a crash leaves the old record or the new one, never half.
    if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

std::optional<job_progress> job_progress_read(const std::string& logical_path)
{
    file_closer file{std::fopen(instance_path(logical_path).c_str(), "rb")};
    if (!file.f) return std::nullopt;
    char buf[progress_record_max + 1] = {};
    // The buffer is one byte larger than the longest record, so a file that is too long shows up
    // as 129 bytes read.
    size_t n = std::fread(buf, 1, sizeof buf, file.f);
    if (n == 0 || n > progress_record_max || buf[n - 1] != '\n') return std::nullopt;
    std::string_view line(buf, n - 1);
    size_t first = line.find(' ');
    // A further space ends up in the status text, which record_number then rejects.
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (first == 0 || second == std::string_view::npos) return std::nullopt;
    auto next = record_number(line.substr(first + 1, second - first - 1));
    auto status = record_number(line.substr(second + 1));
    if (!next || !status || *next < 0) return std::nullopt;
    return job_progress{std::string(line.substr(0, first)), *next, *status};
}
