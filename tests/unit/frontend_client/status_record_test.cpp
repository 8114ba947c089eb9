// Reading an API job's status record out of the status file.
#include "tools/frontend_client/status_record.h"

#include "support/temp_root.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Builds status files byte by byte and checks what read_api_status makes of them. A file is a
// 4-byte header and 72-byte records, each starting with its id; the reader finds an id by its
// distance from the id in record 0, so the files here fill in record 0. put copies a value in host
// byte order and does not grow the string, so the offset must lie inside it.
template <class T> void put(std::string& file, size_t offset, T value)
{
    memcpy(file.data() + offset, &value, sizeof value);
}

// A header and `count` records for ids base, base+1, ...; only the ids in `written` are filled in.
std::string status_file(uint32_t base, int count, std::initializer_list<uint32_t> written)
{
    std::string file(4 + 72 * static_cast<size_t>(count), '\0');
    // Ids must lie from base to base + count - 1; a smaller one would wrap the unsigned
    // subtraction and write outside the string.
    for (uint32_t id : written)
        put<uint32_t>(file, 4 + 72 * (id - base), id);
    return file;
}

} // namespace

TEST(StatusRecord, DecodesTheRecordOfTheId)
{
    temp_root root;
    std::string file = status_file(100, 4, {100, 103});
    size_t r = 4 + 3 * 72;
    // The status sits above six low bits of its 16-bit field; 611 << 6 is 39104, which still fits.
    put<uint16_t>(file, r + 4, static_cast<uint16_t>(611 << 6));
    // The order is that of struct tm: month 11 is December and year 126 is 1900 + 126 = 2026. The
    // 3600 must not shift the printed time.
    const int32_t time[11] = {5, 4, 3, 21, 11, 126, 1, 354, 0, 3600, 0};
    memcpy(file.data() + r + 8, time, sizeof time);
    put<uint32_t>(file, r + 52, 0x0100007F);
    // 5 << 5 is 160, which is negative in a signed char, so the unit comes back as 5 only if the
    // byte is read as unsigned.
    file[r + 56] = static_cast<char>(5 << 5);
    put<int32_t>(file, r + 60, -9);
    put<uint32_t>(file, r + 64, 12);
    put<uint16_t>(file, r + 68, static_cast<uint16_t>(2 << 5));
    root.write_file("/var/config/api_stat.st", file);

    api_status_result got = read_api_status(103);
    ASSERT_EQ(got.lookup, status_lookup::found);
    EXPECT_EQ(got.record.msg_id, 103u);
    EXPECT_EQ(got.record.status, 611);
    EXPECT_EQ(api_status_time(got.record), "2026-12-21 03:04:05");
    EXPECT_EQ(got.record.slave_addr, 0x0100007Fu);
    EXPECT_EQ(got.record.unit, 5);
    EXPECT_EQ(got.record.remote_value, -9);
    EXPECT_EQ(got.record.slave_first, 12u);
    EXPECT_EQ(got.record.slave_count, 2);
    EXPECT_EQ(read_api_status(100).record.status, 0);
}

TEST(StatusRecord, FindsNoRecordOutsideTheFile)
{
    temp_root root;
    EXPECT_EQ(read_api_status(1).lookup, status_lookup::no_file);
    root.write_file("/var/config/api_stat.st", status_file(100, 3, {100, 102}));
    // 99 lies below the base, 101 has a slot that was never filled, 103 is one past the last
    // record, and the last id is far beyond the end.
    for (uint32_t id : {99u, 101u, 103u, 0xFFFFFFFFu})
        EXPECT_EQ(read_api_status(id).lookup, status_lookup::not_found) << id;
    // A file cut inside record 0 has no base.
    root.write_file("/var/config/api_stat.st", status_file(100, 1, {100}).substr(0, 40));
    // The 40 bytes still contain the id 100, but an incomplete record does not count.
    EXPECT_EQ(read_api_status(100).lookup, status_lookup::not_found);
}
