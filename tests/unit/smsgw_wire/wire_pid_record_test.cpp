// The pid record of the modem daemon: device path in 16 bytes, pid and dial-out flag in 16 bits.
#include "common/wire/pid_record.h"

#include <gtest/gtest.h>

#include <bit>

static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

TEST(PidRecordWire, LayoutAndRoundTrip)
{
    std::string bytes = mlink_record_bytes({"/dev/ttyS0", 0x1234, 1});
    EXPECT_EQ(bytes, "/dev/ttyS0" + std::string(6, '\0') + "\x34\x12\x01\x00"s);
    mlink_record r = parse_mlink_record(bytes);
    EXPECT_EQ(r.device, "/dev/ttyS0");
    EXPECT_EQ(r.pid, 0x1234u);
    EXPECT_EQ(r.dialout, 1u);
}

TEST(PidRecordWire, LongDevicesKeepTheirTerminatorAndShortBytesReadEmpty)
{
    std::string bytes = mlink_record_bytes({"/dev/a-very-long-device", 70000, 0});
    EXPECT_EQ(bytes.substr(0, 16), "/dev/a-very-lon"s + '\0');
    EXPECT_EQ(parse_mlink_record(bytes).pid, 70000u & 0xffff); // the field is 16 bits wide
    mlink_record none = parse_mlink_record(std::string(19, 'x'));
    EXPECT_EQ(none.device, "");
    EXPECT_EQ(none.pid, 0u);
    // A full 16-byte path without terminator reads up to the field's end.
    EXPECT_EQ(parse_mlink_record(std::string(16, 'd') + "\x01\x00\x00\x00"s).device, std::string(16, 'd'));
}

} // namespace
