// Owns the job file's byte format, the file msghub writes for a send job and mlink sends from.
// May call: the C and C++ libraries only (values in, values out).
#pragma once

// Three 32-bit integers in host byte order (recipient count, encoding, text length), the text without
// terminator, then one 51-byte NUL-padded slot per destination number (a number is at most 50 bytes,
// so its slot keeps a terminator).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t job_header_size = 12;
inline constexpr size_t job_number_slot = 51;
inline constexpr size_t job_number_max = 50;

struct job_file {
    int32_t enctype = 0; // 0 GSM 7-bit, 1 8-bit data, 2 UCS2 as hex text
    std::string text;
    std::vector<std::string> numbers;
};

// The header as given, count and length as stated (a writer states them from the values it holds).
std::string job_file_header_bytes(int32_t count, int32_t enctype, int32_t text_length);
// One number slot: the number cut to 50 bytes, NUL-padded to 51.
std::string job_number_slot_bytes(std::string_view number);

// The whole file for the values: count and text length measured from them.
std::string job_file_bytes(const job_file& job);
std::string job_file_bytes(int32_t enctype, std::string_view text, const std::vector<std::string>& numbers);

enum class job_file_error {
    none,
    bad_header,       // fewer than 12 bytes, or a negative count or text length
    truncated,        // the text runs past the end of the bytes
    short_of_numbers, // fewer whole number slots than the count (the numbers found are kept)
};
struct job_file_decode {
    job_file_error error = job_file_error::none;
    int32_t count = 0; // as the header states it
    job_file job;      // numbers: each read up to its first NUL, at most 50 bytes
};
// Every length is checked against the bytes before anything is taken; slots beyond the count are
// not read.
job_file_decode decode_job_file(std::string_view bytes);
