// The statistics and counter files: mlink's statistics, the job statistics, the trigger and message
// counters.
#include "common/wire/counters.h"

#include <gtest/gtest.h>

#include <bit>

// Pins the exact bytes of four small records and reads them back. Modem statistics are keyed text
// lines and job statistics bare numbers, and both decoders refuse malformed input. The trigger and
// message counters are raw 32-bit words in host order, which is why the literals need a
// little-endian machine; their decoders accept short input and leave the rest zero.
static_assert(std::endian::native == std::endian::little, "the literal layouts below are little-endian");

namespace {

using namespace std::string_literals;

TEST(CountersWire, ModemStatsAreFiveEntryLines)
{
    modem_stats s{"17", 4, 2, 1, "Enabled"};
    const std::string bytes = "sigVal=17\nsmsCount=4\nsend_rate=2\nrecv_rate=1\nsim_status=Enabled\n";
    EXPECT_EQ(modem_stats_bytes(s), bytes);
    auto back = decode_modem_stats(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sig_val, "17");
    EXPECT_EQ(back->sms_count, 4);
    EXPECT_EQ(back->send_rate, 2);
    EXPECT_EQ(back->recv_rate, 1);
    EXPECT_EQ(back->sim_status, "Enabled");

    // The entry-line rule: split at the first blank or "=", the key exact, the rest is the value.
    EXPECT_EQ(modem_stats_value("sim_status Disabled - SIM Inactive\n", "sim_status"), "Disabled - SIM Inactive");
    EXPECT_EQ(modem_stats_value("  sigVal=99", "sigVal"), "99");
    // The blank after the key is the split point, so the "=" stays in the value.
    EXPECT_EQ(modem_stats_value("sigVal = 5\n", "sigVal"), "= 5");
    EXPECT_FALSE(modem_stats_value("sigValue=5\n", "sigVal"));
    // One unreadable number or one missing key makes the whole record fail.
    EXPECT_FALSE(decode_modem_stats("sigVal=17\nsmsCount=x\nsend_rate=2\nrecv_rate=1\nsim_status=E\n"));
    EXPECT_FALSE(decode_modem_stats("sigVal=17\n"));
}

TEST(CountersWire, JobStatsAreSixNumbersWithoutATrailingNewline)
{
    job_stats s{6, 1, 2, 3, 4, 5};
    EXPECT_EQ(job_stats_bytes(s), "6\n1\n2\n3\n4\n5");
    auto back = decode_job_stats("6\n1\n2\n3\n4\n5");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pending_total, 6);
    EXPECT_EQ(back->pending_p3, 3);
    EXPECT_EQ(back->sent_to_mlink, 5);
    // In turn: nothing at all, five numbers, a newline after the sixth, and a line that is no
    // number.
    for (const char* bad : {"", "1\n2\n3\n4\n5", "1\n2\n3\n4\n5\n6\n", "1\n2\nx\n4\n5\n6"})
        EXPECT_FALSE(decode_job_stats(bad)) << bad;
}

TEST(CountersWire, TriggerAndMessageCountersAreHostOrderWords)
{
    // 258 is 0x0102, so its low byte 02 comes first. The s suffix keeps the NUL bytes in the
    // literal.
    EXPECT_EQ(trigger_counts_bytes({1, 258}), "\x01\x00\x00\x00\x02\x01\x00\x00"s);
    // Five bytes hold one whole word and the lowest byte of the next, which still reads as 9.
    trigger_counts t = decode_trigger_counts("\x07\x00\x00\x00\x09"s);
    EXPECT_EQ(t.broadcasts, 7u);
    EXPECT_EQ(t.actions, 9u); // a short file keeps zeros for what it lacks
    EXPECT_EQ(decode_trigger_counts("").broadcasts, 0u);

    sms_counters c{};
    c[4] = 3;
    c[5] = 0x01000000;
    std::string bytes = sms_counters_bytes(c);
    ASSERT_EQ(bytes.size(), 24u);
    static_assert(sms_counters_size == 24);
    // Offset 16 is where the fifth of the six words starts. 0x01000000 puts its only set byte
    // last.
    EXPECT_EQ(bytes.substr(16), "\x03\x00\x00\x00\x00\x00\x00\x01"s);
    EXPECT_EQ(decode_sms_counters(bytes), c);
    EXPECT_EQ(decode_sms_counters("\x05"s)[0], 5u);
}

} // namespace
