// The job file: the bytes msghub writes and mlink reads, and what a damaged file decodes to.
#include "common/wire/job_file.h"

#include <gtest/gtest.h>

#include <bit>

// Compares job files byte for byte, then decodes good and damaged ones. A file is a 12-byte header
// of three little-endian words (number count, enctype, text length), the text, and one 51-byte
// slot for each number. The decoder reports an error code along with the numbers it could still
// read.
static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

TEST(JobFileWire, BytesAreTheLayoutOfTheHeaderTextAndSlots)
{
    // A slot holds up to 50 characters and a NUL, so the sixty nines are cut to 50 while "+1555"
    // is padded with 46 zero bytes.
    std::string expected = "\x02\x00\x00\x00"s
                           "\x02\x00\x00\x00"s
                           "\x04\x00\x00\x00"s
                           "0041" +
                           ("+1555" + std::string(46, '\0')) + (std::string(50, '9') + '\0');
    EXPECT_EQ(job_file_bytes(2, "0041", {"+1555", std::string(60, '9')}), expected);
    EXPECT_EQ(job_file_bytes(0, "", {}), std::string(12, '\0'));
}

TEST(JobFileWire, RoundTripKeepsTextWithNulsAndEveryNumber)
{
    // The text is delimited by its length, so a NUL inside it survives. An empty number still
    // takes up a slot and counts.
    job_file job{1, "a\0b\xff"s, {"+15551234567", "", "0123456789"}};
    job_file_decode d = decode_job_file(job_file_bytes(job));
    EXPECT_EQ(d.error, job_file_error::none);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.job.enctype, 1);
    EXPECT_EQ(d.job.text, job.text);
    EXPECT_EQ(d.job.numbers, job.numbers);
}

TEST(JobFileWire, DamagedFilesAreToldApartAndNeverReadPast)
{
    const std::string slot = job_number_slot_bytes("+1555");
    struct damaged {
        const char* what;
        std::string bytes;
        job_file_error error;
        size_t numbers;
    };
    // Negative header values give bad_header, a text running past the end gives truncated, and too
    // few slots give short_of_numbers. In that last case the whole slots are kept: the huge count
    // still yields one number, but 20 of 51 bytes yield none. Slots beyond the count are ignored
    // without an error.
    const damaged cases[] = {
        {"header cut short", job_file_header_bytes(1, 0, 0).substr(0, 8), job_file_error::bad_header, 0},
        {"negative count", job_file_header_bytes(-1, 0, 2) + "hi" + slot, job_file_error::bad_header, 0},
        {"negative text length", job_file_header_bytes(1, 0, -5) + "hi" + slot, job_file_error::bad_header, 0},
        {"text longer than the file", job_file_header_bytes(1, 0, 1000) + "hi", job_file_error::truncated, 0},
        {"huge text length", job_file_header_bytes(1, 0, 0x7ffffff0) + "hi", job_file_error::truncated, 0},
        {"huge count", job_file_header_bytes(0x7fffffff, 0, 2) + "hi" + slot, job_file_error::short_of_numbers, 1},
        {"slot cut short", job_file_header_bytes(1, 0, 2) + "hi" + slot.substr(0, 20), job_file_error::short_of_numbers,
         0},
        {"slots beyond the count", job_file_header_bytes(1, 0, 2) + "hi" + slot + slot, job_file_error::none, 1},
    };
    for (const auto& c : cases) {
        job_file_decode d = decode_job_file(c.bytes);
        EXPECT_EQ(d.error, c.error) << c.what;
        EXPECT_EQ(d.job.numbers.size(), c.numbers) << c.what;
    }
}

} // namespace
