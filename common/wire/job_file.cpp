// Owns the job file's byte format (see job_file.h).
#include "common/wire/job_file.h"

#include <algorithm>
#include <cstring>

namespace {

// Lays a job out as header, text and fixed-size number slots, and takes the same layout apart
// again. Integers pass through memcpy, which keeps host byte order and needs no alignment. The
// decoder checks sizes in file order and returns its error next to whatever it had read by then.
void put_int32(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// The caller must make sure that four bytes exist at the offset; the decoder does so by checking
// the header size first.
int32_t get_int32(std::string_view bytes, size_t at)
{
    int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

} // namespace

std::string job_file_header_bytes(int32_t count, int32_t enctype, int32_t text_length)
{
    std::string out;
    put_int32(out, count);
    put_int32(out, enctype);
    put_int32(out, text_length);
    return out;
}

std::string job_number_slot_bytes(std::string_view number)
{
    std::string slot(job_number_slot, '\0');
    std::memcpy(slot.data(), number.data(), std::min(number.size(), job_number_max));
    return slot;
}

std::string job_file_bytes(int32_t enctype, std::string_view text, const std::vector<std::string>& numbers)
{
    std::string out =
        job_file_header_bytes(static_cast<int32_t>(numbers.size()), enctype, static_cast<int32_t>(text.size()));
    out += text;
    for (const auto& number : numbers)
        out += job_number_slot_bytes(number);
    return out;
}

std::string job_file_bytes(const job_file& job)
{
    return job_file_bytes(job.enctype, job.text, job.numbers);
}

job_file_decode decode_job_file(std::string_view bytes)
{
    job_file_decode d;
    if (bytes.size() < job_header_size) {
        d.error = job_file_error::bad_header;
        return d;
    }
    d.count = get_int32(bytes, 0);
    d.job.enctype = get_int32(bytes, 4);
    int32_t length = get_int32(bytes, 8);
    // Negative values must be refused before the casts to size_t below, which would turn -1 into a
    // huge size.
    if (d.count < 0 || length < 0) {
        d.error = job_file_error::bad_header;
        return d;
    }
    std::string_view rest = bytes.substr(job_header_size);
    if (rest.size() < static_cast<size_t>(length)) {
        d.error = job_file_error::truncated;
        return d;
    }
    d.job.text = std::string(rest.substr(0, static_cast<size_t>(length)));
    rest.remove_prefix(static_cast<size_t>(length));
    // The loop is bounded by the bytes present as well as by the stated count: a count of 3 with
    // 120 bytes left gives min(3, 120 / 51) = 2 slots, and then short_of_numbers.
    size_t slots = std::min(static_cast<size_t>(d.count), rest.size() / job_number_slot);
    for (size_t i = 0; i < slots; ++i) {
        std::string_view slot = rest.substr(i * job_number_slot, job_number_max);
        d.job.numbers.emplace_back(slot.substr(0, slot.find('\0')));
    }
    if (slots < static_cast<size_t>(d.count)) d.error = job_file_error::short_of_numbers;
    return d;
}
