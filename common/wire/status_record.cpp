// Owns the layout of the API status file (see status_record.h).
#include "common/wire/status_record.h"

#include <cstring>

namespace {

// Maps a status record to and from fixed byte offsets, copying with memcpy so that alignment and
// the compiler's struct layout play no part. Narrow values sit in the high bits of their byte or
// halfword: the encoder masks and shifts left, the decoder shifts right by the same amount. An
// offset or shift changed on one side must change on the other.
template <class T> void put(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

template <class T> T get(const char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

std::array<unsigned char, api_status_record_size> api_status_record_bytes(const api_status_record& r)
{
    // Zeroing first gives the bytes no field covers, such as 6, 7 and 57 to 59, a fixed value.
    std::array<unsigned char, api_status_record_size> b{};
    put(&b[0], r.msg_id);
    // Status 5 is stored as 5 << 6 = 320. The mask keeps ten bits, so -1 reads back as 1023.
    put(&b[4], static_cast<uint16_t>((static_cast<unsigned>(r.status) & 0x3ff) << 6));
    // Eleven 32-bit values fill bytes 8 to 51, right up to the address at 52. They are copied out
    // one by one because tm_gmtoff is a long, whose size varies by platform.
    const int32_t time_fields[11] = {r.time.tm_sec,
                                     r.time.tm_min,
                                     r.time.tm_hour,
                                     r.time.tm_mday,
                                     r.time.tm_mon,
                                     r.time.tm_year,
                                     r.time.tm_wday,
                                     r.time.tm_yday,
                                     r.time.tm_isdst,
                                     static_cast<int32_t>(r.time.tm_gmtoff),
                                     0};
    std::memcpy(&b[8], time_fields, sizeof time_fields);
    put(&b[52], r.slave_addr);
    b[56] = static_cast<unsigned char>((static_cast<unsigned>(r.unit) & 7) << 5);
    put(&b[60], r.remote_value);
    put(&b[64], r.slave_first);
    // Eleven bits hold 0 to 2047: a count of 3 is stored as 96, and 2048 wraps to 0.
    put(&b[68], static_cast<uint16_t>((static_cast<unsigned>(r.slave_count) & 0x7ff) << 5));
    return b;
}

std::optional<api_status_record> decode_api_status_record(std::string_view bytes)
{
    if (bytes.size() < api_status_record_size) return std::nullopt;
    const char* b = bytes.data();
    api_status_record r;
    r.msg_id = get<uint32_t>(b);
    r.status = get<uint16_t>(b + 4) >> 6;
    int32_t t[10];
    std::memcpy(t, b + 8, sizeof t);
    r.time.tm_sec = t[0];
    r.time.tm_min = t[1];
    r.time.tm_hour = t[2];
    r.time.tm_mday = t[3];
    r.time.tm_mon = t[4];
    r.time.tm_year = t[5];
    r.time.tm_wday = t[6];
    r.time.tm_yday = t[7];
    r.time.tm_isdst = t[8];
    r.time.tm_gmtoff = t[9];
    r.slave_addr = get<uint32_t>(b + 52);
    // Going through unsigned char matters where char is signed: unit 7 is stored as 0xE0, which
    // would otherwise shift down to -1.
    r.unit = static_cast<unsigned char>(b[56]) >> 5;
    r.remote_value = get<int32_t>(b + 60);
    r.slave_first = get<uint32_t>(b + 64);
    r.slave_count = get<uint16_t>(b + 68) >> 5;
    return r;
}

std::optional<long long> api_status_offset(uint32_t msg_id, uint32_t base)
{
    // The subtraction below is unsigned and would wrap for an id under the base. With base 100, id
    // 103 lies at 4 + 72 * 3 = 220.
    if (msg_id < base) return std::nullopt;
    return static_cast<long long>(api_status_header_size) +
           static_cast<long long>(api_status_record_size) * (msg_id - base);
}
