// The API status file's record: 72 bytes at 4 + 72 * (id - base).
#include "common/wire/status_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

// One filled sample record drives both tests. The first compares its encoded bytes with literals
// in three stretches that together cover the 72 bytes; the second decodes it, checks that
// oversized values lose their high bits, and checks record offsets. The literals hold only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

api_status_record sample()
{
    api_status_record r;
    r.msg_id = 0x01020304;
    r.status = 606;
    r.time.tm_sec = 56;
    r.time.tm_min = 23;
    r.time.tm_hour = 18;
    r.time.tm_mday = 21;
    r.time.tm_mon = 11;
    r.time.tm_year = 126;
    r.time.tm_wday = 1;
    r.time.tm_yday = 354;
    r.time.tm_isdst = 0;
    r.time.tm_gmtoff = -3600;
    r.slave_addr = 0x0100007f;
    r.unit = 5;
    r.remote_value = -2;
    r.slave_first = 9;
    r.slave_count = 3;
    return r;
}

TEST(StatusRecordWire, FieldsStandAtTheirOffsetsAndBits)
{
    auto b = api_status_record_bytes(sample());
    // The id 0x01020304 is stored low byte first, and so is 0x9780, which gives 80 97.
    const unsigned char head[8] = {0x04, 0x03, 0x02, 0x01, 0x80, 0x97, 0, 0}; // 606 << 6 = 0x9780
    EXPECT_EQ(std::memcmp(b.data(), head, 8), 0);
    // Eleven 32-bit values fill bytes 8 to 51, so tm_gmtoff takes four bytes here whatever its
    // width in the platform's struct tm.
    const int32_t time[11] = {56, 23, 18, 21, 11, 126, 1, 354, 0, -3600, 0};
    EXPECT_EQ(std::memcmp(b.data() + 8, time, sizeof time), 0);
    // Bytes 52 to 71: the address, the unit as 5 << 5 = 0xa0, -2 as fe ff ff ff, then 9, and the
    // count as 3 << 5 = 0x60.
    const unsigned char tail[20] = {0x7f, 0,    0, 1, 0xa0, 0, 0,    0, 0xfe, 0xff,
                                    0xff, 0xff, 9, 0, 0,    0, 0x60, 0, 0,    0}; // unit 5 << 5; count 3 << 5
    EXPECT_EQ(std::memcmp(b.data() + 52, tail, sizeof tail), 0);
}

TEST(StatusRecordWire, RoundTripAndItsPlaceInTheFile)
{
    auto b = api_status_record_bytes(sample());
    auto r = decode_api_status_record(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->msg_id, sample().msg_id);
    EXPECT_EQ(r->status, 606);
    EXPECT_EQ(r->time.tm_yday, 354);
    EXPECT_EQ(r->time.tm_gmtoff, -3600);
    EXPECT_EQ(r->slave_addr, sample().slave_addr);
    EXPECT_EQ(r->unit, 5);
    EXPECT_EQ(r->remote_value, -2);
    EXPECT_EQ(r->slave_first, 9u);
    EXPECT_EQ(r->slave_count, 3);
    // Wider values are kept to their bits.
    api_status_record wide = sample();
    // Each value is one bit too wide: 1031 loses 1024 and leaves 7, unit 9 loses 8 and leaves 1,
    // count 2049 loses 2048 and leaves 1.
    wide.status = 1024 + 7;
    wide.unit = 9;
    wide.slave_count = 2048 + 1;
    auto wb = api_status_record_bytes(wide);
    auto w = decode_api_status_record(std::string_view(reinterpret_cast<const char*>(wb.data()), wb.size()));
    EXPECT_EQ(w->status, 7);
    EXPECT_EQ(w->unit, 1);
    EXPECT_EQ(w->slave_count, 1);

    // One byte less than a record is refused.
    EXPECT_FALSE(decode_api_status_record(std::string(71, '\0')));
    EXPECT_EQ(api_status_offset(100, 100), 4);
    EXPECT_EQ(api_status_offset(103, 100), 4 + 3 * 72);
    // An id below the base has no place in the file, so there is no offset rather than a negative
    // one.
    EXPECT_FALSE(api_status_offset(99, 100));
}

} // namespace
