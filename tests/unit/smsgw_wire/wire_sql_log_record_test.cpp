// The SQL logger's record: counted list, remote id, encoding, message id, counted text and user.
#include "common/wire/sql_log_record.h"

#include <gtest/gtest.h>

#include <bit>

// The test pins the SQL log record byte by byte, decodes it again and checks that damaged input is
// refused. The expected literals spell 32-bit numbers low byte first, hence the check of the byte
// order.
static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

TEST(SqlLogRecordWire, LayoutRoundTripAndDamage)
{
    sql_log_record r{",+1555", 1, 2, 7, "0041", "admin"};
    std::string bytes = sql_log_record_bytes(r);
    EXPECT_EQ(bytes, "\x06\x00\x00\x00,+1555"s
                     "\x01\x00\x00\x00"s
                     "\x02\x00\x00\x00"s
                     "\x07\x00\x00\x00"s
                     "\x04\x00\x00\x00"s
                     "0041"s
                     "\x05\x00\x00\x00"s
                     "admin");
    // The argument is the length of the list: 4 bytes of count and 6 of ",+1555" put the remote id
    // at byte 10.
    EXPECT_EQ(bytes.substr(sql_log_remote_id_offset(6), 4), "\x01\x00\x00\x00"s);
    auto back = decode_sql_log_record(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->list, r.list);
    EXPECT_EQ(back->remote_id, 1);
    EXPECT_EQ(back->enctype, 2);
    EXPECT_EQ(back->msg_id, 7u);
    EXPECT_EQ(back->text, r.text);
    EXPECT_EQ(back->user, r.user);
    // One byte short, the user no longer fills its count of 5.
    EXPECT_FALSE(decode_sql_log_record(bytes.substr(0, bytes.size() - 1)));
    // A count with all bits set and nothing behind it must be refused.
    EXPECT_FALSE(decode_sql_log_record("\xff\xff\xff\xff"s));
}

} // namespace
