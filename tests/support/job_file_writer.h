// Owns writing job files in tests, byte for byte as the message server writes them (layout below).
// May call: support/temp_root and the C++ library.
#pragma once

// Recipient count, encoding and text length as 32-bit host-order integers, the text, then 51-byte
// NUL-padded numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class temp_root;

// The bytes of a job file; the text length field is the real length unless one is given.
std::string job_file_bytes(int32_t count, int32_t enctype, const std::string& text,
                           const std::vector<std::string>& numbers, std::optional<int32_t> text_len = {});

// Writes a well-formed job file at the logical path: the count is the number of numbers.
void write_job_file(const temp_root& root, const std::string& logical_path, int32_t enctype, const std::string& text,
                    const std::vector<std::string>& numbers);
