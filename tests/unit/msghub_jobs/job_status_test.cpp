// API status records, the slave-id file, "last-done" and the message counters.
#include "common/conf.h"
#include "msghub/jobs/job_status.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>

namespace {

constexpr const char* status_file = "/var/config/api_stat.st";

// The bytes are in the machine's own order, the same order value_at reads them in.
std::string int32_bytes(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values)
        out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Copies the bytes out instead of casting the pointer, since a field in a string need not be
// aligned for its type. The caller must keep at + sizeof(T) within the string.
template <class T> T value_at(const std::string& bytes, size_t at)
{
    T v{};
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

// A status file whose record 0 holds message id `base`, with `records` records in all.
void write_status_file(const temp_root& root, uint32_t base, int records)
{
    // Four bytes stand in front of the records, so record k begins at 4 + 72 * k.
    std::string bytes = int32_bytes({0});
    for (int k = 0; k < records; ++k) {
        std::string record(72, '\0');
        uint32_t id = base + static_cast<uint32_t>(k);
        std::memcpy(record.data(), &id, 4);
        bytes += record;
    }
    root.write_file(status_file, bytes);
}

TEST(ApiStatusRecord, FieldsAtTheirOffsets)
{
    api_status_record r;
    r.msg_id = 103;
    r.status = 611;
    r.time.tm_sec = 5;
    r.time.tm_year = 126;
    r.time.tm_gmtoff = 3600;
    r.slave_addr = 0x04030201;
    r.unit = 13;
    r.remote_value = -7;
    r.slave_first = 9;
    r.slave_count = 2;
    auto b = api_status_record_bytes(r);
    std::string bytes(b.begin(), b.end());
    EXPECT_EQ(value_at<uint32_t>(bytes, 0), 103u);
    // The status takes the upper ten bits of the 16-bit word: 611 * 64 = 39104, which leaves the
    // lower six at zero.
    EXPECT_EQ(value_at<uint16_t>(bytes, 4), 611 * 64);
    EXPECT_EQ(value_at<uint16_t>(bytes, 6), 0);
    // The time is stored as 4-byte numbers from offset 8: tm_year is the sixth, at 28, and
    // tm_gmtoff, wider in the struct on 64-bit Linux, is stored in 4 bytes at 44.
    EXPECT_EQ(value_at<int32_t>(bytes, 8), 5);
    EXPECT_EQ(value_at<int32_t>(bytes, 8 + 5 * 4), 126);
    EXPECT_EQ(value_at<int32_t>(bytes, 8 + 9 * 4), 3600);
    EXPECT_EQ(value_at<uint32_t>(bytes, 52), 0x04030201u);
    // Three bits are kept for the unit, in the top of the byte: 13 is binary 1101, its lower three
    // bits give 5, and 5 << 5 is 160.
    EXPECT_EQ(b[56], 5 << 5);
    EXPECT_EQ(value_at<int32_t>(bytes, 60), -7);
    EXPECT_EQ(value_at<uint32_t>(bytes, 64), 9u);
    EXPECT_EQ(value_at<uint16_t>(bytes, 68), 2 << 5);
}

TEST(ApiChangeStatus, RecordsAreFoundFromTheFirstOnesId)
{
    temp_root root;
    lb_report lb;
    EXPECT_EQ(api_change_status(100, 2, lb), 0) << "no status file";
    write_status_file(root, 100, 3);
    // The place of a record is its id less the id of record 0. 103 - 100 = 3 equals the number of
    // records present, so the record is appended at 4 + 3 * 72 = 220.
    EXPECT_EQ(api_change_status(103, 611, lb), 1) << "the record just after the end";
    std::string bytes = root.read_file(status_file);
    ASSERT_EQ(bytes.size(), 4u + 4 * 72);
    EXPECT_EQ(value_at<uint32_t>(bytes, 220), 103u);
    EXPECT_EQ(value_at<uint16_t>(bytes, 224), 611 * 64);

    EXPECT_EQ(api_change_status(99, 2, lb), 0);
    // With four records present 104 would be next; 105 would leave a gap and is refused, as is 99
    // for lying below the base.
    EXPECT_EQ(api_change_status(105, 2, lb), 0) << "beyond the record after the end";
    EXPECT_EQ(root.read_file(status_file), bytes);
}

TEST(ApiChangeStatus, AFreshInstallationGetsItsFilesAndItsFirstRecord)
{
    temp_root root;
    lb_report lb;
    create_status_files();
    EXPECT_EQ(root.read_file(status_file), std::string(4, '\0'));
    EXPECT_EQ(root.read_file("/var/config/api_slavemsgid_stat.st"), std::string(8, '\0'));
    // With no record to count from, any id may come first, and it becomes the base: 78 then goes
    // to offset 76, and the second call for 77 rewrites record 0. That is why three calls leave
    // two records.
    EXPECT_EQ(api_change_status(77, 2, lb), 1) << "the first record of an empty file";
    EXPECT_EQ(api_change_status(78, 0, lb), 1);
    EXPECT_EQ(api_change_status(77, 4, lb), 1);
    std::string bytes = root.read_file(status_file);
    ASSERT_EQ(bytes.size(), 4u + 2 * 72);
    EXPECT_EQ(value_at<uint32_t>(bytes, 4), 77u);
    EXPECT_EQ(value_at<uint16_t>(bytes, 8), 4 * 64);
    EXPECT_EQ(value_at<uint32_t>(bytes, 76), 78u);
    EXPECT_EQ(api_change_status(76, 2, lb), 0) << "below the first record";

    // Existing files are never touched again.
    create_status_files();
    EXPECT_EQ(root.read_file(status_file), bytes);
}

TEST(ApiChangeStatus, LbReportsGoIntoTheRecordOnce)
{
    temp_root root;
    write_status_file(root, 10, 2);
    lb_report lb{0, 3, inet_addr("10.0.0.7"), 4242};
    ASSERT_EQ(api_change_status(11, 6, lb), 1);
    // The call marks the report as used by setting its status to -1 in the caller's object.
    EXPECT_EQ(lb.status, -1);
    std::string bytes = root.read_file(status_file).substr(4 + 72, 72);
    EXPECT_EQ(value_at<uint32_t>(bytes, 52), inet_addr("10.0.0.7"));
    EXPECT_EQ(static_cast<unsigned char>(bytes[56]), 3 << 5);
    EXPECT_EQ(value_at<int32_t>(bytes, 60), 4242);

    // The record is written whole, so with the report used up the address goes back to 0 instead
    // of keeping the earlier one.
    ASSERT_EQ(api_change_status(11, 6, lb), 1);
    bytes = root.read_file(status_file).substr(4 + 72, 72);
    EXPECT_EQ(value_at<uint32_t>(bytes, 52), 0u) << "a consumed report is not written again";
}

TEST(SlaveIds, EntriesAppendedAndNotedInTheRecord)
{
    temp_root root;
    write_status_file(root, 1, 20);
    root.write_file("/var/run/slavemsgidinfo_file", "192.168.1.5:unit;11;12\n");
    lb_report lb{1, 2, 0, 0};
    ASSERT_EQ(api_change_status(17, 6, lb), 1);
    std::string slave = root.read_file("/var/config/api_slavemsgid_stat.st");
    // Eight bytes of header, then 12 for each entry: message id, address, slave id. The single
    // input line names two ids after its address and so gives two entries.
    ASSERT_EQ(slave.size(), 8u + 2 * 12);
    EXPECT_EQ(value_at<uint32_t>(slave, 4), 2u);
    EXPECT_EQ(value_at<uint32_t>(slave, 8), 17u);
    EXPECT_EQ(value_at<uint32_t>(slave, 12), inet_addr("192.168.1.5"));
    EXPECT_EQ(value_at<int32_t>(slave, 16), 11);
    EXPECT_EQ(value_at<int32_t>(slave, 28), 12);
    std::string record = root.read_file(status_file).substr(4 + 16 * 72, 72);
    // The record points into the slave file: at 64 the index of its first entry, at 68 the number
    // of entries, held in the upper eleven bits.
    EXPECT_EQ(value_at<uint32_t>(record, 64), 0u);
    EXPECT_EQ(value_at<uint16_t>(record, 68), 2 << 5);
    EXPECT_EQ(static_cast<unsigned char>(record[56]), 2 << 5);

    // A second job's entries follow the first's; a line without ';' ends the input.
    root.write_file("/var/run/slavemsgidinfo_file", "10.1.1.1:x;5\nno ids here\n10.2.2.2:y;6\n");
    ASSERT_EQ(api_change_status(18, 8, lb), 1);
    slave = root.read_file("/var/config/api_slavemsgid_stat.st");
    EXPECT_EQ(value_at<uint32_t>(slave, 4), 3u);
    record = root.read_file(status_file).substr(4 + 17 * 72, 72);
    EXPECT_EQ(value_at<uint32_t>(record, 64), 2u);
    EXPECT_EQ(value_at<uint16_t>(record, 68), 1 << 5);
}

TEST(ApiJobOutcome, LastDoneFollowsStatusZeroOnly)
{
    temp_root root;
    write_status_file(root, 70, 10);
    lb_report lb;
    std::string value;
    api_job_outcome(77, 0, lb);
    ASSERT_EQ(get_conf_value("/var/config/api.conf", "last-done", value, 32), 1);
    EXPECT_EQ(value, "77");
    // A failed job gets its status in the record, 78 - 70 = 8 being its index, but last-done stays
    // at the last job that ended with 0.
    api_job_outcome(78, 4, lb);
    api_job_outcome(79, -1, lb);
    get_conf_value("/var/config/api.conf", "last-done", value, 32);
    EXPECT_EQ(value, "77");
    std::string bytes = root.read_file(status_file);
    EXPECT_EQ(value_at<uint16_t>(bytes, 4 + 8 * 72 + 4), 4 * 64);
    EXPECT_EQ(value_at<uint32_t>(bytes, 4 + 9 * 72), 79u) << "a kept status of -1 writes nothing";
    EXPECT_EQ(value_at<uint16_t>(bytes, 4 + 9 * 72 + 4), 0);
}

TEST(SmsStats, OneCounterIncremented)
{
    temp_root root;
    add_to_sms_stats(16); // no file: nothing happens
    EXPECT_FALSE(root.exists("/var/config/sms_stats_file"));
    root.write_file("/var/config/sms_stats_file", int32_bytes({1, 2, 3, 4, 5, 6}));
    // The argument is a byte offset and not an index: 16 is the fifth 4-byte counter, which goes
    // from 5 to 6, and 20 the sixth, which goes from 6 to 8.
    add_to_sms_stats(16);
    add_to_sms_stats(20);
    add_to_sms_stats(20);
    EXPECT_EQ(root.read_file("/var/config/sms_stats_file"), int32_bytes({1, 2, 3, 4, 6, 8}));
}

} // namespace
