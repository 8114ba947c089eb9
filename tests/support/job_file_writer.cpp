// Owns writing job files in tests (see job_file_writer.h).
#include "support/job_file_writer.h"

#include "support/temp_root.h"

#include <cstring>

namespace {

// Builds a job file in memory: three 4-byte integers in host byte order, the text, then one
// 51-byte slot per number. With the text "hi" and two numbers that makes 12 + 2 + 102 = 116 bytes.
void put_int(std::string& out, int32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

} // namespace

std::string job_file_bytes(int32_t count, int32_t enctype, const std::string& text,
                           const std::vector<std::string>& numbers, std::optional<int32_t> text_len)
{
    std::string out;
    put_int(out, count);
    put_int(out, enctype);
    // A given text_len replaces only the stored length, so a test can make it disagree with the
    // text.
    put_int(out, text_len.value_or(static_cast<int32_t>(text.size())));
    out += text;
    for (const std::string& number : numbers) {
        std::string slot = number.substr(0, 50);
        slot.resize(51, '\0');
        out += slot;
    }
    return out;
}

void write_job_file(const temp_root& root, const std::string& logical_path, int32_t enctype, const std::string& text,
                    const std::vector<std::string>& numbers)
{
    root.write_file(logical_path, job_file_bytes(static_cast<int32_t>(numbers.size()), enctype, text, numbers));
}
